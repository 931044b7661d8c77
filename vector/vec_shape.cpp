// Decoding, encoding and bounds of polyline and region records.
#include "vector/vec_shape.h"

#include <algorithm>
#include <cmath>

namespace vec {

// Turns polyline and region records into lists of entries and back, and works out the circles and
// bounds of their segments. An entry holds only its end point, so the arc functions also need the
// vertex before it, and loops over a list carry that along. BoundsOfRecord follows each arc's
// circle in doubles, while CullBounds settles for a larger integer box that is cheaper to get. The
// decoded kind has no deleted mark, so a shape that is decoded and encoded again comes out as a
// present record.
Shape DecodeShape(const std::uint8_t* record) {
  Shape shape;
  shape.kind = KindOf(record[0]);
  shape.widthOrFill = record[1];
  EntryReader reader(record);
  Entry entry;
  while (reader.Next(entry)) shape.entries.push_back(entry);
  if (!shape.entries.empty()) {
    Entry& start = shape.entries.front();
    // Dropping the tag, bulge and centre makes the first entry a plain point. A first entry tagged
    // 'A' takes 7 bytes in the record but comes back from EncodeShape as a 5-byte 'S', so the
    // length can change.
    start = Entry{kStart, start.x, start.y, 0, 0, 0};
  }
  return shape;
}

// Any kind other than a region is written as a polyline. A shape without entries gives 3 bytes:
// kind, width and 'e'.
std::vector<std::uint8_t> EncodeShape(const Shape& shape) {
  RecordBuilder builder;
  if (shape.kind == kRegion) {
    builder.Region(shape.widthOrFill);
  } else {
    builder.Polyline(shape.widthOrFill);
  }
  bool first = true;
  for (const Entry& entry : shape.entries) {
    // The builder would cut a value to its low 16 bits, turning 40000 into -25536 on the far side
    // of the drawing, so coordinates are clamped first.
    int x = ClampToInt16(entry.x);
    int y = ClampToInt16(entry.y);
    if (first) {
      builder.Start(x, y);
      first = false;
      continue;
    }
    switch (entry.tag) {
      case kBulge:
        builder.Bulge(ClampToInt16(entry.bulge), x, y);
        break;
      case kArcCw:
      case kArcCcw:
        builder.ArcByCentre(entry.tag == kArcCw, ClampToInt16(entry.centreX),
                            ClampToInt16(entry.centreY), x, y);
        break;
      default:
        builder.Line(x, y);
        break;
    }
  }
  builder.End();
  return builder.Take();
}

std::vector<std::uint8_t> EncodeCircle(std::uint8_t kind, int widthOrFill, long long radius,
                                       long long centreX, long long centreY) {
  RecordBuilder builder;
  // The radius field is unsigned, so its limits differ from those of the centre: -5 becomes 0 and
  // 70000 becomes 65535.
  int r = static_cast<int>(std::clamp<long long>(radius, 0, 0xFFFF));
  if (kind == kSolidCircle) {
    builder.SolidCircle(widthOrFill, r, ClampToInt16(centreX), ClampToInt16(centreY));
  } else {
    builder.Circle(widthOrFill, r, ClampToInt16(centreX), ClampToInt16(centreY));
  }
  return builder.Take();
}

// Meant for arc entries only: a line would be taken as a clockwise arc about whatever centre its
// entry holds.
ArcCircle CircleOfSegment(PointD from, const Entry& segment) {
  if (segment.tag == kBulge) return ArcOfBulge(from, EndPoint(segment), segment.bulge);
  return ArcOfCentre(from, CentrePoint(segment), segment.tag == kArcCcw);
}

bool IsLongArc(PointD from, const Entry& segment) {
  // A half circle has θ/4 = 45° and tan 1, which is a bulge of 10000; only a larger one, of either
  // sign, is a long arc.
  if (segment.tag == kBulge) return std::abs(segment.bulge) > kBulgeScale;
  ArcCircle circle = CircleOfSegment(from, segment);
  // The centre lies on the arc's side of the chord exactly when the arc is
  // the major one.
  return OnArcSide(from, EndPoint(segment), circle.counterClockwise, circle.centre);
}

std::vector<Entry> Reversed(const std::vector<Entry>& entries) {
  std::vector<Entry> reversed;
  if (entries.empty()) return reversed;
  reversed.reserve(entries.size());
  const Entry& last = entries.back();
  reversed.push_back(Entry{kStart, last.x, last.y, 0, 0, 0});
  // A segment's tag stays with it while its end becomes the vertex before it. A start at P, a line
  // to Q and an arc to R turn into a start at R, an arc to Q and a line to P. Entry 0 is no
  // segment, so the loop stops at 1 and a single point yields just its start.
  for (std::size_t i = entries.size() - 1; i >= 1; --i) {
    Entry segment = entries[i];
    segment.x = entries[i - 1].x;
    segment.y = entries[i - 1].y;
    if (segment.tag == kBulge) segment.bulge = -segment.bulge;
    if (segment.tag == kArcCw) {
      segment.tag = kArcCcw;
    } else if (segment.tag == kArcCcw) {
      segment.tag = kArcCw;
    }
    reversed.push_back(segment);
  }
  return reversed;
}

Entry ArcPieceEntry(const ArcCircle& circle, PointD to, double bulge10000, bool byCentre) {
  Entry entry;
  entry.x = Rnd(to.x);
  entry.y = Rnd(to.y);
  // With byCentre the bulge argument is not used. Otherwise the circle is not used, and the sign
  // of the bulge alone gives the direction.
  if (byCentre) {
    entry.tag = circle.counterClockwise ? kArcCcw : kArcCw;
    entry.centreX = Rnd(circle.centre.x);
    entry.centreY = Rnd(circle.centre.y);
  } else {
    entry.tag = kBulge;
    entry.bulge = Rnd(bulge10000);
  }
  return entry;
}

void Bounds::Add(PointD p) {
  // The first point replaces the initial 0 and -1, which would otherwise count as corners. A box
  // of one point has right equal to left and so is not empty.
  if (Empty()) {
    left = right = p.x;
    bottom = top = p.y;
    return;
  }
  left = std::min(left, p.x);
  right = std::max(right, p.x);
  bottom = std::min(bottom, p.y);
  top = std::max(top, p.y);
}

void Bounds::Add(const Bounds& other) {
  // An empty box still holds 0 and -1, which must not be added as points.
  if (other.Empty()) return;
  Add(PointD{other.left, other.bottom});
  Add(PointD{other.right, other.top});
}

void AddArcExtremes(const ArcCircle& circle, PointD from, PointD to, Bounds& bounds) {
  const PointD extremes[] = {{circle.centre.x + circle.radius, circle.centre.y},
                             {circle.centre.x - circle.radius, circle.centre.y},
                             {circle.centre.x, circle.centre.y + circle.radius},
                             {circle.centre.x, circle.centre.y - circle.radius}};
  for (PointD extreme : extremes) {
    // All four points lie on the circle, so being on the arc's side of the chord is enough to put
    // them on the arc.
    if (OnArcSide(from, to, circle.counterClockwise, extreme)) bounds.Add(extreme);
  }
}

Bounds BoundsOfRecord(const std::uint8_t* record) {
  Bounds bounds;
  std::uint8_t kind = KindOf(record[0]);
  if (IsCircleKind(kind)) {
    CircleFields circle = DecodeCircle(record);
    bounds.Add(PointD{static_cast<double>(circle.centreX - circle.radius),
                      static_cast<double>(circle.centreY - circle.radius)});
    bounds.Add(PointD{static_cast<double>(circle.centreX + circle.radius),
                      static_cast<double>(circle.centreY + circle.radius)});
    return bounds;
  }
  // Other kinds have no geometry and give empty bounds.
  if (!IsPolylineKind(kind)) return bounds;
  EntryReader reader(record);
  Entry entry;
  bool first = true;
  PointD previous;
  while (reader.Next(entry)) {
    PointD end = EndPoint(entry);
    // The first entry is only a start point even when its tag is an arc's, and there is no
    // previous vertex to draw from.
    if (!first && entry.IsArc())
      AddArcExtremes(CircleOfSegment(previous, entry), previous, end, bounds);
    bounds.Add(end);
    previous = end;
    first = false;
  }
  return bounds;
}

const std::uint8_t* CullBounds(const std::uint8_t* record, CullBox& bounds) {
  const std::uint8_t* p = record + 2;
  // An empty vertex list leaves the box as the caller passed it.
  if (*p == kEnd) return p + 1;
  Entry entry;
  // The tag sets how many bytes are skipped, but only the end point is used, so an arc tag here
  // adds no reach.
  p = ReadEntry(p, entry);
  // In integers: a straight segment's start is already in the box, so only
  // its end is added; the double version was a sixth of the walk.
  int left = entry.x, right = entry.x, bottom = entry.y, top = entry.y;
  int previousX = entry.x, previousY = entry.y;
  while (*p != kEnd) {
    p = ReadEntry(p, entry);
    int x = entry.x, y = entry.y;
    if (entry.IsArc()) {
      // For a half circle from (0, 0) to (100, 0) the reach is 100 / 2 + 1 = 51, and the box
      // becomes -51 to 151 by -51 to 51. It is widened on all sides, as the arc's direction is not
      // looked at.
      int reach = ArcReach(previousX, previousY, entry);
      left = std::min(left, std::min(x, previousX) - reach);
      right = std::max(right, std::max(x, previousX) + reach);
      bottom = std::min(bottom, std::min(y, previousY) - reach);
      top = std::max(top, std::max(y, previousY) + reach);
    } else {
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
    previousX = x;
    previousY = y;
  }
  bounds.left = left;
  bounds.right = right;
  bounds.bottom = bottom;
  bounds.top = top;
  // This is where the next record starts, which is what WalkPresent expects back from its polyline
  // visitor.
  return p + 1;
}

}  // namespace vec
