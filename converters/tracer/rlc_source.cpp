// RLC reading for the tracer: row index and tile loading.
#include "converters/tracer/rlc_source.h"

#include <algorithm>

namespace tracer {

namespace {
// At most this many pairs are taken into the buffer at once, so that a row
// of any length (a 65535-pixel row may hold 32768 runs) streams through the
// fixed buffer.
constexpr std::size_t kPairsPerChunk = 4096;
}  // namespace

bool RlcSource::Open(const std::string& path) {
  m_fd = platform::OpenForReading(path);
  if (!m_fd) return false;
  std::uint8_t head[4];
  if (platform::ReadFullAt(m_fd.Get(), head, 4, 0) != 4) return false;
  m_heightInFile = std::uint16_t((head[0] << 8) | head[1]);
  m_widthInFile = std::uint16_t((head[2] << 8) | head[3]);
  return true;
}

void RlcSource::Seek(std::uint64_t offset) {
  m_bufferOffset = offset;
  m_pos = 0;
  m_end = 0;
  m_atEof = false;
}

bool RlcSource::Ensure(std::size_t bytes) {
  if (m_end - m_pos >= bytes) return true;
  if (m_atEof) return false;
  // Refill from the first unconsumed byte.
  m_bufferOffset += m_pos;
  m_pos = 0;
  long long got =
      platform::ReadFullAt(m_fd.Get(), m_buffer.data(), m_buffer.size(), m_bufferOffset);
  m_end = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (m_end < m_buffer.size()) m_atEof = true;
  return m_end >= bytes;
}

void RlcSource::BuildRowIndex(int height, int width) {
  m_height = height;
  m_width = width;
  m_index.clear();
  m_index.reserve(static_cast<std::size_t>(height / kTileStepY + 1));
  Seek(4);
  int nextMark = height;
  for (int counter = height; counter > 0; --counter) {
    if (!Ensure(2)) break;
    if (counter == nextMark) {
      m_index.push_back({m_bufferOffset + m_pos, counter});
      nextMark -= kTileStepY;
    }
    std::size_t pairBytes = 4u * Word(m_pos);
    // The record must lie wholly in the file; a cut record ends the index.
    std::uint64_t recordEnd = m_bufferOffset + m_pos + 2 + pairBytes;
    m_pos += 2;
    if (m_end - m_pos >= pairBytes) {
      m_pos += pairBytes;
      continue;
    }
    Seek(recordEnd - 1);
    if (!Ensure(1)) break;
    m_pos = 1;
  }
}

void RlcSource::LoadTile(TileBitmap& bitmap, int left, int top, int regionX1, int regionY0) {
  bitmap.Clear();
  if (m_index.empty()) return;
  const int bottom = top - kTileHeight;
  const int stopBelow = std::max(bottom, regionY0);
  // The last index entry whose records start at or above the tile's top row.
  std::size_t entry = 0;
  while (entry + 1 < m_index.size() && m_index[entry + 1].rowsAbove >= top) ++entry;
  Seek(m_index[entry].offset);
  // Columns 0 and 511 stay white, and so does everything right of the region.
  const int firstColumn = left + 1;
  const int lastColumn = std::min(left + kTileWidth - 2, regionX1 - 1);
  for (int counter = m_index[entry].rowsAbove; counter > 0;) {
    if (!Ensure(2)) return;
    std::size_t pairs = Word(m_pos);
    m_pos += 2;
    int y = --counter;
    if (y < stopBelow) return;
    if (pairs == 0) continue;
    if (y >= top || firstColumn > lastColumn) {
      std::size_t skip = 4 * pairs;
      if (m_end - m_pos >= skip) {
        m_pos += skip;
      } else {
        Seek(m_bufferOffset + m_pos + skip);
      }
      continue;
    }
    const int tileY = y - bottom;
    while (pairs > 0) {
      std::size_t chunk = std::min(pairs, kPairsPerChunk);
      if (!Ensure(4 * chunk)) return;  // the record is cut: the file ends here
      for (std::size_t i = 0; i < chunk; ++i, m_pos += 4) {
        int a = Word(m_pos);
        int b = Word(m_pos + 2);
        if (a > b) continue;
        int from = std::max(m_width - 1 - b, firstColumn);
        int to = std::min(m_width - 1 - a, lastColumn);
        if (from > to) continue;
        bitmap.FillRun(tileY, from - left, to - left, true);
      }
      pairs -= chunk;
    }
  }
}

}  // namespace tracer
