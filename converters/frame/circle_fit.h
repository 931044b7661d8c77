// The least-squares circle of a set of points, which both converters use to
// tell a ring from the strokes they trace and chain.
#pragma once

#include <cstddef>

namespace converters {

struct FittedCircle {
  double cx = 0;
  double cy = 0;
  double r = 0;
};

// The circle that fits the points best in the least-squares sense: the
// algebraic fit (x² + y² + Dx + Ey + F = 0) as the start, then Gauss-Newton
// steps on the geometric distances |P − C| − R. False when the points lie on
// a line or coincide (or are fewer than 3).
bool LeastSquaresCircle(const double* xs, const double* ys, std::size_t n, FittedCircle& out);

// Whether the points (eighths) scatter about the circle as the points of a
// traced centreline do: each within the larger of 1¼ pixels and 6 % of R,
// their root mean square within the larger of 0.44 pixel and 2 %, and not
// with the systematic bulge of an oval or a polygon.
bool ScattersLikeATracedRing(const FittedCircle& fit, const double* xs, const double* ys,
                             std::size_t n);

}  // namespace converters
