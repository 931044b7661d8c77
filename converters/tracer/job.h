// The tracer's job: the job file's fields, the image size from the RLC file,
// and the region in pixels as the tiles use it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tracer {

// The job file as the tracer holds it. Its first 512 bytes, with the image
// size filled in and the region scaled and clamped, become the header of
// rrr.vrt.
struct TracerJob {
  static constexpr std::size_t kJobBytes = 1024;
  static constexpr std::size_t kHeaderBytes = 512;

  std::array<std::uint8_t, kJobBytes> bytes{};
  std::string rlcPath;
  int scaleShift = 0;  // 1 when the RLC file holds the image at double size
  int screenX = 0;
  int screenY = 0;
  // Set by ApplyImageSize: image size and region in pixels (scaled), y
  // counted upwards from the image's bottom row, right and top exclusive.
  int width = 0;
  int height = 0;
  int x0 = 0;
  int y0 = 0;
  int x1 = 0;
  int y1 = 0;

  bool RegionEmpty() const { return x0 >= x1 || y0 >= y1; }
};

// Reads the fields of a job file's bytes (shorter input is zero-padded).
// False when the RLC path is empty or not NUL-terminated within 256 bytes.
bool ParseJob(std::span<const std::uint8_t> data, TracerJob& job);

// Stores the RLC header's H and W (unscaled, as in the file) into the job
// bytes, scales size and region by the job's shift and clamps the region.
// The job's right x and top y are the selection's last column and top row,
// inclusive, as the driver writes them: one is added to both before
// scaling, so that the region's last column and row are vectorized, and the
// exclusive bounds are what the header holds.
void ApplyImageSize(TracerJob& job, std::uint16_t heightInFile, std::uint16_t widthInFile);

}  // namespace tracer
