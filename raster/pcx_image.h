// CPcxImage: single-plane PCX files of 1, 4 or 8 bits in the raster store.
// A row index into the run-length-coded file, built in the one pass that
// also builds copy 1, lets any full-resolution row be decoded directly from
// the file, so no decompressed copy is ever kept.
#pragma once

#include <memory>
#include <string>

#include "platform/files.h"
#include "raster/pcx_codec.h"
#include "raster/raster_image.h"

namespace raster {

class CPcxImage final : public CRasterImage {
 public:
  CPcxImage();
  ~CPcxImage() override;

  // 1 or 0. A file that cannot be opened fails without a message; a bad
  // header, an unsupported depth or a failed scan shows "Can't load this PCX
  // file", several planes or more than 8 bits the colored-image message.
  int Open(const std::string& path) override;
  RasterKind Kind() const override { return kPcxRaster; }
  // Fills bytes-per-line bytes with row y.
  int ReadRow(std::uint32_t y, std::uint8_t* buffer) override;
  std::size_t RowBufferBytes() const override { return m_header.bytesPerLine; }
  std::uint64_t GetFileSize() const override;

  const PcxHeader& Header() const { return m_header; }

 protected:
  bool ScanSource() override;
  bool ReadSourceRow(std::uint32_t y, std::uint8_t* buffer) override;

 private:
  platform::UniqueFd m_fd;
  PcxHeader m_header;
  PcxRowIndex m_index;
  std::unique_ptr<PcxRowReader> m_rows;
};

}  // namespace raster
