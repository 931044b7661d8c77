// The image Dc: QPainter on a QImage that shares the Bitmap's pixels, without
// antialiasing, so that drawing is pixel-exact and XOR drawing is reversible.
#include "platform/image_dc.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QVector>
#include <cmath>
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

  Bitmap& bitmap;
  QImage image;
  QPainter painter;
  int penWidth = 1;
  Color penColor = kBlack;
  PenStyle penStyle = PenStyle::Solid;
  RasterOp rop = RasterOp::Copy;
  Point current{};
  Rect clip{};
};

ImageDc::ImageDc(Bitmap& target) : m_impl(std::make_unique<Impl>(target)) {}
ImageDc::~ImageDc() = default;

void ImageDc::SetPen(int width, Color color, PenStyle style) {
  m_impl->penWidth = width;
  m_impl->penColor = color;
  m_impl->penStyle = style;
  m_impl->ApplyPen();
}

void ImageDc::SetBrush(Color color) { m_impl->painter.setBrush(ToQColor(color)); }
void ImageDc::SetNullBrush() { m_impl->painter.setBrush(Qt::NoBrush); }

void ImageDc::SetRop(RasterOp rop) {
  m_impl->rop = rop;
  m_impl->painter.setCompositionMode(rop == RasterOp::Xor ? QPainter::RasterOp_SourceXorDestination
                                                          : QPainter::CompositionMode_SourceOver);
}

void ImageDc::MoveTo(int x, int y) { m_impl->current = {x, y}; }

void ImageDc::LineTo(int x, int y) {
  m_impl->painter.drawLine(m_impl->current.x, m_impl->current.y, x, y);
  m_impl->current = {x, y};
}

void ImageDc::Polyline(std::span<const Point> points) {
  if (points.size() < 2) return;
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
  QRectF rect(box.left, box.top, box.right - box.left - 1, box.bottom - box.top - 1);
  m_impl->painter.drawArc(rect, static_cast<int>(std::lround(from * 16)),
                          static_cast<int>(std::lround(span * 16)));
}

void ImageDc::Ellipse(Rect box) {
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
