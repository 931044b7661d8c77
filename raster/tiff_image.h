// CTiffImage: single-channel 1-, 4- and 8-bit TIFF files in the raster store.
// Rows are decoded from the file whenever they are needed (uncompressed data
// with plain reads, compressed strips through libtiff); copy 1 is built in
// the single pass that opening makes over the file.
#pragma once

#include <string>

#include "raster/raster_image.h"
#include "raster/tiff_reader.h"

namespace raster {

class CTiffImage final : public CRasterImage {
 public:
  CTiffImage();
  ~CTiffImage() override;

  // 1 or 0: "Can't load this TIFF file" for an unreadable file, an
  // unsupported depth, a row wider than the I/O buffer or a failed scan; the
  // colored-image message for more than 8 bits or more than one sample; a
  // tiled file is refused without a message.
  int Open(const std::string& path) override;
  RasterKind Kind() const override { return kTiffRaster; }
  int ReadRow(std::uint32_t y, std::uint8_t* buffer) override;
  std::uint64_t GetFileSize() const override;

  // The page Open reads (0 = the first), and the pages of the open file.
  void SetPage(unsigned page) { m_reader.SetPage(page); }
  unsigned PageCount() const { return m_reader.PageCount(); }
  // What libtiff said of the file, empty when nothing.
  const std::string& LibraryError() const { return m_reader.LibraryError(); }
  std::uint16_t Compression() const { return m_reader.Compression(); }
  std::uint16_t Photometric() const { return m_reader.Photometric(); }
  std::uint32_t Group3Options() const { return m_reader.Group3Options(); }
  // "TIFF format" followed by the compression, e.g. "TIFF format (CCITT Group 4)".
  std::string CompressionDescription() const;

 protected:
  bool ScanSource() override;
  bool ReadSourceRow(std::uint32_t y, std::uint8_t* buffer) override;

 private:
  TiffReader m_reader;
};

// The information page's text for a compression tag value.
std::string TiffCompressionDescription(std::uint16_t compression, std::uint32_t group3Options);

}  // namespace raster
