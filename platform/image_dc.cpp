// The image Dc: QPainter on a QImage that shares the Bitmap's pixels, without
// antialiasing, so that drawing is pixel-exact and XOR drawing is reversible.
#include "platform/image_dc.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QVector>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace platform {
namespace {

QColor ToQColor(Color color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

QRgb ToQRgb(Color color) { return qRgb(RedOf(color), GreenOf(color), BlueOf(color)); }

QPolygon ToPolygon(std::span<const Point> points) {
  QPolygon polygon(static_cast<int>(points.size()));
  for (std::size_t i = 0; i < points.size(); ++i) {
    polygon.setPoint(static_cast<int>(i), points[i].x, points[i].y);
  }
  return polygon;
}

}  // namespace

struct ImageDc::Impl {
  explicit Impl(Bitmap& target)
      : bitmap(target),
        image(reinterpret_cast<uchar*>(target.Data()), target.Width(), target.Height(),
              target.Width() * 4, QImage::Format_RGB32),
        painter(&image) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    clip = Rect{0, 0, target.Width(), target.Height()};
    ApplyPen();
    painter.setBrush(Qt::NoBrush);
  }

  void ApplyPen() {
    if (penStyle == PenStyle::Null) {
      painter.setPen(Qt::NoPen);
      return;
    }
    QPen pen(ToQColor(penColor));
    pen.setWidth(penWidth <= 1 ? 1 : penWidth);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (penStyle == PenStyle::Dot) pen.setStyle(Qt::DotLine);
    painter.setPen(pen);
  }

  // Operations that GDI performs in copy mode whatever the drawing mode.
  template <class Draw>
  void InCopyMode(Draw draw) {
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    draw();
    if (rop == RasterOp::Xor) painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  }

  // One-pixel solid pens are drawn by our own line walk straight into the
  // bitmap: QPainter spends microseconds per call on path set-up, which for
  // a drawing of 200,000 short polylines and arcs was more than 90 % of the
  // time (about 1.1 s against 0.1 s of our own work). Lines follow the
  // device-context rule that a line leaves out its last pixel, so that the
  // segments of a polyline meet without drawing a joint twice (which XOR
  // drawing would erase).
  // Pens up to 3 pixels in copy mode are drawn the same way with a square
  // stamp, which at these widths covers the pixels a round pen does (two
  // thirds of the polylines of a plan fitted to the window are this wide).
  bool FastPen() const {
    return penStyle == PenStyle::Solid &&
           (penWidth <= 1 || (penWidth <= 3 && rop == RasterOp::Copy));
  }

  void Plot(int x, int y) {
    if (penWidth <= 1) {
      PlotPixel(x, y);
      return;
    }
    int low = -(penWidth - 1) / 2;
    for (int dy = low; dy < low + penWidth; ++dy)
      for (int dx = low; dx < low + penWidth; ++dx) PlotPixel(x + dx, y + dy);
  }

  std::uint32_t PenRgb() const {
    return (static_cast<std::uint32_t>(RedOf(penColor)) << 16) |
           (static_cast<std::uint32_t>(GreenOf(penColor)) << 8) | BlueOf(penColor);
  }

  void PlotPixel(int x, int y) {
    if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom) return;
    std::uint32_t& pixel =
        bitmap.Data()[static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.Width()) +
                      static_cast<std::size_t>(x)];
    std::uint32_t rgb = PenRgb();
    pixel = rop == RasterOp::Xor ? pixel ^ rgb : 0xFF000000u | rgb;
  }

  // The pixels from a towards b, b left out.
  void Line(Point a, Point b) {
    int low = penWidth <= 1 ? 0 : -(penWidth - 1) / 2;
    int high = penWidth <= 1 ? 0 : low + penWidth - 1;
    // Nothing of a line wholly outside the clip rectangle is drawn.
    if (std::max(a.x, b.x) + high < clip.left || std::min(a.x, b.x) + low >= clip.right ||
        std::max(a.y, b.y) + high < clip.top || std::min(a.y, b.y) + low >= clip.bottom) {
      return;
    }
    bool inside = std::min(a.x, b.x) + low >= clip.left && std::max(a.x, b.x) + high < clip.right &&
                  std::min(a.y, b.y) + low >= clip.top && std::max(a.y, b.y) + high < clip.bottom;
    long long dx = std::llabs(static_cast<long long>(b.x) - a.x);
    long long dy = -std::llabs(static_cast<long long>(b.y) - a.y);
    int sx = a.x < b.x ? 1 : -1;
    int sy = a.y < b.y ? 1 : -1;
    long long error = dx + dy;
    int x = a.x;
    int y = a.y;
    // A line within the clip rectangle (nearly every line) writes without
    // the per-pixel test.
    std::uint32_t* data = bitmap.Data();
    const auto stride = static_cast<std::ptrdiff_t>(bitmap.Width());
    const std::uint32_t rgb = PenRgb();
    const bool xorMode = rop == RasterOp::Xor;
    while (x != b.x || y != b.y) {
      if (!inside) {
        Plot(x, y);
      } else if (penWidth <= 1) {
        std::uint32_t& pixel = data[y * stride + x];
        pixel = xorMode ? pixel ^ rgb : 0xFF000000u | rgb;
      } else {
        for (int oy = low; oy <= high; ++oy) {
          std::uint32_t* row = data + (y + oy) * stride + x;
          for (int ox = low; ox <= high; ++ox) row[ox] = 0xFF000000u | rgb;
        }
      }
      long long twice = 2 * error;
      if (twice >= dy) {
        error += dy;
        x += sx;
      }
      if (twice <= dx) {
        error += dx;
        y += sy;
      }
    }
  }

  void Polyline(std::span<const Point> points) {
    for (std::size_t i = 1; i < points.size(); ++i) Line(points[i - 1], points[i]);
  }

  // The counter-clockwise arc on the screen of the ellipse in `box` from the
  // angle `from` over `span` radians, as chords within a third of a pixel.
  void EllipseArc(Rect box, double from, double span) {
    double cx = (box.left + box.right - 1) / 2.0;
    double cy = (box.top + box.bottom - 1) / 2.0;
    double rx = std::max(0.0, (box.right - box.left - 1) / 2.0);
    double ry = std::max(0.0, (box.bottom - box.top - 1) / 2.0);
    double radius = std::max(rx, ry);
    int steps = 1;
    if (radius > 0.35) {
      double step = 2 * std::acos(1 - 0.33 / radius);
      steps = std::clamp(static_cast<int>(std::ceil(span / step)), 1, 100000);
    }
    // Each point is the previous one turned by the step: one sine and
    // cosine per arc, not per point.
    double turn = span / steps;
    double cosTurn = std::cos(turn);
    double sinTurn = std::sin(turn);
    double ux = std::cos(from);
    double uy = std::sin(from);
    auto at = [&] {
      return Point{static_cast<int>(std::floor(cx + rx * ux + 0.5)),
                   static_cast<int>(std::floor(cy - ry * uy + 0.5))};
    };
    Point previous = at();
    if (steps == 1 && radius <= 0.35) {
      Plot(previous.x, previous.y);
      return;
    }
    for (int i = 1; i <= steps; ++i) {
      double nx = ux * cosTurn - uy * sinTurn;
      uy = ux * sinTurn + uy * cosTurn;
      ux = nx;
      Point next = at();
      if (!(next == previous)) Line(previous, next);
      previous = next;
    }
  }

  Bitmap& bitmap;
  QImage image;
  QPainter painter;
  int penWidth = 1;
  Color penColor = kBlack;
  PenStyle penStyle = PenStyle::Solid;
  RasterOp rop = RasterOp::Copy;
  Point current{};
  Rect clip{};
  bool hasBrush = false;
};

ImageDc::ImageDc(Bitmap& target) : m_impl(std::make_unique<Impl>(target)) {}
ImageDc::~ImageDc() = default;

void ImageDc::SetPen(int width, Color color, PenStyle style) {
  m_impl->penWidth = width;
  m_impl->penColor = color;
  m_impl->penStyle = style;
  m_impl->ApplyPen();
}

void ImageDc::SetBrush(Color color) {
  m_impl->painter.setBrush(ToQColor(color));
  m_impl->hasBrush = true;
}
void ImageDc::SetNullBrush() {
  m_impl->painter.setBrush(Qt::NoBrush);
  m_impl->hasBrush = false;
}

void ImageDc::SetRop(RasterOp rop) {
  m_impl->rop = rop;
  m_impl->painter.setCompositionMode(rop == RasterOp::Xor ? QPainter::RasterOp_SourceXorDestination
                                                          : QPainter::CompositionMode_SourceOver);
}

void ImageDc::MoveTo(int x, int y) { m_impl->current = {x, y}; }

void ImageDc::LineTo(int x, int y) {
  if (m_impl->FastPen()) {
    m_impl->Line(m_impl->current, {x, y});
  } else {
    m_impl->painter.drawLine(m_impl->current.x, m_impl->current.y, x, y);
  }
  m_impl->current = {x, y};
}

void ImageDc::Polyline(std::span<const Point> points) {
  if (points.size() < 2) return;
  if (m_impl->FastPen()) {
    m_impl->Polyline(points);
    return;
  }
  m_impl->painter.drawPolyline(ToPolygon(points));
}

void ImageDc::Polygon(std::span<const Point> points) {
  if (points.size() < 2) return;
  m_impl->painter.drawPolygon(ToPolygon(points), Qt::OddEvenFill);
}

void ImageDc::Arc(Rect box, Point start, Point end) {
  double cx = (box.left + box.right - 1) / 2.0;
  double cy = (box.top + box.bottom - 1) / 2.0;
  double rx = std::max(0.5, (box.right - box.left - 1) / 2.0);
  double ry = std::max(0.5, (box.bottom - box.top - 1) / 2.0);
  // Angles counter-clockwise on the screen, so with y flipped.
  auto angleOf = [&](Point p) {
    return std::atan2(-(p.y - cy) / ry, (p.x - cx) / rx) * 180.0 / std::numbers::pi;
  };
  double from = angleOf(start);
  double span = angleOf(end) - from;
  while (span <= 0) span += 360.0;
  if (start == end) span = 360.0;
  if (m_impl->FastPen()) {
    m_impl->EllipseArc(box, from * std::numbers::pi / 180, span * std::numbers::pi / 180);
    return;
  }
  QRectF rect(box.left, box.top, box.right - box.left - 1, box.bottom - box.top - 1);
  m_impl->painter.drawArc(rect, static_cast<int>(std::lround(from * 16)),
                          static_cast<int>(std::lround(span * 16)));
}

void ImageDc::Ellipse(Rect box) {
  if (m_impl->FastPen() && !m_impl->hasBrush) {
    m_impl->EllipseArc(box, 0, 2 * std::numbers::pi);
    return;
  }
  m_impl->painter.drawEllipse(
      QRectF(box.left, box.top, box.right - box.left - 1, box.bottom - box.top - 1));
}

void ImageDc::SetPixel(int x, int y, Color color) {
  const Rect& clip = m_impl->clip;
  if (x < clip.left || y < clip.top || x >= clip.right || y >= clip.bottom) return;
  m_impl->image.setPixel(x, y, ToQRgb(color));
}

void ImageDc::FillRect(Rect rect, Color color) {
  m_impl->InCopyMode([&] {
    m_impl->painter.fillRect(QRect(rect.left, rect.top, rect.Width(), rect.Height()),
                             ToQColor(color));
  });
}

void ImageDc::StretchBand(const BitmapBand& band, Rect source, Rect dest) {
  if (band.width <= 0 || band.height <= 0 || band.bits == nullptr || source.Empty() ||
      dest.Empty()) {
    return;
  }
  QVector<QRgb> colors;
  for (Color color : band.palette) colors.push_back(ToQRgb(color));
  QImage image;
  std::vector<uchar> expanded;
  if (band.bitsPerPixel == 1) {
    image = QImage(band.bits, band.width, band.height, band.rowBytes, QImage::Format_Mono);
    colors.resize(2);
  } else if (band.bitsPerPixel == 8) {
    image = QImage(band.bits, band.width, band.height, band.rowBytes, QImage::Format_Indexed8);
    colors.resize(256);
  } else {
    // Qt has no 4-bit format: widen each nibble to a byte.
    std::size_t width = static_cast<std::size_t>(band.width);
    expanded.resize(width * static_cast<std::size_t>(band.height));
    for (int y = 0; y < band.height; ++y) {
      const std::uint8_t* row = band.bits + static_cast<std::ptrdiff_t>(y) * band.rowBytes;
      uchar* out = expanded.data() + static_cast<std::size_t>(y) * width;
      for (std::size_t x = 0; x < width; ++x) {
        std::uint8_t pair = row[x / 2];
        out[x] = (x % 2 == 0) ? static_cast<uchar>(pair >> 4) : static_cast<uchar>(pair & 15);
      }
    }
    image = QImage(expanded.data(), band.width, band.height, band.width, QImage::Format_Indexed8);
    colors.resize(256);
  }
  image.setColorTable(colors);
  m_impl->InCopyMode([&] {
    m_impl->painter.drawImage(QRect(dest.left, dest.top, dest.Width(), dest.Height()), image,
                              QRect(source.left, source.top, source.Width(), source.Height()));
  });
}

Rect ImageDc::GetClipBox() const { return m_impl->clip; }

void ImageDc::SetClipRect(Rect rect) {
  Rect full{0, 0, m_impl->bitmap.Width(), m_impl->bitmap.Height()};
  Rect clip{std::max(rect.left, full.left), std::max(rect.top, full.top),
            std::min(rect.right, full.right), std::min(rect.bottom, full.bottom)};
  if (clip.Empty()) clip = Rect{0, 0, 0, 0};
  m_impl->clip = clip;
  m_impl->painter.setClipRect(QRect(clip.left, clip.top, clip.Width(), clip.Height()));
}

}  // namespace platform
