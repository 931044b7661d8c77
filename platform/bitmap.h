// A 32-bit colour image in memory: what an image Dc draws into, what
// `lumo render` saves and what rendering tests read back pixel by pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dc.h"

namespace platform {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, Color fill = kWhite);

  int Width() const { return m_width; }
  int Height() const { return m_height; }
  // Checked: outside the image gives white.
  Color PixelAt(int x, int y) const;
  void Fill(Color color);
  // Rows top to bottom, 0xFFRRGGBB per pixel.
  std::uint32_t* Data() { return m_pixels.data(); }
  const std::uint32_t* Data() const { return m_pixels.data(); }
  // Pixels that differ from `background`.
  long long CountNot(Color background) const;

 private:
  int m_width = 0;
  int m_height = 0;
  std::vector<std::uint32_t> m_pixels;
};

}  // namespace platform
