// The TIFF writer of Save Raster As (and of binarization and matrix input):
// strips of 8, 16 or 32 K, six compressions, optionally inverted.
#pragma once

#include <cstdint>
#include <string>

#include "raster/save_raster_source.h"

namespace raster {

// The choices of the "TIFF Options" dialog, in its order.
enum class TiffCompressionChoice {
  kUncompressed,  // compression 1
  kLzw,           // 5
  kPackBits,      // 32773
  kG3OneD,        // 3
  kG3TwoD,        // 3 with Group3Options 1
  kG4,            // 4
};
inline constexpr int kTiffChoiceCount = 6;
// The choices offered for a grayscale image: the first two.
inline constexpr int kTiffGrayChoiceCount = 2;

struct TiffWriteOptions {
  TiffCompressionChoice compression = TiffCompressionChoice::kUncompressed;
  int stripChoice = 1;  // 0, 1, 2: strips of 8192, 16384, 32768 bytes
  bool saveInverted = false;
};

// The writer settings for the rest of the program run (the dialog edits them).
TiffWriteOptions& TiffWriterSettings();

// The dialog text of a choice ("Uncompressed" … "CCITT Group 4").
const char* TiffChoiceText(TiffCompressionChoice choice);

// Writes `source` as a TIFF file at `path`, replacing a previous file only
// when the new one is complete. CCITT files are written min-is-white, as fax
// readers expect: PhotometricInterpretation 0 with the rows complemented (a set
// bit is black), or, when saved inverted, with the rows as they are. Other
// compressions write PhotometricInterpretation 1, or 0 when saved inverted,
// with the rows as they are. Shows no message.
RasterWriteStatus WriteTiffFile(const std::string& path, const RasterRowSource& source,
                                const TiffWriteOptions& options);

// The same with the failure shown; 1 when written, else 0.
int WriteTiff(const std::string& path, const RasterRowSource& source,
              const TiffWriteOptions& options);

// RowsPerStrip of a written file: as many rows as fit the strip size, at
// least one, at most the height.
std::uint32_t TiffRowsPerStrip(std::uint32_t width, std::uint32_t height, int bpp, int stripChoice);

}  // namespace raster
