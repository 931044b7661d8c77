// Stroke lists, record coding and end records.
#include "converters/tracer/stroke_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "converters/frame/record_coding.h"
#include "converters/tracer/geometry.h"

namespace tracer {

StrokeList::StrokeList() : m_bytes(kRecordBytes + 64), m_ends(kMaxEnds) {}

void StrokeList::Clear() {
  m_used = 0;
  m_recordCount = 0;
  m_endCount = 0;
  std::memset(m_bytes.data(), 0, 32);
}

int StrokeList::Append(const std::uint8_t* record, std::size_t bytes) {
  if (!HasRoom(bytes)) return -1;
  int at = static_cast<int>(m_used);
  std::memcpy(m_bytes.data() + m_used, record, bytes);
  m_used += bytes;
  std::memset(m_bytes.data() + m_used, 0, 32);
  ++m_recordCount;
  return at;
}

int StrokeList::AddEnd(const StrokeEnd& e) {
  m_ends[static_cast<std::size_t>(m_endCount)] = e;
  return m_endCount++;
}

bool EncodeStroke(const Chain& chain, const BuildOptions& options, int serial,
                  RecordScratch& scratch) {
  const int n = chain.Size();
  if (n == 0) return false;
  const int base = options.baseWidth;
  converters::StrokeRecord& record = scratch.record;
  record.kind =
      options.residue ? converters::StrokeKind::kResidue : converters::StrokeKind::kOrdinary;
  record.baseWidth = std::uint16_t(base);
  record.startMark = options.startUnlinkable ? converters::kStartUnlinkableMark : 0;
  bool closed = options.closed >= 0 ? options.closed == 1 : IsClosedChain(chain);
  record.closureMark = closed ? converters::kClosedMark : 0;
  record.state = 0;
  record.startEndRef = record.finishEndRef = 0;
  record.serial = std::uint16_t(serial);
  record.quality = std::uint16_t(std::clamp(options.quality, 0, 32000));
  record.originX = record.originY = 0;
  auto halfPixels = [base](const ChainPoint& p) {
    converters::StrokePoint q;
    q.x1 = (p.x1 + 2) >> 2;
    q.y1 = (p.y1 + 2) >> 2;
    q.x2 = (p.x2 + 2) >> 2;
    q.y2 = (p.y2 + 2) >> 2;
    q.widthDelta = std::int16_t(std::clamp(p.w - base, -32768, 32767));
    q.workWidthDelta = std::int16_t(std::clamp(p.ww - base, -32768, 32767));
    q.mark = p.mark;
    return q;
  };
  // Traced chains seldom step further than the limit: then the record is
  // coded point by point as the points are made, and only a chain with a
  // long step is gathered whole to have points put in.
  if (static_cast<std::size_t>(n) <= converters::kMaxRecordPoints) {
    scratch.bytes.resize(converters::RecordLength(static_cast<std::size_t>(n)));
    std::uint8_t* delta = scratch.bytes.data() + converters::record_field::kDeltas;
    const converters::StrokePoint first = halfPixels(chain[0]);
    converters::StrokePoint last = first;
    int i = 1;
    for (; i < n; ++i, delta += converters::kDeltaEntryBytes) {
      const converters::StrokePoint q = halfPixels(chain[i]);
      if (!converters::WithinStepLimit(last, q)) break;
      converters::EncodeDeltaEntry(last, q, delta);
      last = q;
    }
    if (i == n) {
      return converters::EncodeRecordHead(record, first, static_cast<std::size_t>(n),
                                          scratch.bytes.data());
    }
  }
  record.points.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) record.points[static_cast<std::size_t>(i)] = halfPixels(chain[i]);
  if (!converters::ApplyStepLimit(record.points, converters::kMaxRecordPoints)) return false;
  scratch.bytes.resize(converters::RecordLength(record.points.size()));
  return converters::EncodeRecord(record, scratch.bytes) != 0;
}

void DecodeStroke(StrokeRecord record, Chain& chain, bool storedOrder, int originShiftX,
                  int originShiftY) {
  const std::uint8_t* p = record.Bytes();
  const int base = record.BaseWidth();
  const int ox = 2 * (record.OriginX() - originShiftX);
  const int oy = 2 * (record.OriginY() - originShiftY);
  int x1 = converters::ReadI16(p + 32) + ox, y1 = converters::ReadI16(p + 34) + oy;
  int x2 = converters::ReadI16(p + 36) + ox, y2 = converters::ReadI16(p + 38) + oy;
  // The points are written in place, the last first when the stroke is
  // wanted reversed; what does not fit the chain is left off. The centres
  // (as ComputeCentres makes them) follow a point behind, once the sides of
  // both neighbours are known.
  const int n = std::min(std::max(record.PointCount(), 1), Chain::kCapacity);
  ChainPoint* const first = chain.Assign(n);
  const std::ptrdiff_t step = storedOrder ? 1 : -1;
  ChainPoint* q = storedOrder ? first : first + (n - 1);
  q->x1 = 4 * x1;
  q->y1 = 4 * y1;
  q->x2 = 4 * x2;
  q->y2 = 4 * y2;
  q->w = converters::ReadI16(p + 40) + base;
  q->ww = converters::ReadI16(p + 42) + base;
  q->mark = 0;
  // Side sums (eighths) of the points two back (the first point stands in
  // for the missing one) and one back.
  int sxBefore = 4 * (x1 + x2), syBefore = 4 * (y1 + y2);
  int sxLast = sxBefore, syLast = syBefore;
  const std::uint8_t* d = p + StrokeRecord::kHeaderBytes;
  for (int i = 1; i < n; ++i, d += 4) {
    x1 += converters::StepX(d[0]);
    y1 += converters::StepY(d[0]);
    x2 += converters::StepX(d[1]);
    y2 += converters::StepY(d[1]);
    const int sx = 4 * (x1 + x2), sy = 4 * (y1 + y2);
    q->cx = (sxBefore + sx + 2) >> 2;
    q->cy = (syBefore + sy + 2) >> 2;
    q += step;
    q->x1 = 4 * x1;
    q->y1 = 4 * y1;
    q->x2 = 4 * x2;
    q->y2 = 4 * y2;
    q->w = q->ww = static_cast<std::int8_t>(d[2]) + base;
    q->mark = d[3];
    sxBefore = sxLast;
    syBefore = syLast;
    sxLast = sx;
    syLast = sy;
  }
  if (n > 1) {
    q->cx = (sxBefore + sxLast + 2) >> 2;
    q->cy = (syBefore + syLast + 2) >> 2;
  } else {
    q->cx = (q->x1 + q->x2 + 1) >> 1;
    q->cy = (q->y1 + q->y2 + 1) >> 1;
  }
  // As reversing the chain would, the trace direction turns half a turn.
  if (!storedOrder) chain.SetDirection(chain.Direction() + 128);
}

int DecodeEnds(StrokeRecord record, int k, ChainPoint* head, ChainPoint* tail) {
  const std::uint8_t* p = record.Bytes();
  const int base = record.BaseWidth();
  const int ox = 2 * record.OriginX(), oy = 2 * record.OriginY();
  const int n = std::min(std::max(record.PointCount(), 1), Chain::kCapacity);
  // The points decoded: k + 1 at each end (a centre needs both neighbours'
  // sides), or all of a short record.
  struct Sides {
    int x1, y1, x2, y2, w, mark;
  };
  std::array<Sides, 2 * kMaxEndPoints + 2> sides;
  const int near = std::min(n, k + 1);
  const int farFrom = std::max(near, n - k - 1);
  int x1 = converters::ReadI16(p + 32) + ox, y1 = converters::ReadI16(p + 34) + oy;
  int x2 = converters::ReadI16(p + 36) + ox, y2 = converters::ReadI16(p + 38) + oy;
  sides[0] = {x1, y1, x2, y2, converters::ReadI16(p + 40) + base, 0};
  int stored = 1;
  const std::uint8_t* d = p + StrokeRecord::kHeaderBytes;
  auto decode = [&](int from, int to) {
    for (int i = from; i < to; ++i, d += 4) {
      x1 += converters::StepX(d[0]);
      y1 += converters::StepY(d[0]);
      x2 += converters::StepX(d[1]);
      y2 += converters::StepY(d[1]);
      sides[static_cast<std::size_t>(stored++)] = {
          x1, y1, x2, y2, static_cast<std::int8_t>(d[2]) + base, d[3]};
    }
  };
  decode(1, near);
  // The steps between only move the sides: their nibbles are summed, 8
  // taken off each.
  int sx1 = 0, sy1 = 0, sx2 = 0, sy2 = 0;
  for (int i = near; i < farFrom; ++i, d += 4) {
    sx1 += d[0] >> 4;
    sy1 += d[0] & 0x0F;
    sx2 += d[1] >> 4;
    sy2 += d[1] & 0x0F;
  }
  const int bias = 8 * (farFrom - near);
  x1 += sx1 - bias;
  y1 += sy1 - bias;
  x2 += sx2 - bias;
  y2 += sy2 - bias;
  decode(farFrom, n);
  // Point i in `sides`; points near ... farFrom - 1 are not kept.
  auto at = [&](int i) -> const Sides& {
    return sides[static_cast<std::size_t>(i < near ? i : i - farFrom + near)];
  };
  auto point = [&](int i, ChainPoint& q) {
    const Sides& s = at(i);
    q.x1 = 4 * s.x1;
    q.y1 = 4 * s.y1;
    q.x2 = 4 * s.x2;
    q.y2 = 4 * s.y2;
    q.w = s.w;
    q.ww = i == 0 ? converters::ReadI16(p + 42) + base : s.w;
    q.mark = std::uint8_t(s.mark);
    if (n == 1) {
      q.cx = (q.x1 + q.x2 + 1) >> 1;
      q.cy = (q.y1 + q.y2 + 1) >> 1;
      return;
    }
    const Sides& a = at(std::max(0, i - 1));
    const Sides& b = at(std::min(n - 1, i + 1));
    q.cx = (4 * (a.x1 + a.x2) + 4 * (b.x1 + b.x2) + 2) >> 2;
    q.cy = (4 * (a.y1 + a.y2) + 4 * (b.y1 + b.y2) + 2) >> 2;
  };
  for (int i = 0; i < k; ++i) {
    point(std::min(i, n - 1), head[i]);
    point(std::max(0, n - k + i), tail[i]);
  }
  return n;
}

namespace {

// The points of a chain counted back from one of its ends.
class EndView {
 public:
  EndView(const Chain& chain, bool atStart)
      : m_end(chain.Empty() ? nullptr : &chain.FromEnd(atStart, 0)),
        m_step(atStart ? 1 : -1),
        m_size(chain.Size()) {}
  int Size() const { return m_size; }
  const ChainPoint& Back(int k) const { return m_end[k * m_step]; }

 private:
  const ChainPoint* m_end;  // the chain's points lie in one array
  int m_step;
  int m_size;
};

Point8 CentreAt(const EndView& chain, int back) {
  const ChainPoint& p = chain.Back(back);
  return {p.cx, p.cy};
}

// Largest deviation of the last k + 1 centres from the circle (or line)
// through the end point and the points k/2 and k back; once a deviation
// exceeds `enough` the rest are not looked at and that one is returned (the
// caller only needs to know that the fit is that bad).
double FitError(const EndView& chain, int k,
                double enough = std::numeric_limits<double>::infinity()) {
  Point8 e = CentreAt(chain, 0);
  Point8 m = CentreAt(chain, k / 2);
  Point8 b = CentreAt(chain, k);
  Circle c;
  double worst = 0;
  if (CircleThrough(e.x, e.y, m.x, m.y, b.x, b.y, c) && c.r < kStraightEndRadius) {
    for (int i = 0; i <= k; ++i) {
      Point8 p = CentreAt(chain, i);
      worst = std::max(worst, std::fabs(Hypot(p.x - c.cx, p.y - c.cy) - c.r));
      if (worst > enough) break;
    }
    return worst;
  }
  double lx = b.x - e.x, ly = b.y - e.y;
  double len = Hypot(lx, ly);
  if (len < 1) return 0;
  for (int i = 0; i <= k; ++i) {
    Point8 p = CentreAt(chain, i);
    worst = std::max(worst, std::fabs(((p.x - e.x) * ly - (p.y - e.y) * lx) / len));
    if (worst > enough) break;
  }
  return worst;
}

// Width irregularity of an end over its last k points: 32 + 16 times the
// mean of (difference of working widths)^2 / 8 over pairs of points four
// apart, k/4 - 1 pairs; 512 when there is no pair.
int WidthIrregularity(const EndView& chain, int k) {
  int pairs = k / 4 - 1;
  if (pairs <= 0) return 512;
  int n = chain.Size();
  double sum = 0;
  for (int j = 0; j < pairs; ++j) {
    // Points 4j and 4j + 4 back from the end.
    if (4 * j + 4 > n - 1) {
      pairs = j;
      break;
    }
    double d = chain.Back(4 * j).ww - chain.Back(4 * j + 4).ww;
    sum += RoundHalfEvenToInt(d * d / 8);
  }
  if (pairs <= 0) return 512;
  return 32 + RoundHalfEvenToInt(16 * sum / pairs);
}

}  // namespace

void ComputeEnd(const Chain& whole, int baseWidth, StrokeEnd& end, bool atStart) {
  const EndView chain(whole, atStart);
  const int n = chain.Size();
  end.pointCount = n;
  end.baseWidth = baseWidth;
  end.elongation = 8 * n / std::max(1, baseWidth);
  const int maxBack = n - 1;
  // Depth k3: the end's shape is measured over the longest stretch that
  // still fits one circle within about three quarters of a pixel. Shorten by
  // quarters until it fits, then by eighths while that fits clearly better.
  int k3 = std::min(maxBack, 127);
  if (n >= 5) {
    constexpr double kFitTolerance = 6;
    // A fit beyond the tolerance is shortened whatever its error, and one
    // that is not clearly better stops the search: neither needs its exact
    // error (one that is compared again is always measured in full).
    double error = FitError(chain, k3, kFitTolerance);
    while (error > kFitTolerance && k3 > 8) {
      k3 = std::max(8, k3 - k3 / 4);
      error = FitError(chain, k3, kFitTolerance);
    }
    while (k3 > 8) {
      int shorter = std::max(8, k3 - std::max(1, k3 / 8));
      double e2 = FitError(chain, shorter, std::min(kFitTolerance, error * 0.75));
      if (e2 >= error * 0.75 || e2 > kFitTolerance) break;
      k3 = shorter;
      error = e2;
    }
  }
  k3 = std::min(std::max(k3, std::min(3, maxBack)), maxBack);
  k3 = std::max(k3, 0);
  end.k3 = k3;
  Point8 e = CentreAt(chain, 0);
  Point8 m = CentreAt(chain, k3 / 2);
  Point8 b = CentreAt(chain, k3);
  Circle circle;
  bool curved =
      CircleThrough(e.x, e.y, m.x, m.y, b.x, b.y, circle) && circle.r < kStraightEndRadius;
  end.radius = curved ? circle.r : kStraightEndRadius;
  end.circleCentre =
      curved ? Point8{RoundHalfEvenToInt(circle.cx), RoundHalfEvenToInt(circle.cy)} : Point8{};
  int k1 = k3;
  if (curved) k1 = std::min(k3, std::max(3, int(circle.r / 32)));
  k1 = std::min(k1, maxBack);
  end.k1 = end.k2 = k1;
  // Correct the end point by the mean deviation of the last points from the
  // end circle (from the end line when straight), and project the point
  // n/16 + 1 back onto it.
  int span = std::min(k3 / 8 + 3, n);
  double offX = 0, offY = 0;
  auto deviation = [&](Point8 p, double& dx, double& dy) {
    if (curved) {
      double rx = p.x - circle.cx, ry = p.y - circle.cy;
      double d = Hypot(rx, ry);
      if (d < 1e-9) {
        dx = dy = 0;
        return;
      }
      double excess = d - circle.r;
      dx = -excess * rx / d;
      dy = -excess * ry / d;
      return;
    }
    double lx = b.x - e.x, ly = b.y - e.y;
    double len = Hypot(lx, ly);
    if (len < 1) {
      dx = dy = 0;
      return;
    }
    double nx = -ly / len, ny = lx / len;
    double t = (p.x - e.x) * nx + (p.y - e.y) * ny;
    dx = -t * nx;
    dy = -t * ny;
  };
  for (int i = 0; i < span; ++i) {
    double dx, dy;
    deviation(CentreAt(chain, i), dx, dy);
    offX += dx;
    offY += dy;
  }
  // The deviations point from each point onto the fit; their mean moved to
  // the end point keeps it on the stroke's centre line.
  end.end = {e.x + RoundHalfEvenToInt(offX / span), e.y + RoundHalfEvenToInt(offY / span)};
  {
    Point8 q = CentreAt(chain, std::min(n / 16 + 1, maxBack));
    double dx, dy;
    deviation(q, dx, dy);
    end.back16 = {q.x + RoundHalfEvenToInt(dx), q.y + RoundHalfEvenToInt(dy)};
  }
  end.back1 = CentreAt(chain, k1);
  end.back2 = end.back1;
  end.back3Half = m;
  end.back3 = b;
  end.direction = DirectionOf(end.end.x - end.back1.x, end.end.y - end.back1.y);
  end.irregularityK3 = WidthIrregularity(chain, k3);
  end.irregularityK1 = WidthIrregularity(chain, k1);
  end.partner = -1;
  end.strength = 0;
  end.bridge = 0;
  end.trim = 0;
}

}  // namespace tracer
