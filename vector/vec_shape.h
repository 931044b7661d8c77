// Decoded polylines and regions and the geometry of their segments, for the
// operations that rebuild a record (edits, cutting) or need a segment's
// circle (picking, drawing). Coordinates are record coordinates (VEC units,
// y up) unless a name says otherwise.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vector/arc_geometry.h"
#include "vector/vec_image.h"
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

// Decodes the entry at `p` (not the 'e') and returns the next entry's first
// byte. Inline for the loops that visit every entry of an image.
inline const std::uint8_t* ReadEntry(const std::uint8_t* p, Entry& entry) {
  // Straight entries are the common case: tested first, not through a jump table.
  std::uint8_t tag = p[0];
  entry.tag = tag;
  if (tag != kBulge && tag != kArcCw && tag != kArcCcw) {
    entry.x = ReadI16(p + 1);
    entry.y = ReadI16(p + 3);
    return p + 5;
  }
  if (tag == kBulge) {
    entry.bulge = ReadI16(p + 1);
    entry.x = ReadI16(p + 3);
    entry.y = ReadI16(p + 5);
    return p + 7;
  }
  entry.centreX = ReadI16(p + 1);
  entry.centreY = ReadI16(p + 3);
  entry.x = ReadI16(p + 5);
  entry.y = ReadI16(p + 7);
  return p + 9;
}

// How far an arc entry from (fromX, fromY) can leave the box of its chord,
// without square roots or divisions: at most half the chord up to a half
// circle (|bulge| ≤ 10000), at most the chord × |bulge| beyond, and twice the
// centre's distance for an arc by centre. The chord is bounded by |dx| + |dy|.
inline int ArcReach(int fromX, int fromY, const Entry& entry) {
  if (entry.tag == kBulge) {
    int chord = std::abs(entry.x - fromX) + std::abs(entry.y - fromY);
    int bulge = std::abs(entry.bulge);
    return bulge <= 10000 ? chord / 2 + 1 : chord * (bulge / 10000 + 1);
  }
  return 2 * (std::abs(fromX - entry.centreX) + std::abs(fromY - entry.centreY));
}

// The record walk of the searches that read every entry anyway: a present
// polyline or region goes to polyline(ref, record), which walks its entries
// and returns the byte after its 'e' (or null to stop the walk); a present
// circle goes to circle(ref, record), which returns false to stop. Measured
// on 200,000 objects this saves the separate length scan of every record.
// The walk starts at chunk `firstChunk`.
template <typename PolylineVisit, typename CircleVisit>
void WalkPresent(const CVecImage& image, PolylineVisit polyline, CircleVisit circle,
                 unsigned firstChunk = 0) {
  for (unsigned chunk = firstChunk; chunk <= image.LastChunk(); ++chunk) {
    const std::uint8_t* data = image.ChunkData(chunk);
    if (!data) continue;
    const std::uint8_t* end = data + image.ChunkUsed(chunk);
    const std::uint8_t* record = data;
    while (record < end) {
      std::uint8_t first = record[0];
      RecordRef ref = MakeRef(chunk, static_cast<std::uint32_t>(record - data));
      if (first == kPolyline || first == kRegion) {
        record = polyline(ref, record);
        if (!record) return;
      } else if (first == kCircle || first == kSolidCircle) {
        if (!circle(ref, record)) return;
        record += kCircleRecordLength;
      } else {
        record += RecordLength(record);
      }
    }
  }
}

// Integral bounds, record coordinates: culling compares them without
// conversions.
struct CullBox {
  int left = 0;
  int bottom = 0;
  int right = -1;
  int top = -1;
};
// The bounds of a polyline or region for culling: its vertices, widened
// around each arc by a cheap bound of how far the arc leaves its chord
// (no square roots). Returns the byte after the record's 'e'.
const std::uint8_t* CullBounds(const std::uint8_t* record, CullBox& bounds);

}  // namespace vec
