// CVecTransformer: the automation object that binarizes image files with a
// fixed threshold ("Lumo.VecTransformer": property BinThreshold, methods
// Vectorize and Binarize). The transport that carries the calls lives
// elsewhere; this class is what every call reaches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "raster/raster_image.h"
#include "raster/save_raster_source.h"

namespace app {

// Result codes of Binarize.
enum BinarizeResult : std::int32_t {
  kBinarizeDone = 0,
  kBinarizeNoMemory = 1,
  kBinarizeCannotWrite = 2,  // the destination cannot be created or written
  kBinarizeBadName = 3,      // no or an unknown extension, or the source cannot be opened
  kBinarizeNotGray = 4,      // the source is not 8 bits per pixel
};

// Vectorize's answer: vectorization is not offered through automation.
inline constexpr std::int32_t kVectorizeNotOffered = 5;

// Makes the 1-bit rows of an opened 8-bit image; the source it returns may
// refer to `gray`, which outlives it. May throw std::bad_alloc (result 1).
using RowBinarizer = std::function<raster::RasterRowSource(raster::CRasterImage& gray)>;

// The body of Binarize for any binarization: the extensions chosen and
// checked, the source opened and checked for 8 bits, the rows made by
// `binarize` written as RLC, PCX or Group 4 TIFF; the result code.
std::int32_t BinarizeFile(const std::string& source, const std::string& destination,
                          const RowBinarizer& binarize);

class CVecTransformer {
 public:
  std::int16_t GetBinThreshold() const { return m_binThreshold; }
  // Accepted only when 0 < value < 255; other values are ignored.
  void SetBinThreshold(std::int16_t value);

  std::int32_t Vectorize(const std::string& source, const std::string& destination) const;

  // Thresholds the 8-bit PCX, TIFF or JPEG `source` into a 1-bit RLC, PCX or
  // TIFF (Group 4) `destination`, each chosen by its extension. The reader
  // shows its own messages when it cannot open the source.
  std::int32_t Binarize(const std::string& source, const std::string& destination) const;

 private:
  std::int16_t m_binThreshold = 128;
};

}  // namespace app
