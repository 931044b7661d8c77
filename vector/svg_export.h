// SVG export of a VEC image: by default the drawing as ink for browsers and
// vector editors (black at the true widths, a path per object, fills with
// their holes cut out, sized in millimetres); on request the drawing as the
// view shows it (colours, display options, holes painted white).
#pragma once

#include <optional>
#include <string>

class CVecImage;

namespace vec {

// Ink: black objects at their true widths, one path with an id per object,
// solid regions and circles as even-odd paths with the holes inside them as
// inner contours, no background. View: the editor's colours and display
// options, filled objects largest first with holes painted white over them,
// on a white page.
enum class SvgStyle { Ink, View };

struct SvgOptions {
  // The part of the image shown, in image pixels with y counted from the top
  // row, corners included; the whole image when absent.
  struct Region {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
  };
  std::optional<Region> region;
  // Output pixels per image pixel: sets the document's width and height and
  // the width of one-pixel lines.
  double scale = 1.0;
  SvgStyle style = SvgStyle::Ink;
};

// The SVG document. Its viewBox is in image pixels, y down: a record point
// (x, y) lies at ((Ox + x) / 2, (Ky − y) / 2).
std::string SvgDocument(const CVecImage& image, const SvgOptions& options = {});

// Writes SvgDocument to `path`, replacing a previous file only when complete.
// No message. 1 / 0.
int ExportSvg(const CVecImage& image, const std::string& path, const SvgOptions& options = {});

}  // namespace vec
