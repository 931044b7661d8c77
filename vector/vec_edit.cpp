// Creating and modifying objects of a VEC image. Each operation builds its
// new record(s) from the picked one first and then commits them as one
// journal step (copy on edit): the new records go to the end of the last
// chunk, the replaced ones get the deleted mark. Nothing is changed when
// the journal or the chunks refuse the step.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "vector/vec_edit_records.h"
#include "vector/vec_image.h"
#include "vector/vec_shape.h"

using vec::ArcCircle;
using vec::Entry;
using vec::PointD;
using vec::Rnd;
using vec::Shape;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Appends `records` and marks `replaced` as one step; the reference of the
// first new record, or kNoRecord when the step was refused (nothing changed).
vec::RecordRef Commit(CVecImage& image, std::initializer_list<const Bytes*> records,
                      std::initializer_list<vec::RecordRef> replaced) {
  std::size_t bytes = 0;
  for (const Bytes* record : records) bytes += record->size();
  if (!image.BeginEdit(static_cast<unsigned>(records.size()),
                       static_cast<unsigned>(replaced.size()), bytes)) {
    return vec::kNoRecord;
  }
  vec::RecordRef first = vec::kNoRecord;
  for (const Bytes* record : records) {
    vec::RecordRef ref = image.AppendRecord(*record);
    if (first == vec::kNoRecord) first = ref;
  }
  for (vec::RecordRef ref : replaced) image.MarkReplaced(ref);
  image.EndEdit();
  // A step of deletions only has no new record, but it was made.
  return records.size() == 0 ? replaced.begin()[0] : first;
}

PointD ToPoint(int x, int y) { return {static_cast<double>(x), static_cast<double>(y)}; }

// The width byte of new polylines and circles: the current drawing width in
// VEC units.
int CurrentWidthByte() { return CVecImage::CurrentDrawingWidth() * 2; }

// Every point of a record (circle centre, start point, end points, arc
// centres) through `map`, bulges and radii kept.
template <typename Map>
Bytes MapRecord(const std::uint8_t* record, Map map) {
  std::uint8_t kind = vec::KindOf(record[0]);
  if (vec::IsCircleKind(kind)) {
    vec::CircleFields circle = vec::DecodeCircle(record);
    PointD centre = map(ToPoint(circle.centreX, circle.centreY));
    return vec::EncodeCircle(kind, circle.widthOrFill, circle.radius, Rnd(centre.x), Rnd(centre.y));
  }
  Shape shape = vec::DecodeShape(record);
  for (Entry& entry : shape.entries) {
    PointD end = map(vec::EndPoint(entry));
    entry.x = Rnd(end.x);
    entry.y = Rnd(end.y);
    if (entry.tag == vec::kArcCw || entry.tag == vec::kArcCcw) {
      PointD centre = map(vec::CentrePoint(entry));
      entry.centreX = Rnd(centre.x);
      entry.centreY = Rnd(centre.y);
    }
  }
  return vec::EncodeShape(shape);
}

// A new centre for an arc by centre whose ends moved, keeping its included
// angle. From a chord under 1 VEC unit (a full circle, or nearly) no angle
// can be read: the old radius is kept on the new chord, on the side that
// leaves the major arc, or a half circle when the chord is longer than the
// diameter.
PointD MovedCentre(const Entry& oldSegment, PointD oldFrom, PointD newFrom, PointD newTo) {
  PointD oldTo = vec::EndPoint(oldSegment);
  bool ccw = oldSegment.tag == vec::kArcCcw;
  ArcCircle old = vec::ArcOfCentre(oldFrom, vec::CentrePoint(oldSegment), ccw);
  double oldChord = std::hypot(oldTo.x - oldFrom.x, oldTo.y - oldFrom.y);
  double dx = newTo.x - newFrom.x;
  double dy = newTo.y - newFrom.y;
  double newChord = std::hypot(dx, dy);
  if (newChord == 0) return old.centre;
  if (oldChord >= 1)
    return vec::CentreOfBulge(newFrom, newTo, vec::BulgeOfArc(old, oldFrom, oldTo));
  PointD mid{(newFrom.x + newTo.x) / 2, (newFrom.y + newTo.y) / 2};
  double h = old.radius * old.radius - newChord * newChord / 4;
  if (h <= 0) return mid;
  h = std::sqrt(h);
  // The arc runs right of its chord when counter-clockwise (y up); the
  // centre of a major arc lies on that side too.
  double side = ccw ? 1 : -1;
  return {mid.x + side * dy / newChord * h, mid.y - side * dx / newChord * h};
}

// The shape with vertex v moved by (dx, dy) record units.
Shape WithVertexMoved(const Shape& shape, std::size_t v, int dx, int dy) {
  Shape moved = shape;
  Entry& vertex = moved.entries[v];
  vertex.x += dx;
  vertex.y += dy;
  auto refit = [&](std::size_t segment) {
    if (segment == 0 || segment >= moved.entries.size()) return;
    Entry& entry = moved.entries[segment];
    if (entry.tag != vec::kArcCw && entry.tag != vec::kArcCcw) return;
    PointD centre = MovedCentre(shape.entries[segment], vec::EndPoint(shape.entries[segment - 1]),
                                vec::EndPoint(moved.entries[segment - 1]), vec::EndPoint(entry));
    entry.centreX = Rnd(centre.x);
    entry.centreY = Rnd(centre.y);
  };
  refit(v);
  refit(v + 1);
  return moved;
}

}  // namespace

const std::uint8_t* vec::PresentPicked(const CVecImage& image) {
  vec::RecordRef ref = image.PickedObject();
  if (ref == vec::kNoRecord || !image.IsRecordStart(ref)) return nullptr;
  const std::uint8_t* record = image.RecordAt(ref);
  return vec::IsDeleted(record) ? nullptr : record;
}

// ---- Creation ------------------------------------------------------------------

int CVecImage::CreatePolyline(int solid) {
  std::span<const std::int32_t> words = ConstructionWords();
  if (ConstructionVertexCount() < 2 || words.size() < 3) {
    ClearConstruction();
    return 0;
  }
  auto record = [&](int vx, int vy) { return ToPoint(vx - m_originX, m_ky - vy); };
  Shape shape;
  shape.kind = solid ? vec::kRegion : vec::kPolyline;
  shape.widthOrFill = solid ? (HoleMode() ? 0 : 1) : CurrentWidthByte();
  PointD previousView = ToPoint(words[1], words[2]);
  PointD start = record(words[1], words[2]);
  shape.entries.push_back(Entry{vec::kStart, Rnd(start.x), Rnd(start.y), 0, 0, 0});
  for (std::size_t i = 3; i < words.size();) {
    if (words[i] == 1 && i + 5 <= words.size()) {
      PointD mid = ToPoint(words[i + 1], words[i + 2]);
      PointD endView = ToPoint(words[i + 3], words[i + 4]);
      vec::SegmentEntry arc = vec::ThreePointEntry(previousView, mid, endView);
      PointD end = record(words[i + 3], words[i + 4]);
      Entry entry{static_cast<std::uint8_t>(arc.tag),
                  Rnd(end.x),
                  Rnd(end.y),
                  arc.bulge10000,
                  arc.centreX - m_originX,
                  m_ky - arc.centreY};
      shape.entries.push_back(entry);
      previousView = endView;
      i += 5;
    } else if (words[i] == 0 && i + 3 <= words.size()) {
      PointD end = record(words[i + 1], words[i + 2]);
      shape.entries.push_back(Entry{vec::kLine, Rnd(end.x), Rnd(end.y), 0, 0, 0});
      previousView = ToPoint(words[i + 1], words[i + 2]);
      i += 3;
    } else {
      // An arc vertex still waiting for its end point adds nothing.
      break;
    }
  }
  Bytes bytes = vec::EncodeShape(shape);
  if (Commit(*this, {&bytes}, {}) == vec::kNoRecord) return 0;
  ClearConstruction();
  return 1;
}

int CVecImage::CreateCircle(int kind, int solid) {
  std::span<const std::int32_t> words = ConstructionWords();
  if (words.size() < 4) return 0;
  long long x0 = words[0];
  long long y0 = words[1];
  long long x1 = words[2];
  long long y1 = words[3];
  long long cx = x0;
  long long cy = y0;
  long long radius;
  if (kind == 2) {
    long long side = std::min(std::llabs(x1 - x0), std::llabs(y1 - y0));
    long long half = side / 2;
    cx = x0 + (x1 >= x0 ? half : -half);
    cy = y0 + (y1 >= y0 ? half : -half);
    radius = half;
  } else {
    radius = Rnd(std::hypot(static_cast<double>(x1 - x0), static_cast<double>(y1 - y0)));
  }
  std::uint8_t circleKind = solid ? vec::kSolidCircle : vec::kCircle;
  int widthOrFill = solid ? (HoleMode() ? 0 : 1) : CurrentWidthByte();
  Bytes circle = vec::EncodeCircle(circleKind, widthOrFill, radius, cx - m_originX, m_ky - cy);
  if (kind != 1) return Commit(*this, {&circle}, {}) == vec::kNoRecord ? 0 : 1;
  // The axes reach 5 image pixels beyond the circle, one pixel wide.
  auto axis = [&](long long ax, long long ay, long long bx, long long by) {
    Shape line;
    line.widthOrFill = 2;
    line.entries = {
        Entry{vec::kStart, static_cast<int>(ax - m_originX), static_cast<int>(m_ky - ay), 0, 0, 0},
        Entry{vec::kLine, static_cast<int>(bx - m_originX), static_cast<int>(m_ky - by), 0, 0, 0}};
    return vec::EncodeShape(line);
  };
  long long reach = radius + 10;
  Bytes horizontal = axis(cx - reach, cy, cx + reach, cy);
  Bytes vertical = axis(cx, cy - reach, cx, cy + reach);
  return Commit(*this, {&circle, &horizontal, &vertical}, {}) == vec::kNoRecord ? 0 : 1;
}

// ---- Modification of the picked object -------------------------------------------

namespace {

const std::uint8_t* PickedOfKinds(const CVecImage& image,
                                  std::initializer_list<std::uint8_t> kinds) {
  const std::uint8_t* record = vec::PresentPicked(image);
  if (!record) return nullptr;
  for (std::uint8_t kind : kinds) {
    if (record[0] == kind) return record;
  }
  return nullptr;
}

// Replaces the picked record by `bytes`; the pick follows the new record.
int ReplacePicked(CVecImage& image, const Bytes& bytes) {
  vec::RecordRef ref = Commit(image, {&bytes}, {image.PickedObject()});
  if (ref == vec::kNoRecord) return 0;
  image.SetPickedObject(ref);
  return 1;
}

}  // namespace

int CVecImage::DeletePicked() {
  if (!vec::PresentPicked(*this)) return 0;
  if (Commit(*this, {}, {m_pickedObject}) == vec::kNoRecord) return 0;
  m_highlight = false;
  return 1;
}

int CVecImage::SetPickedWidth() {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kPolyline, vec::kCircle});
  if (!record) return 0;
  Bytes bytes(record, record + vec::RecordLength(record));
  bytes[1] = static_cast<std::uint8_t>(std::min(CurrentWidthByte(), 255));
  return ReplacePicked(*this, bytes);
}

int CVecImage::MovePicked(int dx, int dy) {
  const std::uint8_t* record = vec::PresentPicked(*this);
  if (!record) return 0;
  return ReplacePicked(*this, MapRecord(record, [&](PointD p) {
    return PointD{p.x + dx, p.y - dy};
  }));
}

int CVecImage::ClonePicked(int dx, int dy) {
  const std::uint8_t* record = vec::PresentPicked(*this);
  if (!record) return 0;
  Bytes bytes = MapRecord(record, [&](PointD p) { return PointD{p.x + dx, p.y - dy}; });
  return Commit(*this, {&bytes}, {}) == vec::kNoRecord ? 0 : 1;
}

Bytes vec::RotatedRecord(const CVecImage& image, const std::uint8_t* record, int bx, int by, int dx,
                         int dy) {
  if (dx == 0 && dy == 0) return {};
  double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
  double cos = dx / length;
  double sin = dy / length;
  PointD base = ToPoint(bx, by);
  return MapRecord(record, [&](PointD p) {
    PointD view{image.OriginX() + p.x, image.Ky() - p.y};
    PointD turned = vec::RotateAbout(view, base, cos, sin);
    return PointD{vec::RndD(turned.x) - image.OriginX(), image.Ky() - vec::RndD(turned.y)};
  });
}

int CVecImage::RotatePicked(int bx, int by, int dx, int dy) {
  const std::uint8_t* record = vec::PresentPicked(*this);
  if (!record) return 0;
  Bytes bytes = vec::RotatedRecord(*this, record, bx, by, dx, dy);
  if (bytes.empty()) return 0;
  return ReplacePicked(*this, bytes);
}

Bytes vec::VertexMovedRecord(const CVecImage& image, const std::uint8_t* record, int dx, int dy) {
  Shape shape = vec::DecodeShape(record);
  int v = image.PickedSegment();
  if (v < 0 || static_cast<std::size_t>(v) >= shape.VertexCount()) return {};
  return vec::EncodeShape(WithVertexMoved(shape, static_cast<std::size_t>(v), dx, -dy));
}

namespace {

// The entry of segment k turned into the arc through vertex k, the view
// point (x, y) and vertex k + 1.
std::optional<Entry> BulgedSegment(const CVecImage& image, const Shape& shape, int k, int x,
                                   int y) {
  if (k < 0 || static_cast<std::size_t>(k) + 1 >= shape.VertexCount()) return std::nullopt;
  const Entry& from = shape.entries[static_cast<std::size_t>(k)];
  const Entry& to = shape.entries[static_cast<std::size_t>(k) + 1];
  auto view = [&](const Entry& e) {
    return PointD{static_cast<double>(image.OriginX() + e.x),
                  static_cast<double>(image.Ky() - e.y)};
  };
  vec::SegmentEntry arc = vec::ThreePointEntry(view(from), ToPoint(x, y), view(to));
  return Entry{static_cast<std::uint8_t>(arc.tag),
               to.x,
               to.y,
               arc.bulge10000,
               arc.centreX - image.OriginX(),
               image.Ky() - arc.centreY};
}

}  // namespace

int CVecImage::MovePickedVertex(int dx, int dy) {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kPolyline, vec::kRegion});
  if (!record) return 0;
  Bytes bytes = vec::VertexMovedRecord(*this, record, dx, dy);
  if (bytes.empty()) return 0;
  return ReplacePicked(*this, bytes);
}

int CVecImage::SetPickedBulge(int x, int y) {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kPolyline, vec::kRegion});
  if (!record) return 0;
  Shape shape = vec::DecodeShape(record);
  std::optional<Entry> segment = BulgedSegment(*this, shape, m_pickedSegment, x, y);
  if (!segment) return 0;
  shape.entries[static_cast<std::size_t>(m_pickedSegment) + 1] = *segment;
  return ReplacePicked(*this, vec::EncodeShape(shape));
}

Bytes vec::BulgedSegmentRecord(const CVecImage& image, const std::uint8_t* record, int k, int x,
                               int y) {
  Shape shape = vec::DecodeShape(record);
  std::optional<Entry> segment = BulgedSegment(image, shape, k, x, y);
  if (!segment) return {};
  Shape piece;
  piece.widthOrFill = 2;
  piece.entries = {shape.entries[static_cast<std::size_t>(k)], *segment};
  return vec::EncodeShape(piece);
}

int CVecImage::StraightenPicked() {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kPolyline, vec::kRegion});
  if (!record) return 0;
  Shape shape = vec::DecodeShape(record);
  std::size_t k = static_cast<std::size_t>(m_pickedSegment) + 1;
  if (m_pickedSegment < 0 || k >= shape.VertexCount()) return 0;
  Entry& segment = shape.entries[k];
  segment = Entry{vec::kLine, segment.x, segment.y, 0, 0, 0};
  return ReplacePicked(*this, vec::EncodeShape(shape));
}

int CVecImage::JoinPicked(vec::RecordRef first, int firstNearerEnd) {
  const std::uint8_t* second = PickedOfKinds(*this, {vec::kPolyline});
  if (!second || first == m_pickedObject || first == vec::kNoRecord || !IsRecordStart(first)) {
    return 0;
  }
  const std::uint8_t* firstRecord = RecordAt(first);
  if (firstRecord[0] != vec::kPolyline) return 0;
  Shape joined = vec::DecodeShape(firstRecord);
  Shape other = vec::DecodeShape(second);
  // The picked end of the first polyline comes last, that of the second first.
  if (firstNearerEnd == 0) joined.entries = vec::Reversed(joined.entries);
  if (m_nearerEnd == 1) other.entries = vec::Reversed(other.entries);
  if (!other.entries.empty()) other.entries.front().tag = vec::kLine;
  if (joined.entries.empty() && !other.entries.empty()) other.entries.front().tag = vec::kStart;
  joined.entries.insert(joined.entries.end(), other.entries.begin(), other.entries.end());
  Bytes bytes = vec::EncodeShape(joined);
  vec::RecordRef ref = Commit(*this, {&bytes}, {first, m_pickedObject});
  if (ref == vec::kNoRecord) return 0;
  m_pickedObject = ref;
  return 1;
}

namespace {

// The two parts of segment k of `shape` about the split point g (record
// coordinates): the part from vertex k to g and the part from g to vertex
// k + 1, each absent when g is that vertex. At a vertex the segment goes
// whole to one side, as it is; a straight part is 'L', an arc part 'A' with
// its bulge, or by centre when the bulge is 3 or more.
struct SplitParts {
  std::optional<Entry> before;
  std::optional<Entry> after;
};

SplitParts SplitSegment(const Shape& shape, std::size_t k, PointD g, double bulgeBefore,
                        double bulgeAfter, bool atVertex) {
  SplitParts parts;
  const Entry& from = shape.entries[k];
  const Entry& segment = shape.entries[k + 1];
  bool atStart = Rnd(g.x) == from.x && Rnd(g.y) == from.y;
  bool atEnd = Rnd(g.x) == segment.x && Rnd(g.y) == segment.y;
  auto piece = [&](PointD to, double bulge) {
    if (atVertex) return segment;
    if (!segment.IsArc()) return Entry{vec::kLine, Rnd(to.x), Rnd(to.y), 0, 0, 0};
    ArcCircle circle = vec::CircleOfSegment(vec::EndPoint(from), segment);
    bool byCentre = std::fabs(bulge) >= vec::kMaxStoredBulge * vec::kBulgeScale;
    return vec::ArcPieceEntry(circle, to, bulge, byCentre);
  };
  if (!atStart) parts.before = piece(g, bulgeBefore);
  if (!atEnd) parts.after = piece(vec::EndPoint(segment), bulgeAfter);
  return parts;
}

// A polyline cut at segment k: the entries before it (up to vertex k), the
// parts of segment k and the entries after it.
struct SplitShape {
  Shape shape;
  std::vector<Entry> head;
  SplitParts parts;
  std::vector<Entry> tail;
};

std::optional<SplitShape> SplitAt(const std::uint8_t* record, int segment, PointD g,
                                  double bulgeBefore, double bulgeAfter, bool atVertex) {
  SplitShape split;
  split.shape = vec::DecodeShape(record);
  std::size_t k = static_cast<std::size_t>(segment);
  const std::vector<Entry>& entries = split.shape.entries;
  if (segment < 0 || k + 1 >= entries.size()) return std::nullopt;
  split.head.assign(entries.begin(), entries.begin() + static_cast<long>(k) + 1);
  split.parts = SplitSegment(split.shape, k, g, bulgeBefore, bulgeAfter, atVertex);
  split.tail.assign(entries.begin() + static_cast<long>(k) + 2, entries.end());
  return split;
}

void DrawSplitCross(platform::Dc& dc, const CVecImage& image, int gx, int gy, double scale,
                    int scrollX, int scrollY) {
  int sx = Rnd(gx * scale / 2) - scrollX;
  int sy = Rnd((2 * image.Height() - gy - 2) * scale / 2) - scrollY;
  dc.SetRop(platform::RasterOp::Copy);
  dc.SetPen(1, image.GetColor(CVecImage::kVertexColor));
  dc.MoveTo(sx - 3, sy - 3);
  dc.LineTo(sx + 4, sy + 4);
  dc.MoveTo(sx - 3, sy + 3);
  dc.LineTo(sx + 4, sy - 4);
}

}  // namespace

int CVecImage::BreakPicked(platform::Dc& dc, double scale, int scrollX, int scrollY) {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kPolyline, vec::kCircle});
  if (!record) return 0;
  PointD g = ToPoint(m_splitX - m_originX, m_splitY - m_originY);
  if (record[0] == vec::kCircle) {
    // A full circle that starts and ends at the split point.
    vec::CircleFields circle = vec::DecodeCircle(record);
    Shape opened;
    opened.widthOrFill = circle.widthOrFill;
    opened.entries = {Entry{vec::kStart, Rnd(g.x), Rnd(g.y), 0, 0, 0},
                      Entry{vec::kArcCw, Rnd(g.x), Rnd(g.y), 0, circle.centreX, circle.centreY}};
    if (!ReplacePicked(*this, vec::EncodeShape(opened))) return 0;
    DrawSplitCross(dc, *this, m_splitX, m_splitY, scale, scrollX, scrollY);
    return 1;
  }
  std::optional<SplitShape> split =
      SplitAt(record, m_pickedSegment, g, m_splitBulgeBefore, m_splitBulgeAfter, m_splitAtVertex);
  if (!split) return 0;
  Shape first = split->shape;
  first.entries = split->head;
  if (split->parts.before) first.entries.push_back(*split->parts.before);
  Shape second = split->shape;
  second.entries = {Entry{vec::kStart, Rnd(g.x), Rnd(g.y), 0, 0, 0}};
  if (split->parts.after) second.entries.push_back(*split->parts.after);
  second.entries.insert(second.entries.end(), split->tail.begin(), split->tail.end());
  Bytes firstBytes = vec::EncodeShape(first);
  Bytes secondBytes = vec::EncodeShape(second);
  vec::RecordRef ref = Commit(*this, {&firstBytes, &secondBytes}, {m_pickedObject});
  if (ref == vec::kNoRecord) return 0;
  m_pickedObject = ref;
  DrawSplitCross(dc, *this, m_splitX, m_splitY, scale, scrollX, scrollY);
  return 1;
}

int CVecImage::InsertVertex(platform::Dc& dc, double scale, int scrollX, int scrollY) {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kPolyline, vec::kRegion});
  if (!record) return 0;
  PointD g = ToPoint(m_splitX - m_originX, m_splitY - m_originY);
  std::optional<SplitShape> split =
      SplitAt(record, m_pickedSegment, g, m_splitBulgeBefore, m_splitBulgeAfter, m_splitAtVertex);
  if (!split) return 0;
  const SplitParts& parts = split->parts;
  Shape inserted = split->shape;
  inserted.entries = split->head;
  if (parts.before) inserted.entries.push_back(*parts.before);
  if (parts.after) inserted.entries.push_back(*parts.after);
  inserted.entries.insert(inserted.entries.end(), split->tail.begin(), split->tail.end());
  std::size_t k = static_cast<std::size_t>(m_pickedSegment);
  if (!ReplacePicked(*this, vec::EncodeShape(inserted))) return 0;
  // The pick names the vertex at G: the new one, or the existing vertex k
  // when G fell on it (no vertex is doubled).
  m_pickedSegment = static_cast<int>(parts.before ? k + 1 : k);
  DrawSplitCross(dc, *this, m_splitX, m_splitY, scale, scrollX, scrollY);
  return 1;
}

int CVecImage::DeletePickedVertex(int arc) {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kPolyline, vec::kRegion});
  if (!record) return 0;
  Shape shape = vec::DecodeShape(record);
  std::size_t n = shape.VertexCount();
  int v = m_pickedSegment;
  if (n < 3 || v < 0 || static_cast<std::size_t>(v) >= n) return 0;
  std::vector<Entry>& entries = shape.entries;
  std::size_t at = static_cast<std::size_t>(v);
  if (at == 0) {
    entries.erase(entries.begin());
    entries.front() = Entry{vec::kStart, entries.front().x, entries.front().y, 0, 0, 0};
  } else if (at == n - 1) {
    entries.pop_back();
  } else {
    Entry joined{vec::kLine, entries[at + 1].x, entries[at + 1].y, 0, 0, 0};
    if (arc) {
      auto view = [&](const Entry& e) {
        return PointD{static_cast<double>(m_originX + e.x), static_cast<double>(m_ky - e.y)};
      };
      vec::SegmentEntry through =
          vec::ThreePointEntry(view(entries[at - 1]), view(entries[at]), view(entries[at + 1]));
      joined = Entry{static_cast<std::uint8_t>(through.tag),
                     joined.x,
                     joined.y,
                     through.bulge10000,
                     through.centreX - m_originX,
                     m_ky - through.centreY};
    }
    entries[at + 1] = joined;
    entries.erase(entries.begin() + static_cast<long>(at));
  }
  return ReplacePicked(*this, vec::EncodeShape(shape));
}

int CVecImage::SetPickedRadius(int x, int y) {
  const std::uint8_t* record = PickedOfKinds(*this, {vec::kCircle, vec::kSolidCircle});
  if (!record) return 0;
  vec::CircleFields circle = vec::DecodeCircle(record);
  double cx = m_originX + circle.centreX;
  double cy = m_ky - circle.centreY;
  long long radius = Rnd(std::hypot(x - cx, y - cy));
  return ReplacePicked(*this, vec::EncodeCircle(record[0], circle.widthOrFill, radius,
                                                circle.centreX, circle.centreY));
}
