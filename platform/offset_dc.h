// A Dc that moves everything drawn through it by a fixed offset, as a device
// context with a viewport origin does: code drawing in logical coordinates of
// a large picture can paint a window or a rendered region of it.
#pragma once

#include "platform/dc.h"

namespace platform {

// Logical (x, y) lands on the target's (x − originX, y − originY).
class OffsetDc final : public Dc {
 public:
  OffsetDc(Dc& target, int originX, int originY)
      : m_target(target), m_originX(originX), m_originY(originY) {}

  void SetPen(int width, Color color, PenStyle style) override;
  using Dc::SetPen;
  void SetBrush(Color color) override;
  void SetNullBrush() override;
  void SetRop(RasterOp rop) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Polyline(std::span<const Point> points) override;
  void Polygon(std::span<const Point> points) override;
  void Arc(Rect box, Point start, Point end) override;
  void Ellipse(Rect box) override;
  void SetPixel(int x, int y, Color color) override;
  void FillRect(Rect rect, Color color) override;
  void StretchBand(const BitmapBand& band, Rect source, Rect dest) override;
  // In logical coordinates.
  Rect GetClipBox() const override;
  void SetClipRect(Rect rect) override;

 private:
  Point Move(Point p) const { return {p.x - m_originX, p.y - m_originY}; }
  Rect Move(Rect r) const {
    return {r.left - m_originX, r.top - m_originY, r.right - m_originX, r.bottom - m_originY};
  }
  Dc& m_target;
  int m_originX;
  int m_originY;
};

}  // namespace platform
