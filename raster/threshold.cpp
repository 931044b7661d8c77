// Threshold state and row thresholding.
#include "raster/threshold.h"

#include <cstring>
#include <memory>
#include <vector>

namespace raster {
namespace {
// Holds the process-wide threshold and preview flag, and turns gray rows into 1-bit ones.
// ThresholdedSource wraps a gray source so that each row read goes through ThresholdRow; its
// threshold is fixed at creation, so later SetBinThreshold calls don't alter it.
std::uint8_t g_threshold = 128;
bool g_preview = false;
}  // namespace

std::uint8_t BinThreshold() { return g_threshold; }
void SetBinThreshold(std::uint8_t threshold) { g_threshold = threshold; }
bool ThresholdPreviewOn() { return g_preview; }
void SetThresholdPreview(bool on) { g_preview = on; }

void ThresholdRow(const std::uint8_t* gray, std::uint32_t width, int bpp, std::uint8_t threshold,
                  std::uint8_t* out) {
  std::size_t outBytes = (static_cast<std::size_t>(width) + 7) / 8;
  std::memset(out, 0xFF, outBytes);
  for (std::uint32_t x = 0; x < width; ++x) {
    // An even x takes the high nibble: level 7 becomes 119, black under threshold 128, and level 8
    // becomes 136, white.
    int value = bpp == 8 ? gray[x] : 17 * ((x & 1) == 0 ? gray[x / 2] >> 4 : gray[x / 2] & 15);
    if (value < threshold) out[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
  }
}

RasterRowSource ThresholdedSource(const RasterRowSource& gray, std::uint8_t threshold) {
  auto buffer = std::make_shared<std::vector<std::uint8_t>>(gray.BufferBytes());
  RasterRowSource result;
  result.width = gray.width;
  result.height = gray.height;
  result.bpp = 1;
  result.resolution = gray.resolution;
  const RasterRowSource* source = &gray;
  // Copies of readRow share this one buffer, so they must not run concurrently.
  result.readRow = [source, buffer, threshold](std::uint32_t y, std::uint8_t* row) {
    if (!source->readRow(y, buffer->data())) return false;
    ThresholdRow(buffer->data(), source->width, source->bpp, threshold, row);
    return true;
  };
  return result;
}

}  // namespace raster
