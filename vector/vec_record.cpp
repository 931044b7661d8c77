// The record length rule, vertex list decoding and record building.
#include "vector/vec_record.h"

namespace vec {

// Measures, checks, decodes and builds records byte by byte. RecordLength relies on the closing
// 'e' being there, while CheckedRecordLength applies the same rule within a given number of bytes.
// Reading a vertex list alternates DecodeEntry and EntryLength, so the field offsets in the one
// must agree with the sizes in the other. The builder writes this same layout and leaves the order
// of its calls to the caller.
std::size_t RecordLength(const std::uint8_t* record) {
  std::uint8_t kind = KindOf(record[0]);
  if (IsCircleKind(kind)) return kCircleRecordLength;
  if (!IsPolylineKind(kind)) return kUnknownRecordLength;
  std::size_t length = 2;
  for (;;) {
    std::uint8_t tag = record[length];
    length += EntryLength(tag);
    if (tag == kEnd) return length;
  }
}

std::size_t CheckedRecordLength(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return 0;
  std::uint8_t kind = KindOf(bytes[0]);
  std::size_t length = kUnknownRecordLength;
  if (IsCircleKind(kind)) {
    length = kCircleRecordLength;
  } else if (IsPolylineKind(kind)) {
    length = 2;
    for (;;) {
      // An entry cut off by the end moves the length past it, so this test has to come before the
      // next tag is read.
      if (length >= bytes.size()) return 0;
      std::uint8_t tag = bytes[length];
      length += EntryLength(tag);
      if (tag == kEnd) break;
    }
  }
  // Circles and unknown kinds meet the size only here: a circle with 5 bytes left gives 0.
  return length <= bytes.size() ? length : 0;
}

// An empty body is well formed.
bool IsWellFormedBody(std::span<const std::uint8_t> body) {
  std::size_t offset = 0;
  while (offset < body.size()) {
    std::size_t length = CheckedRecordLength(body.subspan(offset));
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

Entry DecodeEntry(const std::uint8_t* entry) {
  Entry decoded;
  decoded.tag = entry[0];
  switch (decoded.tag) {
    case kEnd:
      break;
    case kBulge:
      decoded.bulge = ReadI16(entry + 1);
      decoded.x = ReadI16(entry + 3);
      decoded.y = ReadI16(entry + 5);
      break;
    case kArcCw:
    case kArcCcw:
      decoded.centreX = ReadI16(entry + 1);
      decoded.centreY = ReadI16(entry + 3);
      decoded.x = ReadI16(entry + 5);
      decoded.y = ReadI16(entry + 7);
      break;
    // Any other tag is read like a line, matching the 5 bytes EntryLength gives it.
    default:
      decoded.x = ReadI16(entry + 1);
      decoded.y = ReadI16(entry + 3);
      break;
  }
  return decoded;
}

bool EntryReader::Next(Entry& entry) {
  // The reader stays on the 'e', so further calls return false again and leave the entry as it
  // was.
  if (*m_next == kEnd) return false;
  entry = DecodeEntry(m_next);
  m_next += EntryLength(entry.tag);
  return true;
}

CircleFields DecodeCircle(const std::uint8_t* record) {
  // The radius is unsigned, up to 65535, while the centre is signed.
  return CircleFields{record[1], ReadU16(record + 2), ReadI16(record + 4), ReadI16(record + 6)};
}

// The low byte goes first, and higher bits are dropped: -2 becomes FE FF, 65541 becomes 05 00.
void RecordBuilder::Put16(int value) {
  auto bits = static_cast<std::uint16_t>(value);
  m_bytes.push_back(static_cast<std::uint8_t>(bits));
  m_bytes.push_back(static_cast<std::uint8_t>(bits >> 8));
}

RecordBuilder& RecordBuilder::Begin(std::uint8_t kind, int widthOrFill) {
  m_bytes.push_back(kind);
  // Only the low 8 bits are kept, so 300 is stored as 44.
  m_bytes.push_back(static_cast<std::uint8_t>(widthOrFill));
  return *this;
}

RecordBuilder& RecordBuilder::Point(std::uint8_t tag, int x, int y) {
  m_bytes.push_back(tag);
  Put16(x);
  Put16(y);
  return *this;
}

RecordBuilder& RecordBuilder::Bulge(int bulge, int x, int y) {
  m_bytes.push_back(kBulge);
  Put16(bulge);
  Put16(x);
  Put16(y);
  return *this;
}

RecordBuilder& RecordBuilder::ArcByCentre(bool clockwise, int centreX, int centreY, int x, int y) {
  m_bytes.push_back(clockwise ? kArcCw : kArcCcw);
  Put16(centreX);
  Put16(centreY);
  Put16(x);
  Put16(y);
  return *this;
}

RecordBuilder& RecordBuilder::End() {
  m_bytes.push_back(kEnd);
  return *this;
}

RecordBuilder& RecordBuilder::CircleRecord(std::uint8_t kind, int widthOrFill, int radius,
                                           int centreX, int centreY) {
  m_bytes.push_back(kind);
  m_bytes.push_back(static_cast<std::uint8_t>(widthOrFill));
  Put16(radius);
  Put16(centreX);
  Put16(centreY);
  m_bytes.push_back(kEnd);
  return *this;
}

}  // namespace vec
