// RLC reading for the tracer: row index and tile loading.
#include "converters/tracer/rlc_source.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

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

bool RlcSource::OpenLike(const RlcSource& other) {
  m_fd = platform::UniqueFd(::fcntl(other.m_fd.Get(), F_DUPFD_CLOEXEC, 0));
  if (!m_fd) return false;
  m_heightInFile = other.m_heightInFile;
  m_widthInFile = other.m_widthInFile;
  m_height = other.m_height;
  m_width = other.m_width;
  m_index = other.m_index;
  m_bandLoaded = false;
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
  m_bandLoaded = false;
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

void RlcSource::LoadBand(int top, int stopBelow) {
  m_bandLoaded = true;
  m_bandTop = top;
  m_bandStop = stopBelow;
  m_bandWords = (std::max(m_width, 0) + kTileWidth + 63) / 64 + 1;
  m_band.assign(static_cast<std::size_t>(kTileHeight * m_bandWords), 0);
  // The last index entry whose records start at or above the band's top row.
  std::size_t entry = 0;
  while (entry + 1 < m_index.size() && m_index[entry + 1].rowsAbove >= top) ++entry;
  Seek(m_index[entry].offset);
  for (int counter = m_index[entry].rowsAbove; counter > 0;) {
    if (!Ensure(2)) return;
    std::size_t pairs = Word(m_pos);
    m_pos += 2;
    int y = --counter;
    if (y < stopBelow) return;
    if (pairs == 0) continue;
    if (y >= top) {
      std::size_t skip = 4 * pairs;
      if (m_end - m_pos >= skip) {
        m_pos += skip;
      } else {
        Seek(m_bufferOffset + m_pos + skip);
      }
      continue;
    }
    std::uint64_t* column = &m_band[static_cast<std::size_t>(top - 1 - y)];
    while (pairs > 0) {
      std::size_t chunk = std::min(pairs, kPairsPerChunk);
      if (!Ensure(4 * chunk)) return;  // the record is cut: the file ends here
      for (std::size_t i = 0; i < chunk; ++i, m_pos += 4) {
        int a = Word(m_pos);
        int b = Word(m_pos + 2);
        if (a > b) continue;
        const int from = std::max(m_width - 1 - b, 0);
        const int to = m_width - 1 - a;
        if (from > to) continue;
        for (int w = from >> 6; w <= (to >> 6); ++w) {
          std::uint64_t bits = ~std::uint64_t(0);
          if (w == (from >> 6)) bits &= ~std::uint64_t(0) >> (from & 63);
          if (w == (to >> 6)) bits &= ~std::uint64_t(0) << (63 - (to & 63));
          column[static_cast<std::size_t>(w * kTileHeight)] |= bits;
        }
      }
      pairs -= chunk;
    }
  }
}

void RlcSource::LoadTile(TileBitmap& bitmap, int left, int top, int regionX1, int regionY0) {
  if (m_index.empty()) {
    bitmap.Clear();
    return;
  }
  const int bottom = top - kTileHeight;
  const int stopBelow = std::max(bottom, regionY0);
  if (!m_bandLoaded || m_bandTop != top || m_bandStop != stopBelow) LoadBand(top, stopBelow);
  // Columns 0 and 511 stay white, and so does everything right of the region.
  const int firstColumn = left + 1;
  const int lastColumn = std::min(left + kTileWidth - 2, regionX1 - 1);
  if (firstColumn > lastColumn) {
    bitmap.Clear();
    return;
  }
  // The band's bits from image column s on, as one word (white outside).
  auto wordAt = [&](const std::uint64_t* column, int k) {
    return k >= 0 && k < m_bandWords ? column[k * kTileHeight] : std::uint64_t(0);
  };
  auto bitsFrom = [&](const std::uint64_t* row, int s) {
    const int k = s >> 6, shift = s & 63;  // arithmetic shift: k < 0 left of the image
    const std::uint64_t high = wordAt(row, k);
    return shift == 0 ? high : (high << shift) | (wordAt(row, k + 1) >> (64 - shift));
  };
  constexpr int kTileWords = kTileWidth / 64;
  std::uint64_t mask[kTileWords];
  for (int i = 0; i < kTileWords; ++i) {
    const int from = std::max(firstColumn - left, 64 * i),
              to = std::min(lastColumn - left, 64 * i + 63);
    mask[i] = 0;
    if (from > to) continue;
    mask[i] = (~std::uint64_t(0) >> (from - 64 * i)) & (~std::uint64_t(0) << (64 * i + 63 - to));
  }
  // From a left edge inside the image, the padding on the right holds every
  // word a tile reads.
  const bool inside = left >= 0 && (left >> 6) + kTileWords < m_bandWords;
  const int shift = left & 63;
  const int firstRow = std::max(stopBelow, 0), endRow = std::min(top, m_height);
  if (inside && firstRow < endRow) {
    // Every tile word of the rows read is written below: only the other
    // rows and the margin right of the tile are cleared.
    for (int y = -1; y <= 482; ++y) {
      const int imageY = y + bottom;
      std::uint8_t* row = bitmap.Row(y);
      if (imageY >= firstRow && imageY < endRow && top - 1 - imageY < kTileHeight) {
        std::memset(row + kTileWidth / 8, 0, TileBitmap::kRowBytes - kTileWidth / 8);
      } else {
        std::memset(row, 0, TileBitmap::kRowBytes);
      }
    }
  } else {
    bitmap.Clear();
  }
  for (int y = firstRow; y < endRow; ++y) {
    if (top - 1 - y >= kTileHeight) continue;
    const std::uint64_t* band = &m_band[static_cast<std::size_t>(top - 1 - y)];
    std::uint8_t* row = bitmap.Row(y - bottom);
    if (inside) {
      const std::uint64_t* from = band + (left >> 6) * kTileHeight;
      for (int i = 0; i < kTileWords; ++i) {
        const std::uint64_t high = from[i * kTileHeight], low = from[(i + 1) * kTileHeight];
        const std::uint64_t bits = shift == 0 ? high : (high << shift) | (low >> (64 - shift));
        TileBitmap::StoreWord(row, i, bits & mask[i]);
      }
      continue;
    }
    for (int i = 0; i < kTileWords; ++i) {
      if (mask[i]) TileBitmap::StoreWord(row, i, bitsFrom(band, left + 64 * i) & mask[i]);
    }
  }
}

}  // namespace tracer
