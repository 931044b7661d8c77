// The raster store: opening an A0 sheet (one pass over the rows building
// copy 1, and its peak memory), building the reduced copies, drawing a
// 1600 × 1000 window at the fitting reduction and at 1:1, and RLC files.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/dirs.h"
#include "platform/image_dc.h"
#include "platform/string_table.h"
#include "raster/raster_image.h"
#include "raster/rlc_codec.h"
#include "raster/rlc_image.h"

namespace {

constexpr std::uint32_t kA0Width = 10000;
constexpr std::uint32_t kA0Height = 14000;
constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 1000;

// A line drawing computed row by row, never held whole: a frame, a grid of
// thin lines, thick strokes and diagonals, like a scanned engineering sheet.
void DrawingRow(std::uint32_t width, std::uint32_t y, int bpp, std::uint8_t* row) {
  const std::size_t bytes = (std::size_t{width} * static_cast<std::size_t>(bpp) + 7) / 8;
  std::memset(row, 0xFF, bytes);
  auto black = [&](std::uint32_t from, std::uint32_t to) {
    for (std::uint32_t x = from; x <= to && x < width; ++x) {
      if (bpp == 1) {
        row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
      } else if (bpp == 8) {
        row[x] = static_cast<std::uint8_t>(40 + (x * 7 + y) % 60);
      }
    }
  };
  if (y < 40 || y + 40 >= kA0Height) black(0, width - 1);
  black(0, 39);
  black(width - 40, width - 1);
  if (y % 400 < 3) black(0, width - 1);
  for (std::uint32_t x = 200; x < width; x += 350) black(x, x + 2);
  for (std::uint32_t d = 0; d < 6; ++d) {
    std::uint32_t x = (y * (d + 1) / 3 + d * 1500) % width;
    black(x, x + 5);
  }
}

// A raster image whose source is DrawingRow: what a format reader does,
// without the file codec, so these figures are the store's own.
class DrawingImage final : public raster::CRasterImage {
 public:
  DrawingImage(std::uint32_t width, std::uint32_t height, int bpp)
      : m_w(width), m_h(height), m_depth(bpp) {}
  int Open(const std::string& path) override {
    SetFileName(path);
    SetGeometry(m_w, m_h, m_depth, 300.0);
    return CreateReducedCopyFile(raster::CopyLayout::kSourceIsCopy0) &&
                   LoadCopies(platform::IDS_READING_TIFF, platform::IDS_READING_TIFF_PERCENT)
               ? 1
               : 0;
  }
  raster::RasterKind Kind() const override { return raster::kTiffRaster; }
  int ReadRow(std::uint32_t y, std::uint8_t* buffer) override {
    DrawingRow(m_w, y, m_depth, buffer);
    return 1;
  }
  std::uint64_t GetFileSize() const override { return 0; }

 protected:
  bool ScanSource() override {
    std::vector<std::uint8_t> row(RowBytes());
    for (std::uint32_t y = 0; y < m_h; ++y) {
      DrawingRow(m_w, y, m_depth, row.data());
      if (!PushRow(row.data())) return false;
    }
    return true;
  }

 private:
  std::uint32_t m_w, m_h;
  int m_depth;
};

double PeakRssMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Zoom All's choice for a 1600 × 1000 window: the first reduction smaller
// than the fitting factor.
int FittingZoom(const raster::CRasterImage& image) {
  double fit =
      std::min((kWindowWidth + 1.0) / image.Width(), (kWindowHeight + 1.0) / image.Height());
  for (int k = 0; k <= image.CopyCount(); ++k) {
    if (1.0 / raster::kZoomFactors[static_cast<std::size_t>(k)] < fit) return -k;
  }
  return -image.CopyCount();
}

void BM_OpenA0OneBit(benchmark::State& state) {
  for (auto _ : state) {
    DrawingImage image(kA0Width, kA0Height, 1);
    if (image.Open("/bench/a0.tif") != 1) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(image.Copy(1).built);
  }
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
  state.SetItemsProcessed(state.iterations() * kA0Height);
}
BENCHMARK(BM_OpenA0OneBit)->Unit(benchmark::kMillisecond);

void BM_BuildAllCopies(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    DrawingImage image(kA0Width / 2, kA0Height / 2, bpp);
    image.Open("/bench/half.tif");
    platform::Bitmap bitmap(8, 8);
    platform::ImageDc dc(bitmap);
    state.ResumeTiming();
    int quality = 1;
    for (int k = 1; k <= image.CopyCount(); ++k) image.Draw(dc, -k, 0, 0, 7, 7, quality);
  }
}
BENCHMARK(BM_BuildAllCopies)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// A window-sized paint once the copy exists: the cost the view pays per repaint.
void BM_DrawWindow(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  const bool fitting = state.range(1) != 0;
  static std::unique_ptr<DrawingImage> images[9];
  auto& image = images[bpp];
  if (!image) {
    image = std::make_unique<DrawingImage>(kA0Width, kA0Height, bpp);
    image->Open("/bench/a0.tif");
  }
  const int zoom = fitting ? FittingZoom(*image) : 0;
  platform::Bitmap bitmap(kWindowWidth, kWindowHeight);
  platform::ImageDc dc(bitmap);
  int quality = 1;
  image->Draw(dc, zoom, 0, 0, 3, 3, quality);  // builds the copy outside the timing
  const int left = fitting ? 0 : 3000;
  for (auto _ : state) {
    image->Draw(dc, zoom, left, 0, left + kWindowWidth - 1, kWindowHeight - 1, quality);
  }
  state.SetLabel("zoom " + std::to_string(zoom));
}
BENCHMARK(BM_DrawWindow)
    ->ArgsProduct({{1, 8}, {1, 0}})
    ->ArgNames({"bpp", "fitting"})
    ->Unit(benchmark::kMillisecond);

// RLC files of the A0 sheet: writing, opening (one pass validating every
// record) and drawing the whole sheet fitted into the window.
std::string RlcSheet() {
  static const std::string path = [] {
    platform::EnsureTmpDir();
    std::string file = platform::TmpDir() + "bench-a0-" + std::to_string(getpid()) + ".rlc";
    raster::RasterRowSource source;
    source.width = kA0Width;
    source.height = kA0Height;
    source.bpp = 1;
    source.readRow = [](std::uint32_t y, std::uint8_t* row) {
      DrawingRow(kA0Width, y, 1, row);
      return true;
    };
    raster::WriteRlcFile(file, source);
    std::atexit([] { unlink(RlcSheet().c_str()); });
    return file;
  }();
  return path;
}

void BM_RlcOpenA0(benchmark::State& state) {
  const std::string path = RlcSheet();
  for (auto _ : state) {
    raster::CRlcImage image;
    if (image.Open(path) != 1) state.SkipWithError("open failed");
  }
  state.counters["peak_rss_MB"] = PeakRssMegabytes();
}
BENCHMARK(BM_RlcOpenA0)->Unit(benchmark::kMillisecond);

void BM_RlcDrawA0Fitted(benchmark::State& state) {
  raster::CRlcImage image;
  image.Open(RlcSheet());
  platform::Bitmap bitmap(kWindowWidth, kWindowHeight);
  platform::ImageDc dc(bitmap);
  const double scale = 1.0 / 16;
  for (auto _ : state) image.Draw(dc, scale, 0, 0, kWindowWidth - 1, kWindowHeight - 1);
}
BENCHMARK(BM_RlcDrawA0Fitted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
