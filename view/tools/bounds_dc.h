// A Dc that passes every call on to another and collects the bounds of what
// was drawn, so that only that part of the back buffer is shown again.
#pragma once

#include <algorithm>
#include <climits>
#include <span>

#include "platform/dc.h"

namespace view {

// Forwards the drawing calls to m_target and first grows one bounding box by the points each call
// touches. Shapes drawn with the pen are widened by the reach of the last SetPen, while fills,
// pixels and bands count as they are. LineTo starts where the last MoveTo or LineTo ended, so that
// point is tracked here as well. Bounds is read once the drawing is done. The target is held by
// reference and must outlive this object.
class BoundsDc final : public platform::Dc {
 public:
  explicit BoundsDc(platform::Dc& target) : m_target(target) {}

  // The union of everything drawn, widened by the pen; empty when nothing was.
  platform::Rect Bounds() const {
    // The edges start inverted, INT_MAX against INT_MIN, so left stays greater than right until
    // the first Add.
    if (m_left > m_right) return {};
    // The stored edges are inclusive, the result is not: one SetPixel at (5, 5) gives {5, 5, 6,
    // 6}.
    return {m_left, m_top, m_right + 1, m_bottom + 1};
  }

  void SetPen(int width, platform::Color color, platform::PenStyle style) override {
    // Half the pen plus one pixel to spare: width 1 gives 1, width 4 gives 3.
    m_penReach = std::max(1, width / 2 + 1);
    m_target.SetPen(width, color, style);
  }
  using Dc::SetPen;
  void SetBrush(platform::Color color) override { m_target.SetBrush(color); }
  void SetNullBrush() override { m_target.SetNullBrush(); }
  void SetRop(platform::RasterOp rop) override { m_target.SetRop(rop); }
  void MoveTo(int x, int y) override {
    // A move draws nothing, so its point counts only once a LineTo leaves from it.
    m_current = {x, y};
    m_target.MoveTo(x, y);
  }
  void LineTo(int x, int y) override {
    Add(m_current, m_penReach);
    Add({x, y}, m_penReach);
    m_current = {x, y};
    m_target.LineTo(x, y);
  }
  void Polyline(std::span<const platform::Point> points) override {
    for (platform::Point p : points) Add(p, m_penReach);
    m_target.Polyline(points);
  }
  void Polygon(std::span<const platform::Point> points) override {
    for (platform::Point p : points) Add(p, m_penReach);
    m_target.Polygon(points);
  }
  void Arc(platform::Rect box, platform::Point start, platform::Point end) override {
    // The whole box counts, even where the arc covers only a part of it.
    AddRect(box, m_penReach);
    m_target.Arc(box, start, end);
  }
  void Ellipse(platform::Rect box) override {
    AddRect(box, m_penReach);
    m_target.Ellipse(box);
  }
  void SetPixel(int x, int y, platform::Color color) override {
    Add({x, y}, 0);
    m_target.SetPixel(x, y, color);
  }
  void FillRect(platform::Rect rect, platform::Color color) override {
    AddRect(rect, 0);
    m_target.FillRect(rect, color);
  }
  void StretchBand(const platform::BitmapBand& band, platform::Rect source,
                   platform::Rect dest) override {
    AddRect(dest, 0);
    m_target.StretchBand(band, source, dest);
  }
  platform::Rect GetClipBox() const override { return m_target.GetClipBox(); }
  void SetClipRect(platform::Rect rect) override { m_target.SetClipRect(rect); }

 private:
  void Add(platform::Point p, int reach) {
    m_left = std::min(m_left, p.x - reach);
    m_top = std::min(m_top, p.y - reach);
    m_right = std::max(m_right, p.x + reach);
    m_bottom = std::max(m_bottom, p.y + reach);
  }
  // Two opposite corners are enough, in either order, because Add takes the minimum and maximum
  // per axis.
  void AddRect(platform::Rect rect, int reach) {
    Add({rect.left, rect.top}, reach);
    Add({rect.right, rect.bottom}, reach);
  }

  platform::Dc& m_target;
  platform::Point m_current;
  int m_penReach = 1;
  int m_left = INT_MAX;
  int m_top = INT_MAX;
  int m_right = INT_MIN;
  int m_bottom = INT_MIN;
};

}  // namespace view
