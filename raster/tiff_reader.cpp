// TIFF tags, strip layout and row reading.
#include "raster/tiff_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace raster {

// Opens one page of a TIFF file and serves its rows with 0 as black. Open checks tags, sizes and
// strip positions before it sets up the buffers, then picks how rows are read: as whole strips or
// singly, and by plain file reads or through libtiff. FetchRow follows that choice and leaves raw
// data in m_buffer; DeliverRow copies it out, inverting and padding it. ReadRow and ReadRows share
// the buffer and the read positions, so calls on one reader must not overlap.
TiffReader::OpenResult TiffReader::Open(const std::string& path) {
  Close();
  m_fd = platform::OpenForReading(path);
  if (!m_fd) return OpenResult::kCannotOpen;
  if (!m_tiff.Open(m_fd.Get(), path, "r")) return OpenResult::kCannotOpen;
  TIFF* tiff = m_tiff.Get();
  // Counting the directories walks the chain of them (libtiff stops at a loop).
  m_pageCount = static_cast<unsigned>(TIFFNumberOfDirectories(tiff));
  if (m_page >= m_pageCount || TIFFSetDirectory(tiff, static_cast<tdir_t>(m_page)) != 1)
    return OpenResult::kCannotOpen;
  if (TIFFIsTiled(tiff)) return OpenResult::kTiled;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t samples = 1;
  std::uint16_t bits = 1;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return OpenResult::kCannotOpen;
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  // Tested before the depth, so 16-bit gray ends here too and not as an unsupported depth.
  if (bits > 8 || samples > 1) return OpenResult::kColored;
  if (bits != 1 && bits != 4 && bits != 8) return OpenResult::kUnsupported;
  if (width == 0 || height == 0) return OpenResult::kUnsupported;
  // Computed in 64 bits because width times bits can exceed 32. A 1-bit row of 2481 pixels takes
  // 311 bytes.
  std::uint64_t rowBytes = (std::uint64_t{width} * bits + 7) / 8;
  if (rowBytes > kTiffBufferBytes) return OpenResult::kUnsupported;

  std::uint16_t compression = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  std::uint32_t group3Options = 0;
  if (compression == COMPRESSION_CCITTFAX3)
    TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &group3Options);

  std::uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  if (rowsPerStrip == 0) return OpenResult::kUnsupported;
  // The tag's default is the largest 32-bit value, meaning one strip for the whole image; the
  // limit keeps later products small.
  rowsPerStrip = std::min(rowsPerStrip, height);
  // Rounds up without overflowing: 100 rows in strips of 32 need 99 / 32 + 1 = 4 strips.
  std::uint32_t stripsNeeded = (height - 1) / rowsPerStrip + 1;
  std::uint32_t stripCount = TIFFNumberOfStrips(tiff);
  if (stripCount < stripsNeeded) return OpenResult::kUnsupported;

  // A file that ends before the strips of its rows would be decoded as
  // padding, all of a claimed 65535 x 65535 of it: refused at the first row
  // whose strip the file cannot hold.
  const std::uint64_t fileBytes = platform::FileSize(m_fd.Get()).value_or(0);
  for (std::uint32_t strip = 0; strip < stripsNeeded; ++strip) {
    const std::uint64_t offset = TIFFGetStrileOffset(tiff, strip);
    const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, strip);
    // Subtracting avoids a sum of offset and bytes that could wrap around. An unknown file size
    // counts as 0, so such a file is refused here.
    if (bytes == 0 || offset > fileBytes || bytes > fileBytes - offset) {
      m_truncatedAtRow = strip * rowsPerStrip;
      m_height = height;  // what it claims, for the message
      return OpenResult::kTruncated;
    }
  }

  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);

  double resolution = 300.0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  float xResolution = 0;
  if (unit != RESUNIT_NONE && TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution) == 1) {
    // Converts pixels per centimeter to pixels per inch: 118.11 becomes about 300.
    double value = static_cast<double>(xResolution) * (unit == RESUNIT_CENTIMETER ? 2.54 : 1.0);
    // A file without a usable resolution gets the program's default.
    if (std::isfinite(value) && value > 0) resolution = value;
  }

  try {
    m_buffer.assign(kTiffBufferBytes, 0);
    m_row.assign(kTiffBufferBytes, 0);
  } catch (const std::bad_alloc&) {
    return OpenResult::kUnsupported;
  }
  m_width = width;
  m_height = height;
  m_bpp = bits;
  m_compression = compression;
  m_photometric = photometric;
  m_group3Options = group3Options;
  m_rowsPerStrip = rowsPerStrip;
  m_stripCount = stripCount;
  m_resolution = resolution;
  m_rowBytes = static_cast<std::size_t>(rowBytes);
  m_inverted = photometric == PHOTOMETRIC_MINISWHITE;
  // With rows of 310 bytes, 198 rows make 61380 bytes and are read whole, while 199 make 61690 and
  // are read row by row.
  m_wholeStrips = std::uint64_t{rowsPerStrip} * rowBytes < kTiffBufferBytes;
  // Bits stored in the reverse order need libtiff's reversal.
  m_direct = compression == COMPRESSION_NONE && (fillOrder == FILLORDER_MSB2LSB || bits == 8);
  m_loadedStrip = UINT32_MAX;
  m_nextScanline = UINT32_MAX;
  std::uint64_t usedBits = std::uint64_t{width} * bits % 8;
  // Sets the bits after the last pixel: 2481 one-bit pixels use 1 bit of the last byte, giving
  // 0x7F; an odd 4-bit width gives 0x0F.
  m_paddingMask = usedBits == 0 ? 0 : static_cast<std::uint8_t>(0xFFu >> usedBits);
  return OpenResult::kOk;
}

void TiffReader::Close() {
  // libtiff goes first, as it works through the descriptor released next. Size and tag values stay
  // readable afterwards.
  m_tiff.Close();
  m_fd.Reset();
  m_loadedStrip = UINT32_MAX;
  m_nextScanline = UINT32_MAX;
}

std::uint64_t TiffReader::FileSize() const {
  return m_fd ? platform::FileSize(m_fd.Get()).value_or(0) : 0;
}

bool TiffReader::LoadStrip(std::uint32_t strip) {
  // Forgotten before reading, because a failed read may leave the buffer partly overwritten and
  // FetchRow must not take it for the old strip.
  m_loadedStrip = UINT32_MAX;
  std::uint32_t firstRow = strip * m_rowsPerStrip;
  // The last strip may be shorter: with 100 rows in strips of 32, strip 3 starts at row 96 and
  // holds 4.
  std::uint32_t rows = std::min(m_rowsPerStrip, m_height - firstRow);
  std::size_t bytes = rows * m_rowBytes;
  if (m_direct) {
    std::uint64_t offset = TIFFGetStrileOffset(m_tiff.Get(), strip);
    // Offset 0 is where the file header lies, so it can't be strip data.
    if (offset == 0) return false;
    if (platform::ReadFullAt(m_fd.Get(), m_buffer.data(), bytes, offset) !=
        static_cast<long long>(bytes)) {
      return false;
    }
  } else {
    tmsize_t got =
        TIFFReadEncodedStrip(m_tiff.Get(), strip, m_buffer.data(), static_cast<tmsize_t>(bytes));
    if (got != static_cast<tmsize_t>(bytes)) return false;
  }
  m_loadedStrip = strip;
  return true;
}

bool TiffReader::FetchRow(std::uint32_t y, const std::uint8_t*& row) {
  if (y >= m_height || !m_tiff.Get()) return false;
  std::uint32_t strip = y / m_rowsPerStrip;
  std::size_t inStrip = y - strip * m_rowsPerStrip;
  if (m_wholeStrips) {
    if (strip != m_loadedStrip && !LoadStrip(strip)) return false;
    // Points into the shared buffer, so it holds only until another strip is loaded.
    row = m_buffer.data() + inStrip * m_rowBytes;
    return true;
  }
  if (m_direct) {
    std::uint64_t offset = TIFFGetStrileOffset(m_tiff.Get(), strip);
    if (offset == 0) return false;
    offset += inStrip * m_rowBytes;
    if (platform::ReadFullAt(m_fd.Get(), m_buffer.data(), m_rowBytes, offset) !=
        static_cast<long long>(m_rowBytes)) {
      return false;
    }
  } else if (!DecodeScanline(y)) {
    return false;
  }
  row = m_buffer.data();
  return true;
}

bool TiffReader::DecodeScanline(std::uint32_t y) {
  std::uint32_t stripStart = y / m_rowsPerStrip * m_rowsPerStrip;
  std::uint32_t next = m_nextScanline;
  // libtiff restarts the strip for a row before the one it decodes next.
  if (next == UINT32_MAX || next > y || next < stripStart) next = stripStart;
  // Stays unknown if a row below fails, so the next call starts again from the beginning of its
  // strip.
  m_nextScanline = UINT32_MAX;
  // Each row overwrites the one before, leaving only row y. With row 11 next, asking for 15
  // decodes 11 to 15; asking for 5 starts at the strip's first row.
  for (; next <= y; ++next) {
    if (TIFFReadScanline(m_tiff.Get(), m_buffer.data(), next, 0) != 1) return false;
  }
  m_nextScanline = y + 1;
  return true;
}

void TiffReader::DeliverRow(const std::uint8_t* data, std::uint8_t* row) const {
  if (m_inverted) {
    // Eight bytes at a time: byte by byte this was a tenth of lumo's own
    // time in vectorizing an A4 Group 4 sheet (black is 1 in such files).
    std::size_t i = 0;
    for (; i + 8 <= m_rowBytes; i += 8) {
      std::uint64_t word;
      // memcpy because neither pointer need be aligned to eight bytes.
      std::memcpy(&word, data + i, 8);
      word = ~word;
      std::memcpy(row + i, &word, 8);
    }
    for (; i < m_rowBytes; ++i) row[i] = static_cast<std::uint8_t>(~data[i]);
  } else {
    std::copy(data, data + m_rowBytes, row);
  }
  // Comes after the inversion, since set bits mean white only in the delivered row.
  row[m_rowBytes - 1] |= m_paddingMask;
}

bool TiffReader::ReadRow(std::uint32_t y, std::uint8_t* row) {
  const std::uint8_t* data = nullptr;
  if (!FetchRow(y, data)) return false;
  DeliverRow(data, row);
  return true;
}

bool TiffReader::ReadRows(std::uint32_t first, std::uint32_t count, const RowSink& sink) {
  // Written as a subtraction so that first + count can't wrap; an empty range at the very end is
  // accepted.
  if (first > m_height || count > m_height - first) return false;
  for (std::uint32_t y = first; y < first + count; ++y) {
    const std::uint8_t* data = nullptr;
    if (!FetchRow(y, data)) return false;
    // Goes to m_row because m_buffer must keep the raw strip for the rows that follow.
    DeliverRow(data, m_row.data());
    if (!sink(y, m_row.data())) return false;
  }
  return true;
}

}  // namespace raster
