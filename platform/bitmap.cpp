// Bitmap storage and PNG output.
#include "platform/bitmap.h"

#include <QImage>
#include <QString>
#include <algorithm>

namespace platform {
namespace {
std::uint32_t ToArgb(Color color) {
  return 0xFF000000u | (static_cast<std::uint32_t>(RedOf(color)) << 16) |
         (static_cast<std::uint32_t>(GreenOf(color)) << 8) | BlueOf(color);
}
}  // namespace

Bitmap::Bitmap(int width, int height, Color fill)
    : m_width(std::max(0, width)),
      m_height(std::max(0, height)),
      m_pixels(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height),
               ToArgb(fill)) {}

Color Bitmap::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return kWhite;
  std::uint32_t argb = m_pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                                static_cast<std::size_t>(x)];
  return Rgb(static_cast<std::uint8_t>(argb >> 16), static_cast<std::uint8_t>(argb >> 8),
             static_cast<std::uint8_t>(argb));
}

void Bitmap::Fill(Color color) { std::fill(m_pixels.begin(), m_pixels.end(), ToArgb(color)); }

long long Bitmap::CountNot(Color background) const {
  std::uint32_t want = ToArgb(background) & 0xFFFFFFu;
  return std::count_if(m_pixels.begin(), m_pixels.end(),
                       [want](std::uint32_t argb) { return (argb & 0xFFFFFFu) != want; });
}

bool Bitmap::SavePng(const std::string& path) const {
  if (m_width == 0 || m_height == 0) return false;
  QImage image(reinterpret_cast<const uchar*>(m_pixels.data()), m_width, m_height, m_width * 4,
               QImage::Format_RGB32);
  return image.save(QString::fromStdString(path), "PNG");
}

}  // namespace platform
