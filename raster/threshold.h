// The global threshold of the Binarize command and its live preview, and the
// thresholding of gray rows into 1-bit rows shared by every binarization.
#pragma once

#include <cstdint>
#include <span>

#include "raster/save_raster_source.h"

namespace raster {

// 0 … 255, initially 128, kept for the run of the program. A pixel of gray
// value v becomes black when v < threshold.
std::uint8_t BinThreshold();
void SetBinThreshold(std::uint8_t threshold);

// On only while the Binarize dialog is open: every 8-bit band a raster image
// draws is then mapped through BinThreshold() (4-bit bands through a
// thresholded palette), so the view shows the result live.
bool ThresholdPreviewOn();
void SetThresholdPreview(bool on);

// Thresholds one row of `width` pixels of 4 or 8 bits into a 1-bit row of
// ⌈width/8⌉ bytes (MSB first, 0 black, padding bits white). A 4-bit level l
// counts as the gray 17·l, the level it stands for on the 0 … 255 scale.
void ThresholdRow(const std::uint8_t* gray, std::uint32_t width, int bpp, std::uint8_t threshold,
                  std::uint8_t* out);

// A 1-bit row source over a 4- or 8-bit one; `gray` must outlive it.
RasterRowSource ThresholdedSource(const RasterRowSource& gray, std::uint8_t threshold);

}  // namespace raster
