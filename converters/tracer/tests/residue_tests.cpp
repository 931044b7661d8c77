// Tests of residue shapes across the tiles of a run: a filled shape is one
// outline wherever the tile seams cut it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "tracer_test_support.h"

namespace tracer {
namespace {

using testing::Extent;
using testing::HorizontalExtent;
using testing::NearestCentre;
using testing::Picture;
using testing::Trace;
using testing::TraceOutcome;

void Disc(Picture& p, double cx, double cy, double r) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (std::hypot(x - cx, y - cy) <= r) p.Set(x, y);
    }
  }
}

TEST(TracerResidueSeams, BlobAcrossTileSeamsIsOneOutline) {
  // Tiles start every 448 columns and every 416 rows from the top; the
  // overlaps are 64 pixels wide.
  struct Case {
    const char* name;
    int width, height;
    double cx, cy;
  };
  const Case cases[] = {
      {"across a column seam", 1000, 300, 470, 150},
      {"on the first tile's last core column", 1000, 300, 448, 150},
      {"across a row seam", 600, 900, 200, 448},
      {"at a corner of four tiles", 1000, 900, 474, 444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.width, c.height);
    const double r = 24;
    Disc(p, c.cx, c.cy, r);
    TraceOutcome t = Trace(p);
    ASSERT_EQ(t.strokes.size(), 1u);
    ASSERT_TRUE(t.strokes[0].residue);
    EXPECT_TRUE(t.strokes[0].closed);
    // The outline runs on the white pixels around the disc.
    double farthest = 0, nearest = 1e9;
    for (const auto& q : t.strokes[0].centres) {
      const double d = std::hypot(q.x / 8.0 - c.cx, c.height - 1 - q.y / 8.0 - c.cy);
      farthest = std::max(farthest, d);
      nearest = std::min(nearest, d);
    }
    EXPECT_LE(farthest, r + 2.5);
    EXPECT_GE(nearest, r - 1);
  }
}

// A shape too large for any tile to see whole is still traced on every
// side of the seams, in pieces.
TEST(TracerResidueSeams, ShapeLargerThanTheOverlapIsCoveredOnBothSides) {
  Picture p(1000, 400);
  for (int y = 100; y <= 300; ++y) {
    for (int x = 380; x <= 560; ++x) {
      if ((x / 30 + y / 30) % 2 == 0 || (y > 180 && y < 220)) p.Set(x, y);
    }
  }
  Extent e = HorizontalExtent(Trace(p), /*residueOnly=*/true);
  EXPECT_LE(e.minX, 381);
  EXPECT_GE(e.maxX, 559);
}

// Dashes of a wide dashed line, too short to seed a trace, are each a
// straight stroke of their width along their middle, not a filled outline.
TEST(TracerResidueDashes, ShortWideBandsBecomeStrokes) {
  struct Case {
    const char* name;
    double dx, dy;  // the axis of the dashes
    double width;
    bool square = false;  // square ends: a 7 x 12 pixel block upright
  };
  const Case cases[] = {
      {"rising", 0.8, 0.6, 7},
      {"falling", 0.6, -0.8, 8},
      {"steep", 0.6, 0.8, 6},
      {"upright block", 0, 1, 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(400, 300);
    const double half = 2.5;
    for (int k = 0; k < 6; ++k) {
      const double x = 60 + 45 * k, y = 150;
      if (c.square) {
        p.Rect(int(x) - 3, int(y) - 6, int(x) + 3, int(y) + 5);
      } else {
        p.Line(x - half * c.dx, y - half * c.dy, x + half * c.dx, y + half * c.dy, c.width);
      }
    }
    TraceOutcome t = Trace(p);
    EXPECT_EQ(
        std::count_if(t.strokes.begin(), t.strokes.end(), [](const auto& s) { return s.residue; }),
        0);
    ASSERT_EQ(t.strokes.size(), 6u);
    for (const auto& s : t.strokes) {
      EXPECT_NEAR(s.baseWidth / 8.0, c.width, 1.0);
      for (const auto& q : s.centres) {
        const double x = q.x / 8.0, y = p.height - 1 - q.y / 8.0;
        const double k = std::round((x - 60) / 45);
        const double along = (x - 60 - 45 * k) * c.dx + (y - 150) * c.dy;
        const double across = -(x - 60 - 45 * k) * c.dy + (y - 150) * c.dx;
        EXPECT_LE(std::fabs(along), half + 1);
        EXPECT_LE(std::fabs(across), 1);
      }
    }
  }
}

// Dashes in the overlap of two tiles are traced by one and handed to the
// other, which keeps them: short wide dashes of a dashed line across the
// first column seam (tiles start every 448 columns, 512 wide).
TEST(TracerResidueDashes, DashesInTheTileOverlapAreKept) {
  for (const double width : {6.0, 8.0}) {
    SCOPED_TRACE(width);
    Picture p(1000, 300);
    std::vector<double> at;
    for (double x = 380; x <= 580; x += 20) at.push_back(x);
    for (const double x : at) p.Line(x - 2, 150, x + 2, 150, width);
    TraceOutcome t = Trace(p);
    for (const double x : at) {
      SCOPED_TRACE(x);
      EXPECT_LE(NearestCentre(t, p.height, x, 150), 1.0);
    }
  }
}

// Short thin dashes standing free (of a dashed line drawn with a thin pen,
// the scan leaving them one pixel wide, in steps of two along a slope of
// one in two) are strokes along them, not specks. A thin piece that is no
// straight dash stays out.
TEST(TracerResidueDashes, ShortThinDashesBecomeStrokes) {
  struct Case {
    const char* name;
    int length;   // pixels
    bool steep;   // rows and columns swapped
    bool broken;  // a piece of a line: the line runs on two pixels beyond
  };
  const Case cases[] = {
      {"8 px", 8, false, false},
      {"12 px", 12, false, false},
      {"16 px, steep", 16, true, false},
      {"12 px, steep", 12, true, false},
      {"a piece of a broken line", 12, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(200, 200);
    const int to = c.broken ? c.length + 2 + 40 : c.length;
    for (int i = 0; i < to; ++i) {
      if (i >= c.length && i < c.length + 2) continue;
      if (c.steep) {
        p.Set(100 + i / 2, 100 - i);
      } else {
        p.Set(100 + i, 100 - i / 2);
      }
    }
    TraceOutcome t = Trace(p);
    EXPECT_EQ(
        std::count_if(t.strokes.begin(), t.strokes.end(), [](const auto& s) { return s.residue; }),
        0);
    if (c.broken) {
      // The line's own stroke, the piece joined to it or left out, but no
      // stroke of the piece alone.
      for (const auto& s : t.strokes) {
        bool beyond = false;
        for (const auto& q : s.centres) beyond = beyond || q.x / 8.0 > 100 + c.length + 4;
        EXPECT_TRUE(beyond);
      }
      continue;
    }
    ASSERT_EQ(t.strokes.size(), 1u);
    // From one end of the dash to the other.
    const double last = c.length - 1, rise = (c.length - 1) / 2.0;
    const double fx = c.steep ? 100 + rise : 100 + last, fy = c.steep ? 100 - last : 100 - rise;
    for (double k = 0; k <= 1; k += 0.25) {
      EXPECT_LE(NearestCentre(t, p.height, 100 + k * (fx - 100), 100 + k * (fy - 100)), 1.5) << k;
    }
  }
}

// A thin line too faint to scan whole: a row of specks of one to three
// pixels with white gaps of one or two becomes one stroke along it, from its
// first pixel to its last. Specks not in such a row stay specks.
TEST(TracerResidueDottedLines, RowOfSpecksBecomesOneStroke) {
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
    int keep, drop;  // along the line: `keep` pixels inked, then `drop` white
  };
  const Case cases[] = {
      {"steep, gaps of one", 60, 40, 72, 70, 2, 1},
      {"shallow, gaps of two", 40, 100, 90, 112, 3, 2},
      {"level, single pixels", 100, 150, 130, 150, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(200, 200);
    const double length = std::hypot(c.x1 - c.x0, c.y1 - c.y0);
    const int steps = int(std::lround(std::max(std::fabs(c.x1 - c.x0), std::fabs(c.y1 - c.y0))));
    for (int k = 0; k <= steps; ++k) {
      if (k % (c.keep + c.drop) >= c.keep) continue;
      p.Set(int(std::lround(c.x0 + (c.x1 - c.x0) * k / steps)),
            int(std::lround(c.y0 + (c.y1 - c.y0) * k / steps)));
    }
    TraceOutcome t = Trace(p);
    ASSERT_EQ(t.strokes.size(), 1u);
    EXPECT_FALSE(t.strokes[0].residue);
    const auto& q = t.strokes[0].centres;
    const double dx = (c.x1 - c.x0) / length, dy = (c.y1 - c.y0) / length;
    double lo = 1e9, hi = -1e9;
    for (const auto& pt : q) {
      const double x = pt.x / 8.0 - c.x0, y = p.height - 1 - pt.y / 8.0 - c.y0;
      EXPECT_LE(std::fabs(-x * dy + y * dx), 1.0);
      lo = std::min(lo, x * dx + y * dy);
      hi = std::max(hi, x * dx + y * dy);
    }
    EXPECT_NEAR(lo, 0, 1.5);
    EXPECT_NEAR(hi, length, 1.5 + c.drop);
  }
}

TEST(TracerResidueDottedLines, ScatteredOrCrookedSpecksStaySpecks) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> pixels;
  };
  const Case cases[] = {
      {"spaced wider than a gap of two", {{20, 20}, {24, 20}, {28, 20}, {32, 20}, {36, 20}}},
      {"zigzag", {{20, 60}, {22, 63}, {24, 60}, {26, 63}, {28, 60}, {30, 63}}},
      {"too short a row", {{20, 100}, {22, 100}, {24, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(100, 140);
    for (const auto& [x, y] : c.pixels) p.Set(x, y);
    EXPECT_TRUE(Trace(p).strokes.empty());
  }
}

// A line drawn into a filled shape keeps its own stroke from its free end
// into the shape, up to where it passes the shape's centre; the shape stays
// one filled outline.
TEST(TracerResidueArms, LineLeavingAFilledShapeReachesItsCentre) {
  struct Case {
    const char* name;
    int width, height;
    double cx, cy, r;  // the shape: a disc
    double angle;      // degrees, of the line leaving it (y down)
    double lineWidth;
    bool pinHoles = false;  // white pixels in the shape on the line's way in
  };
  const Case cases[] = {
      {"thin lead, rising", 400, 300, 150, 150, 22, -40, 3},
      {"through pin holes of the scan", 400, 300, 150, 150, 22, 20, 3, true},
      {"wide lead, falling", 400, 300, 150, 150, 26, 30, 7},
      {"lead to the left of a small dot", 400, 300, 250, 150, 10, 180, 3},
      {"shape right of the first column seam", 1000, 300, 560, 150, 24, -70, 5},
      {"shape across a column seam", 1000, 300, 470, 150, 24, -70, 5},
      {"lead across a column seam", 1000, 300, 400, 150, 20, 10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.width, c.height);
    Disc(p, c.cx, c.cy, c.r);
    const double a = c.angle * 3.14159265358979 / 180, length = c.r + 90;
    const double fx = c.cx + length * std::cos(a), fy = c.cy + length * std::sin(a);
    p.Line(c.cx, c.cy, fx, fy, c.lineWidth);
    for (const double s : {4.0, 11.0}) {
      if (!c.pinHoles) break;
      const int hx = int(std::lround(c.cx + s * std::cos(a))),
                hy = int(std::lround(c.cy + s * std::sin(a)));
      for (int k = 0; k < 4; ++k) p.pixels[std::size_t((hy + k / 2) * p.width + hx + k % 2)] = 0;
    }
    TraceOutcome t = Trace(p);
    EXPECT_EQ(
        std::count_if(t.strokes.begin(), t.strokes.end(), [](const auto& s) { return s.residue; }),
        1);
    // Along the whole line, from the shape's centre to its free end.
    for (double s = 0; s <= length - c.lineWidth; s += 1) {
      EXPECT_LE(NearestCentre(t, p.height, c.cx + s * std::cos(a), c.cy + s * std::sin(a)), 2.5)
          << "at " << s;
    }
  }
}

// What is no line drawn into the shape stays the shape's: a shape alone, a
// short wide stub, and a line that only grazes the shape's side.
TEST(TracerResidueArms, ShapesWithoutLinesIntoThemKeepTheirBlack) {
  struct Case {
    const char* name;
    double ax, ay, bx, by, w;  // a band drawn with the disc, or none
  };
  const Case cases[] = {
      {"a disc alone", 0, 0, 0, 0, 0},
      {"a short wide stub", 150, 150, 180, 150, 12},
      {"a line grazing the side", 60, 131, 150, 131, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(400, 300);
    const double r = 20;
    Disc(p, 150, 150, r);
    if (c.w > 0) p.Line(c.ax, c.ay, c.bx, c.by, c.w);
    TraceOutcome t = Trace(p);
    EXPECT_EQ(
        std::count_if(t.strokes.begin(), t.strokes.end(), [](const auto& s) { return s.residue; }),
        1);
    // No stroke runs into the middle of the shape.
    EXPECT_GE(NearestCentre(t, p.height, 150, 150), r - 4);
  }
}

}  // namespace
}  // namespace tracer
