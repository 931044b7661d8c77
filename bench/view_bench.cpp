// The view's figures on a 300 dpi A0 sheet (9933 × 14043, Group 4 TIFF):
// opening the scan to its first painted 1920 × 1080 view, painting that view
// at every zoom index once the reduced copies exist, with and without a VEC
// image of 200,000 objects over the scan, scrolling by a page, and the peak
// resident memory with the scan open.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "bench/vec_bench_image.h"
#include "platform/dirs.h"
#include "raster/raster_factory.h"
#include "raster/save_raster.h"
#include "view/vec_view.h"
#include "view/view_document.h"

namespace {

constexpr std::uint32_t kA0Width = 9933;
constexpr std::uint32_t kA0Height = 14043;
constexpr int kViewWidth = 1920;
constexpr int kViewHeight = 1080;

// A plan-like sheet: a border, a grid of thin lines every 300 rows and
// columns, and short dashes between them.
bool Black(std::uint32_t x, std::uint32_t y) {
  if (x < 60 || y < 60 || x + 60 >= kA0Width || y + 60 >= kA0Height) return x % 7 < 4;
  if (x % 300 < 3 || y % 300 < 3) return true;
  return (y % 300 == 150) && (x % 40 < 25);
}

const std::string& ScanPath() {
  static std::string path = [] {
    std::string file = platform::TmpDir() + "view_bench_a0.tif";
    raster::RasterRowSource source;
    source.width = kA0Width;
    source.height = kA0Height;
    source.bpp = 1;
    source.resolution = 300;
    source.readRow = [](std::uint32_t y, std::uint8_t* row) {
      std::size_t bytes = (kA0Width + 7) / 8;
      std::memset(row, 0xFF, bytes);
      for (std::uint32_t x = 0; x < kA0Width; ++x)
        if (Black(x, y)) row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
      return true;
    };
    raster::SaveRasterOptions options;
    options.tiff.compression = raster::TiffCompressionChoice::kG4;
    platform::EnsureTmpDir();
    if (raster::SaveRasterAsFile(source, file, options) != 1) std::abort();
    return file;
  }();
  return path;
}

class BenchDocument final : public ViewDocument {
 public:
  BenchDocument() {
    m_raster = raster::CreateRasterImage("tif");
    if (!m_raster->Open(ScanPath())) std::abort();
    m_vec.Load(static_cast<int>(kA0Width), static_cast<int>(kA0Height));
    m_strTitle = "a0.tif - Untitled";
  }
  int ImageWidth() const override { return static_cast<int>(kA0Width); }
  int ImageHeight() const override { return static_cast<int>(kA0Height); }
  bool IsVectorOnly() const override { return false; }
  raster::CRasterImage* Raster() override { return m_raster.get(); }
  CVecImage& Vec() override { return m_vecOver ? *m_vecOver : m_vec; }
  const std::string& PathName() const override { return ScanPath(); }
  bool OnCommand(unsigned) override { return false; }
  bool OnUpdateCommand(unsigned, cmd::CmdUI&) override { return false; }
  // Lays the benchmark drawing of 200,000 objects over the scan.
  void UseBenchDrawing() { m_vecOver = &vecbench::Image(); }

 private:
  std::unique_ptr<raster::CRasterImage> m_raster;
  CVecImage m_vec;
  CVecImage* m_vecOver = nullptr;
};

struct ShownView {
  explicit ShownView(BenchDocument& document) : view(document) {
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(kViewWidth, kViewHeight);
    view.show();
    QApplication::processEvents();
  }
  CVecView view;
};

long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

void BM_OpenScanToFirstPaint(benchmark::State& state) {
  ScanPath();
  for (auto _ : state) {
    BenchDocument document;
    ShownView shown(document);
    shown.view.RenderBuffer();
    benchmark::DoNotOptimize(shown.view.BackBuffer().constBits());
  }
  state.counters["peak_rss_MB"] = static_cast<double>(PeakResidentKb()) / 1024.0;
}
BENCHMARK(BM_OpenScanToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// One full view at zoom index state.range(0) (−14 … 1: factor 4 would make
// the sheet wider than 32000 pixels), centred on the sheet.
void PaintAtZoom(benchmark::State& state, bool withDrawing) {
  static BenchDocument* document = new BenchDocument;
  static ShownView* shown = new ShownView(*document);
  if (withDrawing) document->UseBenchDrawing();
  CVecView& view = shown->view;
  int zoom = static_cast<int>(state.range(0));
  view.SetZoomIndex(zoom);
  view.ScrollToPosition(view.ScaledWidth() / 2 - kViewWidth / 2,
                        view.ScaledHeight() / 2 - kViewHeight / 2);
  view.RenderBuffer();  // builds the reduced copy the index shows
  for (auto _ : state) {
    view.RenderBuffer();
    benchmark::DoNotOptimize(view.BackBuffer().constBits());
  }
  state.counters["zoom"] = zoom;
}

void BM_PaintView(benchmark::State& state) { PaintAtZoom(state, false); }
BENCHMARK(BM_PaintView)->DenseRange(-14, 1)->Unit(benchmark::kMillisecond);

void BM_PaintViewWithDrawing(benchmark::State& state) { PaintAtZoom(state, true); }
BENCHMARK(BM_PaintViewWithDrawing)->DenseRange(-14, 1)->Unit(benchmark::kMillisecond);

// Page Down at 1:1: the view moves by 0.8 of its height and paints again.
void BM_ScrollByPage(benchmark::State& state) {
  static BenchDocument* document = new BenchDocument;
  static ShownView* shown = new ShownView(*document);
  CVecView& view = shown->view;
  view.SetZoomIndex(0);
  view.ScrollToPosition(0, 0);
  view.RenderBuffer();
  int step = static_cast<int>(0.8 * kViewHeight);
  for (auto _ : state) {
    int y = view.ScrollY() + step;
    if (y + kViewHeight >= static_cast<int>(kA0Height)) y = 0;
    view.ScrollToPosition(view.ScrollX(), y);
    view.RenderBuffer();
    benchmark::DoNotOptimize(view.BackBuffer().constBits());
  }
}
BENCHMARK(BM_ScrollByPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(ScanPath().c_str());
  return 0;
}
