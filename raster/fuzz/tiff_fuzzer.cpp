// Fuzz target of the TIFF reader: open from arbitrary bytes, read rows out
// of order, draw, describe the compression.
#include <cstdint>

#include "raster/fuzz/format_fuzz_support.h"
#include "raster/tiff_image.h"
#include "raster/tiff_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  raster::fuzzing::WithInputFile(data, size, [](const std::string& path) {
    {
      raster::TiffReader probe;
      if (probe.Open(path) == raster::TiffReader::OpenResult::kOk &&
          std::uint64_t{probe.Width()} * probe.Height() > raster::fuzzing::kMaxPixels) {
        return;
      }
    }
    raster::CTiffImage image;
    if (image.Open(path) != 1) return;
    raster::fuzzing::Exercise(image);
    image.CompressionDescription();
  });
  return 0;
}
