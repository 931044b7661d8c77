// Threshold binarization into a Group 4 TIFF.
#include "raster/binarize.h"

#include "platform/messages.h"
#include "platform/string_table.h"
#include "raster/threshold.h"
#include "raster/tiff_writer.h"

namespace raster {

std::string ProposedBinarizedName(const std::string& rasterPath) {
  std::size_t slash = rasterPath.find_last_of('/');
  std::size_t dot = rasterPath.find_last_of('.');
  // A dot before the last slash belongs to a folder, not an extension: "/a.b/scan" becomes
  // "/a.b/scanb".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return rasterPath + "b";
  return rasterPath.substr(0, dot) + "b" + rasterPath.substr(dot);
}

int BinarizeToTiff(CRasterImage& image, const std::string& outputPath, std::uint8_t threshold) {
  // A 1-bit image is already binary; it is turned down without a message.
  if (image.Bpp() == 1) return 0;
  RasterRowSource gray = image.RowSource();
  RasterRowSource binary = ThresholdedSource(gray, threshold);
  return WriteBinarizedTiff(image, binary, outputPath);
}

// Both failure paths show their own message before returning 0.
int WriteBinarizedTiff(CRasterImage& image, const RasterRowSource& binary,
                       const std::string& outputPath) {
  // Group 4 in 16 K strips: ⌊16384 · 8 / W⌋ = ⌊131072 / W⌋ rows per strip.
  TiffWriteOptions options;
  options.compression = TiffCompressionChoice::kG4;
  // A width of 2000 gives 131072 / 2000 = 65.5, so 65 rows per strip.
  options.stripChoice = 1;
  options.saveInverted = false;
  RasterWriteStatus status = WriteTiffFile(outputPath, binary, options);
  // Handled apart from the other failures because its message is captioned with the source image's
  // name, not with `outputPath`.
  if (status == RasterWriteStatus::kCannotCreate) {
    platform::MessageBox(platform::LoadString(platform::IDS_CANT_OPEN_FOR_SAVE), image.FileName(),
                         platform::Buttons::Ok, platform::Icon::Exclamation);
    return 0;
  }
  // A failed write is reported, not passed off as a new document.
  if (status != RasterWriteStatus::kDone) {
    ShowWriteFailure(status);
    return 0;
  }
  return 1;
}

}  // namespace raster
