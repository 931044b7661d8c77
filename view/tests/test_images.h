// Raster files made in code for the view and program tests: an image of a
// given size and depth whose pixels a function gives, written by the
// system's own writers in the format of the file name's extension.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/test_support.h"
#include "raster/save_raster.h"

namespace viewtest {

// `pixel(x, y)`: 0 black … 255 white (1-bit images: below 128 is black).
inline void WriteImage(const std::string& path, std::uint32_t width, std::uint32_t height, int bpp,
                       const std::function<int(std::uint32_t, std::uint32_t)>& pixel,
                       double resolution = 300.0) {
  raster::RasterRowSource source;
  source.width = width;
  source.height = height;
  source.bpp = bpp;
  source.resolution = resolution;
  source.readRow = [=](std::uint32_t y, std::uint8_t* row) {
    std::size_t bytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 7) / 8;
    std::fill(row, row + bytes, std::uint8_t{0});
    for (std::uint32_t x = 0; x < width; ++x) {
      int value = pixel(x, y);
      if (bpp == 1) {
        if (value >= 128) row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      } else if (bpp == 4) {
        auto level = static_cast<std::uint8_t>(value / 17);
        row[x / 2] |= static_cast<std::uint8_t>(x % 2 ? level : level << 4);
      } else {
        row[x] = static_cast<std::uint8_t>(value);
      }
    }
    return true;
  };
  raster::SaveRasterOptions options;
  ASSERT_EQ(raster::SaveRasterAsFile(source, path, options), 1) << path;
}

// The same, written as `name` in a test's folder; returns its path.
inline std::string WriteImageIn(const platform::testing::ScopedDir& dir, const std::string& name,
                                std::uint32_t width, std::uint32_t height, int bpp,
                                const std::function<int(std::uint32_t, std::uint32_t)>& pixel) {
  std::string path = dir.File(name);
  WriteImage(path, width, height, bpp, pixel);
  return path;
}

// White with a black horizontal bar of rows y0 … y1 across columns x0 … x1.
inline std::function<int(std::uint32_t, std::uint32_t)> Bar(std::uint32_t x0, std::uint32_t y0,
                                                            std::uint32_t x1, std::uint32_t y1) {
  return [=](std::uint32_t x, std::uint32_t y) {
    return x >= x0 && x <= x1 && y >= y0 && y <= y1 ? 0 : 255;
  };
}

inline std::function<int(std::uint32_t, std::uint32_t)> White() {
  return [](std::uint32_t, std::uint32_t) { return 255; };
}

}  // namespace viewtest
