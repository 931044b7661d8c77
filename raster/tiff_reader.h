// Reading single-channel 1-, 4- and 8-bit TIFF files row by row: the tags,
// the strip layout and the two reading modes (a whole strip at a time when a
// strip fits the I/O buffer, else row by row), independent of any image
// object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "raster/tiff_handle.h"

namespace raster {

// The I/O buffer: strips smaller than this are read whole.
inline constexpr std::size_t kTiffBufferBytes = 61440;

class TiffReader {
 public:
  enum class OpenResult {
    kOk,
    kCannotOpen,   // not a readable TIFF file
    kTiled,        // refused without a message
    kColored,      // more than 8 bits or more than one sample
    kUnsupported,  // another depth, a row wider than the buffer, a broken layout
    kTruncated,    // the file ends before the data of its rows (TruncatedAtRow says where)
  };

  TiffReader() = default;
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;

  OpenResult Open(const std::string& path);
  void Close();
  // The page (0 = the first) that Open reads; kCannotOpen when the file has
  // no such page.
  void SetPage(unsigned page) { m_page = page; }
  // Pages of the open file (its image directories).
  unsigned PageCount() const { return m_pageCount; }
  // After kTruncated: the first row whose strip lies beyond the end of the file.
  std::uint32_t TruncatedAtRow() const { return m_truncatedAtRow; }

  std::uint32_t Width() const { return m_width; }
  std::uint32_t Height() const { return m_height; }
  int Bpp() const { return m_bpp; }
  std::uint16_t Compression() const { return m_compression; }
  std::uint16_t Photometric() const { return m_photometric; }
  std::uint32_t Group3Options() const { return m_group3Options; }
  std::uint32_t RowsPerStrip() const { return m_rowsPerStrip; }
  // Pixels per inch: 300 when the unit is "none" or the file gives none.
  double Resolution() const { return m_resolution; }
  // Rows are complemented on reading (PhotometricInterpretation 0, white is
  // zero), so that 0 is black whatever the file's convention.
  bool Inverted() const { return m_inverted; }
  bool WholeStripMode() const { return m_wholeStrips; }
  std::size_t RowBytes() const { return m_rowBytes; }
  std::uint64_t FileSize() const;
  int Fd() const { return m_fd.Get(); }
  // The first error libtiff reported, empty when none.
  const std::string& LibraryError() const { return m_tiff.FirstError(); }

  // Row y (0 = top) into `row` (RowBytes() bytes), inverted where the file
  // says white is zero. Consecutive rows of a small strip decode it once.
  bool ReadRow(std::uint32_t y, std::uint8_t* row);

  // Rows first … first + count − 1 in order, each handed to `sink` (a
  // pointer valid until the next row); false when a row cannot be read or the
  // sink says stop.
  using RowSink = std::function<bool(std::uint32_t y, const std::uint8_t* row)>;
  bool ReadRows(std::uint32_t first, std::uint32_t count, const RowSink& sink);

 private:
  // Points `row` at row y inside the strip buffer (whole-strip mode) or at
  // m_row after reading it alone; not yet inverted.
  bool FetchRow(std::uint32_t y, const std::uint8_t*& row);
  bool LoadStrip(std::uint32_t strip);
  // Decodes rows of a large compressed strip up to row y (codecs like CCITT
  // cannot skip rows, so the rows before y in its strip are decoded too).
  bool DecodeScanline(std::uint32_t y);
  // Copies (inverting where needed) and whitens the padding bits after the
  // last pixel, so that every reader of the row sees white there.
  void DeliverRow(const std::uint8_t* data, std::uint8_t* row) const;

  platform::UniqueFd m_fd;
  TiffHandle m_tiff;
  unsigned m_page = 0;
  unsigned m_pageCount = 0;
  std::uint32_t m_truncatedAtRow = 0;
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  int m_bpp = 1;
  std::uint16_t m_compression = 1;
  std::uint16_t m_photometric = 1;
  std::uint32_t m_group3Options = 0;
  std::uint32_t m_rowsPerStrip = 0;
  std::uint32_t m_stripCount = 0;
  double m_resolution = 300.0;
  bool m_inverted = false;
  bool m_wholeStrips = false;
  // Uncompressed data in the file's own bit order is read with plain reads.
  bool m_direct = false;
  std::size_t m_rowBytes = 0;

  std::vector<std::uint8_t> m_buffer;  // kTiffBufferBytes: one strip, or one row
  std::uint32_t m_loadedStrip = UINT32_MAX;
  // The row libtiff decodes next in scanline mode; UINT32_MAX when unknown.
  std::uint32_t m_nextScanline = UINT32_MAX;
  std::uint8_t m_paddingMask = 0;   // bits of the last row byte beyond the width
  std::vector<std::uint8_t> m_row;  // a row handed out inverted
};

}  // namespace raster
