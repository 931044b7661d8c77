// Drawing a VEC image into a Dc: the whole image with its display options
// and colours, the picked object, the editor's XOR previews, and the arc,
// circle and region primitives they share.
//
// Drawing goes record by record straight from the chunks. Each record's
// bounds are checked against the visible range before any arc geometry is
// computed, runs of straight segments go to the Dc as one polyline, and pens
// are set only when width or colour change.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <vector>

#include "platform/messages.h"
#include "platform/string_table.h"
#include "vector/vec_display_list.h"
#include "vector/vec_edit_records.h"
#include "vector/vec_image.h"
#include "vector/vec_index.h"
#include "vector/vec_shape.h"

using platform::Color;
using platform::Dc;
using platform::Point;
using platform::Rect;
using vec::ArcCircle;
using vec::Entry;
using vec::PointD;
using vec::Rnd;

namespace {

// What the part of a window beyond the image shows.
constexpr Color kWindowColor = platform::kWhite;
constexpr Color kHighlightColor = platform::Rgb(0, 255, 255);

// The growing point buffer shared by the flattening code; drawing is
// single-threaded per thread, and reusing it avoids an allocation per arc.
std::vector<Point>& PointBuffer() {
  thread_local std::vector<Point> points;
  return points;
}
std::vector<PointD>& ArcBuffer() {
  thread_local std::vector<PointD> points;
  return points;
}
// The runs of straight segments of a polyline, kept at their grown size.
std::vector<Point>& RunBuffer() {
  thread_local std::vector<Point> points;
  return points;
}
// Points of a whole circle or region, apart from the runs of a polyline.
std::vector<Point>& ShapeBuffer() {
  thread_local std::vector<Point> points;
  return points;
}

bool SegmentMeets(Point a, Point b, const Rect& clip) {
  return std::max(a.x, b.x) >= clip.left && std::min(a.x, b.x) < clip.right &&
         std::max(a.y, b.y) >= clip.top && std::min(a.y, b.y) < clip.bottom;
}

// Passes the runs of `points` whose segments meet the clip rectangle to
// Polyline, flushing a run where a segment leaves it.
void PolylineClipped(Dc& dc, const std::vector<Point>& points, const Rect& clip) {
  std::size_t runStart = 0;
  bool inRun = false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    bool meets = SegmentMeets(points[i - 1], points[i], clip);
    if (meets && !inRun) {
      runStart = i - 1;
      inRun = true;
    } else if (!meets && inRun) {
      dc.Polyline(std::span<const Point>(points.data() + runStart, i - runStart));
      inRun = false;
    }
  }
  if (inRun) {
    dc.Polyline(std::span<const Point>(points.data() + runStart, points.size() - runStart));
  }
}

int SaturatedInt(long long v) {
  return static_cast<int>(
      std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A rounded coordinate moved by the origin, saturated as the rounding is:
// far beyond the range of int it stays at the end instead of wrapping.
int Shifted(int rounded, int origin) {
  return SaturatedInt(static_cast<long long>(rounded) + origin);
}

// Image pixels (doubles, y down) to device pixels.
Point ToDevice(double x, double y, double scale, Point origin) {
  return {Shifted(Rnd(x * scale), origin.x), Shifted(Rnd(y * scale), origin.y)};
}

// Appends the device points of a flattened arc (image pixels) to `out`,
// dropping repeats of the same device pixel. False when memory runs out.
bool AppendArcPoints(double startX, double startY, double endX, double endY, double centreX,
                     double centreY, bool clockwise, double scale, Point origin, double boundSq,
                     std::vector<Point>& out) {
  try {
    std::vector<PointD>& arc = ArcBuffer();
    arc.clear();
    int step = vec::ChooseRotationStep(boundSq);
    // A rotation by a positive angle in a y-down frame turns clockwise on the screen.
    vec::FlattenArc({startX, startY}, {endX, endY}, {centreX, centreY}, clockwise, step, arc);
    for (PointD p : arc) {
      Point device = ToDevice(p.x, p.y, scale, origin);
      if (out.empty() || !(out.back() == device)) out.push_back(device);
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The Dc's own arc about a device centre with a device radius, between the
// device pixels of its ends.
inline void SystemArc(Dc& dc, double cx, double cy, double radiusDevice, Point start, Point end,
                      bool clockwise) {
  Rect box{Rnd(cx - radiusDevice), Rnd(cy - radiusDevice), Rnd(cx + radiusDevice) + 1,
           Rnd(cy + radiusDevice) + 1};
  // The Dc's arc runs counter-clockwise on the screen.
  if (clockwise) std::swap(start, end);
  dc.Arc(box, start, end);
}

double FlatteningBound(double divisor, double scale, double radiusPixels) {
  double bound = 1 / (divisor * scale * radiusPixels);
  return bound * bound;
}

// The drawing of one call: where records go, what is visible, which pen is set.
class Painter {
 public:
  Painter(Dc& dc, const CVecImage& image, double scale, Point origin, Rect clip)
      : m_dc(dc),
        m_image(image),
        m_scale(scale),
        m_origin(origin),
        m_clip(clip),
        m_run(RunBuffer()),
        m_wide(image.Option(CVecImage::kWideLines)),
        m_fill(image.Option(CVecImage::kFillLines)),
        m_showVertices(image.Option(CVecImage::kShowVertices)),
        m_lineColor(image.GetColor(CVecImage::kLineColor)),
        m_arcColor(image.Option(CVecImage::kColorLines) ? image.GetColor(CVecImage::kArcColor)
                                                        : m_lineColor),
        m_devicePixel(2 / scale),
        m_systemArcs(CVecImage::OlePictureDrawing()),
        m_systemSmallArcs(CVecImage::OlePictureDrawing() || CVecImage::UseApiArc()) {
    // The filled pen of each width byte: a rounding per record was a
    // twentieth of a polyline's own work.
    for (int width = 0; width < 256; ++width) {
      m_filledPen[static_cast<std::size_t>(width)] = std::max(1, Rnd(width * scale / 2));
    }
  }

  // The visible range in view coordinates (VEC units), inclusive.
  void SetVisible(double left, double top, double right, double bottom) {
    m_visLeft = left;
    m_visTop = top;
    m_visRight = right;
    m_visBottom = bottom;
  }
  void SetVisibleEverywhere() { SetVisible(-1e9, -1e9, 1e9, 1e9); }

  // The visible range in record coordinates for integral bounds: a record
  // x is visible from ⌈visLeft − originX⌉ to ⌊visRight − originX⌋, a record
  // y (up) from ⌈ky − visBottom⌉ to ⌊ky − visTop⌋, the same test as
  // Visible's without a conversion a record.
  void TabulateVisibleRecord() {
    m_recordLeft = static_cast<long long>(std::ceil(m_visLeft - m_image.OriginX()));
    m_recordRight = static_cast<long long>(std::floor(m_visRight - m_image.OriginX()));
    m_recordBottom = static_cast<long long>(std::ceil(m_image.Ky() - m_visBottom));
    m_recordTop = static_cast<long long>(std::floor(m_image.Ky() - m_visTop));
  }
  // The visible range in record coordinates widened by `margin`, clamped to
  // the range of int.
  vec::IntBox VisibleRecordBox(int margin) const {
    return {SaturatedInt(m_recordLeft - margin), SaturatedInt(m_recordBottom - margin),
            SaturatedInt(m_recordRight + margin), SaturatedInt(m_recordTop + margin)};
  }
  bool Visible(const vec::CullBox& box, int margin) const {
    if (box.right < box.left) return false;
    return box.right + margin >= m_recordLeft && box.left - margin <= m_recordRight &&
           box.top + margin >= m_recordBottom && box.bottom - margin <= m_recordTop;
  }

  // Record bounds widened by `margin` against the visible range.
  bool Visible(const vec::Bounds& bounds, double margin) const {
    if (bounds.Empty()) return false;
    double left = m_image.OriginX() + bounds.left - margin;
    double right = m_image.OriginX() + bounds.right + margin;
    double top = m_image.Ky() - bounds.top - margin;
    double bottom = m_image.Ky() - bounds.bottom + margin;
    return right >= m_visLeft && left <= m_visRight && bottom >= m_visTop && top <= m_visBottom;
  }

  void Pen(int width, Color color) {
    if (m_penSet && width == m_penWidth && color == m_penColor) return;
    m_dc.SetPen(width, color);
    m_penSet = true;
    m_penWidth = width;
    m_penColor = color;
  }

  // Record coordinates to view coordinates (VEC units, y down).
  PointD View(PointD record) const {
    return {m_image.OriginX() + record.x, m_image.Ky() - record.y};
  }
  Point Device(PointD view) const {
    return {Shifted(Rnd(view.x * m_scale / 2), m_origin.x),
            Shifted(Rnd(view.y * m_scale / 2), m_origin.y)};
  }

  // The device pixels of record coordinates, the same as Device(View(...)),
  // looked up in the tables where they hold them. Rounding two products a
  // vertex was a third of the time of a polyline's walk; the lookups of
  // the vertices of one window tile stay in the first-level cache.
  Point DeviceOfRecord(int x, int y) const {
    auto column = static_cast<unsigned>(x - m_tableLeft);
    auto row = static_cast<unsigned>(y - m_tableBottom);
    if (column < m_tableColumns && row < m_tableRows) return {m_deviceXs[column], m_deviceYs[row]};
    return Device(View({static_cast<double>(x), static_cast<double>(y)}));
  }

  // Tabulates the device pixels of the record coordinates of the visible
  // range and a margin around it (objects reach beyond it). Without memory
  // for the tables every vertex is computed.
  void TabulateVisible() {
    constexpr double kMargin = 512;
    auto clamp16 = [](double v) { return static_cast<int>(std::clamp(v, -32768.0, 32767.0)); };
    int left = clamp16(m_visLeft - m_image.OriginX() - kMargin);
    int right = clamp16(m_visRight - m_image.OriginX() + kMargin);
    int bottom = clamp16(m_image.Ky() - m_visBottom - kMargin);
    int top = clamp16(m_image.Ky() - m_visTop + kMargin);
    try {
      m_deviceX.resize(static_cast<std::size_t>(std::max(0, right - left + 1)));
      m_deviceY.resize(static_cast<std::size_t>(std::max(0, top - bottom + 1)));
    } catch (const std::bad_alloc&) {
      m_deviceX.clear();
      m_deviceY.clear();
      return;
    }
    m_tableLeft = left;
    m_tableBottom = bottom;
    m_tableColumns = static_cast<unsigned>(m_deviceX.size());
    m_tableRows = static_cast<unsigned>(m_deviceY.size());
    m_deviceXs = m_deviceX.data();
    m_deviceYs = m_deviceY.data();
    for (std::size_t i = 0; i < m_deviceX.size(); ++i) {
      double x = m_image.OriginX() + (left + static_cast<double>(i));
      m_deviceX[i] = Shifted(Rnd(x * m_scale / 2), m_origin.x);
    }
    for (std::size_t i = 0; i < m_deviceY.size(); ++i) {
      double y = m_image.Ky() - (bottom + static_cast<double>(i));
      m_deviceY[i] = Shifted(Rnd(y * m_scale / 2), m_origin.y);
    }
  }

  void Cross(Point at, Color color) {
    Pen(1, color);
    m_dc.MoveTo(at.x - 3, at.y - 3);
    m_dc.LineTo(at.x + 4, at.y + 4);
    m_dc.MoveTo(at.x + 3, at.y - 3);
    m_dc.LineTo(at.x - 4, at.y + 4);
  }

  // The arc of a segment in view coordinates at radius `radius` (VEC units)
  // about its centre, from the ray through `from` to the ray through `to`.
  void ArcAt(const ArcCircle& circleView, PointD fromView, PointD toView, double radius,
             bool clockwise) {
    double scaleFrom = radius / std::max(circleView.radius, 1e-12);
    PointD c = circleView.centre;
    PointD a{c.x + (fromView.x - c.x) * scaleFrom, c.y + (fromView.y - c.y) * scaleFrom};
    PointD b{c.x + (toView.x - c.x) * scaleFrom, c.y + (toView.y - c.y) * scaleFrom};
    CVecImage::DrawArc(m_dc, a.x / 2, a.y / 2, b.x / 2, b.y / 2, c.x / 2, c.y / 2, clockwise,
                       m_scale, m_origin, m_clip);
  }

  // The segments of a polyline or region record. In `single` mode every
  // segment uses the pen already set (highlight, XOR outline); otherwise the
  // pen follows the display options and the segment's kind.
  void PolylineRecord(const std::uint8_t* record, bool single, bool xorMode) {
    if (single) {
      SegmentsOf<true, false, false>(record, xorMode);
    } else if (m_wide && !m_fill) {
      if (m_showVertices) {
        SegmentsOf<false, true, true>(record, xorMode);
      } else {
        SegmentsOf<false, true, false>(record, xorMode);
      }
    } else if (m_showVertices) {
      SegmentsOf<false, false, true>(record, xorMode);
    } else {
      SegmentsOf<false, false, false>(record, xorMode);
    }
  }

  // PolylineRecord for one combination of the options that each segment
  // tests: one loop each, without those tests.
  template <bool kSingle, bool kOutline, bool kVertices>
  void SegmentsOf(const std::uint8_t* record, bool xorMode) {
    const bool single = kSingle;
    const bool outline = kOutline;
    const bool vertices = kVertices;
    const Color lineColor = m_lineColor;
    const Color arcColor = m_arcColor;
    int widthByte = record[1];
    int penWidth = m_wide && m_fill ? m_filledPen[static_cast<std::size_t>(widthByte)] : 1;
    // Half the band in VEC units; 2/s VEC units are one device pixel, so the
    // one-pixel outline stays within the nominal width.
    double halfBand = outline ? std::max(0.0, (widthByte - m_devicePixel) / 2) : 0;
    int singleWidth = m_penWidth;
    Color singleColor = m_penColor;

    // The run of straight segments in a local pointer and count: through the
    // vector's own push_back every vertex stored and reloaded its end across
    // the Dc's virtual calls.
    std::vector<Point>& run = m_run;
    Point* runData = run.data();
    std::size_t runSize = 0;
    std::size_t runCapacity = run.size();
    auto flush = [&] {
      if (runSize >= 2) m_dc.Polyline(std::span<const Point>(runData, runSize));
      runSize = 0;
    };
    auto push = [&](Point p) {
      if (runSize == runCapacity) {
        run.resize(std::max<std::size_t>(64, 2 * runCapacity));
        runData = run.data();
        runCapacity = run.size();
      }
      runData[runSize++] = p;
    };
    auto usePen = [&](Color color) {
      if (single) {
        Pen(singleWidth, singleColor);
      } else {
        Pen(outline ? 1 : penWidth, color);
      }
    };

    const std::uint8_t* next = record + 2;
    if (*next == vec::kEnd) return;
    Entry entry;
    next = vec::ReadEntry(next, entry);
    int fromX = entry.x;
    int fromY = entry.y;
    Point fromDevice = DeviceOfRecord(entry.x, entry.y);
    if (vertices) m_vertices.assign(1, fromDevice);
    // View coordinates only where a band or an arc needs them: most
    // segments are straight and go from the tables to the run directly.
    while (*next != vec::kEnd) {
      next = vec::ReadEntry(next, entry);
      Point toDevice = DeviceOfRecord(entry.x, entry.y);
      if (!entry.IsArc()) {
        if (fromDevice == toDevice) {
          flush();
          if (!xorMode) m_dc.SetPixel(toDevice.x, toDevice.y, lineColor);
        } else if (outline) {
          usePen(lineColor);
          Band(View({static_cast<double>(fromX), static_cast<double>(fromY)}),
               View(vec::EndPoint(entry)), halfBand);
        } else {
          if (runSize == 0 || !(m_penColor == (single ? singleColor : lineColor))) {
            flush();
            usePen(lineColor);
            push(fromDevice);
          }
          push(toDevice);
        }
      } else {
        flush();
        usePen(arcColor);
        PointD fromRecord{static_cast<double>(fromX), static_cast<double>(fromY)};
        if (!outline && entry.tag == vec::kBulge) {
          BulgeArc(fromRecord, entry, fromDevice, toDevice);
        } else {
          ArcSegment(fromRecord, entry, View(fromRecord), View(vec::EndPoint(entry)), fromDevice,
                     toDevice, outline, halfBand);
        }
      }
      if (vertices) m_vertices.push_back(toDevice);
      fromX = entry.x;
      fromY = entry.y;
      fromDevice = toDevice;
    }
    flush();
    if (vertices) {
      for (Point vertex : m_vertices) Cross(vertex, m_image.GetColor(CVecImage::kVertexColor));
    }
  }

  void CircleRecord(const std::uint8_t* record, bool single) {
    vec::CircleFields circle = vec::DecodeCircle(record);
    bool wide = m_image.Option(CVecImage::kWideLines);
    bool fill = m_image.Option(CVecImage::kFillLines);
    PointD centre =
        View({static_cast<double>(circle.centreX), static_cast<double>(circle.centreY)});
    if (!single) {
      Color color = m_image.Option(CVecImage::kColorLines)
                        ? m_image.GetColor(CVecImage::kCircleColor)
                        : m_image.GetColor(CVecImage::kLineColor);
      int w = circle.widthOrFill;
      if (wide && !fill) {
        Pen(1, color);
        double inner = circle.radius - w / 2.0;
        if (inner > 0) CircleAt(centre, inner);
        CircleAt(centre, circle.radius + w / 2.0);
        return;
      }
      Pen(wide && fill ? std::max(1, Rnd(w * m_scale / 2)) : 1, color);
    }
    CircleAt(centre, circle.radius);
  }

  void CircleAt(PointD centreView, double radius) {
    CVecImage::DrawCircle(m_dc, centreView.x / 2, centreView.y / 2, radius / 2, m_scale, m_origin,
                          m_clip);
  }

  // A solid region: converted to view coordinates and drawn filled or as
  // its outline; crosses at its vertices when they are shown.
  bool RegionRecord(const std::uint8_t* record, bool filled) {
    std::vector<std::int32_t>& words = m_regionWords;
    try {
      words.clear();
      vec::EntryReader reader(record);
      Entry entry;
      if (!reader.Next(entry)) return true;
      PointD from = vec::EndPoint(entry);
      PointD fromView = View(from);
      words.push_back(Rnd(fromView.x));
      words.push_back(Rnd(fromView.y));
      while (reader.Next(entry)) {
        PointD to = vec::EndPoint(entry);
        PointD toView = View(to);
        if (entry.IsArc()) {
          ArcCircle circle = vec::CircleOfSegment(from, entry);
          PointD centre = View(circle.centre);
          words.insert(words.end(), {1, Rnd(toView.x), Rnd(toView.y), Rnd(centre.x), Rnd(centre.y),
                                     circle.counterClockwise ? 0 : 1});
        } else {
          words.insert(words.end(), {0, Rnd(toView.x), Rnd(toView.y)});
        }
        from = to;
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    CVecImage::DrawRegion(m_dc, words, m_scale, m_origin, filled);
    if (m_image.Option(CVecImage::kShowVertices)) {
      Color vertexColor = m_image.GetColor(CVecImage::kVertexColor);
      auto cross = [&](std::int32_t x, std::int32_t y) {
        Cross(Device({static_cast<double>(x), static_cast<double>(y)}), vertexColor);
      };
      cross(words[0], words[1]);
      for (std::size_t i = 2; i + 2 < words.size(); i += words[i] == 1 ? 6 : 3) {
        cross(words[i + 1], words[i + 2]);
      }
    }
    return true;
  }

 private:
  // The closed outline of the band of a straight segment, `half` VEC units
  // on each side.
  void Band(PointD a, PointD b, double half) {
    double dx = b.x - a.x;
    double dy = b.y - a.y;
    double length = vec::Hypot(dx, dy);
    double nx = -dy / length * half;
    double ny = dx / length * half;
    Point corners[5] = {Device({a.x + nx, a.y + ny}), Device({b.x + nx, b.y + ny}),
                        Device({b.x - nx, b.y - ny}), Device({a.x - nx, a.y - ny}),
                        Device({a.x + nx, a.y + ny})};
    m_dc.Polyline(corners);
  }

  void ArcSegment(PointD fromRecord, const Entry& entry, PointD fromView, PointD toView,
                  Point fromDevice, Point toDevice, bool outline, double halfBand) {
    if (!outline && entry.tag == vec::kBulge) {
      BulgeArc(fromRecord, entry, fromDevice, toDevice);
      return;
    }
    double chordPixels = vec::Hypot(toView.x - fromView.x, toView.y - fromView.y) * m_scale / 2;
    ArcCircle circle = vec::CircleOfSegment(fromRecord, entry);
    if (chordPixels <= 2) {
      if (!vec::IsLongArc(fromRecord, entry)) {
        m_dc.MoveTo(fromDevice.x, fromDevice.y);
        m_dc.LineTo(toDevice.x, toDevice.y);
        return;
      }
      if (circle.radius * m_scale / 2 <= 1) {
        m_dc.SetPixel(toDevice.x, toDevice.y, m_penColor);
        return;
      }
    }
    ArcCircle view{View(circle.centre), circle.radius, !circle.counterClockwise};
    // Record coordinates show on the screen turned upright, so an arc turns
    // the same way in both; only the numbers of the y-down frame run the
    // other way.
    bool clockwise = !circle.counterClockwise;
    if (!outline) {
      CVecImage::DrawArc(m_dc, fromView.x / 2, fromView.y / 2, toView.x / 2, toView.y / 2,
                         view.centre.x / 2, view.centre.y / 2, clockwise, m_scale, m_origin,
                         m_clip);
      return;
    }
    double inner = circle.radius - halfBand / 2;
    double outer = circle.radius + halfBand / 2;
    if (inner > 0) ArcAt(view, fromView, toView, inner, clockwise);
    ArcAt(view, fromView, toView, outer, clockwise);
    // The band's ends: short radial lines from the inner to the outer arc.
    for (PointD end : {fromView, toView}) {
      double r = std::max(circle.radius, 1e-12);
      PointD unit{(end.x - view.centre.x) / r, (end.y - view.centre.y) / r};
      double innerRadius = std::max(inner, 0.0);
      Point a =
          Device({view.centre.x + unit.x * innerRadius, view.centre.y + unit.y * innerRadius});
      Point b = Device({view.centre.x + unit.x * outer, view.centre.y + unit.y * outer});
      m_dc.MoveTo(a.x, a.y);
      m_dc.LineTo(b.x, b.y);
    }
  }

  // A bulge arc drawn with the pen set: most arcs of a drawing. The centre
  // is the chord's midpoint moved (1 − b²) / 4b chords across it and the
  // radius (1 + b²) / 4|b| chords, b = bulge / 10000, which is one division
  // and one square root between the record and the device; the general
  // path (circle of the segment, chord length, radius again in DrawArc)
  // took three of each. The ends' device pixels are the ones the polyline
  // already has.
  void BulgeArc(PointD fromRecord, const Entry& entry, Point fromDevice, Point toDevice) {
    double b = entry.bulge / vec::kBulgeScale;
    if (b == 0) b = 1 / vec::kBulgeScale;
    double dx = entry.x - fromRecord.x;
    double dy = entry.y - fromRecord.y;
    double chordSq = dx * dx + dy * dy;
    double halfScale = m_scale / 2;
    bool longArc = std::abs(entry.bulge) > vec::kBulgeScale;
    double quarterInverse = 0.25 / b;
    double bSq = b * b;
    double radius = (bSq + 1) * std::fabs(quarterInverse) * std::sqrt(chordSq);
    // A chord of at most two device pixels: the arc's pixels are its chord's,
    // or one pixel for a near-full circle at most a pixel across.
    if (chordSq * halfScale * halfScale <= 4) {
      if (!longArc) {
        m_dc.MoveTo(fromDevice.x, fromDevice.y);
        m_dc.LineTo(toDevice.x, toDevice.y);
        return;
      }
      if (radius * halfScale <= 1) {
        m_dc.SetPixel(toDevice.x, toDevice.y, m_penColor);
        return;
      }
    }
    double across = (1 - bSq) * quarterInverse;
    PointD centreView = View(
        {(fromRecord.x + entry.x) / 2 - across * dy, (fromRecord.y + entry.y) / 2 + across * dx});
    // Record coordinates show on the screen turned upright, so an arc turns
    // the same way in both.
    bool clockwise = b < 0;
    double radiusDevice = radius * halfScale;
    if (m_systemArcs || (m_systemSmallArcs && radiusDevice < 100)) {
      SystemArc(m_dc, centreView.x * halfScale + m_origin.x, centreView.y * halfScale + m_origin.y,
                radiusDevice, fromDevice, toDevice, clockwise);
      return;
    }
    PointD toView = View(vec::EndPoint(entry));
    PointD fromView = View(fromRecord);
    CVecImage::DrawArc(m_dc, fromView.x / 2, fromView.y / 2, toView.x / 2, toView.y / 2,
                       centreView.x / 2, centreView.y / 2, clockwise, m_scale, m_origin, m_clip);
  }

  Dc& m_dc;
  const CVecImage& m_image;
  double m_scale;
  Point m_origin;
  Rect m_clip;
  double m_visLeft = 0;
  double m_visTop = 0;
  double m_visRight = -1;
  double m_visBottom = -1;
  long long m_recordLeft = 0;
  long long m_recordRight = -1;
  long long m_recordBottom = 0;
  long long m_recordTop = -1;
  bool m_penSet = false;
  int m_penWidth = 1;
  Color m_penColor = platform::kBlack;
  std::vector<Point> m_vertices;
  std::vector<std::int32_t> m_regionWords;
  std::vector<int> m_deviceX;
  std::vector<int> m_deviceY;
  int m_tableLeft = 0;
  int m_tableBottom = 0;
  unsigned m_tableColumns = 0;
  unsigned m_tableRows = 0;
  const int* m_deviceXs = nullptr;
  const int* m_deviceYs = nullptr;
  // What every record of one drawing reads: the display options, colours,
  // one device pixel in VEC units and the filled pens.
  std::vector<Point>& m_run;
  bool m_wide;
  bool m_fill;
  bool m_showVertices;
  Color m_lineColor;
  Color m_arcColor;
  double m_devicePixel;
  // Whether arcs go to the Dc's own arc: all of them, or those under 100
  // device pixels of radius.
  bool m_systemArcs;
  bool m_systemSmallArcs;
  std::array<int, 256> m_filledPen{};
};

// A line or circle record to draw, with the window tile where it begins.
struct ListedLine {
  const std::uint8_t* record;
  std::uint32_t tile;
};

// The window cut into tiles of 128 × 128 device pixels (64 KB of a 32-bit
// bitmap each), numbered row by row.
class LineTiles {
 public:
  explicit LineTiles(const Rect& clip)
      : m_left(clip.left),
        m_top(clip.top),
        m_across(std::max(1, (clip.Width() + kSize - 1) / kSize)),
        m_down(std::max(1, (clip.Height() + kSize - 1) / kSize)) {}

  std::uint32_t TileOf(double deviceX, double deviceY) const {
    int column = std::clamp(static_cast<int>(std::clamp((deviceX - m_left) / kSize, -1.0, 1e6)), 0,
                            m_across - 1);
    int row = std::clamp(static_cast<int>(std::clamp((deviceY - m_top) / kSize, -1.0, 1e6)), 0,
                         m_down - 1);
    return static_cast<std::uint32_t>(row * m_across + column);
  }

  // Orders `lines` by tile, storage order kept within a tile (a counting
  // sort: two passes over the list). Out of memory, `lines` stays in
  // storage order, which draws the same picture more slowly. `scratch`
  // takes the sorted list and is swapped with `lines`.
  void SortByTile(std::vector<ListedLine>& lines, std::vector<ListedLine>& scratch) const {
    try {
      std::vector<std::uint32_t> starts(
          static_cast<std::size_t>(m_across) * static_cast<std::size_t>(m_down) + 1, 0);
      for (const ListedLine& line : lines) ++starts[line.tile + 1];
      for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
      scratch.resize(lines.size());
      for (const ListedLine& line : lines) scratch[starts[line.tile]++] = line;
      lines.swap(scratch);
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  static constexpr int kSize = 128;
  int m_left;
  int m_top;
  int m_across;
  int m_down;
};

// The list of lines of a drawing and the list it is sorted into.
std::vector<ListedLine>& ListedLines(int which) {
  thread_local std::array<std::vector<ListedLine>, 2> lists;
  return lists[static_cast<std::size_t>(which)];
}

struct SolidEntry {
  double key;
  vec::RecordRef ref;
};

}  // namespace

// What a drawing of DrawAll reads, and the calls it made once it was drawn
// a second time.
struct CVecImage::RetainedDrawing {
  struct View {
    double scale = 0;
    int originX = 0;
    int originY = 0;
    Rect clip;
    Rect dcClip;
    std::array<std::uint8_t, 4> options{};
    std::array<Color, 4> colors{};
    bool useApiArc = false;
    bool olePicture = false;
    int width = 0;
    int height = 0;
    int imageOriginX = 0;
    int ky = 0;
    std::uint64_t digest = 0;
    bool operator==(const View&) const = default;
  };
  // The view drawn last; none before the first drawing (scale 0 is never drawn).
  View view;
  bool recorded = false;  // its second drawing was kept, or could not be
  vec::DisplayList list;  // the kept calls, when complete
  bool complete = false;
};

namespace {

// The most a kept drawing may take: 200,000 objects fitted to the window
// take about 12 MB.
constexpr std::size_t kRetainedBytes = std::size_t{64} << 20;

}  // namespace

void CVecImage::DrawAll(Dc& dc, int originX, int originY, double scale, Rect clip) {
  if (!(scale > 0)) return;
  // A clip rectangle wholly left of or above the image origin shows nothing of it.
  if (clip.right <= originX || clip.bottom <= originY) return;
  // The same view of the same records, drawn a second time, is kept as the
  // calls it makes; from the third time on those calls are made again
  // (fitted to the window, 200,000 objects: the walk, culling, ordering and
  // geometry were a third of the time). The digest of every record byte
  // (a third of a millisecond for 200,000 objects) catches every change,
  // whichever way the bytes were written.
  if (!m_retainedDrawing) {
    try {
      m_retainedDrawing = std::make_shared<RetainedDrawing>();
    } catch (const std::bad_alloc&) {
      DrawRecords(dc, originX, originY, scale, clip);
      return;
    }
  }
  RetainedDrawing& kept = *m_retainedDrawing;
  RetainedDrawing::View view;
  view.scale = scale;
  view.originX = originX;
  view.originY = originY;
  view.clip = clip;
  view.dcClip = dc.GetClipBox();
  view.options = m_displayOptions;
  view.colors = m_colors;
  view.useApiArc = UseApiArc();
  view.olePicture = OlePictureDrawing();
  view.width = m_width;
  view.height = m_height;
  view.imageOriginX = m_originX;
  view.ky = m_ky;
  std::uint64_t digest = m_lastChunk;
  for (unsigned chunk = 0; chunk <= m_lastChunk && chunk < kMaxChunks; ++chunk) {
    if (!m_chunks[chunk]) continue;
    digest = vec::Digest({m_chunks[chunk].get(), m_chunkUsed[chunk]}, digest + chunk);
  }
  view.digest = digest;

  if (kept.view == view) {
    if (kept.complete) {
      kept.list.Replay(dc);
      return;
    }
    if (!kept.recorded) {
      kept.recorded = true;
      vec::RecordingDc recording(dc, kept.list, kRetainedBytes);
      bool drawn = DrawRecords(recording, originX, originY, scale, clip);
      kept.complete = drawn && recording.Complete();
      if (!kept.complete) kept.list.Release();
      return;
    }
    DrawRecords(dc, originX, originY, scale, clip);
    return;
  }
  kept.view = view;
  kept.recorded = false;
  kept.complete = false;
  // The memory of the calls kept before stays for the next view kept: taken
  // anew, growing it to 12 MB was a quarter of the drawing that keeps them.
  kept.list.Clear();
  DrawRecords(dc, originX, originY, scale, clip);
}

bool CVecImage::DrawRecords(Dc& dc, int originX, int originY, double scale, Rect clip) {
  int imageRight = originX + Rnd(m_width * scale);
  int imageBottom = originY + Rnd(m_height * scale);
  if (clip.right > imageRight) {
    dc.FillRect({std::max(clip.left, imageRight), clip.top, clip.right, clip.bottom}, kWindowColor);
  }
  if (clip.bottom > imageBottom) {
    dc.FillRect({clip.left, std::max(clip.top, imageBottom), clip.right, clip.bottom},
                kWindowColor);
  }
  // The visible image pixels, one added on each side, clamped to the image.
  int left = std::max(clip.left, originX);
  int top = std::max(clip.top, originY);
  int right = std::min(clip.right, imageRight);
  int bottom = std::min(clip.bottom, imageBottom);
  if (left >= right || top >= bottom) return true;
  double pxLeft = std::max(0.0, std::floor((left - originX) / scale) - 1);
  double pxTop = std::max(0.0, std::floor((top - originY) / scale) - 1);
  double pxRight = std::min<double>(m_width, std::ceil((right - originX) / scale) + 1);
  double pxBottom = std::min<double>(m_height, std::ceil((bottom - originY) / scale) + 1);

  Painter painter(dc, *this, scale, {originX, originY}, clip);
  painter.SetVisible(2 * pxLeft, 2 * pxTop, 2 * pxRight, 2 * pxBottom);
  painter.TabulateVisible();
  painter.TabulateVisibleRecord();
  dc.SetRop(platform::RasterOp::Copy);

  // One walk lists the solid regions and circles, drawn first, and the
  // lines and circles, drawn after them.
  std::vector<SolidEntry> solids;
  bool solidsListed = true;
  auto listSolid = [&](double key, vec::RecordRef ref) {
    if (!solidsListed) return;
    try {
      if (solids.size() == solids.capacity()) solids.reserve(solids.size() + 1024);
      solids.push_back({key, ref});
    } catch (const std::bad_alloc&) {
      solidsListed = false;
    }
  };
  // The lines and circles in storage order, each with the tile of the
  // window where it begins. Listing them in the walk that lists the solids
  // saves a second walk over the chunks (fit to the window, 200,000
  // objects: 80 → 71 ms of the walk, culling and geometry alone).
  // Both lists keep their memory from one drawing to the next: growing a
  // list of 200,000 anew each time copied it over and over.
  std::vector<ListedLine>& lines = ListedLines(0);
  lines.clear();
  bool linesListed = true;
  LineTiles tiles(clip);
  auto listLine = [&](const std::uint8_t* record, double boundsLeft, double boundsTop) {
    if (!linesListed) return;
    try {
      double deviceX = (OriginX() + boundsLeft) * scale / 2 + originX;
      double deviceY = (Ky() - boundsTop) * scale / 2 + originY;
      lines.push_back({record, tiles.TileOf(deviceX, deviceY)});
    } catch (const std::bad_alloc&) {
      linesListed = false;
    }
  };
  // Culling by bounds before any geometry: at a fit-to-window scale every
  // record is drawn, zoomed in nearly all are skipped after one cheap pass
  // over their entries.
  auto listPolyline = [&](vec::RecordRef ref, const std::uint8_t* record,
                          const vec::CullBox& bounds) {
    if (record[0] == vec::kPolyline) {
      if (painter.Visible(bounds, record[1])) listLine(record, bounds.left, bounds.top);
    } else {
      vec::Bounds exact = vec::BoundsOfRecord(record);
      if (painter.Visible(exact, 0)) {
        double w = exact.right - exact.left;
        double h = exact.top - exact.bottom;
        listSolid(w * w + h * h, ref);
      }
    }
  };
  auto listCircle = [&](vec::RecordRef ref, const std::uint8_t* record) {
    vec::Bounds bounds = vec::BoundsOfRecord(record);
    if (record[0] == vec::kCircle) {
      if (painter.Visible(bounds, record[1])) listLine(record, bounds.left, bounds.top);
    } else if (painter.Visible(bounds, 0)) {
      double radius = vec::DecodeCircle(record).radius;
      listSolid(2 * radius * radius, ref);
    }
  };
  // The loaded body through its grid (built by the first drawing or search
  // after a load, 20 ms for 200,000 objects): the bounds of its records are
  // in the grid, and only the cells near the visible range are visited, so
  // that its records are neither decoded for culling (fitted to the window,
  // 200,000 objects: 4 % of the drawing) nor all looked at when zoomed in
  // (15 %). The records come in storage order as the walk gives them.
  unsigned firstWalked = 0;
  if (const vec::RecordIndex* index = BodyIndex()) {
    const std::uint8_t* body = ChunkData(0);
    index->VisitBoundsInBox(
        painter.VisibleRecordBox(255), [&](const std::uint8_t* record, const vec::IntBox& box) {
          vec::RecordRef ref = vec::MakeRef(0, static_cast<std::uint32_t>(record - body));
          std::uint8_t kind = record[0];
          if (kind == vec::kPolyline || kind == vec::kRegion) {
            listPolyline(ref, record, vec::CullBox{box.left, box.bottom, box.right, box.top});
          } else if (kind == vec::kCircle || kind == vec::kSolidCircle) {
            listCircle(ref, record);
          }
          return true;
        });
    firstWalked = 1;
  }
  vec::WalkPresent(
      *this,
      [&](vec::RecordRef ref, const std::uint8_t* record) {
        vec::CullBox bounds;
        const std::uint8_t* next = vec::CullBounds(record, bounds);
        listPolyline(ref, record, bounds);
        return next;
      },
      [&](vec::RecordRef ref, const std::uint8_t* record) {
        listCircle(ref, record);
        return true;
      },
      firstWalked);

  // Solid regions and circles first, larger before smaller, so that a hole
  // drawn in white lands over the solid that holds it whatever their order.
  if (solidsListed) {
    try {
      std::stable_sort(solids.begin(), solids.end(),
                       [](const SolidEntry& a, const SolidEntry& b) { return a.key > b.key; });
    } catch (const std::bad_alloc&) {
      solidsListed = false;
    }
  }
  if (!solidsListed) platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
  bool filled = Option(kWideLines) && Option(kFillLines);
  Color lineColor = GetColor(kLineColor);
  if (solidsListed) {
    for (const SolidEntry& solid : solids) {
      const std::uint8_t* record = RecordAt(solid.ref);
      dc.SetBrush(record[1] != 0 ? lineColor : platform::kWhite);
      painter.Pen(1, lineColor);
      if (record[0] == vec::kSolidCircle) {
        vec::CircleFields circle = vec::DecodeCircle(record);
        PointD centre = painter.View(
            {static_cast<double>(circle.centreX), static_cast<double>(circle.centreY)});
        if (filled) {
          Point c = painter.Device(centre);
          int r = Rnd(circle.radius * scale / 2);
          dc.Ellipse({c.x - r, c.y - r, c.x + r + 1, c.y + r + 1});
        } else {
          painter.CircleAt(centre, circle.radius);
        }
      } else {
        painter.RegionRecord(record, filled);
      }
    }
  }

  auto draw = [&](const std::uint8_t* record) {
    if (record[0] == vec::kPolyline) {
      painter.PolylineRecord(record, false, false);
    } else {
      painter.CircleRecord(record, false);
    }
  };
  if (linesListed) {
    // When every pixel of the lines is the line colour, the order in which
    // they are drawn cannot change the picture; drawing them tile by tile of
    // the window keeps the pixel rows they write in the caches instead of
    // fetching rows from all over the bitmap for each object.
    Color arcColor = Option(kColorLines) ? GetColor(kArcColor) : lineColor;
    Color circleColor = Option(kColorLines) ? GetColor(kCircleColor) : lineColor;
    bool oneColour = arcColor == lineColor && circleColor == lineColor && !Option(kShowVertices);
    if (oneColour) tiles.SortByTile(lines, ListedLines(1));
    // Out of storage order the records are fetched from all over the
    // chunks: asking for a record a few ahead hides most of that wait.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i + kAhead < lines.size()) {
        // A record of a few segments may reach into the next cache line.
        __builtin_prefetch(lines[i + kAhead].record);
        __builtin_prefetch(lines[i + kAhead].record + 32);
      }
      draw(lines[i].record);
    }
    return solidsListed;
  }
  // Out of memory for the list: the lines in a second walk.
  vec::WalkPresent(
      *this,
      [&](vec::RecordRef, const std::uint8_t* record) {
        vec::CullBox bounds;
        const std::uint8_t* next = vec::CullBounds(record, bounds);
        if (record[0] == vec::kPolyline && painter.Visible(bounds, record[1])) draw(record);
        return next;
      },
      [&](vec::RecordRef, const std::uint8_t* record) {
        if (record[0] == vec::kCircle && painter.Visible(vec::BoundsOfRecord(record), record[1])) {
          draw(record);
        }
        return true;
      });
  return false;
}

namespace {

// Draws one record alone: the picked object's highlight, or a white XOR
// outline that drawing a second time removes.
void DrawAlone(Dc& dc, const CVecImage& image, const std::uint8_t* record, double scale, Rect clip,
               int scrollX, int scrollY, bool xorMode) {
  std::uint8_t kind = vec::KindOf(record[0]);
  if (!vec::IsPolylineKind(kind) && !vec::IsCircleKind(kind)) return;
  Painter painter(dc, image, scale, {-scrollX, -scrollY}, clip);
  painter.SetVisibleEverywhere();
  int width = 1;
  Color color = kHighlightColor;
  if (xorMode) {
    color = platform::kWhite;
    dc.SetRop(platform::RasterOp::Xor);
  } else if (kind == vec::kPolyline || kind == vec::kCircle) {
    if (image.Option(CVecImage::kWideLines) && image.Option(CVecImage::kFillLines)) {
      width = std::max(1, Rnd(record[1] * scale / 2));
    }
  }
  dc.SetNullBrush();
  painter.Pen(width, color);
  if (vec::IsCircleKind(kind)) {
    painter.CircleRecord(record, true);
  } else {
    painter.PolylineRecord(record, true, xorMode);
  }
  if (xorMode) dc.SetRop(platform::RasterOp::Copy);
}

}  // namespace

void CVecImage::DrawPicked(Dc& dc, double scale, Rect clip, int scrollX, int scrollY, int xorMode) {
  const std::uint8_t* record = vec::PresentPicked(*this);
  if (!record) return;
  DrawAlone(dc, *this, record, scale, clip, scrollX, scrollY, xorMode != 0);
}

void CVecImage::DrawPickedVertexMoved(Dc& dc, int dx, int dy, double scale, int scrollX,
                                      int scrollY) {
  const std::uint8_t* record = vec::PresentPicked(*this);
  if (!record || !vec::IsPolylineKind(record[0])) return;
  std::vector<std::uint8_t> moved = vec::VertexMovedRecord(*this, record, dx, dy);
  if (!moved.empty())
    DrawAlone(dc, *this, moved.data(), scale, dc.GetClipBox(), scrollX, scrollY, true);
}

void CVecImage::DrawPickedBulgeChanged(Dc& dc, int x, int y, double scale, int scrollX,
                                       int scrollY) {
  const std::uint8_t* record = vec::PresentPicked(*this);
  if (!record || !vec::IsPolylineKind(record[0])) return;
  std::vector<std::uint8_t> segment =
      vec::BulgedSegmentRecord(*this, record, m_pickedSegment, x, y);
  if (!segment.empty()) {
    DrawAlone(dc, *this, segment.data(), scale, dc.GetClipBox(), scrollX, scrollY, true);
  }
}

void CVecImage::DrawPickedRotated(Dc& dc, int bx, int by, int dx, int dy, double scale, int scrollX,
                                  int scrollY) {
  const std::uint8_t* record = vec::PresentPicked(*this);
  if (!record) return;
  std::vector<std::uint8_t> rotated = vec::RotatedRecord(*this, record, bx, by, dx, dy);
  if (!rotated.empty()) {
    DrawAlone(dc, *this, rotated.data(), scale, dc.GetClipBox(), scrollX, scrollY, true);
  }
}

void CVecImage::DrawArc(Dc& dc, double startX, double startY, double endX, double endY,
                        double centreX, double centreY, bool clockwise, double scale, Point origin,
                        Rect clip) {
  double radius = vec::Hypot(startX - centreX, startY - centreY);
  double radiusDevice = radius * scale;
  if (OlePictureDrawing() || (UseApiArc() && radiusDevice < 100)) {
    SystemArc(dc, centreX * scale + origin.x, centreY * scale + origin.y, radiusDevice,
              ToDevice(startX, startY, scale, origin), ToDevice(endX, endY, scale, origin),
              clockwise);
    return;
  }
  std::vector<Point>& points = PointBuffer();
  std::vector<Point> own;
  // The shared buffer may hold a caller's run; take a separate one then.
  std::vector<Point>& out = points.empty() ? points : own;
  out.clear();
  if (!AppendArcPoints(startX, startY, endX, endY, centreX, centreY, clockwise, scale, origin,
                       FlatteningBound(8, scale, radius), out)) {
    return;
  }
  PolylineClipped(dc, out, clip);
  out.clear();
}

void CVecImage::DrawCircle(Dc& dc, double centreX, double centreY, double radius, double scale,
                           Point origin, Rect clip) {
  double radiusDevice = radius * scale;
  if (OlePictureDrawing() || (UseApiArc() && radiusDevice < 100)) {
    double cx = centreX * scale + origin.x;
    double cy = centreY * scale + origin.y;
    dc.SetNullBrush();
    dc.Ellipse({Rnd(cx - radiusDevice), Rnd(cy - radiusDevice), Rnd(cx + radiusDevice) + 1,
                Rnd(cy + radiusDevice) + 1});
    return;
  }
  std::vector<Point>& out = ShapeBuffer();
  out.clear();
  try {
    int step = vec::ChooseRotationStep(FlatteningBound(16, scale, radius));
    const vec::RotationStep& rotation = vec::RotationTable()[step];
    long steps = 1L << (step + 2);
    out.reserve(static_cast<std::size_t>(steps) + 1);
    // From the bottom of the circle, a full turn.
    double x = 0;
    double y = radius;
    out.push_back(ToDevice(centreX + x, centreY + y, scale, origin));
    for (long n = 0; n < steps; ++n) {
      double nx = rotation.cos * x - rotation.sin * y;
      y = rotation.sin * x + rotation.cos * y;
      x = nx;
      Point device = ToDevice(centreX + x, centreY + y, scale, origin);
      if (!(out.back() == device)) out.push_back(device);
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  PolylineClipped(dc, out, clip);
}

void CVecImage::DrawRegion(Dc& dc, std::span<const std::int32_t> region, double scale, Point origin,
                           bool fill) {
  if (region.size() < 2) return;
  std::vector<Point>& points = ShapeBuffer();
  points.clear();
  try {
    auto device = [&](double vx, double vy) {
      return Point{Shifted(Rnd(vx * scale / 2), origin.x), Shifted(Rnd(vy * scale / 2), origin.y)};
    };
    double fromX = region[0];
    double fromY = region[1];
    points.push_back(device(fromX, fromY));
    std::size_t i = 2;
    while (i + 3 <= region.size()) {
      double toX = region[i + 1];
      double toY = region[i + 2];
      if (region[i] == 1) {
        if (i + 6 > region.size()) break;
        double cx = region[i + 3];
        double cy = region[i + 4];
        bool clockwise = region[i + 5] != 0;
        double radius = vec::Hypot(fromX - cx, fromY - cy) / 2;
        if (!AppendArcPoints(fromX / 2, fromY / 2, toX / 2, toY / 2, cx / 2, cy / 2, clockwise,
                             scale, origin, FlatteningBound(8, scale, radius), points)) {
          return;
        }
        i += 6;
      } else {
        points.push_back(device(toX, toY));
        i += 3;
      }
      fromX = toX;
      fromY = toY;
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  if (fill) {
    if (points.size() >= 2) dc.Polygon(std::span<const Point>(points.data(), points.size() - 1));
  } else {
    dc.Polyline(points);
  }
}

namespace {

struct DrawSettings {
  int currentWidth = 1;
  bool holeMode = false;
  bool useApiArc = true;
  bool olePicture = false;
};

DrawSettings& Settings() {
  static DrawSettings settings;
  return settings;
}

}  // namespace

int CVecImage::CurrentDrawingWidth() { return Settings().currentWidth; }
void CVecImage::SetCurrentDrawingWidth(int pixels) {
  Settings().currentWidth = std::clamp(pixels, 1, 30);
}
bool CVecImage::HoleMode() { return Settings().holeMode; }
void CVecImage::SetHoleMode(bool holes) { Settings().holeMode = holes; }
bool CVecImage::UseApiArc() { return Settings().useApiArc; }
void CVecImage::SetUseApiArc(bool use) { Settings().useApiArc = use; }
bool CVecImage::OlePictureDrawing() { return Settings().olePicture; }
void CVecImage::SetOlePictureDrawing(bool drawing) { Settings().olePicture = drawing; }
