// Small walks and distance tests of the tracer's inner loops, each the fast
// form of a plain definition (which the tests hold them to).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "converters/tracer/geometry.h"

namespace tracer {

// Whether Length(dx, dy) <= limit, without the square root: the rounded
// length is at most L exactly when the squared length is at most L^2 + L
// (no integer square lies between that and (L + 1/2)^2).
inline bool LengthWithin(int dx, int dy, int limit) {
  if (limit < 0) return false;
  const std::int64_t x = dx, y = dy;
  return x * x + y * y <= std::int64_t(limit) * limit + limit;
}

// One coordinate of the points from + (to - from) * k / steps, k = 1, 2 ...,
// the quotient truncated toward zero as integer division does, without a
// division per point (the gap walks run over every pair of facing ends).
class GapStep {
 public:
  GapStep(int from, int to, int steps)
      : m_from(from), m_sign(to < from ? -1 : 1), m_steps(std::max(1, steps)) {
    const int delta = std::abs(to - from);
    m_whole = delta / m_steps;
    m_part = delta % m_steps;
  }
  int Next() {
    m_quotient += m_whole;
    m_rest += m_part;
    if (m_rest >= m_steps) {
      m_rest -= m_steps;
      ++m_quotient;
    }
    return m_from + m_sign * m_quotient;
  }

 private:
  int m_from, m_sign, m_steps;
  int m_whole = 0, m_part = 0;
  int m_quotient = 0, m_rest = 0;
};

// The pixels a DirectionWalk from (0, 0) visits in its first 33 steps, for
// every code: the cross-section walks of a traced chain read them from here.
struct WalkOffsets {
  std::array<std::array<std::int8_t, 2>, 33> at;
};
inline const std::array<WalkOffsets, 256>& WalkTable() {
  static const std::array<WalkOffsets, 256> table = [] {
    std::array<WalkOffsets, 256> t{};
    for (int code = 0; code < 256; ++code) {
      DirectionWalk walk(0, 0, code);
      for (std::size_t s = 0; s < 33; ++s, walk.Step()) {
        t[static_cast<std::size_t>(code)].at[s] = {static_cast<std::int8_t>(walk.X()),
                                                   static_cast<std::int8_t>(walk.Y())};
      }
    }
    return t;
  }();
  return table;
}

// Walks from (x, y) along `code` to the first white pixel that is not a pin
// hole: the first of three white pixels in a row, within 31 steps (a white
// pixel or two with black beyond them are a hole in a scanned wide stroke,
// and stopping there would make the stroke look narrow and cut it). False
// when there is none.
template <typename BlackFn>
bool WalkToBorder(int x, int y, int code, BlackFn black, int& borderX, int& borderY) {
  const WalkOffsets& walk = WalkTable()[static_cast<std::size_t>(code & 255)];
  int whites = 0;
  for (std::size_t t = 0; t < 33; ++t) {
    if (black(x + walk.at[t][0], y + walk.at[t][1])) {
      whites = 0;
    } else if (++whites == 3) {
      borderX = x + walk.at[t - 2][0];
      borderY = y + walk.at[t - 2][1];
      return true;
    }
  }
  return false;
}

// The same walk's pixels as offsets of their bit in a TileBitmap from the
// start pixel's bit (rows lie 640 bits apart, y counts upwards), so that a
// walk away from the stored area's edges reads each pixel with one add.
struct WalkBitOffsets {
  std::array<std::int16_t, 33> at;
};
inline const std::array<WalkBitOffsets, 256>& WalkBitTable() {
  static const std::array<WalkBitOffsets, 256> table = [] {
    std::array<WalkBitOffsets, 256> t{};
    for (std::size_t code = 0; code < 256; ++code) {
      for (std::size_t s = 0; s < 33; ++s) {
        const auto& step = WalkTable()[code].at[s];
        t[code].at[s] = static_cast<std::int16_t>(step[0] - 640 * step[1]);
      }
    }
    return t;
  }();
  return table;
}

// WalkToBorder over a bitmap's own pixels, from a start at least 33 pixels
// inside its stored area (so that no read leaves it).
inline bool WalkToBorderWithin(const TileBitmap& bitmap, int x, int y, int code, int& borderX,
                               int& borderY) {
  const std::size_t c = static_cast<std::size_t>(code & 255);
  const WalkBitOffsets& walk = WalkBitTable()[c];
  const std::uint8_t* bits = bitmap.Data();
  const int start = TileBitmap::RowIndex(y) * 8 * TileBitmap::kRowBytes + x;
  int whites = 0;
  for (std::size_t t = 0; t < 33; ++t) {
    const int bit = start + walk.at[t];
    if ((bits[bit >> 3] >> (7 - (bit & 7))) & 1) {
      whites = 0;
    } else if (++whites == 3) {
      borderX = x + WalkTable()[c].at[t - 2][0];
      borderY = y + WalkTable()[c].at[t - 2][1];
      return true;
    }
  }
  return false;
}

}  // namespace tracer
