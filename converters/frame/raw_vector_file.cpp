// Reading and writing the raw vector file.
#include "converters/frame/raw_vector_file.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"

namespace converters {
namespace {

// Turns the bytes of a raw vector file into a header, a run of record slots and centre points, and
// writes such a file through a buffer. On reading, the header is copied out first, then the walker
// steps from length field to length field and hands out views into the file's bytes. A whole
// record becomes centre points in the frame taken from the header. On writing, header and records
// all pass through Put, which keeps their order, and a final Flush is needed to get the last
// buffered bytes out.
constexpr std::size_t kRlcPathBytes = 256;
constexpr std::size_t kWriteBufferBytes = 64 * 1024;
// The smallest length that moves the walk past the kind tag.
constexpr std::size_t kMinWalkableLength = 4;
constexpr std::size_t kLengthFieldEnd = record_field::kLength + 2;

}  // namespace

std::optional<RawVectorHeader> RawVectorHeader::FromBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kRawVectorHeaderBytes) return std::nullopt;
  RawVectorHeader header;
  std::memcpy(header.m_bytes.data(), bytes.data(), kRawVectorHeaderBytes);
  return header;
}

std::string RawVectorHeader::RlcPath() const {
  const auto* begin = reinterpret_cast<const char*>(&m_bytes[kRlcPath]);
  // The bound keeps the scan inside the field when a damaged header has no NUL in it.
  return std::string(begin, strnlen(begin, kRlcPathBytes));
}

void RawVectorHeader::SetRlcPath(std::string_view path) {
  // One byte is held back for the NUL: a path of 300 characters is cut to 255. Clearing the whole
  // field first also wipes the tail of a longer path stored earlier.
  std::size_t count = std::min(path.size(), kRlcPathBytes - 1);
  std::memset(&m_bytes[kRlcPath], 0, kRlcPathBytes);
  std::memcpy(&m_bytes[kRlcPath], path.data(), count);
}

void RawVectorHeader::SetRegion(std::int16_t left, std::int16_t bottom, std::int16_t right,
                                std::int16_t top) {
  WriteI16(&m_bytes[kRegionLeft], left);
  WriteI16(&m_bytes[kRegionBottom], bottom);
  WriteI16(&m_bytes[kRegionRight], right);
  WriteI16(&m_bytes[kRegionTop], top);
}

void RawVectorHeader::SetWindowCentre(std::uint16_t x, std::uint16_t y) {
  WriteU16(&m_bytes[kWindowX], x);
  WriteU16(&m_bytes[kWindowY], y);
}

void RawVectorHeader::SetImageSize(std::uint16_t width, std::uint16_t height) {
  WriteU16(&m_bytes[kWidth], width);
  WriteU16(&m_bytes[kHeight], height);
}

bool RecordWalker::Next(RecordSlot& slot) {
  const std::size_t size = m_data.size();
  // The first test must come first: with data shorter than the header the offset lies beyond the
  // end, and the unsigned subtraction would wrap to a huge remainder.
  if (m_offset >= size || size - m_offset < kLengthFieldEnd) return false;
  const std::size_t length = ReadU16(m_data.data() + m_offset + record_field::kLength);
  if (length < kMinWalkableLength) {
    // Moving to the end makes every later call return false too, instead of reading the same bad
    // length again.
    m_offset = size;
    return false;
  }
  slot.offset = m_offset;
  slot.length = length;
  const std::size_t remaining = size - m_offset;
  // In a file of 660 bytes a record of length 100 at 512 is whole and moves the walk to 612. If
  // the next length says 60, only 48 bytes remain, so the slot is kPastEnd with those 48 bytes and
  // the call after it returns false.
  if (length > remaining) {
    slot.status = RecordStatus::kPastEnd;
    slot.bytes = m_data.subspan(m_offset);
    m_offset = size;
    return true;
  }
  if (length < kMinRecordBytes) {
    slot.status = RecordStatus::kTooShort;
    // Cleared explicitly because callers reuse one slot, which would otherwise still show the
    // previous record's bytes.
    slot.bytes = {};
  } else {
    slot.status = RecordStatus::kWhole;
    slot.bytes = m_data.subspan(m_offset, length);
  }
  m_offset += length;
  return true;
}

std::optional<RawVectorFile> RawVectorFile::Read(const std::string& path) {
  std::optional<std::vector<std::uint8_t>> bytes = platform::ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return FromBytes(std::move(*bytes));
}

std::optional<RawVectorFile> RawVectorFile::FromBytes(std::vector<std::uint8_t> bytes) {
  std::optional<RawVectorHeader> header = RawVectorHeader::FromBytes(bytes);
  if (!header) return std::nullopt;
  // The header holds its own copy of its 512 bytes, so the vector can be moved. The file keeps all
  // bytes, header included, because the walker's offsets count from the start of the file.
  return RawVectorFile(*header, std::move(bytes));
}

std::size_t RawVectorFile::RecordCount() const {
  std::size_t count = 0;
  RecordWalker walker = Walk();
  RecordSlot slot;
  while (walker.Next(slot)) ++count;
  return count;
}

CentreFrame CentreFrame::FromHeader(const RawVectorHeader& header) {
  CentreFrame frame;
  frame.shift = header.DoubleSizeShift();
  // The integer division drops the remainder before multiplying, so a width of 1003 gives 1000,
  // not 1003.
  frame.originX = 4 * (header.Width() / 4);
  frame.originY = 4 * (header.Height() / 4);
  return frame;
}

bool DecodeCentres(std::span<const std::uint8_t> record, const CentreFrame& frame,
                   std::vector<CentrePoint>& out) {
  if (record.size() < kMinRecordBytes) return false;
  const std::uint8_t* in = record.data();
  const std::size_t length = ReadU16(in + record_field::kLength);
  // The length field decides how much is decoded; bytes of the span beyond it are ignored. Both
  // bounds are needed before any point is read, and a refusal here leaves `out` as it was.
  if (length < kMinRecordBytes || length > record.size()) return false;
  const std::size_t count = RecordPointCount(length);
  out.resize(count);

  const std::uint8_t* point = in + record_field::kFirstPoint;
  // Held in 32 bits because only the first point is stored as 16-bit values; the added steps may
  // carry later ones out of that range.
  std::int32_t x1 = ReadI16(point + 0);
  std::int32_t y1 = ReadI16(point + 2);
  std::int32_t x2 = ReadI16(point + 4);
  std::int32_t y2 = ReadI16(point + 6);
  const std::int32_t originX = 8 * static_cast<std::int32_t>(ReadI16(point + 12));
  const std::int32_t originY = 8 * static_cast<std::int32_t>(ReadI16(point + 14));
  const int shift = frame.shift;
  // Captures the running coordinates by reference, so each call uses their current values. With x1
  // = 10, x2 = 13, a stored origin of 5, shift 1 and a frame origin of 1000, X is (46 + 40) >> 1 =
  // 43, minus 1000 = -957.
  auto centre = [&](CentrePoint& centrePoint) {
    // The shift is arithmetic: negative coordinates round towards minus
    // infinity, as the single-size image expects.
    centrePoint.x = ((2 * (x1 + x2) + originX) >> shift) - frame.originX;
    centrePoint.y = ((2 * (y1 + y2) + originY) >> shift) - frame.originY;
  };
  centre(out[0]);
  const std::uint8_t* delta = in + record_field::kDeltas;
  for (std::size_t i = 1; i < count; ++i, delta += kDeltaEntryBytes) {
    x1 += StepX(delta[0]);
    y1 += StepY(delta[0]);
    x2 += StepX(delta[1]);
    y2 += StepY(delta[1]);
    centre(out[i]);
  }
  return true;
}

RawVectorWriter::RawVectorWriter(int fd) : m_fd(fd) { m_buffer.reserve(kWriteBufferBytes); }

bool RawVectorWriter::WriteHeader(const RawVectorHeader& header) { return Put(header.Bytes()); }

bool RawVectorWriter::WriteRecord(const StrokeRecord& record) {
  m_record.clear();
  // A record that cannot be coded leaves the writer usable: m_failed stays false and nothing
  // reaches the buffer.
  if (!AppendRecord(record, m_record)) return false;
  return Put(m_record);
}

bool RawVectorWriter::WriteRecordBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMinRecordBytes ||
      ReadU16(bytes.data() + record_field::kLength) != bytes.size()) {
    return false;
  }
  return Put(bytes);
}

bool RawVectorWriter::Put(std::span<const std::uint8_t> bytes) {
  if (m_failed) return false;
  // With 65000 bytes held, 600 more would pass 65536, so the held bytes go out first; a sum of
  // exactly 65536 still fits. This keeps the buffer within its reserved capacity and the output in
  // call order.
  if (m_buffer.size() + bytes.size() > kWriteBufferBytes && !Flush()) return false;
  if (bytes.size() >= kWriteBufferBytes) {
    if (!platform::WriteAll(m_fd, bytes.data(), bytes.size())) m_failed = true;
    return !m_failed;
  }
  m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
  return true;
}

// The destructor does not call this, so the owner must do so, and check the result, before the
// descriptor is closed. After a failure the buffer is kept but never written again, since part of
// it may already be in the file.
bool RawVectorWriter::Flush() {
  if (m_failed) return false;
  if (!m_buffer.empty() && !platform::WriteAll(m_fd, m_buffer.data(), m_buffer.size())) {
    m_failed = true;
    return false;
  }
  m_buffer.clear();
  return true;
}

}  // namespace converters
