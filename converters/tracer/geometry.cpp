// Direction codes and direction walks.
#include "converters/tracer/geometry.h"

namespace tracer {

namespace {

// Step patterns by the distance k (0 ... 32) of a code from its octant's axis. Pattern k holds
// about k minor steps in 32.
constexpr std::array<std::uint32_t, 33> kStepPatterns = {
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
constexpr std::array<OctantAxes, 8> kOctants = {{{0, 1, 1, 0},
                                                 {1, 0, 0, 1},
                                                 {1, 0, 0, -1},
                                                 {0, -1, 1, 0},
                                                 {0, -1, -1, 0},
                                                 {-1, 0, 0, -1},
                                                 {-1, 0, 0, 1},
                                                 {0, 1, -1, 0}}};

double RawDirection(double dx, double dy) {
  if (dx == 0 && dy == 0) return 0;
  if ((dy >= 0 && dx > dy) || (dy < 0 && dx > -dy)) return 64 - 32 * dy / dx;
  if (dy >= 0 && dx > 0 && dx <= dy) return 32 * dx / dy;
  if (dy < 0 && dx <= -dy && (dx > 0 || -dx <= -dy)) return 128 + 32 * dx / dy;
  if (dx < 0 && ((dy >= 0 && -dx > dy) || (dy < 0 && -dx > -dy))) return 192 + 32 * dy / (-dx);
  return 256 + 32 * dx / dy;
}

}  // namespace

int DirectionOf(double dx, double dy) { return RoundEven(RawDirection(dx, dy)) & 255; }

int FineDirectionOf(double dx, double dy) { return RoundEven(8 * RawDirection(dx, dy)) & 2047; }

DirectionWalk::DirectionWalk(int x, int y, int code) : m_x(x), m_y(y) {
  code &= 255;
  int octant = code >> 5;
  int k = (octant & 1) ? 32 * (octant + 1) - code : code - 32 * octant;
  const OctantAxes& axes = kOctants[static_cast<std::size_t>(octant)];
  m_majorX = axes.majorX;
  m_majorY = axes.majorY;
  m_minorX = axes.minorX;
  m_minorY = axes.minorY;
  m_pattern = kStepPatterns[static_cast<std::size_t>(k)];
}

void DirectionWalk::Step() {
  if (m_steps < 32) {
    // The pattern is read from its high bit down, so that a walk at a
    // diagonal code steps diagonally at once (the patterns' lowest bit is 0)
    // and stays on a thin 8-connected line.
    if ((m_pattern >> (31 - m_steps)) & 1u) {
      m_x += m_minorX;
      m_y += m_minorY;
    }
    ++m_steps;
  }
  m_midX = m_x;
  m_midY = m_y;
  m_x += m_majorX;
  m_y += m_majorY;
}

bool CircleThrough(double ax, double ay, double bx, double by, double cx, double cy, Circle& out,
                   double minRadius) {
  double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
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
    if (w == (from >> 6)) bits &= ~std::uint64_t(0) >> (from & 63);
    if (w == (to >> 6)) bits &= ~std::uint64_t(0) << (63 - (to & 63));
    count += __builtin_popcountll(bits);
  }
  return count;
}

}  // namespace tracer
