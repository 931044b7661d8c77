// Decoded polylines and regions and the geometry of their segments, for the
// operations that rebuild a record (edits, cutting) or need a segment's
// circle (picking, drawing). Coordinates are record coordinates (VEC units,
// y up) unless a name says otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "vector/arc_geometry.h"
#include "vector/vec_record.h"

namespace vec {

// A polyline or region: entries[0] is the start point (tag 'S'), each further
// entry the segment from the previous vertex to its end point. A loaded
// record may have no entries at all.
struct Shape {
  std::uint8_t kind = kPolyline;
  int widthOrFill = 0;
  std::vector<Entry> entries;
  std::size_t VertexCount() const { return entries.size(); }
};

// A loaded vertex list need not begin with 'S': its first entry's end point
// is the start vertex whatever its tag.
Shape DecodeShape(const std::uint8_t* record);
// The record bytes of a shape; coordinates beyond 16 bits are clamped.
std::vector<std::uint8_t> EncodeShape(const Shape& shape);
std::vector<std::uint8_t> EncodeCircle(std::uint8_t kind, int widthOrFill, long long radius,
                                       long long centreX, long long centreY);

inline PointD EndPoint(const Entry& entry) {
  return {static_cast<double>(entry.x), static_cast<double>(entry.y)};
}
inline PointD CentrePoint(const Entry& entry) {
  return {static_cast<double>(entry.centreX), static_cast<double>(entry.centreY)};
}

// The circle of an arc entry ('A', 'C', 'c') that starts at `from`.
ArcCircle CircleOfSegment(PointD from, const Entry& segment);
// Whether an arc entry turns through more than a half circle.
bool IsLongArc(PointD from, const Entry& segment);

// The vertex list run backwards: each segment turned around (a bulge
// negated, 'C' and 'c' exchanged with the centre kept).
std::vector<Entry> Reversed(const std::vector<Entry>& entries);

// An entry for a piece of an arc segment ending at `to` (integral): 'A' with
// rnd(bulge10000), or with `byCentre` an arc about the circle's rounded
// centre in the circle's direction.
Entry ArcPieceEntry(const ArcCircle& circle, PointD to, double bulge10000, bool byCentre);

// Axis-aligned bounds, record coordinates.
struct Bounds {
  double left = 0;
  double bottom = 0;
  double right = -1;
  double top = -1;
  bool Empty() const { return right < left; }
  void Add(PointD p);
  void Add(const Bounds& other);
};
// The points of an arc segment's circle at its four extremes (±x, ±y) that
// lie on the arc, added to `bounds`.
void AddArcExtremes(const ArcCircle& circle, PointD from, PointD to, Bounds& bounds);
// Bounds of a record's geometry, arcs included ('P', 'p', 'C', 'c').
Bounds BoundsOfRecord(const std::uint8_t* record);

}  // namespace vec
