// Region clearing: deleting the objects inside a rectangle, the objects
// that reach into it, or cutting polylines and circles at its border and
// keeping their parts outside. How many pieces a cut makes is known only
// once every object has been walked, so the pieces go to an exclusive
// temporary file first and are appended to the image afterwards, all as one
// journal step.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "vector/vec_image.h"
#include "vector/vec_shape.h"

using vec::ArcCircle;
using vec::Entry;
using vec::PointD;
using vec::Rnd;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Computed points on a border count as on it within this (VEC units).
constexpr double kOnBorder = 1e-7;
// Crossings closer than this along a segment are one crossing.
constexpr double kSameCrossing = 1e-9;
constexpr std::size_t kReadBlock = 57344;

// The rectangle in record coordinates (y up), borders included.
struct Box {
  double left, bottom, right, top;
  bool Inside(PointD p) const {
    return p.x >= left - kOnBorder && p.x <= right + kOnBorder && p.y >= bottom - kOnBorder &&
           p.y <= top + kOnBorder;
  }
};

// One stretch of a segment between two crossings (or its ends), by the
// parameter along it: 0 … 1 for a straight segment, the angle from its
// start for an arc.
struct Stretch {
  double from, to;
  bool inside;
};

// A segment of a polyline, with what cutting needs of it.
struct Segment {
  PointD start, end;
  const Entry* entry = nullptr;
  std::optional<ArcCircle> circle;  // arcs only
  double length = 1;                // parameter at the end: 1, or the arc's sweep

  PointD At(double t) const {
    if (!circle) return {start.x + (end.x - start.x) * t, start.y + (end.y - start.y) * t};
    double angle = circle->counterClockwise ? t : -t;
    double dx = start.x - circle->centre.x;
    double dy = start.y - circle->centre.y;
    return {circle->centre.x + dx * std::cos(angle) - dy * std::sin(angle),
            circle->centre.y + dx * std::sin(angle) + dy * std::cos(angle)};
  }
};

Segment MakeSegment(PointD start, const Entry& entry) {
  Segment segment{start, vec::EndPoint(entry), &entry, std::nullopt, 1};
  if (entry.IsArc()) {
    segment.circle = vec::CircleOfSegment(start, entry);
    segment.length = vec::SweepOfArc(*segment.circle, start, segment.end);
  }
  return segment;
}

// The parameters at which a segment meets the four border lines within the
// rectangle's extent, in order along it, without repeats.
std::vector<double> Crossings(const Segment& segment, const Box& box) {
  std::vector<double> params;
  auto addPoint = [&](PointD p) {
    if (!segment.circle) return;
    double angle = vec::AngleAlongArc(*segment.circle, segment.start, p);
    if (angle <= segment.length + kSameCrossing) params.push_back(std::min(angle, segment.length));
  };
  for (int axis = 0; axis < 2; ++axis) {
    double lo = axis == 0 ? box.left : box.bottom;
    double hi = axis == 0 ? box.right : box.top;
    double otherLo = axis == 0 ? box.bottom : box.left;
    double otherHi = axis == 0 ? box.top : box.right;
    for (double line : {lo, hi}) {
      auto along = [&](PointD p) { return axis == 0 ? p.x : p.y; };
      auto across = [&](PointD p) { return axis == 0 ? p.y : p.x; };
      if (!segment.circle) {
        double a = along(segment.start) - line;
        double b = along(segment.end) - line;
        // A segment lying on the line meets it through the perpendicular borders.
        if (a == b || a * b > 0) continue;
        double t = a / (a - b);
        double other = across(segment.start) + (across(segment.end) - across(segment.start)) * t;
        if (other >= otherLo - kOnBorder && other <= otherHi + kOnBorder) params.push_back(t);
        continue;
      }
      const ArcCircle& c = *segment.circle;
      double offset = line - along(c.centre);
      if (std::fabs(offset) > c.radius) continue;
      double h = std::sqrt(std::max(0.0, c.radius * c.radius - offset * offset));
      for (double sign : {-1.0, 1.0}) {
        double other = across(c.centre) + sign * h;
        if (other < otherLo - kOnBorder || other > otherHi + kOnBorder) continue;
        addPoint(axis == 0 ? PointD{line, other} : PointD{other, line});
      }
    }
  }
  std::sort(params.begin(), params.end());
  std::vector<double> unique;
  for (double t : params) {
    if (unique.empty() || t - unique.back() > kSameCrossing) unique.push_back(t);
  }
  return unique;
}

std::vector<Stretch> Stretches(const Segment& segment, const std::vector<double>& crossings,
                               const Box& box) {
  std::vector<double> cuts{0};
  for (double t : crossings) {
    if (t > kSameCrossing && t < segment.length - kSameCrossing) cuts.push_back(t);
  }
  cuts.push_back(segment.length);
  std::vector<Stretch> stretches;
  for (std::size_t i = 1; i < cuts.size(); ++i) {
    double mid = (cuts[i - 1] + cuts[i]) / 2;
    stretches.push_back({cuts[i - 1], cuts[i], box.Inside(segment.At(mid))});
  }
  return stretches;
}

// The entry for the stretch of `segment` from..to: the whole segment as it
// is, or a cut piece ('L' to the cut point; an arc piece as 'A' with its
// bulge, by centre when the bulge × 10000 exceeds 30000).
Entry PieceEntry(const Segment& segment, double from, double to) {
  if (from <= 0 && to >= segment.length) return *segment.entry;
  PointD end = segment.At(to);
  if (!segment.circle) return Entry{vec::kLine, Rnd(end.x), Rnd(end.y), 0, 0, 0};
  double bulge = std::tan((to - from) / 4) * vec::kBulgeScale;
  if (!segment.circle->counterClockwise) bulge = -bulge;
  return vec::ArcPieceEntry(*segment.circle, {vec::RndD(end.x), vec::RndD(end.y)}, bulge,
                            std::fabs(bulge) > vec::kMaxStoredBulge * vec::kBulgeScale);
}

// What clearing does to one object, and the pieces it leaves.
struct Verdict {
  bool remove = false;
  std::vector<Bytes> pieces;
};

// Drops pieces that collapsed to a point when their ends were rounded.
void AddPiece(vec::Shape& piece, std::vector<Bytes>& pieces) {
  bool moves = false;
  for (const Entry& entry : piece.entries) {
    if (entry.x != piece.entries.front().x || entry.y != piece.entries.front().y) moves = true;
  }
  if (piece.entries.size() >= 2 && moves) pieces.push_back(vec::EncodeShape(piece));
  piece.entries.clear();
}

Verdict ClearCircle(const std::uint8_t* record, const Box& box, int variant) {
  Verdict verdict;
  vec::CircleFields fields = vec::DecodeCircle(record);
  double cx = fields.centreX;
  double cy = fields.centreY;
  double r = fields.radius;
  bool inside =
      cx - r >= box.left && cx + r <= box.right && cy - r >= box.bottom && cy + r <= box.top;
  if (inside) {
    verdict.remove = true;
    return verdict;
  }
  // Crossings with the borders, as angles about the centre.
  std::vector<double> angles;
  for (int axis = 0; axis < 2; ++axis) {
    double centreAlong = axis == 0 ? cx : cy;
    double centreAcross = axis == 0 ? cy : cx;
    double otherLo = axis == 0 ? box.bottom : box.left;
    double otherHi = axis == 0 ? box.top : box.right;
    const double lines[2] = {axis == 0 ? box.left : box.bottom, axis == 0 ? box.right : box.top};
    for (double line : lines) {
      double offset = line - centreAlong;
      if (std::fabs(offset) > r) continue;
      double h = std::sqrt(std::max(0.0, r * r - offset * offset));
      for (double sign : {-1.0, 1.0}) {
        double other = centreAcross + sign * h;
        if (other < otherLo || other > otherHi) continue;
        double x = axis == 0 ? line : other;
        double y = axis == 0 ? other : line;
        double angle = std::atan2(y - cy, x - cx);
        angles.push_back(angle < 0 ? angle + kTwoPi : angle);
      }
    }
  }
  if (angles.empty() || variant == 0) return verdict;
  if (variant == 2) {
    verdict.remove = true;
    return verdict;
  }
  if (record[0] != vec::kCircle) return verdict;
  std::sort(angles.begin(), angles.end());
  std::vector<double> unique;
  for (double a : angles) {
    if (unique.empty() || a - unique.back() > kSameCrossing) unique.push_back(a);
  }
  if (unique.size() >= 2 && kTwoPi - unique.back() + unique.front() <= kSameCrossing) {
    unique.pop_back();
  }
  // A circle that only touches the border keeps its whole.
  if (unique.size() < 2) return verdict;
  verdict.remove = true;
  ArcCircle circle{{cx, cy}, r, true};
  auto at = [&](double angle) {
    return PointD{vec::RndD(cx + r * std::cos(angle)), vec::RndD(cy + r * std::sin(angle))};
  };
  for (std::size_t i = 0; i < unique.size(); ++i) {
    double from = unique[i];
    double to = i + 1 < unique.size() ? unique[i + 1] : unique.front() + kTwoPi;
    double mid = (from + to) / 2;
    if (box.Inside({cx + r * std::cos(mid), cy + r * std::sin(mid)})) continue;
    double bulge = std::tan((to - from) / 4) * vec::kBulgeScale;
    PointD start = at(from);
    vec::Shape piece;
    piece.widthOrFill = fields.widthOrFill;
    piece.entries = {
        Entry{vec::kStart, Rnd(start.x), Rnd(start.y), 0, 0, 0},
        vec::ArcPieceEntry(circle, at(to), bulge, bulge > vec::kMaxStoredBulge * vec::kBulgeScale)};
    AddPiece(piece, verdict.pieces);
  }
  return verdict;
}

Verdict ClearPolyline(const std::uint8_t* record, const Box& box, int variant) {
  Verdict verdict;
  vec::Shape shape = vec::DecodeShape(record);
  if (shape.entries.empty()) return verdict;
  const std::vector<Entry>& entries = shape.entries;
  if (variant == 0) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!box.Inside(vec::EndPoint(entries[i]))) return verdict;
      if (i > 0 && entries[i].IsArc()) {
        PointD from = vec::EndPoint(entries[i - 1]);
        vec::Bounds extremes;
        vec::AddArcExtremes(vec::CircleOfSegment(from, entries[i]), from, vec::EndPoint(entries[i]),
                            extremes);
        if (!extremes.Empty() && !(box.Inside({extremes.left, extremes.bottom}) &&
                                   box.Inside({extremes.right, extremes.top}))) {
          return verdict;
        }
      }
    }
    verdict.remove = true;
    return verdict;
  }

  // Variants 1 and 2 follow the segments from the start, split at every
  // crossing with the border; each stretch is inside or outside by its middle.
  std::vector<Segment> segments;
  std::vector<std::vector<Stretch>> stretches;
  bool touches = entries.size() == 1 && box.Inside(vec::EndPoint(entries[0]));
  bool anyInside = touches;
  bool allInside = true;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    segments.push_back(MakeSegment(vec::EndPoint(entries[i - 1]), entries[i]));
    std::vector<double> crossings = Crossings(segments.back(), box);
    stretches.push_back(Stretches(segments.back(), crossings, box));
    if (!crossings.empty()) touches = true;
    for (const Stretch& stretch : stretches.back()) {
      anyInside = anyInside || stretch.inside;
      allInside = allInside && stretch.inside;
    }
  }
  touches = touches || anyInside;
  if (!touches) return verdict;
  if (variant == 2) {
    verdict.remove = true;
    return verdict;
  }
  // Cutting a region makes no pieces: a region wholly inside goes, one that
  // crosses the border stays as it is (as a crossing solid circle does).
  if (shape.kind == vec::kRegion) {
    verdict.remove = allInside && anyInside;
    return verdict;
  }
  // Touching the border from outside cuts nothing off.
  if (!anyInside) return verdict;
  verdict.remove = true;
  vec::Shape piece;
  piece.widthOrFill = shape.widthOrFill;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    for (const Stretch& stretch : stretches[s]) {
      if (stretch.inside) {
        AddPiece(piece, verdict.pieces);
        continue;
      }
      if (piece.entries.empty()) {
        PointD start = segments[s].At(stretch.from);
        if (stretch.from <= 0) start = segments[s].start;
        piece.entries.push_back(Entry{vec::kStart, Rnd(start.x), Rnd(start.y), 0, 0, 0});
      }
      piece.entries.push_back(PieceEntry(segments[s], stretch.from, stretch.to));
    }
  }
  AddPiece(piece, verdict.pieces);
  return verdict;
}

std::string CutFileName(unsigned counter) {
  return counter == 0 ? "cutvec.~~~" : "cutvec" + std::to_string(counter) + ".~~~";
}

void ShowMessage(unsigned id) { platform::AfxMessageBox(platform::LoadString(id)); }

}  // namespace

void CVecImage::ClearRegion(int left, int top, int right, int bottom, int variant) {
  // The objects to delete, with the number of pieces each leaves; sized for
  // every object of the image up front.
  struct Doomed {
    vec::RecordRef ref;
    std::size_t pieces;
  };
  std::vector<Doomed> doomed;
  try {
    VecObjectCounts counts = CountObjects();
    doomed.reserve(
        static_cast<std::size_t>(std::max<long long>(4, counts.circles + counts.polylines)));
  } catch (const std::bad_alloc&) {
    ShowMessage(platform::IDS_NOT_ENOUGH_MEMORY);
    return;
  }
  std::optional<platform::TempFile> file =
      platform::TempFile::Create(platform::TmpDir(), CutFileName);
  if (!file) {
    ShowMessage(platform::IDS_INVALID_TEMP_DIR);
    platform::SetTmpDir(platform::ProgramDir());
    file = platform::TempFile::Create(platform::TmpDir(), CutFileName);
    if (!file) return;
  }

  // View to record coordinates: x = vx − Ox, y = Ky − vy.
  Box box{static_cast<double>(std::min(left, right) - m_originX),
          static_cast<double>(m_ky - std::max(top, bottom)),
          static_cast<double>(std::max(left, right) - m_originX),
          static_cast<double>(m_ky - std::min(top, bottom))};
  std::size_t pieceCount = 0;
  bool written = true;
  try {
    ForEachPresent([&](vec::RecordRef ref, const std::uint8_t* record, std::size_t) {
      std::uint8_t kind = record[0];
      Verdict verdict;
      if (vec::IsCircleKind(kind)) {
        verdict = ClearCircle(record, box, variant);
      } else if (vec::IsPolylineKind(kind)) {
        verdict = ClearPolyline(record, box, variant);
      }
      if (!verdict.remove) return true;
      for (const Bytes& piece : verdict.pieces) {
        if (!platform::WriteAll(file->Fd(), piece.data(), piece.size())) {
          written = false;
          return false;
        }
      }
      pieceCount += verdict.pieces.size();
      doomed.push_back({ref, verdict.pieces.size()});
      return true;
    });
  } catch (const std::bad_alloc&) {
    ShowMessage(platform::IDS_NOT_ENOUGH_MEMORY);
    return;
  }
  if (!written) {
    ShowMessage(platform::IDS_NO_DISK_SPACE);
    return;
  }
  if (!BeginStep(static_cast<unsigned>(pieceCount), static_cast<unsigned>(doomed.size()))) return;

  // Append the pieces from the file, block by block; a record cut by the end
  // of a block moves to the front and is completed by the next read.
  std::size_t appended = 0;
  bool roomFailed = false;
  if (pieceCount > 0 && lseek(file->Fd(), 0, SEEK_SET) == 0) {
    Bytes buffer(kReadBlock);
    std::size_t held = 0;
    for (;;) {
      if (held == buffer.size()) buffer.resize(buffer.size() + kReadBlock);
      long long got = platform::ReadFull(file->Fd(), buffer.data() + held,
                                         std::min(kReadBlock, buffer.size() - held));
      if (got <= 0) break;
      held += static_cast<std::size_t>(got);
      std::size_t offset = 0;
      while (offset < held && appended < pieceCount) {
        std::size_t length = vec::CheckedRecordLength(
            std::span<const std::uint8_t>(buffer.data() + offset, held - offset));
        if (length == 0) break;
        if (!EnsureRoom(length)) {
          roomFailed = true;
          break;
        }
        AppendRecord(std::span<const std::uint8_t>(buffer.data() + offset, length));
        ++appended;
        offset += length;
      }
      if (roomFailed) break;
      std::copy(buffer.begin() + static_cast<long>(offset),
                buffer.begin() + static_cast<long>(held), buffer.begin());
      held -= offset;
    }
  }
  file.reset();

  // An object is deleted only when all its pieces are in: when the chunks
  // run out part-way, the objects whose pieces did not make it stay whole.
  std::size_t covered = 0;
  for (const Doomed& object : doomed) {
    covered += object.pieces;
    if (covered > appended) break;
    MarkReplaced(object.ref);
  }
  EndEdit();
}
