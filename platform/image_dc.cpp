// The image Dc: QPainter on a QImage that shares the Bitmap's pixels, without
// antialiasing, so that drawing is pixel-exact and XOR drawing is reversible.
#include "platform/image_dc.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QVector>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <utility>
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

// ⌊v + 0.5⌋ as an int, saturated, for the points of flattened arcs: a
// conversion instead of std::floor's library call per point.
int RoundHalfUp(double v) {
  double shifted = v + 0.5;
  if (!(shifted > -2147483648.0 && shifted < 2147483647.0)) {
    return shifted > 0 ? 2147483647 : -2147483647 - 1;
  }
  int truncated = static_cast<int>(shifted);
  return truncated > shifted ? truncated - 1 : truncated;
}

// The pixels a pen of `Width` covers at each step of a line: the pixel
// itself, or a square of that width around it (from low to high).
template <int Width>
struct Square {
  static constexpr int kLow = -(Width - 1) / 2;
  static constexpr int kHigh = kLow + Width - 1;
};

// A point of a path in QPainter's coordinates, unrounded.
struct PointF {
  double x;
  double y;
};

// An edge of a polygon being filled, over the rows it crosses.
struct PolygonEdge {
  int top;     // first row crossed
  int bottom;  // last row crossed + 1
  double x;    // where row `top` crosses it
  double slope;
};

// Products of line lengths beyond 32 bits when a line starts far outside
// the clip rectangle.
__extension__ using Wide = __int128;

}  // namespace

struct ImageDc::Impl {
  explicit Impl(Bitmap& target)
      : bitmap(target),
        pixels(target.Data()),
        stride(target.Width()),
        image(reinterpret_cast<uchar*>(target.Data()), target.Width(), target.Height(),
              target.Width() * 4, QImage::Format_RGB32),
        painter(&image) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    clip = Rect{0, 0, target.Width(), target.Height()};
    painter.setBrush(Qt::NoBrush);
  }

  // QPainter's pen is set only before QPainter draws: making a QPen and
  // setting it cost 760 instructions, paid on every pen change of a drawing
  // (85,000 of them for 200,000 objects, 64 M instructions) though the own
  // line walk below never reads it.
  QPainter& Painter() {
    if (penChanged) {
      penChanged = false;
      if (penStyle == PenStyle::Null) {
        painter.setPen(Qt::NoPen);
      } else {
        QPen pen(ToQColor(penColor));
        pen.setWidth(penWidth <= 1 ? 1 : penWidth);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        if (penStyle == PenStyle::Dot) pen.setStyle(Qt::DotLine);
        painter.setPen(pen);
      }
    }
    return painter;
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

  // Calls draw<Width, Xor>() with the pen's stamp width and raster
  // operation as template arguments, so that the walks below have no
  // per-pixel tests of them. Only for a FastPen.
  template <class Draw>
  void WithFastPen(Draw draw) {
    if (rop == RasterOp::Xor) {
      draw.template operator()<1, true>();
    } else if (penWidth <= 1) {
      draw.template operator()<1, false>();
    } else if (penWidth == 2) {
      draw.template operator()<2, false>();
    } else {
      draw.template operator()<3, false>();
    }
  }

  // What a pen pixel writes: the colour with full alpha, or the colour that
  // is XORed in.
  std::uint32_t PenPixel() const {
    std::uint32_t rgb = (static_cast<std::uint32_t>(RedOf(penColor)) << 16) |
                        (static_cast<std::uint32_t>(GreenOf(penColor)) << 8) | BlueOf(penColor);
    return rop == RasterOp::Xor ? rgb : 0xFF000000u | rgb;
  }

  template <bool Xor>
  static void Put(std::uint32_t& pixel, std::uint32_t value) {
    pixel = Xor ? pixel ^ value : value;
  }

  // The stamp at (x, y), each pixel tested against the clip rectangle.
  template <int Width, bool Xor>
  void PlotClipped(long long x, long long y, std::uint32_t value) {
    for (long long py = y + Square<Width>::kLow; py <= y + Square<Width>::kHigh; ++py) {
      if (py < clip.top || py >= clip.bottom) continue;
      for (long long px = x + Square<Width>::kLow; px <= x + Square<Width>::kHigh; ++px) {
        if (px < clip.left || px >= clip.right) continue;
        Put<Xor>(pixels[py * stride + px], value);
      }
    }
  }

  // The stamp at (x, y), tested against the clip rectangle unless the
  // caller knows that the whole figure lies inside it.
  template <int Width, bool Xor>
  void Plot(int x, int y, bool inside, std::uint32_t value) {
    if (!inside) {
      PlotClipped<Width, Xor>(x, y, value);
      return;
    }
    std::uint32_t* pixel = pixels + y * stride + x;
    for (int oy = Square<Width>::kLow; oy <= Square<Width>::kHigh; ++oy) {
      for (int ox = Square<Width>::kLow; ox <= Square<Width>::kHigh; ++ox) {
        Put<Xor>(pixel[oy * stride + ox], value);
      }
    }
  }

  // The pixels from a towards b, b left out, as the device context's error
  // walk sets them: max(|dx|, |dy|) steps of one pixel along the major axis;
  // at step m the minor axis has moved ⌊(2·m·Dminor + Dmajor) / (2·Dmajor)⌋
  // pixels (halves rounded away from a). The steps whose stamp cannot meet
  // the clip rectangle along the major axis are skipped at once, so that a
  // line from far outside costs only its visible part.
  template <int Width, bool Xor>
  void Line(Point a, Point b, std::uint32_t value) {
    constexpr int low = Square<Width>::kLow;
    constexpr int high = Square<Width>::kHigh;
    // Both stamps of a line inside the clip rectangle (nearly every line):
    // int arithmetic, no overflow, no tests per pixel. A line's set-up was
    // 60 of its 85 instructions at a fit-to-window scale (1.8 M lines).
    if (a.x >= clip.left - low && a.x < clip.right - high && a.y >= clip.top - low &&
        a.y < clip.bottom - high && b.x >= clip.left - low && b.x < clip.right - high &&
        b.y >= clip.top - low && b.y < clip.bottom - high) {
      const int dx = b.x - a.x;
      const int dy = b.y - a.y;
      const int adx = dx < 0 ? -dx : dx;
      const int ady = dy < 0 ? -dy : dy;
      const std::ptrdiff_t stepX = dx > 0 ? 1 : -1;
      const std::ptrdiff_t stepY = dy > 0 ? stride : -stride;
      const bool xMajor = adx >= ady;
      const int major = xMajor ? adx : ady;
      const int twiceMajor = 2 * major;
      const int twiceMinor = 2 * (xMajor ? ady : adx);
      const std::ptrdiff_t majorStep = xMajor ? stepX : stepY;
      const std::ptrdiff_t minorStep = xMajor ? stepY : stepX;
      std::uint32_t* p = pixels + a.y * stride + a.x;
      int error = major;
      // Whether the minor axis moves is a mask, not a branch: its pattern
      // along a line is as irregular as the slope, and the branch the
      // compiler made of it was mispredicted at about every third pixel.
      if constexpr (Xor || Width == 1) {
        for (int n = major; n > 0; --n) {
          for (int oy = low; oy <= high; ++oy) {
            for (int ox = low; ox <= high; ++ox) Put<Xor>(p[oy * stride + ox], value);
          }
          error += twiceMinor;
          const int mask = -static_cast<int>(error >= twiceMajor);
          error -= twiceMajor & mask;
          p += majorStep + (minorStep & mask);
        }
      } else {
        // A wide stamp in copy mode: after the first one, each step adds
        // only the pixels the previous stamp did not cover, its leading side
        // along the major axis and, when the minor axis moved too, its
        // leading side along that one. Same pixels, a third fewer stores.
        if (major == 0) return;
        const std::ptrdiff_t xLead = dx > 0 ? high : low;
        const std::ptrdiff_t yLead = (dy > 0 ? high : low) * stride;
        std::ptrdiff_t majorSide[Width];
        std::ptrdiff_t minorSide[Width];
        for (int i = 0; i < Width; ++i) {
          const std::ptrdiff_t across = low + i;
          const std::ptrdiff_t column = xLead + across * stride;  // the side at x + xLead
          const std::ptrdiff_t row = yLead + across;              // the side at y + yLead
          majorSide[i] = xMajor ? column : row;
          minorSide[i] = xMajor ? row : column;
        }
        for (int oy = low; oy <= high; ++oy) {
          for (int ox = low; ox <= high; ++ox) p[oy * stride + ox] = value;
        }
        // Where the minor axis does not move, the minor side is stored as
        // the major side once more: the same pixels, no branch.
        std::ptrdiff_t minorExtra[Width];
        for (int i = 0; i < Width; ++i) minorExtra[i] = minorSide[i] - majorSide[i];
        for (int n = major - 1; n > 0; --n) {
          error += twiceMinor;
          const int mask = -static_cast<int>(error >= twiceMajor);
          error -= twiceMajor & mask;
          p += majorStep + (minorStep & mask);
          for (int i = 0; i < Width; ++i) {
            p[majorSide[i]] = value;
            p[majorSide[i] + (minorExtra[i] & mask)] = value;
          }
        }
      }
      return;
    }

    const long long ax = a.x, ay = a.y, bx = b.x, by = b.y;
    if (std::max(ax, bx) + high < clip.left || std::min(ax, bx) + low >= clip.right ||
        std::max(ay, by) + high < clip.top || std::min(ay, by) + low >= clip.bottom) {
      return;
    }
    const long long dx = bx - ax, dy = by - ay;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const long long major = xMajor ? std::llabs(dx) : std::llabs(dy);
    const long long minor = xMajor ? std::llabs(dy) : std::llabs(dx);
    if (major == 0) return;
    const int majorSign = (xMajor ? dx : dy) > 0 ? 1 : -1;
    const int minorSign = (xMajor ? dy : dx) > 0 ? 1 : -1;
    const long long twiceMajor = 2 * major;
    const long long twiceMinor = 2 * minor;

    // Steps m whose major coordinate start + sign·m lies within the clip
    // rectangle widened by the stamp.
    const long long start = xMajor ? ax : ay;
    const long long lowEdge = (xMajor ? clip.left : clip.top) - high;
    const long long highEdge = (xMajor ? clip.right : clip.bottom) - 1 - low;
    long long first = majorSign > 0 ? lowEdge - start : start - highEdge;
    long long last = majorSign > 0 ? highEdge - start : start - lowEdge;
    first = std::max(first, 0LL);
    last = std::min(last, major - 1);
    if (first > last) return;
    Wide along = Wide{2} * first * minor + major;
    long long error = static_cast<long long>(along % twiceMajor);
    long long across = static_cast<long long>(along / twiceMajor);
    long long x = xMajor ? ax + majorSign * first : ax + minorSign * across;
    long long y = xMajor ? ay + minorSign * across : ay + majorSign * first;
    long long& majorAt = xMajor ? x : y;
    long long& minorAt = xMajor ? y : x;
    for (long long n = last - first + 1; n > 0; --n) {
      PlotClipped<Width, Xor>(x, y, value);
      majorAt += majorSign;
      error += twiceMinor;
      if (error >= twiceMajor) {
        error -= twiceMajor;
        minorAt += minorSign;
      }
    }
  }

  void Polyline(std::span<const Point> points) {
    std::uint32_t value = PenPixel();
    WithFastPen([&]<int Width, bool Xor>() {
      for (std::size_t i = 1; i < points.size(); ++i) {
        Line<Width, Xor>(points[i - 1], points[i], value);
      }
    });
  }

  // A polygon filled with the brush by the even-odd rule, then outlined
  // with the pen (closed), in copy mode with a one-pixel or no pen: a pixel
  // is filled when its centre's row crosses the polygon's edges left of and
  // at it an odd number of times (edges half open downwards), so the fill
  // stays inside the outline that the line walk draws on top. QPainter took
  // 14,500 instructions a region of a plan fitted to the window (4,000
  // regions, 57 M instructions), nearly all of it path set-up.
  bool FastPolygon() const {
    return rop == RasterOp::Copy && (penStyle == PenStyle::Null || FastPen());
  }

  void FillPolygon(std::span<const Point> points) {
    using Edge = PolygonEdge;
    std::vector<Edge>& edges = polygonEdges;
    edges.clear();
    int first = clip.bottom;
    int last = clip.top;
    for (std::size_t i = 0; i < points.size(); ++i) {
      Point a = points[i];
      Point b = points[i + 1 < points.size() ? i + 1 : 0];
      if (a.y == b.y) continue;
      if (a.y > b.y) std::swap(a, b);
      int top = std::max(a.y, clip.top);
      int bottom = std::min(b.y, clip.bottom);
      if (top >= bottom) continue;
      double slope = static_cast<double>(b.x - a.x) / (b.y - a.y);
      edges.push_back({top, bottom, a.x + (top - a.y) * slope, slope});
      first = std::min(first, top);
      last = std::max(last, bottom);
    }
    std::sort(edges.begin(), edges.end(),
              [](const Edge& p, const Edge& q) { return p.top < q.top; });
    std::uint32_t value = 0xFF000000u | (static_cast<std::uint32_t>(RedOf(brushColor)) << 16) |
                          (static_cast<std::uint32_t>(GreenOf(brushColor)) << 8) |
                          BlueOf(brushColor);
    std::vector<Edge>& active = activeEdges;
    active.clear();
    std::vector<double>& crossings = polygonCrossings;
    std::size_t next = 0;
    for (int y = first; y < last; ++y) {
      while (next < edges.size() && edges[next].top == y) active.push_back(edges[next++]);
      std::erase_if(active, [y](const Edge& edge) { return edge.bottom <= y; });
      crossings.clear();
      for (Edge& edge : active) {
        crossings.push_back(edge.x + (y - edge.top) * edge.slope);
      }
      std::sort(crossings.begin(), crossings.end());
      std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
        // Pixels x with left ≤ x < right.
        double left = std::max(std::ceil(crossings[i]), static_cast<double>(clip.left));
        double right = std::min(std::ceil(crossings[i + 1]), static_cast<double>(clip.right));
        if (left < right) {
          std::fill(row + static_cast<int>(left), row + static_cast<int>(right), value);
        }
      }
    }
    if (penStyle == PenStyle::Null) return;
    Polyline(points);
    if (points.size() >= 2) Polyline(std::array<Point, 2>{points.back(), points.front()});
  }

  // The ellipse inscribed in a box, right and bottom exclusive.
  struct Ellipse {
    explicit Ellipse(Rect box)
        : cx((box.left + box.right - 1) / 2.0),
          cy((box.top + box.bottom - 1) / 2.0),
          rx(std::max(0.0, (box.right - box.left - 1) / 2.0)),
          ry(std::max(0.0, (box.bottom - box.top - 1) / 2.0)),
          radius(std::max(rx, ry)) {}
    // The point in the direction (ux, uy) of the unit circle, y up.
    Point At(double ux, double uy) const {
      return {RoundHalfUp(cx + rx * ux), RoundHalfUp(cy - ry * uy)};
    }
    double cx, cy, rx, ry, radius;
  };

  // At most this many chords for a turn, however large the ellipse.
  static constexpr int kMaxSteps = 100000;
  static constexpr double kCosMinStep = 0.9999999980260791;  // cos(2π / kMaxSteps)

  // cos and sin of 2π / steps.
  static std::pair<double, double> TurnOf(int steps) {
    constexpr int kTabulated = 1024;
    static const std::vector<std::pair<double, double>> table = [] {
      std::vector<std::pair<double, double>> turns(kTabulated + 1, {1.0, 0.0});
      for (int n = 1; n <= kTabulated; ++n) {
        double turn = 2 * std::numbers::pi / n;
        turns[static_cast<std::size_t>(n)] = {std::cos(turn), std::sin(turn)};
      }
      return turns;
    }();
    if (steps >= 1 && steps <= kTabulated) return table[static_cast<std::size_t>(steps)];
    double turn = 2 * std::numbers::pi / steps;
    return {std::cos(turn), std::sin(turn)};
  }

  // The whole ellipse in `box` as chords within a third of a pixel, from its
  // rightmost point counter-clockwise on the screen, the turn divided into
  // equal steps.
  void EllipseOutline(Rect box) {
    Ellipse ellipse(box);
    if (MidpointBox(box)) {
      MidpointEllipse(box);
      return;
    }
    int steps = 1;
    if (ellipse.radius > 0.35) {
      // The chord of angle θ deviates 1 − cos(θ/2) from a unit circle:
      // θ = 2·acos(1 − x) for x = 0.33 / r, taken as 2·√(2x), which is never
      // more, so that no chord deviates more than a third of a pixel.
      double step = 2 * std::sqrt(0.66 / ellipse.radius);
      steps = std::clamp(static_cast<int>(std::ceil(2 * std::numbers::pi / step)), 1, kMaxSteps);
    }
    // Each point is the previous one turned by the step: the sine and
    // cosine of a step from a table for the usual counts (a circle of a plan
    // fitted to the window is a few pixels across: acos, cos and sin were a
    // tenth of its drawing).
    const std::pair<double, double> turn = TurnOf(steps);
    const double cosTurn = turn.first;
    const double sinTurn = turn.second;
    double ux = 1;
    double uy = 0;
    int step = 0;
    Chords(ellipse, ellipse.At(ux, uy), [&](Point& point) {
      double nx = ux * cosTurn - uy * sinTurn;
      uy = ux * sinTurn + uy * cosTurn;
      ux = nx;
      point = ellipse.At(ux, uy);
      return ++step < steps;
    });
  }

  // The counter-clockwise arc on the screen of the ellipse in `box` from the
  // ray through `start` to the ray through `end`, a full turn when the rays
  // coincide, as chords within a third of a pixel. Without trigonometry: the
  // step's cosine follows from the radius, and the walk turns a unit vector
  // by it until it passes the end ray, whose point on the ellipse ends the
  // last chord. Angles by atan2, sines and cosines per arc were 560 of the
  // 1,500 instructions of an arc of a plan fitted to the window (100,000
  // arcs, 56 M instructions).
  // The span of an arc: from the direction u to the direction v on the unit
  // circle, counter-clockwise with y up.
  struct ArcSpan {
    double ux, uy, vx, vy;
    // Beyond a half turn the end ray is passed once on the way to the
    // opposite of the start ray: the end test begins only after that.
    bool beforeHalf;
  };
  static ArcSpan SpanOf(const Ellipse& ellipse, Point start, Point end) {
    double inverseX = InverseRadius(ellipse.rx);
    double inverseY = ellipse.ry == ellipse.rx ? inverseX : InverseRadius(ellipse.ry);
    auto direction = [&](Point p) {
      double x = (p.x - ellipse.cx) * inverseX;
      double y = -(p.y - ellipse.cy) * inverseY;
      double lengthSq = x * x + y * y;
      if (!(lengthSq > 0)) return std::array<double, 2>{1, 0};
      double inverse = 1 / std::sqrt(lengthSq);
      return std::array<double, 2>{x * inverse, y * inverse};
    };
    auto [ux, uy] = direction(start);
    auto [vx, vy] = direction(end);
    double startCross = ux * vy - uy * vx;
    bool fullTurn = start == end || (startCross == 0 && ux * vx + uy * vy > 0);
    return {ux, uy, vx, vy, fullTurn || startCross < 0};
  }

  void EllipseArc(Rect box, Point start, Point end) {
    Ellipse ellipse(box);
    // Plain variables, not a structured binding: the lambda below captures them.
    const ArcSpan span = SpanOf(ellipse, start, end);
    const double ux = span.ux;
    const double uy = span.uy;
    const double vx = span.vx;
    const double vy = span.vy;
    bool beforeHalf = span.beforeHalf;
    if (ellipse.radius <= kPixelWalkRadius) {
      ArcPixels(ellipse, ux, uy, vx, vy, beforeHalf);
      return;
    }
    double k = 1 - 0.33 / std::max(ellipse.radius, 0.35);
    double cosStep = std::min(2 * k * k - 1, kCosMinStep);
    double sinStep = std::sqrt(1 - cosStep * cosStep);
    double wx = ux;
    double wy = uy;
    int step = 0;
    Chords(ellipse, ellipse.At(ux, uy), [&](Point& point) {
      double nx = wx * cosStep - wy * sinStep;
      wy = wx * sinStep + wy * cosStep;
      wx = nx;
      if (beforeHalf && ux * wy - uy * wx < 0) beforeHalf = false;
      bool last = !beforeHalf && vx * wy - vy * wx >= 0;
      point = last ? ellipse.At(vx, vy) : ellipse.At(wx, wy);
      return !last && ++step <= 2 * kMaxSteps;
    });
  }

  // Wide pens in copy mode: the stroke is the union of the bands of its
  // segments with round ends, which gives the round caps and joins of the
  // pen, each band filled row by row. QPainter's stroker took two thirds of
  // the time of a drawing zoomed in (pens of 4 to 20 pixels), most of it
  // building the round joins as curves.
  bool WidePen() const {
    return penStyle == PenStyle::Solid && rop == RasterOp::Copy && penWidth > 1;
  }

  // A pixel (x, y) is covered when the point (x + ½ + bias, y + ½ + bias)
  // lies within half the pen width of the path, the coordinates of the path
  // being those of QPainter (a pixel's centre at + ½), so that a pen of
  // width w covers w rows of a horizontal line. The bias, a binary fraction,
  // breaks the ties of half-pixel widths the same way on both sides.
  static constexpr double kCoverBias = 1.0 / 1024;

  void WideStroke(std::span<const PointF> points) {
    std::uint32_t value = PenPixel();
    double radius = penWidth / 2.0;
    if (points.size() == 1) Band(points[0], points[0], radius, value);
    for (std::size_t i = 1; i < points.size(); ++i) Band(points[i - 1], points[i], radius, value);
  }

  // The pixels within `radius` of the segment from a to b.
  void Band(PointF a, PointF b, double radius, std::uint32_t value) {
    double top = std::min(a.y, b.y) - radius - 0.5 - kCoverBias;
    double bottom = std::max(a.y, b.y) + radius - 0.5 - kCoverBias;
    double left = std::min(a.x, b.x) - radius - 0.5 - kCoverBias;
    double right = std::max(a.x, b.x) + radius - 0.5 - kCoverBias;
    if (!(bottom >= clip.top && top < clip.bottom && right >= clip.left && left < clip.right)) {
      return;
    }
    int firstRow = std::max(clip.top, static_cast<int>(std::ceil(top)));
    int lastRow = std::min(clip.bottom - 1, static_cast<int>(std::floor(bottom)));
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double length = std::sqrt(dx * dx + dy * dy);
    // The band's sides: a and b moved by ±radius across the segment. Each
    // side crosses a row at x = x0 + (yc − y0) · run.
    struct Side {
      double y0, y1, x0, run;
    };
    Side sides[2];
    int sideCount = 0;
    if (length > 0 && dy != 0) {
      double nx = -dy / length * radius;
      double ny = dx / length * radius;
      for (double sign : {1.0, -1.0}) {
        PointF p{a.x + sign * nx, a.y + sign * ny};
        PointF q{b.x + sign * nx, b.y + sign * ny};
        double run = (q.x - p.x) / (q.y - p.y);
        sides[sideCount++] = {std::min(p.y, q.y), std::max(p.y, q.y), p.x - p.y * run, run};
      }
    }
    // The band's ends: the lines through a and b across the segment, which
    // a row crosses between the two sides.
    double radiusSq = radius * radius;
    for (int y = firstRow; y <= lastRow; ++y) {
      double yc = y + 0.5 + kCoverBias;
      double from = std::numeric_limits<double>::infinity();
      double to = -from;
      auto take = [&](double x) {
        from = std::min(from, x);
        to = std::max(to, x);
      };
      for (PointF end : {a, b}) {
        double h = yc - end.y;
        double rest = radiusSq - h * h;
        if (rest >= 0) {
          double half = std::sqrt(rest);
          take(end.x - half);
          take(end.x + half);
        }
      }
      for (int i = 0; i < sideCount; ++i) {
        const Side& side = sides[i];
        if (yc >= side.y0 && yc <= side.y1) take(side.x0 + yc * side.run);
      }
      if (length > 0) {
        // Where the row meets the ends' cross lines inside the band.
        for (PointF end : {a, b}) {
          if (dx == 0) continue;
          // The cross line through `end`: points end + t·(−dy, dx).
          double t = (yc - end.y) / dx;
          if (std::fabs(t) * length <= radius) take(end.x - t * dy);
        }
      }
      if (!(from <= to)) continue;
      double first = std::max(std::ceil(from - 0.5 - kCoverBias), static_cast<double>(clip.left));
      double last = std::min(std::floor(to - 0.5 - kCoverBias), clip.right - 1.0);
      if (first > last) continue;
      std::uint32_t* row = pixels + y * stride;
      std::fill(row + static_cast<int>(first), row + static_cast<int>(last) + 1, value);
    }
  }

  // The points of the arc of `ellipse` over `span` as chords within a
  // quarter of a pixel, unrounded, for a wide pen.
  static void ArcPoints(const Ellipse& ellipse, ArcSpan span, std::vector<PointF>& out) {
    auto at = [&](double x, double y) {
      return PointF{ellipse.cx + ellipse.rx * x, ellipse.cy - ellipse.ry * y};
    };
    out.push_back(at(span.ux, span.uy));
    double k = 1 - 0.25 / std::max(ellipse.radius, 0.35);
    double cosStep = std::min(2 * k * k - 1, kCosMinStep);
    double sinStep = std::sqrt(1 - cosStep * cosStep);
    double wx = span.ux;
    double wy = span.uy;
    bool beforeHalf = span.beforeHalf;
    for (int step = 0; step <= 2 * kMaxSteps; ++step) {
      double nx = wx * cosStep - wy * sinStep;
      wy = wx * sinStep + wy * cosStep;
      wx = nx;
      if (beforeHalf && span.ux * wy - span.uy * wx < 0) beforeHalf = false;
      if (!beforeHalf && span.vx * wy - span.vy * wx >= 0) break;
      out.push_back(at(wx, wy));
    }
    out.push_back(at(span.vx, span.vy));
  }

  // Ellipses up to this radius are drawn pixel by pixel (ArcPixels), larger
  // ones as chords.
  static constexpr double kPixelWalkRadius = 64;

  // What the pixel walk of an ellipse needs of its radius, the same for
  // every arc of that radius. A box's radius is a whole or half pixel, so
  // that the radii of the walk have a table indexed by twice the radius: a
  // drawing's 100,000 small arcs spent two divisions and a square root each
  // on these.
  struct WalkStep {
    double inverse;  // 1 / max(½, r)
    double sin;      // of the step, under which no coordinate moves a whole pixel
    double cos;
    int limit;  // steps of two turns at most
  };
  static constexpr int kWalkTable = static_cast<int>(2 * kPixelWalkRadius);
  static WalkStep WalkStepOf(double radius) {
    // sin by its series to the fifth power (the step is at most 0.7), cos
    // from it, so that the turn keeps the vector's length.
    double step = std::min(0.7, 0.95 / radius);
    double stepSq = step * step;
    double sinStep = step * (1 - stepSq / 6 * (1 - stepSq / 20));
    // Two turns: 4π / step, counted without the division.
    return {1 / std::max(0.5, radius), sinStep, std::sqrt(1 - sinStep * sinStep),
            static_cast<int>(13.3 * radius) + 24};
  }
  static const WalkStep& TabulatedWalkStep(int twiceRadius) {
    static const std::array<WalkStep, kWalkTable + 1> table = [] {
      std::array<WalkStep, kWalkTable + 1> steps{};
      for (int n = 1; n <= kWalkTable; ++n)
        steps[static_cast<std::size_t>(n)] = WalkStepOf(n / 2.0);
      steps[0] = steps[1];
      return steps;
    }();
    return table[static_cast<std::size_t>(twiceRadius)];
  }
  static WalkStep WalkStepFor(double radius) {
    double twice = 2 * radius;
    if (twice >= 0 && twice <= kWalkTable && twice == static_cast<int>(twice)) {
      return TabulatedWalkStep(static_cast<int>(twice));
    }
    return WalkStepOf(radius);
  }
  static double InverseRadius(double radius) {
    double twice = 2 * radius;
    if (twice >= 0 && twice <= kWalkTable && twice == static_cast<int>(twice)) {
      return TabulatedWalkStep(static_cast<int>(twice)).inverse;
    }
    return 1 / std::max(0.5, radius);
  }

  // The pixels of the counter-clockwise arc (on the screen) of `ellipse`
  // from the direction u to the direction v (unit vectors, y up), each the
  // rounded point of the ellipse, the directions turned by an angle under
  // which neither coordinate moves a whole pixel, so that the pixels touch;
  // in XOR mode each pixel is set once (drawing twice restores the picture), the
  // last one at v. `beforeHalf`: the end test begins only when the walk has
  // passed the opposite of u. Chords within a third of a pixel cost a line
  // set-up each, 940 instructions an arc of a plan fitted to the window; a
  // pixel here costs about 25, and lies within half a pixel of the ellipse
  // on either axis.
  void ArcPixels(const Ellipse& ellipse, double ux, double uy, double vx, double vy,
                 bool beforeHalf) {
    std::uint32_t value = PenPixel();
    WithFastPen([&]<int Width, bool Xor>() {
      if (ellipse.radius <= 0.35) {
        Point first = ellipse.At(ux, uy);
        PlotClipped<Width, Xor>(first.x, first.y, value);
        return;
      }
      constexpr int low = Square<Width>::kLow;
      constexpr int high = Square<Width>::kHigh;
      const bool inside = ellipse.cx - ellipse.rx - 1 >= clip.left - low &&
                          ellipse.cx + ellipse.rx + 1 < clip.right - high &&
                          ellipse.cy - ellipse.ry - 1 >= clip.top - low &&
                          ellipse.cy + ellipse.ry + 1 < clip.bottom - high;
      auto plot = [&](int x, int y) { Plot<Width, Xor>(x, y, inside, value); };
      // Every point of the ellipse lies right of and below these bases, so
      // that truncation rounds: x = ⌊cx + rx·u + 0.5⌋ as ⌊(cx + 0.5 − baseX) + rx·u⌋ + baseX.
      // The left and top of the box, less two (the box's edges are whole or
      // half pixels): no floor needed.
      const int baseX = static_cast<int>(ellipse.cx - ellipse.rx) - 3;
      const int baseY = static_cast<int>(ellipse.cy - ellipse.ry) - 3;
      const double offsetX = ellipse.cx + 0.5 - baseX;
      const double offsetY = ellipse.cy + 0.5 - baseY;
      // A pixel as one number: x in the low half, y in the high half.
      auto at = [&](double ux0, double uy0) {
        auto x = static_cast<std::uint64_t>(static_cast<std::uint32_t>(offsetX + ellipse.rx * ux0));
        auto y = static_cast<std::uint64_t>(static_cast<std::uint32_t>(offsetY - ellipse.ry * uy0));
        return x | (y << 32);
      };
      auto plotAt = [&](std::uint64_t p) {
        plot(static_cast<int>(p & 0xFFFFFFFFu) + baseX, static_cast<int>(p >> 32) + baseY);
      };
      const WalkStep walk = WalkStepFor(ellipse.radius);
      const double sinStep = walk.sin;
      const double cosStep = walk.cos;
      const int limit = walk.limit;
      const std::uint64_t firstPixel = at(ux, uy);
      plotAt(firstPixel);
      std::uint64_t previous = firstPixel;
      std::uint64_t beforePrevious = firstPixel;
      auto putPixel = [&](std::uint64_t point) {
        // In copy mode a pixel set again stays as it is: no test for the
        // repeats, whose pattern along the walk is as irregular as a line's.
        if constexpr (!Xor) {
          plotAt(point);
          return;
        }
        if (point != previous && point != beforePrevious && point != firstPixel) {
          plotAt(point);
          beforePrevious = previous;
          previous = point;
        }
      };
      double wx = ux;
      double wy = uy;
      auto turn = [&] {
        double nx = wx * cosStep - wy * sinStep;
        wy = wx * sinStep + wy * cosStep;
        wx = nx;
      };
      // Two loops instead of one with both tests: beyond a half turn, first
      // up to the opposite of u without looking for v; then up to v.
      int n = 0;
      bool turned = false;
      if (beforeHalf) {
        for (; n < limit; ++n) {
          turn();
          if (ux * wy - uy * wx < 0) {
            turned = true;
            break;
          }
          putPixel(at(wx, wy));
        }
      }
      for (; n < limit; ++n) {
        if (!turned) turn();
        turned = false;
        if (vx * wy - vy * wx >= 0) {
          putPixel(at(vx, vy));
          break;
        }
        putPixel(at(wx, wy));
      }
    });
  }

  // The pixels of the ellipse inscribed in a box by the midpoint rule, in
  // doubled coordinates about the centre: X = 2x − (left + right − 1),
  // Y = 2y − (top + bottom − 1), whole numbers even where the centre lies
  // between pixels, on B²X² + A²Y² = A²B² with A and B the box's width and
  // height less one; X has the parity of A, Y that of B. One quadrant
  // (X, Y ≥ 0) is walked from the top, X stepping by 2 while the curve is
  // flatter than 45°, then Y; the coordinate that does not step moves where
  // the midpoint between its two candidates lies outside (inside), which
  // keeps every pixel within half a pixel of the ellipse along that axis.
  // quadrant(X, Y) receives each point once.
  template <class Quadrant>
  static void MidpointQuadrant(int a, int b, Quadrant quadrant) {
    const long long aSq = static_cast<long long>(a) * a;
    const long long bSq = static_cast<long long>(b) * b;
    const long long aSqbSq = aSq * bSq;
    auto outside = [&](long long x, long long y) { return bSq * x * x + aSq * y * y > aSqbSq; };
    int x = a & 1;
    int y = b;
    while (bSq * x < aSq * y) {
      quadrant(x, y);
      x += 2;
      if (outside(x, y - 1)) y -= 2;
    }
    while (y >= 0) {
      quadrant(x, y);
      y -= 2;
      if (!outside(x + 1, y)) x += 2;
    }
  }

  // Whether the box's ellipse is drawn by MidpointQuadrant: not so large
  // that chords are cheaper, and more than a pixel.
  static bool MidpointBox(Rect box) {
    int a = box.right - box.left - 1;
    int b = box.bottom - box.top - 1;
    return a >= 1 && b >= 1 && a <= 2 * kPixelWalkRadius && b <= 2 * kPixelWalkRadius;
  }

  // The whole ellipse of a box, each pixel once (XOR drawing twice restores
  // the picture). A circle of a plan fitted to the window cost 1,500
  // instructions as chords, each a line set-up.
  void MidpointEllipse(Rect box) {
    std::uint32_t value = PenPixel();
    WithFastPen([&]<int Width, bool Xor>() {
      const bool inside = BoxInside<Width>(box);
      const int sumX = box.left + box.right - 1;
      const int sumY = box.top + box.bottom - 1;
      auto plot = [&](int x, int y) {
        Plot<Width, Xor>((sumX + x) >> 1, (sumY + y) >> 1, inside, value);
      };
      MidpointQuadrant(box.right - box.left - 1, box.bottom - box.top - 1, [&](int x, int y) {
        plot(x, y);
        if (y != 0) plot(x, -y);
        if (x != 0) {
          plot(-x, y);
          if (y != 0) plot(-x, -y);
        }
      });
    });
  }

  template <int Width>
  bool BoxInside(Rect box) const {
    return box.left >= clip.left - Square<Width>::kLow &&
           box.right - 1 < clip.right - Square<Width>::kHigh &&
           box.top >= clip.top - Square<Width>::kLow &&
           box.bottom - 1 < clip.bottom - Square<Width>::kHigh;
  }

  // Draws the chords from `first` through the points that next(point) sets,
  // up to the one after which it returns false; of an ellipse with a radius
  // up to 0.35 only the pixel `first`.
  template <class Next>
  void Chords(const Ellipse& ellipse, Point first, Next next) {
    std::uint32_t value = PenPixel();
    WithFastPen([&]<int Width, bool Xor>() {
      if (ellipse.radius <= 0.35) {
        PlotClipped<Width, Xor>(first.x, first.y, value);
        return;
      }
      Point previous = first;
      bool more = true;
      while (more) {
        Point point;
        more = next(point);
        if (!(point == previous)) Line<Width, Xor>(previous, point, value);
        previous = point;
      }
    });
  }

  Bitmap& bitmap;
  // The bitmap's pixels and row length as the walks use them: a pixel store
  // may alias the bitmap's int width, so that read through the bitmap they
  // were loaded again for every pixel.
  std::uint32_t* const pixels;
  const std::ptrdiff_t stride;
  QImage image;
  QPainter painter;
  int penWidth = 1;
  Color penColor = kBlack;
  PenStyle penStyle = PenStyle::Solid;
  bool penChanged = true;
  RasterOp rop = RasterOp::Copy;
  Point current{};
  Rect clip{};
  bool hasBrush = false;
  Color brushColor = kWhite;
  // Working lists of FillPolygon, kept between calls.
  std::vector<PolygonEdge> polygonEdges;
  std::vector<PolygonEdge> activeEdges;
  std::vector<double> polygonCrossings;
  // The path of a wide pen, kept between calls.
  std::vector<PointF> widePath;
};

ImageDc::ImageDc(Bitmap& target) : m_impl(std::make_unique<Impl>(target)) {}
ImageDc::~ImageDc() = default;

void ImageDc::SetPen(int width, Color color, PenStyle style) {
  m_impl->penWidth = width;
  m_impl->penColor = color;
  m_impl->penStyle = style;
  m_impl->penChanged = true;
}

void ImageDc::SetBrush(Color color) {
  m_impl->painter.setBrush(ToQColor(color));
  m_impl->hasBrush = true;
  m_impl->brushColor = color;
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
    m_impl->Polyline(std::array<Point, 2>{m_impl->current, Point{x, y}});
  } else if (m_impl->WidePen()) {
    Point from = m_impl->current;
    m_impl->WideStroke(
        std::array<PointF, 2>{PointF{static_cast<double>(from.x), static_cast<double>(from.y)},
                              PointF{static_cast<double>(x), static_cast<double>(y)}});
  } else {
    m_impl->Painter().drawLine(m_impl->current.x, m_impl->current.y, x, y);
  }
  m_impl->current = {x, y};
}

void ImageDc::Polyline(std::span<const Point> points) {
  if (points.size() < 2) return;
  if (m_impl->FastPen()) {
    m_impl->Polyline(points);
    return;
  }
  if (m_impl->WidePen()) {
    try {
      std::vector<PointF>& path = m_impl->widePath;
      path.clear();
      for (Point p : points) path.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
      m_impl->WideStroke(path);
      return;
    } catch (const std::bad_alloc&) {
      // QPainter below.
    }
  }
  m_impl->Painter().drawPolyline(ToPolygon(points));
}

void ImageDc::Polygon(std::span<const Point> points) {
  if (points.size() < 2) return;
  if (m_impl->hasBrush && m_impl->FastPolygon()) {
    try {
      m_impl->FillPolygon(points);
      return;
    } catch (const std::bad_alloc&) {
      // QPainter below.
    }
  }
  m_impl->Painter().drawPolygon(ToPolygon(points), Qt::OddEvenFill);
}

void ImageDc::Arc(Rect box, Point start, Point end) {
  if (m_impl->FastPen()) {
    m_impl->EllipseArc(box, start, end);
    return;
  }
  if (m_impl->WidePen()) {
    try {
      Impl::Ellipse ellipse(box);
      std::vector<PointF>& path = m_impl->widePath;
      path.clear();
      Impl::ArcPoints(ellipse, Impl::SpanOf(ellipse, start, end), path);
      m_impl->WideStroke(path);
      return;
    } catch (const std::bad_alloc&) {
      // QPainter below.
    }
  }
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
  m_impl->Painter().drawArc(rect, static_cast<int>(std::lround(from * 16)),
                            static_cast<int>(std::lround(span * 16)));
}

void ImageDc::Ellipse(Rect box) {
  if (m_impl->FastPen() && !m_impl->hasBrush) {
    m_impl->EllipseOutline(box);
    return;
  }
  if (m_impl->WidePen() && !m_impl->hasBrush) {
    try {
      Impl::Ellipse ellipse(box);
      std::vector<PointF>& path = m_impl->widePath;
      path.clear();
      Impl::ArcPoints(ellipse, {1, 0, 1, 0, true}, path);
      m_impl->WideStroke(path);
      return;
    } catch (const std::bad_alloc&) {
      // QPainter below.
    }
  }
  m_impl->Painter().drawEllipse(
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
