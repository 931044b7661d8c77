// Speed of picking and vertex searching over 200,000 objects. A click on
// empty space is the worst case of Pick for a walk of every record; the
// editor's vertex snap searches without a distance limit.
//
// Measured (release build, one core of a loaded machine): walking every
// record a pick took 13–17 ms (27 M instructions) and a vertex snap 10 ms;
// through the grid of the loaded body (vec_index.h) a pick takes about
// 1 µs and a snap 7 µs. The first search after a load builds the grid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "bench/vec_bench_image.h"

namespace {

// Clicks that hit nothing.
std::vector<std::pair<int, int>> MissingClicks(CVecImage& image) {
  std::mt19937 random(99);
  std::vector<std::pair<int, int>> clicks;
  while (clicks.size() < 64) {
    int x = std::uniform_int_distribution<int>(0, 2 * vecbench::kWidthPixels)(random);
    int y = std::uniform_int_distribution<int>(0, 2 * vecbench::kHeightPixels)(random);
    if (!image.Pick(x, y, 4, 0x17)) clicks.emplace_back(x, y);
  }
  return clicks;
}

void BM_PickMiss(benchmark::State& state) {
  CVecImage& image = vecbench::Image();
  std::vector<std::pair<int, int>> clicks = MissingClicks(image);
  std::size_t next = 0;
  for (auto _ : state) {
    auto [x, y] = clicks[next++ % clicks.size()];
    benchmark::DoNotOptimize(image.Pick(x, y, 4, 0x17));
  }
}
BENCHMARK(BM_PickMiss)->Unit(benchmark::kMicrosecond);

// A pick right after the image was loaded: the grid of the body is built.
void BM_FirstPickAfterLoad(benchmark::State& state) {
  std::vector<std::uint8_t> file = vecbench::FileBytes();
  CVecImage image;
  for (auto _ : state) {
    state.PauseTiming();
    if (!image.LoadBytes(file, "bench.vec")) state.SkipWithError("load failed");
    state.ResumeTiming();
    benchmark::DoNotOptimize(image.Pick(vecbench::kWidthPixels, vecbench::kHeightPixels, 4, 0x17));
  }
}
BENCHMARK(BM_FirstPickAfterLoad)->Unit(benchmark::kMillisecond);

void BM_FindNearestVertexUnlimited(benchmark::State& state) {
  CVecImage& image = vecbench::Image();
  std::mt19937 random(7);
  for (auto _ : state) {
    int x = std::uniform_int_distribution<int>(0, 2 * vecbench::kWidthPixels)(random);
    int y = std::uniform_int_distribution<int>(0, 2 * vecbench::kHeightPixels)(random);
    benchmark::DoNotOptimize(image.FindNearestVertex(x, y, 65535, 0));
  }
}
BENCHMARK(BM_FindNearestVertexUnlimited)->Unit(benchmark::kMicrosecond);

void BM_FindNearestVertexWithSegments(benchmark::State& state) {
  CVecImage& image = vecbench::Image();
  std::mt19937 random(8);
  for (auto _ : state) {
    int x = std::uniform_int_distribution<int>(0, 2 * vecbench::kWidthPixels)(random);
    int y = std::uniform_int_distribution<int>(0, 2 * vecbench::kHeightPixels)(random);
    benchmark::DoNotOptimize(image.FindNearestVertex(x, y, 20, 1));
  }
}
BENCHMARK(BM_FindNearestVertexWithSegments)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
