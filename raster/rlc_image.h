// CRlcImage: the run-length-coded 1-bit raster format of the system, opened,
// drawn at any scale straight from its run lists, and written for the
// vectorizer. It keeps no reduced-copy file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "raster/raster_image.h"

namespace raster {

// The file is untrusted: Open reads every record once and refuses a pair
// beyond the width, pairs out of order or overlapping, and more runs than
// the row has pixels ("Can not open this file"). A file that ends inside a
// record opens with that row and all later rows white.
class CRlcImage final : public CRasterImage {
 public:
  CRlcImage() = default;
  ~CRlcImage() override = default;

  int Open(const std::string& path) override;
  RasterKind Kind() const override { return kRlcRaster; }
  int ReadRow(std::uint32_t y, std::uint8_t* buffer) override;
  std::uint64_t GetFileSize() const override;

  // Draws the inclusive logical rectangle at `scale` screen pixels per image
  // pixel, in bands of at most 60000 bytes. From 1:1 up each pixel fills its
  // block exactly. Reductions skip rows (period p) and draw tiny runs as
  // single pixels, but long runs are drawn on every row, so long horizontal
  // lines never vanish. 1 drawn, 0 nothing.
  int Draw(platform::Dc& dc, double scale, int left, int top, int right, int bottom);
  // The zoom-index form: the scale of the index (magnification or 1/f).
  int Draw(platform::Dc& dc, int zoom, int left, int top, int right, int bottom,
           int& fullQuality) override;

  // Single size: the records are copied as they stand (rows of a truncated
  // file as empty records). Double size: each pair (a, b) becomes (2a, 2b + 1)
  // and each record is written twice, under the undoubled header.
  int WriteRlc(const std::string& path, bool doubleSize) override;

  // Run count of row y.
  std::uint16_t RunCount(std::uint32_t y) const { return m_counts[y]; }
  // Whether the file ended before its last record.
  bool Truncated() const { return m_completeRows < Height(); }

 protected:
  bool ScanSource() override { return false; }

 private:
  // The pairs of row y as (x_last, x_first) left-based columns, 2·n words;
  // moves the row window when y lies outside it. Null when unreadable.
  const std::uint16_t* PairsOf(std::uint32_t y);
  bool LoadWindow(std::uint32_t first);

  platform::UniqueFd m_fd;
  std::vector<std::uint16_t> m_counts;
  std::vector<std::uint64_t> m_offsets;  // of each row's count word
  std::uint32_t m_completeRows = 0;      // rows before the first incomplete record
  std::uint64_t m_dataEnd = 0;           // end of the last complete record

  // The row window: converted words of consecutive records.
  std::vector<std::uint16_t> m_window;
  std::vector<std::uint32_t> m_windowStart;  // per row: index of its first pair word
  std::uint32_t m_windowFirst = 0;
  std::int64_t m_windowLast = -1;  // last complete row in the window, −1 when empty
  // A record too long for the window is read on its own.
  std::vector<std::uint16_t> m_longRow;
  std::int64_t m_longRowIndex = -1;
};

}  // namespace raster
