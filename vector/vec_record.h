// The byte records of a VEC image: kind letters, entry tags, little-endian
// fields, the record length rule, a reader of vertex lists and a builder of
// new records. Records look the same in memory and in the body of a VEC file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vec {

// A record reference: chunk index × 2^28 + byte offset of the record's first
// byte in its chunk.
using RecordRef = std::uint32_t;
inline constexpr RecordRef kNoRecord = 0xFFFFFFFFu;
inline constexpr unsigned kRefChunkShift = 28;
inline constexpr RecordRef kRefOffsetMask = (RecordRef{1} << kRefChunkShift) - 1;
constexpr RecordRef MakeRef(unsigned chunk, std::uint32_t offset) {
  return (static_cast<RecordRef>(chunk) << kRefChunkShift) | offset;
}
constexpr unsigned RefChunk(RecordRef ref) { return ref >> kRefChunkShift; }
constexpr std::uint32_t RefOffset(RecordRef ref) { return ref & kRefOffsetMask; }

// Bit 7 of a record's first byte: set = deleted (not drawn, picked, counted or
// saved). Entry tags never carry it.
inline constexpr std::uint8_t kDeletedMark = 0x80;

// Record kinds (first byte without the mark).
inline constexpr std::uint8_t kPolyline = 'P';     // kind, width W, vertex list
inline constexpr std::uint8_t kRegion = 'p';       // kind, fill F (0 = hole), vertex list
inline constexpr std::uint8_t kCircle = 'C';       // kind, W, R, cx, cy, 'e'
inline constexpr std::uint8_t kSolidCircle = 'c';  // kind, F, R, cx, cy, 'e'

// Vertex list entry tags.
inline constexpr std::uint8_t kStart = 'S';   // x, y
inline constexpr std::uint8_t kLine = 'L';    // end x, end y
inline constexpr std::uint8_t kBulge = 'A';   // bulge (tan(θ/4)·10000), end x, end y
inline constexpr std::uint8_t kArcCw = 'C';   // centre x, y, end x, y; clockwise (y up)
inline constexpr std::uint8_t kArcCcw = 'c';  // centre x, y, end x, y; counter-clockwise
inline constexpr std::uint8_t kEnd = 'e';

inline constexpr std::size_t kCircleRecordLength = 9;
// Records whose first byte is none of the four kinds are skipped as 2 bytes.
inline constexpr std::size_t kUnknownRecordLength = 2;

inline std::int16_t ReadI16(const std::uint8_t* bytes) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}
inline std::uint16_t ReadU16(const std::uint8_t* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}
inline void WriteU16(std::uint8_t* bytes, std::uint16_t value) {
  bytes[0] = static_cast<std::uint8_t>(value);
  bytes[1] = static_cast<std::uint8_t>(value >> 8);
}
inline void WriteI16(std::uint8_t* bytes, std::int16_t value) {
  WriteU16(bytes, static_cast<std::uint16_t>(value));
}

inline std::uint8_t KindOf(std::uint8_t firstByte) {
  return static_cast<std::uint8_t>(firstByte & ~kDeletedMark);
}
inline bool IsDeleted(const std::uint8_t* record) { return (record[0] & kDeletedMark) != 0; }
inline bool IsPolylineKind(std::uint8_t kind) { return kind == kPolyline || kind == kRegion; }
inline bool IsCircleKind(std::uint8_t kind) { return kind == kCircle || kind == kSolidCircle; }

// Bytes of a vertex list entry with this tag, the tag included ('e' is 1).
inline std::size_t EntryLength(std::uint8_t tag) {
  switch (tag) {
    case kEnd:
      return 1;
    case kBulge:
      return 7;
    case kArcCw:
    case kArcCcw:
      return 9;
    default:
      return 5;
  }
}

// Length of the record at `record`. Unchecked: the record must be well formed
// (every record in an image is: file bodies are validated when loaded).
std::size_t RecordLength(const std::uint8_t* record);

// Length of the record at the start of `bytes`, or 0 when it runs past the
// end of `bytes` (a vertex list without its 'e', a truncated circle, a lone
// unknown byte).
std::size_t CheckedRecordLength(std::span<const std::uint8_t> bytes);

// Whether `body` is a sequence of whole records, nothing left over.
bool IsWellFormedBody(std::span<const std::uint8_t> body);

// One entry of a vertex list, decoded. For the first entry (the start point)
// only x, y matter.
struct Entry {
  std::uint8_t tag = 0;
  int x = 0;  // end point (record coordinates, VEC units, y up)
  int y = 0;
  int bulge = 0;    // 'A': tan(θ/4)·10000
  int centreX = 0;  // 'C', 'c'
  int centreY = 0;
  bool IsArc() const { return tag == kBulge || tag == kArcCw || tag == kArcCcw; }
};

// Reads the entries of a polyline or region record up to its 'e'. The first
// entry read is the start point.
class EntryReader {
 public:
  // `record` points at the kind byte of a well-formed 'P' or 'p' record.
  explicit EntryReader(const std::uint8_t* record) : m_next(record + 2) {}
  // False at the 'e'.
  bool Next(Entry& entry);
  // The byte of the entry that Next returns next.
  const std::uint8_t* Position() const { return m_next; }

 private:
  const std::uint8_t* m_next;
};

Entry DecodeEntry(const std::uint8_t* entry);

// Circle and solid circle fields.
struct CircleFields {
  int widthOrFill = 0;
  int radius = 0;
  int centreX = 0;
  int centreY = 0;
};
CircleFields DecodeCircle(const std::uint8_t* record);

// Builds records byte by byte, for tools, tests and generators. Coordinates
// are record coordinates and are stored as 16-bit values (truncated).
class RecordBuilder {
 public:
  RecordBuilder& Polyline(int width) { return Begin(kPolyline, width); }
  RecordBuilder& Region(int fill) { return Begin(kRegion, fill); }
  RecordBuilder& Start(int x, int y) { return Point(kStart, x, y); }
  RecordBuilder& Line(int x, int y) { return Point(kLine, x, y); }
  RecordBuilder& Bulge(int bulge, int x, int y);
  RecordBuilder& ArcByCentre(bool clockwise, int centreX, int centreY, int x, int y);
  RecordBuilder& End();
  RecordBuilder& Circle(int width, int radius, int centreX, int centreY) {
    return CircleRecord(kCircle, width, radius, centreX, centreY);
  }
  RecordBuilder& SolidCircle(int fill, int radius, int centreX, int centreY) {
    return CircleRecord(kSolidCircle, fill, radius, centreX, centreY);
  }
  RecordBuilder& Byte(std::uint8_t value) {
    m_bytes.push_back(value);
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
  std::vector<std::uint8_t> Take() { return std::move(m_bytes); }
  void Clear() { m_bytes.clear(); }

 private:
  RecordBuilder& Begin(std::uint8_t kind, int widthOrFill);
  RecordBuilder& Point(std::uint8_t tag, int x, int y);
  RecordBuilder& CircleRecord(std::uint8_t kind, int widthOrFill, int radius, int centreX,
                              int centreY);
  void Put16(int value);

  std::vector<std::uint8_t> m_bytes;
};

}  // namespace vec
