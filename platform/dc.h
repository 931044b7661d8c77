// The drawing surface of the system: pens, brushes, copy and XOR modes, lines,
// polylines, polygons, arcs, ellipses, pixels and bitmap bands, in device
// pixels with y growing downwards. Rendering code draws only through a Dc, so
// the same code paints the view, renders `lumo render` output and is checked
// by tests through a recording Dc.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// 0x00BBGGRR: red in the low byte, as the VEC header stores colours.
using Color = std::uint32_t;
constexpr Color Rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return static_cast<Color>(red) | (static_cast<Color>(green) << 8) |
         (static_cast<Color>(blue) << 16);
}
constexpr std::uint8_t RedOf(Color color) { return static_cast<std::uint8_t>(color); }
constexpr std::uint8_t GreenOf(Color color) { return static_cast<std::uint8_t>(color >> 8); }
constexpr std::uint8_t BlueOf(Color color) { return static_cast<std::uint8_t>(color >> 16); }
constexpr Color kBlack = Rgb(0, 0, 0);
constexpr Color kWhite = Rgb(255, 255, 255);

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// left and top inclusive, right and bottom exclusive.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

enum class RasterOp {
  Copy,  // the pen or brush colour replaces the pixel
  Xor,   // pixel = pixel XOR colour; drawing the same twice restores the picture
};

enum class PenStyle { Solid, Dot, Null };

// A band of rows of a 1-, 4- or 8-bit image, top row first, `rowBytes` apart.
// 1 bit: most significant bit leftmost; 4 bits: high nibble first. Each pixel
// value indexes `palette`.
struct BitmapBand {
  int width = 0;
  int height = 0;
  int bitsPerPixel = 1;
  int rowBytes = 0;
  const std::uint8_t* bits = nullptr;
  std::span<const Color> palette;
};

class Dc {
 public:
  virtual ~Dc() = default;

  // Width 0 or 1 is a one-pixel pen; wider pens have round ends and joins.
  virtual void SetPen(int width, Color color, PenStyle style) = 0;
  void SetPen(int width, Color color) { SetPen(width, color, PenStyle::Solid); }
  virtual void SetBrush(Color color) = 0;
  virtual void SetNullBrush() = 0;
  virtual void SetRop(RasterOp rop) = 0;

  virtual void MoveTo(int x, int y) = 0;
  // Draws from the current position to (x, y), which becomes the current position.
  virtual void LineTo(int x, int y) = 0;
  virtual void Polyline(std::span<const Point> points) = 0;
  // Filled with the brush (alternate fill) and outlined with the pen.
  virtual void Polygon(std::span<const Point> points) = 0;
  // The counter-clockwise arc (as seen on the screen) of the ellipse in `box`
  // from the ray through `start` to the ray through `end`; a full ellipse when
  // the rays coincide.
  virtual void Arc(Rect box, Point start, Point end) = 0;
  // Filled with the brush and outlined with the pen.
  virtual void Ellipse(Rect box) = 0;
  virtual void SetPixel(int x, int y, Color color) = 0;
  virtual void FillRect(Rect rect, Color color) = 0;
  // Draws the `source` part of the band stretched onto `dest` (nearest pixel).
  virtual void StretchBand(const BitmapBand& band, Rect source, Rect dest) = 0;

  // The drawable area in device pixels.
  virtual Rect GetClipBox() const = 0;
  // Limits drawing to `rect` (intersected with the surface).
  virtual void SetClipRect(Rect rect) = 0;
};

}  // namespace platform
