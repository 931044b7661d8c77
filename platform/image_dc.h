// A Dc that draws into a Bitmap (QPainter on an image sharing its pixels).
#pragma once

#include <memory>

#include "platform/bitmap.h"
#include "platform/dc.h"

namespace platform {

class ImageDc final : public Dc {
 public:
  // The bitmap must outlive the Dc.
  explicit ImageDc(Bitmap& target);
  ~ImageDc() override;
  ImageDc(const ImageDc&) = delete;
  ImageDc& operator=(const ImageDc&) = delete;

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
  Rect GetClipBox() const override;
  void SetClipRect(Rect rect) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace platform
