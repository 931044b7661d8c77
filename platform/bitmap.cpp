// Bitmap storage (its PNG output is platform/rendering.h).
#include "platform/bitmap.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {
std::uint32_t ToArgb(Color color) {
  return 0xFF000000u | (static_cast<std::uint32_t>(RedOf(color)) << 16) |
         (static_cast<std::uint32_t>(GreenOf(color)) << 8) | BlueOf(color);
}
}  // namespace

// The pixels of a large bitmap go on huge pages where the system offers
// them (asked for before the pages are first written). Drawing scattered
// objects writes pixel rows all over the image, 16 KB apart at 4000 pixels
// a row, and with 4 KB pages nearly every row written missed the TLB:
// drawing 200,000 objects fitted into 4000 × 3000 pixels took 216 ms on
// 4 KB pages and 189 ms on 2 MB pages.
Bitmap::Bitmap(int width, int height, Color fill)
    : m_width(std::max(0, width)), m_height(std::max(0, height)) {
  std::size_t count = static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height);
  m_pixels.reserve(count);
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (count * sizeof(std::uint32_t) >= 4 * kHugePage) {
    auto begin = reinterpret_cast<std::uintptr_t>(m_pixels.data());
    std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
    std::uintptr_t last = (begin + count * sizeof(std::uint32_t)) & ~(kHugePage - 1);
    // Only advice: where it is refused the pixels stay on small pages.
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
  m_pixels.assign(count, ToArgb(fill));
}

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

}  // namespace platform
