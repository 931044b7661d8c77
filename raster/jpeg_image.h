// CJpegImage: grayscale JPEG files in the raster store. JPEG rows cannot be
// fetched at random, so opening decompresses the whole image once into the
// reduced-copy file as copy 0 (with copy 1); every later access is a seek and
// a read there.
#pragma once

#include <string>

#include "raster/jpeg_reader.h"
#include "raster/raster_image.h"

namespace raster {

class CJpegImage final : public CRasterImage {
 public:
  CJpegImage();
  ~CJpegImage() override;

  // 1 or 0: "Can't load this JPEG file" (cannot open, reduced-copy file),
  // the colored-image message, "JPEG Error!" captioned "JPEG Reader" for a
  // library error, "Not enough disk space for output" when the reduced-copy
  // file cannot be filled.
  int Open(const std::string& path) override;
  RasterKind Kind() const override { return kJpegRaster; }
  // Reads S(0) bytes of copy 0 from the reduced-copy file.
  int ReadRow(std::uint32_t y, std::uint8_t* buffer) override;
  std::size_t RowBufferBytes() const override { return Copy(0).stride; }
  std::uint64_t GetFileSize() const override { return m_fileLength; }

  double XResolution() const { return m_xResolution; }
  double YResolution() const { return m_yResolution; }

 protected:
  bool ScanSource() override;
  bool DrawsCoarsely() const override { return false; }

 private:
  JpegReader m_reader;
  bool m_readerFresh = false;
  bool m_libraryFailed = false;
  bool m_truncated = false;  // the last scan stopped where the file's data ended
  std::uint64_t m_fileLength = 0;
  double m_xResolution = 300.0;
  double m_yResolution = 300.0;
};

}  // namespace raster
