// SVG export of a VEC image: the drawing as the view shows it (colours,
// display options, widths, filled objects largest first with holes over
// them), as resolution-independent paths with true arcs.
#pragma once

#include <optional>
#include <string>

class CVecImage;

namespace vec {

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
};

// The SVG document. Its viewBox is in image pixels, y down: a record point
// (x, y) lies at ((Ox + x) / 2, (Ky − y) / 2).
std::string SvgDocument(const CVecImage& image, const SvgOptions& options = {});

// Writes SvgDocument to `path`, replacing a previous file only when complete.
// No message. 1 / 0.
int ExportSvg(const CVecImage& image, const std::string& path, const SvgOptions& options = {});

}  // namespace vec
