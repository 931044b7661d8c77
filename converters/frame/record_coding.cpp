// Coding and decoding of stroke records.
#include "converters/frame/record_coding.h"

#include <cstring>
#include <limits>

namespace converters {
namespace {

// Converts stroke records between their in-memory form and the packed bytes of the raw vector
// file. A record is a fixed head with the first point in full, followed by one small delta entry
// for each further point, so consecutive points may differ only by steps that fit a nibble.
// ApplyStepLimit inserts points until that holds; the encoder merely checks it and refuses a
// record that breaks it. Decoding adds the steps up again from the first point.
constexpr char kOrdinaryTag[4] = {'P', 'P', 'P', 'P'};
constexpr char kResidueTag[4] = {'p', 'p', 'p', 'p'};

// Halves round towards plus infinity: 3 and 6 give 5, -3 and -6 give -4. The 64-bit sum cannot
// overflow for any pair of 32-bit values.
std::int32_t RoundedUpAverage(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(a) + b + 1) >> 1);
}

// Takes 64 bits so that callers can pass the difference of any two 32-bit coordinates without
// overflow.
bool FitsNibble(std::int64_t step) { return step >= kMinNibbleStep && step <= kMaxNibbleStep; }

bool FitsI16(std::int32_t value) {
  return value >= std::numeric_limits<std::int16_t>::min() &&
         value <= std::numeric_limits<std::int16_t>::max();
}

}  // namespace

// Makes neighbouring points close enough to be coded as deltas by inserting midpoints. Original
// points all stay, in their order. False means the result would need more than `maxPoints`;
// `points` is then unchanged, because the new list replaces it only at the very end.
bool ApplyStepLimit(std::vector<StrokePoint>& points, std::size_t maxPoints) {
  if (points.size() < 2) return points.size() <= maxPoints;
  // Most strokes keep the limit already: then nothing is inserted and
  // nothing copied.
  std::size_t kept = 1;
  while (kept < points.size() && WithinStepLimit(points[kept - 1], points[kept])) ++kept;
  if (kept == points.size()) return points.size() <= maxPoints;
  std::vector<StrokePoint> limited;
  // The extra quarter is only a first guess; the list grows further when more points are inserted.
  limited.reserve(points.size() + points.size() / 4);
  limited.push_back(points.front());
  // Targets still to be reached from limited.back(); the top is the nearest.
  // Each inserted point halves the step, so the stack stays shallow.
  std::vector<StrokePoint> pending;
  for (std::size_t i = 1; i < points.size(); ++i) {
    pending.push_back(points[i]);
    // Going from x1 = 0 to 40, if the step is too long, 20 is pushed above 40; if 0 to 20 is still
    // too long, 10 goes above that. Once 10 is reached it is popped and 20 is tried from there, so
    // the points come out in order.
    while (!pending.empty()) {
      const StrokePoint& target = pending.back();
      if (WithinStepLimit(limited.back(), target)) {
        if (limited.size() == maxPoints) return false;
        limited.push_back(target);
        pending.pop_back();
        continue;
      }
      // Starting from a copy gives the inserted point the widths and mark of the point it leads
      // to; only the four coordinates are averaged.
      StrokePoint middle = target;
      const StrokePoint& from = limited.back();
      middle.x1 = RoundedUpAverage(from.x1, target.x1);
      middle.y1 = RoundedUpAverage(from.y1, target.y1);
      middle.x2 = RoundedUpAverage(from.x2, target.x2);
      middle.y2 = RoundedUpAverage(from.y2, target.y2);
      // `target` refers into `pending`, and this push may move the storage, so the reference must
      // not be used after it.
      pending.push_back(middle);
    }
  }
  points = std::move(limited);
  return true;
}

// Returns the number of bytes written, or 0 for a refusal. Every check, including the range check
// in EncodeRecordHead, comes before the first write, so a refusal leaves `dest` untouched.
std::size_t EncodeRecord(const StrokeRecord& record, std::span<std::uint8_t> dest) {
  const std::vector<StrokePoint>& points = record.points;
  if (points.empty() || points.size() > kMaxRecordPoints) return 0;
  const std::size_t length = RecordLength(points.size());
  if (dest.size() < length) return 0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const StrokePoint& a = points[i - 1];
    const StrokePoint& b = points[i];
    if (!FitsNibble(static_cast<std::int64_t>(b.x1) - a.x1) ||
        !FitsNibble(static_cast<std::int64_t>(b.y1) - a.y1) ||
        !FitsNibble(static_cast<std::int64_t>(b.x2) - a.x2) ||
        !FitsNibble(static_cast<std::int64_t>(b.y2) - a.y2)) {
      return 0;
    }
  }

  std::uint8_t* out = dest.data();
  if (!EncodeRecordHead(record, points.front(), points.size(), out)) return 0;
  std::uint8_t* delta = out + record_field::kDeltas;
  for (std::size_t i = 1; i < points.size(); ++i, delta += kDeltaEntryBytes) {
    EncodeDeltaEntry(points[i - 1], points[i], delta);
  }
  return length;
}

// Writes the part before the deltas. The caller must provide at least kMinRecordBytes at `out` and
// a point count whose record length fits the 16-bit length field, since neither is checked here.
// Only the first point needs 16-bit coordinates, as later ones are stored as steps.
bool EncodeRecordHead(const StrokeRecord& record, const StrokePoint& first, std::size_t pointCount,
                      std::uint8_t* out) {
  if (!FitsI16(first.x1) || !FitsI16(first.y1) || !FitsI16(first.x2) || !FitsI16(first.y2)) {
    return false;
  }
  const std::size_t length = RecordLength(pointCount);
  // Gives any head byte that no field below covers a fixed value, so equal records produce equal
  // bytes.
  std::memset(out, 0, kMinRecordBytes);
  std::memcpy(out + record_field::kTag,
              record.kind == StrokeKind::kResidue ? kResidueTag : kOrdinaryTag, 4);
  WriteU16(out + record_field::kLength, static_cast<std::uint16_t>(length));
  WriteU16(out + record_field::kBaseWidth, record.baseWidth);
  WriteU16(out + record_field::kStartMark, record.startMark);
  WriteU16(out + record_field::kClosureMark, record.closureMark);
  WriteU16(out + record_field::kState, record.state);
  WriteU32(out + record_field::kStartEndRef, record.startEndRef);
  WriteU32(out + record_field::kFinishEndRef, record.finishEndRef);
  WriteU16(out + record_field::kSerial, record.serial);
  WriteU16(out + record_field::kQuality, record.quality);

  std::uint8_t* point = out + record_field::kFirstPoint;
  WriteI16(point + 0, static_cast<std::int16_t>(first.x1));
  WriteI16(point + 2, static_cast<std::int16_t>(first.y1));
  WriteI16(point + 4, static_cast<std::int16_t>(first.x2));
  WriteI16(point + 6, static_cast<std::int16_t>(first.y2));
  WriteI16(point + 8, first.widthDelta);
  WriteI16(point + 10, first.workWidthDelta);
  WriteI16(point + 12, record.originX);
  WriteI16(point + 14, record.originY);
  return true;
}

bool AppendRecord(const StrokeRecord& record, std::vector<std::uint8_t>& out) {
  // Tested before the resize, because the length to reserve is computed from the point count.
  if (record.points.empty() || record.points.size() > kMaxRecordPoints) return false;
  const std::size_t start = out.size();
  out.resize(start + RecordLength(record.points.size()));
  if (EncodeRecord(record, std::span(out).subspan(start)) == 0) {
    // Cuts the output back to its former size, so records appended earlier survive a refusal
    // intact.
    out.resize(start);
    return false;
  }
  return true;
}

bool DecodeRecord(std::span<const std::uint8_t> bytes, StrokeRecord& out) {
  if (bytes.size() < kMinRecordBytes) return false;
  const std::uint8_t* in = bytes.data();
  const std::size_t length = ReadU16(in + record_field::kLength);
  if (length < kMinRecordBytes || length > bytes.size()) return false;

  // Only the exact residue tag selects kResidue; any other four bytes, even a damaged tag, decode
  // as an ordinary stroke.
  out.kind = std::memcmp(in + record_field::kTag, kResidueTag, 4) == 0 ? StrokeKind::kResidue
                                                                       : StrokeKind::kOrdinary;
  out.baseWidth = ReadU16(in + record_field::kBaseWidth);
  out.startMark = ReadU16(in + record_field::kStartMark);
  out.closureMark = ReadU16(in + record_field::kClosureMark);
  out.state = ReadU16(in + record_field::kState);
  out.startEndRef = ReadU32(in + record_field::kStartEndRef);
  out.finishEndRef = ReadU32(in + record_field::kFinishEndRef);
  out.serial = ReadU16(in + record_field::kSerial);
  out.quality = ReadU16(in + record_field::kQuality);

  const std::uint8_t* point = in + record_field::kFirstPoint;
  out.originX = ReadI16(point + 12);
  out.originY = ReadI16(point + 14);
  const std::size_t count = RecordPointCount(length);
  out.points.resize(count);
  StrokePoint current;
  current.x1 = ReadI16(point + 0);
  current.y1 = ReadI16(point + 2);
  current.x2 = ReadI16(point + 4);
  current.y2 = ReadI16(point + 6);
  current.widthDelta = ReadI16(point + 8);
  current.workWidthDelta = ReadI16(point + 10);
  // The head has no field for the first point's mark, so a mark set there before coding comes back
  // as 0.
  current.mark = 0;
  out.points[0] = current;
  const std::uint8_t* delta = in + record_field::kDeltas;
  for (std::size_t i = 1; i < count; ++i, delta += kDeltaEntryBytes) {
    // Steps add up along the stroke: from x1 = 100, steps of 3 and -2 give 103 and then 101.
    // DecodeCentres sums the same bytes in the same way, so the two must be changed together.
    current.x1 += StepX(delta[0]);
    current.y1 += StepY(delta[0]);
    current.x2 += StepX(delta[1]);
    current.y2 += StepY(delta[1]);
    // Unlike the coordinates, the width is a value of its own for each point, not a step. The byte
    // is signed: 0xFE reads as -2. An entry has one width byte, so both width fields receive it.
    current.widthDelta = static_cast<std::int8_t>(delta[2]);
    current.workWidthDelta = current.widthDelta;
    current.mark = delta[3];
    out.points[i] = current;
  }
  return true;
}

}  // namespace converters
