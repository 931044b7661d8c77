#include "converters/frame/circle_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LUMO_FIT_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define LUMO_FIT_KERNEL
#endif

namespace converters {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

// Four sums side by side (one AVX register, or two SSE2 ones), each summed
// in the points' order as a lone double would be. Such values never pass
// between functions, so the calling convention for them, which differs with
// and without AVX, never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Doubles4 __attribute__((vector_size(32)));

double Determinant(const Matrix& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// a·v = b by Cramer's rule; false for a (nearly) singular a.
bool Solve(const Matrix& a, const Vector& b, Vector& v) {
  const double d = Determinant(a);
  if (!(std::fabs(d) > 1e-9 * std::fabs(a[0][0] * a[1][1] * a[2][2]))) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    Matrix m = a;
    for (std::size_t r = 0; r < 3; ++r) m[r][k] = b[r];
    v[k] = Determinant(m) / d;
  }
  return true;
}

// Points whose distances and directions from the centre are computed
// together, before they are summed one by one: the square roots and
// quotients of a block go through the vector unit, while the sums keep the
// order of the points, so every sum is the same as from a loop over single
// points.
constexpr std::size_t kBlock = 64;

// The normal equations of one Gauss-Newton step on the geometric distances
// |P − C| − R, for the centre (ux, uy) relative to the points' mean (mx, my):
// each point with its unit direction u = (P − C)/|P − C| adds the row
// (u.x, u.y, 1) to the matrix and that row times its residual to the right
// side. A point on the centre has no direction and adds nothing.
LUMO_FIT_KERNEL
void NormalEquations(const double* xs, const double* ys, std::size_t n, double mx, double my,
                     double ux, double uy, double r0, Matrix& g, Vector& h) {
  Doubles4 first = {0.0, 0.0, 0.0, 0.0}, second = {0.0, 0.0, 0.0, 0.0};
  double points = 0.0;
  double distance[kBlock], dirX[kBlock], dirY[kBlock];
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::size_t count = std::min(kBlock, n - start);
    const double* bx = xs + start;
    const double* by = ys + start;
    for (std::size_t j = 0; j < count; ++j) {
      const double dx = bx[j] - mx - ux, dy = by[j] - my - uy;
      const double d = std::sqrt(dx * dx + dy * dy);
      // A point on the centre gets no direction (0/0, with no trap) and is
      // left out below.
      distance[j] = d;
      dirX[j] = dx / d;
      dirY[j] = dy / d;
    }
    for (std::size_t j = 0; j < count; ++j) {
      const double d = distance[j];
      if (!(d > 1e-9)) continue;
      const double u = dirX[j], w = dirY[j], e = d - r0;
      // Lane by lane the sums of u·u, u·w, u, w·w and of w, u·e, w·e, e
      // (a factor 1 changes no value).
      first += Doubles4{u, u, u, w} * Doubles4{u, w, 1.0, w};
      second += Doubles4{w, u, w, e} * Doubles4{1.0, e, e, 1.0};
      points += 1.0;
    }
  }
  g = {{{first[0], first[1], first[2]},
        {first[1], first[3], second[0]},
        {first[2], second[0], points}}};
  h = {second[1], second[2], second[3]};
}

// The normal equations of the algebraic fit x² + y² + Dx + Ey + F = 0 for
// the points relative to their mean (mx, my): each point adds the row
// (x, y, 1) to the matrix and takes that row times x² + y² from the right
// side.
LUMO_FIT_KERNEL
void AlgebraicEquations(const double* xs, const double* ys, std::size_t n, double mx, double my,
                        Matrix& a, Vector& b) {
  Doubles4 first = {0.0, 0.0, 0.0, 0.0}, second = {0.0, 0.0, 0.0, 0.0};
  double points = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i] - mx, y = ys[i] - my;
    const double q = x * x + y * y;
    // Lane by lane the sums of x·x, x·y, x, y·y, and the sum of y with the
    // differences by x·q, y·q, q (taking −y away adds y exactly).
    first += Doubles4{x, x, x, y} * Doubles4{x, y, 1.0, y};
    second -= Doubles4{-y, x, y, q} * Doubles4{1.0, q, q, 1.0};
    points += 1.0;
  }
  a = {{{first[0], first[1], first[2]},
        {first[1], first[3], second[0]},
        {first[2], second[0], points}}};
  b = {second[1], second[2], second[3]};
}

}  // namespace

bool LeastSquaresCircle(const double* xs, const double* ys, std::size_t n, FittedCircle& out) {
  if (n < 3) return false;
  // Coordinates relative to the points' mean keep the normal equations well
  // conditioned far from the origin.
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += xs[i];
    my += ys[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  Matrix a;
  Vector b, v{};
  AlgebraicEquations(xs, ys, n, mx, my, a, b);
  if (!Solve(a, b, v)) return false;
  double ux = -v[0] / 2.0, uy = -v[1] / 2.0;
  const double squared = ux * ux + uy * uy - v[2];
  if (!(squared > 0.0)) return false;
  double r0 = std::sqrt(squared);
  for (int step = 0; step < 8; ++step) {
    Matrix g;
    Vector h;
    NormalEquations(xs, ys, n, mx, my, ux, uy, r0, g, h);
    if (!Solve(g, h, v)) break;
    ux += v[0];
    uy += v[1];
    r0 += v[2];
    if (std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) < 1e-3) break;
  }
  if (!(r0 > 0.0) || !std::isfinite(ux) || !std::isfinite(uy) || !std::isfinite(r0)) return false;
  out = {ux + mx, uy + my, r0};
  return true;
}

bool ScattersLikeATracedRing(const FittedCircle& fit, const double* xs, const double* ys,
                             std::size_t n) {
  constexpr double kPointLimit = 10.0;
  constexpr double kMeanLimit = 3.5;
  if (n == 0) return false;
  const double pointLimit = std::max(kPointLimit, 0.06 * fit.r);
  double squares = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double dx = xs[i] - fit.cx, dy = ys[i] - fit.cy;
    const double e = std::fabs(std::sqrt(dx * dx + dy * dy) - fit.r);
    if (e > pointLimit) return false;
    squares += e * e;
  }
  return std::sqrt(squares / static_cast<double>(n)) <= std::max(kMeanLimit, 0.02 * fit.r);
}

}  // namespace converters
