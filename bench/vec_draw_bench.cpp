// Speed of drawing 200,000 objects into a 4000 × 3000 bitmap: the whole
// image fitted to the window (every record visible), and a zoomed-in window
// (almost every record culled by its bounds).
//
// Where the time goes (fit to window, release build, one core of a machine
// shared with other builds; instructions counted by callgrind for one call):
// with QPainter doing every line, arc and ellipse the drawing took 2.2–3.0 s,
// nearly all of it in QPainter's per-call path set-up. With the image Dc's
// own walk of one- to three-pixel lines it took 350–430 ms (861 M
// instructions); with that walk specialised per pen, QPainter's pen set only
// when QPainter draws, arcs flattened without trigonometry, cheaper rounding,
// one record walk and the bitmap on huge pages it took 187–205 ms (447 M
// instructions), a quarter of it waiting for pixel rows from all over the
// 48 MB bitmap. Drawing the lines tile by tile of the window (when they all
// have the line colour), device pixels of record coordinates from tables,
// the image Dc's own polygon fill and its pixel walk of small arcs bring it
// to 130–160 ms (440 M instructions) against 190–220 ms of the same build
// before, run side by side. Of that, the walk, culling and arc geometry of
// DrawAll (the null Dc case) are 50–57 ms; by time, arcs are a quarter
// (their set-up alone, three square roots and five divisions between the
// bulge and the Dc's arc, an eighth), the line walks a fifth, the records'
// segment loop a sixth, the record walk with the tile order and the fetch
// of records out of storage order a seventh, circles and polygons a tenth.
// Thin lines: 165–205 → 120–150 ms. Zoomed in, the few hundred visible
// records have pens of 4 to 20 pixels, which the image Dc now fills as
// round-ended bands instead of QPainter's stroker: 120–137 → 55–60 ms.
//
// Bulge arcs taken from the record to the Dc's arc with one division and
// one square root (three of each before), the pixel walk's step of small
// radii from a table and its end tests in two loops, hollow circles by the
// midpoint rule instead of chords, the segment loop specialised per display
// option and the options read once a drawing: 435 → 375 M instructions fit
// to the window (walk, culling and geometry alone 189 → 158 M), medians of
// twelve interleaved runs 179 → 158 ms (min 137 → 130), thin lines
// 166 → 148 ms, null Dc 72 → 58 ms, zoomed in unchanged (load 2–4). What
// stands between this and 100 ms is spread thin: per visible object about
// 800 instructions of walk, culling and Dc calls, and per pixel 6–10 for
// lines and 40 for the arcs' turned walk (a fifth of all), at an IPC near
// one on this shared machine.
//
// Straight runs of a polyline gathered in a local buffer instead of a
// vector pushed around the Dc's calls, bulge arcs straight from the
// segment loop, polylines culled in integers against the visible range
// converted once, and the line lists kept between drawings: walk, culling
// and geometry 147 → 138 M instructions (null Dc 37 → 35 ms, same pixels).
// On a quiet machine (load below 1, pinned, ten repetitions): fit to the
// window 104–113 ms (median 106), thin lines 92 ms, null Dc 34 ms, zoomed
// in 53 ms. By time: the records' segment loop 15 %, the image Dc's thin
// line walks 15 %, DrawAll's record walk and tile order 14 %, arcs 17 %
// (pixel walks 12 %, set-up 5 %), two-pixel lines 8 %, culling 3 %,
// polygon fill 3 %.
//
// A view drawn twice in a row is kept as the Dc calls it made (about 12 MB
// for these 200,000 objects) and made from them from the third drawing on,
// while a digest of the records (0.3 ms), the options, colours and view
// stay the same: on a quiet core a repaint of one view takes 64–67 ms
// against 93–99 ms for the first drawing of a view, the null Dc 7 ms; the
// drawing that keeps the calls takes a quarter longer than a first one.
// The first drawing gained about 8 % (medians of ratios of runs side by
// side in one process): 2 % (thin lines 4 %) from line walks whose minor
// step is a mask instead of a branch (it was mispredicted about every third
// pixel), 2 % from small arcs that in copy mode store every step instead of
// testing for repeated pixels, 4 % (zoomed in 15 %) from listing the loaded
// body through its grid instead of decoding every record for culling.
// Tried and dropped (same measure): arcs from the midpoint rule through
// per-shape tables of their pixels (+3 %: the table loads and the search
// for the ends cost more than the turned walk), chords for small arcs
// (+1 %), the bitmap rows of the next tile fetched ahead a few cache lines
// at each call (−1.5 % fitted, 0 thin or zoomed in), the records copied in
// tile order before drawing (+1 %), tiles in Morton order (+1 to +5 %),
// other distances of the record prefetch (+1 to +17 %), the end ray's test
// without waiting for its unit vector (0).
#include <benchmark/benchmark.h>

#include <algorithm>

#include "bench/vec_bench_image.h"
#include "platform/bitmap.h"
#include "platform/image_dc.h"

namespace {

constexpr int kWindowWidth = 4000;
constexpr int kWindowHeight = 3000;

// A Dc that draws nothing: what the record walk, culling and geometry cost alone.
class NullDc final : public platform::Dc {
 public:
  void SetPen(int, platform::Color, platform::PenStyle) override {}
  using Dc::SetPen;
  void SetBrush(platform::Color) override {}
  void SetNullBrush() override {}
  void SetRop(platform::RasterOp) override {}
  void MoveTo(int, int) override {}
  void LineTo(int, int) override {}
  void Polyline(std::span<const platform::Point> points) override {
    benchmark::DoNotOptimize(points.data());
  }
  void Polygon(std::span<const platform::Point>) override {}
  void Arc(platform::Rect, platform::Point, platform::Point) override {}
  void Ellipse(platform::Rect) override {}
  void SetPixel(int, int, platform::Color) override {}
  void FillRect(platform::Rect, platform::Color) override {}
  void StretchBand(const platform::BitmapBand&, platform::Rect, platform::Rect) override {}
  platform::Rect GetClipBox() const override { return {0, 0, kWindowWidth, kWindowHeight}; }
  void SetClipRect(platform::Rect) override {}
};

double FitScale() {
  return std::min(static_cast<double>(kWindowWidth) / vecbench::kWidthPixels,
                  static_cast<double>(kWindowHeight) / vecbench::kHeightPixels);
}

// Repaints of one view; with `firstTime` every drawing is of a view not
// drawn just before (the origin moves by a pixel and back), as after a zoom,
// a scroll or an edit, so that none is made from the kept calls.
void DrawAt(benchmark::State& state, double scale, int originX, int originY,
            bool firstTime = false) {
  CVecImage& image = vecbench::Image();
  platform::Bitmap bitmap(kWindowWidth, kWindowHeight);
  int shift = 0;
  for (auto _ : state) {
    state.PauseTiming();
    bitmap.Fill(platform::kWhite);
    if (firstTime) shift = 1 - shift;
    state.ResumeTiming();
    platform::ImageDc dc(bitmap);
    image.DrawAll(dc, originX + shift, originY, scale, {0, 0, kWindowWidth, kWindowHeight});
    benchmark::DoNotOptimize(bitmap.Data());
  }
}

void BM_DrawAllFitToWindow(benchmark::State& state) { DrawAt(state, FitScale(), 0, 0); }
BENCHMARK(BM_DrawAllFitToWindow)->Unit(benchmark::kMillisecond);

void BM_DrawAllFitToWindowFirstTime(benchmark::State& state) {
  DrawAt(state, FitScale(), 0, 0, true);
}
BENCHMARK(BM_DrawAllFitToWindowFirstTime)->Unit(benchmark::kMillisecond);

void BM_DrawAllFitToWindowThinLines(benchmark::State& state) {
  CVecImage& image = vecbench::Image();
  image.ToggleOption(CVecImage::kWideLines);
  DrawAt(state, FitScale(), 0, 0);
  image.ToggleOption(CVecImage::kWideLines);
}
BENCHMARK(BM_DrawAllFitToWindowThinLines)->Unit(benchmark::kMillisecond);

void BM_DrawAllFitToWindowNullDc(benchmark::State& state) {
  CVecImage& image = vecbench::Image();
  NullDc dc;
  for (auto _ : state) image.DrawAll(dc, 0, 0, FitScale(), {0, 0, kWindowWidth, kWindowHeight});
}
BENCHMARK(BM_DrawAllFitToWindowNullDc)->Unit(benchmark::kMillisecond);

void BM_DrawAllZoomedIn(benchmark::State& state) {
  // Scale 4 about the image centre: a window of 1000 × 750 image pixels.
  DrawAt(state, 4, -4 * 4500, -4 * 3375);
}
BENCHMARK(BM_DrawAllZoomedIn)->Unit(benchmark::kMillisecond);

void BM_DrawAllZoomedInFirstTime(benchmark::State& state) {
  DrawAt(state, 4, -4 * 4500, -4 * 3375, true);
}
BENCHMARK(BM_DrawAllZoomedInFirstTime)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
