// Direction codes and direction walks.
#include "converters/tracer/geometry.h"

namespace tracer {

// The mask comes after the rounding because a direction just left of up can round to a full turn:
// 255.97 * 8 = 2047.76 becomes 2048, which folds to 0.
int FineDirectionOf(double dx, double dy) {
  return RoundHalfEvenToInt(8 * RawDirectionOf(dx, dy)) & 2047;
}

bool CircleThrough(double ax, double ay, double bx, double by, double cx, double cy, Circle& out,
                   double minRadius) {
  double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  // d is four times the signed area of the triangle, so near zero the points are collinear.
  // Returning here avoids the division and leaves `out` untouched; a radius refused below has
  // already overwritten it.
  if (std::fabs(d) < 1e-9) return false;
  double a2 = ax * ax + ay * ay;
  double b2 = bx * bx + by * by;
  double c2 = cx * cx + cy * cy;
  out.cx = (a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d;
  out.cy = (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d;
  out.r = Hypot(ax - out.cx, ay - out.cy);
  return out.r > minRadius && std::isfinite(out.r);
}

void TileBitmap::FillRun(int y, int from, int to, bool black) {
  if (static_cast<unsigned>(y + 1) >= 484u || from > to) return;
  std::uint8_t* row = Row(y);
  int firstByte = from >> 3;
  int lastByte = to >> 3;
  // Bit 7 is the leftmost pixel. For columns 10 ... 20 the head mask is 0x3F in byte 1 and the
  // tail mask 0xF8 in byte 2.
  auto headMask = std::uint8_t(0xFFu >> (from & 7));
  auto tailMask = std::uint8_t(0xFFu << (7 - (to & 7)));
  auto apply = [black](std::uint8_t& byte, std::uint8_t mask) {
    byte = black ? std::uint8_t(byte | mask) : std::uint8_t(byte & ~mask);
  };
  if (firstByte == lastByte) {
    apply(row[firstByte], std::uint8_t(headMask & tailMask));
    return;
  }
  apply(row[firstByte], headMask);
  for (int b = firstByte + 1; b < lastByte; ++b) row[b] = black ? 0xFF : 0x00;
  apply(row[lastByte], tailMask);
}

int TileBitmap::CountRun(int y, int from, int to) const {
  const std::uint8_t* row = Row(y);
  int count = 0;
  for (int w = from >> 6; w <= (to >> 6); ++w) {
    std::uint64_t bits = LoadWord(row, w);
    // When the run lies within one word, both masks apply to it.
    if (w == (from >> 6)) bits &= ~std::uint64_t(0) >> (from & 63);
    if (w == (to >> 6)) bits &= ~std::uint64_t(0) << (63 - (to & 63));
    count += __builtin_popcountll(bits);
  }
  return count;
}

}  // namespace tracer
