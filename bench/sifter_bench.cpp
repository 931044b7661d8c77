// Speed of the adaptive binarization on a 300 dpi A0 gray scan (9933 × 14043
// pixels) with its default parameters, one core: a sheet lit 3:1 across,
// with a grid of thin strokes and noise, so that every stage has work.
// Measured: 1.03 s median on one core (-O3 on the method).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "sifter/sifter_method.h"

namespace {

const sifter::GrayPicture& A0Scan() {
  static const sifter::GrayPicture picture = [] {
    sifter::GrayPicture gray;
    gray.width = 9933;
    gray.height = 14043;
    gray.pixels.resize(std::size_t{gray.width} * gray.height);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (std::uint32_t y = 0; y < gray.height; ++y)
      for (std::uint32_t x = 0; x < gray.width; ++x) {
        const double light = 240.0 - 160.0 * (x + y) / (gray.width + gray.height);
        const bool ink = x % 97 < 3 || y % 131 < 2 || (x + y) % 211 < 2;
        const double value = light * (ink ? 0.15 : 1.0) + noise(random);
        gray.pixels[std::size_t{y} * gray.width + x] =
            static_cast<std::uint8_t>(value < 0     ? 0
                                      : value > 255 ? 255
                                                    : value);
      }
    return gray;
  }();
  return picture;
}

void BM_SiftA0Defaults(benchmark::State& state) {
  const sifter::GrayPicture& gray = A0Scan();
  for (auto _ : state) {
    std::vector<std::uint8_t> mask = sifter::Sift(gray, sifter::SifterParams::Defaults());
    benchmark::DoNotOptimize(mask.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * gray.width * gray.height);
}
BENCHMARK(BM_SiftA0Defaults)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
