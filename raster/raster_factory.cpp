// Raster objects by extension.
#include "raster/raster_factory.h"

#include <algorithm>
#include <cctype>

#include "raster/jpeg_image.h"
#include "raster/pcx_image.h"
#include "raster/rlc_image.h"
#include "raster/tiff_image.h"

namespace raster {

// Picks the image class for a file from its lower-cased extension. CreateRasterImage passes its
// argument through RasterExtension, so both share one rule for case and dots.
std::string RasterExtension(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder name: "/a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

std::unique_ptr<CRasterImage> CreateRasterImage(const std::string& extension) {
  // The added dot makes a bare "TIF" look like a path ending, which comes back as "tif".
  std::string lower = RasterExtension("." + extension);
  if (lower == "rlc") return std::make_unique<CRlcImage>();
  if (lower == "pcx") return std::make_unique<CPcxImage>();
  if (lower == "tif") return std::make_unique<CTiffImage>();
  if (lower == "jpg") return std::make_unique<CJpegImage>();
  return nullptr;
}

}  // namespace raster
