// Segments, bulged vertices, extents and the cutting of fills by holes, for
// the exports.
#include "vector/export_geometry.h"

#include <algorithm>
#include <cmath>

#include "vector/vec_image.h"

namespace vec {

double MillimetresPerUnit(const CVecImage& image) {
  constexpr double kInchesPerMillimetre = 0.03937007874015748;
  return 0.5 / (image.Resolution() * kInchesPerMillimetre);
}

void ReadSegments(const std::uint8_t* record, std::vector<OutlineSegment>& segments,
                  std::vector<PointD>& vertices) {
  segments.clear();
  vertices.clear();
  EntryReader reader(record);
  Entry entry;
  while (reader.Next(entry)) {
    PointD end = EndPoint(entry);
    if (!vertices.empty()) {
      OutlineSegment segment{vertices.back(), end, false, {}};
      if (entry.tag == kBulge && entry.bulge != 0) {
        segment.arc = true;
        segment.circle = ArcOfBulge(segment.start, end, entry.bulge);
      } else if (entry.tag == kArcCw || entry.tag == kArcCcw) {
        segment.circle = ArcOfCentre(segment.start, CentrePoint(entry), entry.tag == kArcCcw);
        segment.arc = segment.circle.radius > 0;
      }
      segments.push_back(segment);
    }
    vertices.push_back(end);
  }
}

double BulgeOfCentreArc(PointD from, const Entry& entry) {
  double chordX = entry.x - from.x;
  double chordY = entry.y - from.y;
  double chord = std::hypot(chordX, chordY);
  double radius = std::hypot(entry.x - entry.centreX, entry.y - entry.centreY);
  double midX = (from.x + entry.x) / 2;
  double midY = (from.y + entry.y) / 2;
  double distance = std::hypot(entry.centreX - midX, entry.centreY - midY);
  bool counterClockwise = entry.tag == kArcCcw;
  // The centre lies on the arc's side of the chord when the arc is longer
  // than a half circle (side test: orient ≤ 0 for a counter-clockwise arc).
  double orient = chordX * (entry.centreY - from.y) - chordY * (entry.centreX - from.x);
  bool longArc = counterClockwise ? orient < 0 : orient > 0;
  double sagitta = longArc ? radius + distance : radius - distance;
  double bulge = 2 * sagitta / chord;
  return counterClockwise ? bulge : -bulge;
}

std::vector<BulgeVertex> BulgeVertices(const std::uint8_t* record, bool closed) {
  std::vector<BulgeVertex> vertices;
  EntryReader reader(record);
  Entry entry;
  while (reader.Next(entry)) {
    PointD end = EndPoint(entry);
    if (!vertices.empty()) {
      PointD from = vertices.back().point;
      if (entry.tag == kBulge) {
        vertices.back().bulge = entry.bulge * 0.0001;
      } else if (entry.tag == kArcCw || entry.tag == kArcCcw) {
        if (end == from) {
          double sign = entry.tag == kArcCcw ? 1.0 : -1.0;
          vertices.back().bulge = sign;
          vertices.push_back({{2.0 * entry.centreX - from.x, 2.0 * entry.centreY - from.y}, sign});
        } else {
          vertices.back().bulge = BulgeOfCentreArc(from, entry);
        }
      }
    }
    vertices.push_back({end, 0});
  }
  if (closed && vertices.size() > 1 && vertices.back().point == vertices.front().point)
    vertices.pop_back();
  return vertices;
}

Bounds DrawingBounds(const CVecImage& image) {
  Bounds bounds;
  image.ForEachPresent([&](RecordRef, const std::uint8_t* record, std::size_t) {
    std::uint8_t kind = KindOf(record[0]);
    if (!IsPolylineKind(kind) && !IsCircleKind(kind)) return;
    Bounds object = BoundsOfRecord(record);
    if (object.Empty()) return;
    // The byte of a fill is its fill flag, not a width.
    double halfWidth = kind == kPolyline || kind == kCircle ? record[1] / 2.0 : 0;
    bounds.Add(PointD{object.left - halfWidth, object.bottom - halfWidth});
    bounds.Add(PointD{object.right + halfWidth, object.top + halfWidth});
  });
  return bounds;
}

namespace {

// A fill or hole for the containment tests: a circle, or a region flattened
// to within a quarter of a VEC unit.
struct Area {
  const std::uint8_t* record = nullptr;
  bool solid = false;
  double key = 0;
  Bounds box;
  bool isCircle = false;
  PointD centre;
  double radius = 0;
  std::vector<PointD> polygon;
  std::vector<std::size_t> cutBy;  // for a fill: the holes cut from it (indexes)
};

constexpr double kFlatteningUnits = 0.25;

Area AreaOf(const std::uint8_t* record) {
  Area area;
  area.record = record;
  area.solid = record[1] != 0;
  area.box = BoundsOfRecord(record);
  if (KindOf(record[0]) == kSolidCircle) {
    CircleFields circle = DecodeCircle(record);
    area.isCircle = true;
    area.centre = {static_cast<double>(circle.centreX), static_cast<double>(circle.centreY)};
    area.radius = circle.radius;
    area.key = 2.0 * circle.radius * circle.radius;
    return area;
  }
  double width = area.box.right - area.box.left;
  double height = area.box.top - area.box.bottom;
  area.key = area.box.Empty() ? 0 : width * width + height * height;
  std::vector<OutlineSegment> segments;
  ReadSegments(record, segments, area.polygon);
  if (segments.empty()) return area;
  area.polygon.assign(1, segments.front().start);
  for (const OutlineSegment& segment : segments) {
    if (!segment.arc) {
      area.polygon.push_back(segment.end);
      continue;
    }
    double bound = kFlatteningUnits / std::max(segment.circle.radius, kFlatteningUnits);
    FlattenArc(segment.start, segment.end, segment.circle.centre, segment.circle.counterClockwise,
               ChooseRotationStep(bound * bound), area.polygon);
  }
  return area;
}

bool Inside(const Area& area, PointD p) {
  if (area.isCircle) return Hypot(p.x - area.centre.x, p.y - area.centre.y) < area.radius;
  // Crossings of a ray to +x; the polygon closes from its last point to its first.
  bool inside = false;
  std::size_t n = area.polygon.size();
  for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
    PointD a = area.polygon[i];
    PointD b = area.polygon[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
      inside = !inside;
  }
  return inside;
}

// The points that stand for an area in containment tests.
std::vector<PointD> SamplePoints(const Area& area) {
  if (!area.isCircle) return area.polygon;
  std::vector<PointD> points;
  for (int i = 0; i < 8; ++i) {
    double angle = i * 3.14159265358979323846 / 4;
    points.push_back({area.centre.x + area.radius * std::cos(angle),
                      area.centre.y + area.radius * std::sin(angle)});
  }
  return points;
}

// Slack of the box test: a hole may touch its fill's edge.
constexpr double kBoxSlack = 0.5;

// Whether `inner` lies within `outer`: its box within the box, and most of
// its points inside (so that a hole touching its fill's edge still counts).
bool Contains(const Area& outer, const Area& inner, const std::vector<PointD>& innerPoints) {
  if (outer.box.Empty() || inner.box.Empty()) return false;
  if (inner.box.left < outer.box.left - kBoxSlack ||
      inner.box.right > outer.box.right + kBoxSlack ||
      inner.box.bottom < outer.box.bottom - kBoxSlack || inner.box.top > outer.box.top + kBoxSlack)
    return false;
  if (!outer.isCircle && outer.polygon.size() < 3) return false;
  std::size_t inside = 0;
  for (PointD p : innerPoints) inside += Inside(outer, p) ? 1 : 0;
  return 2 * inside > innerPoints.size();
}

// The fills of each cell of a grid over the drawing, in drawing order: a
// hole asks only the fills of the cell of its box's centre, which every
// fill that contains it covers. Against every fill before it, 6400 fills
// with a hole each took 211 ms.
class FillGrid {
 public:
  explicit FillGrid(const std::vector<Area>& areas) {
    std::size_t fills = 0;
    for (const Area& area : areas) {
      if (!area.solid || area.box.Empty()) continue;
      m_bounds.Add(PointD{area.box.left - kBoxSlack, area.box.bottom - kBoxSlack});
      m_bounds.Add(PointD{area.box.right + kBoxSlack, area.box.top + kBoxSlack});
      ++fills;
    }
    if (fills == 0) return;
    m_side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(fills))), 1, kMaxSide);
    m_cellWidth = std::max(1.0, (m_bounds.right - m_bounds.left) / m_side);
    m_cellHeight = std::max(1.0, (m_bounds.top - m_bounds.bottom) / m_side);
    m_cells.resize(static_cast<std::size_t>(m_side) * static_cast<std::size_t>(m_side));
    for (std::size_t f = 0; f < areas.size(); ++f) {
      const Bounds& box = areas[f].box;
      if (!areas[f].solid || box.Empty()) continue;
      int left = Column(box.left - kBoxSlack), right = Column(box.right + kBoxSlack);
      int bottom = Row(box.bottom - kBoxSlack), top = Row(box.top + kBoxSlack);
      for (int row = bottom; row <= top; ++row)
        for (int column = left; column <= right; ++column) m_cells[Cell(column, row)].push_back(f);
    }
  }
  // The fills that may contain a box, in drawing order.
  const std::vector<std::size_t>& Candidates(const Bounds& box) const {
    static const std::vector<std::size_t> kNone;
    PointD centre{(box.left + box.right) / 2, (box.bottom + box.top) / 2};
    if (m_cells.empty() || box.Empty() || centre.x < m_bounds.left || centre.x > m_bounds.right ||
        centre.y < m_bounds.bottom || centre.y > m_bounds.top)
      return kNone;
    return m_cells[Cell(Column(centre.x), Row(centre.y))];
  }

 private:
  static constexpr int kMaxSide = 256;
  int Column(double x) const {
    return std::clamp(static_cast<int>((x - m_bounds.left) / m_cellWidth), 0, m_side - 1);
  }
  int Row(double y) const {
    return std::clamp(static_cast<int>((y - m_bounds.bottom) / m_cellHeight), 0, m_side - 1);
  }
  std::size_t Cell(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(m_side) +
           static_cast<std::size_t>(column);
  }

  Bounds m_bounds;
  int m_side = 0;
  double m_cellWidth = 1;
  double m_cellHeight = 1;
  std::vector<std::vector<std::size_t>> m_cells;
};

}  // namespace

FillPlan PlanFills(const CVecImage& image) {
  std::vector<Area> areas;
  image.ForEachPresent([&](RecordRef, const std::uint8_t* record, std::size_t) {
    std::uint8_t kind = KindOf(record[0]);
    if (kind == kRegion || kind == kSolidCircle) areas.push_back(AreaOf(record));
  });
  std::stable_sort(areas.begin(), areas.end(),
                   [](const Area& a, const Area& b) { return a.key > b.key; });
  FillPlan plan;
  FillGrid grid(areas);
  for (std::size_t h = 0; h < areas.size(); ++h) {
    if (areas[h].solid) continue;
    std::vector<PointD> points = SamplePoints(areas[h]);
    bool cuts = false;
    for (std::size_t f : grid.Candidates(areas[h].box)) {
      // Fills are drawn larger first: only those before the hole can be cut.
      if (f >= h) break;
      Area& fill = areas[f];
      if (!Contains(fill, areas[h], points)) continue;
      bool alreadyCut = std::any_of(fill.cutBy.begin(), fill.cutBy.end(), [&](std::size_t hole) {
        return Contains(areas[hole], areas[h], points);
      });
      if (!alreadyCut) fill.cutBy.push_back(h);
      cuts = true;
    }
    if (!cuts) plan.looseHoles.push_back(areas[h].record);
  }
  for (const Area& area : areas) {
    if (!area.solid) continue;
    Fill fill{area.record, {}};
    for (std::size_t hole : area.cutBy) fill.holes.push_back(areas[hole].record);
    plan.fills.push_back(std::move(fill));
  }
  return plan;
}

}  // namespace vec
