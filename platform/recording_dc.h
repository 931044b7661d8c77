// A Dc that records every call, for tests of drawing code that check what was
// drawn rather than which pixels changed.
#pragma once

#include <string>
#include <vector>

#include "platform/dc.h"

namespace platform {

struct DcCall {
  enum class Kind {
    Pen,
    Brush,
    NullBrush,
    Rop,
    MoveTo,
    LineTo,
    Polyline,
    Polygon,
    Arc,
    Ellipse,
    Pixel,
    FillRect,
    StretchBand,
    Clip
  };
  Kind kind = Kind::Pen;
  std::vector<Point> points;  // MoveTo/LineTo/Pixel: one; Arc: start, end
  Rect rect{};                // Arc/Ellipse box, FillRect, StretchBand dest, Clip
  Rect source{};              // StretchBand source
  int width = 0;              // pen width
  Color color = 0;            // pen, brush, pixel, fill colour
  PenStyle penStyle = PenStyle::Solid;
  RasterOp rop = RasterOp::Copy;
  friend bool operator==(const DcCall&, const DcCall&) = default;
};

class RecordingDc final : public Dc {
 public:
  explicit RecordingDc(Rect clipBox = {0, 0, 4000, 3000}) : m_clip(clipBox) {}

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
  Rect GetClipBox() const override { return m_clip; }
  void SetClipRect(Rect rect) override;

  const std::vector<DcCall>& Calls() const { return m_calls; }
  std::vector<DcCall> CallsOf(DcCall::Kind kind) const;
  void Clear() { m_calls.clear(); }

 private:
  DcCall& Add(DcCall::Kind kind);
  std::vector<DcCall> m_calls;
  Rect m_clip;
};

}  // namespace platform
