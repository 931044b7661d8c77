// Direction codes, the step patterns that walk a direction pixel by pixel,
// and the tile bitmaps the tracer reads and marks.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/rounding.h"

namespace tracer {

// The converters round to nearest, half to even.
using platform::Hypot;
using platform::RoundHalfEvenToInt;

// Tile geometry in pixels: tiles of 512 x 480 advance by 448 columns and 416
// rows, so neighbours overlap by 64 in each direction.
constexpr int kTileWidth = 512;
constexpr int kTileHeight = 480;
constexpr int kTileStepX = 448;
constexpr int kTileStepY = 416;

// Direction code: 256 units per turn, 0 = up (+y), 64 = right, 128 = down,
// 192 = left, growing clockwise. The unrounded code, 0 ... 256; inline, as
// the tracer takes a local direction at every point of a chain.
inline double RawDirectionOf(double dx, double dy) {
  if (dx == 0 && dy == 0) return 0;
  if ((dy >= 0 && dx > dy) || (dy < 0 && dx > -dy)) return 64 - 32 * dy / dx;
  if (dy >= 0 && dx > 0 && dx <= dy) return 32 * dx / dy;
  if (dy < 0 && dx <= -dy && (dx > 0 || -dx <= -dy)) return 128 + 32 * dx / dy;
  if (dx < 0 && ((dy >= 0 && -dx > dy) || (dy < 0 && -dx > -dy))) return 192 + 32 * dy / (-dx);
  return 256 + 32 * dx / dy;
}
inline int DirectionOf(double dx, double dy) {
  return RoundHalfEvenToInt(RawDirectionOf(dx, dy)) & 255;
}
// Eight times the unrounded code, modulo 2048.
int FineDirectionOf(double dx, double dy);
// Circular difference of two codes, 0 ... 128.
inline int DirectionDifference(int a, int b) {
  int d = (a - b) & 255;
  return d > 128 ? 256 - d : d;
}

// Euclidean length; the library's hypot guards against overflow that
// tile coordinates never reach, at several times the cost.

// Rounded square roots of the integers below kRoundedRootCount: r for
// r^2 - r < n <= r^2 + r, as no integer lies on a half-way point
// (r + 1/2)^2. The widths and steps that tracing measures at every point
// (up to 16 pixels in eighths) are looked up instead of waiting on a
// square root.
inline constexpr int kRoundedRootCount = 1 << 14;
inline constexpr std::array<std::uint8_t, kRoundedRootCount> kRoundedRoots = [] {
  std::array<std::uint8_t, kRoundedRootCount> roots{};
  for (int r = 0; r * r - r < kRoundedRootCount; ++r) {
    for (int n = r * r - r + (r > 0 ? 1 : 0); n <= r * r + r && n < kRoundedRootCount; ++n) {
      roots[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(r);
    }
  }
  return roots;
}();

// Euclidean length of (dx, dy) rounded, for eighths.
inline int Length(int dx, int dy) {
  const std::int64_t squared = std::int64_t(dx) * dx + std::int64_t(dy) * dy;
  if (squared < kRoundedRootCount) return kRoundedRoots[static_cast<std::size_t>(squared)];
  return RoundHalfEvenToInt(std::sqrt(double(dx) * dx + double(dy) * dy));
}
// Whether Length(dx, dy) < limit, without the square root: the rounded
// length is below the limit exactly when the squared length is below
// (limit - 1/2)^2, which no integer square equals (for the coordinates of
// a tile, far below 2^26).
inline bool LengthBelow(int dx, int dy, int limit) {
  const std::int64_t d2 = std::int64_t(dx) * dx + std::int64_t(dy) * dy;
  const std::int64_t h = 2 * std::int64_t(limit) - 1;
  return limit > 0 && 4 * d2 < h * h;
}
inline int Manhattan(int dx, int dy) { return std::abs(dx) + std::abs(dy); }

// Step patterns by the distance k (0 ... 32) of a code from its octant's axis. Pattern k holds
// about k minor steps in 32.
inline constexpr std::array<std::uint32_t, 33> kStepPatterns = {
    0x00000000, 0x00010000, 0x01000100, 0x08010040, 0x10101010, 0x20810410, 0x41084108,
    0x44211088, 0x44444444, 0x89112244, 0x91249124, 0x92494924, 0x94949494, 0xA5295294,
    0xA954A954, 0xAAA95554, 0xAAAAAAAA, 0x5555AAAA, 0x55AB55AA, 0x5AD5AD6A, 0x5B5B5B5A,
    0x6DB5B6DA, 0x6DDB6DDA, 0x76EDDDBA, 0x77777776, 0xBBDDEF76, 0xBDF7BDF6, 0xDF7DFBEE,
    0xDFDFDFDE, 0xF7FDFFBE, 0xFDFFFDFE, 0xFFFDFFFE, 0xFFFFFFFE};

struct OctantAxes {
  int majorX, majorY, minorX, minorY;
};
// Major and minor step of each octant: up/right, right/up, right/down,
// down/right, down/left, left/down, left/up, up/left.
inline constexpr std::array<OctantAxes, 8> kOctants = {{{0, 1, 1, 0},
                                                        {1, 0, 0, 1},
                                                        {1, 0, 0, -1},
                                                        {0, -1, 1, 0},
                                                        {0, -1, -1, 0},
                                                        {-1, 0, 0, -1},
                                                        {-1, 0, 0, 1},
                                                        {0, 1, -1, 0}}};

// Walks from a pixel in the direction of a code: each step first takes the
// next bit of the code's step pattern (a 1 moves one pixel along the octant's
// minor axis; bits are taken from the high end), then one pixel along the major axis. After 32
// steps the pattern is used up and the walk goes straight along the major axis.
// Inline: every measurement of the tracer walks pixel by pixel.
class DirectionWalk {
 public:
  DirectionWalk(int x, int y, int code) : m_x(x), m_y(y) {
    code &= 255;
    const int octant = code >> 5;
    const int k = (octant & 1) ? 32 * (octant + 1) - code : code - 32 * octant;
    const OctantAxes& axes = kOctants[static_cast<std::size_t>(octant)];
    m_majorX = axes.majorX;
    m_majorY = axes.majorY;
    m_minorX = axes.minorX;
    m_minorY = axes.minorY;
    m_pattern = kStepPatterns[static_cast<std::size_t>(k)];
  }
  void Step() {
    // The pattern is read from its high bit down, so that a walk at a
    // diagonal code steps diagonally at once (the patterns' lowest bit is 0)
    // and stays on a thin 8-connected line. It is shifted out as it is used,
    // and is 0 after 32 steps; the minor move is taken without a branch,
    // which the irregular patterns would mispredict.
    const int minor = static_cast<int>(m_pattern >> 31);
    m_pattern <<= 1;
    m_x += minor * m_minorX;
    m_y += minor * m_minorY;
    m_midX = m_x;
    m_midY = m_y;
    m_x += m_majorX;
    m_y += m_majorY;
  }
  int X() const { return m_x; }
  int Y() const { return m_y; }
  // The pixel after the last step's minor move (before its major move): a
  // diagonal step passes it, so a walk that must not slip between two
  // diagonally touching black pixels tests it too.
  int MidX() const { return m_midX; }
  int MidY() const { return m_midY; }

 private:
  int m_x;
  int m_y;
  int m_midX = 0;
  int m_midY = 0;
  int m_majorX = 0;
  int m_majorY = 0;
  int m_minorX = 0;
  int m_minorY = 0;
  std::uint32_t m_pattern = 0;  // the bits still to be used, next at the top
};

// One 1-bit tile bitmap: 640 pixels (80 bytes) per row, the tile in columns
// 0 ... 511, with white margins of three rows above the tile's top row and one
// below its bottom row. Rows are addressed by tile y, counted upwards from the
// tile's bottom row (-1 ... 482 are stored). Set bits are black, the most
// significant bit of a byte is its leftmost pixel. Reads outside the stored
// area return white, writes there are ignored, so probes near the border are
// always safe.
class TileBitmap {
 public:
  static constexpr int kRowBytes = 80;
  static constexpr int kRows = 484;
  static constexpr int kBytes = kRowBytes * kRows;

  static bool Inside(int x, int y) {
    return static_cast<unsigned>(x) < 640u && static_cast<unsigned>(y + 1) < 484u;
  }
  static int RowIndex(int y) { return 482 - y; }
  static std::size_t ByteAt(int x, int y) {
    return static_cast<std::size_t>(RowIndex(y) * kRowBytes + (x >> 3));
  }

  bool Test(int x, int y) const {
    if (!Inside(x, y)) return false;
    return (m_bits[ByteAt(x, y)] >> (7 - (x & 7))) & 1;
  }
  // Test without the bounds check, for loops that checked their range
  // first.
  bool TestUnchecked(int x, int y) const { return (m_bits[ByteAt(x, y)] >> (7 - (x & 7))) & 1; }
  void Set(int x, int y) {
    if (Inside(x, y)) m_bits[ByteAt(x, y)] |= std::uint8_t(0x80u >> (x & 7));
  }
  void Reset(int x, int y) {
    if (Inside(x, y)) m_bits[ByteAt(x, y)] &= std::uint8_t(~(0x80u >> (x & 7)));
  }
  // Sets the 3 x 3 block of pixels around (x, y); x within 1 ... 638.
  void SetBlock3(int x, int y) {
    if (static_cast<unsigned>(y + 2) >= 486u) return;
    // Columns x - 1 ... x + 1 lie within the two bytes from `byte` (at most
    // the row's last but one), written as one 16-bit word per row.
    const int byte = std::min((x - 1) >> 3, kRowBytes - 2);
    const int shift = 13 - (x - 1 - 8 * byte);
    const auto mask = static_cast<std::uint16_t>(__builtin_bswap16(std::uint16_t(0x7u << shift)));
    auto set = [mask](std::uint8_t* at) {
      std::uint16_t v;
      std::memcpy(&v, at, 2);
      v = std::uint16_t(v | mask);
      std::memcpy(at, &v, 2);
    };
    if (static_cast<unsigned>(y) < 482u) {
      // Rows y - 1 ... y + 1 are all stored (the common case): row y + 1
      // comes first in memory.
      std::uint8_t* top = Row(y + 1) + byte;
      set(top);
      set(top + kRowBytes);
      set(top + 2 * kRowBytes);
      return;
    }
    for (int r = y - 1; r <= y + 1; ++r) {
      if (static_cast<unsigned>(r + 1) < 484u) set(Row(r) + byte);
    }
  }
  // Sets (or clears) columns from ... to (inclusive, already within 0 ... 639) of row y.
  void FillRun(int y, int from, int to, bool black);

  // Word i (0 ... 9) of a row: 64 pixels, loaded big-endian so that the
  // leftmost pixel is the high bit and shifts carry across bytes.
  static std::uint64_t LoadWord(const std::uint8_t* row, int i) {
    std::uint64_t v;
    std::memcpy(&v, row + 8 * i, 8);
    return __builtin_bswap64(v);
  }
  static void StoreWord(std::uint8_t* row, int i, std::uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(row + 8 * i, &v, 8);
  }
  static constexpr int kRowWords = kRowBytes / 8;
  // Set pixels in columns from ... to (inclusive, within 0 ... 639) of row y
  // (within -1 ... 482).
  int CountRun(int y, int from, int to) const;

  std::uint8_t* Row(int y) { return &m_bits[ByteAt(0, y)]; }
  const std::uint8_t* Row(int y) const { return &m_bits[ByteAt(0, y)]; }
  std::uint8_t* Data() { return m_bits.data(); }
  const std::uint8_t* Data() const { return m_bits.data(); }
  void Clear() { m_bits.fill(0); }
  // Clears rows low ... high (tile y; those outside the stored rows are
  // none). Rows are stored from the top down, so these are one block.
  void ClearRows(int low, int high) {
    low = std::max(low, -1);
    high = std::min(high, 482);
    if (low > high) return;
    std::memset(Row(high), 0, static_cast<std::size_t>((high - low + 1) * kRowBytes));
  }
  void CopyFrom(const TileBitmap& other) { m_bits = other.m_bits; }

 private:
  std::array<std::uint8_t, kBytes> m_bits{};
};

// The circle through three points, by the intersection of the perpendicular
// bisectors of two chords. Fails when the points are (nearly) collinear or
// the radius is not above `minRadius`.
struct Circle {
  double cx = 0;
  double cy = 0;
  double r = 0;
};
bool CircleThrough(double ax, double ay, double bx, double by, double cx, double cy, Circle& out,
                   double minRadius = 1.0);

// Pixel of a coordinate in eighths: v lies in pixel floor((v + 4) / 8).
inline int PixelOf(int eighths) { return (eighths + 4) >> 3; }

}  // namespace tracer
