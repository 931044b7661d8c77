// PCX header checks, the row-index scan, row decoding and row encoding.
#include "raster/pcx_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/files.h"

namespace raster {
namespace {

// Parses and checks the 128-byte PCX header, decodes run-length rows and codes rows for writing.
// ScanPcxRows drives one PcxDecoder over the whole file and notes, ahead of each row, the file
// offset and the carry where it begins. PcxRowReader uses that finished index to start a decoder
// at any row. The decoder keeps a read buffer and the run in progress between rows, because a run
// may cross a row end. EncodePcxRow stands apart and works on one row in memory.
std::uint16_t Le16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t FirstRowReadBytes(const PcxHeader& header, const PcxRowIndex& index,
                                std::uint32_t y) {
  // A row's code ends before the next row's start, or two bytes after it
  // when the next row begins inside a run (its count and value bytes).
  if (y + 1 < header.height && index.offset[y + 1] >= index.offset[y]) {
    // Rows starting at 1000 and 1040 give a first read of 42 bytes. Two rows beginning inside the
    // same run have equal offsets, and the 2 bytes are then that run's count and value.
    return index.offset[y + 1] - index.offset[y] + 2;
  }
  // The last row has no next start to measure against, so it reads a full chunk.
  return static_cast<std::uint32_t>(kPcxChunkBytes);
}

}  // namespace

PcxHeaderCheck ParsePcxHeader(std::span<const std::uint8_t> bytes, PcxHeader& header) {
  if (bytes.size() < kPcxHeaderBytes) return PcxHeaderCheck::kMalformed;
  header.manufacturer = bytes[0];
  header.version = bytes[1];
  header.encoding = bytes[2];
  header.bpp = bytes[3];
  header.xMin = Le16(bytes, 4);
  header.yMin = Le16(bytes, 6);
  header.xMax = Le16(bytes, 8);
  header.yMax = Le16(bytes, 10);
  header.horizontalResolution = Le16(bytes, 12);
  header.verticalResolution = Le16(bytes, 14);
  header.planes = bytes[65];
  header.bytesPerLine = Le16(bytes, 66);
  header.paletteInfo = Le16(bytes, 68);
  if (header.manufacturer != 10 || header.encoding != 1) return PcxHeaderCheck::kMalformed;
  // Tested before the depth and zero-plane checks, so that colored files get their own result
  // instead of the malformed one.
  if (header.planes > 1 || header.bpp > 8) return PcxHeaderCheck::kColored;
  if (header.planes == 0) return PcxHeaderCheck::kMalformed;
  if (header.bpp != 1 && header.bpp != 4 && header.bpp != 8) return PcxHeaderCheck::kMalformed;
  if (header.xMax < header.xMin || header.yMax < header.yMin) return PcxHeaderCheck::kMalformed;
  // Computed in 32 bits: a range of 0 to 65535 gives 65536, which the check below refuses, where
  // 16 bits would wrap to 0.
  std::uint32_t width = std::uint32_t{header.xMax} - header.xMin + 1;
  std::uint32_t height = std::uint32_t{header.yMax} - header.yMin + 1;
  if (width > 0xFFFF || height > 0xFFFF) return PcxHeaderCheck::kMalformed;
  header.width = static_cast<std::uint16_t>(width);
  header.height = static_cast<std::uint16_t>(height);
  // Bits rounded up to whole bytes: 9 pixels of 1 bit need (9 + 7) / 8 = 2 bytes.
  std::uint32_t rowBytes = (width * header.bpp + 7) / 8;
  if (header.bytesPerLine < rowBytes) return PcxHeaderCheck::kMalformed;
  return PcxHeaderCheck::kOk;
}

PcxDecoder::PcxDecoder(int fd, std::uint64_t offset, std::uint16_t carry, std::size_t bytesPerLine,
                       std::size_t firstReadBytes)
    : m_fd(fd),
      m_bytesPerLine(bytesPerLine),
      m_buffer(std::clamp<std::size_t>(firstReadBytes, 1, kPcxChunkBytes)),
      m_nextReadBytes(m_buffer.size()),
      m_chunkStart(offset),
      m_startCarry(carry) {}

bool PcxDecoder::Fill() {
  // Moves past the chunk just used up. Before the first read m_size is 0, so the start offset
  // stays as given.
  m_chunkStart += m_size;
  m_pos = 0;
  // The buffer begins at the size of the first, possibly small read and grows here once full
  // chunks are read.
  if (m_buffer.size() < m_nextReadBytes) m_buffer.resize(m_nextReadBytes);
  long long got = platform::ReadFullAt(m_fd, m_buffer.data(), m_nextReadBytes, m_chunkStart);
  m_size = got > 0 ? static_cast<std::size_t>(got) : 0;
  m_nextReadBytes = kPcxChunkBytes;
  return m_size > 0;
}

// Returns the next byte as 0 to 255, so that -1 can stand for the end of the data or a failed
// read.
inline int PcxDecoder::Next() {
  if (m_pos == m_size && !Fill()) return -1;
  return m_buffer[m_pos++];
}

bool PcxDecoder::NextRow(std::uint8_t* row) {
  std::size_t fill = 0;
  if (m_startCarry > 0) {
    // The row begins inside a run: its count byte is here, and the rows
    // before used m_startCarry of its repetitions.
    std::uint64_t at = m_chunkStart + m_pos;
    int count = Next();
    int value = Next();
    if (count < 0 || value < 0) return false;
    std::size_t total = count >= 192 ? static_cast<std::size_t>(count & 63) : 0;
    // Holding the carry to the run length keeps the subtraction below from wrapping. A count byte
    // below 192 gives a run of 0, and decoding goes on after the pair.
    m_runUsed = std::min<std::size_t>(m_startCarry, total);
    m_runLeft = total - m_runUsed;
    m_runValue = static_cast<std::uint8_t>(value);
    m_runCountOffset = at;
    m_startCarry = 0;
  }
  while (fill < m_bytesPerLine) {
    if (m_runLeft > 0) {
      // A run longer than the space left fills the row, and its remainder stays in m_runLeft for
      // the next row.
      std::size_t take = std::min(m_runLeft, m_bytesPerLine - fill);
      std::memset(row + fill, m_runValue, take);
      fill += take;
      m_runLeft -= take;
      m_runUsed += take;
      continue;
    }
    // Taken before the byte is read. At the end of a chunk it is still right, as Fill moves
    // m_chunkStart on by the same amount that m_pos loses.
    std::uint64_t at = m_chunkStart + m_pos;
    int byte = Next();
    if (byte < 0) return false;
    if (byte < 192) {
      row[fill++] = static_cast<std::uint8_t>(byte);
      continue;
    }
    int value = Next();
    if (value < 0) return false;
    m_runValue = static_cast<std::uint8_t>(value);
    // The low six bits are the length. A count byte of 192 gives 0: its value byte is consumed and
    // no pixel is written.
    m_runLeft = static_cast<std::size_t>(byte & 63);
    m_runUsed = 0;
    m_runCountOffset = at;
  }
  return true;
}

// With rows of 10 bytes and a run of 15 that starts a row at offset 200, the next row begins at
// offset 200 with carry 10.
std::uint64_t PcxDecoder::NextOffset() const {
  return m_runLeft > 0 ? m_runCountOffset : m_chunkStart + m_pos;
}

std::uint16_t PcxDecoder::NextCarry() const {
  return m_runLeft > 0 ? static_cast<std::uint16_t>(m_runUsed) : 0;
}

bool ScanPcxRows(int fd, const PcxHeader& header, PcxRowIndex& index, const PcxRowSink& sink) {
  // Built aside, so that a failed scan leaves a complete index as it was.
  const std::uint32_t height = header.height;
  PcxRowIndex built;
  built.offset.resize(height);
  built.carry.resize(height);
  std::vector<std::uint8_t> row(header.bytesPerLine);
  PcxDecoder decoder(fd, kPcxHeaderBytes, 0, header.bytesPerLine);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Offset and carry must be asked for before NextRow, which moves the decoder on to the
    // following row.
    std::uint64_t offset = decoder.NextOffset();
    if (offset > UINT32_MAX) return false;  // the index holds 32-bit offsets
    built.offset[y] = static_cast<std::uint32_t>(offset);
    built.carry[y] = decoder.NextCarry();
    if (!decoder.NextRow(row.data())) return false;
    if (!sink(y, row.data())) return false;
  }
  index = std::move(built);
  return true;
}

bool PcxRowReader::ReadRow(std::uint32_t y, std::uint8_t* row) {
  if (y >= m_header.height || y >= m_index.offset.size()) return false;
  // A row that follows the last one keeps the decoder and its run state; any other row starts a
  // new one from the index.
  if (!m_decoder || y != m_nextY) {
    m_decoder.emplace(m_fd, m_index.offset[y], m_index.carry[y], m_header.bytesPerLine,
                      FirstRowReadBytes(m_header, m_index, y));
  }
  if (!m_decoder->NextRow(row)) {
    // A decoder that failed stands at no known row start, so the next call has to begin from the
    // index again.
    m_decoder.reset();
    return false;
  }
  m_nextY = y + 1;
  return true;
}

void EncodePcxRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < row.size()) {
    std::uint8_t value = row[i];
    std::size_t run = 1;
    while (i + run < row.size() && row[i + run] == value) ++run;
    i += run;
    if (run == 1) {
      // A lone byte from 192 up would be read back as a count, so it is written as a run of one.
      if (value >= 192) out.push_back(193);
      out.push_back(value);
      continue;
    }
    while (run > 0) {
      // A run of 100 becomes (255, value) for 63 and (229, value) for the other 37.
      std::size_t m = std::min<std::size_t>(run, 63);
      out.push_back(static_cast<std::uint8_t>(192 + m));
      out.push_back(value);
      run -= m;
    }
  }
}

}  // namespace raster
