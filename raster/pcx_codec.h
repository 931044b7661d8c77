// PCX header and run-length coding: the parts of the PCX reader and writer
// that work on bytes and rows, without an image object around them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace raster {

constexpr std::size_t kPcxHeaderBytes = 128;
// The reader's chunk size: the file is read in pieces of this size.
constexpr std::size_t kPcxChunkBytes = 61440;

struct PcxHeader {
  std::uint8_t manufacturer = 0;
  std::uint8_t version = 0;
  std::uint8_t encoding = 0;
  std::uint8_t bpp = 0;
  std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::uint16_t horizontalResolution = 0;
  std::uint16_t verticalResolution = 0;
  std::uint8_t planes = 0;
  std::uint16_t bytesPerLine = 0;
  std::uint16_t paletteInfo = 0;
  // Xmax − Xmin + 1 and Ymax − Ymin + 1, valid once the header checked kOk.
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

enum class PcxHeaderCheck {
  kOk,
  kMalformed,  // "Can't load this PCX file"
  kColored,    // "This is colored image..."
};

// Decodes and checks the 128 header bytes. Beyond the signature, a header is
// refused when its image cannot be decoded safely: Xmax below Xmin or Ymax
// below Ymin, a width beyond 16 bits, a depth other than 1, 4 or 8, or a
// bytes-per-line value too small to hold a row of the width.
PcxHeaderCheck ParsePcxHeader(std::span<const std::uint8_t> bytes, PcxHeader& header);

// Where each row's coded data begins. A run may continue from one row into
// the next; the next row then begins at that run's count byte and `carry`
// says how many of its repetitions the previous row has used already.
struct PcxRowIndex {
  std::vector<std::uint32_t> offset;
  std::vector<std::uint16_t> carry;
};

// Decodes rows one after the other from a position of the coded data. A
// count byte at the very end of a read chunk is no special case: its value
// byte comes with the next chunk.
class PcxDecoder {
 public:
  // Starts at file `offset`; `carry` repetitions of the run whose count byte
  // is there were used by the rows before. The first read takes at most
  // `firstReadBytes` (a single row needs less than a chunk), later reads a
  // chunk each.
  PcxDecoder(int fd, std::uint64_t offset, std::uint16_t carry, std::size_t bytesPerLine,
             std::size_t firstReadBytes = kPcxChunkBytes);

  // Decodes the next row of bytesPerLine bytes into `row`; false when the
  // data ends first or a read fails.
  bool NextRow(std::uint8_t* row);
  // Where the row after the last decoded one begins, and its carry.
  std::uint64_t NextOffset() const;
  std::uint16_t NextCarry() const;

 private:
  int Next();
  bool Fill();

  int m_fd;
  std::size_t m_bytesPerLine;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_nextReadBytes;
  std::uint64_t m_chunkStart;
  std::size_t m_size = 0;
  std::size_t m_pos = 0;
  std::uint16_t m_startCarry;
  // The run in progress, begun in an earlier row or earlier in this one.
  std::uint8_t m_runValue = 0;
  std::size_t m_runLeft = 0;
  std::size_t m_runUsed = 0;
  std::uint64_t m_runCountOffset = 0;
};

// Called with each decoded row of bytesPerLine bytes; false stops the scan.
using PcxRowSink = std::function<bool(std::uint32_t y, const std::uint8_t* row)>;

// Decodes the whole file from offset 128, top row first, filling `index` and
// handing every row to `sink`. False when the file ends before the last row,
// a read fails, or the sink stops.
bool ScanPcxRows(int fd, const PcxHeader& header, PcxRowIndex& index, const PcxRowSink& sink);

// Full-resolution rows from a complete index: one seek and one read for a
// row, and consecutive rows continue where the last one ended.
class PcxRowReader {
 public:
  PcxRowReader(int fd, const PcxHeader& header, const PcxRowIndex& index)
      : m_fd(fd), m_header(header), m_index(index) {}
  // Fills bytesPerLine bytes with row y; false when it cannot be decoded.
  bool ReadRow(std::uint32_t y, std::uint8_t* row);

 private:
  int m_fd;
  const PcxHeader& m_header;
  const PcxRowIndex& m_index;
  std::optional<PcxDecoder> m_decoder;
  std::uint32_t m_nextY = 0;
};

// Appends the run-length code of one row to `out`. Runs never cross the row
// end: a run of n ≥ 2 equal bytes becomes pairs (192 + m, value) with
// m = min(remaining, 63); a single byte below 192 stays as it is, a single
// byte from 192 up becomes (193, byte).
void EncodePcxRow(std::span<const std::uint8_t> row, std::vector<std::uint8_t>& out);

}  // namespace raster
