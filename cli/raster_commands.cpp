// `lumo info`, `convert`, `render` and `binarize` for raster files.
#include "cli/commands.h"

namespace cli {

int RasterInfo(const Invocation&) { return Fail("raster files are not supported by this build"); }
int RasterConvert(const Invocation&) {
  return Fail("raster files are not supported by this build");
}
int RasterRender(const Invocation&) { return Fail("raster files are not supported by this build"); }
int Binarize(const Invocation&) { return Fail("raster files are not supported by this build"); }

}  // namespace cli
