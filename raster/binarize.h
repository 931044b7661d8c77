// The Binarize command's output: a grayscale image thresholded into a new
// Group 4 TIFF file, and the name proposed for it.
#pragma once

#include <cstdint>
#include <string>

#include "raster/raster_image.h"

namespace raster {

// The raster file's name with the letter b before its extension
// (draw.tif → drawb.tif, scan.jpg → scanb.jpg; no extension: b appended).
std::string ProposedBinarizedName(const std::string& rasterPath);

// Writes every row of the 4- or 8-bit `image` thresholded (v < threshold is
// black) as a Group 4 TIFF at `outputPath`, with the image's resolution and
// RowsPerStrip min(H, ⌊131072 / W⌋). When the file cannot be created the
// message "Can't open selected file. …" appears with the raster file's path
// as caption; other failures show the writer's message. 1 written, 0 not.
int BinarizeToTiff(CRasterImage& image, const std::string& outputPath, std::uint8_t threshold);

// The writing half of BinarizeToTiff for any binarization of `image`: the
// 1-bit rows of `binary` as that Group 4 TIFF, with the same messages.
int WriteBinarizedTiff(CRasterImage& image, const RasterRowSource& binary,
                       const std::string& outputPath);

}  // namespace raster
