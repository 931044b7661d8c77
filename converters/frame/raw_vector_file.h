// The raw vector file rrr.vrt: the hand-over from Tracer to Chainer. A
// 512-byte job header followed directly by stroke records (record_coding.h);
// no count and no terminator, the last record ends at the end of the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "converters/frame/record_coding.h"

namespace converters {

inline constexpr char kRawVectorFileName[] = "rrr.vrt";
inline constexpr std::size_t kRawVectorHeaderBytes = 512;

// The header: a copy of the first 512 bytes of Tracer's job, with the image
// size filled in and the region made exclusive, doubled and clamped. The bytes
// are kept as they stand; the accessors read and write the named fields.
class RawVectorHeader {
 public:
  // Byte offsets of the fields.
  static constexpr std::size_t kRlcPath = 0x000;  // 256 bytes, NUL-terminated
  static constexpr std::size_t kRegionLeft = 0x100;
  static constexpr std::size_t kRegionBottom = 0x102;
  static constexpr std::size_t kRegionRight = 0x104;
  static constexpr std::size_t kRegionTop = 0x106;
  static constexpr std::size_t kJobByte = 0x108;
  static constexpr std::size_t kDoubleSize = 0x109;
  static constexpr std::size_t kWindowX = 0x10a;
  static constexpr std::size_t kWindowY = 0x10c;
  static constexpr std::size_t kHeight = 0x10e;
  static constexpr std::size_t kWidth = 0x110;

  RawVectorHeader() = default;  // all zero
  // From the first 512 bytes of `bytes` (a job file or a raw vector file);
  // nullopt when there are fewer.
  static std::optional<RawVectorHeader> FromBytes(std::span<const std::uint8_t> bytes);

  const std::array<std::uint8_t, kRawVectorHeaderBytes>& Bytes() const { return m_bytes; }

  // The text before the first NUL (all 256 bytes when there is none).
  std::string RlcPath() const;
  // Stores at most 255 characters and NUL-fills the rest of the field.
  void SetRlcPath(std::string_view path);

  // Region in pixels, y counted upwards from the image's bottom row; right and
  // top exclusive.
  std::int16_t RegionLeft() const { return ReadI16(&m_bytes[kRegionLeft]); }
  std::int16_t RegionBottom() const { return ReadI16(&m_bytes[kRegionBottom]); }
  std::int16_t RegionRight() const { return ReadI16(&m_bytes[kRegionRight]); }
  std::int16_t RegionTop() const { return ReadI16(&m_bytes[kRegionTop]); }
  void SetRegion(std::int16_t left, std::int16_t bottom, std::int16_t right, std::int16_t top);

  // The stored flag byte: 1 when the RLC image was written at double size.
  std::uint8_t DoubleSizeFlag() const { return m_bytes[kDoubleSize]; }
  // The flag as the shift count s of the converters: 1 for any non-zero byte,
  // so that a damaged flag can never become a larger shift.
  int DoubleSizeShift() const { return m_bytes[kDoubleSize] != 0 ? 1 : 0; }
  void SetDoubleSize(bool on) { m_bytes[kDoubleSize] = on ? 1 : 0; }

  // Screen point over which the converters centre their progress window.
  std::uint16_t WindowX() const { return ReadU16(&m_bytes[kWindowX]); }
  std::uint16_t WindowY() const { return ReadU16(&m_bytes[kWindowY]); }
  void SetWindowCentre(std::uint16_t x, std::uint16_t y);

  // Image size in pixels (doubled in double-size mode).
  std::uint16_t Height() const { return ReadU16(&m_bytes[kHeight]); }
  std::uint16_t Width() const { return ReadU16(&m_bytes[kWidth]); }
  void SetImageSize(std::uint16_t width, std::uint16_t height);

 private:
  std::array<std::uint8_t, kRawVectorHeaderBytes> m_bytes{};
};

// Where a record of the walk stands.
enum class RecordStatus : std::uint8_t {
  kWhole,     // at least one whole point within the file: decodable
  kTooShort,  // length below 48: holds no whole point
  kPastEnd,   // reaches beyond the end of the file; the walk ends after it
};

struct RecordSlot {
  std::size_t offset = 0;  // from the start of the data given to the walker
  std::size_t length = 0;  // the record's length field
  RecordStatus status = RecordStatus::kWhole;
  // The record's bytes (length bytes for kWhole, what remains of the file for
  // kPastEnd, empty for kTooShort).
  std::span<const std::uint8_t> bytes;
};

// Walks the records of a raw vector file by their length fields. Records are
// untrusted: a length below 4 (which would not even pass the kind tag) ends
// the walk, a record reaching beyond the data is reported once and ends it,
// and a tail too short for a length field is no record. Every step advances
// by at least 4 bytes, so the walk ends after at most size/4 records.
class RecordWalker {
 public:
  // `file` is the whole file, header included.
  explicit RecordWalker(std::span<const std::uint8_t> file)
      : m_data(file), m_offset(kRawVectorHeaderBytes) {}
  bool Next(RecordSlot& slot);

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_offset;
};

// A raw vector file held in memory.
class RawVectorFile {
 public:
  // Reads the whole file; nullopt when it is missing, unreadable or shorter
  // than its header.
  static std::optional<RawVectorFile> Read(const std::string& path);
  static std::optional<RawVectorFile> FromBytes(std::vector<std::uint8_t> bytes);

  const RawVectorHeader& Header() const { return m_header; }
  std::span<const std::uint8_t> Bytes() const { return m_bytes; }
  RecordWalker Walk() const { return RecordWalker(m_bytes); }
  // Every record the walk visits, whatever its status.
  std::size_t RecordCount() const;

 private:
  RawVectorFile(RawVectorHeader header, std::vector<std::uint8_t> bytes)
      : m_header(header), m_bytes(std::move(bytes)) {}
  RawVectorHeader m_header;
  std::vector<std::uint8_t> m_bytes;
};

// A stroke's centre point in eighths of a pixel of the single-size image.
struct CentrePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const CentrePoint&) const = default;
};

// The frame into which Chainer decodes centre points, taken from the header.
struct CentreFrame {
  int shift = 0;             // double-size shift s
  std::int32_t originX = 0;  // 4·⌊W/4⌋, subtracted from every X
  std::int32_t originY = 0;  // 4·⌊H/4⌋
  static CentreFrame FromHeader(const RawVectorHeader& header);
};

// Decodes a whole record (a kWhole slot's bytes) into its centre points:
// X = 2·(x1 + x2) + 8·origin x, halved by arithmetic shift in double-size
// mode, minus the frame's origin; Y likewise. `out` is resized to the point
// count. False when the bytes are not a whole record.
bool DecodeCentres(std::span<const std::uint8_t> record, const CentreFrame& frame,
                   std::vector<CentrePoint>& out);

// Writes a raw vector file to an open descriptor (not owned) through a 64 KB
// buffer: the header first, then each record as it is finished. Every call
// after a failed write fails as well; errno tells why.
class RawVectorWriter {
 public:
  explicit RawVectorWriter(int fd);
  ~RawVectorWriter() = default;
  RawVectorWriter(const RawVectorWriter&) = delete;
  RawVectorWriter& operator=(const RawVectorWriter&) = delete;

  bool WriteHeader(const RawVectorHeader& header);
  // Codes and writes a record; false when it cannot be coded (EncodeRecord)
  // or written.
  bool WriteRecord(const StrokeRecord& record);
  // Writes a coded record as it stands; its length field must equal
  // bytes.size() and be at least 48.
  bool WriteRecordBytes(std::span<const std::uint8_t> bytes);
  // Writes out what the buffer holds.
  bool Flush();
  bool Failed() const { return m_failed; }

 private:
  bool Put(std::span<const std::uint8_t> bytes);
  int m_fd;
  bool m_failed = false;
  std::vector<std::uint8_t> m_buffer;
  std::vector<std::uint8_t> m_record;
};

}  // namespace converters
