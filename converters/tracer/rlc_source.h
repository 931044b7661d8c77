// The tracer's reading of the RLC file: a sequential scan that builds the
// row index, then, for each row of tiles, a read from the index entry of its
// rows through a fixed 30000-byte buffer into a bitmap of the band's whole
// width, from which each tile of the row takes its part.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "converters/tracer/geometry.h"
#include "platform/files.h"

namespace tracer {

class RlcSource {
 public:
  static constexpr std::size_t kBufferBytes = 30000;

  // Opens the file and reads H and W (as stored). False when it cannot be
  // opened or holds fewer than four bytes.
  bool Open(const std::string& path);
  std::uint16_t HeightInFile() const { return m_heightInFile; }
  std::uint16_t WidthInFile() const { return m_widthInFile; }

  // Scans the row records once (height and width already scaled) and keeps
  // one entry for every 416th record. A record cut short by the end of the
  // file ends the scan: that row and the rows below read white.
  void BuildRowIndex(int height, int width);
  std::size_t IndexEntries() const { return m_index.size(); }
  // A second reader of the file another has opened and indexed, for tiles
  // loaded on another thread (reads go by offset: the descriptor is shared).
  bool OpenLike(const RlcSource& other);

  // Loads the tile with left column `left` and top row `top` (exclusive,
  // counted upwards) into `bitmap` (cleared first), clipped to the region's
  // right edge x1 and bottom y0: columns 0 and 511 and every pixel outside
  // the region are white. Runs are clipped to the image; a pair whose first
  // word exceeds its second is ignored. The rows are read from the file once
  // for all the tiles with the same top.
  void LoadTile(TileBitmap& bitmap, int left, int top, int regionX1, int regionY0);

 private:
  struct IndexEntry {
    std::uint64_t offset;
    int rowsAbove;  // the row counter before this record
  };
  // Makes at least `bytes` bytes available at the read position (fewer only
  // at the end of the file).
  bool Ensure(std::size_t bytes);
  // Reads rows top - 1 ... stopBelow into the band.
  void LoadBand(int top, int stopBelow);
  void Seek(std::uint64_t offset);
  std::uint16_t Word(std::size_t at) const {
    return std::uint16_t((m_buffer[at] << 8) | m_buffer[at + 1]);
  }

  platform::UniqueFd m_fd;
  std::uint16_t m_heightInFile = 0;
  std::uint16_t m_widthInFile = 0;
  int m_height = 0;
  int m_width = 0;
  std::vector<IndexEntry> m_index;
  std::array<std::uint8_t, kBufferBytes> m_buffer{};
  std::uint64_t m_bufferOffset = 0;  // file offset of m_buffer[0]
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  bool m_atEof = false;
  // The rows of the current row of tiles across the whole image, 64 pixels
  // to a word (the leftmost the high bit), by column of words: the 480 rows
  // of a word column (row top - 1 first) lie together, so that a tile reads
  // its few columns from contiguous memory. White words pad it on the right
  // for the last tile. At most 4 MB (65535 columns).
  std::vector<std::uint64_t> m_band;
  int m_bandWords = 0;
  bool m_bandLoaded = false;
  int m_bandTop = 0;
  int m_bandStop = 0;
};

}  // namespace tracer
