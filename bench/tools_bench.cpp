// Speed of the editor on a plan of 200,000 objects (10000 × 7500 pixels)
// shown whole in a 1600 × 1000 window: one step of a rubber band (the old
// figure removed and the new one drawn at the next mouse position), an edit
// with the repaint of what it changed, and undo and redo with theirs.
//
// Measured (release with debug info, load ~15): rubber band step 2.7-2.9 us
// for a line, 11 us for the moved outline of a polyline snapped to the
// nearest vertex (it was 2.5 ms while IsRecordStart walked the whole body
// for the pick at every movement); Move's last click with its repaint
// 0.8 ms; undo or redo with its repaint 0.77 ms; the whole window 21 ms.
#include <benchmark/benchmark.h>

#include "bench/vec_bench_image.h"
#include "view/tools/tests/tool_host.h"
#include "view/tools/vec_tools.h"

namespace {

using platform::Point;
using view::MouseButton;

constexpr int kClientWidth = 1600;
constexpr int kClientHeight = 1000;

// The plan fitted to the window, with a polyline of its own to edit.
struct Editor {
  toolstest::TestHost host{vecbench::kWidthPixels, vecbench::kHeightPixels,
                           static_cast<double>(kClientWidth) / vecbench::kWidthPixels, kClientWidth,
                           kClientHeight};
  view::ToolMachine tools{host};

  Editor() {
    host.Attach(tools);
    host.m_image.LoadBytes(vecbench::FileBytes(), "bench.vec");
    host.RepaintAll();
    tools.OnCommand(view::cmd::kSingleLine);
    Click({800, 500});
    Click({900, 560});
  }
  void Click(Point client, int modifiers = 0) {
    tools.MouseMove(client, modifiers);
    tools.MouseDown(MouseButton::Left, client, modifiers);
    tools.MouseUp(MouseButton::Left, client, modifiers);
  }
};

Editor& SharedEditor() {
  static Editor* editor = new Editor;
  return *editor;
}

void BM_RubberBandLineStep(benchmark::State& state) {
  Editor& editor = SharedEditor();
  editor.tools.OnCommand(view::cmd::kPolyline);
  editor.Click({300, 300});
  int i = 0;
  for (auto _ : state) {
    editor.tools.MouseMove({400 + (i & 255), 200 + ((i * 7) & 255)}, 0);
    ++i;
  }
  editor.tools.KeyDown(view::key::kEscape);
}
BENCHMARK(BM_RubberBandLineStep)->Unit(benchmark::kMicrosecond);

// The moved outline of the picked polyline follows the pointer, snapped to
// the nearest vertex of the 200,000 objects (Shift held).
void BM_RubberBandMoveStepSnapped(benchmark::State& state) {
  Editor& editor = SharedEditor();
  editor.tools.OnCommand(view::cmd::kMoveObject);
  editor.Click({850, 530});
  editor.Click({850, 530});
  int i = 0;
  for (auto _ : state) {
    editor.tools.MouseMove({400 + (i & 255), 200 + ((i * 7) & 255)}, view::kShift);
    ++i;
  }
  editor.tools.KeyDown(view::key::kEscape);
}
BENCHMARK(BM_RubberBandMoveStepSnapped)->Unit(benchmark::kMicrosecond);

// The last click of Move object: the edit, then the repaint of the old and
// new places of the object (the rest of the window stays as it is).
void BM_MoveEditAndRepaint(benchmark::State& state) {
  Editor& editor = SharedEditor();
  for (auto _ : state) {
    state.PauseTiming();
    editor.tools.OnCommand(view::cmd::kMoveObject);
    editor.Click({850, 530});
    editor.Click({850, 530});
    state.ResumeTiming();
    editor.Click({870, 540});
    state.PauseTiming();
    editor.tools.OnCommand(view::cmd::kUndo);
    state.ResumeTiming();
  }
  state.counters["partial repaints"] = editor.host.m_partialRepaints;
}
BENCHMARK(BM_MoveEditAndRepaint)->Unit(benchmark::kMillisecond);

// Undo and redo of a move, each with its repaint (per operation).
void BM_UndoRedoWithRepaint(benchmark::State& state) {
  Editor& editor = SharedEditor();
  editor.tools.OnCommand(view::cmd::kMoveObject);
  editor.Click({850, 530});
  editor.Click({850, 530});
  editor.Click({870, 540});
  for (auto _ : state) {
    editor.tools.OnCommand(view::cmd::kUndo);
    editor.tools.OnCommand(view::cmd::kRedo);
  }
  state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(BM_UndoRedoWithRepaint)->Unit(benchmark::kMillisecond);

// For comparison: the whole window painted again, which an edit avoids.
void BM_WholeWindowRepaint(benchmark::State& state) {
  Editor& editor = SharedEditor();
  for (auto _ : state) editor.host.RepaintAll();
}
BENCHMARK(BM_WholeWindowRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
