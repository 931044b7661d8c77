// The drawing the VEC picking and rendering benchmarks work on: 200,000
// objects spread over a 10000 × 7500 pixel image as a vectorized plan holds
// them (short polylines of straight and arc segments, circles, some solid
// regions and holes), loaded from an in-memory VEC file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "vector/key_stream.h"
#include "vector/vec_image.h"

namespace vecbench {

inline constexpr int kObjects = 200'000;
inline constexpr int kWidthPixels = 10000;
inline constexpr int kHeightPixels = 7500;

inline std::vector<std::uint8_t> MakeBody() {
  std::mt19937 random(12345);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  vec::RecordBuilder builder;
  const int maxX = 2 * kWidthPixels - 200;
  const int maxY = 2 * kHeightPixels - 200;
  for (int i = 0; i < kObjects; ++i) {
    int x = uniform(100, maxX);
    int y = uniform(100, maxY);
    int kind = uniform(0, 99);
    if (kind < 10) {
      builder.Circle(uniform(2, 8), uniform(4, 60), x, y);
    } else if (kind < 12) {
      int size = uniform(10, 80);
      builder.Region(kind == 10 ? 2 : 0)
          .Start(x, y)
          .Line(x + size, y)
          .Bulge(3000, x + size, y + size)
          .Line(x, y + size)
          .Line(x, y)
          .End();
    } else {
      builder.Polyline(uniform(2, 10)).Start(x, y);
      int vertices = uniform(2, 6);
      for (int v = 1; v < vertices; ++v) {
        x = std::clamp(x + uniform(-60, 60), 0, maxX);
        y = std::clamp(y + uniform(-60, 60), 0, maxY);
        if (uniform(0, 4) == 0) {
          builder.Bulge(uniform(-9000, 9000) | 1, x, y);
        } else {
          builder.Line(x, y);
        }
      }
      builder.End();
    }
  }
  return builder.Take();
}

// The VEC file of the drawing.
inline std::vector<std::uint8_t> FileBytes() {
  std::vector<std::uint8_t> body = MakeBody();
  std::vector<std::uint8_t> file(256, 0);
  const char magic[] = "Lumo 4.5";
  std::copy(magic, magic + 8, file.begin());
  vec::WriteU16(file.data() + 20, kWidthPixels);
  vec::WriteU16(file.data() + 22, kHeightPixels);
  vec::WriteU16(file.data() + 24, 300);
  // Display options as a new image has them: wide and filled lines.
  file[20 + 18] = 1;
  file[20 + 19] = 1;
  vec::ScrambleBody(body);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The image, loaded once per benchmark program.
inline CVecImage& Image() {
  static CVecImage* image = [] {
    auto* loaded = new CVecImage;
    if (!loaded->LoadBytes(FileBytes(), "bench.vec")) std::abort();
    return loaded;
  }();
  return *image;
}

}  // namespace vecbench
