// Drawing in logical pixels onto a device-pixel surface.
#include "view/scaled_dc.h"

#include <cmath>

// Adding 0.5 before floor rounds halves upwards on both sides of zero: at ratio 1.5, 1 goes to 2
// and -1 to -1.
int ScaledDc::Scaled(int v) const { return static_cast<int>(std::floor(v * m_ratio + 0.5)); }

// The result points into m_points, so it holds only until the next call; reusing the vector saves
// an allocation per shape.
std::span<const platform::Point> ScaledDc::Scaled(std::span<const platform::Point> points) {
  m_points.resize(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) m_points[i] = Scaled(points[i]);
  return m_points;
}

void ScaledDc::SetPen(int width, platform::Color color, platform::PenStyle style) {
  // A one-pixel pen stays one device pixel thick: a hairline on any screen.
  m_target.SetPen(width <= 1 ? width : Scaled(width), color, style);
}

void ScaledDc::Polyline(std::span<const platform::Point> points) {
  m_target.Polyline(Scaled(points));
}

void ScaledDc::Polygon(std::span<const platform::Point> points) {
  m_target.Polygon(Scaled(points));
}

void ScaledDc::Arc(platform::Rect box, platform::Point start, platform::Point end) {
  m_target.Arc(Scaled(box), Scaled(start), Scaled(end));
}

// Scaling both edges, not a size, makes neighbours meet: at 1.5, pixel 0 spans 0 to 2 and pixel 1
// spans 2 to 3.
void ScaledDc::SetPixel(int x, int y, platform::Color color) {
  m_target.FillRect({Scaled(x), Scaled(y), Scaled(x + 1), Scaled(y + 1)}, color);
}

void ScaledDc::FillRect(platform::Rect rect, platform::Color color) {
  m_target.FillRect(Scaled(rect), color);
}

void ScaledDc::StretchBand(const platform::BitmapBand& band, platform::Rect source,
                           platform::Rect dest) {
  // `source` addresses the band's own pixels and stays unscaled.
  m_target.StretchBand(band, source, Scaled(dest));
}

// Rounding outwards keeps partly covered logical pixels inside: at 1.5, a right edge of 100
// becomes 67.
platform::Rect ScaledDc::GetClipBox() const {
  platform::Rect box = m_target.GetClipBox();
  auto down = [this](int v) { return static_cast<int>(std::floor(v / m_ratio)); };
  auto up = [this](int v) { return static_cast<int>(std::ceil(v / m_ratio)); };
  return {down(box.left), down(box.top), up(box.right), up(box.bottom)};
}
