// RLC run encoding and file writing.
#include "raster/rlc_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/messages.h"
#include "platform/progress.h"
#include "platform/string_table.h"

namespace raster {
namespace {

// Turns 1-bit rows into run records and streams them to disk behind a header of height and width.
// WriteRlcFile checks the source, then reads row after row into one buffer for RlcFileWriter,
// which encodes it with EncodeRlcRow and collects the bytes up to this size before writing. Open
// must come first, then the rows, then Commit, which sends what is still buffered. Once a write
// fails, m_failed makes later records and Commit fail too, until the next Open.
constexpr std::size_t kWriteBuffer = 65536;

// Keeps only the low 16 bits, high byte first, so callers must pass values up to 65535.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// The black pixels 64·index … 64·index + 63 of a row as the bits of a word,
// leftmost pixel highest; pixels at or beyond `width` count as white.
std::uint64_t BlackBits(const std::uint8_t* row, std::uint32_t width, std::uint32_t index) {
  const std::uint32_t bytes = (width + 7) / 8;
  const std::uint32_t at = index * 8;
  std::uint64_t white = 0;
  // Copies eight bytes only when all belong to the row; past its end bytes read as 0xFF, white. A
  // 70-pixel row has 9 bytes, so word 1 takes byte 8 and seven fillers.
  if (at + 8 <= bytes) {
    std::memcpy(&white, row + at, 8);
    if constexpr (std::endian::native == std::endian::little) white = __builtin_bswap64(white);
  } else {
    for (std::uint32_t i = 0; i < 8; ++i) {
      const std::uint64_t value = at + i < bytes ? row[at + i] : 0xFFu;
      white |= value << (56 - 8 * i);
    }
  }
  std::uint64_t black = ~white;
  // Drops padding bits, whatever they hold: at width 70, word 1 keeps its top 6 bits. The test
  // below also avoids a shift by 64, which is undefined.
  const std::uint32_t inside = width - index * 64;
  if (inside < 64) black &= ~(~std::uint64_t{0} >> inside);
  return black;
}

// The first pixel at or after `x` whose bit in BlackBits (flipped when
// `white`) is set, or `width` when there is none.
std::uint32_t NextPixel(const std::uint8_t* row, std::uint32_t width, std::uint32_t x, bool white) {
  if (x >= width) return width;
  const std::uint32_t words = (width + 63) / 64;
  std::uint32_t index = x / 64;
  const std::uint64_t flip = white ? ~std::uint64_t{0} : 0;
  // Masks off the pixels left of x in the first word, so that the search cannot go backwards.
  std::uint64_t bits = (BlackBits(row, width, index) ^ flip) & (~std::uint64_t{0} >> (x % 64));
  while (bits == 0) {
    if (++index == words) return width;
    bits = BlackBits(row, width, index) ^ flip;
  }
  // Pixels past the width count as white, so a black run that reaches the right edge ends at
  // width.
  return std::min(width, index * 64 + static_cast<std::uint32_t>(std::countl_zero(bits)));
}

}  // namespace

// Runs are found a 64-bit word at a time: a bit-by-bit scan of the rows
// was a third of lumo's own time in vectorizing an A4 sheet.
void EncodeRlcRow(const std::uint8_t* row, std::uint32_t width, std::vector<std::uint8_t>& out,
                  bool doubleSize) {
  // The number of runs is known only after the scan, so a zero word holds its place. An index is
  // kept, not a pointer, because out may reallocate.
  std::size_t countAt = out.size();
  PutWord(out, 0);
  std::uint32_t runs = 0;
  const std::uint32_t last = width - 1;
  for (std::uint32_t x = NextPixel(row, width, 0, false); x < width;
       x = NextPixel(row, width, x, false)) {
    const std::uint32_t first = x;
    x = NextPixel(row, width, first, true);
    // With width 10 and black pixels 2 to 4, x is now 5 and the pair is (5, 7); doubled it is (10,
    // 15), columns 4 to 9 of 20.
    std::uint32_t a = last - (x - 1);
    std::uint32_t b = last - first;
    if (doubleSize) {
      a = 2 * a;
      b = 2 * b + 1;
    }
    PutWord(out, a);
    PutWord(out, b);
    ++runs;
  }
  out[countAt] = static_cast<std::uint8_t>(runs >> 8);
  out[countAt + 1] = static_cast<std::uint8_t>(runs);
}

bool RlcFileWriter::Open(const std::string& path, std::uint32_t width, std::uint32_t height,
                         bool doubleSize, platform::Durability durability) {
  m_width = width;
  m_doubleSize = doubleSize;
  m_failed = false;
  m_buffer.clear();
  m_buffer.reserve(kWriteBuffer + 8);
  if (!m_file.Open(path, durability)) return false;
  PutWord(m_buffer, height);
  PutWord(m_buffer, width);
  return true;
}

bool RlcFileWriter::WriteRow(const std::uint8_t* row) {
  m_record.clear();
  EncodeRlcRow(row, m_width, m_record, m_doubleSize);
  if (!WriteRecord(m_record.data(), m_record.size())) return false;
  return !m_doubleSize || WriteRecord(m_record.data(), m_record.size());
}

bool RlcFileWriter::WriteRecord(const std::uint8_t* record, std::size_t size) {
  if (m_failed) return false;
  // A record larger than the buffer also comes through here: what is waiting goes out first, so
  // the bytes reach the file in order.
  if (m_buffer.size() + size > kWriteBuffer && !Flush()) return false;
  if (size > kWriteBuffer) {
    m_failed = !m_file.Write(record, size);
    return !m_failed;
  }
  m_buffer.insert(m_buffer.end(), record, record + size);
  return true;
}

bool RlcFileWriter::Flush() {
  if (!m_buffer.empty() && !m_file.Write(m_buffer.data(), m_buffer.size())) m_failed = true;
  m_buffer.clear();
  return !m_failed;
}

bool RlcFileWriter::Commit() { return Flush() && m_file.Commit(); }

RasterWriteStatus WriteRlcFile(const std::string& path, const RasterRowSource& source,
                               bool doubleSize, platform::Durability durability) {
  // Doubling turns the largest b, width − 1, into 2 · width − 1, which at 32768 is 65535, the top
  // of a 16-bit word.
  std::uint32_t maxWidth = doubleSize ? 32768 : kRlcMaxSide;
  if (source.bpp != 1 || source.width == 0 || source.width > maxWidth ||
      source.height > kRlcMaxSide) {
    return RasterWriteStatus::kUnsupported;
  }
  try {
    std::vector<std::uint8_t> row(source.BufferBytes());
    RlcFileWriter writer;
    if (!writer.Open(path, source.width, source.height, doubleSize, durability)) {
      return RasterWriteStatus::kCannotCreate;
    }
    // The floor of 1 keeps the modulo below from dividing by zero when there are fewer than 20
    // rows.
    std::uint32_t step = source.height < 20 ? 1 : source.height / 20;
    platform::BeginProgress(0, static_cast<int>(source.height));
    RasterWriteStatus status = RasterWriteStatus::kDone;
    for (std::uint32_t y = 0; y < source.height; ++y) {
      if (y % step == 0) platform::SetProgress(static_cast<int>(y));
      if (!source.readRow(y, row.data())) {
        status = RasterWriteStatus::kReadFailed;
        break;
      }
      if (!writer.WriteRow(row.data())) {
        status = RasterWriteStatus::kWriteFailed;
        break;
      }
    }
    platform::EndProgress();
    if (status == RasterWriteStatus::kDone && !writer.Commit()) {
      status = RasterWriteStatus::kWriteFailed;
    }
    return status;
  } catch (const std::bad_alloc&) {
    return RasterWriteStatus::kNoMemory;
  }
}

int WriteRlcWithMessage(const std::string& path, const RasterRowSource& source, bool doubleSize,
                        platform::Durability durability) {
  return ShowRlcWriteStatus(WriteRlcFile(path, source, doubleSize, durability));
}

int ShowRlcWriteStatus(RasterWriteStatus status) {
  switch (status) {
    case RasterWriteStatus::kDone:
      return 1;
    case RasterWriteStatus::kNoMemory:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
      return 0;
    case RasterWriteStatus::kUnsupported:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_RLC_TOO_LARGE));
      return 0;
    case RasterWriteStatus::kReadFailed:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_ERROR_READING_INPUT));
      return 0;
    // kCannotCreate and kWriteFailed both end here.
    default:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_NO_DISK_SPACE));
      return 0;
  }
}

}  // namespace raster
