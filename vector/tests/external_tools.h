// Independent programs that read what the exports write (a DXF library for
// Python, a CAD program, SVG renderers): tests skip when one is missing.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/spawn.h"

namespace vectest {

// Debian's Python, where python3-ezdxf installs (a python3 earlier on PATH
// may not have it).
inline const char kPython[] = "/usr/bin/python3";

// Whether `program` starts and exits with 0 for `args`.
inline bool Runs(const std::string& program, const std::vector<std::string>& args,
                 const std::string& dir) {
  platform::SpawnResult result = platform::SpawnAndWait(program, args, dir);
  return result.started && result.exited && result.exitCode == 0;
}

inline bool HaveEzdxf(const std::string& dir) { return Runs(kPython, {"-c", "import ezdxf"}, dir); }

// Runs a Python script with `args`; true when it exits with 0 (its output,
// with what failed, goes to the test's log).
inline bool RunPython(const std::string& dir, const std::string& script,
                      std::vector<std::string> args) {
  std::string path = dir + "/check.py";
  EXPECT_TRUE(platform::WriteFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size())));
  args.insert(args.begin(), path);
  return Runs(kPython, args, dir);
}

// A gray picture read back from a renderer (binary PGM, 8 bits).
struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The box of the pixels darker than `threshold`; false when there are none.
  bool DarkBox(int threshold, int& left, int& top, int& right, int& bottom) const {
    left = width, top = height, right = -1, bottom = -1;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if (At(x, y) < threshold) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    return right >= 0;
  }
};

inline std::optional<GrayImage> ReadPgm(const std::string& path) {
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  std::istringstream in(text);
  std::string magic;
  GrayImage image;
  int maxValue = 0;
  in >> magic >> image.width >> image.height >> maxValue;
  if (magic != "P5" || maxValue != 255 || image.width <= 0 || image.height <= 0)
    return std::nullopt;
  std::size_t start = static_cast<std::size_t>(in.tellg()) + 1;
  std::size_t count =
      static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
  if (text.size() < start + count) return std::nullopt;
  image.pixels.assign(bytes->begin() + static_cast<std::ptrdiff_t>(start),
                      bytes->begin() + static_cast<std::ptrdiff_t>(start + count));
  return image;
}

// The first page of a PDF as a gray picture at `dotsPerInch`, by pdftoppm.
inline std::optional<GrayImage> RasterizePdf(const std::string& pdf, int dotsPerInch,
                                             const std::string& dir) {
  std::string stem = dir + "/page";
  if (!Runs("/usr/bin/pdftoppm",
            {"-r", std::to_string(dotsPerInch), "-gray", "-singlefile", pdf, stem}, dir))
    return std::nullopt;
  return ReadPgm(stem + ".pgm");
}

}  // namespace vectest
