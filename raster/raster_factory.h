// The raster object for a file, chosen by its extension as the document does.
#pragma once

#include <memory>
#include <string>

#include "raster/raster_image.h"

namespace raster {

// Lower-case extension of a path (the text after its last '.'), empty when none.
std::string RasterExtension(const std::string& path);

// A new, unopened image object for the extension "rlc", "pcx", "tif" or "jpg"
// (compared without regard to case); null for any other.
std::unique_ptr<CRasterImage> CreateRasterImage(const std::string& extension);

}  // namespace raster
