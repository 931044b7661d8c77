// Picking and searching in a VEC image: the object under a click, the
// nearest vertex, a vertex of the picked object and the split position on
// it. Every search walks the records in storage order; points come in image
// coordinates and are compared in record coordinates (the origin removed).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>

#include "platform/beep.h"
#include "vector/vec_image.h"
#include "vector/vec_index.h"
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

namespace {

// The tests of Pick for one point, tolerance and mask, record by record.
class PickProbe {
 public:
  PickProbe(long long x, long long y, int tolerance, int mask)
      : m_p{static_cast<double>(x), static_cast<double>(y)},
        m_t(tolerance),
        m_px(x),
        m_py(y),
        m_ti(tolerance),
        m_mask(mask),
        m_filled((mask & CVecImage::kPickFilled) != 0) {}

  // Outside this box of record coordinates no record can be picked.
  vec::IntBox Reach() const {
    long long reach = std::llabs(m_ti);
    auto clamp = [](long long v) {
      return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
    };
    return {clamp(m_px - reach), clamp(m_py - reach), clamp(m_px + reach), clamp(m_py + reach)};
  }

  // The first segment of a present polyline or region near the point, or −1.
  int Segment(const std::uint8_t* record) const {
    const std::uint8_t* e = record + 2;
    if (*e == vec::kEnd || (record[0] == vec::kRegion && !m_filled)) return -1;
    // Integer box tests first: nearly every segment fails them, and only the
    // few that pass are measured in doubles.
    Entry entry;
    e = vec::ReadEntry(e, entry);
    int fromX = entry.x;
    int fromY = entry.y;
    for (int k = 0; *e != vec::kEnd; ++k) {
      e = vec::ReadEntry(e, entry);
      bool near = false;
      if (!entry.IsArc()) {
        if ((m_mask & CVecImage::kPickLines) && m_px >= std::min(fromX, entry.x) - m_ti &&
            m_px <= std::max(fromX, entry.x) + m_ti && m_py >= std::min(fromY, entry.y) - m_ti &&
            m_py <= std::max(fromY, entry.y) + m_ti) {
          std::optional<double> d =
              vec::StraightBandDistanceSq(ToPoint(fromX, fromY), vec::EndPoint(entry), m_p, m_t);
          near = d && *d <= m_t * m_t;
        }
      } else if (m_mask & CVecImage::kPickArcs) {
        // Outside the chord's box widened by the arc's reach and t the arc
        // cannot be near: no circle needed for nearly every arc.
        long long reach = vec::ArcReach(fromX, fromY, entry) + m_ti;
        PointD from = ToPoint(fromX, fromY);
        near =
            m_px >= std::min(fromX, entry.x) - reach && m_px <= std::max(fromX, entry.x) + reach &&
            m_py >= std::min(fromY, entry.y) - reach && m_py <= std::max(fromY, entry.y) + reach &&
            vec::ArcBandDistanceSq(vec::CircleOfSegment(from, entry), from, vec::EndPoint(entry),
                                   m_p, m_t);
      }
      if (near) return k;
      fromX = entry.x;
      fromY = entry.y;
    }
    return -1;
  }

  // Whether the ring of a present circle or solid circle is near the point.
  bool Circle(const std::uint8_t* record) const {
    if (!(m_mask & CVecImage::kPickCircles) || (record[0] == vec::kSolidCircle && !m_filled)) {
      return false;
    }
    return RingOffset(vec::DecodeCircle(record), m_p, m_t).has_value();
  }

  PointD Point() const { return m_p; }

 private:
  PointD m_p;
  double m_t;
  long long m_px;
  long long m_py;
  long long m_ti;
  int m_mask;
  bool m_filled;
};

}  // namespace

const vec::RecordIndex* CVecImage::BodyIndex() {
  const std::uint8_t* body = ChunkData(0);
  if (!body) return nullptr;
  if (m_bodyIndex && m_bodyIndex->Indexes(body, ChunkUsed(0))) return m_bodyIndex.get();
  try {
    m_bodyIndex = std::make_shared<vec::RecordIndex>(body, ChunkUsed(0));
  } catch (const std::bad_alloc&) {
    // Without the index the searches walk the body, as fast as they can.
    m_bodyIndex.reset();
  }
  return m_bodyIndex.get();
}

int CVecImage::Pick(int x, int y, int tolerance, int mask) {
  const PickProbe probe(static_cast<long long>(x) - m_originX,
                        static_cast<long long>(y) - m_originY, tolerance, mask);
  // Tests a present record; false when it is picked.
  auto test = [&](vec::RecordRef ref, const std::uint8_t* record) {
    if (vec::IsCircleKind(record[0])) {
      if (!probe.Circle(record)) return true;
      m_pickedSegment = 0;
      m_nearerEnd = 0;
    } else {
      int segment = probe.Segment(record);
      if (segment < 0) return true;
      m_pickedSegment = segment;
      m_nearerEnd = NearerEndOf(vec::DecodeShape(record), segment, probe.Point());
    }
    m_pickedObject = ref;
    return false;
  };
  bool found = false;
  unsigned firstWalked = 0;
  if (const vec::RecordIndex* index = BodyIndex()) {
    const std::uint8_t* body = ChunkData(0);
    index->VisitInBox(probe.Reach(), [&](const std::uint8_t* record) {
      if (vec::IsDeleted(record)) return true;
      found = !test(vec::MakeRef(0, static_cast<std::uint32_t>(record - body)), record);
      return !found;
    });
    firstWalked = 1;
  }
  if (found) return 1;
  vec::WalkPresent(
      *this,
      [&](vec::RecordRef ref, const std::uint8_t* record) -> const std::uint8_t* {
        if (!test(ref, record)) {
          found = true;
          return nullptr;
        }
        return record + vec::RecordLength(record);
      },
      [&](vec::RecordRef ref, const std::uint8_t* record) {
        found = !test(ref, record);
        return !found;
      },
      firstWalked);
  return found ? 1 : 0;
}

namespace {

// The searches of FindNearestVertex for one point: each record's best offer,
// the first of its smallest, and the best of the image so far.
class NearestSearch {
 public:
  NearestSearch(long long x, long long y, int tolerance, bool withSegments)
      : m_p{static_cast<double>(x), static_cast<double>(y)},
        m_t(tolerance),
        m_withinSq(m_t * m_t),
        m_withSegments(withSegments) {}

  struct Offer {
    double distanceSq = kNoneYet;
    int vertex = 0;
    bool circle = false;
  };

  // A present polyline or region: its vertices within t, and with segments
  // the segments with an end within t.
  Offer Polyline(const std::uint8_t* record) const {
    Offer best;
    auto offer = [&](double distanceSq, int vertex) {
      if (distanceSq < best.distanceSq) best = {distanceSq, vertex, false};
    };
    const std::uint8_t* e = record + 2;
    if (*e == vec::kEnd) return best;
    Entry entry;
    e = vec::ReadEntry(e, entry);
    PointD from = vec::EndPoint(entry);
    double fromSq = DistanceSq(m_p, from);
    if (fromSq < m_withinSq) offer(fromSq, 0);
    for (int k = 0; *e != vec::kEnd; ++k) {
      e = vec::ReadEntry(e, entry);
      PointD to = vec::EndPoint(entry);
      double toSq = DistanceSq(m_p, to);
      if (toSq < m_withinSq) offer(toSq, k + 1);
      bool fromWithin = fromSq < m_withinSq;
      if (m_withSegments && (fromWithin || toSq < m_withinSq)) {
        std::optional<double> d =
            entry.IsArc()
                ? vec::ArcBandDistanceSq(vec::CircleOfSegment(from, entry), from, to, m_p, m_t)
                : vec::StraightBandDistanceSq(from, to, m_p, m_t);
        if (d) offer(*d, fromWithin ? k : k + 1);
      }
      from = to;
      fromSq = toSq;
    }
    return best;
  }

  // A present circle or solid circle: its ring when the ring test holds.
  Offer Circle(const std::uint8_t* record) const {
    vec::CircleFields circle = vec::DecodeCircle(record);
    // Beyond the ring's best possible offer: no square root needed.
    double dx = std::fabs(m_p.x - circle.centreX) - circle.radius;
    double dy = std::fabs(m_p.y - circle.centreY) - circle.radius;
    if ((dx > 0 && dx * dx > m_best.distanceSq) || (dy > 0 && dy * dy > m_best.distanceSq)) {
      return {};
    }
    std::optional<double> off = RingOffset(circle, m_p, m_t);
    if (!off) return {};
    return {*off * *off, 0, true};
  }

  Offer OfRecord(const std::uint8_t* record) const {
    return vec::IsCircleKind(record[0]) ? Circle(record) : Polyline(record);
  }

  // Takes the offer of the record `ref` when it is better: smaller, or as
  // small from a record earlier in storage order (`order`).
  void Take(const Offer& offer, vec::RecordRef ref, std::uint64_t order) {
    if (offer.distanceSq < m_best.distanceSq ||
        (offer.distanceSq == m_best.distanceSq && offer.distanceSq < kNoneYet &&
         order < m_bestOrder)) {
      m_best = offer;
      m_bestRef = ref;
      m_bestOrder = order;
    }
  }

  // How far from the point, squared, a record's bounds may lie and it still
  // offer something: within t, and no farther than the best so far, since
  // a vertex or ring is no nearer than the bounds around it. (A segment's
  // distance is to the whole circle of an arc, which may pass nearer than
  // the arc's bounds; with segments only t limits.)
  double LimitSq() const {
    double within = m_withinSq - 1;
    if (m_withSegments) return within;
    // The margin covers the rounding of a ring's offer.
    return std::min(within, m_best.distanceSq * (1 + 1e-9) + 1e-9);
  }

  PointD Point() const { return m_p; }
  const Offer& Best() const { return m_best; }
  vec::RecordRef BestRef() const { return m_bestRef; }

 private:
  PointD m_p;
  double m_t;
  double m_withinSq;
  bool m_withSegments;
  Offer m_best;
  vec::RecordRef m_bestRef = vec::kNoRecord;
  std::uint64_t m_bestOrder = 0;
};

}  // namespace

int CVecImage::FindNearestVertex(int x, int y, int tolerance, int withSegments) {
  NearestSearch search(static_cast<long long>(x) - m_originX, static_cast<long long>(y) - m_originY,
                       tolerance, withSegments != 0);
  unsigned firstWalked = 0;
  if (const vec::RecordIndex* index = BodyIndex()) {
    const std::uint8_t* body = ChunkData(0);
    index->VisitNear(
        search.Point().x, search.Point().y, [&] { return search.LimitSq(); },
        [&](const std::uint8_t* record, std::uint32_t order) {
          if (vec::IsDeleted(record)) return;
          search.Take(search.OfRecord(record),
                      vec::MakeRef(0, static_cast<std::uint32_t>(record - body)), order);
        });
    firstWalked = 1;
  }
  // The later chunks follow the body in storage order.
  std::uint64_t order = std::uint64_t{1} << 32;
  vec::WalkPresent(
      *this,
      [&](vec::RecordRef ref, const std::uint8_t* record) {
        search.Take(search.Polyline(record), ref, order++);
        return record + vec::RecordLength(record);
      },
      [&](vec::RecordRef ref, const std::uint8_t* record) {
        search.Take(search.Circle(record), ref, order++);
        return true;
      },
      firstWalked);
  const NearestSearch::Offer& best = search.Best();
  if (best.distanceSq < kFoundBelow && !best.circle && search.BestRef() != vec::kNoRecord) {
    m_pickedObject = search.BestRef();
    m_pickedSegment = best.vertex;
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
