// Fuzz target of the JPEG reader: open from arbitrary bytes (which decodes
// the whole picture into the reduced-copy file), read rows, draw.
#include <cstdint>

#include "raster/fuzz/format_fuzz_support.h"
#include "raster/jpeg_image.h"
#include "raster/jpeg_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  raster::fuzzing::WithInputFile(data, size, [](const std::string& path) {
    {
      raster::JpegReader probe;
      if (probe.Open(path) == raster::JpegReader::OpenResult::kOk &&
          std::uint64_t{probe.Width()} * probe.Height() > raster::fuzzing::kMaxPixels) {
        return;
      }
    }
    raster::CJpegImage image;
    if (image.Open(path) != 1) return;
    raster::fuzzing::Exercise(image);
  });
  return 0;
}
