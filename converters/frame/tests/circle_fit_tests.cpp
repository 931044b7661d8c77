// The least-squares circle: what it recovers, what it refuses, and that its
// blocked loops give the very bits a loop over single points gives (both
// converters decide on rings from these bits, and their output files must
// not change with the way the sums are computed).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "converters/frame/circle_fit.h"

namespace converters {
namespace {

struct Points {
  std::vector<double> xs, ys;
};

// Points on an arc in eighths, rounded to whole eighths as traced centres
// are, with a deterministic wobble of up to `wobble` eighths.
Points Arc(double cx, double cy, double r, double fromDegrees, double sweepDegrees,
           std::size_t count, double wobble) {
  Points p;
  std::uint32_t state = 12345;
  const double pi = std::acos(-1.0);
  for (std::size_t i = 0; i < count; ++i) {
    state = state * 1103515245u + 12345u;
    const double noise = wobble * (static_cast<double>(state >> 16 & 0xffff) / 65535.0 - 0.5);
    const double a =
        (fromDegrees + sweepDegrees * static_cast<double>(i) / static_cast<double>(count)) * pi /
        180.0;
    p.xs.push_back(std::round(cx + (r + noise) * std::cos(a)));
    p.ys.push_back(std::round(cy + (r + noise) * std::sin(a)));
  }
  return p;
}

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

double Det(const Matrix& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

bool Cramer(const Matrix& a, const Vector& b, Vector& v) {
  const double d = Det(a);
  if (!(std::fabs(d) > 1e-9 * std::fabs(a[0][0] * a[1][1] * a[2][2]))) return false;
  for (std::size_t k = 0; k < 3; ++k) {
    Matrix m = a;
    for (std::size_t r = 0; r < 3; ++r) m[r][k] = b[r];
    v[k] = Det(m) / d;
  }
  return true;
}

// The fit written plainly, one point at a time: the algebraic start, then
// Gauss-Newton steps on the geometric distances.
bool PlainFit(const Points& p, FittedCircle& out) {
  const std::size_t n = p.xs.size();
  if (n < 3) return false;
  double mx = 0.0, my = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    mx += p.xs[i];
    my += p.ys[i];
  }
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  Matrix a{};
  Vector b{}, v{};
  for (std::size_t i = 0; i < n; ++i) {
    const double x = p.xs[i] - mx, y = p.ys[i] - my;
    const Vector row = {x, y, 1.0};
    for (std::size_t r = 0; r < 3; ++r) {
      for (std::size_t c = 0; c < 3; ++c) a[r][c] += row[r] * row[c];
      b[r] -= row[r] * (x * x + y * y);
    }
  }
  if (!Cramer(a, b, v)) return false;
  double ux = -v[0] / 2.0, uy = -v[1] / 2.0;
  const double squared = ux * ux + uy * uy - v[2];
  if (!(squared > 0.0)) return false;
  double r0 = std::sqrt(squared);
  for (int step = 0; step < 8; ++step) {
    Matrix g{};
    Vector h{};
    for (std::size_t i = 0; i < n; ++i) {
      const double dx = p.xs[i] - mx - ux, dy = p.ys[i] - my - uy;
      const double d = std::sqrt(dx * dx + dy * dy);
      if (!(d > 1e-9)) continue;
      const Vector row = {dx / d, dy / d, 1.0};
      for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) g[r][c] += row[r] * row[c];
        h[r] += row[r] * (d - r0);
      }
    }
    if (!Cramer(g, h, v)) break;
    ux += v[0];
    uy += v[1];
    r0 += v[2];
    if (std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]) < 1e-3) break;
  }
  if (!(r0 > 0.0) || !std::isfinite(ux) || !std::isfinite(uy) || !std::isfinite(r0)) return false;
  out = {ux + mx, uy + my, r0};
  return true;
}

TEST(LeastSquaresCircle, RecoversTheCircleAndRefusesLinesAndTooFewPoints) {
  // Far from the origin (a big sheet in eighths) and small, whole and partial.
  const Points ring = Arc(190000.0, 140000.0, 320.0, 0.0, 360.0, 400, 0.0);
  const Points arc = Arc(-5000.0, 7000.0, 48.0, 30.0, 90.0, 25, 0.0);
  for (const Points* p : {&ring, &arc}) {
    FittedCircle fit;
    ASSERT_TRUE(LeastSquaresCircle(p->xs.data(), p->ys.data(), p->xs.size(), fit));
    const double cx = p == &ring ? 190000.0 : -5000.0, cy = p == &ring ? 140000.0 : 7000.0;
    const double r = p == &ring ? 320.0 : 48.0;
    EXPECT_NEAR(fit.cx, cx, 0.5);
    EXPECT_NEAR(fit.cy, cy, 0.5);
    EXPECT_NEAR(fit.r, r, 0.5);
  }
  const Points refused[] = {
      {{0, 8, 16, 24, 32}, {0, 4, 8, 12, 16}},  // on a line
      {{5, 5, 5, 5}, {9, 9, 9, 9}},             // one place
      {{0, 8}, {0, 8}},                         // two points
  };
  for (const Points& p : refused) {
    FittedCircle fit;
    EXPECT_FALSE(LeastSquaresCircle(p.xs.data(), p.ys.data(), p.xs.size(), fit));
  }
}

TEST(LeastSquaresCircle, GivesTheBitsOfAPlainLoopOverThePoints) {
  // Point counts below, at and across the blocks of the vectorized loop,
  // noisy rings and arcs, an oval's points, a near-line and a point on the
  // centre.
  std::vector<Points> cases = {
      Arc(1000.0, 2000.0, 40.0, 0.0, 360.0, 3, 6.0),
      Arc(1000.0, 2000.0, 40.0, 10.0, 300.0, 63, 6.0),
      Arc(1000.0, 2000.0, 40.0, 10.0, 300.0, 64, 6.0),
      Arc(1000.0, 2000.0, 40.0, 10.0, 300.0, 65, 6.0),
      Arc(64000.0, 48000.0, 900.0, -40.0, 75.0, 517, 10.0),
      Arc(300.0, 300.0, 2000.0, 0.0, 4.0, 40, 3.0),
  };
  Points oval;
  for (int i = 0; i < 90; ++i) {
    const double a = i * 4.0 * std::acos(-1.0) / 180.0;
    oval.xs.push_back(std::round(5000.0 + 120.0 * std::cos(a)));
    oval.ys.push_back(std::round(5000.0 + 60.0 * std::sin(a)));
  }
  cases.push_back(oval);
  // A point on the centre, which no step can give a direction.
  cases.push_back({{80, 0, -80, 0, 0, 56, -56}, {0, 80, 0, -80, 0, 56, -56}});
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const Points& p = cases[k];
    FittedCircle plain, fast;
    const bool plainOk = PlainFit(p, plain);
    ASSERT_EQ(LeastSquaresCircle(p.xs.data(), p.ys.data(), p.xs.size(), fast), plainOk) << k;
    if (!plainOk) continue;
    EXPECT_EQ(fast.cx, plain.cx) << k;
    EXPECT_EQ(fast.cy, plain.cy) << k;
    EXPECT_EQ(fast.r, plain.r) << k;
  }
}

}  // namespace
}  // namespace converters
