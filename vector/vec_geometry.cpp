// Picking and searching in a VEC image: the object under a click, the
// nearest vertex, a vertex of the picked object and the split position on
// it. Every search walks the records in storage order; points come in image
// coordinates and are compared in record coordinates (the origin removed).
#include <cmath>
#include <optional>

#include "platform/beep.h"
#include "vector/vec_image.h"
#include "vector/vec_shape.h"

using vec::ArcCircle;
using vec::Entry;
using vec::PointD;

namespace {

constexpr double kNoneYet = 1e10;
constexpr double kFoundBelow = 1e9;

// The ring test of a circle: inside the box of R + t about the centre and
// R − t < d < R + t. Returns d − R.
std::optional<double> RingOffset(const vec::CircleFields& circle, PointD p, double t) {
  double dx = p.x - circle.centreX;
  double dy = p.y - circle.centreY;
  double reach = circle.radius + t;
  if (std::fabs(dx) > reach || std::fabs(dy) > reach) return std::nullopt;
  double d = vec::Hypot(dx, dy);
  if (!(circle.radius - t < d && d < reach)) return std::nullopt;
  return d - circle.radius;
}

double DistanceSq(PointD a, PointD b) {
  double dx = a.x - b.x;
  double dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// Which end of a polyline of n vertices a pick on segment k is nearer to:
// the segments of the first half count as the start, those of the second
// half as the end, and the middle segment of an odd count goes by distance.
int NearerEndOf(const vec::Shape& shape, int k, PointD p) {
  int n = static_cast<int>(shape.VertexCount());
  if (k + 1 <= (n - 1) / 2) return 0;
  if (k < n / 2) {
    double toFirst = DistanceSq(p, vec::EndPoint(shape.entries.front()));
    double toLast = DistanceSq(p, vec::EndPoint(shape.entries.back()));
    return toFirst < toLast ? 0 : 1;
  }
  return 1;
}

PointD ToPoint(int x, int y) { return {static_cast<double>(x), static_cast<double>(y)}; }

}  // namespace

int CVecImage::Pick(int x, int y, int tolerance, int mask) {
  const PointD p{static_cast<double>(x - m_originX), static_cast<double>(y - m_originY)};
  const double t = tolerance;
  const bool filled = (mask & kPickFilled) != 0;
  const long long px = x - m_originX;
  const long long py = y - m_originY;
  const long long ti = tolerance;
  bool found = false;
  auto hit = [&](vec::RecordRef ref, int segment, int nearerEnd) {
    m_pickedObject = ref;
    m_pickedSegment = segment;
    m_nearerEnd = nearerEnd;
    found = true;
  };
  vec::WalkPresent(
      *this,
      [&](vec::RecordRef ref, const std::uint8_t* record) -> const std::uint8_t* {
        const std::uint8_t* e = record + 2;
        bool skip = record[0] == vec::kRegion && !filled;
        if (*e == vec::kEnd || skip) return record + vec::RecordLength(record);
        // Integer box tests first: nearly every segment of the image fails
        // them, and only the few that pass are measured in doubles.
        Entry entry;
        e = vec::ReadEntry(e, entry);
        int fromX = entry.x;
        int fromY = entry.y;
        for (int k = 0; *e != vec::kEnd; ++k) {
          e = vec::ReadEntry(e, entry);
          bool near = false;
          if (!entry.IsArc()) {
            if ((mask & kPickLines) && px >= std::min(fromX, entry.x) - ti &&
                px <= std::max(fromX, entry.x) + ti && py >= std::min(fromY, entry.y) - ti &&
                py <= std::max(fromY, entry.y) + ti) {
              std::optional<double> d =
                  vec::StraightBandDistanceSq(ToPoint(fromX, fromY), vec::EndPoint(entry), p, t);
              near = d && *d <= t * t;
            }
          } else if (mask & kPickArcs) {
            // Outside the chord's box widened by the arc's reach and t the
            // arc cannot be near: no circle needed for nearly every arc.
            long long reach = vec::ArcReach(fromX, fromY, entry) + ti;
            PointD from = ToPoint(fromX, fromY);
            near =
                px >= std::min(fromX, entry.x) - reach && px <= std::max(fromX, entry.x) + reach &&
                py >= std::min(fromY, entry.y) - reach && py <= std::max(fromY, entry.y) + reach &&
                vec::ArcBandDistanceSq(vec::CircleOfSegment(from, entry), from,
                                       vec::EndPoint(entry), p, t);
          }
          if (near) {
            hit(ref, k, NearerEndOf(vec::DecodeShape(record), k, p));
            return nullptr;
          }
          fromX = entry.x;
          fromY = entry.y;
        }
        return e + 1;
      },
      [&](vec::RecordRef ref, const std::uint8_t* record) {
        if (!(mask & kPickCircles) || (record[0] == vec::kSolidCircle && !filled)) return true;
        if (!RingOffset(vec::DecodeCircle(record), p, t)) return true;
        hit(ref, 0, 0);
        return false;
      });
  return found ? 1 : 0;
}

int CVecImage::FindNearestVertex(int x, int y, int tolerance, int withSegments) {
  const PointD p{static_cast<double>(x - m_originX), static_cast<double>(y - m_originY)};
  const double t = tolerance;
  const double withinSq = t * t;
  double best = kNoneYet;
  bool bestIsCircle = false;
  vec::RecordRef bestRef = vec::kNoRecord;
  int bestVertex = 0;
  vec::WalkPresent(
      *this,
      [&](vec::RecordRef ref, const std::uint8_t* record) {
        const std::uint8_t* e = record + 2;
        if (*e == vec::kEnd) return e + 1;
        auto offer = [&](double distanceSq, int vertex) {
          if (distanceSq < best) {
            best = distanceSq;
            bestIsCircle = false;
            bestRef = ref;
            bestVertex = vertex;
          }
        };
        Entry entry;
        e = vec::ReadEntry(e, entry);
        PointD from = vec::EndPoint(entry);
        double fromSq = DistanceSq(p, from);
        if (fromSq < withinSq) offer(fromSq, 0);
        for (int k = 0; *e != vec::kEnd; ++k) {
          e = vec::ReadEntry(e, entry);
          PointD to = vec::EndPoint(entry);
          double toSq = DistanceSq(p, to);
          if (toSq < withinSq) offer(toSq, k + 1);
          bool fromWithin = fromSq < withinSq;
          if (withSegments && (fromWithin || toSq < withinSq)) {
            std::optional<double> d =
                entry.IsArc()
                    ? vec::ArcBandDistanceSq(vec::CircleOfSegment(from, entry), from, to, p, t)
                    : vec::StraightBandDistanceSq(from, to, p, t);
            if (d) offer(*d, fromWithin ? k : k + 1);
          }
          from = to;
          fromSq = toSq;
        }
        return e + 1;
      },
      [&](vec::RecordRef, const std::uint8_t* record) {
        vec::CircleFields circle = vec::DecodeCircle(record);
        // Beyond the ring's best possible offer: no square root needed.
        double dx = std::fabs(p.x - circle.centreX) - circle.radius;
        double dy = std::fabs(p.y - circle.centreY) - circle.radius;
        if ((dx > 0 && dx * dx >= best) || (dy > 0 && dy * dy >= best)) return true;
        if (std::optional<double> off = RingOffset(circle, p, t)) {
          if (*off * *off < best) {
            best = *off * *off;
            bestIsCircle = true;
          }
        }
        return true;
      });
  if (best < kFoundBelow && !bestIsCircle && bestRef != vec::kNoRecord) {
    m_pickedObject = bestRef;
    m_pickedSegment = bestVertex;
    return 1;
  }
  platform::Beep(1000, 100);
  return 0;
}

int CVecImage::FindPickedVertex(int& x, int& y, int tolerance) {
  const PointD p{static_cast<double>(x - m_originX), static_cast<double>(y - m_originY)};
  double best = static_cast<double>(tolerance) * tolerance;
  int found = -1;
  if (m_pickedObject != vec::kNoRecord && IsRecordStart(m_pickedObject)) {
    const std::uint8_t* record = RecordAt(m_pickedObject);
    if (!vec::IsDeleted(record) && vec::IsPolylineKind(vec::KindOf(record[0]))) {
      vec::EntryReader reader(record);
      Entry entry;
      for (int i = 0; reader.Next(entry); ++i) {
        double d = DistanceSq(p, vec::EndPoint(entry));
        if (d < best) {
          best = d;
          found = i;
          x = entry.x + m_originX;
          y = entry.y + m_originY;
        }
      }
    }
  }
  if (found < 0) {
    platform::Beep(300, 30);
    return 0;
  }
  m_pickedSegment = found;
  return 1;
}

int CVecImage::GetPickedVertex(int vertex, int& x, int& y) const {
  if (m_pickedObject == vec::kNoRecord || !IsRecordStart(m_pickedObject)) return 0;
  const std::uint8_t* record = RecordAt(m_pickedObject);
  std::uint8_t kind = vec::KindOf(record[0]);
  if (vec::IsCircleKind(kind)) {
    vec::CircleFields circle = vec::DecodeCircle(record);
    x = circle.centreX + m_originX;
    y = circle.centreY + m_originY;
    return 1;
  }
  if (!vec::IsPolylineKind(kind) || vertex < 0) return 0;
  vec::EntryReader reader(record);
  Entry entry;
  for (int i = 0; reader.Next(entry); ++i) {
    if (i == vertex) {
      x = entry.x + m_originX;
      y = entry.y + m_originY;
      return 1;
    }
  }
  return 0;
}

int CVecImage::FindPosition(int x, int y, int tolerance, int verticesOnly) {
  if (m_pickedObject == vec::kNoRecord || !IsRecordStart(m_pickedObject)) return 0;
  const std::uint8_t* record = RecordAt(m_pickedObject);
  if (vec::IsDeleted(record)) return 0;
  const PointD p{static_cast<double>(x - m_originX), static_cast<double>(y - m_originY)};
  const double t = tolerance;
  auto setSplit = [&](PointD g, double before, double after, bool atVertex) {
    m_splitX = vec::Rnd(g.x) + m_originX;
    m_splitY = vec::Rnd(g.y) + m_originY;
    m_splitBulgeBefore = before;
    m_splitBulgeAfter = after;
    m_splitAtVertex = atVertex;
  };
  std::uint8_t kind = record[0];
  if (vec::IsCircleKind(kind)) {
    vec::CircleFields circle = vec::DecodeCircle(record);
    if (!RingOffset(circle, p, t)) return 0;
    PointD centre{static_cast<double>(circle.centreX), static_cast<double>(circle.centreY)};
    setSplit(vec::NearestOnCircle(centre, circle.radius, p), 0, 0, false);
    return 1;
  }
  if (!vec::IsPolylineKind(kind)) return 0;
  vec::EntryReader reader(record);
  Entry entry;
  if (!reader.Next(entry)) return 0;
  PointD from = vec::EndPoint(entry);
  for (int k = 0; reader.Next(entry); ++k) {
    PointD to = vec::EndPoint(entry);
    std::optional<ArcCircle> circle;
    bool qualifies = false;
    if (entry.IsArc()) {
      circle = vec::CircleOfSegment(from, entry);
      qualifies = vec::ArcBandDistanceSq(*circle, from, to, p, t).has_value();
    } else {
      std::optional<double> d = vec::StraightBandDistanceSq(from, to, p, t);
      qualifies = d && *d < t * t;
    }
    if (qualifies) {
      m_pickedSegment = k;
      if (verticesOnly) {
        // The whole segment goes to one side, as it is.
        bool endNearer = DistanceSq(p, to) <= DistanceSq(p, from);
        setSplit(endNearer ? to : from, 0, 0, true);
      } else if (!circle) {
        setSplit(vec::FootOnLine(from, to, p), 0, 0, false);
      } else {
        PointD g = vec::NearestOnCircle(circle->centre, circle->radius, p);
        PointD rounded{vec::RndD(g.x), vec::RndD(g.y)};
        setSplit(g, vec::BulgeOfArc(*circle, from, rounded), vec::BulgeOfArc(*circle, rounded, to),
                 false);
      }
      return 1;
    }
    from = to;
  }
  return 0;
}
