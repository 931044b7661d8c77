// A Dc that multiplies everything drawn through it by the screen's device
// pixel ratio: what the view draws in logical pixels (the raster's bands,
// the marquee, the editor's rubber bands) lands on its back buffer, which is
// kept in device pixels so that the VEC image, drawn there directly at the
// scale times the ratio, stays sharp on HiDPI screens.
#pragma once

#include <vector>

#include "platform/dc.h"

class ScaledDc final : public platform::Dc {
 public:
  // Logical (x, y) lands on the target's (rnd(x · ratio), rnd(y · ratio)).
  ScaledDc(platform::Dc& target, double ratio) : m_target(target), m_ratio(ratio) {}

  void SetPen(int width, platform::Color color, platform::PenStyle style) override;
  using Dc::SetPen;
  void SetBrush(platform::Color color) override { m_target.SetBrush(color); }
  void SetNullBrush() override { m_target.SetNullBrush(); }
  void SetRop(platform::RasterOp rop) override { m_target.SetRop(rop); }
  void MoveTo(int x, int y) override { m_target.MoveTo(Scaled(x), Scaled(y)); }
  void LineTo(int x, int y) override { m_target.LineTo(Scaled(x), Scaled(y)); }
  void Polyline(std::span<const platform::Point> points) override;
  void Polygon(std::span<const platform::Point> points) override;
  void Arc(platform::Rect box, platform::Point start, platform::Point end) override;
  void Ellipse(platform::Rect box) override { m_target.Ellipse(Scaled(box)); }
  // A pixel becomes the square of device pixels it covers.
  void SetPixel(int x, int y, platform::Color color) override;
  void FillRect(platform::Rect rect, platform::Color color) override;
  void StretchBand(const platform::BitmapBand& band, platform::Rect source,
                   platform::Rect dest) override;
  // In logical pixels.
  platform::Rect GetClipBox() const override;
  void SetClipRect(platform::Rect rect) override { m_target.SetClipRect(Scaled(rect)); }

 private:
  int Scaled(int v) const;
  platform::Point Scaled(platform::Point p) const { return {Scaled(p.x), Scaled(p.y)}; }
  platform::Rect Scaled(platform::Rect r) const {
    return {Scaled(r.left), Scaled(r.top), Scaled(r.right), Scaled(r.bottom)};
  }
  std::span<const platform::Point> Scaled(std::span<const platform::Point> points);

  platform::Dc& m_target;
  double m_ratio;
  std::vector<platform::Point> m_points;
};
