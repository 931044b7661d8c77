#include "converters/frame/circle_fit.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace converters {

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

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
  Matrix a{};
  Vector b{}, v{};
  for (std::size_t i = 0; i < n; ++i) {
    const double x = xs[i] - mx, y = ys[i] - my;
    const Vector row = {x, y, 1.0};
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c) a[r][c] += row[r] * row[c];
      b[r] -= row[r] * (x * x + y * y);
    }
  }
  if (!Solve(a, b, v)) return false;
  double ux = -v[0] / 2.0, uy = -v[1] / 2.0;
  const double squared = ux * ux + uy * uy - v[2];
  if (!(squared > 0.0)) return false;
  double r0 = std::sqrt(squared);
  for (int step = 0; step < 8; ++step) {
    Matrix g{};
    Vector h{};
    for (std::size_t i = 0; i < n; ++i) {
      const double dx = xs[i] - mx - ux, dy = ys[i] - my - uy;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (!(d > 1e-9)) continue;
      const Vector row = {dx / d, dy / d, 1.0};
      for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) g[r][c] += row[r] * row[c];
        h[r] += row[r] * (d - r0);
      }
    }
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
