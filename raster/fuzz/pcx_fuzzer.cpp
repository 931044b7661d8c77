// Fuzz target of the PCX reader: open from arbitrary bytes (which scans the
// whole file and builds the row index), read every row backwards, each from
// its index entry, and draw.
#include <cstdint>

#include "raster/fuzz/format_fuzz_support.h"
#include "raster/pcx_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  raster::fuzzing::WithInputFile(data, size, [](const std::string& path) {
    raster::CPcxImage image;
    if (image.Open(path) != 1) return;
    std::vector<std::uint8_t> row(image.RowBufferBytes());
    for (std::uint32_t y = image.Height(); y-- > 0;) image.ReadRow(y, row.data());
    raster::fuzzing::Exercise(image);
  });
  return 0;
}
