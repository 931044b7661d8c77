// The automation object's binarization.
#include "app/vec_transformer.h"

#include <memory>
#include <new>

#include "raster/pcx_writer.h"
#include "raster/raster_factory.h"
#include "raster/rlc_codec.h"
#include "raster/threshold.h"
#include "raster/tiff_writer.h"

namespace app {
namespace {

// A failed row read gets the same code as a source that cannot be opened, and a status not named
// here counts as a destination that cannot be written.
std::int32_t ResultOf(raster::RasterWriteStatus status) {
  switch (status) {
    case raster::RasterWriteStatus::kDone:
      return kBinarizeDone;
    case raster::RasterWriteStatus::kNoMemory:
      return kBinarizeNoMemory;
    case raster::RasterWriteStatus::kReadFailed:
      return kBinarizeBadName;
    default:
      return kBinarizeCannotWrite;
  }
}

}  // namespace

void CVecTransformer::SetBinThreshold(std::int16_t value) {
  // Both bounds are exclusive: 1 and 254 are stored, while 0, 255 and negative values keep the
  // previous threshold. Binarize relies on this range when it narrows the value to 8 bits.
  if (value > 0 && value < 255) m_binThreshold = value;
}

std::int32_t CVecTransformer::Vectorize(const std::string&, const std::string&) const {
  return kVectorizeNotOffered;
}

std::int32_t BinarizeFile(const std::string& source, const std::string& destination,
                          const RowBinarizer& binarize) {
  const std::string output = raster::RasterExtension(destination);
  // Both names are checked before the source is opened or the destination written, so a wrong
  // extension leaves an existing destination untouched.
  if (output != "rlc" && output != "pcx" && output != "tif") return kBinarizeBadName;
  const std::string input = raster::RasterExtension(source);
  if (input != "pcx" && input != "tif" && input != "jpg") return kBinarizeBadName;
  try {
    std::unique_ptr<raster::CRasterImage> image = raster::CreateRasterImage(input);
    if (!image) return kBinarizeNoMemory;
    if (image->Open(source) != 1) return kBinarizeBadName;
    if (image->Bpp() != 8) return kBinarizeNotGray;
    // The returned rows may still read through the image, so the image has to live until the
    // writer below has finished.
    raster::RasterRowSource binary = binarize(*image);
    raster::RasterWriteStatus status;
    if (output == "rlc") {
      status = raster::WriteRlcFile(destination, binary);
    } else if (output == "pcx") {
      status = raster::WritePcxFile(destination, binary);
    } else {
      raster::TiffWriteOptions options;
      options.compression = raster::TiffCompressionChoice::kG4;
      status = raster::WriteTiffFile(destination, binary, options);
    }
    return ResultOf(status);
  } catch (const std::bad_alloc&) {
    return kBinarizeNoMemory;
  }
}

std::int32_t CVecTransformer::Binarize(const std::string& source,
                                       const std::string& destination) const {
  // The thresholded source reads through the gray one, which must stay put
  // while the writer runs: it is kept beside the lambda's result.
  auto gray = std::make_shared<raster::RasterRowSource>();
  const auto threshold = static_cast<std::uint8_t>(m_binThreshold);
  // The lambda is not mutable, but it can still fill the gray source because it captures a pointer
  // to it.
  return BinarizeFile(source, destination, [gray, threshold](raster::CRasterImage& image) {
    *gray = image.RowSource();
    return raster::ThresholdedSource(*gray, threshold);
  });
}

}  // namespace app
