// The byte coding of a stroke record: one full first point and a 4-byte delta
// entry for every further point. Tracer's stroke lists and the raw vector file
// rrr.vrt hold records in exactly this layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace converters {

inline constexpr std::size_t kRecordHeaderBytes = 32;
inline constexpr std::size_t kFirstPointBytes = 16;
inline constexpr std::size_t kDeltaEntryBytes = 4;
// A record of one point: header and first point, no delta entries.
inline constexpr std::size_t kMinRecordBytes = kRecordHeaderBytes + kFirstPointBytes;
// The length field is 16 bits, so a record holds at most this many points.
inline constexpr std::size_t kMaxRecordPoints = (0xFFFF - kMinRecordBytes) / kDeltaEntryBytes + 1;

// A nibble holds a side-point step of -8 … +7 half pixels. Tracer keeps its
// steps within ±7 (the step limit below), so -8 only appears in foreign files.
inline constexpr int kMinNibbleStep = -8;
inline constexpr int kMaxNibbleStep = 7;
inline constexpr int kStepLimit = 7;

// Byte offsets of the record header fields.
namespace record_field {
inline constexpr std::size_t kTag = 0;
inline constexpr std::size_t kLength = 4;
inline constexpr std::size_t kBaseWidth = 6;
inline constexpr std::size_t kStartMark = 10;
inline constexpr std::size_t kClosureMark = 12;
inline constexpr std::size_t kState = 14;
inline constexpr std::size_t kStartEndRef = 16;
inline constexpr std::size_t kFinishEndRef = 20;
inline constexpr std::size_t kSerial = 28;
inline constexpr std::size_t kQuality = 30;
inline constexpr std::size_t kFirstPoint = 32;
inline constexpr std::size_t kDeltas = 48;
}  // namespace record_field

// Two-character marks as the little-endian words the record stores.
inline constexpr std::uint16_t kStartUnlinkableMark = 0x7373;  // "ss"
inline constexpr std::uint16_t kClosedMark = 0x4343;           // "CC"
inline constexpr std::uint16_t kDeletedState = 0x7878;         // "xx"
inline constexpr std::uint16_t kHandledState = 0x3131;         // "11"

enum class StrokeKind : std::uint8_t {
  kOrdinary,  // tag "PPPP"
  kResidue,   // tag "pppp"
};

// One cross-section of the line: its two side points and widths.
struct StrokePoint {
  // Side points in half pixels relative to the record's origin. Held in 32
  // bits: only the first point must fit the 16-bit fields.
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // Width and working width minus the record's base width, eighths of a
  // pixel. Delta entries store only the working width (as a signed byte);
  // decoding gives both fields that value for every point after the first.
  std::int16_t widthDelta = 0;
  std::int16_t workWidthDelta = 0;
  // Tracer's mark byte of the point; the first point stores none.
  std::uint8_t mark = 0;

  bool operator==(const StrokePoint&) const = default;
};

// A decoded stroke record.
struct StrokeRecord {
  StrokeKind kind = StrokeKind::kOrdinary;
  std::uint16_t baseWidth = 8;    // eighths of a pixel
  std::uint16_t startMark = 0;    // kStartUnlinkableMark or 0
  std::uint16_t closureMark = 0;  // kClosedMark or 0
  std::uint16_t state = 0;
  std::uint32_t startEndRef = 0;
  std::uint32_t finishEndRef = 0;
  std::uint16_t serial = 0;
  std::uint16_t quality = 0;
  // Left column and bottom row (counted upwards) of the tile that finished
  // the stroke, pixels; 0 while the record lives in a tile's list.
  std::int16_t originX = 0;
  std::int16_t originY = 0;
  std::vector<StrokePoint> points;

  bool operator==(const StrokeRecord&) const = default;
};

// L = 48 + 4·(n − 1) for n ≥ 1 points.
constexpr std::size_t RecordLength(std::size_t pointCount) {
  return kMinRecordBytes + kDeltaEntryBytes * (pointCount - 1);
}
// The number of whole points a record of `length` ≥ 48 bytes holds.
constexpr std::size_t RecordPointCount(std::size_t length) {
  return 1 + (length - kMinRecordBytes) / kDeltaEntryBytes;
}

// One delta byte: ((dx + 8) << 4) | (dy + 8), each step in -8 … +7.
constexpr std::uint8_t EncodeStepByte(int dx, int dy) {
  return static_cast<std::uint8_t>(((dx + 8) << 4) | (dy + 8));
}
constexpr int StepX(std::uint8_t byte) { return (byte >> 4) - 8; }
constexpr int StepY(std::uint8_t byte) { return (byte & 0x0F) - 8; }

// Tracer's step limit: wherever a side coordinate moves by more than 7 half
// pixels from one point to the next, a point is inserted between them whose
// side coordinates are the rounded-up averages (a + b + 1) >> 1 and whose
// other fields are the later neighbour's; the step into the new point is
// tested again. False (points unchanged) when the result would exceed
// `maxPoints`.
bool ApplyStepLimit(std::vector<StrokePoint>& points, std::size_t maxPoints);
// Whether no side coordinate moves by more than the step limit from `from`
// to `to`.
inline bool WithinStepLimit(const StrokePoint& from, const StrokePoint& to) {
  auto fits = [](std::int32_t a, std::int32_t b) {
    const std::int64_t step = static_cast<std::int64_t>(b) - a;
    return step >= -kStepLimit && step <= kStepLimit;
  };
  return fits(from.x1, to.x1) && fits(from.y1, to.y1) && fits(from.x2, to.x2) &&
         fits(from.y2, to.y2);
}

// Codes `record` into dest, which must hold RecordLength(n) bytes. Widths that
// do not fit their fields are clamped. Returns the length, or 0 when the record
// cannot be coded: no points, more than kMaxRecordPoints, a first point outside
// 16 bits or a step outside -8 … +7 (apply the step limit first).
std::size_t EncodeRecord(const StrokeRecord& record, std::span<std::uint8_t> dest);
// The two parts of EncodeRecord, for a coder that makes its points one at a
// time: the header and the first point of a record of `pointCount` points
// (kMinRecordBytes at `out`; false when the first point does not fit 16
// bits), and the delta entry at `delta` of the step from `a` to `b` (each
// step within -8 … +7).
bool EncodeRecordHead(const StrokeRecord& record, const StrokePoint& first, std::size_t pointCount,
                      std::uint8_t* out);
inline void EncodeDeltaEntry(const StrokePoint& a, const StrokePoint& b, std::uint8_t* delta) {
  delta[0] = EncodeStepByte(b.x1 - a.x1, b.y1 - a.y1);
  delta[1] = EncodeStepByte(b.x2 - a.x2, b.y2 - a.y2);
  // A width that does not fit the signed byte is clamped, not wrapped: a
  // wrapped value would turn a wide blob into a negative width.
  const int width = b.workWidthDelta < -128  ? -128
                    : b.workWidthDelta > 127 ? 127
                                             : b.workWidthDelta;
  delta[2] = static_cast<std::uint8_t>(static_cast<std::int8_t>(width));
  delta[3] = b.mark;
}
// Appends the coded record to `out`; false (out unchanged) when not codable.
bool AppendRecord(const StrokeRecord& record, std::vector<std::uint8_t>& out);

// Decodes the record at the start of `bytes`. False when its length field is
// below 48 or reaches beyond `bytes`; bytes past the last whole delta entry
// inside the length are ignored.
bool DecodeRecord(std::span<const std::uint8_t> bytes, StrokeRecord& out);

// Little-endian field access shared by the coding and the file.
inline std::uint16_t ReadU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::int16_t ReadI16(const std::uint8_t* at) {
  return static_cast<std::int16_t>(ReadU16(at));
}
inline std::uint32_t ReadU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
inline void WriteU16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void WriteI16(std::uint8_t* at, std::int16_t value) {
  WriteU16(at, static_cast<std::uint16_t>(value));
}
inline void WriteU32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace converters
