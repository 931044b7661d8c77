// The per-record pipeline of Chainer. Every value computed in floating point
// and stored as an integer is rounded to nearest with ties to even (the
// floating-point unit's default), and the passes run in a fixed order over
// points updated in place: both are part of what the output is, so the code
// keeps them exactly rather than tidying the arithmetic.
#include "converters/chainer/stroke_chainer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "converters/chainer/chain_kernels.h"
#include "converters/frame/circle_fit.h"
#include "converters/frame/converter_frame.h"
#include "platform/rounding.h"

namespace chainer {
namespace {

using platform::Hypot;
using platform::RoundHalfEvenToInt64;
using platform::RoundHalfEvenUnchecked;

// Points after the last one that the passes may read or clear.
constexpr std::size_t kGuardPoints = 8;

// 16-bit fields saturate: a deviation too large for them stays large instead
// of wrapping into a small or negative one.
std::int16_t Saturate16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, -32768, 32767));
}

std::int32_t Mid(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(a) + b + 1) >> 1);
}

std::int64_t Abs64(std::int64_t value) { return value < 0 ? -value : value; }

std::int64_t RoundedRatio(std::int64_t numerator, std::int64_t denominator) {
  return converters::DivideRoundingHalfEven(numerator, denominator);
}

void Put16(std::vector<std::uint8_t>& body, std::int64_t value) {
  auto word = static_cast<std::uint16_t>(Saturate16(value));
  body.push_back(static_cast<std::uint8_t>(word));
  body.push_back(static_cast<std::uint8_t>(word >> 8));
}

void PutPoint(std::vector<std::uint8_t>& body, std::uint8_t tag, const WorkPoint& point) {
  body.push_back(tag);
  Put16(body, point.x >> 2);
  Put16(body, point.y >> 2);
}

// The arc search refuses more than half a circle; an arc that merging made
// longer (MergeArcs) is encoded through its three points all the same.
bool CircleThroughPoints(std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                         std::int64_t x3, std::int64_t y3, Circle& circle,
                         bool halfCircleAtMost = true) {
  std::int64_t chord =
      RoundHalfEvenToInt64(Hypot(static_cast<double>(x3 - x1), static_cast<double>(y3 - y1)));
  std::int64_t sag =
      RoundHalfEvenToInt64(Hypot(static_cast<double>(x1 + x3) / 2.0 - static_cast<double>(x2),
                                 static_cast<double>(y1 + y3) / 2.0 - static_cast<double>(y2)));
  if (halfCircleAtMost && (chord + 1) / 2 < sag) return false;  // more than a half circle
  // Perpendicular bisectors through the rounded chord midpoints, with the
  // directions (ΔY, −ΔX) of their chords.
  std::int64_t dx1 = x2 - x1, dy1 = y2 - y1;
  std::int64_t dx2 = x3 - x2, dy2 = y3 - y2;
  std::int64_t m1x = RoundHalfEvenToInt64(static_cast<double>(x1 + x2) / 2.0);
  std::int64_t m1y = RoundHalfEvenToInt64(static_cast<double>(y1 + y2) / 2.0);
  std::int64_t m2x = RoundHalfEvenToInt64(static_cast<double>(x2 + x3) / 2.0);
  std::int64_t m2y = RoundHalfEvenToInt64(static_cast<double>(y2 + y3) / 2.0);
  std::int64_t d1x = dy1, d1y = -dx1;
  std::int64_t d2x = dy2, d2y = -dx2;
  std::int64_t denominator = d1x * d2y - d1y * d2x;
  if (denominator == 0) return false;
  double t = (static_cast<double>(m2x - m1x) * static_cast<double>(d2y) -
              static_cast<double>(m2y - m1y) * static_cast<double>(d2x)) /
             static_cast<double>(denominator);
  std::int64_t cx = RoundHalfEvenToInt64(static_cast<double>(m1x) + t * static_cast<double>(d1x));
  std::int64_t cy = RoundHalfEvenToInt64(static_cast<double>(m1y) + t * static_cast<double>(d1y));
  if (cx < std::numeric_limits<std::int32_t>::min() ||
      cx > std::numeric_limits<std::int32_t>::max() ||
      cy < std::numeric_limits<std::int32_t>::min() ||
      cy > std::numeric_limits<std::int32_t>::max()) {
    return false;  // a centre this far away is no arc of the drawing
  }
  circle.x = static_cast<std::int32_t>(cx);
  circle.y = static_cast<std::int32_t>(cy);
  circle.radius =
      RoundHalfEvenToInt64(Hypot(static_cast<double>(cx - x1), static_cast<double>(cy - y1)));
  return true;
}

double DistanceToCentre(const WorkPoint& point, const Circle& circle) {
  return Hypot(static_cast<double>(point.x) - circle.x, static_cast<double>(point.y) - circle.y);
}

}  // namespace

void EncodeCircle(const Circle& circle, std::uint8_t width, std::vector<std::uint8_t>& body,
                  std::uint8_t kind) {
  body.push_back(kind);
  body.push_back(width);
  std::int64_t radius = std::clamp<std::int64_t>(circle.radius >> 2, 0, 0xFFFF);
  body.push_back(static_cast<std::uint8_t>(radius));
  body.push_back(static_cast<std::uint8_t>(radius >> 8));
  Put16(body, circle.x >> 2);
  Put16(body, circle.y >> 2);
  body.push_back('e');
}

bool OutlinesAHole(std::span<const converters::CentrePoint> outline) {
  // Twice the signed area, exact in 64 bits for any record's points.
  std::int64_t area = 0;
  for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    area += static_cast<std::int64_t>(outline[j].x) * outline[i].y -
            static_cast<std::int64_t>(outline[i].x) * outline[j].y;
  }
  return area > 0;
}

std::int16_t ArcBulge(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t x3, std::int32_t y3, const Circle& circle) {
  double midX = (static_cast<double>(x1) + x3) / 2.0;
  double midY = (static_cast<double>(y1) + y3) / 2.0;
  std::int64_t sag = RoundHalfEvenToInt64(Hypot(midX - x2, midY - y2));
  double halfChord = Hypot(static_cast<double>(x3) - x1, static_cast<double>(y3) - y1) / 2.0;
  double toCentre = Hypot(midX - circle.x, midY - circle.y);
  double radius = static_cast<double>(circle.radius);
  double height = sag > circle.radius ? radius + toCentre : radius - toCentre;
  if (halfChord == 0.0) return 0;
  std::int64_t bulge = RoundHalfEvenToInt64(kBulgeScale * height / halfChord);
  constexpr double kDegrees = 180.0 / 3.14159265358979323846;
  double angle1 =
      std::atan2(static_cast<double>(y1) - circle.y, static_cast<double>(x1) - circle.x) * kDegrees;
  double angle2 =
      std::atan2(static_cast<double>(y2) - circle.y, static_cast<double>(x2) - circle.x) * kDegrees;
  if (angle2 - angle1 >= 180.0) {
    angle1 += 360.0;
  } else if (angle1 - angle2 >= 180.0) {
    angle1 -= 360.0;
  }
  bool counterClockwise = angle1 < angle2;
  return Saturate16(counterClockwise ? bulge : -bulge);
}

void StrokeChainer::Load(std::span<const converters::CentrePoint> centres, bool residue,
                         int shift) {
  m_count = centres.size();
  m_residue = residue;
  m_shift = shift;
  // The buffer grows to the longest record and is reused; every point and
  // the guard area start cleared.
  m_points.assign(m_count + kGuardPoints, WorkPoint{});
  m_coordinatesCurrent = false;
  for (std::size_t i = 0; i < m_count; ++i) {
    m_points[i].x = centres[i].x;
    m_points[i].y = centres[i].y;
  }
}

// The passes' coordinate arrays (integers for the measuring, doubles for the
// vectorized loops of the later passes) from the points.
void StrokeChainer::SyncCoordinates() {
  if (m_coordinatesCurrent) return;
  m_coordinatesCurrent = true;
  const std::size_t size = m_count + kGuardPoints;
  m_px.resize(size);
  m_py.resize(size);
  m_xs.resize(size);
  m_ys.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    m_px[i] = m_points[i].x;
    m_py[i] = m_points[i].y;
  }
  for (std::size_t i = 0; i < size; ++i) {
    m_xs[i] = m_px[i];
    m_ys[i] = m_py[i];
  }
}

// The measured distances of points first … last at `span` into out[first …
// last]. The sides |P(i−k) P(i)| and |P(i) P(i+k)| are the same lengths at
// neighbouring i, so each is computed once. `bases`, when given, holds the
// lengths |P(j) P(j + 2k)| from j = first − k on.
void StrokeChainer::MeasureRange(std::size_t span, std::size_t first, std::size_t last,
                                 std::int16_t* out, const double* bases) {
  if (last < first) return;
  const std::size_t count = last - first + 1;
  m_sides.resize(count + span);
  kernels::ScaledLengths(m_px.data(), m_py.data(), first - span, count + span, span,
                         m_sides.data());
  if (bases == nullptr) {
    m_bases.resize(count);
    kernels::ScaledLengths(m_px.data(), m_py.data(), first - span, count, 2 * span, m_bases.data());
    bases = m_bases.data();
  }
  kernels::HeronHeights(m_sides.data(), m_sides.data() + span, bases, count, out + first);
}

// A measuring pass over all points. The bases of span k are the sides of the
// measuring pass at span 2k before it, |P(j) P(j + 2k)| for j = 0 … n − 1 −
// 2k, whenever no point moved in between (`unmoved`), which is the rule for
// most strokes: then they are not computed again (on the benchmark's
// straight strokes 3 of the 10 length computations a point).
void StrokeChainer::Measure(int span, bool unmoved) {
  const std::size_t n = m_count;
  std::fill(m_h.begin(), m_h.end(), std::int16_t{0});
  const auto k = static_cast<std::size_t>(span);
  const bool reuse = unmoved && m_lastSidesSpan == 2 * k;
  m_lastSidesSpan = 0;
  if (n < 2 * k + 1) return;
  MeasureRange(k, k, n - 1 - k, m_h.data(), reuse ? m_lastSides.data() : nullptr);
  std::swap(m_sides, m_lastSides);
  m_lastSidesSpan = k;
}

// Smoothing works on arrays of its own (coordinates and the deviations h of
// the last measuring pass, which no later pass reads) and hands the moved
// points back at the end: on the benchmark's straight strokes its own work
// took 91 instructions a point instead of 113 against the points' fields.
void StrokeChainer::Smooth() {
  const auto n = static_cast<std::ptrdiff_t>(m_count);
  const std::size_t size = m_count + kGuardPoints;
  m_coordinatesCurrent = false;
  m_px.resize(size);
  m_py.resize(size);
  m_h.assign(size, 0);
  for (std::size_t i = 0; i < size; ++i) {
    m_px[i] = m_points[i].x;
    m_py[i] = m_points[i].y;
  }
  std::int32_t* x = m_px.data();
  std::int32_t* y = m_py.data();
  const std::int16_t* h = m_h.data();

  // A point standing out from the line through its neighbours at distance
  // `step` moves to their midpoint. Each pass tells whether it moved a point.
  auto pullToMidpoint = [&](std::ptrdiff_t first, std::ptrdiff_t step, bool bounded) {
    bool moved = false;
    for (std::ptrdiff_t i = first; i <= n - 1 - first; ++i) {
      const std::int32_t hi = h[i];
      if (hi < 3 || h[i - step] + h[i + step] > hi || (bounded && hi > 32)) continue;
      const std::int32_t nx = Mid(x[i - step], x[i + step]);
      const std::int32_t ny = Mid(y[i - step], y[i + step]);
      moved = moved || nx != x[i] || ny != y[i];
      x[i] = nx;
      y[i] = ny;
    }
    return moved;
  };
  // The span-8 pass moves the neighbours with the point.
  auto pullThree = [&]() {
    bool moved = false;
    for (std::ptrdiff_t i = 10; i <= n - 11; ++i) {
      const std::int32_t hi = h[i];
      if (hi < 3 || h[i - 2] + h[i + 2] > hi) continue;
      const std::int32_t qx = Mid(x[i - 2], x[i + 2]), qy = Mid(y[i - 2], y[i + 2]);
      const std::int32_t beforeX = Mid(x[i - 2], qx), beforeY = Mid(y[i - 2], qy);
      const std::int32_t afterX = Mid(x[i + 2], qx), afterY = Mid(y[i + 2], qy);
      moved = moved || qx != x[i] || qy != y[i] || beforeX != x[i - 1] || beforeY != y[i - 1] ||
              afterX != x[i + 1] || afterY != y[i + 1];
      x[i] = qx;
      y[i] = qy;
      x[i - 1] = beforeX;
      y[i - 1] = beforeY;
      x[i + 1] = afterX;
      y[i + 1] = afterY;
    }
    return moved;
  };
  // Two averaging passes over 1 … last, run as one: the second pass at i
  // needs the first pass's values at i and i + 1 and its own at i − 1, so it
  // follows one point behind the first, and the two chains of dependent
  // additions proceed side by side.
  auto averageTwice = [&](std::ptrdiff_t last, bool always) {
    if (last < 1) return;
    auto moves = [&](std::ptrdiff_t i) { return always || (h[i - 1] <= 5 && h[i + 1] <= 5); };
    // First-pass values at i (held back while the second pass needs them).
    std::int32_t firstX = x[1], firstY = y[1];
    if (moves(1)) {
      firstX = Mid(Mid(x[0], x[2]), x[1]);
      firstY = Mid(Mid(y[0], y[2]), y[1]);
    }
    for (std::ptrdiff_t i = 1; i <= last; ++i) {
      // The first pass at i + 1, from its value at i and the unmoved i + 2.
      std::int32_t nextX = x[i + 1], nextY = y[i + 1];
      if (i + 1 <= last && moves(i + 1)) {
        nextX = Mid(Mid(firstX, x[i + 2]), x[i + 1]);
        nextY = Mid(Mid(firstY, y[i + 2]), y[i + 1]);
      }
      // The second pass at i; x[i − 1] already holds its value.
      if (moves(i)) {
        x[i] = Mid(Mid(x[i - 1], nextX), firstX);
        y[i] = Mid(Mid(y[i - 1], nextY), firstY);
      } else {
        x[i] = firstX;
        y[i] = firstY;
      }
      firstX = nextX;
      firstY = nextY;
    }
    x[last + 1] = firstX;
    y[last + 1] = firstY;
  };

  // Each smoothing pass runs twice, each time after a measuring pass. When
  // the first run moved no point, the second measurement would find the same
  // heights and the second run would move nothing either, so both are left
  // out: the result is the same, and most strokes need no second run (the
  // measuring passes are the larger part of Chainer's time).
  m_lastSidesSpan = 0;
  Measure(32, false);
  bool moved = pullToMidpoint(40, 8, true);
  if (moved) {
    Measure(32, false);
    moved = pullToMidpoint(40, 8, true);
  }
  Measure(16, !moved);
  moved = pullToMidpoint(20, 4, true);
  if (moved) {
    Measure(16, false);
    moved = pullToMidpoint(20, 4, true);
  }
  Measure(8, !moved);
  moved = pullThree();
  if (moved) {
    Measure(8, false);
    moved = pullThree();
  }
  Measure(4, !moved);
  if (pullToMidpoint(5, 1, false)) {
    Measure(4, false);
    pullToMidpoint(5, 1, false);
  }
  // The two averaging passes keep the h of the last span-4 measurement.
  averageTwice(n - 2, false);
  if (m_residue) averageTwice(n - 3, true);

  for (std::size_t i = 0; i < m_count; ++i) {
    m_points[i].x = x[i];
    m_points[i].y = y[i];
  }
  m_xs.resize(size);
  m_ys.resize(size);
  for (std::size_t i = 0; i < size; ++i) {
    m_xs[i] = x[i];
    m_ys[i] = y[i];
  }
  m_coordinatesCurrent = true;
}

std::int32_t StrokeChainer::Offset(std::size_t m, std::size_t a, std::size_t b) const {
  const WorkPoint& pm = m_points[m];
  const WorkPoint& pa = m_points[a];
  const WorkPoint& pb = m_points[b];
  std::int64_t dx = Abs64(static_cast<std::int64_t>(pb.x) - pa.x);
  std::int64_t dy = Abs64(static_cast<std::int64_t>(pa.y) - pb.y);
  if (dx == 0 && dy == 0) {
    return Saturate16(2 * (Abs64(static_cast<std::int64_t>(pm.x) - pa.x) +
                           Abs64(static_cast<std::int64_t>(pm.y) - pa.y)));
  }
  double value;
  if (dx <= dy) {
    double t = (static_cast<double>(pm.y) - pa.y) / (static_cast<double>(pb.y) - pa.y);
    value = std::fabs(pa.x + t * (static_cast<double>(pb.x) - pa.x) - pm.x);
  } else {
    double t = (static_cast<double>(pm.x) - pa.x) / (static_cast<double>(pb.x) - pa.x);
    value = std::fabs(pa.y + t * (static_cast<double>(pb.y) - pa.y) - pm.y);
  }
  return Saturate16(RoundHalfEvenToInt64(value));
}

// Whether Offset(m, a, b) > limit, told without a division: the offset is
// |N| / |D| for the exact cross product N and the chord's major extent D
// (see kernels::WindowOffsetSum), which rounds above the limit exactly when
// 2|N| > (2·limit + 1)|D|, unless the two are equal: that half-way value, and
// a chord whose ends coincide, go to Offset itself. The chord growth, its
// confirmation and the pruning compare hundreds of offsets a stroke with the
// offset limit this way.
bool StrokeChainer::OffsetAbove(std::size_t m, std::size_t a, std::size_t b,
                                std::int64_t limit) const {
  const WorkPoint& pm = m_points[m];
  const WorkPoint& pa = m_points[a];
  const WorkPoint& pb = m_points[b];
  const std::int64_t ex = static_cast<std::int64_t>(pb.x) - pa.x;
  const std::int64_t ey = static_cast<std::int64_t>(pb.y) - pa.y;
  if (ex != 0 || ey != 0) {
    const bool steep = Abs64(ex) <= Abs64(ey);
    const std::int64_t major = steep ? ey : ex, minor = steep ? ex : ey;
    const std::int64_t across =
        steep ? pa.x - static_cast<std::int64_t>(pm.x) : pa.y - static_cast<std::int64_t>(pm.y);
    const std::int64_t along =
        steep ? static_cast<std::int64_t>(pm.y) - pa.y : static_cast<std::int64_t>(pm.x) - pa.x;
    const std::int64_t twice = 2 * Abs64(across * major + along * minor);
    const std::int64_t bound = (2 * limit + 1) * Abs64(major);
    if (twice != bound) return twice > bound;
  }
  return Offset(m, a, b) > limit;
}

bool StrokeChainer::BendConfirmed(std::size_t a, std::size_t m, std::size_t b) const {
  const std::size_t k = std::min(m - a, b - m) / 8 + 1;
  for (std::size_t probe = m - k; probe <= m + k - 1; ++probe) {
    if (!OffsetAbove(probe, a, b, kOffsetLimit - 1)) return false;
  }
  for (std::size_t probe = m + k; probe >= m + 1; --probe) {
    if (!OffsetAbove(probe, a + 1, b - 1, kOffsetLimit - 1)) return false;
  }
  if (k > 4) {
    for (std::size_t probe = m; probe <= m + k - 1; ++probe) {
      if (!OffsetAbove(probe, a + 2, b - 2, kOffsetLimit - 1)) return false;
    }
  }
  return true;
}

std::size_t StrokeChainer::PlaceVertex(std::size_t a, std::size_t b) {
  const WorkPoint& pa = m_points[a];
  const WorkPoint& pb = m_points[b];
  std::int64_t dx = static_cast<std::int64_t>(pb.x) - pa.x;
  std::int64_t dy = static_cast<std::int64_t>(pb.y) - pa.y;
  bool steep = Abs64(dx) <= Abs64(dy);
  // A chord shorter than about 3 pixels along its main axis.
  if ((steep ? Abs64(dy) : Abs64(dx)) / 8 - 2 <= 0) return b - 2;
  m_scratch.resize(m_count + kGuardPoints);
  return kernels::FarthestFromChord(m_xs.data(), m_ys.data(), a, b, m_scratch.data());
}

void StrokeChainer::FindVertices() {
  const std::size_t n = m_count;
  if (n == 0) return;
  // Corner strength: the distance from the chord at the widest span that fits
  // (span 8 from point 8 to n − 9 when n ≥ 17, span 4 from 4 to n − 5 when
  // n ≥ 9, span 2 elsewhere from 2 to n − 3). Each point is measured once, at
  // the span whose value would be the last written.
  SyncCoordinates();
  m_strength.assign(n + kGuardPoints, 0);
  std::int16_t* strengths = m_strength.data();
  if (n >= 17) {
    MeasureRange(2, 2, 3, strengths);
    MeasureRange(4, 4, 7, strengths);
    MeasureRange(8, 8, n - 9, strengths);
    MeasureRange(4, n - 8, n - 5, strengths);
    MeasureRange(2, n - 4, n - 3, strengths);
  } else if (n >= 9) {
    MeasureRange(2, 2, 3, strengths);
    MeasureRange(4, 4, n - 5, strengths);
    MeasureRange(2, n - 4, n - 3, strengths);
  } else if (n >= 5) {
    MeasureRange(2, 2, n - 3, strengths);
  }

  // Corner marking: the strongest point of each rise becomes a vertex once
  // the strength has dropped by the corner drop behind it.
  m_points[0].mark = kVertexMark;
  std::int32_t highest = 0;
  std::size_t candidate = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int32_t strength = m_strength[i];
    std::int32_t twoBack = i >= 2 ? m_strength[i - 2] : 0;
    if (strength >= highest && strength >= twoBack) {
      highest = strength;
      candidate = i;
    }
    if (highest - strength >= kCornerDrop) {
      m_points[candidate].mark = kVertexMark;
      highest = 0;
    }
  }
  m_points[n - 1].mark = kVertexMark;

  // Chord growth: the chord from the last vertex grows by two points per
  // step, its middle by one, until the middle bends away from it.
  std::size_t a = 0, m = 1, b = 2;
  while (b <= n - 1) {
    m_points[a].mark = kVertexMark;
    if (OffsetAbove(m, a, b, kOffsetLimit - 1) && BendConfirmed(a, m, b)) {
      a = PlaceVertex(a, b);
      m = a + 1;
      b = a + 2;
    }
    m += 1;
    b += 2;
  }
  m_points[n - 1].mark = kVertexMark;

  // Neighbour thinning: of two adjacent marks the earlier one wins.
  for (std::size_t i = 1; i + 2 <= n; ++i) {
    if (m_points[i].mark == kVertexMark) {
      m_points[i - 1].mark = kNoMark;
      m_points[i + 1].mark = kNoMark;
    }
  }
  // Every polyline reaches both ends of its stroke, whatever the thinning did.
  m_points[0].mark = kVertexMark;
  m_points[n - 1].mark = kVertexMark;

  RefineVertices();
}

// Two rounds of refinement. A vertex whose neighbours in the second round are
// the ones it had in the first gets the same answer as then (the points do
// not move in between), so that answer is kept instead of searched again: a
// third of the second round's vertices on the benchmark's arcs, two thirds on
// its polylines.
void StrokeChainer::RefineVertices() {
  const std::size_t n = m_count;
  m_answers.assign(n, RefinedVertex{n, n, n});
  for (int round = 0; round < 2; ++round) {
    m_vertices.clear();
    for (std::size_t i = 0; i < n; ++i) {
      if (Marked(i)) m_vertices.push_back(i);
    }
    if (m_vertices.size() < 3) return;
    std::size_t v1 = m_vertices[0];
    for (std::size_t k = 1; k + 1 < m_vertices.size(); ++k) {
      const std::size_t v2 = m_vertices[k], v3 = m_vertices[k + 1];
      // A vertex refined onto the one before it (possible only next to a
      // stroke end) leaves v1 where it was; the next triple starts there.
      if (v2 <= v1) continue;
      const RefinedVertex& known = m_answers[v2];
      std::size_t best;
      if (round == 1 && known.v1 == v1 && known.v3 == v3) {
        best = known.best;
      } else {
        best = kernels::BestVertex(m_xs.data(), m_ys.data(), v1, v2, v3, kRefinementLimit);
        m_answers[v2] = RefinedVertex{v1, v3, best};
      }
      m_points[v2].mark = kNoMark;
      m_points[best].mark = kVertexMark;
      v1 = best;
    }
  }
}

bool StrokeChainer::FitCircle(Circle& circle) {
  const std::size_t n = m_count;
  if (n < 6) return false;
  std::int64_t minX = m_points[0].x, maxX = minX, minY = m_points[0].y, maxY = minY;
  for (std::size_t i = 1; i < n; ++i) {
    minX = std::min<std::int64_t>(minX, m_points[i].x);
    maxX = std::max<std::int64_t>(maxX, m_points[i].x);
    minY = std::min<std::int64_t>(minY, m_points[i].y);
    maxY = std::max<std::int64_t>(maxY, m_points[i].y);
  }
  Circle c;
  c.x = static_cast<std::int32_t>((minX + maxX) >> 1);
  c.y = static_cast<std::int32_t>((minY + maxY) >> 1);
  std::int64_t rx = (maxX - minX + 1) / 2;
  std::int64_t ry = (maxY - minY + 1) / 2;
  if (Abs64(rx - ry) > kCircleEllipticity) return false;
  std::int64_t radius = (rx + ry + 1) / 2;

  // Closure: the ends must meet, and an end still approaching its start is
  // an open curve, while one that has run past its start closes it.
  const WorkPoint& first = m_points[0];
  const WorkPoint& last = m_points[n - 1];
  const WorkPoint& previous = m_points[n - 2];
  std::int64_t gap = Abs64(static_cast<std::int64_t>(first.x) - last.x) +
                     Abs64(static_cast<std::int64_t>(first.y) - last.y);
  if (gap > radius) return false;
  if (gap > kCircleGap || gap >= RoundedRatio(radius, 8)) {
    std::int64_t ex = last.x - ((static_cast<std::int64_t>(last.x) - previous.x) >> 3);
    std::int64_t ey = last.y - ((static_cast<std::int64_t>(last.y) - previous.y) >> 3);
    if (Abs64(ex - first.x) + Abs64(ey - first.y) >= gap) return false;
  }

  // Checks A and B ask only whether deviations are small, which the squared
  // distances from the centre tell without a square root (see
  // kernels::DeviationBounds): with 4·|Q − C|² an integer M for a point or a
  // midpoint Q, rnd(||Q − C| − R|) ≤ L exactly when M lies strictly between
  // the quadrupled squares of R − L − 1/2 and R + L + 1/2, both integers of
  // the form 4k + 1. A midpoint can lie exactly at such a distance, where
  // the rounding of the tie decides: that case is computed as the rule
  // states. On the benchmark's rings this took 4 of the 7 square roots a
  // point out of the circle test.
  auto quadrupled = [](std::int64_t value) { return 4 * value * value + 4 * value + 1; };
  struct Band {
    std::int64_t lo, hi;  // exclusive bounds of M
  };
  auto band = [&](std::int64_t limit) {
    const std::int64_t inner = radius - limit - 1;
    return Band{inner >= 0 ? quadrupled(inner) : -1, quadrupled(radius + limit)};
  };
  const double r = static_cast<double>(radius);
  const std::int64_t limitA = std::min<std::int64_t>(kCirclePointLimit, RoundedRatio(radius, 20));
  const Band bandA = band(limitA);
  // M and whether |rnd(|Q − C| − R)| ≤ limit, Q = (sx/2, sy/2).
  auto within = [&](std::int64_t sx, std::int64_t sy, const Band& b, std::int64_t limit) {
    std::int64_t dx = sx - 2 * static_cast<std::int64_t>(c.x);
    std::int64_t dy = sy - 2 * static_cast<std::int64_t>(c.y);
    std::int64_t m = dx * dx + dy * dy;
    if (m > b.lo && m < b.hi) return true;
    if (m != b.lo && m != b.hi) return false;
    double qx = static_cast<double>(sx) / 2.0, qy = static_cast<double>(sy) / 2.0;
    return RoundHalfEvenToInt64(std::fabs(Hypot(qx - c.x, qy - c.y) - r)) <= limit;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t x = m_points[i].x, y = m_points[i].y;
    if (!within(2 * x, 2 * y, bandA, limitA)) return false;
    if (i >= 1 && !within(x + m_points[i - 1].x, y + m_points[i - 1].y, bandA, limitA)) {
      return false;
    }
  }
  // Check B: a pair passes at once when both deviations are at most half its
  // limit; only the other pairs need their signed deviations.
  const std::int64_t limitB = std::min<std::int64_t>(kCirclePointLimit, RoundedRatio(radius, 10));
  const Band bandB = band(limitB / 2);
  auto deviation = [&](std::size_t i) {
    return RoundHalfEvenToInt64(DistanceToCentre(m_points[i], c) - r);
  };
  bool previousSmall = false;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const std::int64_t x = m_points[i].x, y = m_points[i].y;
    const bool small = within(2 * x, 2 * y, bandB, limitB / 2);
    if (i >= 1 && !(small && previousSmall) && Abs64(deviation(i) + deviation(i - 1)) > limitB) {
      return false;
    }
    previousSmall = small;
  }

  // The fit's square roots and divisions are independent from point to
  // point, so they run in loops of their own, which vectorize; only the sums,
  // whose order and roundings the rule fixes, run point after point.
  SyncCoordinates();
  m_fit.resize(3 * n);
  double* distances = m_fit.data();
  double* termsX = distances + n;
  double* termsY = termsX + n;
  auto measureDistances = [&]() {
    const double cx = c.x, cy = c.y;
    for (std::size_t i = 0; i < n; ++i) distances[i] = Hypot(m_xs[i] - cx, m_ys[i] - cy);
  };
  measureDistances();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) sum += distances[i];
  c.radius = RoundHalfEvenToInt64(sum / static_cast<double>(n));
  // A stroke of coincident points would divide by a radius of 0 below: it is
  // no circle.
  if (c.radius <= 0) return false;
  const double fitted = static_cast<double>(c.radius);
  for (int step = 0; step < 2; ++step) {
    if (step > 0) measureDistances();
    const double cx = c.x, cy = c.y;
    for (std::size_t i = 0; i < n; ++i) {
      double factor = distances[i] / fitted - 1.0;
      termsX[i] = factor * (m_xs[i] - cx);
      termsY[i] = factor * (m_ys[i] - cy);
    }
    // The running sums hold integers far below 2^51, where RoundToEven is Rnd.
    double sumX = 0.0, sumY = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      sumX = RoundHalfEvenUnchecked(sumX + termsX[i]);
      sumY = RoundHalfEvenUnchecked(sumY + termsY[i]);
    }
    c.x = static_cast<std::int32_t>(c.x + RoundHalfEvenToInt64(sumX / static_cast<double>(n)));
    c.y = static_cast<std::int32_t>(c.y + RoundHalfEvenToInt64(sumY / static_cast<double>(n)));
  }
  circle = c;
  return true;
}

// A stroke that runs around a ring but misses the rule's circle test (whose
// point limit of R/20 is a fraction of a pixel on small rings, and whose box
// centre and closure test fail on a ring whose ends stop a little short of
// each other or that a join folded back on itself) is still what the drawing
// shows: one circle. The ring test takes the least-squares circle of the
// smoothed points and accepts it when every point lies near it and the
// points leave no gap around it wider than 30° (20° when the gap is longer
// than 4 pixels, so that an open curve approaching its start stays open); a
// polygon, an oval, a curve with a tail or a spiral fails on the residuals.
// Residue outlines keep the rule's test alone: they are filled shapes.
bool StrokeChainer::FitRing(Circle& circle) {
  const std::size_t n = m_count;
  if (m_residue || n < kRingPoints) return false;
  SyncCoordinates();
  if (!CouldBeRing()) return false;
  converters::FittedCircle fit;
  if (!converters::LeastSquaresCircle(m_xs.data(), m_ys.data(), n, fit)) return false;
  const double cx = fit.cx, cy = fit.cy, radius = fit.r;
  if (radius < static_cast<double>(kRingSmallestRadius) ||
      radius > static_cast<double>(kLargestRadiusAccepted)) {
    return false;
  }
  if (!converters::ScattersLikeATracedRing(fit, m_xs.data(), m_ys.data(), n)) return false;
  m_angles.resize(n);
  for (std::size_t i = 0; i < n; ++i) m_angles[i] = std::atan2(m_ys[i] - cy, m_xs[i] - cx);
  std::sort(m_angles.begin(), m_angles.end());
  const double pi = std::acos(-1.0);
  double widest = m_angles[0] + 2.0 * pi - m_angles[n - 1];
  for (std::size_t i = 1; i < n; ++i) widest = std::max(widest, m_angles[i] - m_angles[i - 1]);
  const double degrees = widest * 180.0 / pi;
  if (degrees > kRingGapDegrees) return false;
  if (degrees > kRingLongGapDegrees && widest * radius > kRingShortGap) return false;
  circle.x = static_cast<std::int32_t>(RoundHalfEvenToInt64(cx));
  circle.y = static_cast<std::int32_t>(RoundHalfEvenToInt64(cy));
  circle.radius = RoundHalfEvenToInt64(radius);
  return true;
}

// Whether the points' bounding box admits the ring test at all, so that
// the circle fit is left out for the strokes that plainly go nowhere round
// (most of them: straight lines, open arcs). A ring that passes lies within
// t = max(10, R·6 %) of its circle with no gap wider than 30°, so every
// direction from the centre has a point within 15° of it: the box is at
// least 2 (R − t) cos 15° wide and high, and at most 2 (R + t). The larger
// extent bounds R from below, and the smaller one must then reach that
// width; the margins (15.5°, one unit) cover the rounding of the tests.
bool StrokeChainer::CouldBeRing() const {
  const std::size_t n = m_count;
  double left = m_xs[0], right = m_xs[0], bottom = m_ys[0], top = m_ys[0];
  for (std::size_t i = 1; i < n; ++i) {
    left = std::min(left, m_xs[i]);
    right = std::max(right, m_xs[i]);
    bottom = std::min(bottom, m_ys[i]);
    top = std::max(top, m_ys[i]);
  }
  const double larger = std::max(right - left, top - bottom);
  const double smaller = std::min(right - left, top - bottom);
  // R + t ≥ larger / 2, with t = 10 or t = 0.06 R.
  const double radius = std::max(static_cast<double>(kRingSmallestRadius),
                                 std::min(larger / 2.0 - 10.0, larger / 2.12));
  const double inner = std::min(radius - 10.0, 0.94 * radius);
  const double cos15 = std::cos(15.5 * std::acos(-1.0) / 180.0);
  return smaller >= 2.0 * inner * cos15 - 1.0;
}

// Both circle tests allow points some way off the circle (a twentieth of
// the radius, or 6 %), which a closed polygon of many sides meets as well as
// a ring: a 12-sided one of 60 pixels lies within 3.4 % of its circle. What
// tells them apart is how the points stray: about a ring the scan's noise
// and the smooth bulges of an oval or a skewed scan (a few waves round the
// circle), about a polygon of N sides a bulge at every corner, N waves.
// When the points stray more than a traced ring's usually do (a root mean
// square above kPolygonCircleMean) and the radial deviations have a wave of
// 5 or more periods round the circle with an amplitude above kPolygonWave
// and above a share of the radius (half a percent: the sides of a polygon
// bulge in proportion to its size, the scan's noise does not), the stroke
// is a polygon. On scanned rings that strayed as much the
// strongest such wave was 1.8 units, on a 12-sided polygon of 60 pixels
// 6.5 and a 16-sided one of 80 pixels 4.6.
bool StrokeChainer::HasPolygonSides(const Circle& circle) {
  const std::size_t n = m_count;
  if (m_residue) return false;
  SyncCoordinates();
  const double radius = static_cast<double>(circle.radius);
  m_fit.resize(n);
  double squares = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    m_fit[i] = Hypot(m_xs[i] - circle.x, m_ys[i] - circle.y) - radius;
    squares += m_fit[i] * m_fit[i];
  }
  const double meanSquare = squares / static_cast<double>(n);
  if (std::sqrt(meanSquare) <= kPolygonCircleMean) return false;
  m_angles.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    m_angles[i] = std::atan2(m_ys[i] - circle.y, m_xs[i] - circle.x);
  }
  const double pi = std::acos(-1.0);
  // Fourier terms of the deviations over the angle the points turn through,
  // each point weighted by the angle it stands for; the terms of all waves
  // are summed point by point, each wave's phase turned on from the one
  // before by the point's angle.
  const std::size_t waves = std::min<std::size_t>(kPolygonMostWaves, n / 8);
  if (waves < kPolygonFewestWaves) return false;
  const std::size_t count = waves - kPolygonFewestWaves + 1;
  m_waves.assign(2 * count, 0.0);
  double turned = 0.0;
  for (std::size_t i = 1; i < n; ++i) {
    const double step = std::remainder(m_angles[i] - m_angles[i - 1], 2.0 * pi);
    const double weight = 0.5 * (m_fit[i] + m_fit[i - 1]) * std::fabs(step);
    const double angle = m_angles[i - 1] + 0.5 * step;
    const double turnX = std::cos(angle), turnY = std::sin(angle);
    double x = std::cos(static_cast<double>(kPolygonFewestWaves) * angle);
    double y = std::sin(static_cast<double>(kPolygonFewestWaves) * angle);
    for (std::size_t m = 0; m < count; ++m) {
      m_waves[2 * m] += weight * x;
      m_waves[2 * m + 1] += weight * y;
      const double nextX = x * turnX - y * turnY;
      y = x * turnY + y * turnX;
      x = nextX;
    }
    turned += std::fabs(step);
  }
  if (turned <= 0.0) return false;
  double strongest = 0.0;
  for (std::size_t m = 0; m < count; ++m) {
    strongest = std::max(strongest, 2.0 * Hypot(m_waves[2 * m], m_waves[2 * m + 1]) / turned);
  }
  // A polygon's bulges are one wave, which carries nearly all of the
  // deviations (nine tenths on the polygons above); a ring that wanders
  // off its circle spreads them over many.
  return strongest > std::max(kPolygonWave, kPolygonWaveShare * radius) &&
         strongest * strongest / 2.0 >= kPolygonWavePower * meanSquare;
}

bool StrokeChainer::CircleThrough(std::size_t p1, std::size_t p2, std::size_t p3,
                                  Circle& circle) const {
  return CircleThroughPoints(m_points[p1].x, m_points[p1].y, m_points[p2].x, m_points[p2].y,
                             m_points[p3].x, m_points[p3].y, circle);
}

// The arc's first test on points a … b − 1. Only the deviations of the first
// and last min(span/2, 32) points are kept, for the drifts; of the points
// between them the test needs only to know that each deviation is small,
// which their squared distances tell without a square root (on the
// benchmark's arcs 18.7 square roots a point were computed here before, now
// 7.6, and 11.1 points are tested by their squares).
bool StrokeChainer::DeviationsFit(std::size_t a, std::size_t b, const Circle& circle,
                                  std::size_t span) {
  const std::int64_t tolerance = std::int64_t{kArcTolerance} << m_shift;
  const auto large = static_cast<std::int64_t>(span / 4 + 2);
  const std::int64_t limit = std::min<std::int64_t>(kArcDeviationLimit, tolerance);
  const std::size_t ends = std::min<std::size_t>(span / 2, 32);
  const double cx = circle.x, cy = circle.y, radius = static_cast<double>(circle.radius);
  auto exact = [&](std::size_t first, std::size_t count) {
    return kernels::RadialDeviations(m_xs.data(), m_ys.data(), first, count, cx, cy, radius,
                                     static_cast<std::int32_t>(limit),
                                     static_cast<std::int32_t>(large), m_deviation.data() + first);
  };
  if (b - a <= 2 * ends) return exact(a, b - a);
  // A deviation passes when it is at most the limit, and at most `large`
  // once it reaches 8: at most min(limit, max(7, large)) in all.
  const kernels::RingBounds ring =
      kernels::DeviationBounds(circle.radius, std::min(limit, std::max<std::int64_t>(7, large)));
  return exact(a, ends) && exact(b - ends, ends) &&
         kernels::WithinRing(m_xs.data(), m_ys.data(), a + ends, b - a - 2 * ends, cx, cy, ring);
}

std::int64_t StrokeChainer::DriftLimit(std::size_t span) const {
  std::int64_t steps = std::min<std::int64_t>(static_cast<std::int64_t>(span / 16) + 1, 8);
  return std::max<std::int64_t>(3, (steps << (2 * m_shift)) + m_shift);
}

// Whether the drift from one end (forward from a, or backward from b − 1) is
// at most `limit` (≥ 1). The drift is the largest rnd(|S_j| / j) at j = 3, 7,
// 11, … of the running sums S of the deviations, and the double quotient of
// two small integers rounds, ties to even, exactly as the fraction does: so
// rnd(|S| / j) ≤ limit exactly when 2|S| < (2·limit + 1)·j, or equals it with
// an even limit. So the drifts need no division (there were 16 for each
// extension step of an arc).
bool StrokeChainer::DriftWithin(std::size_t a, std::size_t b, std::size_t span, bool forward,
                                std::int64_t limit) const {
  const std::size_t count = std::min<std::size_t>(span / 2, 32);
  const std::int64_t bound = 2 * limit + 1;
  const bool evenLimit = limit % 2 == 0;
  const std::int32_t* deviation = m_deviation.data();
  std::int64_t sum = 0;
  for (std::size_t j = 0; j < count; ++j) {
    sum += deviation[forward ? a + j : b - 1 - j];
    if (j % 4 == 3) {
      const std::int64_t twice = 2 * Abs64(sum);
      const auto scaled = bound * static_cast<std::int64_t>(j);
      if (twice > scaled || (twice == scaled && !evenLimit)) return false;
    }
  }
  return true;
}

// How far the line error of p on the stretch from vertex s to vertex e lies
// above `threshold` (0 when not above); only the errors above it are
// computed.
std::int64_t StrokeChainer::LineErrorAbove(std::size_t p, std::size_t s, std::size_t e,
                                           std::int64_t threshold) const {
  if (!OffsetAbove(p, s, e, threshold)) return 0;
  return Offset(p, s, e) - threshold;
}

// The comparison visits at most the points up to the fifth vertex from
// either end, so only their line errors are computed, and their arc errors
// only where the squared distance from the centre does not already show that
// the error is at most 4. On the benchmark's arcs this took the test from 52 M
// to 19 M instructions for 1000 strokes.
bool StrokeChainer::ComparisonPasses(std::size_t a, std::size_t b, const Circle& circle,
                                     std::size_t span) {
  const std::int64_t threshold = std::int64_t{4} << (2 * m_shift);
  const double radius = static_cast<double>(circle.radius);
  const kernels::RingBounds small = kernels::DeviationBounds(circle.radius, 4);
  std::int64_t lineScore = 0, arcScore = 0;
  auto weigh = [](std::int64_t excess) {
    return excess * (1 + (excess > 4 ? 1 : 0) + (excess > 8 ? 1 : 0));
  };
  // Point p lies on the stretch between consecutive vertices s and e (a and b
  // stand for the vertices at the ends).
  auto visit = [&](std::size_t p, std::size_t s, std::size_t e) {
    std::int64_t excess = LineErrorAbove(p, s, e, threshold);
    if (excess > 0) lineScore += weigh(excess);
    double dx = m_xs[p] - circle.x, dy = m_ys[p] - circle.y;
    double squared = dx * dx + dy * dy;
    if (squared < small.lo || squared > small.hi) {
      std::int64_t f =
          RoundHalfEvenToInt64(std::fabs(DistanceToCentre(m_points[p], circle) - radius)) - 4;
      if (f > 0) arcScore += weigh(f);
    }
  };
  auto nextVertex = [&](std::size_t from) {
    std::size_t e = from + 1;
    while (e < b && !Marked(e)) ++e;
    return e;
  };
  auto stretchStart = [&](std::size_t p) {
    std::size_t s = p;
    while (s > a && !Marked(s)) --s;
    return s;
  };
  int vertices = 0;
  for (std::size_t p = a, s = a, e = nextVertex(a); p < b; ++p) {
    if (p == e) {
      s = e;
      e = nextVertex(s);
    }
    visit(p, s, e);
    if (Marked(p) && ++vertices > 4) break;
  }
  vertices = 0;
  for (std::size_t p = b - 1, s = stretchStart(b - 1), e = b; p >= a + 1; --p) {
    if (p < s) {
      e = s;
      s = stretchStart(p);
    }
    visit(p, s, e);
    if (Marked(p) && ++vertices > 4) break;
  }
  bool fails = arcScore - lineScore >= static_cast<std::int64_t>(span) && arcScore / 8 > lineScore;
  return !fails;
}

void StrokeChainer::SearchArcs() {
  const std::size_t n = m_count;
  if (n < 5) return;
  m_deviation.assign(n + kGuardPoints, 0);

  // Midpoint marks halve every gap of at least 4 points between vertices;
  // vertices and midpoints are the breaks at which arcs may start and end.
  std::size_t previous = 0;
  bool havePrevious = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!Marked(i)) continue;
    if (havePrevious && i - previous >= 4)
      m_points[previous + (i - previous) / 2].mark = kMidpointMark;
    previous = i;
    havePrevious = true;
  }
  m_breaks.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (m_points[i].mark != kNoMark) m_breaks.push_back(i);
  }

  struct Candidate {
    std::size_t breakIndex;
    std::size_t span;
  };
  std::size_t ai = 0;
  while (ai + 2 < m_breaks.size()) {
    const std::size_t a = m_breaks[ai];
    const std::size_t span0 = m_breaks[ai + 2] - a;

    // Extension: the arc grows break by break while the circle through its
    // ends and middle fits every point.
    std::optional<Candidate> best;
    for (std::size_t bi = ai + 2; bi < m_breaks.size(); ++bi) {
      const std::size_t b = m_breaks[bi];
      const std::size_t span = b - a;
      Circle circle;
      if (!CircleThrough(a, a + span / 2, b, circle) || circle.radius > kLargestRadiusTried) break;
      if (!DeviationsFit(a, b, circle, span)) break;
      const std::int64_t limit = DriftLimit(span) + 5;
      if (DriftWithin(a, b, span, true, limit) && DriftWithin(a, b, span, false, limit)) {
        best = Candidate{bi, span};
      }
    }
    if (!best || best->span <= span0) {
      ++ai;
      continue;
    }

    // Shrinking: back from the longest fit towards B0 until the drifts and
    // the comparison with the polyline allow the arc.
    std::optional<std::size_t> accepted;
    Circle circle;
    for (std::size_t bi = best->breakIndex; m_breaks[bi] - a > span0; --bi) {
      const std::size_t b = m_breaks[bi];
      const std::size_t span = b - a;
      if (!CircleThrough(a, a + span / 2, b, circle)) break;
      if (circle.radius > kLargestRadiusTried) continue;
      if (!DeviationsFit(a, b, circle, span)) break;
      const std::int64_t limit = DriftLimit(span);
      if (!DriftWithin(a, b, span, true, limit) || !DriftWithin(a, b, span, false, limit)) {
        continue;
      }
      if (!ComparisonPasses(a, b, circle, span)) continue;
      accepted = bi;
      break;
    }
    if (accepted) {
      const std::size_t b = m_breaks[*accepted];
      const std::size_t span = b - a;
      const std::size_t m = a + span / 2;
      // The comparison test passed just now on the same arc: it would again.
      if (circle.radius >= kSmallestRadiusAccepted && circle.radius <= kLargestRadiusAccepted &&
          OffsetAbove(m, a, b, kOffsetLimit - 1)) {
        for (std::size_t p = a; p <= b + 1; ++p) {
          m_points[p].interiorX = 0;
          m_points[p].interiorY = 0;
        }
        m_points[m].interiorX = m_points[m].x != 0 ? m_points[m].x : 1;
        m_points[m].interiorY = m_points[m].y;
        m_points[a].arcFlags |= kArcStart;
        m_points[b].arcFlags |= kArcEnd;
        ai = *accepted;
        continue;
      }
    }
    ++ai;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (m_points[i].mark == kMidpointMark) m_points[i].mark = kNoMark;
  }
}

// The arc search ends an arc where its three-point circle would span more
// than half a circle, or where its drift from one end grows, so a curve of
// 200° comes out as two arcs, and the last few points of a curved stroke
// often as a short straight segment after its arc. Neighbouring segments of
// which one at least is an arc become one arc when their points together fit
// one circle closely (least squares; every point within 1½ pixels, their
// root mean square within half a pixel; within ¾ and a third of a pixel when
// a straight segment other than a short tail joins, so that shallow corners
// stay corners) and the arc stays below 280°, where its bulge still fits an
// `A` entry. Straight
// stretches next to each other are left as the vertex search found them, and
// region outlines as the rule makes them.
void StrokeChainer::MergeArcs() {
  const std::size_t n = m_count;
  if (n < 5 || m_residue) return;
  SyncCoordinates();
  std::vector<Segment>& segments = m_segments;
  CollectSegments(segments);
  bool merged = RoundCorners(segments) || BendWholeStroke(segments);
  std::vector<Segment> result;
  for (const Segment& next : segments) {
    if (!result.empty() && (result.back().arc || next.arc) && result.back().to == next.from) {
      const std::size_t a = result.back().from, b = next.to;
      converters::FittedCircle fit;
      // A short straight tail at either end of the stroke (up to 4 pixels or
      // two stroke widths) is where tracing lost the curve over the stroke's
      // end; a longer straight segment joins
      // an arc only when it bends with it closely.
      const Segment& line = result.back().arc ? next : result.back();
      const double longestTail = std::max(kMergeShortTail, 8.0 * m_width);  // two widths
      const bool tail =
          (line.from == 0 || line.to == n - 1) &&
          Hypot(m_xs[line.to] - m_xs[line.from], m_ys[line.to] - m_ys[line.from]) <= longestTail;
      const bool withLine = (!result.back().arc || !next.arc) && !tail;
      if (converters::LeastSquaresCircle(m_xs.data() + a, m_ys.data() + a, b - a + 1, fit) &&
          ArcFits(a, b, fit, withLine)) {
        result.back().to = b;
        result.back().arc = true;
        result.back().merged = true;
        merged = true;
        continue;
      }
    }
    result.push_back(next);
  }
  if (!merged) return;
  MarkMergedArcs(result);
}

// The marks and flags from the merged segments, all arcs: inner points lose
// theirs, and each arc keeps its middle point as its interior point.
void StrokeChainer::MarkMergedArcs(const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    if (!s.merged) continue;
    for (std::size_t p = s.from + 1; p < s.to; ++p) {
      m_points[p].mark = kNoMark;
      m_points[p].arcFlags = 0;
      m_points[p].interiorX = 0;
      m_points[p].interiorY = 0;
    }
    m_points[s.from].interiorX = m_points[s.from].interiorY = 0;
    m_points[s.to].interiorX = m_points[s.to].interiorY = 0;
    MarkArc(s);
  }
}

// The flags of an arc from s.from to s.to, its middle point as its interior
// point.
void StrokeChainer::MarkArc(const Segment& s) {
  const std::size_t m = s.from + (s.to - s.from) / 2;
  m_points[m].interiorX = m_points[m].x != 0 ? m_points[m].x : 1;
  m_points[m].interiorY = m_points[m].y;
  m_points[s.from].arcFlags |= kArcStart;
  m_points[s.to].arcFlags |= kArcEnd;
}

// The polyline's segments from the marks and arc flags, first to last.
void StrokeChainer::CollectSegments(std::vector<Segment>& segments) const {
  const std::size_t n = m_count;
  segments.clear();
  for (std::size_t i = 0; i + 1 < n;) {
    std::size_t j = i + 1;
    if (m_points[i].arcFlags & kArcStart) {
      while (j + 1 < n && !(m_points[j].arcFlags & kArcEnd)) ++j;
      segments.push_back({i, j, true, false});
    } else {
      while (j + 1 < n && !Marked(j) && m_points[j].arcFlags == 0) ++j;
      segments.push_back({i, j, false, false});
    }
    i = j;
  }
}

// Where a neighbour that follows (`after`) or precedes an arc touches the
// arc's circle: the point of the neighbour nearest the foot of the
// perpendicular from the circle's centre to the neighbour's line. The line
// is fitted away from the ends where the vertex and arc searches may have
// left a little of the curve: to the middle half of a straight neighbour,
// to the far half of a flat arc that runs from the straight side into the
// fillet. Nothing when the line does not touch the circle (a corner, not a
// tangent join), when the foot lies at or inside the arc's end already, or
// when it leaves less than two points of the neighbour.
std::optional<std::size_t> StrokeChainer::TangentPoint(const converters::FittedCircle& fit,
                                                       const Segment& arc, const Segment& line,
                                                       bool after) const {
  const std::size_t length = line.to - line.from;
  if (length < 4) return std::nullopt;
  std::size_t first = line.from + length / 4, last = line.to - length / 4;
  if (line.arc) {
    first = after ? line.from + length / 2 : line.from;
    last = after ? line.to : line.from + length / 2;
  }
  double mx = 0.0, my = 0.0;
  for (std::size_t p = first; p <= last; ++p) {
    mx += m_xs[p];
    my += m_ys[p];
  }
  const double count = static_cast<double>(last - first + 1);
  mx /= count;
  my /= count;
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  for (std::size_t p = first; p <= last; ++p) {
    const double dx = m_xs[p] - mx, dy = m_ys[p] - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  // The principal direction of the points, pointing away from the arc.
  const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
  double ux = std::cos(angle), uy = std::sin(angle);
  const std::size_t near = after ? line.from : line.to, far = after ? line.to : line.from;
  if ((m_xs[far] - m_xs[near]) * ux + (m_ys[far] - m_ys[near]) * uy < 0.0) {
    ux = -ux;
    uy = -uy;
  }
  const double along = (fit.cx - mx) * ux + (fit.cy - my) * uy;
  const double across = std::fabs((fit.cx - mx) * uy - (fit.cy - my) * ux);
  if (std::fabs(across - fit.r) > std::max(kTangentDistance, kTangentShare * fit.r)) {
    return std::nullopt;
  }
  const double tx = mx + along * ux, ty = my + along * uy;
  auto ahead = [&](std::size_t p) { return (m_xs[p] - tx) * ux + (m_ys[p] - ty) * uy; };
  std::size_t q = near;
  if (ahead(near) >= 0.0) {
    // The arc runs past the tangent point into the side: it ends where the
    // side touches its circle, keeping at least half of its points. A flat
    // arc from the side into the fillet (turning less than a round corner
    // does) is left for the fillet's arc to take over.
    if (line.arc) return std::nullopt;
    const double ax = m_xs[arc.from] - fit.cx, ay = m_ys[arc.from] - fit.cy;
    const double bx = m_xs[arc.to] - fit.cx, by = m_ys[arc.to] - fit.cy;
    const double turn = std::fabs(std::atan2(ax * by - ay * bx, ax * bx + ay * by));
    if (turn * 180.0 / std::acos(-1.0) < kRoundCornerTurn) return std::nullopt;
    const std::size_t keep = (arc.to - arc.from) / 2;
    const std::size_t limit = after ? arc.from + keep : arc.to - keep;
    while (q != limit && ahead(q) > 0.0) q = after ? q - 1 : q + 1;
    if (q == near || q == limit) return std::nullopt;
    return q;
  }
  while (q != far && ahead(q) < 0.0) q = after ? q + 1 : q - 1;
  const std::size_t left = after ? line.to - q : q - line.from;
  if (left < 2) return std::nullopt;
  return q;
}

// Whether the stroke closes: its last point is its first again, or a step
// of its points away from it (coordinates in step).
bool StrokeChainer::Closes() const {
  const std::size_t n = m_count;
  if (m_points[0].x == m_points[n - 1].x && m_points[0].y == m_points[n - 1].y) return true;
  auto gap = [&](std::size_t p, std::size_t q) {
    return Hypot(m_xs[p] - m_xs[q], m_ys[p] - m_ys[q]);
  };
  return gap(0, n - 1) <= kSeamGap * std::max(gap(0, 1), gap(n - 2, n - 1));
}

// A closed stroke starts where tracing closed it, which may be on a straight
// side next to an arc. The side then ends at the start, and either the arc
// has taken in the few points of the side beyond it, running past where the
// side touches its circle, or they are a piece too short to give the
// tangent growth a line. For the growth such a stroke starts instead in the
// middle of the side, so that the arc has the side's line beside it; the
// points are turned back afterwards (RestoreSeam). A start on a corner,
// where the side does not run on through the start, is left as it is. The
// stroke is closed when its last point is its first again, or a step of
// its points away from it. The return value is where the record's start
// lies among the turned points, 0 when they were not turned.
std::size_t StrokeChainer::MoveSeamOffArcSide() {
  const std::size_t n = m_count;
  if (n < 7 || m_residue) return 0;
  SyncCoordinates();
  if (!Closes()) return 0;
  const bool repeated = m_points[0].x == m_points[n - 1].x && m_points[0].y == m_points[n - 1].y;
  std::vector<Segment>& segments = m_segments;
  CollectSegments(segments);
  const std::size_t count = segments.size();
  if (count < 3) return 0;
  const Segment &first = segments[0], &last = segments[count - 1];
  const std::size_t firstLength = first.to - first.from, lastLength = last.to - last.from;
  // The side is the longer straight end; the other end is an arc, or a
  // straight piece of the side before an arc.
  const bool sideLast = !last.arc && (first.arc || lastLength >= firstLength);
  if (!sideLast && first.arc) return 0;
  const Segment& other = sideLast ? first : last;
  if (!other.arc && !segments[sideLast ? 1 : count - 2].arc) return 0;
  // The side runs on through the start when the start lies on the chord
  // from the side's far end to a point a little way into the other end.
  const std::size_t reach = std::min(other.to - other.from, kSeamReach);
  if (sideLast ? OffsetAbove(0, last.from, reach, kOffsetLimit)
               : OffsetAbove(0, n - 1 - reach, first.to, kOffsetLimit)) {
    return 0;
  }
  // The side's points round the cycle of distinct points, and the middle
  // one as the new start.
  const std::size_t cycle = repeated ? n - 1 : n;
  const std::size_t begin = sideLast || !other.arc ? last.from : 0;
  const std::size_t length = other.arc ? (sideLast ? lastLength : firstLength)
                                       : lastLength + firstLength + (repeated ? 0 : 1);
  const std::size_t start = (begin + length / 2) % cycle;
  if (start == 0) return 0;
  // The record's ends become inner points: of the arc's end, or of the side.
  WorkPoint head = m_points[0], tail = m_points[n - 1];
  head.mark = tail.mark = kNoMark;
  head.arcFlags &= other.arc && sideLast ? kArcStart : 0;
  tail.arcFlags &= other.arc && !sideLast ? kArcEnd : 0;
  if (repeated) head.arcFlags |= tail.arcFlags;
  m_points[0] = head;
  m_points[n - 1] = tail;
  std::vector<WorkPoint>& turned = m_turned;
  turned.assign(n + kGuardPoints, WorkPoint{});
  for (std::size_t i = 0; i < cycle; ++i) turned[i] = m_points[(start + i) % cycle];
  if (repeated) turned[cycle] = turned[0];
  turned[0].mark = turned[n - 1].mark = kVertexMark;
  turned[0].arcFlags = turned[n - 1].arcFlags = 0;
  m_points.swap(turned);
  m_coordinatesCurrent = false;
  return cycle - start;
}

// The points turned back so that the stroke starts where its record does,
// as a closed stroke's start must: the turned stroke's ends become inner
// points of its side again, and the record's ends the ends of the segments
// on either side of them. When the arc growth ran an arc across the
// record's start, nothing is turned back and false tells the caller to
// start again from the points as they were.
bool StrokeChainer::RestoreSeam(std::size_t seam) {
  const std::size_t n = m_count;
  const bool repeated = m_points[0].x == m_points[n - 1].x && m_points[0].y == m_points[n - 1].y;
  const std::size_t cycle = repeated ? n - 1 : n;
  if (m_points[seam].arcFlags == 0) {
    for (std::size_t p = seam; p-- > 0;) {
      if (m_points[p].arcFlags & kArcStart) {
        m_points.swap(m_turned);
        m_coordinatesCurrent = false;
        return false;
      }
      if (m_points[p].arcFlags != 0) break;
    }
  }
  for (const std::size_t end : {std::size_t{0}, n - 1}) {
    m_points[end].mark = kNoMark;
    m_points[end].arcFlags = 0;
  }
  std::vector<WorkPoint>& turned = m_turned;
  turned.assign(n + kGuardPoints, WorkPoint{});
  for (std::size_t i = 0; i < cycle; ++i) turned[i] = m_points[(seam + i) % cycle];
  if (repeated) turned[cycle] = turned[0];
  turned[0].mark = turned[n - 1].mark = kVertexMark;
  turned[0].arcFlags &= kArcStart;
  turned[n - 1].arcFlags &= kArcEnd;
  m_points.swap(turned);
  m_coordinatesCurrent = false;
  return true;
}

// The arc search and the merge end an arc where its points stop fitting the
// whole of a span, which on a rounded corner or a slot is short of where
// the straight sides take over: the arc covers four fifths of the fillet and
// the side, or a flat arc from the side into the fillet, bends into the
// rest. Each arc whose neighbour's line is tangent to its circle grows into
// the neighbour up to the point where the line touches the circle, provided
// that every point it takes in lies on the circle as closely as a straight
// segment joining an arc must; the neighbour then starts there, and a flat
// arc neighbour becomes the straight segment it is when what is left of it
// lies on its chord within the offset limit. The circle is fitted again
// after each growth, so the next guess and the other end see the longer arc.
void StrokeChainer::ExtendArcsToTangents() {
  const std::size_t n = m_count;
  if (n < 5 || m_residue) return;
  SyncCoordinates();
  std::vector<Segment>& segments = m_segments;
  CollectSegments(segments);
  // Segments whose ends moved, and the arcs among them that became lines.
  std::vector<bool> straightened(segments.size(), false);
  bool changed = false;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    Segment& arc = segments[k];
    if (!arc.arc || segments.size() == 1) continue;
    // The arc's circle, kept in step with its ends as they move.
    converters::FittedCircle fit;
    if (!converters::LeastSquaresCircle(m_xs.data() + arc.from, m_ys.data() + arc.from,
                                        arc.to - arc.from + 1, fit)) {
      continue;
    }
    for (const bool after : {false, true}) {
      if (after ? k + 1 >= segments.size() : k == 0) continue;
      const std::size_t j = after ? k + 1 : k - 1;
      // The side is the neighbour, or beyond short chords of the fillet's
      // rest that the vertex search put between the arc and its side (each
      // shorter than a third of the radius, a few at most) the first
      // straight segment longer than that, when the arc can take the chords
      // in whole and grow on into it.
      auto sideBeyondChords = [&]() {
        std::size_t s = j;
        for (int chords = 0; chords < kTangentChords && !segments[s].arc; ++chords) {
          const Segment& chord = segments[s];
          if (Hypot(m_xs[chord.to] - m_xs[chord.from], m_ys[chord.to] - m_ys[chord.from]) >=
              fit.r / 3.0) {
            break;
          }
          const std::size_t next = after ? s + 1 : s - 1;
          if ((after ? next >= segments.size() : s == 0) || segments[next].arc) break;
          s = next;
        }
        return s;
      };
      // Moves the arc's end to where `side` touches the circle, when the
      // circle of the arc so grown or shortened fits its points.
      auto moveEnd = [&](std::size_t side, bool again) {
        Segment& line = segments[side];
        const std::optional<std::size_t> q = TangentPoint(fit, arc, line, after);
        if (!q) return false;
        // A second guess that moves the end by one point only is the noise
        // of the fit, not worth fitting again.
        const std::size_t end = after ? arc.to : arc.from;
        if (again && (*q + 1 == end || end + 1 == *q)) return false;
        const bool shrinks = after ? *q < arc.to : *q > arc.from;
        if (shrinks && side != j) return false;
        const std::size_t from = after ? arc.from : *q, to = after ? *q : arc.to;
        converters::FittedCircle grown;
        if (!converters::LeastSquaresCircle(m_xs.data() + from, m_ys.data() + from, to - from + 1,
                                            grown) ||
            !ArcFits(from, to, grown, true)) {
          return false;
        }
        if (line.arc || shrinks) {
          const std::size_t lo = after ? *q : line.from, hi = after ? line.to : *q;
          for (std::size_t p = lo + 1; p < hi; ++p) {
            if (OffsetAbove(p, lo, hi, kOffsetLimit)) return false;
          }
          if (line.arc) straightened[side] = true;
          line.arc = false;
        }
        // The chords taken in leave no segments: their points are the arc's.
        const std::size_t firstChord = after ? j : side + 1, endChord = after ? side : j + 1;
        for (std::size_t c = firstChord; c < endChord; ++c) {
          segments[c].from = segments[c].to = *q;
          segments[c].merged = false;
        }
        if (after) {
          arc.to = line.from = *q;
        } else {
          arc.from = line.to = *q;
        }
        fit = grown;
        arc.merged = line.merged = true;
        changed = true;
        return true;
      };
      // The circle of a short arc is uncertain, so the tangent point it
      // gives is a guess: the arc takes it when the circle of the moved arc
      // fits, and that circle gives the next guess.
      std::size_t side = sideBeyondChords();
      if (side == j || !moveEnd(side, false)) {
        side = j;
        if (!moveEnd(side, false)) continue;
      }
      for (int round = 1; round < kTangentRounds; ++round) {
        if (!moveEnd(side, true)) break;
      }
    }
  }
  if (!changed) return;
  // The moved segments' inner points lose their marks; their ends, which an
  // unmoved neighbour may share, keep theirs, but a straightened arc's ends
  // lose its arc flags and become vertices.
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const Segment& s = segments[k];
    if (!s.merged) continue;
    for (std::size_t p = s.from + 1; p < s.to; ++p) {
      m_points[p].mark = kNoMark;
      m_points[p].arcFlags = 0;
      m_points[p].interiorX = 0;
      m_points[p].interiorY = 0;
    }
    if (straightened[k]) {
      m_points[s.from].arcFlags &= static_cast<std::uint8_t>(~kArcStart);
      m_points[s.to].arcFlags &= static_cast<std::uint8_t>(~kArcEnd);
    }
    if (!s.arc) {
      m_points[s.from].mark = kVertexMark;
      m_points[s.to].mark = kVertexMark;
    }
  }
  for (const Segment& s : segments) {
    if (s.merged && s.arc) MarkArc(s);
  }
}

// A curve drawn to the end of an open stroke ends as the curve, but the end
// point is only known to within half a pixel (where the cap's black is), and
// that is enough for the arc search and the merge to end the arc a little
// short and leave the last stretch to a straight segment, a chord that cuts
// the curve. Such a last segment becomes part of the arc before it when
// every one of its points lies on the arc's circle as closely as a straight
// segment joining an arc must, and they go on round the centre the way the
// arc turns (a straight tail leaves the circle and is kept, and so is one
// that turns back). The arc's circle is the one its own points fit, so that
// where the arc is noisy elsewhere the tail is still judged by the curve
// it continues.
void StrokeChainer::GrowArcsToStrokeEnds() {
  const std::size_t n = m_count;
  if (n < 5 || m_residue) return;
  SyncCoordinates();
  if (Closes()) return;
  std::vector<Segment>& segments = m_segments;
  CollectSegments(segments);
  const std::size_t count = segments.size();
  if (count < 2) return;
  const double degrees = 180.0 / std::acos(-1.0);
  bool changed = false;
  for (const bool atEnd : {false, true}) {
    Segment& line = segments[atEnd ? count - 1 : 0];
    Segment& arc = segments[atEnd ? count - 2 : 1];
    if (line.arc || !arc.arc) continue;
    converters::FittedCircle fit;
    if (!converters::LeastSquaresCircle(m_xs.data() + arc.from, m_ys.data() + arc.from,
                                        arc.to - arc.from + 1, fit)) {
      continue;
    }
    // The arc's turn about the centre, and the tail's steps, which must all
    // go the same way.
    auto step = [&](std::size_t p, std::size_t q) {
      const double px = m_xs[p] - fit.cx, py = m_ys[p] - fit.cy;
      const double qx = m_xs[q] - fit.cx, qy = m_ys[q] - fit.cy;
      return std::atan2(px * qy - py * qx, px * qx + py * qy);
    };
    double arcTurn = 0.0;
    for (std::size_t p = arc.from + 1; p <= arc.to; ++p) arcTurn += step(p - 1, p);
    double turn = 0.0, turned = 0.0, squares = 0.0;
    bool fits = true;
    for (std::size_t p = line.from; p <= line.to && fits; ++p) {
      const double e = Hypot(m_xs[p] - fit.cx, m_ys[p] - fit.cy) - fit.r;
      fits = std::fabs(e) <= kMergeLinePointLimit;
      squares += e * e;
      if (p > line.from) {
        const double s = step(p - 1, p);
        turn += s;
        turned += std::fabs(s);
      }
    }
    const double points = static_cast<double>(line.to - line.from + 1);
    if (!fits || std::sqrt(squares / points) > kMergeLineMeanLimit) continue;
    if (turn * arcTurn <= 0.0 || (turned - std::fabs(turn)) * degrees > 10.0) continue;
    if ((std::fabs(arcTurn) + std::fabs(turn)) * degrees > kMergeLargestArc) continue;
    if (atEnd) {
      arc.to = line.to;
    } else {
      arc.from = line.from;
    }
    line.from = line.to = atEnd ? n - 1 : 0;
    arc.merged = true;
    changed = true;
  }
  if (!changed) return;
  MarkMergedArcs(segments);
}

// A rounded corner whose arc the arc search missed (its three-point circles
// drift on a short, noisy curve) comes out of the vertex search as a run of
// short straight segments that all turn one way. Such a run becomes one arc
// when its points together fit a circle as closely as a straight segment
// joining an arc must (so that a corner concentrated at one point, or a
// polygon whose sides bend away from any circle, stays as it is) and it
// turns by at least kRoundCornerTurn degrees; the merge then extends it
// over its tangent neighbours. True when a run was turned into an arc.
bool StrokeChainer::RoundCorners(std::vector<Segment>& segments) const {
  bool changed = false;
  std::vector<Segment> result;
  result.reserve(segments.size());
  for (std::size_t k = 0; k < segments.size();) {
    const Segment& first = segments[k];
    std::size_t last = k;
    if (!first.arc) {
      for (std::size_t j = k + 1; j < segments.size() && !segments[j].arc; ++j) {
        const std::size_t a = first.from, b = segments[j].to;
        converters::FittedCircle fit;
        double sweep = 0.0;
        if (!converters::LeastSquaresCircle(m_xs.data() + a, m_ys.data() + a, b - a + 1, fit) ||
            !ArcFits(a, b, fit, true, &sweep)) {
          break;
        }
        if (sweep >= kRoundCornerTurn) last = j;
      }
    }
    if (last > k) {
      result.push_back({first.from, segments[last].to, true, true});
      changed = true;
    } else {
      result.push_back(first);
    }
    k = last + 1;
  }
  segments.swap(result);
  return changed;
}

// A short curved stroke, such as a piece of a thin arc that the scan broke
// off, may bow too little for the vertex search (less than the offset
// limit) and then has no vertex from which the arc search could start: it
// is one straight segment. It becomes an arc when its points fit a circle
// as closely as a straight segment joining an arc must, turning by at least
// kBentStrokeTurn degrees, and the circle explains them at least twice as
// well as the chord (root mean square), which a straight stroke's scatter
// about its chord never allows.
bool StrokeChainer::BendWholeStroke(std::vector<Segment>& segments) const {
  if (segments.size() != 1 || segments[0].arc) return false;
  const std::size_t a = segments[0].from, b = segments[0].to;
  const double dx = m_xs[b] - m_xs[a], dy = m_ys[b] - m_ys[a], length = Hypot(dx, dy);
  if (length < kBentStrokeChord) return false;
  // Most such strokes are straight lines. The bow that fits the points'
  // offsets from the chord best (a parabola through both ends, which a
  // shallow arc is to well within a unit) tells them at a glance: a stroke
  // that bows less than half the least height, or half the height of an arc
  // of the least turn over its chord, is left before any circle is fitted.
  double bow = 0.0, weights = 0.0;
  for (std::size_t p = a + 1; p < b; ++p) {
    const double ex = m_xs[p] - m_xs[a], ey = m_ys[p] - m_ys[a];
    const double along = (ex * dx + ey * dy) / length;
    const double weight = along * (length - along);
    bow += weight * (ex * dy - ey * dx) / length;
    weights += weight * weight;
  }
  const double leastTurn = kBentStrokeTurn * std::acos(-1.0) / 180.0;
  const double leastBow = std::max(kBentStrokeHeight, 0.5 * length * std::tan(leastTurn / 4.0));
  if (weights <= 0.0 || std::fabs(bow / weights) * length * length / 4.0 < 0.5 * leastBow) {
    return false;
  }
  converters::FittedCircle fit;
  double sweep = 0.0;
  if (!converters::LeastSquaresCircle(m_xs.data() + a, m_ys.data() + a, b - a + 1, fit) ||
      !ArcFits(a, b, fit, true, &sweep) || sweep < kBentStrokeTurn) {
    return false;
  }
  // The arc's height over its chord.
  const double half = std::min(0.5 * length, fit.r);
  if (fit.r - std::sqrt(fit.r * fit.r - half * half) < kBentStrokeHeight) return false;
  double chordSquares = 0.0, circleSquares = 0.0;
  for (std::size_t p = a; p <= b; ++p) {
    const double across = ((m_xs[p] - m_xs[a]) * dy - (m_ys[p] - m_ys[a]) * dx) / length;
    const double off = Hypot(m_xs[p] - fit.cx, m_ys[p] - fit.cy) - fit.r;
    chordSquares += across * across;
    circleSquares += off * off;
  }
  if (chordSquares < 4.0 * circleSquares) return false;
  segments[0] = {a, b, true, true};
  return true;
}

// Whether points a … b lie on the circle within the merge's limits and turn
// about its centre one way by less than the largest arc an `A` entry holds.
bool StrokeChainer::ArcFits(std::size_t a, std::size_t b, const converters::FittedCircle& fit,
                            bool withLine, double* sweep) const {
  if (fit.r < static_cast<double>(kSmallestRadiusAccepted) ||
      fit.r > static_cast<double>(kLargestRadiusAccepted)) {
    return false;
  }
  double squares = 0.0, turn = 0.0, turned = 0.0;
  for (std::size_t p = a; p <= b; ++p) {
    const double dx = m_xs[p] - fit.cx, dy = m_ys[p] - fit.cy;
    const double e = std::fabs(Hypot(dx, dy) - fit.r);
    if (e > (withLine ? kMergeLinePointLimit : kMergePointLimit)) return false;
    squares += e * e;
    if (p > a) {
      const double px = m_xs[p - 1] - fit.cx, py = m_ys[p - 1] - fit.cy;
      const double step = std::atan2(px * dy - py * dx, px * dx + py * dy);
      turn += step;
      turned += std::fabs(step);
    }
  }
  const double points = static_cast<double>(b - a + 1);
  if (std::sqrt(squares / points) > (withLine ? kMergeLineMeanLimit : kMergeMeanLimit)) {
    return false;
  }
  const double degrees = 180.0 / std::acos(-1.0);
  // Points that go back and forth along the circle are no arc of it.
  if ((turned - std::fabs(turn)) * degrees > 10.0) return false;
  if (sweep) *sweep = std::fabs(turn) * degrees;
  return std::fabs(turn) * degrees <= kMergeLargestArc;
}

void StrokeChainer::PruneVertices() {
  const std::size_t n = m_count;
  auto next = [&](std::size_t from) -> std::optional<std::size_t> {
    for (std::size_t i = from + 1; i < n; ++i) {
      if (Marked(i) || m_points[i].arcFlags != 0) return i;
    }
    return std::nullopt;
  };
  std::size_t a = 0;
  for (;;) {
    std::optional<std::size_t> v1 = next(a);
    if (!v1) break;
    std::optional<std::size_t> v2 = next(*v1);
    if (!v2) break;
    bool loses = !OffsetAbove(*v1, a, *v2, kOffsetLimit);
    if (!loses && *v1 - a >= 8) {
      loses = !OffsetAbove(*v1 - 1, a, *v2, kOffsetLimit) ||
              !OffsetAbove(*v1 - 2, a, *v2, kOffsetLimit);
    }
    if (!loses && *v2 - *v1 >= 8) {
      loses = !OffsetAbove(*v1 + 1, a, *v2, kOffsetLimit) ||
              !OffsetAbove(*v1 + 2, a, *v2, kOffsetLimit);
    }
    if (loses) {
      if (m_points[*v1].mark == kVertexMark) m_points[*v1].mark = kNoMark;
      a = *v2;
    } else {
      a = *v1;
    }
  }
}

void StrokeChainer::EncodePolyline(std::uint8_t kindLetter, std::uint8_t width,
                                   std::vector<std::uint8_t>& body, ChainSummary* summary) const {
  const std::size_t n = m_count;
  body.push_back(kindLetter);
  body.push_back(width);
  PutPoint(body, 'S', m_points[0]);
  int arcs = 0, lines = 0;
  std::size_t i = 0;
  while (i + 1 < n) {
    if (m_points[i].arcFlags & kArcStart) {
      std::optional<std::size_t> interior, end;
      for (std::size_t j = i + 1; j < n && (!interior || !end); ++j) {
        if (!interior && m_points[j].interiorX != 0) interior = j;
        if (!end && (m_points[j].arcFlags & kArcEnd)) end = j;
      }
      Circle circle;
      if (interior && end && *interior < *end &&
          CircleThroughPoints(m_points[i].x, m_points[i].y, m_points[*interior].interiorX,
                              m_points[*interior].interiorY, m_points[*end].x, m_points[*end].y,
                              circle, false)) {
        body.push_back('A');
        Put16(body,
              ArcBulge(m_points[i].x, m_points[i].y, m_points[*interior].interiorX,
                       m_points[*interior].interiorY, m_points[*end].x, m_points[*end].y, circle));
        Put16(body, m_points[*end].x >> 2);
        Put16(body, m_points[*end].y >> 2);
        ++arcs;
        i = *end;
        continue;
      }
    }
    ++i;
    if (Marked(i) || m_points[i].arcFlags != 0) {
      PutPoint(body, 'L', m_points[i]);
      ++lines;
    }
  }
  body.push_back('e');
  if (summary) {
    summary->arcs = arcs;
    summary->lines = lines;
  }
}

bool StrokeChainer::Convert(std::span<const std::uint8_t> record,
                            const converters::CentreFrame& frame, std::vector<std::uint8_t>& body,
                            ChainSummary* summary) {
  if (!converters::DecodeCentres(record, frame, m_centres)) return false;
  const bool residue = std::memcmp(record.data(), "pppp", 4) == 0;
  const unsigned baseWidth =
      converters::ReadU16(record.data() + converters::record_field::kBaseWidth);
  // A width beyond the byte's range saturates.
  const auto width = static_cast<std::uint8_t>(std::min(255u, (baseWidth >> 2) >> frame.shift));
  Load(m_centres, residue, frame.shift);
  Smooth();
  ChainSummary local;
  Circle circle;
  // The circle test and the single segment of a short stroke use the smoothed
  // points alone, so vertices are found only for the strokes that become
  // polylines: on the benchmark's rings that was 63 % of the instructions.
  // A residue outline is a filled shape's edge: its byte is the solid flag,
  // and the outline of a hole inside a shape keeps the hole white.
  const std::uint8_t solid = residue && OutlinesAHole(m_centres) ? 0 : width;
  if (m_count >= 6 && (FitCircle(circle) || FitRing(circle)) && !HasPolygonSides(circle)) {
    // A filled disc (or a round hole) stays filled (or white): a solid circle.
    if (residue) {
      EncodeCircle(circle, solid, body, 'c');
    } else {
      EncodeCircle(circle, width, body);
    }
    local.circle = true;
    local.fitted = circle;
  } else if (m_count <= 4) {
    body.push_back(residue ? 'p' : 'P');
    body.push_back(residue ? solid : width);
    PutPoint(body, 'S', m_points[0]);
    if (m_count > 1) {
      PutPoint(body, 'L', m_points[m_count - 1]);
      local.lines = 1;
    }
    body.push_back('e');
  } else {
    FindVertices();
    SearchArcs();
    m_width = width;
    MergeArcs();
    const std::size_t seam = MoveSeamOffArcSide();
    ExtendArcsToTangents();
    if (seam != 0 && !RestoreSeam(seam)) ExtendArcsToTangents();
    GrowArcsToStrokeEnds();
    PruneVertices();
    EncodePolyline(residue ? 'p' : 'P', residue ? solid : width, body, &local);
  }
  if (summary) *summary = local;
  return true;
}

}  // namespace chainer
