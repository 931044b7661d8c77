// SVG export: the drawing as ink (true widths, a path per object, fills with
// holes cut out), or by the drawing rules of the view (pens, colours,
// outline mode, filled objects by decreasing size, vertex crosses).
#include "vector/svg_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "platform/files.h"
#include "vector/arc_geometry.h"
#include "vector/export_geometry.h"
#include "vector/vec_image.h"

namespace vec {
namespace {

constexpr double kPi = 3.14159265358979323846;

std::string Hex(platform::Color color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", platform::RedOf(color),
                platform::GreenOf(color), platform::BlueOf(color));
  return text;
}

// A number for the document: at most three decimals, no trailing zeros.
std::string Num(double value) {
  if (std::fabs(value) < 0.0005) return "0";
  char text[40];
  std::snprintf(text, sizeof text, "%.3f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

using Segment = OutlineSegment;

class SvgWriter {
 public:
  SvgWriter(const CVecImage& image, const SvgOptions& options)
      : m_image(image),
        m_scale(options.scale > 0 ? options.scale : 1.0),
        m_devicePixel(1.0 / m_scale),
        m_wide(image.Option(CVecImage::kWideLines)),
        m_fill(image.Option(CVecImage::kFillLines)),
        m_colorLines(image.Option(CVecImage::kColorLines)),
        m_vertices(image.Option(CVecImage::kShowVertices)),
        m_style(options.style) {
    SvgOptions::Region region{0, 0, image.Width() - 1, image.Height() - 1};
    if (options.region) region = *options.region;
    m_viewX = region.x0;
    m_viewY = region.y0;
    m_viewWidth = std::max(1, region.x1 - region.x0 + 1);
    m_viewHeight = std::max(1, region.y1 - region.y0 + 1);
  }

  std::string Document() {
    // The size on paper: the region's pixels at the image's resolution,
    // times the scale; the viewBox stays in image pixels.
    double millimetresPerPixel = 25.4 / std::max(1u, m_image.Resolution()) * m_scale;
    m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    m_out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
             Num(m_viewWidth * millimetresPerPixel) + "mm\" height=\"" +
             Num(m_viewHeight * millimetresPerPixel) + "mm\" viewBox=\"" + Num(m_viewX) + " " +
             Num(m_viewY) + " " + Num(m_viewWidth) + " " + Num(m_viewHeight) + "\">\n";
    if (m_style == SvgStyle::Ink) {
      Ink();
    } else {
      View();
    }
    m_out += "</svg>\n";
    return std::move(m_out);
  }

 private:
  // The editor's look: white page, the view's pens and colours, holes
  // painted white over the fills drawn before them.
  void View() {
    m_out += "<rect x=\"" + Num(m_viewX) + "\" y=\"" + Num(m_viewY) + "\" width=\"" +
             Num(m_viewWidth) + "\" height=\"" + Num(m_viewHeight) + "\" fill=\"#ffffff\"/>\n";
    m_out += "<g fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    SolidObjects();
    m_image.ForEachPresent([&](RecordRef, const std::uint8_t* record, std::size_t) {
      std::uint8_t kind = KindOf(record[0]);
      if (kind == kPolyline) Polyline(record);
      if (kind == kCircle) Circle(record);
    });
    m_out += "</g>\n";
  }

  // Ink: every object one path named by its place among the present
  // objects, black at its true width; the fills first, larger before
  // smaller, each with its holes as inner contours of an even-odd path.
  void Ink() {
    std::unordered_map<const std::uint8_t*, long> numbers;
    long number = 0;
    m_image.ForEachPresent([&](RecordRef, const std::uint8_t* record, std::size_t) {
      std::uint8_t kind = KindOf(record[0]);
      if (!IsPolylineKind(kind) && !IsCircleKind(kind)) return;
      ++number;
      if (kind == kRegion || kind == kSolidCircle) numbers.emplace(record, number);
    });
    m_out +=
        "<g fill=\"none\" stroke=\"#000000\" stroke-linecap=\"round\" "
        "stroke-linejoin=\"round\">\n";
    for (const Fill& fill : PlanFills(m_image).fills) {
      std::string d = Contour(fill.record);
      if (d.empty()) continue;
      for (const std::uint8_t* hole : fill.holes) d += " " + Contour(hole);
      const char* name = KindOf(fill.record[0]) == kRegion ? "region-" : "disc-";
      m_out += "<path id=\"" + std::string(name) + std::to_string(numbers[fill.record]) +
               "\" d=\"" + d + "\" fill=\"#000000\" fill-rule=\"evenodd\" stroke=\"none\"/>\n";
    }
    number = 0;
    m_image.ForEachPresent([&](RecordRef, const std::uint8_t* record, std::size_t) {
      std::uint8_t kind = KindOf(record[0]);
      if (!IsPolylineKind(kind) && !IsCircleKind(kind)) return;
      ++number;
      if (kind != kPolyline && kind != kCircle) return;
      std::string d;
      if (kind == kCircle) {
        d = CircleContour(DecodeCircle(record));
      } else {
        ReadSegments(record, m_segments, m_points);
        if (m_points.empty()) return;
        d = "M" + At(m_points[0]);
        if (m_segments.empty()) d += " L" + At(m_points[0]);  // a lone point: a dot
        for (const Segment& segment : m_segments) d += SegmentPath(segment);
      }
      // A width of 0 would not show at all: it is drawn one VEC unit wide.
      double width = std::max(1, static_cast<int>(record[1])) / 2.0;
      m_out += "<path id=\"" + std::string(kind == kCircle ? "circle-" : "polyline-") +
               std::to_string(number) + "\" d=\"" + d + "\" stroke-width=\"" + Num(width) +
               "\"/>\n";
    });
    m_out += "</g>\n";
  }

  // The closed contour of a region or solid circle; empty for a region
  // without segments.
  std::string Contour(const std::uint8_t* record) {
    if (KindOf(record[0]) == kSolidCircle) return CircleContour(DecodeCircle(record));
    ReadSegments(record, m_segments, m_points);
    if (m_segments.empty()) return {};
    std::string d = "M" + At(m_points[0]);
    for (const Segment& segment : m_segments) d += SegmentPath(segment);
    return d + " Z";
  }
  std::string CircleContour(const CircleFields& circle) const {
    std::string radius = Num(circle.radius / 2.0);
    PointD left{static_cast<double>(circle.centreX - circle.radius),
                static_cast<double>(circle.centreY)};
    PointD right{static_cast<double>(circle.centreX + circle.radius),
                 static_cast<double>(circle.centreY)};
    std::string arc = " A" + radius + " " + radius + " 0 1 0 ";
    return "M" + At(left) + arc + At(right) + arc + At(left) + " Z";
  }

  // Image pixels, y down, of a record point.
  double X(double x) const { return (m_image.OriginX() + x) / 2.0; }
  double Y(double y) const { return (m_image.Ky() - y) / 2.0; }
  std::string At(PointD p) const { return Num(X(p.x)) + " " + Num(Y(p.y)); }

  // Pen width in image pixels for a width byte, by the view's rule: the
  // record's width with wide and fill lines on, else one device pixel.
  double PenWidth(int widthByte) const {
    if (m_wide && m_fill) return std::max(widthByte / 2.0, m_devicePixel);
    return m_devicePixel;
  }
  bool OutlineMode() const { return m_wide && !m_fill; }

  std::string Stroke(platform::Color color, double width) const {
    return " stroke=\"" + Hex(color) + "\" stroke-width=\"" + Num(width) + "\"";
  }

  // The path command of a segment from its start (already the current point).
  std::string SegmentPath(const Segment& segment) const {
    if (!segment.arc) return " L" + At(segment.end);
    const ArcCircle& circle = segment.circle;
    std::string radius = Num(circle.radius / 2.0);
    // Counter-clockwise with y up is counter-clockwise on the screen too,
    // which is SVG's negative sweep.
    std::string sweep = circle.counterClockwise ? "0" : "1";
    double angle = SweepOfArc(circle, segment.start, segment.end);
    if (segment.start == segment.end) {
      PointD opposite{2 * circle.centre.x - segment.start.x, 2 * circle.centre.y - segment.start.y};
      return " A" + radius + " " + radius + " 0 0 " + sweep + " " + At(opposite) + " A" + radius +
             " " + radius + " 0 0 " + sweep + " " + At(segment.end);
    }
    return " A" + radius + " " + radius + " 0 " + (angle > kPi + 1e-9 ? "1 " : "0 ") + sweep + " " +
           At(segment.end);
  }

  platform::Color SegmentColor(const Segment& segment) const {
    if (segment.arc && m_colorLines) return m_image.GetColor(CVecImage::kArcColor);
    return m_image.GetColor(CVecImage::kLineColor);
  }

  void Polyline(const std::uint8_t* record) {
    ReadSegments(record, m_segments, m_points);
    int widthByte = record[1];
    if (m_points.size() == 1 || (m_segments.size() == 1 &&
                                 m_segments[0].start == m_segments[0].end && !m_segments[0].arc)) {
      // A lone point or a segment of length 0 is one dot.
      PointD p = m_points[0];
      m_out += "<rect x=\"" + Num(X(p.x) - m_devicePixel / 2) + "\" y=\"" +
               Num(Y(p.y) - m_devicePixel / 2) + "\" width=\"" + Num(m_devicePixel) +
               "\" height=\"" + Num(m_devicePixel) + "\" fill=\"" +
               Hex(m_image.GetColor(CVecImage::kLineColor)) + "\"/>\n";
    } else if (OutlineMode()) {
      for (const Segment& segment : m_segments) SegmentOutline(segment, widthByte);
    } else {
      // Consecutive segments of one colour form one path, so joins stay round.
      std::size_t i = 0;
      while (i < m_segments.size()) {
        platform::Color color = SegmentColor(m_segments[i]);
        std::string d = std::string("M") + At(m_segments[i].start);
        while (i < m_segments.size() && SegmentColor(m_segments[i]) == color)
          d += SegmentPath(m_segments[i++]);
        m_out += std::string("<path d=\"") + d + "\"" + Stroke(color, PenWidth(widthByte)) + "/>\n";
      }
    }
    if (m_vertices) VertexCrosses();
  }

  // Outline mode: the band of a straight segment 2d wide, of an arc d wide,
  // d = max(0, (w − 2/s) / 2) VEC units, so that the 1-pixel outline stays
  // within the nominal width.
  void SegmentOutline(const Segment& segment, int widthByte) {
    double d = std::max(0.0, (widthByte - 2.0 / m_scale) / 2.0);
    platform::Color color = SegmentColor(segment);
    std::string stroke = Stroke(color, m_devicePixel);
    if (!segment.arc) {
      double dx = segment.end.x - segment.start.x;
      double dy = segment.end.y - segment.start.y;
      double length = std::hypot(dx, dy);
      double nx = length > 0 ? -dy / length * d : 0;
      double ny = length > 0 ? dx / length * d : 0;
      PointD a{segment.start.x + nx, segment.start.y + ny};
      PointD b{segment.end.x + nx, segment.end.y + ny};
      PointD c{segment.end.x - nx, segment.end.y - ny};
      PointD e{segment.start.x - nx, segment.start.y - ny};
      m_out += std::string("<path d=\"M") + At(a) + " L" + At(b) + " L" + At(c) + " L" + At(e) +
               " Z\"" + stroke + "/>\n";
      return;
    }
    const ArcCircle& circle = segment.circle;
    auto onRadius = [&](PointD p, double radius) {
      double length = std::hypot(p.x - circle.centre.x, p.y - circle.centre.y);
      if (length == 0) return circle.centre;
      return PointD{circle.centre.x + (p.x - circle.centre.x) * radius / length,
                    circle.centre.y + (p.y - circle.centre.y) * radius / length};
    };
    double outer = circle.radius + d / 2;
    double inner = circle.radius - d / 2;
    std::string path;
    for (double radius : {outer, inner}) {
      if (radius <= 0) continue;
      Segment ring{onRadius(segment.start, radius), onRadius(segment.end, radius), true, circle};
      ring.circle.radius = radius;
      path += std::string("M") + At(ring.start) + SegmentPath(ring) + " ";
    }
    // Short radial lines join the two arcs at both ends.
    PointD innerStart = inner > 0 ? onRadius(segment.start, inner) : circle.centre;
    PointD innerEnd = inner > 0 ? onRadius(segment.end, inner) : circle.centre;
    path += std::string("M") + At(onRadius(segment.start, outer)) + " L" + At(innerStart) + " M" +
            At(onRadius(segment.end, outer)) + " L" + At(innerEnd);
    m_out += std::string("<path d=\"") + path + "\"" + stroke + "/>\n";
  }

  void Circle(const std::uint8_t* record) {
    CircleFields circle = DecodeCircle(record);
    platform::Color color = m_colorLines ? m_image.GetColor(CVecImage::kCircleColor)
                                         : m_image.GetColor(CVecImage::kLineColor);
    std::string centre =
        "cx=\"" + Num(X(circle.centreX)) + "\" cy=\"" + Num(Y(circle.centreY)) + "\"";
    if (OutlineMode()) {
      for (double radius :
           {circle.radius + circle.widthOrFill / 2.0, circle.radius - circle.widthOrFill / 2.0}) {
        if (radius <= 0) continue;
        m_out += "<circle " + centre + " r=\"" + Num(radius / 2) + "\"" +
                 Stroke(color, m_devicePixel) + "/>\n";
      }
      return;
    }
    m_out += "<circle " + centre + " r=\"" + Num(circle.radius / 2.0) + "\"" +
             Stroke(color, PenWidth(circle.widthOrFill)) + "/>\n";
  }

  void VertexCrosses() {
    std::string d;
    double s = m_devicePixel;
    for (PointD p : m_points) {
      double x = X(p.x);
      double y = Y(p.y);
      d += std::string("M") + Num(x - 3 * s) + " " + Num(y - 3 * s) + " L" + Num(x + 4 * s) + " " +
           Num(y + 4 * s) + " M" + Num(x + 3 * s) + " " + Num(y - 3 * s) + " L" + Num(x - 4 * s) +
           " " + Num(y + 4 * s) + " ";
    }
    m_out += std::string("<path d=\"") + d + "\" stroke-linecap=\"butt\"" +
             Stroke(m_image.GetColor(CVecImage::kVertexColor), m_devicePixel) + "/>\n";
  }

  // Solid regions and solid circles, larger before smaller, so that a hole
  // drawn in the background colour shows over the solid that contains it.
  void SolidObjects() {
    struct Solid {
      double key;
      const std::uint8_t* record;
    };
    std::vector<Solid> solids;
    m_image.ForEachPresent([&](RecordRef, const std::uint8_t* record, std::size_t) {
      std::uint8_t kind = KindOf(record[0]);
      if (kind == kSolidCircle) {
        double radius = DecodeCircle(record).radius;
        solids.push_back({2 * radius * radius, record});
      } else if (kind == kRegion) {
        solids.push_back({RegionSizeKey(record), record});
      }
    });
    std::stable_sort(solids.begin(), solids.end(),
                     [](const Solid& a, const Solid& b) { return a.key > b.key; });
    bool filled = m_wide && m_fill;
    platform::Color line = m_image.GetColor(CVecImage::kLineColor);
    for (const Solid& solid : solids) {
      std::string fill =
          filled ? (solid.record[1] != 0 ? Hex(line) : std::string("#ffffff")) : "none";
      std::string paint = " fill=\"" + fill + "\"" + Stroke(line, m_devicePixel);
      if (KindOf(solid.record[0]) == kSolidCircle) {
        CircleFields circle = DecodeCircle(solid.record);
        m_out += "<circle cx=\"" + Num(X(circle.centreX)) + "\" cy=\"" + Num(Y(circle.centreY)) +
                 "\" r=\"" + Num(circle.radius / 2.0) + "\"" + paint + "/>\n";
        continue;
      }
      ReadSegments(solid.record, m_segments, m_points);
      if (m_points.empty()) continue;
      std::string d = std::string("M") + At(m_points[0]);
      for (const Segment& segment : m_segments) d += SegmentPath(segment);
      m_out += std::string("<path d=\"") + d + " Z\" fill-rule=\"evenodd\"" + paint + "/>\n";
      if (m_vertices) VertexCrosses();
    }
  }

  // The squared diagonal of a region's box, arcs extending it to the extreme
  // points of their circles that lie on them.
  double RegionSizeKey(const std::uint8_t* record) {
    ReadSegments(record, m_segments, m_points);
    if (m_points.empty()) return 0;
    double left = m_points[0].x, right = left, bottom = m_points[0].y, top = bottom;
    auto extend = [&](PointD p) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      bottom = std::min(bottom, p.y);
      top = std::max(top, p.y);
    };
    for (PointD p : m_points) extend(p);
    for (const Segment& segment : m_segments) {
      if (!segment.arc) continue;
      const ArcCircle& c = segment.circle;
      const PointD extremes[] = {{c.centre.x - c.radius, c.centre.y},
                                 {c.centre.x + c.radius, c.centre.y},
                                 {c.centre.x, c.centre.y - c.radius},
                                 {c.centre.x, c.centre.y + c.radius}};
      for (PointD p : extremes)
        if (segment.start == segment.end ||
            OnArcSide(segment.start, segment.end, c.counterClockwise, p))
          extend(p);
    }
    return (right - left) * (right - left) + (top - bottom) * (top - bottom);
  }

  const CVecImage& m_image;
  double m_scale;
  double m_devicePixel;  // one output pixel in image pixels
  bool m_wide, m_fill, m_colorLines, m_vertices;
  SvgStyle m_style;
  int m_viewX = 0, m_viewY = 0, m_viewWidth = 1, m_viewHeight = 1;
  std::vector<Segment> m_segments;
  std::vector<PointD> m_points;
  std::string m_out;
};

}  // namespace

std::string SvgDocument(const CVecImage& image, const SvgOptions& options) {
  return SvgWriter(image, options).Document();
}

int ExportSvg(const CVecImage& image, const std::string& path, const SvgOptions& options) {
  std::string text;
  try {
    text = SvgDocument(image, options);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  platform::AtomicFileWriter writer;
  return writer.Open(path) && writer.Write(text.data(), text.size()) && writer.Commit() ? 1 : 0;
}

}  // namespace vec
