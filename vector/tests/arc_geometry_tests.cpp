// Arc geometry against values worked out by hand: bulge circles, three-point
// arcs, band distances, ordering along arcs and the flattening walk.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "vector/arc_geometry.h"

namespace {

using vec::ArcCircle;
using vec::PointD;

constexpr double kPi = std::numbers::pi;

TEST(Rnd, RoundsHalfUpAndSaturates) {
  struct Case {
    double in;
    int out;
  };
  const Case cases[] = {{2.5, 3},  {3.5, 4},           {-2.5, -2},          {-2.51, -3}, {0.49, 0},
                        {-0.5, 0}, {1e300, INT32_MAX}, {-1e300, INT32_MIN}, {NAN, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(vec::Rnd(c.in), c.out);
  }
  EXPECT_EQ(vec::RndToInt16(40000.2), 32767);
  EXPECT_EQ(vec::RndToInt16(-40000.2), -32768);
  EXPECT_EQ(vec::RndToInt16(-7.5), -7);
}

TEST(ArcOfBulge, CentreRadiusAndSide) {
  // Chord (0,0)→(10,0) in image coordinates; a short counter-clockwise arc
  // bulges to the right of the chord (below), so its centre is above it.
  const double quarter = std::tan(kPi / 8) * 10000;           // 90°
  const double threeQuarter = std::tan(3 * kPi / 8) * 10000;  // 270°
  struct Case {
    const char* name;
    double bulge;
    PointD centre;
    double radius;
    bool ccw;
  };
  const Case cases[] = {
      {"half ccw", 10000, {5, 0}, 5, true},
      {"half cw", -10000, {5, 0}, 5, false},
      {"quarter ccw", quarter, {5, 5}, std::sqrt(50.0), true},
      {"quarter cw", -quarter, {5, -5}, std::sqrt(50.0), false},
      {"270 ccw", threeQuarter, {5, -5}, std::sqrt(50.0), true},
      {"270 cw", -threeQuarter, {5, 5}, std::sqrt(50.0), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArcCircle arc = vec::ArcOfBulge({0, 0}, {10, 0}, c.bulge);
    EXPECT_NEAR(arc.centre.x, c.centre.x, 1e-9);
    EXPECT_NEAR(arc.centre.y, c.centre.y, 1e-9);
    EXPECT_NEAR(arc.radius, c.radius, 1e-9);
    EXPECT_EQ(arc.counterClockwise, c.ccw);
    // The arc's midpoint lies on its side of the chord, the opposite point not.
    double bottom = c.ccw ? -1 : 1;
    EXPECT_TRUE(vec::OnArcSide({0, 0}, {10, 0}, c.ccw, {5, bottom}));
    EXPECT_FALSE(vec::OnArcSide({0, 0}, {10, 0}, c.ccw, {5, -bottom}));
    // Back from the circle to the same bulge.
    EXPECT_NEAR(vec::BulgeOfArc(arc, {0, 0}, {10, 0}), c.bulge, 1e-6);
  }
}

TEST(ArcOfBulge, ZeroBulgeAndZeroChordStayFinite) {
  ArcCircle flat = vec::ArcOfBulge({0, 0}, {100, 0}, 0);
  EXPECT_TRUE(std::isfinite(flat.radius));
  EXPECT_GT(flat.radius, 100000);
  ArcCircle point = vec::ArcOfBulge({3, 4}, {3, 4}, 5000);
  EXPECT_EQ(point.radius, 0);
  EXPECT_EQ(point.centre, (PointD{3, 4}));
  EXPECT_EQ(vec::BulgeOfArc(point, {3, 4}, {3, 4}), 0);
}

TEST(ThreePointEntry, LinesBulgesAndCentres) {
  // Points in view coordinates (y down). A point on the arc below the chord
  // on the screen is below it in image coordinates too, where the path
  // start → below → end is a left turn: counter-clockwise, positive bulge.
  struct Case {
    const char* name;
    PointD p0, p1, p2;
    char tag;
    int bulge;
    int cx, cy;
  };
  const double s300 = std::sin(kPi / 3);
  const Case cases[] = {
      {"collinear", {0, 0}, {5, 0}, {10, 0}, 'L', 0, 0, 0},
      {"nearly collinear", {0, 0}, {5, 0.0009}, {10, 0}, 'L', 0, 0, 0},
      {"radius above 32000", {0, 0}, {5000, 100}, {10000, 0}, 'L', 0, 0, 0},
      {"half circle below", {0, 0}, {5, 5}, {10, 0}, 'A', 10000, 0, 0},
      {"half circle above", {0, 0}, {5, -5}, {10, 0}, 'A', -10000, 0, 0},
      {"quarter above", {0, 0}, {5, 5 - 5 * std::sqrt(2.0)}, {10, 0}, 'A', -4142, 0, 0},
      // 300° on a circle of radius 100 about (500, 500): the chord lies below
      // the centre on the screen and the arc goes the long way over the top,
      // left to right over the top: clockwise.
      {"300 degrees",
       {500 + 100 * std::cos(2 * kPi / 3), 500 + 100 * s300},
       {500, 400},
       {500 + 100 * std::cos(kPi / 3), 500 + 100 * s300},
       'C',
       0,
       500,
       500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vec::SegmentEntry entry = vec::ThreePointEntry(c.p0, c.p1, c.p2);
    EXPECT_EQ(entry.tag, c.tag);
    if (c.tag == 'A') {
      EXPECT_EQ(entry.bulge10000, c.bulge);
    }
    if (c.tag == 'c' || c.tag == 'C') {
      EXPECT_EQ(entry.centreX, c.cx);
      EXPECT_EQ(entry.centreY, c.cy);
    }
  }
  // Reversing the three points reverses the direction.
  vec::SegmentEntry forward = vec::ThreePointEntry({0, 0}, {4, 3}, {10, 0});
  vec::SegmentEntry backward = vec::ThreePointEntry({10, 0}, {4, 3}, {0, 0});
  ASSERT_EQ(forward.tag, 'A');
  EXPECT_EQ(forward.bulge10000, -backward.bulge10000);
  vec::SegmentEntry longBack = vec::ThreePointEntry(cases[6].p2, cases[6].p1, cases[6].p0);
  EXPECT_EQ(longBack.tag, 'c');
}

TEST(ThreePointEntry, BulgeArcPassesThroughTheMiddlePoint) {
  const PointD p0{20, 30}, p1{37, 12}, p2{60, 41};
  vec::SegmentEntry entry = vec::ThreePointEntry(p0, p1, p2);
  ASSERT_EQ(entry.tag, 'A');
  // In image coordinates (y up, any height) the bulge arc meets p1.
  auto image = [](PointD v) { return PointD{v.x, 1000 - v.y}; };
  ArcCircle arc = vec::ArcOfBulge(image(p0), image(p2), entry.bulge10000);
  double distance = std::hypot(image(p1).x - arc.centre.x, image(p1).y - arc.centre.y);
  EXPECT_NEAR(distance, arc.radius, 0.05);
  EXPECT_TRUE(vec::OnArcSide(image(p0), image(p2), arc.counterClockwise, image(p1)));
}

TEST(BandDistances, StraightSegments) {
  struct Case {
    const char* name;
    PointD a, b, p;
    double t;
    bool hit;
    double distanceSq;
  };
  const Case cases[] = {
      {"on the line", {0, 0}, {10, 0}, {4, 0}, 2, true, 0},
      {"beside", {0, 0}, {10, 0}, {4, 2}, 2, true, 4},
      {"beside, beyond t but in the box", {0, 0}, {10, 10}, {2, 8}, 7, true, 18},
      {"outside the widened box", {0, 0}, {10, 0}, {4, 3}, 2, false, 0},
      {"beyond the end", {0, 0}, {10, 0}, {11, 0}, 2, false, 0},
      {"before the start", {0, 0}, {10, 0}, {-1, 1}, 2, false, 0},
      {"zero length", {5, 5}, {5, 5}, {6, 6}, 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<double> d = vec::StraightBandDistanceSq(c.a, c.b, c.p, c.t);
    ASSERT_EQ(d.has_value(), c.hit);
    if (c.hit) {
      EXPECT_NEAR(*d, c.distanceSq, 1e-9);
    }
    // The segment reversed measures the same.
    EXPECT_EQ(vec::StraightBandDistanceSq(c.b, c.a, c.p, c.t).has_value(), c.hit);
  }
}

TEST(BandDistances, Arcs) {
  // Half circle below the chord (0,0)→(10,0), centre (5,0), radius 5.
  ArcCircle half = vec::ArcOfBulge({0, 0}, {10, 0}, 10000);
  EXPECT_NEAR(*vec::ArcBandDistanceSq(half, {0, 0}, {10, 0}, {5, -6}, 2), 1, 1e-9);
  EXPECT_FALSE(vec::ArcBandDistanceSq(half, {0, 0}, {10, 0}, {5, -8}, 2));
  // Inside the band but on the chord side of a half circle: not the arc.
  EXPECT_FALSE(vec::ArcBandDistanceSq(half, {0, 0}, {10, 0}, {5, 5}, 2));
  // A small arc with a large tolerance: a point on the arc and one near its
  // centre are both within t of it.
  ArcCircle small = vec::ArcOfBulge({0, 0}, {6, 0}, 10000);
  EXPECT_TRUE(vec::ArcBandDistanceSq(small, {0, 0}, {6, 0}, {3, -3}, 10));
  EXPECT_TRUE(vec::ArcBandDistanceSq(small, {0, 0}, {6, 0}, {3, -0.5}, 10));
}

TEST(ArcAngles, OrderAlongTheArcAndSweep) {
  ArcCircle ccw{{0, 0}, 10, true};
  ArcCircle cw{{0, 0}, 10, false};
  EXPECT_NEAR(vec::AngleAlongArc(ccw, {10, 0}, {0, 10}), kPi / 2, 1e-12);
  EXPECT_NEAR(vec::AngleAlongArc(cw, {10, 0}, {0, 10}), 3 * kPi / 2, 1e-12);
  EXPECT_NEAR(vec::AngleAlongArc(ccw, {10, 0}, {10, 0}), 0, 1e-12);
  EXPECT_NEAR(vec::SweepOfArc(ccw, {10, 0}, {10, 0}), 2 * kPi, 1e-12);
  EXPECT_NEAR(vec::SweepOfArc(cw, {0, 10}, {10, 0}), kPi / 2, 1e-12);
}

TEST(RotateAbout, QuarterTurnsAndIdentity) {
  // Direction (0, 5): cos 0, sin 1.
  PointD turned = vec::RotateAbout({30, 20}, {10, 20}, 0, 1);
  EXPECT_NEAR(turned.x, 10, 1e-12);
  EXPECT_NEAR(turned.y, 40, 1e-12);
  PointD same = vec::RotateAbout({30, 20}, {10, 20}, 1, 0);
  EXPECT_EQ(same, (PointD{30, 20}));
  PointD base = vec::RotateAbout({7, -3}, {7, -3}, 0.6, 0.8);
  EXPECT_NEAR(base.x, 7, 1e-12);
  EXPECT_NEAR(base.y, -3, 1e-12);
}

TEST(RotationTable, StepsHalveAndDeviationsFall) {
  const vec::RotationStep* table = vec::RotationTable();
  EXPECT_NEAR(table[0].angle, 3.1415926 / 2, 1e-15);
  for (int i = 1; i < vec::kRotationSteps; ++i) {
    EXPECT_NEAR(table[i].angle * 2, table[i - 1].angle, 1e-15);
    EXPECT_LT(table[i].deviationSq, table[i - 1].deviationSq);
    // 1 − cos(h) = 2·sin²(h/2) without the cancellation of the direct form.
    double exact = 2 * std::pow(std::sin(table[i].angle / 4), 2);
    EXPECT_NEAR(std::sqrt(table[i].deviationSq), exact, exact * 1e-6);
  }
  EXPECT_EQ(vec::ChooseRotationStep(1.0), 0);
  EXPECT_EQ(vec::ChooseRotationStep(0.0), vec::kRotationSteps - 1);
  int k = vec::ChooseRotationStep(1e-8);
  EXPECT_LE(table[k].deviationSq, 1e-8);
  EXPECT_GT(table[k - 1].deviationSq, 1e-8);
}

// Every point of a flattened arc lies on its circle, consecutive points are
// one step apart, and the walk covers the arc's sweep, no more.
TEST(FlattenArc, WalksTheArcInItsDirection) {
  struct Case {
    const char* name;
    double fromDeg, sweepDeg;
    bool ccw;
    int step;
  };
  const Case cases[] = {
      {"short ccw", 10, 80, true, 4},  {"short cw", 10, 80, false, 4},
      {"half", 0, 180, true, 4},       {"half, coarsest step", 0, 180, false, 0},
      {"long ccw", 30, 300, true, 4},  {"long cw", 200, 300, false, 4},
      {"full turn", 45, 360, true, 4}, {"full turn, coarsest step", 0, 360, false, 0},
  };
  const PointD centre{100, 50};
  const double radius = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double from = c.fromDeg * kPi / 180;
    double to = from + (c.ccw ? 1 : -1) * c.sweepDeg * kPi / 180;
    PointD start{centre.x + radius * std::cos(from), centre.y + radius * std::sin(from)};
    PointD end{centre.x + radius * std::cos(to), centre.y + radius * std::sin(to)};
    if (c.sweepDeg == 360) end = start;
    const int step = c.step;
    std::vector<PointD> points;
    vec::FlattenArc(start, end, centre, c.ccw, step, points);
    ASSERT_GE(points.size(), 2u);
    EXPECT_EQ(points.front(), start);
    EXPECT_EQ(points.back(), end);
    double turned = 0;
    ArcCircle circle{centre, radius, c.ccw};
    for (std::size_t i = 1; i < points.size(); ++i) {
      EXPECT_NEAR(std::hypot(points[i].x - centre.x, points[i].y - centre.y), radius, 1e-9);
      double angle = vec::AngleAlongArc(circle, points[i - 1], points[i]);
      EXPECT_LE(angle, vec::RotationTable()[step].angle + 1e-9) << i;
      turned += angle;
    }
    EXPECT_NEAR(turned, c.sweepDeg * kPi / 180, 1e-6);
  }
}

}  // namespace
