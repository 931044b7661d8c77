// The editor's figures on the real view (offscreen): the plan of 200,000
// objects fitted to a 1600 × 1000 window, mouse events sent to its window.
// One step of a rubber band, the last click of Move object with the repaint
// it causes, and undo and redo with theirs.
//
// Measured (release with debug info, a machine shared with other builds):
// rubber band step 11 us (the view blits only what the figure touched);
// Move's last click with its repaint 0.8 ms and undo or redo with theirs
// 0.77 ms each, now that the view paints only the changed area. While it
// painted its whole buffer for them, both were 35 ms: the kept view of the
// drawing cannot be reused after an edit, so all 200,000 objects were drawn.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMouseEvent>
#include <memory>

#include "bench/vec_bench_image.h"
#include "view/tools/vec_tools.h"
#include "view/vec_view.h"
#include "view/view_document.h"

namespace {

class PlanDocument final : public ViewDocument {
 public:
  PlanDocument() {
    m_vec.LoadBytes(vecbench::FileBytes(), "plan.vec");
    m_strTitle = "plan.vec";
  }
  int ImageWidth() const override { return vecbench::kWidthPixels; }
  int ImageHeight() const override { return vecbench::kHeightPixels; }
  bool IsVectorOnly() const override { return true; }
  raster::CRasterImage* Raster() override { return nullptr; }
  CVecImage& Vec() override { return m_vec; }
  const std::string& PathName() const override { return m_path; }
  bool OnCommand(unsigned) override { return false; }
  bool OnUpdateCommand(unsigned, cmd::CmdUI&) override { return false; }

 private:
  CVecImage m_vec;
  std::string m_path;
};

struct ShownPlan {
  PlanDocument document;
  CVecView view{document};
  ShownPlan() {
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(1600, 1000);
    view.show();
    QApplication::processEvents();
    view.SetZoomScale(1600.0 / vecbench::kWidthPixels);
    view.ScrollToPosition(0, 0);
    QApplication::processEvents();
    view.RenderBuffer();
  }
  void Send(QEvent::Type type, Qt::MouseButton button, QPoint at) {
    QMouseEvent event(type, QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), button,
                      type == QEvent::MouseButtonPress ? button : Qt::NoButton, {});
    QApplication::sendEvent(view.viewport(), &event);
  }
  void Move(QPoint at) { Send(QEvent::MouseMove, Qt::NoButton, at); }
  void Click(QPoint at) {
    Move(at);
    Send(QEvent::MouseButtonPress, Qt::LeftButton, at);
    Send(QEvent::MouseButtonRelease, Qt::LeftButton, at);
  }
  // Painting reaches the screen only through the event loop.
  void Flush() { QApplication::processEvents(); }
};

ShownPlan& Plan() {
  static int argc = 1;
  static char name[] = "tools_view_bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  static ShownPlan* plan = [] {
    auto* shown = new ShownPlan;
    shown->view.OnCommand(view::cmd::kSingleLine);
    shown->Click({800, 500});
    shown->Click({900, 560});
    shown->Flush();
    return shown;
  }();
  (void)app;
  return *plan;
}

void BM_ViewRubberBandLineStep(benchmark::State& state) {
  ShownPlan& plan = Plan();
  plan.view.OnCommand(view::cmd::kPolyline);
  plan.Click({300, 300});
  int i = 0;
  for (auto _ : state) {
    plan.Move({400 + (i & 255), 200 + ((i * 7) & 255)});
    plan.Flush();
    ++i;
  }
  plan.view.Tools().CancelTool();
  plan.Flush();
}
BENCHMARK(BM_ViewRubberBandLineStep)->Unit(benchmark::kMicrosecond);

void BM_ViewMoveEditAndRepaint(benchmark::State& state) {
  ShownPlan& plan = Plan();
  for (auto _ : state) {
    state.PauseTiming();
    plan.view.OnCommand(view::cmd::kMoveObject);
    plan.Click({850, 530});
    plan.Click({850, 530});
    plan.Flush();
    state.ResumeTiming();
    plan.Click({870, 540});
    plan.Flush();
    state.PauseTiming();
    plan.view.OnCommand(view::cmd::kUndo);
    plan.Flush();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ViewMoveEditAndRepaint)->Unit(benchmark::kMillisecond);

void BM_ViewUndoRedoWithRepaint(benchmark::State& state) {
  ShownPlan& plan = Plan();
  plan.view.OnCommand(view::cmd::kMoveObject);
  plan.Click({850, 530});
  plan.Click({850, 530});
  plan.Click({870, 540});
  plan.Flush();
  for (auto _ : state) {
    plan.view.OnCommand(view::cmd::kUndo);
    plan.Flush();
    plan.view.OnCommand(view::cmd::kRedo);
    plan.Flush();
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_ViewUndoRedoWithRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
