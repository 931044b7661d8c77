// Forwarding of Dc calls with the origin applied.
#include "platform/offset_dc.h"

#include <vector>

namespace platform {
namespace {
// Shifts a copy, as the span is read-only: with origin (100, 50), the point (130, 70) becomes (30,
// 20).
std::vector<Point> Moved(std::span<const Point> points, int dx, int dy) {
  std::vector<Point> moved(points.begin(), points.end());
  for (Point& p : moved) {
    p.x -= dx;
    p.y -= dy;
  }
  return moved;
}
}  // namespace

void OffsetDc::SetPen(int width, Color color, PenStyle style) {
  m_target.SetPen(width, color, style);
}
void OffsetDc::SetBrush(Color color) { m_target.SetBrush(color); }
void OffsetDc::SetNullBrush() { m_target.SetNullBrush(); }
void OffsetDc::SetRop(RasterOp rop) { m_target.SetRop(rop); }
void OffsetDc::MoveTo(int x, int y) { m_target.MoveTo(x - m_originX, y - m_originY); }
void OffsetDc::LineTo(int x, int y) { m_target.LineTo(x - m_originX, y - m_originY); }
void OffsetDc::Polyline(std::span<const Point> points) {
  // The temporary vector lives until this call returns, so the target must not keep the span.
  m_target.Polyline(Moved(points, m_originX, m_originY));
}
void OffsetDc::Polygon(std::span<const Point> points) {
  m_target.Polygon(Moved(points, m_originX, m_originY));
}
void OffsetDc::Arc(Rect box, Point start, Point end) {
  // The end points move along with the box, or the arc would start and stop at other angles.
  m_target.Arc(Move(box), Move(start), Move(end));
}
void OffsetDc::Ellipse(Rect box) { m_target.Ellipse(Move(box)); }
void OffsetDc::SetPixel(int x, int y, Color color) {
  m_target.SetPixel(x - m_originX, y - m_originY, color);
}
void OffsetDc::FillRect(Rect rect, Color color) { m_target.FillRect(Move(rect), color); }
void OffsetDc::StretchBand(const BitmapBand& band, Rect source, Rect dest) {
  // Only dest is in the caller's coordinates; source selects a part of the band and stays as it
  // is.
  m_target.StretchBand(band, source, Move(dest));
}
Rect OffsetDc::GetClipBox() const {
  Rect clip = m_target.GetClipBox();
  // The reverse of drawing, so the origin is added: with origin (100, 50), a target clip of (0, 0,
  // 200, 80) is reported as (100, 50, 300, 130).
  return {clip.left + m_originX, clip.top + m_originY, clip.right + m_originX,
          clip.bottom + m_originY};
}
void OffsetDc::SetClipRect(Rect rect) { m_target.SetClipRect(Move(rect)); }

}  // namespace platform
