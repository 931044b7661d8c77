// What the PCX, TIFF and JPEG fuzz targets share: the input as an in-memory
// file opened by name like any other, and the use made of an opened image.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/recording_dc.h"
#include "raster/raster_image.h"

namespace raster::fuzzing {

// Pictures above this size are refused after their header, so that one input
// cannot spend a campaign decoding a hostile size.
inline constexpr std::uint64_t kMaxPixels = 16u << 20;

// Calls body(path) with `path` naming a file that holds the input; messages
// are recorded and dropped.
template <typename Body>
void WithInputFile(const std::uint8_t* data, std::size_t size, Body&& body) {
  static platform::ScriptedResponder quiet;
  quiet.Clear();
  int fd = memfd_create("fuzz-input", 0);
  if (fd < 0) return;
  if (size == 0 || write(fd, data, size) == static_cast<ssize_t>(size)) {
    body("/proc/self/fd/" + std::to_string(fd));
  }
  close(fd);
}

// Reads rows out of order (the last first) and draws at a reduction and magnified.
inline void Exercise(CRasterImage& image) {
  std::vector<std::uint8_t> row(image.RowBufferBytes() + 1);
  std::uint32_t height = image.Height();
  for (std::uint32_t y : {height - 1, 0u, height / 2, height / 2 + 1}) {
    if (y < height) image.ReadRow(y, row.data());
  }
  platform::RecordingDc dc;
  int fullQuality = 1;
  image.Draw(dc, -2, 0, 0, 199, 99, fullQuality);
  image.Draw(dc, 1, 0, 0, 199, 99, fullQuality);
}

}  // namespace raster::fuzzing
