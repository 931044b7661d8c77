// Direction codes, the step patterns that walk a direction pixel by pixel,
// and the tile bitmaps the tracer reads and marks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace tracer {

// The converters round to nearest with ties to even. Adding and taking away
// 1.5 * 2^52 rounds that way in the default rounding mode, inline (a call of
// lrint cost 4 % of a run); beyond +-2^51 the library does it.
inline int RoundEven(double v) {
  constexpr double kMagic = 6755399441055744.0;
  if (v > -2251799813685248.0 && v < 2251799813685248.0) {
    // IEEE arithmetic keeps the compiler from folding this to v.
    return static_cast<int>((v + kMagic) - kMagic);
  }
  return static_cast<int>(std::lrint(v));
}

// Tile geometry in pixels: tiles of 512 x 480 advance by 448 columns and 416
// rows, so neighbours overlap by 64 in each direction.
constexpr int kTileWidth = 512;
constexpr int kTileHeight = 480;
constexpr int kTileStepX = 448;
constexpr int kTileStepY = 416;

// Direction code: 256 units per turn, 0 = up (+y), 64 = right, 128 = down,
// 192 = left, growing clockwise.
int DirectionOf(double dx, double dy);
// Eight times the unrounded code, modulo 2048.
int FineDirectionOf(double dx, double dy);
// Circular difference of two codes, 0 ... 128.
inline int DirectionDifference(int a, int b) {
  int d = (a - b) & 255;
  return d > 128 ? 256 - d : d;
}

// Euclidean length; the library's hypot guards against overflow that
// tile coordinates never reach, at several times the cost.
inline double Hypot(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// Euclidean length of (dx, dy) rounded, for eighths.
inline int Length(int dx, int dy) {
  return RoundEven(std::sqrt(double(dx) * dx + double(dy) * dy));
}
inline int Manhattan(int dx, int dy) { return std::abs(dx) + std::abs(dy); }

// Walks from a pixel in the direction of a code: each step first takes the
// next bit of the code's step pattern (a 1 moves one pixel along the octant's
// minor axis; bits are taken from the high end), then one pixel along the major axis. After 32
// steps the pattern is used up and the walk goes straight along the major axis.
class DirectionWalk {
 public:
  DirectionWalk(int x, int y, int code);
  void Step();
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
  std::uint32_t m_pattern = 0;
  int m_steps = 0;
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
  void Set(int x, int y) {
    if (Inside(x, y)) m_bits[ByteAt(x, y)] |= std::uint8_t(0x80u >> (x & 7));
  }
  void Reset(int x, int y) {
    if (Inside(x, y)) m_bits[ByteAt(x, y)] &= std::uint8_t(~(0x80u >> (x & 7)));
  }
  // Sets the 3 x 3 block of pixels around (x, y); x within 1 ... 638.
  void SetBlock3(int x, int y) {
    if (static_cast<unsigned>(y + 2) >= 486u) return;
    const int shift = 7 - ((x - 1) & 7);  // bit of column x - 1 within its byte
    const std::uint16_t mask = std::uint16_t(0x7u << (shift + 8 - 2));
    const int byte = (x - 1) >> 3;
    const auto hi = std::uint8_t(mask >> 8), lo = std::uint8_t(mask & 0xFF);
    for (int r = y - 1; r <= y + 1; ++r) {
      if (static_cast<unsigned>(r + 1) >= 484u) continue;
      std::uint8_t* row = Row(r);
      row[byte] |= hi;
      if (lo && byte + 1 < kRowBytes) row[byte + 1] |= lo;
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
