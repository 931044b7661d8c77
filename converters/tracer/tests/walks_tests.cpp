// The fast walks and distance tests of the tracer's inner loops against
// their plain definitions: any disagreement would change traced output.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "converters/tracer/geometry.h"
#include "converters/tracer/walks.h"

namespace tracer {
namespace {

TEST(TracerWalks, LengthWithinAgreesWithTheRoundedLength) {
  // Near a limit's half-way point too (a length of 4.5 rounds to 4).
  for (const int base : {0, 4000}) {
    for (int dx = base - 60; dx <= base + 60; ++dx) {
      for (int dy = -60; dy <= 60; dy += 3) {
        for (const int limit : {-1, 0, 1, 4, 5, 23, 384, 4000, 4030}) {
          ASSERT_EQ(LengthWithin(dx, dy, limit), Length(dx, dy) <= limit)
              << dx << ", " << dy << " within " << limit;
        }
      }
    }
  }
}

TEST(TracerWalks, LengthIsTheRoundedSquareRoot) {
  // Across the looked-up range and past its end, in every quadrant.
  for (int dx = -140; dx <= 140; ++dx) {
    for (int dy = -140; dy <= 140; ++dy) {
      ASSERT_EQ(Length(dx, dy), static_cast<int>(std::lround(std::sqrt(dx * dx + dy * dy))))
          << dx << ", " << dy;
    }
  }
  EXPECT_EQ(Length(3000, 4000), 5000);
  EXPECT_EQ(Length(-90, 0), 90);
}

TEST(TracerWalks, GapStepGivesTheTruncatedQuotients) {
  struct Case {
    int from, to, steps;
  };
  // Falling and rising coordinates, deltas below, at and above the steps,
  // none at all: truncation toward zero differs from flooring when falling.
  const Case cases[] = {{100, 612, 64}, {612, 100, 64}, {-50, 49, 3},  {49, -50, 3},
                        {7, 7, 10},     {0, 5, 9},      {0, -5, 9},    {3840, 3329, 63},
                        {-8, 8, 2},     {24, 0, 3},     {1000, 1511, 7}};
  for (const Case& c : cases) {
    GapStep step(c.from, c.to, c.steps);
    for (int k = 1; k < c.steps; ++k) {
      ASSERT_EQ(step.Next(), c.from + (c.to - c.from) * k / c.steps)
          << c.from << " -> " << c.to << " in " << c.steps << ", point " << k;
    }
  }
}

// The walk to a stroke's border as the tracer first wrote it: step by step,
// looking two pixels ahead at every white one.
template <typename BlackFn>
bool PlainWalkToBorder(int x, int y, int code, BlackFn black, int& borderX, int& borderY) {
  DirectionWalk w(x, y, code);
  for (int steps = 0; steps < 31; ++steps) {
    if (!black(w.X(), w.Y())) {
      DirectionWalk ahead = w;
      ahead.Step();
      bool hole = black(ahead.X(), ahead.Y());
      if (!hole) {
        ahead.Step();
        hole = black(ahead.X(), ahead.Y());
      }
      if (!hole) {
        borderX = w.X();
        borderY = w.Y();
        return true;
      }
    }
    w.Step();
  }
  return false;
}

TEST(TracerWalks, WalkToBorderStopsWhereThePlainWalkStops) {
  // Noise of several densities: sparse (borders at once), dense (pin holes
  // of one and two pixels everywhere, walks that find no border).
  std::mt19937 random(7);
  for (const int blackPercent : {20, 60, 85, 97}) {
    TileBitmap bitmap;
    std::uniform_int_distribution<int> percent(0, 99);
    for (int y = -1; y <= 482; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (percent(random) < blackPercent) bitmap.Set(x, y);
      }
    }
    auto black = [&](int x, int y) { return bitmap.Test(x, y); };
    for (int trial = 0; trial < 4000; ++trial) {
      const int x = 5 + trial * 37 % 630, y = trial * 53 % 484 - 1, code = trial % 256;
      int ax = -1, ay = -1, bx = -1, by = -1;
      const bool fast = WalkToBorder(x, y, code, black, ax, ay);
      ASSERT_EQ(fast, PlainWalkToBorder(x, y, code, black, bx, by))
          << x << ", " << y << " code " << code << " at " << blackPercent << " %";
      if (fast) {
        ASSERT_TRUE(ax == bx && ay == by) << x << ", " << y << " code " << code;
      }
      // Away from the edges, by bit offsets within the bitmap.
      if (x >= 33 && x <= 639 - 33 && y >= 32 && y <= 482 - 33) {
        int cx = -1, cy = -1;
        ASSERT_EQ(WalkToBorderWithin(bitmap, x, y, code, cx, cy), fast)
            << x << ", " << y << " code " << code << " at " << blackPercent << " %";
        if (fast) {
          ASSERT_TRUE(cx == ax && cy == ay) << x << ", " << y << " code " << code;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tracer
