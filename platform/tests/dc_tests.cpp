// The image Dc at pixel level: what rendering code relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image_dc.h"

namespace {

using platform::Bitmap;
using platform::Color;
using platform::ImageDc;
using platform::kBlack;
using platform::kWhite;
using platform::Point;
using platform::Rect;
using platform::Rgb;

TEST(ImageDc, DrawsOnePixelLinesWithoutAntialiasing) {
  Bitmap bitmap(20, 10);
  ImageDc dc(bitmap);
  dc.SetPen(1, Rgb(255, 0, 0));
  dc.MoveTo(2, 5);
  dc.LineTo(12, 5);
  for (int x = 2; x < 12; ++x) EXPECT_EQ(bitmap.PixelAt(x, 5), Rgb(255, 0, 0)) << x;
  EXPECT_EQ(bitmap.PixelAt(5, 4), kWhite);
  EXPECT_EQ(bitmap.PixelAt(5, 6), kWhite);
  EXPECT_EQ(bitmap.PixelAt(1, 5), kWhite);
}

TEST(ImageDc, XorTwiceRestoresThePicture) {
  Bitmap bitmap(40, 40);
  ImageDc dc(bitmap);
  dc.FillRect({0, 0, 20, 40}, Rgb(10, 200, 30));
  Bitmap before = bitmap;
  dc.SetRop(platform::RasterOp::Xor);
  dc.SetPen(3, Rgb(255, 255, 0));
  const std::array<Point, 4> path{{{2, 2}, {30, 10}, {5, 35}, {38, 38}}};
  dc.Polyline(path);
  EXPECT_GT(bitmap.CountNot(kWhite), before.CountNot(kWhite));
  dc.Polyline(path);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(bitmap.PixelAt(x, y), before.PixelAt(x, y)) << x << "," << y;
  }
}

TEST(ImageDc, FillsPolygonsWithTheBrush) {
  Bitmap bitmap(30, 30);
  ImageDc dc(bitmap);
  dc.SetPen(1, kBlack, platform::PenStyle::Null);
  dc.SetBrush(Rgb(0, 0, 255));
  const std::array<Point, 4> square{{{5, 5}, {25, 5}, {25, 25}, {5, 25}}};
  dc.Polygon(square);
  EXPECT_EQ(bitmap.PixelAt(15, 15), Rgb(0, 0, 255));
  EXPECT_EQ(bitmap.PixelAt(2, 15), kWhite);
  EXPECT_EQ(bitmap.PixelAt(27, 27), kWhite);
}

// Polygons filled by the even-odd rule and outlined with the pen: concave
// and self-crossing outlines, a hole's white brush inside a coloured pen, and
// the clip rectangle.
TEST(ImageDc, FillsPolygonsByTheEvenOddRuleInsideTheirOutline) {
  const Color pen = Rgb(0, 200, 0);
  const Color brush = Rgb(0, 0, 255);
  struct Probe {
    Point at;
    Color expected;
  };
  struct Case {
    const char* name;
    std::vector<Point> outline;
    Rect clip;
    std::vector<Probe> probes;
  };
  const Rect all{0, 0, 40, 40};
  const Case cases[] = {
      {"U shape",
       {{5, 5}, {12, 5}, {12, 30}, {28, 30}, {28, 5}, {35, 5}, {35, 36}, {5, 36}},
       all,
       {{{8, 20}, brush}, {{31, 20}, brush}, {{20, 33}, brush}, {{20, 15}, kWhite},
        {{5, 20}, pen}, {{12, 20}, pen}, {{20, 30}, pen}, {{20, 36}, pen}, {{3, 20}, kWhite}}},
      {"crossed bow tie",
       {{5, 5}, {35, 35}, {35, 5}, {5, 35}},
       all,
       {{{30, 20}, brush}, {{10, 20}, brush}, {{20, 8}, kWhite}, {{20, 32}, kWhite}}},
      {"five-pointed star, centre outside",
       {{20, 2}, {31, 36}, {2, 14}, {38, 14}, {9, 36}},
       all,
       {{{20, 20}, kWhite}, {{20, 8}, brush}, {{8, 15}, brush}, {{32, 15}, brush}}},
      {"clipped",
       {{5, 5}, {35, 5}, {35, 35}, {5, 35}},
       {10, 10, 20, 40},
       {{{15, 20}, brush}, {{25, 20}, kWhite}, {{7, 20}, kWhite}, {{15, 8}, kWhite},
        {{15, 35}, pen}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(40, 40);
    ImageDc dc(bitmap);
    dc.SetClipRect(c.clip);
    dc.SetPen(1, pen);
    dc.SetBrush(brush);
    dc.Polygon(c.outline);
    for (const Probe& probe : c.probes) {
      EXPECT_EQ(bitmap.PixelAt(probe.at.x, probe.at.y), probe.expected)
          << probe.at.x << "," << probe.at.y;
    }
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        bool inside = x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom;
        if (!inside) {
          ASSERT_EQ(bitmap.PixelAt(x, y), kWhite) << x << "," << y;
        }
      }
    }
  }
}

// Wide pens in copy mode cover the pixels within half the pen width of the
// path (QPainter's coordinates: a pixel's centre at + ½), with round caps and
// joins: the pixels well inside the stroke are set, those well outside not.
// Pens of two and three pixels stamp a square at every pixel of the error
// walk (the end point left out); the walk writes only what each step adds,
// which must still be the whole union of the squares, in every direction.
TEST(ImageDc, NarrowPensCoverTheirSquareAtEveryStepOfTheWalk) {
  const Point ends[] = {{0, 0},  {17, 0},  {17, 5},  {17, 17}, {5, 17},  {0, 17},
                        {-5, 17}, {-17, 9}, {-17, 0}, {-9, -17}, {0, -17}, {13, -4},
                        {1, 1},  {2, -1},  {0, 1}};
  for (int width : {2, 3}) {
    for (Point d : ends) {
      SCOPED_TRACE(testing::Message() << "width " << width << " to " << d.x << "," << d.y);
      const Point a{30, 30};
      const Point b{a.x + d.x, a.y + d.y};
      Bitmap bitmap(60, 60);
      ImageDc dc(bitmap);
      dc.SetPen(width, kBlack);
      dc.MoveTo(a.x, a.y);
      dc.LineTo(b.x, b.y);
      Bitmap expected(60, 60);
      ImageDc stamps(expected);
      const int major = std::max(std::abs(d.x), std::abs(d.y));
      const int minor = std::min(std::abs(d.x), std::abs(d.y));
      const bool xMajor = std::abs(d.x) >= std::abs(d.y);
      const int low = -(width - 1) / 2;
      for (int m = 0; m < major; ++m) {
        const int across = (2 * m * minor + major) / (2 * major);
        const int x = a.x + (xMajor ? m * (d.x > 0 ? 1 : -1) : across * (d.x > 0 ? 1 : -1));
        const int y = a.y + (xMajor ? across * (d.y > 0 ? 1 : -1) : m * (d.y > 0 ? 1 : -1));
        for (int oy = low; oy < low + width; ++oy) {
          for (int ox = low; ox < low + width; ++ox) stamps.SetPixel(x + ox, y + oy, kBlack);
        }
      }
      for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
          ASSERT_EQ(bitmap.PixelAt(x, y), expected.PixelAt(x, y)) << x << "," << y;
        }
      }
    }
  }
}

TEST(ImageDc, WidePensCoverHalfTheirWidthAroundThePathWithRoundEnds) {
  struct Case {
    const char* name;
    int width;
    std::vector<Point> path;  // a polyline, or the box and rays of an arc
    bool arc;
  };
  const Case cases[] = {
      {"horizontal", 6, {{10, 20}, {50, 20}}, false},
      {"bent, round join", 9, {{8, 50}, {40, 12}, {70, 45}}, false},
      {"single point", 7, {{30, 30}, {30, 30}}, false},
      {"quarter arc", 8, {{10, 10}, {71, 71}, {70, 40}, {40, 10}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(80, 80);
    ImageDc dc(bitmap);
    dc.SetPen(c.width, kBlack);
    // Distance of a pixel centre from the ideal path.
    std::function<double(double, double)> distance;
    if (c.arc) {
      dc.Arc({c.path[0].x, c.path[0].y, c.path[1].x, c.path[1].y}, c.path[2], c.path[3]);
      // Box 10 … 70: centre (40, 40), radius 30; the upper right quarter.
      distance = [](double x, double y) {
        double dx = x - 40;
        double dy = y - 40;
        if (dx >= 0 && dy <= 0) return std::fabs(std::hypot(dx, dy) - 30);
        return std::min(std::hypot(x - 70, y - 40), std::hypot(x - 40, y - 10));
      };
    } else {
      dc.Polyline(c.path);
      distance = [&c](double x, double y) {
        double best = 1e9;
        for (std::size_t i = 1; i < c.path.size(); ++i) {
          double ax = c.path[i - 1].x, ay = c.path[i - 1].y;
          double bx = c.path[i].x, by = c.path[i].y;
          double lengthSq = (bx - ax) * (bx - ax) + (by - ay) * (by - ay);
          double t = lengthSq > 0 ? ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / lengthSq : 0;
          t = std::clamp(t, 0.0, 1.0);
          best = std::min(best, std::hypot(x - ax - t * (bx - ax), y - ay - t * (by - ay)));
        }
        return best;
      };
    }
    double half = c.width / 2.0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        // The arc's points are chords within a quarter pixel.
        double d = distance(x + 0.5, y + 0.5);
        bool set = bitmap.PixelAt(x, y) == kBlack;
        if (d < half - 0.3) {
          ASSERT_TRUE(set) << x << "," << y;
        }
        if (d > half + 0.3) {
          ASSERT_FALSE(set) << x << "," << y;
        }
      }
    }
  }
}

TEST(ImageDc, ArcRunsCounterClockwiseFromStartToEnd) {
  Bitmap bitmap(41, 41);
  ImageDc dc(bitmap);
  dc.SetPen(1, kBlack);
  // Circle of radius 20 around (20, 20); from the ray to the right (0°)
  // counter-clockwise to the ray upwards (90°): the upper right quarter.
  dc.Arc({0, 0, 41, 41}, {40, 20}, {20, 0});
  auto blackIn = [&](int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) count += bitmap.PixelAt(x, y) == kBlack;
    return count;
  };
  EXPECT_GT(blackIn(22, 0, 41, 18), 10);  // upper right
  EXPECT_EQ(blackIn(0, 0, 18, 18), 0);    // upper left
  EXPECT_EQ(blackIn(0, 22, 41, 41), 0);   // lower half
}

// Arcs of one-pixel pens, copy and XOR: every pixel on the ellipse within
// the span, the whole span covered, and an XOR arc drawn twice gone.
TEST(ImageDc, ArcPixelsFollowTheEllipseOverTheirSpan) {
  constexpr double kPi = 3.14159265358979;
  struct Case {
    const char* name;
    Rect box;
    Point start;
    Point end;
    double span;  // radians, counter-clockwise on the screen
  };
  const Case cases[] = {
      {"quarter", {10, 10, 71, 71}, {70, 40}, {40, 10}, kPi / 2},
      {"three quarters", {10, 10, 71, 71}, {70, 40}, {40, 70}, 1.5 * kPi},
      {"half", {10, 10, 71, 71}, {40, 10}, {40, 70}, kPi},
      {"just over half", {10, 10, 71, 71}, {70, 40}, {11, 42}, kPi + 0.067},
      {"full turn, one point", {10, 10, 71, 71}, {55, 66}, {55, 66}, 2 * kPi},
      {"full turn, one ray", {10, 10, 71, 71}, {70, 40}, {90, 40}, 2 * kPi},
      {"small", {36, 36, 43, 43}, {42, 39}, {36, 39}, kPi},
      {"flat ellipse", {5, 30, 76, 51}, {5, 40}, {75, 40}, kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(80, 80);
    ImageDc dc(bitmap);
    dc.SetPen(1, kBlack);
    dc.Arc(c.box, c.start, c.end);
    double cx = (c.box.left + c.box.right - 1) / 2.0;
    double cy = (c.box.top + c.box.bottom - 1) / 2.0;
    double rx = (c.box.right - c.box.left - 1) / 2.0;
    double ry = (c.box.bottom - c.box.top - 1) / 2.0;
    auto angleOf = [&](double x, double y) {
      double a = std::atan2(-(y - cy) / ry, (x - cx) / rx);
      return a < 0 ? a + 2 * kPi : a;
    };
    double from = angleOf(c.start.x, c.start.y);
    // Angular slack of a pixel and a half at the ellipse's smaller radius.
    double slack = 1.5 / std::min(rx, ry);
    int drawn = 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        if (bitmap.PixelAt(x, y) != kBlack) continue;
        ++drawn;
        double along = angleOf(x, y) - from;
        if (along < -slack) along += 2 * kPi;
        EXPECT_LE(along, c.span + slack) << x << "," << y;
        double nx = (x - cx) / rx;
        double ny = (y - cy) / ry;
        EXPECT_NEAR(std::sqrt(nx * nx + ny * ny), 1.0, 1.0 / std::min(rx, ry)) << x << "," << y;
      }
    }
    for (double along = 0; along <= c.span; along += 0.5 / std::max(rx, ry)) {
      double x = cx + rx * std::cos(from + along);
      double y = cy - ry * std::sin(from + along);
      bool near = false;
      for (int oy = -1; oy <= 1; ++oy)
        for (int ox = -1; ox <= 1; ++ox)
          near = near || bitmap.PixelAt(static_cast<int>(std::lround(x)) + ox,
                                        static_cast<int>(std::lround(y)) + oy) == kBlack;
      EXPECT_TRUE(near) << "uncovered at " << along;
    }

    // XOR onto white: a pixel set twice would show white.
    Bitmap fresh(80, 80);
    ImageDc xorDc(fresh);
    xorDc.SetRop(platform::RasterOp::Xor);
    xorDc.SetPen(1, Rgb(255, 0, 255));
    xorDc.Arc(c.box, c.start, c.end);
    EXPECT_EQ(fresh.CountNot(kWhite), drawn);

    Bitmap before = bitmap;
    dc.SetRop(platform::RasterOp::Xor);
    dc.SetPen(1, Rgb(255, 0, 255));
    dc.Arc(c.box, c.start, c.end);
    EXPECT_GT(bitmap.CountNot(kWhite), 0);
    dc.Arc(c.box, c.start, c.end);
    EXPECT_EQ(bitmap.CountNot(kWhite), before.CountNot(kWhite));
    EXPECT_EQ(bitmap.PixelAt(c.start.x, c.start.y), before.PixelAt(c.start.x, c.start.y));
    ASSERT_GT(drawn, 0);
  }
}

// Hollow circles and ellipses of one-pixel pens, whole or half-pixel
// centres and radii: every pixel within half a pixel of the curve, the curve
// closed (each pixel has two neighbours on it), and each pixel set once
// (XOR drawing twice restores the picture), also where the curve leaves the
// clip rectangle.
TEST(ImageDc, EllipseOutlinesLieOnTheCurveClosedAndOnce) {
  const Rect boxes[] = {{20, 20, 21, 21}, {20, 20, 22, 22}, {20, 20, 27, 27}, {20, 20, 28, 28},
                        {5, 5, 56, 56},   {2, 2, 78, 78},   {-10, 30, 40, 80}, {20, 20, 27, 28},
                        {5, 30, 76, 51},  {30, 2, 41, 79}};
  for (const Rect& box : boxes) {
    SCOPED_TRACE(testing::Message() << box.right - box.left << " x " << box.bottom - box.top);
    Bitmap bitmap(80, 80);
    ImageDc dc(bitmap);
    dc.SetPen(1, kBlack);
    dc.SetNullBrush();
    dc.Ellipse(box);
    double cx = (box.left + box.right - 1) / 2.0;
    double cy = (box.top + box.bottom - 1) / 2.0;
    double rx = (box.right - box.left - 1) / 2.0;
    double ry = (box.bottom - box.top - 1) / 2.0;
    std::vector<std::array<double, 2>> curve;
    for (int i = 0; i < 4000; ++i) {
      double angle = i * 2 * 3.14159265358979 / 4000;
      curve.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
    }
    auto set = [&](int x, int y) {
      return x >= 0 && y >= 0 && x < 80 && y < 80 && bitmap.PixelAt(x, y) == kBlack;
    };
    bool clipped = box.left < 0;
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x) {
        if (!set(x, y)) continue;
        double distance = 1e9;
        for (const auto& p : curve) distance = std::min(distance, std::hypot(x - p[0], y - p[1]));
        EXPECT_LE(distance, 0.51) << x << "," << y;
        int neighbours = 0;
        for (int oy = -1; oy <= 1; ++oy)
          for (int ox = -1; ox <= 1; ++ox)
            neighbours += (ox != 0 || oy != 0) && set(x + ox, y + oy);
        if (!clipped && std::min(rx, ry) >= 1) {
          EXPECT_GE(neighbours, 2) << x << "," << y;
        }
      }
    }
    EXPECT_GT(bitmap.CountNot(kWhite), 0);
    // XOR onto white: a pixel set twice would show white.
    Bitmap fresh(80, 80);
    ImageDc xorDc(fresh);
    xorDc.SetRop(platform::RasterOp::Xor);
    xorDc.SetPen(1, Rgb(255, 0, 255));
    xorDc.SetNullBrush();
    xorDc.Ellipse(box);
    EXPECT_EQ(fresh.CountNot(kWhite), bitmap.CountNot(kWhite));
    dc.SetRop(platform::RasterOp::Xor);
    dc.SetPen(1, Rgb(255, 0, 255));
    Bitmap before = bitmap;
    dc.Ellipse(box);
    dc.Ellipse(box);
    for (int y = 0; y < 80; ++y) {
      for (int x = 0; x < 80; ++x)
        ASSERT_EQ(bitmap.PixelAt(x, y), before.PixelAt(x, y)) << x << "," << y;
    }
  }
}

TEST(ImageDc, StretchesMonochromeAndNibbleBandsWithTheirPalette) {
  // Two pixels of 1 bit: black, white; doubled to 4 x 2 device pixels.
  const std::uint8_t mono[4] = {0x40, 0, 0, 0};  // 0 1 ... : palette 0 black, 1 white
  const std::array<Color, 2> monoPalette{kBlack, kWhite};
  const std::uint8_t nibbles[4] = {0x0F, 0, 0, 0};  // 0 then 15
  std::array<Color, 16> grays{};
  for (int i = 0; i < 16; ++i) {
    auto level = static_cast<std::uint8_t>(17 * i);
    grays[static_cast<std::size_t>(i)] = Rgb(level, level, level);
  }
  struct Case {
    const char* name;
    platform::BitmapBand band;
  };
  const Case cases[] = {
      {"1 bit", {2, 1, 1, 4, mono, monoPalette}},
      {"4 bits", {2, 1, 4, 4, nibbles, grays}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(6, 4, Rgb(1, 2, 3));
    ImageDc dc(bitmap);
    dc.StretchBand(c.band, Rect{0, 0, 2, 1}, Rect{1, 1, 5, 3});
    for (int y = 1; y < 3; ++y) {
      EXPECT_EQ(bitmap.PixelAt(1, y), kBlack);
      EXPECT_EQ(bitmap.PixelAt(2, y), kBlack);
      EXPECT_EQ(bitmap.PixelAt(3, y), kWhite);
      EXPECT_EQ(bitmap.PixelAt(4, y), kWhite);
    }
    EXPECT_EQ(bitmap.PixelAt(0, 1), Rgb(1, 2, 3));
    EXPECT_EQ(bitmap.PixelAt(5, 1), Rgb(1, 2, 3));
    EXPECT_EQ(bitmap.PixelAt(1, 3), Rgb(1, 2, 3));
  }
}

TEST(ImageDc, ClipLimitsDrawing) {
  Bitmap bitmap(20, 20);
  ImageDc dc(bitmap);
  dc.SetClipRect({0, 0, 10, 20});
  dc.FillRect({0, 0, 20, 20}, kBlack);
  dc.SetPixel(15, 5, kBlack);
  EXPECT_EQ(bitmap.PixelAt(9, 5), kBlack);
  EXPECT_EQ(bitmap.PixelAt(10, 5), kWhite);
  EXPECT_EQ(bitmap.PixelAt(15, 5), kWhite);
  EXPECT_EQ(dc.GetClipBox(), (Rect{0, 0, 10, 20}));
}

}  // namespace
