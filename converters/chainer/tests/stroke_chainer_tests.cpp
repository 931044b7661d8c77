// Chainer's conversion of raw vector files, written byte by byte here, into
// VEC objects: golden bodies worked out from the chaining rules, the shapes
// whose outcome the rules fix (rings, gaps, arcs), and the record walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "converters/chainer/chainer.h"
#include "converters/chainer/stroke_chainer.h"
#include "converters/chainer/tests/vrt_bytes.h"

namespace chainer {
namespace {

using testing::FileBytes;
using testing::RecordBytes;
using testing::RingSides;
using testing::SidesAlong;
using testing::SplitBody;
using testing::Tags;
using testing::VecObject;
using testing::Word;
using Bytes = std::vector<std::uint8_t>;

Bytes Convert(const Bytes& file, std::uint32_t skipCount = 0) {
  std::optional<converters::RawVectorFile> parsed = converters::RawVectorFile::FromBytes(file);
  EXPECT_TRUE(parsed);
  return parsed ? ConvertRecords(*parsed, skipCount, nullptr) : Bytes{};
}

std::vector<std::pair<int, int>> Straight(int count, int stepX, int stepY, int x0 = 0, int y0 = 0) {
  std::vector<std::pair<int, int>> centres;
  for (int i = 0; i < count; ++i) centres.push_back({x0 + stepX * i, y0 + stepY * i});
  return centres;
}

// An L: eleven points along the x axis one pixel (8 units) apart, then ten
// points up from (80, 0).
std::vector<std::pair<int, int>> Corner(int scale = 1) {
  std::vector<std::pair<int, int>> centres;
  for (int i = 0; i <= 10; ++i) centres.push_back({8 * i * scale, 0});
  for (int j = 1; j <= 10; ++j) centres.push_back({80 * scale, 8 * j * scale});
  return centres;
}

// Little-endian bytes of VEC words.
Bytes Le(std::initializer_list<int> words) {
  Bytes bytes;
  for (int word : words) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((word >> 8) & 0xFF));
  }
  return bytes;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

TEST(Chainer, GoldenBodies) {
  struct Case {
    const char* name;
    Bytes file;
    Bytes body;
  } cases[] = {
      // One point (L = 48): the start point alone. Centre X = 2·(x1 + x2) = 2·(25 + 25) = 100
      // units, Y = 2·(11 + 9) = 40; VEC takes units / 4: (25, 10). Base width 8 → w = 8 >> 2 = 2.
      {"one point", FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, {{25, 11, 25, 9}})}),
       Cat({B({'P', 2, 'S'}), Le({25, 10}), B({'e'})})},
      // Three points: one straight segment from the first to the last; the middle point is
      // dropped whatever it does. Origin (2, 1) pixels adds (16, 8) units.
      {"three points",
       FileBytes(0, 0, false,
                 {RecordBytes("PPPP", 8, 2, 1, {{0, 0, 0, 0}, {3, 7, 3, 7}, {6, 2, 6, 2}})}),
       Cat({B({'P', 2, 'S'}), Le({4, 2}), B({'L'}), Le({(24 + 16) / 4, (8 + 8) / 4}), B({'e'})})},
      // Four points: likewise point 0 to point 3. Base width 24 → w = 6.
      {"four points",
       FileBytes(0, 0, false,
                 {RecordBytes("PPPP", 24, 0, 0,
                              {{0, 0, 0, 0}, {4, -4, 4, -4}, {7, 3, 7, 3}, {12, 0, 12, 0}})}),
       Cat({B({'P', 6, 'S'}), Le({0, 0}), B({'L'}), Le({12, 0}), B({'e'})})},
      // A straight stroke of 30 points: every measured distance is 0, so nothing moves; only
      // points 0 and 29 are vertices; the one midpoint break (14) gives no circle (the three
      // points are collinear), so the polyline is S first, L last. (0, 0) … (8·29, 0) units.
      {"straight stroke",
       FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, SidesAlong(Straight(30, 8, 0)))}),
       Cat({B({'P', 2, 'S'}), Le({0, 0}), B({'L'}), Le({58, 0}), B({'e'})})},
      // A diagonal stroke moved by the header's origin: W = H = 4000 subtract 4·⌊4000/4⌋ =
      // 4000 units from X and Y, so the VEC coordinates are negative: (8i − 4000) / 4.
      {"diagonal below the origin",
       FileBytes(4000, 4000, false, {RecordBytes("PPPP", 8, 0, 0, SidesAlong(Straight(20, 8, 8)))}),
       Cat({B({'P', 2, 'S'}), Le({-1000, -1000}), B({'L'}), Le({-962, -962}), B({'e'})})},
      // The L corner (21 points). Smoothing: spans 32 and 16 do not fit; at span 8 the corner
      // point has h = 45 but its neighbours two away have 33 + 33 > 45; at span 4 the heights
      // 5, 10, 16, 23, 16, 10, 5 around the corner never exceed the sum of their neighbours;
      // passes 17/18 only touch points 6 and 14 whose neighbours are collinear with them. So
      // nothing moves. Vertices: corner strengths peak at point 10 (45, span 8) and drop to 33
      // two points on: point 10 is marked; chord growth from 0 first bends (offset 22) with
      // B = 14, is confirmed, and the farthest point from chord (0, 14) is again 10. Refinement
      // keeps 10 (cost 0). Arcs: the breaks 0, 5, 10, 15, 20 give collinear or too deviant
      // circles (points 7, 8 are 8 units inside the circle through 5, 10, 15, more than
      // ⌊10/4⌋ + 2), so none. Pruning keeps 10 (offset 80 from the chord 0–20).
      {"right-angle corner",
       FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, SidesAlong(Corner()))}),
       Cat({B({'P', 2, 'S'}), Le({0, 0}), B({'L'}), Le({20, 0}), B({'L'}), Le({20, 20}),
            B({'e'})})},
      // Double size: the same corner written at twice the size, with base width 16. The
      // centres are halved right after decoding, so every pass sees the single-size corner;
      // w = (16 >> 2) >> 1 = 2.
      {"double size", FileBytes(0, 0, true, {RecordBytes("PPPP", 16, 0, 0, SidesAlong(Corner(2)))}),
       Cat({B({'P', 2, 'S'}), Le({0, 0}), B({'L'}), Le({20, 0}), B({'L'}), Le({20, 20}),
            B({'e'})})},
      // A residue stroke: kind letter p. Its two extra averaging passes leave evenly spaced
      // collinear points where they are.
      {"residue stroke",
       FileBytes(0, 0, false, {RecordBytes("pppp", 8, 0, 0, SidesAlong(Straight(12, 0, 8)))}),
       Cat({B({'p', 2, 'S'}), Le({0, 0}), B({'L'}), Le({0, 22}), B({'e'})})},
      // No records: an empty body (the file is the header alone).
      {"header only", FileBytes(100, 100, false, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.file), c.body);
  }
}

TEST(Chainer, RingsBecomeCirclesOnlyWhenTheyClose) {
  // Fifty points traced once around a circle of radius 200 units (25 pixels, 50 half
  // pixels), centred at (400, 400) units, the last two running past the start.
  Bytes ring = Convert(FileBytes(
      0, 0, false, {RecordBytes("PPPP", 8, 0, 0, RingSides(52, 51.0 / 50, 100, 100, 50))}));
  EXPECT_EQ(ring, Cat({B({'C', 2}), Le({50, 100, 100}), B({'e'})}));

  // A residue outline that passes the circle test is a filled disc's edge, or a round hole's:
  // a solid circle, filled (F = w) when the outline runs clockwise with the shape on its right,
  // a hole (F = 0) when it runs counter-clockwise round white. Its two extra averaging passes
  // pull every point a little towards the inside of the bend: the radius comes out below 200.
  std::vector<testing::Side> hole = RingSides(52, 51.0 / 50, 100, 100, 50);
  std::vector<testing::Side> disc(hole.rbegin(), hole.rend());
  for (const bool doubleSize : {false, true}) {
    SCOPED_TRACE(doubleSize ? "double size" : "single size");
    Bytes filled = Convert(FileBytes(0, 0, doubleSize, {RecordBytes("pppp", 8, 0, 0, disc)}));
    Bytes white = Convert(FileBytes(0, 0, doubleSize, {RecordBytes("pppp", 8, 0, 0, hole)}));
    ASSERT_EQ(filled.size(), 9u);
    ASSERT_EQ(white.size(), 9u);
    EXPECT_EQ(filled[0], 'c');
    EXPECT_EQ(filled[1], doubleSize ? 1 : 2);
    EXPECT_EQ(white[0], 'c');
    EXPECT_EQ(white[1], 0);
    EXPECT_EQ(Word(filled, 2), Word(white, 2));
  }
  EXPECT_EQ(Convert(FileBytes(0, 0, false, {RecordBytes("pppp", 8, 0, 0, disc)})),
            Cat({B({'c', 2}), Le({49, 100, 100}), B({'e'})}));

  // The same ring stopped 12 pixels before its start: the end is still approaching, so it is
  // refused as a circle and written as a polyline from the first to the last point.
  std::vector<testing::Side> open = RingSides(47, 46.0 / 50, 100, 100, 50);
  std::vector<VecObject> objects =
      SplitBody(Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, open)})));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].kind, 'P');
  EXPECT_EQ(Word(objects[0].bytes, 3), (open.front().x1 + open.front().x2) / 2);
  const std::size_t end = objects[0].bytes.size() - 5;
  EXPECT_EQ(Word(objects[0].bytes, end), (open.back().x1 + open.back().x2) / 2);
  EXPECT_EQ(Word(objects[0].bytes, end + 2), (open.back().y1 + open.back().y2) / 2);

  // Forty points around the same circle step 8 half pixels and more: no 4-bit delta holds
  // them, so Tracer never writes such a ring.
  EXPECT_THROW(RecordBytes("PPPP", 8, 0, 0, RingSides(41, 1.0, 100, 100, 50)), std::runtime_error);
}

// Side points of a stroke two half pixels wide through centres given in half
// pixels, each side one half pixel off the centre in y.
std::vector<testing::Side> SidesThrough(const std::vector<std::pair<double, double>>& centres) {
  std::vector<testing::Side> sides;
  for (auto [x, y] : centres) {
    int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
    sides.push_back({ix, iy + 1, ix, iy - 1});
  }
  return sides;
}

// `count` centres around (cx, cy) over `turns` of a turn, at a radius that
// `radius` gives for each angle (all in half pixels).
template <typename Radius>
std::vector<std::pair<double, double>> Around(int count, double turns, double cx, double cy,
                                              Radius radius) {
  std::vector<std::pair<double, double>> centres;
  for (int i = 0; i < count; ++i) {
    double angle = 2.0 * 3.14159265358979323846 * turns * i / (count - 1);
    double r = radius(angle, i);
    centres.push_back({cx + r * std::cos(angle), cy + r * std::sin(angle)});
  }
  return centres;
}

TEST(Chainer, RingsThatTheBoxTestMissesAreStillCircles) {
  // Strokes that go round a ring but fail the bounding-box circle test: a small ring whose
  // traced centres scatter by half a pixel (more than R/20 there), and a ring whose first
  // piece was joined folded back (it runs 16° backwards, then forwards round to 344°, so the
  // end is still approaching the start). Each becomes one circle with the ring's true
  // centre (200, 200) and radius.
  std::vector<std::pair<double, double>> folded;
  for (int i = 0; i <= 180; ++i) {
    double degrees = i < 8 ? -2.0 * i : -16.0 + 2.0 * (i - 8);
    double angle = degrees * 3.14159265358979323846 / 180.0;
    folded.push_back({200 + 40 * std::cos(angle), 200 + 40 * std::sin(angle)});
  }
  std::vector<std::pair<double, double>> gapped;
  for (int degrees = 8; degrees <= 352; degrees += 4) {
    double angle = degrees * 3.14159265358979323846 / 180.0;
    double r = degrees < 40 || degrees > 320 ? 7.5 : 8.0;
    gapped.push_back({200 + r * std::cos(angle), 200 + r * std::sin(angle)});
  }
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> centres;
    int radius;
  } cases[] = {
      {"small ring, scattered centres",
       Around(34, 1.03, 200, 200,
              [](double, int i) { return 10.0 + (i % 4 == 1   ? 1
                                                 : i % 4 == 3 ? -1
                                                              : 0); }),
       10},
      {"ring folded back at its start", folded, 40},
      // Where the ring's box is least round: a small ring with a gap of 16° about the
      // x axis that the ring test still closes, its centres half a pixel inside the circle
      // next to the gap.
      {"small ring with a wide gap", gapped, 8},
      // Wandering by up to 2 pixels, more than a polygon of many sides strays from its
      // circle, but with no bulge at a regular step round it.
      {"large ring, wandering centres",
       Around(760, 1.01, 200, 200,
              [wander = 0.0, seed = 12345u](double, int) mutable {
                seed = seed * 1103515245u + 12345u;
                const double step = static_cast<double>((seed >> 16) % 5) - 2.0;
                wander = std::clamp(wander + 0.6 * step, -4.0, 4.0);
                return 120.0 + wander;
              }),
       120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VecObject> objects = SplitBody(
        Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, SidesThrough(c.centres))})));
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(objects[0].kind, 'C');
    EXPECT_NEAR(Word(objects[0].bytes, 2), c.radius, 1);
    EXPECT_NEAR(Word(objects[0].bytes, 4), 200, 1);
    EXPECT_NEAR(Word(objects[0].bytes, 6), 200, 1);
  }
}

TEST(Chainer, ClosedShapesOtherThanRingsStayPolylines) {
  // Closed or nearly closed strokes that the least-squares circle does not explain.
  const double pi = 3.14159265358979323846;
  auto hexagon = [pi](double angle, int) {
    double sector = std::fmod(angle, pi / 3) - pi / 6;
    return 60.0 * std::cos(pi / 6) / std::cos(sector);
  };
  // A regular polygon of `sides` sides round a circle of `radius`.
  auto polygon = [pi](int sides, double radius) {
    return [pi, sides, radius](double angle, int) {
      double sector = std::fmod(angle, 2 * pi / sides) - pi / sides;
      return radius * std::cos(pi / sides) / std::cos(sector);
    };
  };
  auto oval = [](double angle, int) {
    double a = 60.0, b = 48.0;
    return a * b / std::hypot(b * std::cos(angle), a * std::sin(angle));
  };
  std::vector<std::pair<double, double>> tailed =
      Around(170, 1.02, 200, 200, [](double, int) { return 40.0; });
  for (int i = 1; i <= 30; ++i) tailed.push_back({tailed.back().first + 1.0, tailed.back().second});
  // A residue outline round a ring is a filled shape's edge, which the ring test leaves to
  // the rule's test (that refuses this one: its ends stop 14° short of each other).
  struct Case {
    const char* name;
    const char* tag;
    std::vector<std::pair<double, double>> centres;
  } cases[] = {
      {"hexagon", "PPPP", Around(200, 1.02, 200, 200, hexagon)},
      // Sides of 31 pixels: each point within 3.4 % of the radius from the circle.
      {"twelve sides, radius 60 pixels", "PPPP", Around(760, 1.01, 300, 300, polygon(12, 120.0))},
      {"sixteen sides, radius 80 pixels", "PPPP", Around(1000, 1.01, 300, 300, polygon(16, 160.0))},
      {"oval", "PPPP", Around(200, 1.02, 200, 200, oval)},
      {"ring with a tail", "PPPP", tailed},
      {"residue ring", "pppp", Around(120, 0.96, 200, 200, [](double, int) { return 40.0; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VecObject> objects = SplitBody(
        Convert(FileBytes(0, 0, false, {RecordBytes(c.tag, 8, 0, 0, SidesThrough(c.centres))})));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].kind, c.tag[0] == 'p' ? 'p' : 'P');
  }
}

TEST(Chainer, ResidueOutlinesKeepHolesWhite) {
  // A square residue outline traced counter-clockwise bounds a white hole: its region's solid
  // flag is 0; the same outline clockwise is a filled shape (flag = w = 2).
  std::vector<std::pair<double, double>> square;
  for (int i = 0; i < 40; ++i) square.push_back({100.0 + 2 * i, 100});
  for (int i = 0; i < 40; ++i) square.push_back({180, 100.0 + 2 * i});
  for (int i = 0; i < 40; ++i) square.push_back({180.0 - 2 * i, 180});
  for (int i = 0; i <= 40; ++i) square.push_back({100, 180.0 - 2 * i});
  std::vector<std::pair<double, double>> clockwise(square.rbegin(), square.rend());
  for (const auto& [centres, flag] : {std::pair{square, 0}, std::pair{clockwise, 2}}) {
    std::vector<VecObject> objects = SplitBody(
        Convert(FileBytes(0, 0, false, {RecordBytes("pppp", 8, 0, 0, SidesThrough(centres))})));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0].kind, 'p');
    EXPECT_EQ(objects[0].bytes[1], flag);
  }
}

TEST(Chainer, CurvedStrokesBecomeArcs) {
  struct Case {
    const char* name;
    int points;
    double turns;
    double bulge;  // tan(θ/4)·10000 of the traced arc
  } cases[] = {
      {"quarter circle", 40, 0.25, 4142.0},
      {"half circle", 80, 0.5, 10000.0},
      // More than half a circle: the arc search gives two arcs, which fit one circle.
      {"two thirds of a circle", 107, 2.0 / 3, 17320.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Radius 100 half pixels (400 units) around (100, 100); counter-clockwise from angle 0.
    std::vector<testing::Side> sides = RingSides(c.points, c.turns, 100, 100, 100);
    std::vector<VecObject> objects =
        SplitBody(Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, sides)})));
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(Tags(objects[0]), "SAe");
    const Bytes& bytes = objects[0].bytes;
    EXPECT_EQ(Word(bytes, 3), 200);
    EXPECT_EQ(Word(bytes, 5), 100);
    EXPECT_NEAR(Word(bytes, 8), c.bulge, 0.02 * c.bulge);  // positive: counter-clockwise
    EXPECT_EQ(Word(bytes, 10), (sides.back().x1 + sides.back().x2) / 2);
    EXPECT_EQ(Word(bytes, 12), (sides.back().y1 + sides.back().y2) / 2);
  }
  // Traced the other way round, the arc turns clockwise: a negative bulge.
  std::vector<testing::Side> sides = RingSides(40, 0.25, 100, 100, 100);
  std::reverse(sides.begin(), sides.end());
  std::vector<VecObject> objects =
      SplitBody(Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, sides)})));
  ASSERT_EQ(objects.size(), 1u);
  ASSERT_EQ(Tags(objects[0]), "SAe");
  EXPECT_NEAR(Word(objects[0].bytes, 8), -4142.0, 0.02 * 4142.0);
}

TEST(Chainer, AShallowCornerAfterAnArcStaysACorner) {
  // A quarter circle of radius 100 half pixels, then 40 pixels straight on, turned 15° off
  // the arc's tangent: the straight part is a segment of its own, not part of the arc.
  const double pi = 3.14159265358979323846;
  std::vector<std::pair<double, double>> centres =
      Around(60, 0.25, 200, 200, [](double, int) { return 100.0; });
  const double heading = pi / 2 + pi / 2 + 15 * pi / 180;  // tangent at 90°, turned on by 15°
  const auto [x0, y0] = centres.back();
  for (int i = 1; i <= 80; ++i) {
    centres.push_back({x0 + i * std::cos(heading), y0 + i * std::sin(heading)});
  }
  std::vector<VecObject> objects = SplitBody(
      Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, SidesThrough(centres))})));
  ASSERT_EQ(objects.size(), 1u);
  const std::string tags = Tags(objects[0]);
  EXPECT_EQ(tags.front(), 'S');
  EXPECT_NE(tags.find('L'), std::string::npos) << tags;
}

// Centres along a path of corner points (half pixels), one a half pixel
// apart, each moved by up to an eighth of a pixel either way as a scan's
// wobble moves a traced centreline (a fixed sequence).
std::vector<std::pair<double, double>> WobblyOutline(
    const std::vector<std::pair<double, double>>& path) {
  std::vector<std::pair<double, double>> centres;
  std::uint32_t seed = 12345;
  auto wobble = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (static_cast<double>((seed >> 16) & 0x7FFF) / 32767.0 - 0.5) * 0.5;
  };
  for (std::size_t k = 0; k + 1 < path.size(); ++k) {
    const auto [x0, y0] = path[k];
    const auto [x1, y1] = path[k + 1];
    const int steps = std::max(1, static_cast<int>(std::lround(std::hypot(x1 - x0, y1 - y0))));
    for (int i = 0; i < steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      centres.push_back({x0 + t * (x1 - x0) + wobble(), y0 + t * (y1 - y0) + wobble()});
    }
  }
  return centres;
}

// Sides whose middles fall on the centres to a quarter of a half pixel.
std::vector<testing::Side> FineSides(const std::vector<std::pair<double, double>>& centres) {
  std::vector<testing::Side> sides;
  for (auto [x, y] : centres) {
    const int sx = static_cast<int>(std::lround(2 * x)), sy = static_cast<int>(std::lround(2 * y));
    const int x1 = sx / 2, y1 = (sy + 2) / 2;
    sides.push_back({x1, y1, sx - x1, sy - y1});
  }
  return sides;
}

// The corner points of an outline round a w × h rectangle (half pixels)
// whose corners are rounded with radius r (0: sharp), from the middle of its
// bottom side round to 20 half pixels short of its start.
std::vector<std::pair<double, double>> RoundedRectangle(double w, double h, double r) {
  const double pi = 3.14159265358979323846;
  std::vector<std::pair<double, double>> path;
  const double corners[4][2] = {{w - r, r}, {w - r, h - r}, {r, h - r}, {r, r}};
  path.push_back({w / 2, 0});
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i <= 16; ++i) {
      const double angle = -pi / 2 + (c + i / 16.0) * pi / 2;
      path.push_back(
          {100 + corners[c][0] + r * std::cos(angle), 100 + corners[c][1] + r * std::sin(angle)});
      if (r == 0) break;
    }
  }
  path.push_back({100 + w / 2 - 20, 100});
  path.front().first += 100;
  path.front().second += 100;
  return path;
}

// A regular polygon of `sides` sides of `side` half pixels, open at its
// last side.
std::vector<std::pair<double, double>> Polygon(int sides, double side) {
  const double pi = 3.14159265358979323846;
  const double radius = side / (2 * std::sin(pi / sides));
  std::vector<std::pair<double, double>> path;
  for (int i = 0; i < sides; ++i) {
    const double angle = 2 * pi * i / sides;
    path.push_back({300 + radius * std::cos(angle), 300 + radius * std::sin(angle)});
  }
  return path;
}

TEST(Chainer, RoundedCornersKeepTheirArcsAndSharpCornersStayCorners) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> path;
    std::size_t arcs;
  } cases[] = {
      {"rounded rectangle", RoundedRectangle(240, 160, 30), 4},
      {"sharp rectangle", RoundedRectangle(240, 160, 0), 0},
      {"octagon", Polygon(8, 60), 0},
      {"twelve sides", Polygon(12, 60), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VecObject> objects = SplitBody(Convert(
        FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, FineSides(WobblyOutline(c.path)))})));
    ASSERT_EQ(objects.size(), 1u);
    const std::string tags = Tags(objects[0]);
    EXPECT_EQ(static_cast<std::size_t>(std::count(tags.begin(), tags.end(), 'A')), c.arcs) << tags;
  }
}

// The points where the rounded corners of RoundedRectangle(w, h, r) meet its
// straight sides (half pixels).
std::vector<std::pair<double, double>> TangentPoints(double w, double h, double r) {
  const double corners[4][2] = {{w - r, r}, {w - r, h - r}, {r, h - r}, {r, r}};
  const double pi = 3.14159265358979323846;
  std::vector<std::pair<double, double>> points;
  for (int c = 0; c < 4; ++c) {
    for (int side = 0; side < 2; ++side) {
      const double angle = -pi / 2 + (c + side) * pi / 2;
      points.push_back(
          {100 + corners[c][0] + r * std::cos(angle), 100 + corners[c][1] + r * std::sin(angle)});
    }
  }
  return points;
}

// A closed outline round the rectangle of RoundedRectangle(w, h, r), starting
// and ending on its bottom side `start` half pixels from its left edge.
std::vector<std::pair<double, double>> ClosedRoundedRectangle(double w, double h, double r,
                                                              double start) {
  std::vector<std::pair<double, double>> path = RoundedRectangle(w, h, r);
  path.front() = {100 + start, 100};
  path.back() = path.front();
  return path;
}

// The number of points where an arc and a straight segment of the polyline
// meet, each expected within a pixel of one of the `tangents`.
int JoinsNearTangents(const VecObject& object,
                      const std::vector<std::pair<double, double>>& tangents) {
  const Bytes& bytes = object.bytes;
  std::string tags;
  std::vector<std::pair<int, int>> points;
  for (std::size_t at = 2; bytes[at] != 'e'; at += bytes[at] == 'A' ? 7 : 5) {
    tags += static_cast<char>(bytes[at]);
    const std::size_t xy = at + (bytes[at] == 'A' ? 3 : 1);
    points.push_back({Word(bytes, xy), Word(bytes, xy + 2)});
  }
  int joins = 0;
  for (std::size_t k = 1; k + 1 < tags.size(); ++k) {
    if ((tags[k] == 'A') == (tags[k + 1] == 'A')) continue;
    ++joins;
    double nearest = 1e9;
    for (auto [tx, ty] : tangents) {
      nearest = std::min(nearest, std::hypot(points[k].first - tx, points[k].second - ty));
    }
    EXPECT_LE(nearest, 2.0) << tags << " join " << k << " at " << points[k].first << ", "
                            << points[k].second;
  }
  return joins;
}

TEST(Chainer, ArcsReachThePointsWhereTangentSidesTakeOver) {
  // Every point where an arc and a straight segment of the polyline meet lies within a pixel
  // of a point where the drawn fillet meets its straight side, however short the vertex
  // search and the arc search left the arc; and each arc bends about as the fillet does.
  // The slot is a rectangle as high as its corners are round: half circles joined by
  // straight sides.
  struct Case {
    const char* name;
    double w, h, r;
    int joins;
  } cases[] = {
      {"rounded rectangle", 240, 160, 30, 8},
      {"small fillets", 200, 120, 24, 8},
      {"wide fillets", 320, 240, 50, 8},
      {"long sides", 400, 160, 40, 8},
      {"slot", 300, 100, 50, 4},
      {"narrow slot", 240, 60, 30, 4},
      {"short sides", 300, 140, 50, 8},
      {"slot of short sides", 240, 80, 40, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VecObject> objects = SplitBody(Convert(
        FileBytes(0, 0, false,
                  {RecordBytes("PPPP", 8, 0, 0,
                               FineSides(WobblyOutline(RoundedRectangle(c.w, c.h, c.r))))})));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(JoinsNearTangents(objects[0], TangentPoints(c.w, c.h, c.r)), c.joins);
  }
}

TEST(Chainer, AClosedStrokeStartingBesideAnArcStillEndsItsArcsAtTheSides) {
  // Closed rounded rectangles whose outline starts on the bottom side a few pixels before or
  // after a fillet: the side is split at the start, and the arc beside it still ends where
  // the side takes over, as it does when the start lies mid-side. The outline ends on its
  // first point again, or one step short of it.
  struct Case {
    const char* name;
    double start;
    bool repeatsStart;
  } cases[] = {
      {"start mid-side", 120, true},
      {"start 3 px before a fillet", 204, true},
      {"start 2 px before a fillet", 206, true},
      {"start 3 px after a fillet", 36, true},
      {"start 3 px before a fillet, ends a step short", 204, false},
      {"start 3 px after a fillet, ends a step short", 36, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<double, double>> centres =
        WobblyOutline(ClosedRoundedRectangle(240, 160, 30, c.start));
    if (c.repeatsStart) centres.push_back(centres.front());
    std::vector<VecObject> objects = SplitBody(
        Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, FineSides(centres))})));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(JoinsNearTangents(objects[0], TangentPoints(240, 160, 30)), 8)
        << Tags(objects[0]) << " starts at " << Word(objects[0].bytes, 3) << ", "
        << Word(objects[0].bytes, 5);
  }
  // A start on a sharp corner next to a fillet stays a corner: the stroke is not restarted
  // across it. The rectangle's bottom right corner is sharp, the others round.
  std::vector<std::pair<double, double>> path = ClosedRoundedRectangle(240, 160, 30, 240);
  path.erase(path.begin() + 1, path.begin() + 18);
  std::vector<std::pair<double, double>> centres = WobblyOutline(path);
  centres.push_back(centres.front());
  std::vector<VecObject> objects = SplitBody(
      Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, FineSides(centres))})));
  ASSERT_EQ(objects.size(), 1u);
  const Bytes& bytes = objects[0].bytes;
  EXPECT_EQ(Word(bytes, 3), 340);
  EXPECT_EQ(Word(bytes, 5), 100);
}

TEST(Chainer, AShortPieceOfAnArcThatBowsTooLittleForAVertexIsAnArc) {
  // Pieces of thin arcs that a scan broke off: too short to bow by the offset limit, so the
  // vertex search finds no vertex in them, yet their points lie on a circle. Straight pieces
  // of the same lengths, with a scan's wobble, stay straight.
  const double pi = 3.14159265358979323846;
  auto piece = [pi](double radius, double degrees) {
    std::vector<std::pair<double, double>> path;
    for (int i = 0; i <= 8; ++i) {
      const double a = (60.0 + degrees * i / 8.0) * pi / 180.0;
      path.push_back({300 + radius * std::cos(a), 300 + radius * std::sin(a)});
    }
    return path;
  };
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> path;
    const char* tags;
  } cases[] = {
      {"16 px of a circle of 44 px", piece(88, 21), "SAe"},
      {"18 px of a circle of 50 px", piece(100, 20.6), "SAe"},
      {"straight, 16 px", {{100, 100}, {132, 104}}, "SLe"},
      {"straight, 30 px", {{100, 100}, {160, 90}}, "SLe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VecObject> objects = SplitBody(Convert(
        FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, FineSides(WobblyOutline(c.path)))})));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(Tags(objects[0]), c.tags);
  }
}

TEST(Chainer, AnArcDrawnToAFreeEndEndsThere) {
  // Three quarters of a thin circle of 35 px traced at whole pixels, whose start strays half a
  // pixel outwards where it meets other work. Its free end is known to half a pixel only: the
  // last 26° run on the chord to a point half a pixel outside the circle, close enough to the
  // circle to be the curve, not a tail. A real straight tail drawn on from the arc's end along
  // its tangent leaves the circle and stays a line.
  const double pi = 3.14159265358979323846;
  const double r = 70.0, sweep = 270.0;
  auto at = [pi, r](double degrees, double off) {
    const double a = degrees * pi / 180.0;
    return std::pair<double, double>{300 + (r + off) * std::cos(a), 300 + (r + off) * std::sin(a)};
  };
  auto stroke = [&](double arcEnd, std::pair<double, double> end) {
    std::vector<std::pair<double, double>> path;
    const int steps = static_cast<int>(arcEnd * pi / 180.0 * r / 2);
    for (int i = 0; i < steps; ++i) path.push_back(at(arcEnd * i / steps, i < 3 ? 1.0 : 0.0));
    const auto [x0, y0] = at(arcEnd, 0.0);
    const auto [x1, y1] = end;
    const int chord = std::max(1, static_cast<int>(std::hypot(x1 - x0, y1 - y0) / 2));
    for (int i = 0; i <= chord; ++i) {
      path.push_back({x0 + (x1 - x0) * i / chord, y0 + (y1 - y0) * i / chord});
    }
    for (auto& [x, y] : path) {
      x = 2 * std::round(x / 2);
      y = 2 * std::round(y / 2);
    }
    return path;
  };
  // The tangent at the arc's end runs on in the direction of travel (counter-clockwise).
  const double endAngle = (sweep - 26.0) * pi / 180.0;
  const auto [ex, ey] = at(sweep - 26.0, 0.0);
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> path;
    const char* tags;
  } cases[] = {
      {"end half a pixel off the curve", stroke(sweep - 26.0, at(sweep, 1.0)), "SAe"},
      {"straight tail of 12 px",
       stroke(sweep - 26.0, {ex - 24.0 * std::sin(endAngle), ey + 24.0 * std::cos(endAngle)}),
       "SALe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<testing::Side> sides = FineSides(c.path);
    std::vector<VecObject> objects =
        SplitBody(Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, sides)})));
    ASSERT_EQ(objects.size(), 1u);
    ASSERT_EQ(Tags(objects[0]), c.tags);
    // Either way the stroke ends at its last point.
    const Bytes& bytes = objects[0].bytes;
    const std::size_t last = bytes.size() - 5;
    EXPECT_EQ(Word(bytes, last), (sides.back().x1 + sides.back().x2) / 2);
    EXPECT_EQ(Word(bytes, last + 2), (sides.back().y1 + sides.back().y2) / 2);
  }
}

TEST(Chainer, WalksRecordsByLengthSkippingWhatCannotBeConverted) {
  Bytes a = RecordBytes("PPPP", 8, 0, 0, {{0, 0, 0, 0}});  // (0, 0)
  Bytes b = RecordBytes("PPPP", 8, 0, 0, {{4, 4, 4, 4}});  // (4, 4)
  Bytes c = RecordBytes("PPPP", 8, 0, 0, {{8, 8, 8, 8}});  // (8, 8)
  // A record cut (or padded) to `length` bytes, its length field saying so.
  auto withLength = [](Bytes record, int length) {
    record.resize(static_cast<std::size_t>(length), 0);
    testing::Put16(record, 4, length);
    return record;
  };
  // A whole record whose length field lies.
  auto lengthField = [](Bytes record, int length) {
    testing::Put16(record, 4, length);
    return record;
  };
  const Bytes objectA = Cat({B({'P', 2, 'S'}), Le({0, 0}), B({'e'})});
  const Bytes objectB = Cat({B({'P', 2, 'S'}), Le({4, 4}), B({'e'})});
  const Bytes objectC = Cat({B({'P', 2, 'S'}), Le({8, 8}), B({'e'})});
  struct Case {
    const char* name;
    Bytes file;
    std::uint32_t skip;
    Bytes body;
  } cases[] = {
      {"40 bytes and less are skipped",
       FileBytes(0, 0, false, {withLength(a, 40), b, withLength(c, 8)}), 0, objectB},
      {"41 to 47 bytes hold no point",
       FileBytes(0, 0, false, {withLength(a, 41), withLength(b, 47), c}), 0, objectC},
      {"lengths that are not whole entries", FileBytes(0, 0, false, {withLength(a, 50), b}), 0,
       Cat({objectA, objectB})},
      {"a length below 4 ends the walk", FileBytes(0, 0, false, {a, lengthField(b, 3), c}), 0,
       objectA},
      {"past the end", FileBytes(0, 0, false, {a, lengthField(b, 400)}), 0, objectA},
      {"the skip count counts skipped records too",
       FileBytes(0, 0, false, {withLength(a, 20), b, c}), 2, objectC},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(Convert(test.file, test.skip), test.body);
  }
}

TEST(Chainer, ThreadsGiveTheBytesOfOneThread) {
  // The records are converted in batches on several threads and the batches'
  // bodies joined in record order: any batch out of place, or a record lost or
  // converted twice at a batch's edge, changes the bytes of the one-thread run.
  const std::uint32_t skipCount = 7;
  std::vector<Bytes> records;
  std::size_t converted = 0;
  for (int i = 0; i < 500; ++i) {
    if (static_cast<std::uint32_t>(i) >= skipCount && i % 5 != 4) ++converted;
    switch (i % 5) {
      case 0:
        records.push_back(
            RecordBytes("PPPP", 8 + i % 16, 0, 0,
                        SidesAlong(Straight(6 + i % 23, 8, 8 * (i % 3) - 8, 32 * i))));
        break;
      case 1:
        records.push_back(RecordBytes("PPPP", 8, 0, 0,
                                      RingSides(100 + i % 25, 1.0, 2000 + i, 2000, 40 + i % 30)));
        break;
      case 2:
        records.push_back(RecordBytes("PPPP", 8, 0, 0, SidesAlong(Corner(1 + i % 3))));
        break;
      case 3:
        records.push_back(
            RecordBytes("PPPP", 8, 0, 0, RingSides(80 + i % 10, 0.35, 3000, 1000, 100 + i % 50)));
        break;
      default: {
        // 40 bytes: passed over, on every thread count alike.
        Bytes skipped = RecordBytes("PPPP", 8, 0, 0, {{0, 0, 0, 0}});
        skipped.resize(40);
        testing::Put16(skipped, 4, 40);
        records.push_back(skipped);
      }
    }
  }
  std::optional<converters::RawVectorFile> file =
      converters::RawVectorFile::FromBytes(FileBytes(4000, 4000, false, records));
  ASSERT_TRUE(file);
  const Bytes oneThread = ConvertRecords(*file, skipCount, nullptr, {1, 0});
  std::vector<VecObject> objects = SplitBody(oneThread);
  ASSERT_EQ(objects.size(), converted);
  EXPECT_TRUE(std::any_of(objects.begin(), objects.end(),
                          [](const VecObject& o) { return o.kind == 'C'; }));
  EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const VecObject& o) {
    return Tags(o).find('A') != std::string::npos;
  }));
  struct Case {
    const char* name;
    RecordThreading threading;
  } cases[] = {
      {"chosen threads and batches", {0, 0}},  {"4 threads, the usual batches", {4, 0}},
      {"3 threads, a record a batch", {3, 1}}, {"more threads than batches", {8, 16384}},
      {"2 threads, one batch", {2, 1 << 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ConvertRecords(*file, skipCount, nullptr, c.threading), oneThread);
  }
}

TEST(Chainer, CoincidentPointsAreNoCircle) {
  // Six points at one place: the circle test would fit a radius of 0 and divide by it.
  std::vector<testing::Side> dot(6, {40, 40, 40, 40});
  std::vector<VecObject> objects =
      SplitBody(Convert(FileBytes(0, 0, false, {RecordBytes("PPPP", 8, 0, 0, dot)})));
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].kind, 'P');
}

TEST(VecHeader, CarriesTheSingleSizeImageAndTheRegionOrigin) {
  struct Case {
    bool doubleSize;
    int width, height;
    int vecWidth, vecHeight, originX, originY;
  } cases[] = {{false, 3001, 2000, 3001, 2000, 750, 500},
               {true, 6002, 4001, 3001, 2000, 1500, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doubleSize);
    Bytes file = FileBytes(c.width, c.height, c.doubleSize, {});
    std::array<std::uint8_t, kVecHeaderBytes> header =
        VecHeaderFor(*converters::RawVectorHeader::FromBytes(file));
    Bytes expected(256, 0);
    const std::string magic = "Lumo 4.5";
    std::copy(magic.begin(), magic.end(), expected.begin());
    auto put = [&](std::size_t at, int value) { testing::Put16(expected, at, value); };
    put(20, c.vecWidth);
    put(22, c.vecHeight);
    const Bytes colours = B({0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 255, 1, 1, 1, 0});
    std::copy(colours.begin(), colours.end(), expected.begin() + 26);
    put(42, c.originX);
    put(44, c.originY);
    EXPECT_EQ(Bytes(header.begin(), header.end()), expected);
  }
}

}  // namespace
}  // namespace chainer
