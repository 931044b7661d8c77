// Geometry shared by the DXF and SVG exports: the segments and bulged
// vertices of a record, the extents of a drawing, and which holes cut which
// fills, so that every export shows the filled objects as the view paints them.
#pragma once

#include <cstdint>
#include <vector>

#include "vector/arc_geometry.h"
#include "vector/vec_shape.h"

class CVecImage;

namespace vec {

// Millimetres of one VEC unit at the image's resolution (half a pixel).
double MillimetresPerUnit(const CVecImage& image);

// One segment of a vertex list, record coordinates (VEC units, y up).
struct OutlineSegment {
  PointD start;
  PointD end;
  bool arc = false;
  ArcCircle circle;  // for arcs
};

// The segments of a 'P' or 'p' record and its vertices (the start point
// first). A bulge of 0 is a straight segment; an arc of radius 0 too.
void ReadSegments(const std::uint8_t* record, std::vector<OutlineSegment>& segments,
                  std::vector<PointD>& vertices);

// A vertex of an exported polyline and the DXF bulge (tan θ/4, positive
// counter-clockwise with y up) of the segment that starts at it.
struct BulgeVertex {
  PointD point;
  double bulge = 0;
};

// The DXF bulge of an arc by centre ('C' or 'c' entry) from `from`:
// 2 · sagitta / chord, the sagitta R + d beyond a half circle and R − d below
// it (R to the end point, d from the centre to the chord's middle).
double BulgeOfCentreArc(PointD from, const Entry& entry);

// The vertices of a 'P' or 'p' record with their bulges. A whole circle from
// a vertex back to itself has no chord for a bulge: it goes as two half
// circles through the opposite point. With `closed` the closing vertex is
// left out when it repeats the first (a closed DXF polyline returns to its
// first vertex by itself), its segment's bulge staying on the vertex before.
std::vector<BulgeVertex> BulgeVertices(const std::uint8_t* record, bool closed);

// Bounds of the present objects, record coordinates, with half the line
// width of polylines and circles around them; empty for an empty image.
Bounds DrawingBounds(const CVecImage& image);

// The filled objects ('p', 'c' with a non-zero fill) as the view paints
// them: larger before smaller (squared box diagonal of a region, 2·R² of a
// circle), each with the holes ('p', 'c' with fill 0) that it shows cut out.
// A hole cuts every larger fill that contains it, except where a larger
// hole it lies in has cut that fill already; so one fill with its holes is
// exactly an even-odd path (or a hatch of parity style) whose holes do not
// overlap, and a smaller fill inside a hole (an island) is a fill of its own.
struct Fill {
  const std::uint8_t* record = nullptr;
  std::vector<const std::uint8_t*> holes;
};
struct FillPlan {
  std::vector<Fill> fills;
  // Holes inside no fill: the view shows nothing of them.
  std::vector<const std::uint8_t*> looseHoles;
};
FillPlan PlanFills(const CVecImage& image);

}  // namespace vec
