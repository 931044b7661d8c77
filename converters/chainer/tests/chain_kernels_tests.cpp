// The vectorized loops against the per-point formulas they stand for, written
// here the plain way (integers, nearbyint), on random points and on the
// half-way values where rounding to even decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "converters/chainer/chain_kernels.h"

namespace chainer {
namespace {

// Checks the batch kernels by computing each answer a second time, one point or triangle at a
// time, and requiring equality, never a tolerance. Nearest supplies the rounding to whole units,
// with ties going to even in the default mode, and FormulaOffset supplies the chord offsets for
// both the window sums and the vertex search. The first three tests feed generated points to a
// kernel and to its plain counterpart. The last one uses hand-picked coordinates whose results
// fall exactly half way between two integers.
std::int64_t Nearest(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

struct Points {
  std::vector<double> x, y;
};

// Coordinates are whole numbers held in doubles, so the later casts to 32-bit and 64-bit integers
// lose nothing.
Points RandomPoints(std::mt19937& random, std::size_t count, int spread) {
  std::uniform_int_distribution<int> coordinate(-spread, spread);
  Points points;
  for (std::size_t i = 0; i < count; ++i) {
    points.x.push_back(coordinate(random));
    points.y.push_back(coordinate(random));
  }
  return points;
}

// The offset of point m from the chord a–b by the per-point formula.
std::int64_t FormulaOffset(const Points& p, std::size_t m, std::size_t a, std::size_t b) {
  double ax = p.x[a], ay = p.y[a], bx = p.x[b], by = p.y[b];
  double dx = std::fabs(bx - ax), dy = std::fabs(ay - by), value;
  if (dx == 0 && dy == 0) {
    // With both chord ends on one spot there is no direction to measure against, so twice the sum
    // of the axis distances stands in, and the divisions below never see zero.
    value = 2 * (std::fabs(p.x[m] - ax) + std::fabs(p.y[m] - ay));
  } else if (dx <= dy) {
    // The offset runs along one axis, not at right angles to the chord. A steep chord is measured
    // horizontally and divides by its larger extent. For the chord (0, 0) to (1, 2) and the point
    // (2, 1), it meets the point's height at x = 0.5, giving 1.5, which rounds to 2.
    value = std::fabs(ax + (p.y[m] - ay) / (by - ay) * (bx - ax) - p.x[m]);
  } else {
    value = std::fabs(ay + (p.x[m] - ax) / (bx - ax) * (by - ay) - p.y[m]);
  }
  return std::min<std::int64_t>(32767, Nearest(value));
}

TEST(ChainKernels, AgreeWithThePerPointFormulas) {
  std::mt19937 random(99);
  // Spread 3 makes repeated and collinear points common, which reaches the zero-length and
  // flat-triangle cases; 300000 produces values beyond the 32767 cap.
  for (int spread : {3, 40, 5000, 300000}) {
    SCOPED_TRACE(spread);
    Points p = RandomPoints(random, 400, spread);
    const std::size_t span = 4;
    std::vector<double> sides(400), bases(400);
    std::vector<std::int32_t> xs(p.x.begin(), p.x.end()), ys(p.y.begin(), p.y.end());
    kernels::ScaledLengths(xs.data(), ys.data(), 0, 400 - span, span, sides.data());
    kernels::ScaledLengths(xs.data(), ys.data(), 0, 400 - 2 * span, 2 * span, bases.data());
    std::vector<std::int16_t> heights(400);
    // Triangle j has its corners at j, j + 4 and j + 8. Its second side is the first side of
    // triangle j + 4, hence the same array shifted by span, and 392 triangles fit into 400 points.
    kernels::HeronHeights(sides.data(), sides.data() + span, bases.data(), 400 - 2 * span,
                          heights.data());
    for (std::size_t j = 0; j + 2 * span < 400; ++j) {
      auto length = [&](std::size_t a, std::size_t b) {
        double dx = p.x[b] - p.x[a], dy = p.y[b] - p.y[a];
        return Nearest(1000.0 * std::sqrt(dx * dx + dy * dy));
      };
      std::int64_t a = length(j, j + span), b = length(j + span, j + 2 * span),
                   c = length(j, j + 2 * span);
      ASSERT_EQ(sides[j], static_cast<double>(a));
      std::int64_t expected = 0;
      // Equal lengths mean a flat triangle of height 0, and a zero base would divide by zero.
      if (a + b != c && c != 0) {
        std::int64_t half = (a + b + c) / 2;
        // Heron's formula on lengths scaled by 1000. Sides 3000 and 4000 on base 5000 give half
        // 6000, a product of 3.6e13, a root of 6e6 and a height of 2.4, rounded to 2. Rounded
        // lengths can leave a + b one short of c, which makes half - c negative; the absolute
        // values keep the root defined.
        double product = static_cast<double>(half) * static_cast<double>(std::llabs(half - a)) *
                         static_cast<double>(std::llabs(half - b)) *
                         static_cast<double>(std::llabs(half - c));
        expected = std::min<std::int64_t>(
            32767, Nearest(2.0 * std::sqrt(product) / static_cast<double>(c) / 1000.0));
      }
      ASSERT_EQ(heights[j], expected) << j;
    }

    // Offsets of the points between chord ends, and the farthest point.
    std::vector<double> scratch(400);
    Points padded = p;
    // The largest b is 389 + 2 + 7 = 398, so windows come close to the end of the 400 points, and
    // the padding keeps the kernel's reads inside the arrays.
    padded.x.resize(403, 0.0);
    padded.y.resize(403, 0.0);
    for (int chord = 0; chord < 50; ++chord) {
      std::size_t a = random() % 390, b = a + 2 + random() % 8;
      std::int64_t sum = -1;
      // Both window ends are included. The limit lies above the 32767 cap, so no offset can make
      // the call fail.
      bool fits = kernels::WindowOffsetSum(padded.x.data(), padded.y.data(), a + 1, b - 1, a, b,
                                           1 << 20, sum);
      ASSERT_TRUE(fits);
      std::int64_t expectedSum = 0;
      for (std::size_t m = a + 1; m < b; ++m) expectedSum += FormulaOffset(p, m, a, b);
      EXPECT_EQ(sum, expectedSum);

      auto ix = [&](std::size_t i) { return static_cast<std::int64_t>(p.x[i]); };
      auto iy = [&](std::size_t i) { return static_cast<std::int64_t>(p.y[i]); };
      std::int64_t dx = ix(b) - ix(a), dy = iy(b) - iy(a);
      // The integer formula below divides by the longer extent, which is zero here.
      if (dx == 0 && dy == 0) continue;
      std::size_t farthest = a + 1;
      std::int64_t largest = -1;
      for (std::size_t m = a + 1; m < b; ++m) {
        // Unlike FormulaOffset, this truncates the division and has no cap, so the two can rank
        // points differently.
        std::int64_t d =
            std::llabs(dx) <= std::llabs(dy)
                ? 8 * std::llabs(ix(a) + std::llabs(iy(m) - iy(a)) * dx / std::llabs(dy) - ix(m))
                : 8 * std::llabs(iy(a) + std::llabs(ix(m) - ix(a)) * dy / std::llabs(dx) - iy(m));
        // On a tie the later point wins.
        if (d >= largest) {
          largest = d;
          farthest = m;
        }
      }
      EXPECT_EQ(kernels::FarthestFromChord(p.x.data(), p.y.data(), a, b, scratch.data()), farthest);
    }

    std::vector<std::int32_t> deviations(400);
    kernels::RadialDeviations(p.x.data(), p.y.data(), 0, 400, 3.0, -7.0, 123.0, 1 << 30, 1 << 30,
                              deviations.data());
    for (std::size_t i = 0; i < 400; ++i) {
      double dx = p.x[i] - 3.0, dy = p.y[i] + 7.0;
      std::int64_t r = std::clamp<std::int64_t>(Nearest(std::sqrt(dx * dx + dy * dy) - 123.0),
                                                -1000000, 1000000);
      ASSERT_EQ(deviations[i], r);
    }
  }
}

TEST(ChainKernels, BestVertexIsTheCheapestCandidateInSearchOrder) {
  std::mt19937 random(7);
  for (int spread : {2, 6, 30}) {
    SCOPED_TRACE(spread);
    // A random walk (a stroke's centres are close to one another), padded.
    Points p;
    std::uniform_int_distribution<int> step(-spread, spread);
    double x = 0, y = 0;
    for (int i = 0; i < 200; ++i) {
      x += 12 + step(random);
      y += step(random);
      p.x.push_back(x);
      p.y.push_back(y);
    }
    p.x.resize(203, 0.0);
    p.y.resize(203, 0.0);
    for (int trial = 0; trial < 200; ++trial) {
      // The indices stay ordered v1 < v2 < v3, and v3 is at most 189, inside the 200 real points.
      std::size_t v1 = random() % 150, v2 = v1 + 1 + random() % 20, v3 = v2 + 1 + random() % 20;
      // The limit 10 can cut the search short; the larger one refuses no candidate, as offsets
      // stop at 32767.
      for (std::int32_t limit : {10, 1 << 20}) {
        // The search as the rule states it, offsets by the formula.
        auto cost = [&](std::size_t c) -> std::optional<std::int64_t> {
          std::int64_t total = 0;
          // Only the half of each chord next to the candidate counts. With v1 = 10, c = 18 and v3
          // = 30, this loop covers 14 to 17 and the next one 24 down to 19.
          for (std::size_t m = v1 + (c - v1) / 2; c > v1 && m + 1 <= c; ++m) {
            if (FormulaOffset(p, m, v1, c) > limit) return std::nullopt;
            total += FormulaOffset(p, m, v1, c);
          }
          for (std::size_t m = v3 - (v3 - c) / 2; v3 > c && m >= c + 1; --m) {
            if (FormulaOffset(p, m, c, v3) > limit) return std::nullopt;
            total += FormulaOffset(p, m, c, v3);
          }
          return total;
        };
        std::optional<std::int64_t> bestCost;
        // If v2 itself is refused, both walks stop at once and v2 stays the answer.
        std::size_t best = v2;
        // Candidates run back from v2 until one is refused. For v1 = 10 and v2 = 18 they are 18,
        // 17, 16 and 15; the count never carries them past v1.
        for (std::size_t j = 0; j < (v2 - v1) / 4 + 2; ++j) {
          std::optional<std::int64_t> c = cost(v2 - j);
          if (!c) break;
          if (!bestCost || *c < *bestCost) bestCost = c, best = v2 - j;
        }
        for (std::size_t j = 0; j < (v3 - v2) / 4 + 2; ++j) {
          std::optional<std::int64_t> c = cost(v2 + j);
          if (!c) break;
          // The strict comparison keeps the earlier candidate on equal cost, so v2 beats its
          // neighbours and the backward walk beats the forward one.
          if (!bestCost || *c < *bestCost) bestCost = c, best = v2 + j;
        }
        ASSERT_EQ(kernels::BestVertex(p.x.data(), p.y.data(), v1, v2, v3, limit), best)
            << v1 << " " << v2 << " " << v3 << " " << limit;
      }
    }
  }
}

TEST(ChainKernels, RingBoundsTellSmallDeviationsExactly) {
  // Points at every integer offset around the circle's edge, and beyond, on
  // the axes and off them: inside the bounds exactly when the rounded
  // deviation is at most the limit.
  for (std::int64_t radius : {0, 1, 5, 100, 1000, 300000}) {
    for (std::int64_t limit : {0, 4, 7, 24}) {
      SCOPED_TRACE(radius);
      SCOPED_TRACE(limit);
      const kernels::RingBounds ring = kernels::DeviationBounds(radius, limit);
      std::vector<double> x, y;
      // The range starts three units inside the inner edge, or at the centre when the limit
      // reaches that far, and ends three beyond the outer edge.
      for (std::int64_t d = std::max<std::int64_t>(0, radius - limit - 3); d <= radius + limit + 3;
           ++d) {
        for (std::int64_t across : {0, 1, 3, 17}) {
          x.push_back(static_cast<double>(d));
          y.push_back(static_cast<double>(across));
        }
      }
      for (std::size_t i = 0; i < x.size(); ++i) {
        const double cx = -7.0, cy = 3.0;
        double px = x[i] + cx, py = y[i] + cy;
        double deviation = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy)) -
                           static_cast<double>(radius);
        // For radius 5 and limit 4, the point (9, 3) lies 9.49 from the centre; its deviation 4.49
        // rounds to 4, so it is inside.
        bool small = std::llabs(Nearest(deviation)) <= limit;
        EXPECT_EQ(kernels::WithinRing(&px, &py, 0, 1, cx, cy, ring), small) << x[i] << " " << y[i];
      }
    }
  }
}

TEST(ChainKernels, HalfWayValuesRoundToEven) {
  // Points on a vertical chord from (0, 0) to (1, 2): the horizontal offsets of (0, 1) and
  // (2, 1) are exactly 0.5 and 1.5, which round to 0 and 2.
  // (Three points of padding follow, which the sums read and leave out.)
  std::vector<double> x{0, 0, 2, 1, 0, 0, 0}, y{0, 1, 1, 2, 0, 0, 0};
  std::int64_t sum = 0;
  ASSERT_TRUE(kernels::WindowOffsetSum(x.data(), y.data(), 1, 1, 0, 3, 10, sum));
  EXPECT_EQ(sum, 0);
  ASSERT_TRUE(kernels::WindowOffsetSum(x.data(), y.data(), 2, 2, 0, 3, 10, sum));
  EXPECT_EQ(sum, 2);
  // The second point's rounded offset of 2 exceeds the limit 1, so the window is refused.
  EXPECT_FALSE(kernels::WindowOffsetSum(x.data(), y.data(), 1, 2, 0, 3, 1, sum));
  // A radial deviation of exactly 2.5 rounds to 2, of -0.5 to 0.
  std::vector<double> cx{7.5, 4.5}, cy{0, 0};
  std::vector<std::int32_t> r(2);
  kernels::RadialDeviations(cx.data(), cy.data(), 0, 2, 0, 0, 5.0, 100, 100, r.data());
  EXPECT_EQ(r, (std::vector<std::int32_t>{2, 0}));
}

}  // namespace
}  // namespace chainer
