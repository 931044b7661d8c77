// Tests of the tracer: job and RLC reading, tile geometry, record coding,
// tracing, refinement and residue, on pictures drawn in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "converters/chainer/chainer.h"
#include "converters/chainer/stroke_chainer.h"
#include "converters/tracer/rlc_source.h"
#include "converters/tracer/tile_engine.h"
#include "tracer_test_support.h"

namespace tracer {
namespace {

using testing::Extent;
using testing::HorizontalExtent;
using testing::NearestCentre;
using testing::Picture;
using testing::Trace;
using testing::TraceOutcome;

int Ordinary(const TraceOutcome& t) {
  return int(
      std::count_if(t.strokes.begin(), t.strokes.end(), [](const auto& s) { return !s.residue; }));
}
int Residue(const TraceOutcome& t) {
  return int(
      std::count_if(t.strokes.begin(), t.strokes.end(), [](const auto& s) { return s.residue; }));
}

// --- job and region ---------------------------------------------------------

TEST(TracerJob, RegionIsMadeExclusiveScaledAndClamped) {
  struct Case {
    const char* name;
    int left, bottom, right, top;
    bool doubleSize;
    int x0, y0, x1, y1;
  };
  // Image 2000 x 1500 in the file.
  const Case cases[] = {
      {"whole image", 0, 0, 1999, 1499, false, 0, 0, 2000, 1500},
      {"double size", 0, 0, 1999, 1499, true, 0, 0, 4000, 3000},
      {"inner region doubled", 10, 20, 109, 219, true, 20, 40, 220, 440},
      {"partly outside", -50, -10, 2500, 1600, false, 0, 0, 2000, 1500},
      {"wholly outside", 3000, 2000, 3500, 2500, false, 2000, 1500, 2000, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TracerJob job;
    ASSERT_TRUE(
        ParseJob(testing::JobBytes("/x.rlc", c.left, c.bottom, c.right, c.top, c.doubleSize), job));
    ApplyImageSize(job, 1500, 2000);
    EXPECT_EQ(job.x0, c.x0);
    EXPECT_EQ(job.y0, c.y0);
    EXPECT_EQ(job.x1, c.x1);
    EXPECT_EQ(job.y1, c.y1);
    EXPECT_EQ(job.width, c.doubleSize ? 4000 : 2000);
    EXPECT_EQ(job.bytes[0x10e] | (job.bytes[0x10f] << 8), c.doubleSize ? 3000 : 1500);
    EXPECT_EQ(job.bytes[0x104] | (job.bytes[0x105] << 8), c.x1);
  }
}

TEST(TracerJob, PathMustBeTerminated) {
  TracerJob job;
  std::vector<std::uint8_t> bytes(1024, 'a');
  EXPECT_FALSE(ParseJob(bytes, job));
  bytes.assign(1024, 0);
  EXPECT_FALSE(ParseJob(bytes, job));
}

TEST(TracerTiles, OverlappingTilesCoverTheRegion) {
  struct Case {
    int width, height;
    std::vector<int> lefts;
    std::vector<int> tops;
  };
  const Case cases[] = {
      {300, 200, {0}, {200}},
      {1000, 400, {0, 448, 896}, {400}},
      {512, 900, {0, 448}, {900, 484, 68}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    TracerJob job;
    ASSERT_TRUE(ParseJob(testing::JobBytes("/x.rlc", 0, 0, c.width - 1, c.height - 1), job));
    ApplyImageSize(job, std::uint16_t(c.height), std::uint16_t(c.width));
    std::vector<TilePosition> tiles = TilePositions(job);
    ASSERT_EQ(tiles.size(), c.lefts.size() * c.tops.size());
    for (std::size_t i = 0; i < tiles.size(); ++i) {
      EXPECT_EQ(tiles[i].left, c.lefts[i % c.lefts.size()]);
      EXPECT_EQ(tiles[i].top, c.tops[i / c.lefts.size()]);
      EXPECT_EQ(tiles[i].firstInRow, i % c.lefts.size() == 0);
    }
  }
}

// --- RLC reading --------------------------------------------------------------

class RlcTile : public ::testing::Test {
 protected:
  // Loads the tile at (left, top) of the RLC bytes into `bitmap`.
  bool Load(const std::vector<std::uint8_t>& bytes, int left, int top, int x1, int y0) {
    std::string path = m_dir.File("t.rlc");
    platform::WriteFileAtomically(path, bytes);
    RlcSource source;
    if (!source.Open(path)) return false;
    source.BuildRowIndex(source.HeightInFile(), source.WidthInFile());
    source.LoadTile(m_bitmap, left, top, x1, y0);
    return true;
  }
  // Black pixels of tile row y as a string of '#' and '.'.
  std::string Row(int y, int from, int to) const {
    std::string s;
    for (int x = from; x <= to; ++x) s += m_bitmap.Test(x, y) ? '#' : '.';
    return s;
  }
  platform::testing::ScopedDir m_dir;
  TileBitmap m_bitmap;
};

TEST_F(RlcTile, RunsLandInTheirColumnsAndRows) {
  Picture p(20, 3);
  p.Rect(2, 0, 4, 0);  // top row
  p.Set(7, 0);
  p.Rect(1, 2, 18, 2);  // bottom row
  ASSERT_TRUE(Load(testing::RlcBytes(p), 0, 3, 20, 0));
  // Tile rows count up from the tile's bottom (top 3 - 480 = -477).
  EXPECT_EQ(Row(479, 0, 19), "..###..#............");
  EXPECT_EQ(Row(478, 0, 19), "....................");
  EXPECT_EQ(Row(477, 0, 19), ".##################.");
}

TEST_F(RlcTile, ColumnsRightOfTheRegionAndRowsBelowItStayWhite) {
  Picture p(20, 4);
  p.Rect(0, 0, 19, 3);
  // Region right edge 13 (exclusive), bottom 1: row 3 from the top is row 0.
  ASSERT_TRUE(Load(testing::RlcBytes(p), 0, 4, 13, 1));
  EXPECT_EQ(Row(479, 0, 15), ".############...");
  EXPECT_EQ(Row(477, 0, 15), ".############...");
  EXPECT_EQ(Row(476, 0, 15), "................");
}

TEST_F(RlcTile, EachTileOfARowOfTilesGetsItsOwnPart) {
  // One source loads every tile, as the tracer does: the rows read once for
  // a row of tiles must give each tile its own columns (at any bit offset),
  // the next row of tiles its own rows, and a tile loaded again the same.
  Picture p(1000, 900);
  std::uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int y = 0; y < p.height; ++y) {
    for (int x = int(next() % 40); x < p.width; x += 2 + int(next() % 40)) {
      const int length = int(next() % 70);
      p.Rect(x, y, x + length, y);
      x += length;
    }
  }
  const std::string path = m_dir.File("t.rlc");
  ASSERT_TRUE(platform::WriteFileAtomically(path, testing::RlcBytes(p)));
  RlcSource source;
  ASSERT_TRUE(source.Open(path));
  source.BuildRowIndex(p.height, p.width);
  const int x1 = 990, y0 = 5;
  auto check = [&](int left, int top) {
    SCOPED_TRACE("tile " + std::to_string(left) + ", " + std::to_string(top));
    // Whatever the bitmap held before, margins included, is replaced.
    std::memset(m_bitmap.Data(), 0xFF, TileBitmap::kBytes);
    source.LoadTile(m_bitmap, left, top, x1, y0);
    int wrong = 0;
    for (int r = -1; r <= 482; ++r) {
      const int y = top - kTileHeight + r;  // image row, counted upwards
      for (int c = 0; c < 640; ++c) {
        const bool inside =
            r >= 0 && r < kTileHeight && c >= 1 && c <= kTileWidth - 2 && left + c < x1 && y >= y0;
        const bool expected = inside && p.At(left + c, p.height - 1 - y);
        if (m_bitmap.Test(c, r) != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
  };
  for (int top = p.height; top > y0; top -= kTileStepY) {
    for (int left = 3; left < x1; left += kTileStepX) check(left, top);
  }
  check(451, p.height);
}

TEST_F(RlcTile, DamagedFilesNeitherCrashNorReadOutside) {
  auto header = [](int h, int w) {
    return std::vector<std::uint8_t>{std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8),
                                     std::uint8_t(w)};
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string row479;
  };
  auto with = [&](std::vector<std::uint8_t> tail) {
    std::vector<std::uint8_t> b = header(2, 10);
    for (std::uint8_t byte : tail) b.push_back(byte);
    return b;
  };
  const Case cases[] = {
      // A run reaching past the left edge is clipped to the image.
      {"run beyond width", with({0, 1, 0, 5, 0, 40}), ".####....."},
      // A pair whose words are out of order is ignored.
      {"pair out of order", with({0, 1, 0, 6, 0, 2}), ".........."},
      // Runs out of left-to-right order still land where they say.
      {"runs out of order", with({0, 2, 0, 1, 0, 1, 0, 7, 0, 8}), ".##.....#."},
      // The file ends inside the first row's pairs.
      {"cut mid-row", with({0, 3, 0, 1, 0, 2, 0}), ".........."},
      {"header only", header(5, 10), ".........."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.bytes, 0, 2, 10, 0));
    EXPECT_EQ(Row(479, 0, 9), c.row479);
  }
}

// --- records --------------------------------------------------------------

TEST(TracerRecords, DecodingABuiltStrokeGivesItsSidesBack) {
  TileEngine engine;
  Chain& chain = engine.WorkChain();
  chain.Clear();
  // Steps of 3 pixels need no inserted point, the 4-pixel step gets one.
  const int xs[] = {800, 824, 848, 880};
  for (int x : xs) {
    ChainPoint p;
    p.x1 = x;
    p.y1 = 400;
    p.x2 = x;
    p.y2 = 432;
    p.w = p.ww = 32;
    chain.PushBack(p);
  }
  BuildOptions options;
  options.baseWidth = 32;
  options.quality = 40000;
  int at = engine.BuildStroke(chain, options, engine.Current());
  ASSERT_GE(at, 0);
  StrokeRecord record = engine.Current().At(at);
  EXPECT_EQ(record.PointCount(), 5);
  EXPECT_EQ(record.Quality(), 32000);
  Chain decoded;
  DecodeStroke(record, decoded, true);
  ASSERT_EQ(decoded.Size(), 5);
  EXPECT_EQ(decoded[0].x1, 800);
  EXPECT_EQ(decoded[2].x1, 848);
  EXPECT_EQ(decoded[3].x1, 864);
  EXPECT_EQ(decoded[4].x1, 880);
  EXPECT_EQ(decoded[4].y2, 432);
  EXPECT_EQ(decoded[4].w, 32);
  const StrokeEnd& finish = engine.Current().End(record.FinishEnd());
  EXPECT_FALSE(finish.isStart);
  EXPECT_EQ(finish.direction, 64);  // pointing right, out of the stroke
  EXPECT_EQ(engine.Current().End(record.StartEnd()).direction, 192);
}

// A chain is coded as the frame's coder codes its points after the step
// limit, whether or not a step is long enough to need points put in: long
// steps first, in the middle and last, widths beyond a signed byte, marks,
// and a first point outside 16 bits (no record either way).
TEST(TracerRecords, CodedChainIsTheStepLimitedRecord) {
  struct Case {
    const char* name;
    int longStepAt;  // index of the point after a 5-pixel step, or -1
    int startX;      // eighths
    bool fits;       // the first point fits 16 bits of half pixels
  };
  const Case cases[] = {{"short steps", -1, 800, true},
                        {"long first step", 1, 800, true},
                        {"long middle step", 3, 800, true},
                        {"long last step", 5, 800, true},
                        {"first point outside 16 bits", -1, 140000, false}};
  for (const Case& c : cases) {
    Chain chain;
    int x = c.startX;
    for (int i = 0; i < 6; ++i) {
      x += i == c.longStepAt ? 40 : 12 + 3 * (i % 2);
      ChainPoint p;
      p.x1 = x;
      p.y1 = 400 - 5 * i;
      p.x2 = x + 3;
      p.y2 = 432 + 7 * i;
      p.w = 32 + (i == 2 ? 300 : i);
      p.ww = 32 - (i == 4 ? 300 : i);
      p.mark = std::uint8_t(i == 3 ? kBridgeMark : 0);
      chain.PushBack(p);
    }
    BuildOptions options;
    options.baseWidth = 32;
    options.quality = 17;
    RecordScratch scratch;
    const bool coded = EncodeStroke(chain, options, 5, scratch);

    converters::StrokeRecord want;
    want.baseWidth = 32;
    want.serial = 5;
    want.quality = 17;
    for (int i = 0; i < chain.Size(); ++i) {
      const ChainPoint& p = chain[i];
      converters::StrokePoint q;
      q.x1 = (p.x1 + 2) >> 2;
      q.y1 = (p.y1 + 2) >> 2;
      q.x2 = (p.x2 + 2) >> 2;
      q.y2 = (p.y2 + 2) >> 2;
      q.widthDelta = std::int16_t(p.w - 32);
      q.workWidthDelta = std::int16_t(p.ww - 32);
      q.mark = p.mark;
      want.points.push_back(q);
    }
    ASSERT_TRUE(converters::ApplyStepLimit(want.points, converters::kMaxRecordPoints)) << c.name;
    EXPECT_EQ(want.points.size() > 6, c.longStepAt >= 0) << c.name;
    std::vector<std::uint8_t> bytes;
    const bool wanted = converters::AppendRecord(want, bytes);
    ASSERT_EQ(coded, wanted) << c.name;
    EXPECT_EQ(wanted, c.fits) << c.name;
    if (coded) {
      EXPECT_EQ(scratch.bytes, bytes) << c.name;
    }
  }
}

// The end points decoded alone must be those of the whole decode, for every
// length (the short ones take other paths) and with widths, marks and an
// origin that move them.
TEST(TracerRecords, EndPointsAloneMatchTheWholeDecode) {
  for (const int points : {1, 2, 3, 4, 5, 40}) {
    TileEngine engine;
    Chain& chain = engine.WorkChain();
    chain.Clear();
    for (int i = 0; i < points; ++i) {
      ChainPoint p;
      p.x1 = 800 + 20 * i + (i % 3) * 4;
      p.y1 = 400 - 12 * i;
      p.x2 = 808 + 20 * i;
      p.y2 = 440 - 12 * i - (i % 2) * 8;
      p.w = p.ww = 30 + i % 5;
      p.mark = std::uint8_t(i == points - 1 ? kBridgeMark : 0);
      chain.PushBack(p);
    }
    BuildOptions options;
    options.baseWidth = 32;
    int at = engine.BuildStroke(chain, options, engine.Current());
    ASSERT_GE(at, 0);
    StrokeRecord record = engine.Current().At(at);
    record.SetOrigin(-3, 7);
    Chain whole;
    DecodeStroke(record, whole, true);
    for (const int k : {1, 4, kMaxEndPoints}) {
      std::array<ChainPoint, kMaxEndPoints> head, tail;
      ASSERT_EQ(DecodeEnds(record, k, head.data(), tail.data()), whole.Size()) << points;
      for (int i = 0; i < k; ++i) {
        const int n = whole.Size();
        const std::pair<const ChainPoint&, const ChainPoint&> pairs[] = {
            {head[static_cast<std::size_t>(i)], whole[std::min(i, n - 1)]},
            {tail[static_cast<std::size_t>(i)], whole[std::max(0, n - k + i)]}};
        for (const auto& [got, want] : pairs) {
          const auto fields = [](const ChainPoint& q) {
            return std::array<int, 9>{q.x1, q.y1, q.x2, q.y2, q.cx, q.cy, q.w, q.ww, q.mark};
          };
          EXPECT_EQ(fields(got), fields(want)) << points << " points, " << k << " at each end";
        }
      }
    }
  }
}

TEST(TracerRecords, BaseWidthPrefersTheEarlierOfEqualPeaks) {
  Chain chain;
  auto add = [&](int w, int count) {
    for (int i = 0; i < count; ++i) {
      ChainPoint p;
      p.w = w;
      chain.PushBack(p);
    }
  };
  add(24, 10);  // bucket 3
  add(40, 10);  // bucket 5
  EXPECT_EQ(EstimateBaseWidth(chain), 24);
  chain.Clear();
  add(8, 5);
  EXPECT_EQ(EstimateBaseWidth(chain), 8);
}

// --- tracing ----------------------------------------------------------------

// A block is its nine pixels set one by one, the stored ones only: at byte
// and word seams, the row's last columns and the rows next to the stored ones.
TEST(TracerGeometry, BlockSetsTheNinePixelsAroundItsCentre) {
  for (const int x : {1, 7, 8, 9, 62, 63, 64, 65, 127, 631, 632, 633, 637, 638}) {
    for (const int y : {-2, -1, 0, 1, 240, 481, 482, 483}) {
      auto block = std::make_unique<TileBitmap>();
      auto pixels = std::make_unique<TileBitmap>();
      block->SetBlock3(x, y);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) pixels->Set(x + dx, y + dy);
      }
      EXPECT_EQ(std::memcmp(block->Data(), pixels->Data(), TileBitmap::kBytes), 0)
          << x << ", " << y;
    }
  }
}

TEST(TracerGeometry, LengthBelowAgreesWithTheRoundedLength) {
  // The tracer's distance tests compare squares instead of rounding a
  // square root; they must decide exactly as the rounded length does, ties
  // to even included (a length of 4.5 rounds to 4).
  for (const int base : {0, 40000}) {
    for (int dx = base - 60; dx <= base + 60; ++dx) {
      for (int dy = -60; dy <= 60; dy += 3) {
        for (const int limit : {0, 1, 5, 8, 13, 40000, 40030}) {
          ASSERT_EQ(LengthBelow(dx, dy, limit), Length(dx, dy) < limit)
              << dx << ", " << dy << " below " << limit;
        }
      }
    }
  }
}

// Draws into the engine's work bitmap (tile rows counted upwards).
void Fill(TileEngine& e, int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y) e.Work().FillRun(y, x0, x1, true);
}

TEST(TracerTrace, ThreePixelVerticalStrokeIsSeededAndTracedWhole) {
  TileEngine e;
  e.Work().Clear();
  Fill(e, 200, 100, 202, 299);
  e.BeginTile();
  ASSERT_TRUE(e.TraceStroke(200, 200, false, 202, 1));
  StrokeList& list = e.Current();
  ASSERT_EQ(list.Records(), 1);
  StrokeRecord r = list.At(0);
  // Sides 4 pixels apart (the white pixels either side), base width 32.
  EXPECT_EQ(r.BaseWidth(), 32);
  Chain& c = e.WorkChain();
  DecodeStroke(r, c, true);
  ComputeCentres(c);
  int ys[2] = {PixelOf(c[0].cy), PixelOf(c.Back().cy)};
  EXPECT_LE(std::min(ys[0], ys[1]), 104);
  EXPECT_GE(std::max(ys[0], ys[1]), 295);
  for (int i = 0; i < c.Size(); ++i) EXPECT_EQ(PixelOf(c[i].cx), 201);
}

TEST(TracerTrace, BlobRunsLongerThanTwentyPixelsGiveNoSeed) {
  TileEngine e;
  e.Work().Clear();
  Fill(e, 100, 100, 124, 124);
  e.BeginTile();
  e.SeedSearch(1);
  e.SeedSearch(2);
  EXPECT_EQ(e.Current().Records(), 0);
}

TEST(TracerRefine, StrokeTracedTwiceSurvivesOnce) {
  TileEngine e;
  e.Work().Clear();
  Fill(e, 200, 100, 202, 299);
  e.BeginTile();
  ASSERT_TRUE(e.TraceStroke(200, 200, false, 202, 1));
  // The same stroke once more, as a second seed would have found it had
  // the first not been painted.
  e.Traced().Clear();
  ASSERT_TRUE(e.TraceStroke(200, 150, false, 202, 1));
  ASSERT_EQ(e.Current().Records(), 2);
  e.RemoveCovered(CoverPass::kListOrder);
  e.CompactList();
  EXPECT_EQ(e.Current().Records(), 1);
}

// A tile is passed over as empty only when no pixel is black: a shape in
// its first or last stored rows, or at the end of a row, is still found.
TEST(TracerResidue, TileWithBlackOnlyAtItsBordersIsNotPassedOver) {
  struct Case {
    const char* name;
    int x0, y0;  // the bottom left pixel of a 20 x 20 square
    bool found;
  };
  const Case cases[] = {{"bottom left", 1, 0, true},
                        {"top right", 490, 460, true},
                        {"right of the tile, bottom", 600, 0, false},
                        {"nothing", -100, -100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileEngine e;
    e.Work().Clear();
    if (c.x0 >= 0) Fill(e, c.x0, c.y0, c.x0 + 19, c.y0 + 19);
    e.SetTileEdges(true, true, true, true);
    e.BeginTile();
    e.RunStages();
    EXPECT_EQ(e.Current().Records() > 0, c.found);
  }
}

// The traced mask starts every tile white, whatever the tile before left in
// it: the outlines of its residue, strokes painted after them, or marks set
// from outside.
TEST(TracerResidue, NextTileStartsWithNothingTraced) {
  struct Case {
    const char* name;
    void (*after)(TileEngine&);
  };
  const Case cases[] = {
      {"outlines of the residue", [](TileEngine&) {}},
      {"a stroke painted after them",
       [](TileEngine& e) {
         Chain& chain = e.WorkChain();
         chain.Clear();
         for (int x = 40; x <= 400; x += 8) {
           ChainPoint p;
           p.x1 = p.x2 = 8 * x;
           p.y1 = 8 * 20;
           p.y2 = 8 * 26;
           p.w = p.ww = 48;
           chain.PushBack(p);
         }
         ComputeCentres(chain);
         e.PaintTraced(chain);
       }},
      {"a mark set from outside", [](TileEngine& e) { e.Traced().Set(300, 478); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileEngine e;
    e.Work().Clear();
    Fill(e, 100, 100, 139, 119);
    Fill(e, 200, 300, 219, 389);
    Fill(e, 300, 420, 359, 459);
    e.BeginTile();
    e.ReduceToResidue();
    e.TraceResidue();
    ASSERT_TRUE(e.TracedAt(99, 110) || e.TracedAt(140, 110) || e.TracedAt(120, 99));
    c.after(e);
    e.BeginTile();
    int traced = 0;
    for (int y = -1; y <= 482; ++y) {
      for (int x = 0; x < 640; ++x) traced += e.TracedAt(x, y);
    }
    EXPECT_EQ(traced, 0);
  }
}

// A thin shape lying along a traced stroke is the stroke's ragged edge and
// goes; the same shape with no stroke beside it stays as an outline.
TEST(TracerResidue, ThinShapeAlongATracedStrokeGoes) {
  for (const bool stroke : {false, true}) {
    SCOPED_TRACE(stroke ? "along a stroke" : "alone");
    TileEngine e;
    e.Work().Clear();
    Fill(e, 100, 200, 139, 201);  // two pixels thin, 40 long
    if (stroke) Fill(e, 90, 202, 149, 207);
    e.BeginTile();
    if (stroke) {
      for (int y = 202; y <= 207; ++y) {
        for (int x = 90; x <= 149; ++x) e.Traced().Set(x, y);
      }
    }
    e.ReduceToResidue();
    e.TraceResidue();
    EXPECT_EQ(e.Current().Records(), stroke ? 0 : 1);
  }
}

TEST(TracerResidue, ShapesLeftOverBecomeOutlines) {
  struct Case {
    const char* name;
    void (*draw)(TileEngine&);
    int outlines;
  };
  const Case cases[] = {
      {"filled square", [](TileEngine& e) { Fill(e, 100, 100, 119, 119); }, 1},
      {"ring: outer outline and hole",
       [](TileEngine& e) {
         for (int y = 100; y <= 160; ++y) {
           for (int x = 100; x <= 160; ++x) {
             int dx = x - 130, dy = y - 130;
             int d2 = dx * dx + dy * dy;
             if (d2 <= 30 * 30 && d2 >= 15 * 15) e.Work().Set(x, y);
           }
         }
       },
       2},
      {"3 x 3 speck", [](TileEngine& e) { Fill(e, 200, 200, 202, 202); }, 0},
      {"right margin belongs to the next tile", [](TileEngine& e) { Fill(e, 460, 200, 490, 230); },
       0},
      {"nothing", [](TileEngine&) {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileEngine e;
    e.Work().Clear();
    c.draw(e);
    e.BeginTile();
    e.ReduceToResidue();
    e.TraceResidue();
    StrokeList& list = e.Current();
    ASSERT_EQ(list.Records(), c.outlines);
    for (int at = 0; at < list.Used(); at = list.Next(at)) {
      EXPECT_TRUE(list.At(at).IsResidue());
      EXPECT_TRUE(list.At(at).Closed());
      EXPECT_EQ(list.At(at).BaseWidth(), 8);
    }
  }
}

// --- whole runs -------------------------------------------------------------

TEST(TracerRun, CrossingStrokesAreTracedAlongTheirCentres) {
  Picture p(400, 300);
  p.Line(40, 150, 360, 150, 4);
  p.Line(200, 20, 200, 280, 3);
  TraceOutcome t = Trace(p);
  ASSERT_EQ(t.result, 1);
  for (int x = 50; x <= 350; x += 10) EXPECT_LE(NearestCentre(t, p.height, x, 150), 1.5) << x;
  for (int y = 30; y <= 270; y += 10) EXPECT_LE(NearestCentre(t, p.height, 200, y), 1.5) << y;
  EXPECT_EQ(Residue(t), 0);
  EXPECT_LE(Ordinary(t), 4);
}

// A ring is one closed stroke and nothing else: on a wide ring the seam,
// where the stroke's first and last points meet, is explained like the rest,
// so no filled shape is left there.
TEST(TracerRun, RingIsOneClosedStroke) {
  const struct { double r, w; } rings[] = {{80, 3}, {40, 8}, {47, 8}, {25, 7}};
  for (const auto& ring : rings) {
    SCOPED_TRACE(::testing::Message() << "r " << ring.r << " w " << ring.w);
    Picture p(300, 300);
    p.Ring(150, 150, ring.r, ring.w);
    TraceOutcome t = Trace(p);
    ASSERT_EQ(Ordinary(t), 1);
    EXPECT_TRUE(t.strokes[0].closed);
    EXPECT_EQ(Residue(t), 0);
  }
}

// Thin rings broken by the scan where they run diagonally, and with dashes
// too short to trace left in the longest gaps, are each joined into one
// closed stroke along their centre; the pieces of the neighbouring ring,
// a few pixels away, never join them.
TEST(TracerRun, BrokenThinRingsAreEachOneClosedStroke) {
  constexpr double kPi = 3.14159265358979323846;
  Picture p(300, 300);
  const double radii[] = {50, 57};
  for (double r : radii) p.Ring(150, 150, r, 1.5);
  // White across the rings at two diagonals.
  auto cut = [&](double degrees, double length) {
    const double a = degrees * kPi / 180;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const double dx = x - 150, dy = y - 150, d = std::hypot(dx, dy);
        const double along = d * std::remainder(std::atan2(dy, dx) - a, 2 * kPi);
        if (std::fabs(along) <= length / 2) p.pixels[std::size_t(y) * 300 + x] = 0;
      }
    }
  };
  cut(45, 6);
  cut(225, 5);
  // A long break holding two dashes of two pixels.
  cut(90, 24);
  for (double r : radii) {
    p.Set(150 - 5, int(150 + r));
    p.Set(150 - 4, int(150 + r));
    p.Set(150 + 4, int(150 + r));
    p.Set(150 + 5, int(150 + r));
  }
  TraceOutcome t = Trace(p);
  ASSERT_EQ(Ordinary(t), 2);
  for (const auto& s : t.strokes) {
    if (s.residue) continue;
    EXPECT_TRUE(s.closed);
  }
  for (int deg = 0; deg < 360; deg += 15) {
    for (double r : radii) {
      const double x = 150 + r * std::cos(deg * kPi / 180), y = 150 + r * std::sin(deg * kPi / 180);
      EXPECT_LE(NearestCentre(t, p.height, x, y), 1.5) << r << " " << deg;
    }
  }
}

// Rings at the seams of tiles are each one closed stroke. A wide ring across
// the seam of two tiles is traced in both and joined by two links into a ring
// whose last gap was shorter than a bridge step; it was left open, and the end
// extensions then ran it over itself. A thin ring that one tile traced whole,
// whose side touches the next tile's blanked first column (image column 448),
// was split there where it runs along that column.
TEST(TracerRun, RingsAtTileSeamsAreOneClosedStroke) {
  struct Case {
    const char* name;
    int width, height;
    double cx, cy, r, w;
  } cases[] = {
      {"wide ring across a seam", 1000, 450, 440, 225, 120, 8},
      {"thin ring along a seam column", 700, 300, 400, 150, 48, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.width, c.height);
    p.Ring(c.cx, c.cy, c.r, c.w);
    TraceOutcome t = Trace(p);
    ASSERT_EQ(Ordinary(t), 1);
    for (const auto& s : t.strokes) {
      if (!s.residue) {
        EXPECT_TRUE(s.closed);
      }
    }
  }
}

// A thin ring whose pixels the scan left only as dots over a stretch (they
// touch neither each other nor the rest of the ring, so no trace crosses
// them) is still one closed stroke along the circle; an arc of the same
// circle whose rest is white, or runs through a filled area, stays open.
TEST(TracerRun, RingsBrokenIntoDotsAreClosedAlongTheirCircle) {
  constexpr double kPi = 3.14159265358979323846;
  auto ring = [&](Picture& p, double r, double fromDegrees, double toDegrees, bool dotted) {
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const double dx = x - 120, dy = y - 120;
        if (std::fabs(std::hypot(dx, dy) - r) > 0.74) continue;
        double a = std::atan2(dy, dx) * 180 / kPi;
        if (a < 0) a += 360;
        const bool in = a >= fromDegrees && a <= toDegrees;
        if (!in && dotted && (x + y) % 3 == 0) p.Set(x, y);
        if (in) p.Set(x, y);
      }
    }
  };
  struct Case {
    const char* name;
    double r;
    bool dotted;
    bool filled;  // a black square over the rest of the circle
    bool closed;
  } cases[] = {
      {"dotted over 100 degrees", 30, true, false, true},
      {"small ring dotted over 100 degrees", 12, true, false, true},
      {"arc with nothing beyond its ends", 30, false, false, false},
      {"arc whose rest runs through a filled area", 30, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(240, 240);
    ring(p, c.r, 0, 260, c.dotted);
    if (c.filled) p.Rect(120, 80, 170, 125);
    TraceOutcome t = Trace(p);
    int ordinary = 0;
    bool closed = false;
    for (const auto& s : t.strokes) {
      if (s.residue) continue;
      ++ordinary;
      closed = closed || s.closed;
    }
    EXPECT_EQ(closed, c.closed);
    if (!c.closed) continue;
    EXPECT_EQ(ordinary, 1);
    for (int deg = 0; deg < 360; deg += 10) {
      const double x = 120 + c.r * std::cos(deg * kPi / 180),
                   y = 120 + c.r * std::sin(deg * kPi / 180);
      EXPECT_LE(NearestCentre(t, p.height, x, y), 1.0) << deg;
    }
  }
}

TEST(TracerRun, StrokesCrossingTileSeamsAreJoinedNotDoubled) {
  Picture p(1400, 1000);
  p.Line(30, 500, 1370, 520, 3);
  p.Line(700, 30, 690, 970, 5);
  TraceOutcome t = Trace(p);
  ASSERT_EQ(t.result, 1);
  for (int x = 40; x <= 1360; x += 20)
    EXPECT_LE(NearestCentre(t, p.height, x, 500 + (x - 30) * 20.0 / 1340), 1.5);
  EXPECT_EQ(Residue(t), 0);
}

TEST(TracerRun, FilledSquareIsOneClosedResidueOutline) {
  Picture p(200, 200);
  p.Rect(90, 90, 109, 109);
  TraceOutcome t = Trace(p);
  ASSERT_EQ(Residue(t), 1);
  EXPECT_EQ(Ordinary(t), 0);
  EXPECT_TRUE(t.strokes[0].closed);
  EXPECT_EQ(t.strokes[0].baseWidth, 8);
}

TEST(TracerRun, FilledDiscsStaySolidAndHolesStayWhite) {
  // A filled disc and a ring too wide to trace as a stroke: three residue outlines, of which
  // only the ring's inner edge bounds white. Chainer writes each as a solid circle, the hole
  // with the solid flag 0.
  Picture p(400, 300);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      double ring = std::hypot(x - 280, y - 150);
      if (std::hypot(x - 100, y - 150) <= 30 || (ring >= 30 && ring <= 60)) p.Set(x, y);
    }
  }
  TraceOutcome t = Trace(p);
  ASSERT_EQ(Residue(t), 3);
  EXPECT_EQ(std::count_if(t.strokes.begin(), t.strokes.end(),
                          [](const auto& s) { return chainer::OutlinesAHole(s.centres); }),
            1);
  std::optional<converters::RawVectorFile> file = converters::RawVectorFile::FromBytes(t.bytes);
  ASSERT_TRUE(file);
  std::vector<std::uint8_t> body = chainer::ConvertRecords(*file, 0, nullptr);
  ASSERT_EQ(body.size(), 27u);
  std::string flags;
  for (std::size_t at = 0; at < body.size(); at += 9) {
    EXPECT_EQ(body[at], 'c');
    flags += static_cast<char>('0' + body[at + 1]);
  }
  std::sort(flags.begin(), flags.end());
  EXPECT_EQ(flags, "022");
}

// The circles of the VEC objects Chainer makes of a trace: centre and
// radius in picture pixels (y from the top).
struct FoundCircle {
  double x, y, r;
};
std::vector<FoundCircle> CirclesOf(const TraceOutcome& t, int height) {
  std::optional<converters::RawVectorFile> file = converters::RawVectorFile::FromBytes(t.bytes);
  std::vector<FoundCircle> circles;
  if (!file) return circles;
  const std::vector<std::uint8_t> body = chainer::ConvertRecords(*file, 0, nullptr);
  const auto word = [&body](std::size_t at) {
    return static_cast<std::int16_t>(body[at] | (body[at + 1] << 8));
  };
  // VEC coordinates: half pixels, y up, from the origin a quarter of the image's size.
  const double originX = file->Header().Width() / 4, originY = file->Header().Height() / 4;
  for (std::size_t at = 0; at < body.size();) {
    const char kind = static_cast<char>(body[at]);
    if (kind == 'C' || kind == 'c') {
      const double x = (word(at + 4) + originX) / 2, y = (word(at + 6) + originY) / 2;
      circles.push_back({x, height - 1 - y, word(at + 2) / 2.0});
      at += 9;
      continue;
    }
    at += 2;
    while (at < body.size() && body[at] != 'e') at += body[at] == 'A' ? 7 : 5;
    ++at;
  }
  return circles;
}

// A closed polygon of `sides` sides 3 pixels wide about (150, 150), its
// corners alternately `even` and `odd` pixels from the centre.
void Polygon(Picture& p, int sides, double even, double odd) {
  const double step = 2 * 3.14159265358979323846 / sides;
  for (int k = 0; k < sides; ++k) {
    const double r0 = k % 2 ? odd : even, r1 = k % 2 ? even : odd;
    p.Line(150 + r0 * std::cos(k * step), 150 + r0 * std::sin(k * step),
           150 + r1 * std::cos((k + 1) * step), 150 + r1 * std::sin((k + 1) * step), 3);
  }
}

TEST(TracerRun, RingsThatLinesMeetAreOneCircle) {
  // Rings that other lines touch, cross or leave are traced in pieces that stop at the
  // junctions; they close into one circle when most of the circle is traced and the rest is
  // black, and the lines keep strokes of their own. Two arcs of one circle with white between
  // them, and an octagon that a line crosses, stay what they are.
  struct Case {
    const char* name;
    std::function<void(Picture&)> draw;
    bool circle;
  } cases[] = {
      {"ring with a lead",
       [](Picture& p) {
         p.Ring(150, 150, 30, 3);
         p.Line(180, 150, 260, 150, 3);
       },
       true},
      {"ring on a tangent line",
       [](Picture& p) {
         p.Ring(150, 150, 22, 2);
         p.Line(126, 60, 126, 240, 4);
       },
       true},
      {"ring crossed by a diameter",
       [](Picture& p) {
         p.Ring(150, 150, 30, 3);
         p.Line(100, 150, 200, 150, 2);
       },
       true},
      {"ring crossed by centre marks",
       [](Picture& p) {
         p.Ring(150, 150, 30, 3);
         p.Line(110, 150, 190, 150, 2);
         p.Line(150, 110, 150, 190, 2);
       },
       true},
      {"ring crossed by a wider line",
       [](Picture& p) {
         p.Ring(150, 150, 19, 5);
         p.Line(100, 135, 200, 165, 6);
       },
       true},
      {"small ring that a wider line crosses and ends just beyond",
       [](Picture& p) {
         p.Ring(150, 150, 13.2, 3);
         p.Line(125, 142, 178, 157, 6);
       },
       true},
      {"two arcs of one circle",
       [](Picture& p) {
         Picture arcs(p.width, p.height);
         arcs.Ring(150, 150, 30, 3);
         for (int y = 0; y < p.height; ++y) {
           for (int x = 0; x < p.width; ++x) {
             const double a = std::atan2(y - 150.0, x - 150.0) * 180 / 3.14159265358979323846;
             if (arcs.At(x, y) && std::fabs(std::fabs(a) - 90) > 30) p.Set(x, y);
           }
         }
       },
       false},
      {"octagon crossed by a diameter",
       [](Picture& p) {
         Polygon(p, 8, 30, 30);
         p.Line(100, 150, 200, 150, 2);
       },
       false},
      {"hexagon crossed by a wider line",
       [](Picture& p) {
         Polygon(p, 6, 30, 30);
         p.Line(90, 132, 210, 168, 7);
       },
       false},
      {"polygon of many short sides crossed by a wider line",
       [](Picture& p) {
         Polygon(p, 12, 25, 30);
         p.Line(90, 132, 210, 168, 7);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(300, 300);
    c.draw(p);
    const TraceOutcome t = Trace(p);
    const std::vector<FoundCircle> circles = CirclesOf(t, p.height);
    const bool found = std::any_of(circles.begin(), circles.end(), [](const FoundCircle& f) {
      return std::hypot(f.x - 150, f.y - 150) <= 1.5 && f.r > 10;
    });
    EXPECT_EQ(found, c.circle);
    if (c.circle) {
      EXPECT_GE(Ordinary(t), 2) << "the lines keep their own strokes";
    }
  }
}

// A 1-pixel ring of radius 24 as scanned, centred on column 27.9 and row
// 24.1: the scan kept none of its pixels over five to seven pixels at its
// upper diagonals.
const char* const kScannedThinRing[] = {
    "........................##########........................",
    "....................##............###.....................",
    ".................###..................##..................",
    "...............###.....................##.................",
    "..............##..........................................",
    "..........................................................",
    "..........................................................",
    "..........................................................",
    "..........................................................",
    "...............................................#..........",
    "........#.......................................#.........",
    ".......##.......................................#.........",
    ".......#.........................................#........",
    "......#..........................................##.......",
    "......#...........................................#.......",
    ".....#............................................#.......",
    ".....#.............................................#......",
    ".....#.............................................#......",
    "....#..............................................#......",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    "....#...............................................#.....",
    ".....#.............................................#......",
    ".....#.............................................#......",
    "...................................................#......",
    "......#...........................................#.......",
    "......#...................................................",
    ".......#.........................................#........",
    ".......#........................................##........",
    "........#.......................................#.........",
    ".........#.....................................#..........",
    ".........##...................................##..........",
    "..........##.................................##...........",
    "...........##...............................##............",
    "............##.............................##.............",
    "..............#...........................................",
    "...............##.......................##................",
    ".................##...................##..................",
    "...................###.............###....................",
    "......................#############.......................",
};
void DrawScannedThinRing(Picture& p, int left, int top) {
  for (int row = 0; row < int(std::size(kScannedThinRing)); ++row) {
    for (int col = 0; kScannedThinRing[row][col] != 0; ++col) {
      if (kScannedThinRing[row][col] == '#') p.Set(left + col, top + row);
    }
  }
}

// A thin ring whose scan kept nothing over a few pixels at its diagonals
// (a 1-pixel ring of radius 24 as scanned), too far for its pieces to be
// linked, is still one circle, and so is a small ring with one white break
// at a diagonal of up to a third of its radius; a thin arc that stops a
// sixth of the circle short, or a small ring whose break is longer, stays
// open.
TEST(TracerRun, ThinRingsWithShortBreaksCloseAndArcsStayOpen) {
  constexpr double kPi = 3.14159265358979323846;

  for (const auto& [length, circle] : {std::pair{6.5, true}, std::pair{8.0, false}}) {
    SCOPED_TRACE(::testing::Message() << "ring of radius 15, a break of " << length << " px");
    Picture p(120, 120);
    p.Ring(60, 60, 15, 1.2);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const double d = std::hypot(x - 60.0, y - 60.0);
        const double along =
            d * std::remainder(std::atan2(y - 60.0, x - 60.0) + 3 * kPi / 4, 2 * kPi);
        if (std::fabs(along) <= length / 2) p.pixels[std::size_t(y) * 120 + std::size_t(x)] = 0;
      }
    }
    EXPECT_EQ(CirclesOf(Trace(p), p.height).size(), circle ? 1u : 0u);
  }

  {
    SCOPED_TRACE("scanned ring broken at its diagonals");
    Picture p(100, 100);
    DrawScannedThinRing(p, 20, 20);
    const std::vector<FoundCircle> circles = CirclesOf(Trace(p), p.height);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_NEAR(circles[0].x, 48, 1);
    EXPECT_NEAR(circles[0].y, 44, 1);
    EXPECT_NEAR(circles[0].r, 24, 1);
  }
  {
    SCOPED_TRACE("arc a sixth of the circle short");
    Picture p(120, 120);
    p.Ring(60, 60, 24, 1.2);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const double d = std::hypot(x - 60.0, y - 60.0);
        const double along = d * std::remainder(std::atan2(y - 60.0, x - 60.0) + kPi / 2, 2 * kPi);
        if (std::fabs(along) <= 12.5) p.pixels[std::size_t(y) * 120 + std::size_t(x)] = 0;
      }
    }
    EXPECT_TRUE(CirclesOf(Trace(p), p.height).empty());
  }
}

// Small 1-pixel rings as scanned: the scan kept none of their pixels over
// two to four pixels where they run diagonally. The first, of radius 5.8
// centred on column 8.4 and row 5.5, lost all four diagonals; the second, of
// radius 4.3 centred on column 7.8 and row 4, two of them; the third, of
// radius 4.1 centred on column 7 and row 3.9, two short stretches at its top.
const char* const kScannedSmallRing[] = {
    ".......#####.....", ".....#...........", ".................", "...#.............",
    "...#..........#..", "...#..........#..", "...#..........#..", "...#..........#..",
    "...#.............", ".................", ".................", ".......#####.....",
};
const char* const kScannedSmallerRing[] = {
    "......#####....", ".....#.........", "....#.......#..", "....#.......#..", "....#.......#..",
    "....#.......#..", "...........##..", "...........#...", ".......####....",
};
const char* const kScannedSmallestRing[] = {
    ".....#####.....", "..........#....", "...............", "...#.......#...", "...#.......#...",
    "...#.......#...", "...##.....##...", "....##...##....", ".....#####.....",
};

// A small thin ring broken at its diagonals leaves pieces each too short to
// be a ring alone; together they are one circle. The same pieces with those
// of one side or of the top and bottom left out stay open.
TEST(TracerRun, SmallThinRingsBrokenAtTheirDiagonalsAreOneCircle) {
  struct Fixture {
    const char* const* rows;
    int count;
    double cx, cy, r;  // the ring, in the fixture's pixels
  };
  const Fixture small{kScannedSmallRing, int(std::size(kScannedSmallRing)), 8.4, 5.5, 5.8};
  const Fixture smaller{kScannedSmallerRing, int(std::size(kScannedSmallerRing)), 7.8, 4, 4.3};
  const Fixture smallest{kScannedSmallestRing, int(std::size(kScannedSmallestRing)), 7, 3.9, 4.1};
  struct Case {
    const char* name;
    Fixture ring;
    int columns;               // the fixture's columns drawn, from the left
    std::vector<int> leftOut;  // the fixture's rows left out
    bool circle;
  } cases[] = {
      {"broken at all four diagonals", small, 17, {}, true},
      {"broken at two diagonals", smaller, 15, {}, true},
      {"traced a little inside its radius of 4 pixels", smallest, 15, {}, true},
      {"its right side left out", small, 12, {}, false},
      {"its top and bottom left out", small, 17, {0, 11}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(60, 60);
    for (int row = 0; row < c.ring.count; ++row) {
      if (std::find(c.leftOut.begin(), c.leftOut.end(), row) != c.leftOut.end()) continue;
      for (int col = 0; col < c.columns && c.ring.rows[row][col] != 0; ++col) {
        if (c.ring.rows[row][col] == '#') p.Set(20 + col, 20 + row);
      }
    }
    const std::vector<FoundCircle> circles = CirclesOf(Trace(p), p.height);
    const bool found = std::any_of(circles.begin(), circles.end(), [&](const FoundCircle& f) {
      return std::hypot(f.x - 20 - c.ring.cx, f.y - 20 - c.ring.cy) <= 1 &&
             std::fabs(f.r - c.ring.r) <= 1;
    });
    EXPECT_EQ(found, c.circle);
  }
}

// A 2-pixel ring of radius 6.85 as scanned, centred on column 22.4 and row
// 22.2, pressed against a 6-pixel bus line on its left, with a 6-pixel lead
// leaving it on its right: of its own it keeps only two short arcs, at its
// top and bottom.
const char* const kScannedPressedRing[] = {
    "...............######.........................",
    "...............######.........................",
    "...............######.........................",
    "..............#######.........................",
    "..............######..........................",
    "..............######..........................",
    "..............######..........................",
    "..............######..........................",
    "..............######..........................",
    "..............######..........................",
    "..............######..........................",
    "..............######..........................",
    ".............#######..........................",
    ".............######...........................",
    ".............#######.####.....................",
    ".............#############....................",
    ".............########...####..................",
    ".............#######......###.................",
    ".............######.......####................",
    ".............######........###................",
    ".............######........#######............",
    "............#######.......#################...",
    "............######........####################",
    "............######........####################",
    "............######........####################",
    "............######........####################",
    "............#######.......###.....############",
    "............########.....###.............#####",
    "............###############...................",
    "...........##############.....................",
    "...........######.............................",
    "...........######.............................",
    "...........######.............................",
    "...........##..##.............................",
    "...........######.............................",
    "...........######.............................",
    "...........######.............................",
    "...........######.............................",
    "..........######..............................",
    "..........######..............................",
    "..........######..............................",
    "..........######..............................",
    "..........######..............................",
    "..........######..............................",
    "..........######..............................",
    "..........######..............................",
};

// A small thin ring pressed against a wide bus line with a wide lead on its
// other side keeps only two short arcs of its own, and the lines' ink covers
// most of the rest of its circle: it is one circle, and the lines keep their
// strokes. The same arcs and lead with the bus line left out, the rest of
// their circle white, and a thin fillet in the corner of two wide lines are
// no circle.
TEST(TracerRun, SmallThinRingsPressedAgainstWideLinesAreOneCircle) {
  // The scanned ring at column 40 and row 100; its bus line and lead run on
  // beyond the fixture's edges.
  constexpr double kX = 40, kY = 100;
  auto busX = [](double row) { return 29.86 - 0.11548 * (row + 103.5); };
  auto leadY = [](double col) { return 22.95 + 0.11548 * (col - 29.06); };
  auto scanned = [&](Picture& p, int fromColumn, bool bus) {
    for (int row = 0; row < int(std::size(kScannedPressedRing)); ++row) {
      for (int col = fromColumn; kScannedPressedRing[row][col] != 0; ++col) {
        if (kScannedPressedRing[row][col] == '#') p.Set(int(kX) + col, int(kY) + row);
      }
    }
    if (bus) {
      p.Line(kX + busX(-100), kY - 100, kX + busX(0), kY, 6);
      p.Line(kX + busX(45), kY + 45, kX + busX(145), kY + 145, 6);
    }
    p.Line(kX + 45, kY + leadY(45), kX + 100, kY + leadY(100), 6);
  };
  struct Case {
    const char* name;
    std::function<void(Picture&)> draw;
    bool circle;
  } cases[] = {
      {"on a bus line, with a lead", [&](Picture& p) { scanned(p, 0, true); }, true},
      {"its arcs and lead alone", [&](Picture& p) { scanned(p, 19, false); }, false},
      {"a thin fillet in the corner of two wide lines",
       [&](Picture& p) {
         Picture ring(p.width, p.height);
         ring.Ring(kX + 22.4, kY + 22.2, 7, 2);
         for (int y = 0; y < p.height; ++y) {
           for (int x = 0; x < p.width; ++x) {
             if (ring.At(x, y) && x <= kX + 22.4 && y >= kY + 22.2) p.Set(x, y);
           }
         }
         p.Line(kX + 15.4, kY - 80, kX + 15.4, kY + 22.2, 6);
         p.Line(kX + 22.4, kY + 29.2, kX + 100, kY + 29.2, 6);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(150, 260);
    c.draw(p);
    const TraceOutcome t = Trace(p);
    const std::vector<FoundCircle> circles = CirclesOf(t, p.height);
    // Fitted to two short arcs, the circle is found within a pen's width.
    const bool found = std::any_of(circles.begin(), circles.end(), [&](const FoundCircle& f) {
      return std::hypot(f.x - kX - 22.4, f.y - kY - 22.2) <= 2 && std::fabs(f.r - 6.85) <= 1;
    });
    EXPECT_EQ(found, c.circle);
    if (c.circle) {
      EXPECT_GE(Ordinary(t), 2) << "the lines keep their own strokes";
    }
  }
}

// A thin ring that the first tile closes across its breaks is handed over
// to the next tile whole, and stays whole there although its breaks lie in
// that tile (columns 450 and on) over white.
TEST(TracerRun, ThinRingClosedByOneTileStaysWholeInTheNext) {
  Picture p(700, 120);
  DrawScannedThinRing(p, 408, 30);
  const std::vector<FoundCircle> circles = CirclesOf(Trace(p), p.height);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_NEAR(circles[0].x, 435.9, 1);
  EXPECT_NEAR(circles[0].r, 24, 1);
}

// A thin ring across a seam of the first tiles (columns 0 to 511 and 448
// on; rows from the top 0 to 479 and 416 on), reaching out of both tiles,
// whose pixels the scan left only as dots over a stretch left of the second
// tile or above it: the second tile gets the pieces handed over and tests
// that stretch on the first tile's pixels, and the ring is one circle. With
// the stretch white the pieces stay open.
TEST(TracerRun, RingsDottedOutsideTheTileThatClosesThemAreOneCircle) {
  constexpr double kPi = 3.14159265358979323846;
  struct Case {
    const char* name;
    bool rowSeam;        // across the first row seam, else the first column seam
    double at, r, from;  // centre (column or row), radius; the stretch: from
                         // this angle (degrees, rows down), 60 degrees on
    bool dotted;
  } cases[] = {
      {"ring of radius 36, dotted at its lower left", false, 480, 36, 100, true},
      {"ring of radius 44, dotted at its upper left", false, 480, 44, 200, true},
      {"ring of radius 60, dotted at its left", false, 470, 60, 150, true},
      {"ring of radius 60, white at its left", false, 470, 60, 150, false},
      {"ring of radius 60 across a row seam, dotted at its top", true, 448, 60, 240, true},
      {"ring of radius 44 across a row seam, dotted at its upper right", true, 438, 44, 300, true},
      {"ring of radius 60 across a row seam, white at its top", true, 448, 60, 240, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture p(c.rowSeam ? 300 : 1000, c.rowSeam ? 1000 : 300);
    const double cx = c.rowSeam ? 150 : c.at, cy = c.rowSeam ? c.at : 150;
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const double dx = x - cx, dy = y - cy;
        if (std::fabs(std::hypot(dx, dy) - c.r) > 0.74) continue;
        double a = std::atan2(dy, dx) * 180 / kPi;
        if (a < 0) a += 360;
        const bool stretch = a >= c.from && a <= c.from + 60;
        if (!stretch || (c.dotted && (x + y) % 3 == 0)) p.Set(x, y);
      }
    }
    const std::vector<FoundCircle> circles = CirclesOf(Trace(p), p.height);
    const bool found = std::any_of(circles.begin(), circles.end(), [&](const FoundCircle& f) {
      return std::hypot(f.x - cx, f.y - cy) <= 1.5 && std::fabs(f.r - c.r) <= 1.5;
    });
    EXPECT_EQ(found, c.dotted);
  }
}

// Rings that lines meet, beside a tile seam or not: the first tile (columns
// 0 to 511) traces a ring there in pieces cut at its edge, and the next (from
// column 448) gets the pieces handed over. A ring whose unexplained part lies
// left of the next tile, where the first tile's strokes show it black, is one
// circle; so is a ring whose trace ran on into a line that touches it
// tangentially, and that line keeps its stroke to both its ends. A ring with
// a stretch of white where it leaves the first tile, and an arc running on
// into its tangent line with the rest of its circle white, stay open.
TEST(TracerRun, RingsMetByLinesAtATileSeamAreOneCircle) {
  constexpr double kPi = 3.14159265358979323846;
  struct Ring {
    double cx, cy, r, w;
  };
  // A tangent line in this direction (radians, rows down; none when
  // negative), its centreline this far outside the ring's, reaching this far
  // back and ahead of the point where it touches the ring.
  struct Tangent {
    double at = -1, off = 0, back = 0, ahead = 0;
  };
  struct Case {
    const char* name;
    Ring ring;
    std::vector<std::array<double, 4>> lines;  // ends as offsets from the centre
    Tangent tangent;
    std::array<double, 2> white;  // degrees (rows down) of the circle left white
    bool circle;
  };
  const std::vector<std::array<double, 4>> bus = {{69, -120.8, -135.1, 33.4},
                                                  {33, 43.7, 94.2, 124.8}};
  const Case cases[] = {
      {"ring on a bus line with a lead, its rest left of the next tile",
       {490, 150, 55, 5},
       bus,
       {},
       {0, 0},
       true},
      {"ring running on into a tangent line",
       {150, 150, 30, 2},
       {},
       {0.56, 0.5, 110, 110},
       {0, 0},
       true},
      {"wider ring running on into a tangent line",
       {150, 150, 40, 3},
       {},
       {0.3, 0.5, 110, 110},
       {0, 0},
       true},
      {"ring running on into a tangent line over the first tile's edge",
       {494.5, 150, 30, 3},
       {},
       {0.56, -0.5, 110, 110},
       {0, 0},
       true},
      {"ring that a line leaves tangentially, its short end traced only with the ring",
       {150, 150, 24, 3},
       {},
       {0.3, 0.5, 30, 90},
       {0, 0},
       true},
      {"arc running on into a tangent line, the rest of its circle white",
       {150, 150, 30, 2},
       {},
       {0.56, 0.5, 110, 110},
       {250, 340},
       false},
      {"ring on a bus line, white where it leaves the first tile",
       {490, 150, 55, 5},
       bus,
       {},
       {170, 190},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Ring& g = c.ring;
    Picture p(1000, 300);
    p.Ring(g.cx, g.cy, g.r, g.w);
    for (int y = 0; y < p.height && c.white[1] > c.white[0]; ++y) {
      for (int x = 0; x < p.width; ++x) {
        double a = std::atan2(y - g.cy, x - g.cx) * 180 / kPi;
        if (a < 0) a += 360;
        if (a >= c.white[0] && a <= c.white[1]) {
          p.pixels[std::size_t(y) * 1000 + std::size_t(x)] = 0;
        }
      }
    }
    std::vector<std::array<double, 4>> lines = c.lines;
    if (const Tangent& t = c.tangent; t.at >= 0) {
      const double ux = std::cos(t.at), uy = std::sin(t.at), d = g.r + t.off;
      const double fx = -uy * d, fy = ux * d;
      lines.push_back({fx - ux * t.back, fy - uy * t.back, fx + ux * t.ahead, fy + uy * t.ahead});
    }
    for (const auto& l : lines) p.Line(g.cx + l[0], g.cy + l[1], g.cx + l[2], g.cy + l[3], g.w);
    const TraceOutcome t = Trace(p);
    const std::vector<FoundCircle> circles = CirclesOf(t, p.height);
    const bool found = std::any_of(circles.begin(), circles.end(), [&](const FoundCircle& f) {
      return std::hypot(f.x - g.cx, f.y - g.cy) <= 1.5 && std::fabs(f.r - g.r) <= 1.5;
    });
    EXPECT_EQ(found, c.circle);
    for (const auto& l : lines) {
      EXPECT_LE(NearestCentre(t, p.height, g.cx + l[0], g.cy + l[1]), 3.5);
      EXPECT_LE(NearestCentre(t, p.height, g.cx + l[2], g.cy + l[3]), 3.5);
    }
  }
}

// The bulges (tan of a quarter of the included angle) of every arc entry of
// the polylines Chainer makes of a trace, one list per polyline.
std::vector<std::vector<double>> ArcBulgesOf(const TraceOutcome& t) {
  std::optional<converters::RawVectorFile> file = converters::RawVectorFile::FromBytes(t.bytes);
  std::vector<std::vector<double>> polylines;
  if (!file) return polylines;
  const std::vector<std::uint8_t> body = chainer::ConvertRecords(*file, 0, nullptr);
  for (std::size_t at = 0; at < body.size();) {
    if (body[at] == 'C' || body[at] == 'c') {
      at += 9;
      continue;
    }
    auto& bulges = polylines.emplace_back();
    for (at += 2; at < body.size() && body[at] != 'e'; at += body[at] == 'A' ? 7 : 5) {
      if (body[at] == 'A') {
        bulges.push_back(static_cast<std::int16_t>(body[at + 1] | (body[at + 2] << 8)) / 10000.0);
      }
    }
    ++at;
  }
  return polylines;
}

TEST(TracerRun, RoundedCornersAndSlotEndsAreWholeArcs) {
  // Lines joined tangentially by arcs, as one closed stroke each: a rounded rectangle's four
  // quarter circles and a slot's two half circles come out as one arc each, however the
  // trace went round (its seam is moved off the arcs), and the sides as lines.
  Picture p(400, 300);
  auto arc = [&p](double cx, double cy, double r, double from, double sweep, double w) {
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        const double a = std::atan2(y - cy, x - cx) * 180 / 3.14159265358979323846;
        if (std::fmod(a - from + 720, 360) <= sweep &&
            std::fabs(std::hypot(x - cx, y - cy) - r) <= w / 2 - 0.01) {
          p.Set(x, y);
        }
      }
    }
  };
  p.Line(55, 40, 185, 40, 3);
  p.Line(55, 140, 185, 140, 3);
  p.Line(40, 55, 40, 125, 3);
  p.Line(200, 55, 200, 125, 3);
  arc(185, 55, 15, 270, 90, 3);
  arc(185, 125, 15, 0, 90, 3);
  arc(55, 125, 15, 90, 90, 3);
  arc(55, 55, 15, 180, 90, 3);
  p.Line(260, 200, 340, 200, 3);
  p.Line(260, 240, 340, 240, 3);
  arc(340, 220, 20, 270, 180, 3);
  arc(260, 220, 20, 90, 180, 3);
  std::vector<std::vector<double>> polylines = ArcBulgesOf(Trace(p));
  ASSERT_EQ(polylines.size(), 2u);
  std::sort(polylines.begin(), polylines.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
  ASSERT_EQ(polylines[0].size(), 4u) << "the rounded rectangle's corners";
  for (double b : polylines[0]) EXPECT_NEAR(std::fabs(b), 0.41, 0.15);  // quarter circles
  ASSERT_EQ(polylines[1].size(), 2u) << "the slot's ends";
  for (double b : polylines[1]) EXPECT_NEAR(std::fabs(b), 1.0, 0.15);  // half circles
}

TEST(TracerRun, BlobAcrossATileSeamIsTracedOnBothSides) {
  Picture p(1000, 300);
  p.Rect(430, 100, 470, 140);
  TraceOutcome t = Trace(p);
  EXPECT_EQ(Ordinary(t), 0);
  Extent e = HorizontalExtent(t, /*residueOnly=*/false);
  EXPECT_LE(e.minX, 431);
  EXPECT_GE(e.maxX, 469);
}

// The end points of a trace's ordinary strokes, in picture pixels (y from the top).
struct PictureEnd {
  double x, y;
};
std::vector<PictureEnd> StrokeEnds(const TraceOutcome& t, int height) {
  std::vector<PictureEnd> ends;
  for (const auto& s : t.strokes) {
    if (s.residue || s.centres.empty()) continue;
    for (const auto& c : {s.centres.front(), s.centres.back()}) {
      ends.push_back({c.x / 8.0, height - 1 - c.y / 8.0});
    }
  }
  return ends;
}

// How far the nearest of `ends` lies from `e`.
double NearestEnd(const std::vector<PictureEnd>& ends, PictureEnd e) {
  double best = 1e9;
  for (const PictureEnd& q : ends) best = std::min(best, std::hypot(q.x - e.x, q.y - e.y));
  return best;
}

// How far the traced ends lie from the drawn ones, nearest first.
std::vector<double> SortedEndErrors(const std::vector<PictureEnd>& truth, const TraceOutcome& t,
                                    int height) {
  const std::vector<PictureEnd> ends = StrokeEnds(t, height);
  std::vector<double> errors;
  for (const PictureEnd& e : truth) errors.push_back(NearestEnd(ends, e));
  std::sort(errors.begin(), errors.end());
  return errors;
}

TEST(TracerRun, FreeEndsLieHalfAWidthInsideTheTipOfTheirInk) {
  // Lines drawn with a round pen end half their width inside the ink's tip. Widths 3 to 8 at
  // six slopes: the traced ends lie there (a median within 0.6 px, none off by 2 px), where
  // the end stages alone stopped up to half a width beyond. The stem of a T keeps its end at
  // the bar's centre line: the black ahead of it is no tip.
  Picture p(900, 520);
  using End = PictureEnd;
  std::vector<End> truth;
  int row = 0;
  for (const double w : {3.0, 4.0, 5.0, 6.0, 8.0}) {
    int column = 0;
    for (const double degrees : {0.0, 9.0, 27.0, 45.0, 63.0, 90.0}) {
      const double a = degrees * 3.14159265358979323846 / 180;
      const double cx = 70 + 140 * column++, cy = 50 + 90 * row;
      const End from{cx - 32 * std::cos(a), cy - 32 * std::sin(a)};
      const End to{cx + 32 * std::cos(a), cy + 32 * std::sin(a)};
      p.Line(from.x, from.y, to.x, to.y, w);
      truth.push_back(from);
      truth.push_back(to);
    }
    ++row;
  }
  p.Line(300, 470, 600, 470, 6);  // the bar of a T, its stem ending on the bar's centre line
  p.Line(450, 400, 450, 470, 4);
  const std::vector<End> ends = StrokeEnds(Trace(p), p.height);
  auto nearest = [&ends](End e) { return NearestEnd(ends, e); };
  std::vector<double> errors;
  for (const End& e : truth) errors.push_back(nearest(e));
  std::sort(errors.begin(), errors.end());
  EXPECT_LE(errors[errors.size() / 2], 0.6);
  EXPECT_LT(errors.back(), 2.0);
  EXPECT_LE(nearest({450, 470}), 1.5);
}

TEST(TracerRun, FreeEndsLieAtTheCentreOfTheirCapWithinAQuarterPixel) {
  // The tip of one ray through the ink is known to a pixel; the cap's whole black area gives
  // the end far finer, and the stored end keeps it. Widths 2 to 8, ends at fractions of a
  // pixel along twelve slopes: the median end lies within a quarter pixel of the drawn one
  // (the tip of one ray alone left it half a pixel off), nine in ten within three quarters.
  Picture p(1000, 640);
  using End = PictureEnd;
  std::vector<End> truth;
  int row = 0;
  for (const double w : {2.0, 3.0, 4.0, 5.0, 6.0, 8.0}) {
    for (int column = 0; column < 12; ++column) {
      const double a = (7.0 + 29.0 * column) * 3.14159265358979323846 / 180;
      const double cx = 45 + 80 * column, cy = 50 + 90 * row;
      const double half = 24 + 0.137 * column + 0.29 * row;
      const End from{cx - half * std::cos(a), cy - half * std::sin(a)};
      const End to{cx + (half + 0.41) * std::cos(a), cy + (half + 0.41) * std::sin(a)};
      p.Line(from.x, from.y, to.x, to.y, w);
      truth.push_back(from);
      truth.push_back(to);
    }
    ++row;
  }
  const std::vector<double> errors = SortedEndErrors(truth, Trace(p), p.height);
  EXPECT_LE(errors[errors.size() / 2], 0.25);
  EXPECT_LT(errors[errors.size() * 9 / 10], 0.75);
}

TEST(TracerRun, FreeEndsOfArcsLieAtTheCentreOfTheirCap) {
  // The cap of a curved stroke is measured along and across its end circle: a band along the
  // tangent would leave the ink of a tight arc on its inner side. Arcs of radius 12 to 20 px,
  // widths 5 to 8, ends at fractions of a pixel: the median end lies within 0.3 px of the
  // drawn one, nine in ten within three quarters (along the tangent: 0.37 and 0.81 px).
  Picture p(640, 400);
  using End = PictureEnd;
  std::vector<End> truth;
  // A round pen along an arc: within half the width of its centre line or of an end.
  auto arc = [&p](double cx, double cy, double r, double from, double sweep, double w) {
    const int reach = int(r + w) + 1;
    for (int y = int(cy) - reach; y <= int(cy) + reach; ++y) {
      for (int x = int(cx) - reach; x <= int(cx) + reach; ++x) {
        const double a = std::remainder(std::atan2(y - cy, x - cx) - from - sweep / 2,
                                        2 * 3.14159265358979323846);
        double d = std::fabs(std::hypot(x - cx, y - cy) - r);
        if (std::fabs(a) > sweep / 2) {
          d = std::min(
              std::hypot(x - cx - r * std::cos(from), y - cy - r * std::sin(from)),
              std::hypot(x - cx - r * std::cos(from + sweep), y - cy - r * std::sin(from + sweep)));
        }
        if (d <= w / 2 - 0.01) p.Set(x, y);
      }
    }
  };
  int row = 0;
  for (const double w : {5.0, 6.0, 8.0}) {
    int column = 0;
    for (const double r : {12.0, 14.5, 17.0, 20.0}) {
      for (const double from : {0.3, 2.1}) {
        const double cx = 40 + 75 * column++, cy = 60 + 120 * row;
        const double sweep = 2.4 + 0.07 * column;
        arc(cx, cy, r, from, sweep, w);
        truth.push_back({cx + r * std::cos(from), cy + r * std::sin(from)});
        truth.push_back({cx + r * std::cos(from + sweep), cy + r * std::sin(from + sweep)});
      }
    }
    ++row;
  }
  const std::vector<double> errors = SortedEndErrors(truth, Trace(p), p.height);
  EXPECT_LE(errors[errors.size() / 2], 0.3);
  EXPECT_LT(errors[errors.size() * 9 / 10], 0.75);
}

TEST(TracerRun, AThinEndGoesOnOverTheSpecksOfItsFadedTail) {
  // A line of a pixel fades at its tip when scanned and leaves its last stretch as specks a
  // few pixels apart: the end goes on over them to the last. Specks off the line's course,
  // beyond more than a scan's break of white, or beyond a wide line's end are no tail of it.
  struct Case {
    double width, gap, aside;  // the line's width; white before each speck; specks off course
    bool onTail;
  };
  for (const Case c : {Case{1.2, 3, 0, true}, Case{1.2, 2, 0.5, true}, Case{1.2, 3, 3, false},
                       Case{1.2, 6, 0, false}, Case{4, 3, 0, false}}) {
    SCOPED_TRACE(::testing::Message()
                 << "width " << c.width << ", gaps " << c.gap << ", aside " << c.aside);
    Picture p(200, 120);
    const double slope = 0.1, ux = 1 / std::hypot(1.0, slope), uy = slope * ux;
    const PictureEnd end{120, 60 + 80 * slope};
    p.Line(40, 60, end.x, end.y, c.width);
    PictureEnd last = end;
    double along = c.width / 2;
    for (int k = 0; k < 3; ++k) {
      along += c.gap + 0.5;
      const int x = int(std::lround(end.x + along * ux - c.aside * uy));
      const int y = int(std::lround(end.y + along * uy + c.aside * ux));
      p.Set(x, y);
      p.Set(x + 1, y);
      last = {x + 0.5, double(y)};
      along += 1.5;
    }
    const std::vector<PictureEnd> ends = StrokeEnds(Trace(p), p.height);
    if (c.onTail) {
      EXPECT_LE(NearestEnd(ends, last), 1.5);
    } else {
      EXPECT_LE(NearestEnd(ends, end), 1.5);
    }
  }
}

// The ordinary strokes of a trace as polylines in picture pixels (y from
// the top), moved by (-dx, -dy).
std::vector<std::vector<std::pair<double, double>>> StrokePolylines(const TraceOutcome& t,
                                                                    int height, int dx, int dy) {
  std::vector<std::vector<std::pair<double, double>>> lines;
  for (const auto& s : t.strokes) {
    if (s.residue) continue;
    auto& line = lines.emplace_back();
    for (const auto& c : s.centres) line.push_back({c.x / 8.0 - dx, height - 1 - c.y / 8.0 - dy});
  }
  return lines;
}

// The farthest any point of `a` lies from the polyline `b`.
double FarthestFrom(const std::vector<std::pair<double, double>>& a,
                    const std::vector<std::pair<double, double>>& b) {
  double farthest = 0;
  for (auto [px, py] : a) {
    double nearest = 1e9;
    for (std::size_t i = 0; i < b.size(); ++i) {
      auto [ax, ay] = b[i];
      auto [bx, by] = b[i + 1 < b.size() ? i + 1 : i];
      const double lx = bx - ax, ly = by - ay, l2 = lx * lx + ly * ly;
      const double u = l2 > 0 ? std::clamp(((px - ax) * lx + (py - ay) * ly) / l2, 0.0, 1.0) : 0;
      nearest = std::min(nearest, std::hypot(px - ax - u * lx, py - ay - u * ly));
    }
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

TEST(TracerRun, TheSameDrawingShiftedGivesTheSameStrokesShifted) {
  // Thin lines broken into short pieces, a slanted line, a ring and a T junction, drawn
  // at offsets that are no multiples of the linking grid's cells or of the tiles' step: the
  // strokes come out the same, moved by the offset, each within half a pixel of its fellow,
  // ends included (they lie at the centre of their ink's cap, wherever the seed rows and
  // columns cross it). An odd column offset can still change which pieces of a broken thin
  // line are linked: the column offsets are even.
  Picture drawing(400, 300);
  for (int k = 0; k < 15; ++k) {
    const double t0 = k / 15.0, t1 = t0 + 8.0 / 183;
    drawing.Line(20 + 180 * t0, 30 + 30 * t0, 20 + 180 * t1, 30 + 30 * t1, 1.6);
  }
  for (double x = 130; x + 6 < 290; x += 14)
    drawing.Line(x, 80 + 0.2 * x, x + 6, 81.2 + 0.2 * x, 1.6);
  drawing.Line(30, 200, 120, 170, 4);
  drawing.Ring(80, 120, 25, 2.2);
  drawing.Line(150, 150, 260, 150, 3);
  drawing.Line(205, 150, 205, 210, 3);
  auto draw = [&drawing](int dx, int dy) {
    Picture p(400, 300);
    for (int y = 0; y + dy < p.height; ++y) {
      for (int x = 0; x + dx < p.width; ++x) {
        if (drawing.At(x, y)) p.Set(x + dx, y + dy);
      }
    }
    return p;
  };
  const auto base = StrokePolylines(Trace(draw(0, 0)), 300, 0, 0);
  ASSERT_GE(base.size(), 4u);
  for (const auto& [dx, dy] :
       {std::pair{6, 3}, std::pair{30, 45}, std::pair{62, 13}, std::pair{100, 77}}) {
    SCOPED_TRACE(::testing::Message() << "shifted by " << dx << ", " << dy);
    const auto shifted = StrokePolylines(Trace(draw(dx, dy)), 300, dx, dy);
    ASSERT_EQ(shifted.size(), base.size());
    for (const auto& line : shifted) {
      // Its fellow: the base stroke nearest along the whole line, ends left out.
      const std::vector<std::pair<double, double>> inner(line.begin() + 1, line.end() - 1);
      double best = 1e9;
      const std::vector<std::pair<double, double>>* fellow = nullptr;
      for (const auto& candidate : base) {
        const std::vector<std::pair<double, double>> candidateInner(candidate.begin() + 1,
                                                                    candidate.end() - 1);
        const double apart =
            std::max(FarthestFrom(inner, candidate), FarthestFrom(candidateInner, line));
        if (apart < best) best = apart, fellow = &candidate;
      }
      ASSERT_TRUE(fellow);
      EXPECT_LE(best, 0.5) << "stroke from " << line.front().first << ", " << line.front().second
                           << " to " << line.back().first << ", " << line.back().second;
      EXPECT_LE(FarthestFrom({line.front(), line.back()}, *fellow), 0.5);
    }
  }
}

TEST(TracerRun, SameInputGivesTheSameFile) {
  Picture p(700, 600);
  p.Line(20, 20, 680, 580, 2);
  p.Ring(300, 300, 100, 5);
  p.Rect(500, 100, 560, 160);
  TraceOutcome a = Trace(p);
  TraceOutcome b = Trace(p);
  ASSERT_GT(a.bytes.size(), 512u);
  // Everything after the RLC path (which names each run's own directory).
  EXPECT_TRUE(
      std::equal(a.bytes.begin() + 256, a.bytes.end(), b.bytes.begin() + 256, b.bytes.end()));
}

// Rows traced side by side give the file of one loop: strokes handed over
// across the seams, long lines along them that later tiles of the row above
// extend (the row below traces again), rings and filled shapes on tile
// corners, and enough strokes that serial numbers are renumbered.
TEST(TracerRun, ThreadsGiveTheFileOfOneThread) {
  Picture p(3700, 1300);
  for (int y : {440, 860}) p.Line(10, y, 3690, y + 3, 3);
  for (int x = 40; x < 3700; x += 150) p.Line(x, 20, x + 60, 1280, 2);
  for (int k = 0; k < 7; ++k) {
    p.Ring(448 * (k + 1), 416 * (k % 2 + 1) + 20, 30 + 10 * (k % 4), 3);
    p.Rect(448 * (k + 1) - 20, 416 * 2 - 30, 448 * (k + 1) + 40, 416 * 2 + 50);
  }
  for (int x = 60; x < 3640; x += 37) {
    for (int y = 100; y < 1200; y += 230) p.Line(x, y, x + 18, y + 11, 1);
  }
  TraceOutcome one = Trace(p, {}, 1);
  ASSERT_EQ(one.result, 1);
  ASSERT_GT(one.strokes.size(), 300u);
  for (int threads : {2, 3, 4}) {
    TraceOutcome many = Trace(p, {}, threads);
    ASSERT_EQ(many.result, 1);
    // Everything after the RLC path (which names each run's own directory).
    EXPECT_TRUE(std::equal(one.bytes.begin() + 256, one.bytes.end(), many.bytes.begin() + 256,
                           many.bytes.end()))
        << threads << " threads";
  }
}

TEST(TracerRun, MissingInputLeavesNoOutput) {
  platform::testing::ScopedDir dir;
  TracerHost host;
  EXPECT_EQ(RunTracer(host, {dir.File("vec_cfg.$$$"), dir.File("rrr.vrt")}), 0);
  EXPECT_FALSE(platform::FileExists(dir.File("rrr.vrt")));
  platform::WriteFileAtomically(dir.File("vec_cfg.$$$"),
                                testing::JobBytes(dir.File("none.rlc"), 0, 0, 9, 9));
  EXPECT_EQ(RunTracer(host, {dir.File("vec_cfg.$$$"), dir.File("rrr.vrt")}), 0);
  EXPECT_FALSE(platform::FileExists(dir.File("rrr.vrt")));
}

TEST(TracerRun, RegionOutsideTheImageGivesAHeaderOnlyFile) {
  Picture p(100, 100);
  p.Line(10, 50, 90, 50, 3);
  TraceOutcome t = Trace(p, {500, 500, 900, 900});
  EXPECT_EQ(t.result, 1);
  EXPECT_EQ(t.bytes.size(), 512u);
  TraceOutcome partly = Trace(p, {-100, -100, 60, 200});
  EXPECT_EQ(partly.result, 1);
  EXPECT_GE(Ordinary(partly), 1);
}

}  // namespace
}  // namespace tracer
