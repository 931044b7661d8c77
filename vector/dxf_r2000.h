// The DXF drawing of a VEC image in the DXF 2000 form that current CAD
// programs expect: lightweight polylines with their widths and bulges,
// circles, solid hatches for filled regions and solid circles with their
// holes as inner boundaries, one layer for each kind of object.
#pragma once

#include <string>

class CVecImage;

namespace vec {

// Writes the present objects of `image` to `path` in millimetres, image
// coordinates with y up (as ExportDxf), replacing a previous file only when
// the drawing is complete. Layers: "LINES" (polylines of straight segments),
// "ARCS" (polylines with arcs), "CIRCLES" (circles) and "FILLS" (solid
// regions, solid circles and the holes that cut them), every entity coloured
// BYLAYER. No message, like ExportDxf. 1 written, 0 failed.
int ExportDxfR2000(const CVecImage& image, const std::string& path);

}  // namespace vec
