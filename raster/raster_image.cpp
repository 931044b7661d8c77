// The raster store: reduced-copy file, copy building and banded drawing.
#include "raster/raster_image.h"

namespace raster {

CRasterImage::~CRasterImage() = default;

}  // namespace raster
