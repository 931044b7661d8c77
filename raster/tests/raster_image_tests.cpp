// The raster store: copy geometry, the darkest-pixel reduction checked
// against a direct computation, drawing at every zoom index checked pixel by
// pixel, and the private reduced-copy file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/image_dc.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/offset_dc.h"
#include "platform/progress.h"
#include "platform/recording_dc.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/tests/synthetic_image.h"
#include "raster/threshold.h"

namespace raster {
namespace {

using testing::PackedPixel;
using testing::SyntheticImage;

// Deterministic pseudo-random numbers for the fixtures.
class Random {
 public:
  // The C++ standard fixes the sequence mt19937 gives for a seed, so a failing pixel turns up
  // again in the next run.
  explicit Random(unsigned seed) : m_engine(seed) {}
  std::uint32_t operator()() { return static_cast<std::uint32_t>(m_engine()); }

 private:
  std::mt19937 m_engine;
};

// One table serves both directions: a reduced copy k takes factor k, and a zoom index of 0 or more
// magnifies by its factor. Index 1 is 2, index 2 is 3, index 4 is 6 and index 14 is 100. A
// negative k would become a huge index, so callers negate a reduction's zoom first.
std::uint32_t Factor(int k) { return kZoomFactors[static_cast<std::size_t>(k)]; }

// Copy k computed straight from the full image: each pixel the darkest of its block.
std::vector<int> DirectCopy(const SyntheticImage& image, int k) {
  // Sizes round up, so blocks cut by the right or bottom edge get a pixel too: 1000 columns at
  // factor 3 give 334, the last one holding a single source column.
  std::uint32_t f = Factor(k);
  std::uint32_t columns = (image.Width() + f - 1) / f;
  std::uint32_t rows = (image.Height() + f - 1) / f;
  std::vector<int> copy(std::size_t{columns} * rows, image.White());
  const auto white = static_cast<std::uint8_t>(image.White());
  for (std::uint32_t y = 0; y < image.Height(); ++y) {
    const std::uint8_t* row = image.RowValues(y);
    for (std::uint32_t x = 0; x < image.Width(); ++x) {
      // The copy starts out white, so white pixels have nothing to add. Lower values are darker,
      // and min keeps the darkest.
      if (row[x] == white) continue;
      int& target = copy[std::size_t{y / f} * columns + x / f];
      target = std::min<int>(target, row[x]);
    }
  }
  return copy;
}

// A 4-bit value is spread over the full range by 17, so 8 becomes 136 and 15 becomes 255. At 1
// bit, 1 is white.
platform::Color ColorOf(int value, int bpp) {
  if (bpp == 1) return value ? platform::kWhite : platform::kBlack;
  auto gray = static_cast<std::uint8_t>(bpp == 4 ? value * 17 : value);
  return platform::Rgb(gray, gray, gray);
}

// Drawing at zoom -k makes the image build copy k if it is not there yet, apart from copy 2 of an
// 8-bit image. The corners are inclusive, so 4 x 4 pixels are requested; what gets recorded is
// thrown away.
void Touch(CRasterImage& image, int zoom) {
  platform::RecordingDc dc;
  int quality = 1;
  image.Draw(dc, zoom, 0, 0, 3, 3, quality);
}

// Every stored copy must hold the darkest pixel of each block of the full image.
void ExpectCopiesMatch(const SyntheticImage& image) {
  for (int k = 1; k <= image.CopyCount(); ++k) {
    // Copy 2 of an 8-bit image is not stored: its pixels are sampled from copy 1 while drawing, so
    // there are no rows to read.
    if (k == 2 && image.Bpp() == 8) continue;
    SCOPED_TRACE("copy " + std::to_string(k));
    // The caller must have drawn at every reduction beforehand. A failure here leaves this
    // function but not the test that called it.
    ASSERT_EQ(image.Copy(k).built, 1);
    std::vector<int> expected = DirectCopy(image, k);
    const ReducedCopy& copy = image.Copy(k);
    std::vector<std::uint8_t> row(copy.stride);
    for (std::uint32_t y = 0; y < copy.rows; ++y) {
      ASSERT_TRUE(image.StoredRow(k, y, row.data()));
      for (std::uint32_t x = 0; x < copy.columns; ++x) {
        ASSERT_EQ(PackedPixel(row.data(), x, image.Bpp()),
                  expected[std::size_t{y} * copy.columns + x])
            << "at " << x << "," << y;
      }
      // Padding up to the stride is white.
      for (std::uint32_t x = copy.columns;
           x < copy.stride * 8 / static_cast<std::uint32_t>(image.Bpp()); ++x) {
        // At 1 bit, a copy of 30 columns with a stride of 4 bytes has room for 4 * 8 = 32 pixels,
        // so columns 30 and 31 are checked here.
        ASSERT_EQ(PackedPixel(row.data(), x, image.Bpp()), image.White());
      }
    }
  }
}

TEST(ReducedCopyGeometry, CountAndSizesFollowTheThirtyPixelRule) {
  struct Case {
    std::uint32_t width, height;
    int bpp;
    int copies;
    int probe;
    std::uint32_t columns, rows, stride;
  };
  // The shorter side must hold at least 30 whole blocks: 60 / 2 = 30 allows one copy, while 59
  // allows none, although its half would round up to 30. Strides of 1 and 4 bits are padded: 50
  // pixels at 1 bit need 7 bytes and get 8. An 8-bit row of 334 pixels stays at 334 bytes.
  const Case cases[] = {
      {30, 30, 1, 0, 0, 30, 30, 4},         {59, 59, 8, 0, 0, 59, 59, 59},
      {60, 60, 1, 1, 1, 30, 30, 4},         {1000, 700, 1, 9, 9, 50, 35, 8},
      {1000, 700, 8, 9, 2, 334, 234, 334},  {300, 300, 4, 6, 6, 30, 30, 16},
      {3000, 30000, 1, 14, 14, 30, 300, 4}, {3001, 3001, 4, 14, 13, 38, 38, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    SyntheticImage image(c.width, c.height, c.bpp);
    // Called directly, without Open, so the sizes are checked before rows are read or a file is
    // made.
    image.ComputeGeometry();
    EXPECT_EQ(image.CopyCount(), c.copies);
    EXPECT_EQ(image.Copy(c.probe).columns, c.columns);
    EXPECT_EQ(image.Copy(c.probe).rows, c.rows);
    if (c.probe > 0) {
      EXPECT_EQ(image.Copy(c.probe).stride, c.stride);
    }
  }
}

// The build order decides which copies exist as possible sources for the next one. Whatever source
// is picked, the pixels must come out the same.
struct ReductionCase {
  int bpp;
  CopyLayout layout;
  bool descending;  // build the copies from the smallest first
};

// The name is made of all three fields because GoogleTest needs a distinct name for each
// parameter, as in "bpp8_storedCopy0_smallestFirst".
std::string ReductionCaseName(const ::testing::TestParamInfo<ReductionCase>& info) {
  return "bpp" + std::to_string(info.param.bpp) +
         (info.param.layout == CopyLayout::kStoresCopy0 ? "_storedCopy0" : "_sourceCopy0") +
         (info.param.descending ? "_smallestFirst" : "_largestFirst");
}

class ReductionTest : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(ReductionTest, EveryCopyHoldsTheDarkestPixelOfItsBlock) {
  const ReductionCase& c = GetParam();
  SyntheticImage image(1000, 700, c.bpp, c.layout);
  Random random(7);
  const int white = image.White();
  // Mostly white with sparse dark pixels and some dense patches, so that
  // blocks of every size see both.
  image.Fill([&](std::uint32_t x, std::uint32_t y) {
    // Patches of 97 x 61 pixels take values from 0 to white.
    if ((x / 97 + y / 61) % 5 == 0)
      return static_cast<int>(random() % static_cast<unsigned>(white + 1));
    // Outside the patches about one pixel in 211 is dark. The remainder by white cannot be white
    // itself; at 1 bit it is 0, black.
    return random() % 211 == 0 ? static_cast<int>(random() % static_cast<unsigned>(white)) : white;
  });
  // The picture must be complete before Open, which already scans the rows once and builds copy 1
  // from them.
  ASSERT_EQ(image.Open("/x/dense.tif"), 1);
  ASSERT_EQ(image.CopyCount(), 9);
  // With nine copies, 10 - i turns i = 1 to 9 into zoom -9 to -1, so the smallest copy is built
  // while the larger ones, apart from copy 1, are still missing.
  for (int i = 1; i <= image.CopyCount(); ++i) Touch(image, c.descending ? -(10 - i) : -i);
  ExpectCopiesMatch(image);
}

// A fixture type of its own lets this large image run with three parameter sets instead of the
// eight of ReductionTest.
class LargeReductionTest : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(LargeReductionTest, ReducesUpToAHundred) {
  const ReductionCase& c = GetParam();
  // 3050 / 100 leaves 30 whole blocks, just enough for copy 14 with factor 100. Its 31st column
  // covers the 50 source columns left over.
  SyntheticImage image(3050, 3100, c.bpp, c.layout);
  Random random(11);
  for (int i = 0; i < 400; ++i) {
    image.At(random() % 3050, random() % 3100) =
        static_cast<std::uint8_t>(random() % static_cast<unsigned>(image.White()));
  }
  image.At(3049, 3099) = 0;  // the corner pixel lies in cut edge blocks of every copy
  ASSERT_EQ(image.Open("/x/large.tif"), 1);
  ASSERT_EQ(image.CopyCount(), 14);
  for (int i = 1; i <= 14; ++i) Touch(image, c.descending ? -(15 - i) : -i);
  ExpectCopiesMatch(image);
}

INSTANTIATE_TEST_SUITE_P(DepthsAndLayouts, ReductionTest,
                         ::testing::Values(ReductionCase{1, CopyLayout::kSourceIsCopy0, false},
                                           ReductionCase{1, CopyLayout::kSourceIsCopy0, true},
                                           ReductionCase{4, CopyLayout::kSourceIsCopy0, false},
                                           ReductionCase{4, CopyLayout::kSourceIsCopy0, true},
                                           ReductionCase{8, CopyLayout::kSourceIsCopy0, false},
                                           ReductionCase{8, CopyLayout::kSourceIsCopy0, true},
                                           ReductionCase{8, CopyLayout::kStoresCopy0, false},
                                           ReductionCase{8, CopyLayout::kStoresCopy0, true}),
                         ReductionCaseName);

INSTANTIATE_TEST_SUITE_P(DepthsAndLayouts, LargeReductionTest,
                         ::testing::Values(ReductionCase{1, CopyLayout::kSourceIsCopy0, false},
                                           ReductionCase{4, CopyLayout::kSourceIsCopy0, true},
                                           ReductionCase{8, CopyLayout::kStoresCopy0, true}),
                         ReductionCaseName);

TEST(ReducedCopies, SourceOfEachCopyFollowsTheDivisibilityRule) {
  // Copy 2 (factor 3) of a 1-bit image needs the source file; copy 4
  // (factor 6) then comes from copy 2, else from copy 1, without a scan.
  SyntheticImage viewedThird(400, 400, 1);
  ASSERT_EQ(viewedThird.Open("/x/a.tif"), 1);
  // This one scan belongs to Open and has built copy 1.
  EXPECT_EQ(viewedThird.scans, 1);
  Touch(viewedThird, -2);
  EXPECT_EQ(viewedThird.scans, 2);
  Touch(viewedThird, -4);
  EXPECT_EQ(viewedThird.scans, 2);

  SyntheticImage direct(400, 400, 1);
  ASSERT_EQ(direct.Open("/x/b.tif"), 1);
  Touch(direct, -4);
  EXPECT_EQ(direct.scans, 1);
  // Copy 2 is still missing, so copy 4 was made from copy 1, three of its pixels per side (6 = 2 *
  // 3).
  EXPECT_EQ(direct.Copy(2).built, 0);

  // An 8-bit image never stores copy 2: drawing it writes nothing.
  SyntheticImage gray(400, 400, 8);
  ASSERT_EQ(gray.Open("/x/c.tif"), 1);
  auto before = platform::FileSize(gray.ReducedCopyPath());
  Touch(gray, -2);
  EXPECT_EQ(gray.scans, 1);
  EXPECT_EQ(platform::FileSize(gray.ReducedCopyPath()), before);
}

// What logical pixel (x, y) must show at a zoom index: the copy's pixel
// (the 8-bit copy 2 sampled from copy 1), or white beyond the image.
class Expectation {
 public:
  // Holds a reference, so the image must outlive this object, and it must be open already, because
  // the visible size comes from its copy geometry. The pixels themselves come from DirectCopy
  // rather than from the stored copies, which keeps the check independent of them.
  Expectation(const SyntheticImage& image, int zoom) : m_image(image), m_zoom(zoom) {
    if (zoom < 0) {
      int k = -zoom;
      // For copy 2 at 8 bits the pixels come from copy 1 while the visible size stays that of copy
      // 2: an image 400 wide is sampled from 200 columns but shows 134.
      int built = (k == 2 && image.Bpp() == 8) ? 1 : k;
      m_copy = DirectCopy(image, built);
      m_columns = (image.Width() + Factor(built) - 1) / Factor(built);
      m_rows = (image.Height() + Factor(built) - 1) / Factor(built);
      m_sampled = built != k;
      m_visibleColumns = image.Copy(k).columns;
      m_visibleRows = image.Copy(k).rows;
    }
  }
  platform::Color At(int x, int y) const {
    int bpp = m_image.Bpp();
    if (m_zoom >= 0) {
      // A source pixel covers f x f logical ones: at zoom index 2, factor 3, logical column 7
      // shows source column 2.
      auto f = static_cast<int>(Factor(m_zoom));
      auto sx = static_cast<std::uint32_t>(x / f);
      auto sy = static_cast<std::uint32_t>(y / f);
      if (sx >= m_image.Width() || sy >= m_image.Height()) return platform::kWhite;
      return ColorOf(m_image.At(sx, sy), bpp);
    }
    // A negative position becomes a huge unsigned number, so the single comparison with the
    // visible size turns it white as well.
    auto sx = static_cast<std::uint32_t>(x);
    auto sy = static_cast<std::uint32_t>(y);
    if (sx >= m_visibleColumns || sy >= m_visibleRows) return platform::kWhite;
    if (m_sampled) {
      // Column sx of copy 2 stands for source columns 3 * sx to 3 * sx + 2. Its middle one, 3 * sx
      // + 1, lies in column (3 * sx + 1) / 2 of copy 1: sx 5 gives 16 / 2 = 8. At the edge this
      // can overshoot: with 400 columns, sx 133 gives 200, and min brings it back to 199.
      sx = std::min(m_columns - 1, (3 * sx + 1) / 2);
      sy = std::min(m_rows - 1, (3 * sy + 1) / 2);
    }
    return ColorOf(m_copy[std::size_t{sy} * m_columns + sx], bpp);
  }

 private:
  const SyntheticImage& m_image;
  int m_zoom;
  std::vector<int> m_copy;
  // The size of m_copy, used for indexing it; the visible size below differs from it when
  // sampling.
  std::uint32_t m_columns = 0;
  std::uint32_t m_rows = 0;
  std::uint32_t m_visibleColumns = 0;
  std::uint32_t m_visibleRows = 0;
  bool m_sampled = false;
};

// ColorOf yields grays, with three equal channels, so a correct drawing cannot contain this color
// and unpainted pixels stand out.
constexpr platform::Color kUntouched = platform::Rgb(255, 0, 255);

// Draws the inclusive rectangle and checks every pixel painted, and that the
// whole rectangle inside the scaled image was painted.
void ExpectDrawnCorrectly(SyntheticImage& image, int zoom, int left, int top, int right,
                          int bottom) {
  SCOPED_TRACE("zoom " + std::to_string(zoom) + " at " + std::to_string(left) + "," +
               std::to_string(top));
  // Draw may paint more than was asked for, for example from the start of a byte. The margin
  // catches such pixels instead of clipping them, so that they are checked too.
  constexpr int kMargin = 48;
  platform::Bitmap bitmap(right - left + 1 + 2 * kMargin, bottom - top + 1 + 2 * kMargin,
                          kUntouched);
  {
    platform::ImageDc target(bitmap);
    // Moves logical position (left - 48, top - 48) to the bitmap's corner; the loops below undo
    // the same shift.
    platform::OffsetDc dc(target, left - kMargin, top - kMargin);
    int quality = 1;
    ASSERT_EQ(image.Draw(dc, zoom, left, top, right, bottom, quality), 1);
    // Still 1 means the drawing was not done coarsely.
    EXPECT_EQ(quality, 1);
  }
  Expectation expected(image, zoom);
  auto scaledWidth = static_cast<int>(image.ScaledWidth(zoom));
  auto scaledHeight = static_cast<int>(image.ScaledHeight(zoom));
  for (int by = 0; by < bitmap.Height(); ++by) {
    for (int bx = 0; bx < bitmap.Width(); ++bx) {
      int x = bx + left - kMargin;
      int y = by + top - kMargin;
      platform::Color drawn = bitmap.PixelAt(bx, by);
      bool inRect = x >= left && x <= right && y >= top && y <= bottom;
      if (drawn == kUntouched) {
        // An unpainted pixel is accepted outside the rectangle or beyond the scaled image. A
        // painted one must be right wherever it lies, and beyond the image that means white.
        ASSERT_FALSE(inRect && x < scaledWidth && y < scaledHeight) << "missed " << x << "," << y;
        continue;
      }
      ASSERT_EQ(drawn, expected.At(x, y)) << "pixel " << x << "," << y;
    }
  }
}

class DrawTest : public ::testing::TestWithParam<int> {};

TEST_P(DrawTest, EveryZoomIndexPutsThePixelsAtTheirLogicalPositions) {
  const int bpp = GetParam();
  // 257 is one more than a multiple of 8, so the last byte of a 1-bit row holds one pixel and
  // seven padding bits; at 4 bits half of the last byte is padding. 193 rows hold 32 whole blocks
  // of factor 6, which allows four copies.
  SyntheticImage image(257, 193, bpp);
  Random random(3);
  const int white = image.White();
  image.Fill([&](std::uint32_t, std::uint32_t) {
    return random() % 3 == 0 ? static_cast<int>(random() % static_cast<unsigned>(white + 1))
                             : white;
  });
  image.paddingBits = 0x00;  // black padding in the rows must never show
  ASSERT_EQ(image.Open("/x/draw.tif"), 1);
  ASSERT_EQ(image.CopyCount(), 4);
  // Runs from the smallest copy through the full size, 0, up to a magnification of 100.
  for (int zoom = -image.CopyCount(); zoom <= 14; ++zoom) {
    auto width = static_cast<int>(image.ScaledWidth(zoom));
    auto height = static_cast<int>(image.ScaledHeight(zoom));
    // Starts at column 13, inside a byte at 1 bit.
    ExpectDrawnCorrectly(image, zoom, 13, 7, std::min(13 + 45, width + 10),
                         std::min(7 + 33, height + 10));
    // The bottom right corner: the last 21 columns and 17 rows, with 6 columns and 4 rows beyond
    // the image.
    ExpectDrawnCorrectly(image, zoom, std::max(0, width - 21), std::max(0, height - 17), width + 5,
                         height + 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, DrawTest, ::testing::Values(1, 4, 8));

TEST(Draw, StoredCopyZeroDrawsFromTheReducedCopyFile) {
  SyntheticImage image(120, 90, 8, CopyLayout::kStoresCopy0);
  // Neighbours differ by 7 across and by 13 down (modulo 256), so a shift by one column or row
  // changes the colors.
  image.Fill(
      [](std::uint32_t x, std::uint32_t y) { return static_cast<int>((x * 7 + y * 13) % 256); });
  ASSERT_EQ(image.Open("/x/gray.jpg"), 1);
  // At zoom -1 the image is just 60 x 45, so this rectangle reaches past its edges; at the other
  // three it lies inside.
  for (int zoom : {-1, 0, 2, 14}) ExpectDrawnCorrectly(image, zoom, 5, 3, 70, 50);
}

TEST(Draw, BandStartsAtTheByteOfTheLeftColumn) {
  SyntheticImage image(200, 200, 1);
  ASSERT_EQ(image.Open("/x/a.tif"), 1);
  platform::RecordingDc dc;
  int quality = 1;
  ASSERT_EQ(image.Draw(dc, -1, 13, 0, 40, 20, quality), 1);
  auto bands = dc.CallsOf(platform::DcCall::Kind::StretchBand);
  ASSERT_FALSE(bands.empty());
  // Column 13 lies in the second byte of the 1-bit row, which covers columns 8 to 15, so the band
  // begins at 8.
  EXPECT_EQ(bands[0].rect.left, 8);
}

TEST(Draw, BandsStayWithinTheirByteLimitAndTileTheRegion) {
  struct Case {
    int bpp;
    std::uint32_t width, height;
    CopyLayout layout;
    int zoom;
    std::size_t limit;
  };
  for (const Case& c : {Case{8, 400, 300, CopyLayout::kSourceIsCopy0, 14, 60000},
                        Case{8, 800, 600, CopyLayout::kStoresCopy0, 3, 65536},
                        Case{1, 2200, 1600, CopyLayout::kSourceIsCopy0, 0, 60000},
                        Case{4, 400, 300, CopyLayout::kSourceIsCopy0, 5, 60000}}) {
    SCOPED_TRACE(c.zoom);
    SyntheticImage image(c.width, c.height, c.bpp, c.layout);
    ASSERT_EQ(image.Open("/x/a.tif"), 1);
    platform::RecordingDc dc;
    int quality = 1;
    // A half-open rectangle of 2000 x 1500 that lies inside the scaled image in all four cases.
    // Draw takes inclusive corners, hence the - 1 on its right and bottom.
    const platform::Rect region{100, 50, 2100, 1550};
    ASSERT_EQ(image.Draw(dc, c.zoom, region.left, region.top, region.right - 1, region.bottom - 1,
                         quality),
              1);
    // The clipped bands must add up to 2000 * 1500 = 3,000,000 pixels. A gap lowers the sum and an
    // overlap raises it.
    long long covered = 0;
    for (const platform::DcCall& band : dc.CallsOf(platform::DcCall::Kind::StretchBand)) {
      // The division by 8 comes last, so that 1 and 4 bits do not round to zero: 2000 x 240 pixels
      // at 1 bit are 60000 bytes.
      std::size_t bytes = static_cast<std::size_t>(band.source.Width()) *
                          static_cast<std::size_t>(band.source.Height()) *
                          static_cast<std::size_t>(c.bpp) / 8;
      EXPECT_LE(bytes, c.limit);
      // Equal sizes mean that the rows are already magnified when handed over and the device has
      // nothing left to stretch.
      EXPECT_EQ(band.source.Width(), band.rect.Width());
      EXPECT_EQ(band.source.Height(), band.rect.Height());
      // A band may start left of the region, at a byte boundary, so just the part inside counts.
      int left = std::max(band.rect.left, region.left);
      int right = std::min(band.rect.right, region.right);
      int top = std::max(band.rect.top, region.top);
      int bottom = std::min(band.rect.bottom, region.bottom);
      if (right > left && bottom > top)
        covered += static_cast<long long>(right - left) * (bottom - top);
    }
    EXPECT_EQ(covered, static_cast<long long>(region.Width()) * region.Height());
  }
}

TEST(Draw, ArrowKeyDrawsMagnifiedViewsCoarselyFromCopyOne) {
  SyntheticImage image(200, 160, 8);
  image.Fill(
      [](std::uint32_t x, std::uint32_t y) { return static_cast<int>((x * 31 + y * 17) % 256); });
  ASSERT_EQ(image.Open("/x/a.tif"), 1);
  // The query is shared by the whole process, so the previous one is put back at the end. Until
  // then every draw in this test sees an arrow key held down.
  auto previous = platform::SetArrowKeyQuery([] { return true; });
  std::vector<int> copy1 = DirectCopy(image, 1);
  std::uint32_t columns = image.Copy(1).columns;
  platform::Bitmap bitmap(64, 64, kUntouched);
  int quality = 1;
  {
    platform::ImageDc dc(bitmap);
    ASSERT_EQ(image.Draw(dc, 1, 0, 0, 63, 63, quality), 1);
  }
  // 0 reports to the caller that the view was drawn coarsely.
  EXPECT_EQ(quality, 0);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      // Copy 1 halves the image and zoom index 1 doubles it, so a pixel of the copy covers 4 x 4
      // logical pixels: column 63 shows copy column 15, made from source columns 30 and 31.
      ASSERT_EQ(bitmap.PixelAt(x, y),
                ColorOf(copy1[std::size_t(y / 4) * columns + std::size_t(x / 4)], 8));
    }
  }
  // Reductions and images without coarse drawing keep full quality.
  quality = 1;
  platform::RecordingDc dc;
  image.Draw(dc, -1, 0, 0, 10, 10, quality);
  EXPECT_EQ(quality, 1);
  SyntheticImage stored(200, 160, 8, CopyLayout::kStoresCopy0);
  ASSERT_EQ(stored.Open("/x/a.jpg"), 1);
  stored.Draw(dc, 1, 0, 0, 10, 10, quality);
  EXPECT_EQ(quality, 1);
  // An image under 60 pixels has no copy 1: it draws from its rows at full quality.
  SyntheticImage small(45, 33, 1);
  small.Fill([](std::uint32_t x, std::uint32_t y) { return static_cast<int>((x + y) % 3 != 0); });
  ASSERT_EQ(small.Open("/x/small.tif"), 1);
  ASSERT_EQ(small.CopyCount(), 0);
  // At factor 3 the image measures 135 x 99, so the rectangle also takes in its right and bottom
  // edges. The helper itself requires quality to stay 1.
  ExpectDrawnCorrectly(small, 2, 0, 0, 140, 100);
  platform::SetArrowKeyQuery(previous);
}

TEST(Draw, ThresholdPreviewShowsTheBinarizedPicture) {
  for (int bpp : {4, 8}) {
    SCOPED_TRACE(bpp);
    SyntheticImage image(64, 64, bpp);
    image.Fill([&](std::uint32_t x, std::uint32_t) {
      return static_cast<int>(x % static_cast<std::uint32_t>(image.White() + 1));
    });
    ASSERT_EQ(image.Open("/x/a.tif"), 1);
    // Threshold and preview are settings outside the image. The preview is switched off straight
    // after drawing, or later draws would come out in black and white too.
    SetBinThreshold(100);
    SetThresholdPreview(true);
    platform::Bitmap bitmap(64, 1, kUntouched);
    {
      platform::ImageDc dc(bitmap);
      int quality = 1;
      ASSERT_EQ(image.Draw(dc, 0, 0, 0, 63, 0, quality), 1);
    }
    SetThresholdPreview(false);
    for (std::uint32_t x = 0; x < 64; ++x) {
      // The threshold applies to the gray shown, not to the stored value: at 4 bits, 5 becomes 85
      // and turns black, while 6 becomes 102 and turns white.
      int gray = bpp == 4 ? 17 * image.At(x, 0) : image.At(x, 0);
      EXPECT_EQ(bitmap.PixelAt(static_cast<int>(x), 0),
                gray >= 100 ? platform::kWhite : platform::kBlack);
    }
  }
}

// --- The reduced-copy file -------------------------------------------------

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

TEST(ReducedCopyFile, PrivateNumberedFilesDeletedByTheirOwnerOnly) {
  // The file number comes from a counter shared by all images, so without the reset the names
  // would depend on which tests ran before.
  CRasterImage::ResetFileCounter();
  auto first = std::make_unique<SyntheticImage>(100, 100, 1);
  auto second = std::make_unique<SyntheticImage>(100, 100, 8);
  ASSERT_EQ(first->Open("/x/a.tif"), 1);
  ASSERT_EQ(second->Open("/x/b.tif"), 1);
  std::string firstPath = first->ReducedCopyPath();
  std::string secondPath = second->ReducedCopyPath();
  EXPECT_EQ(NameOf(firstPath), "scl1.~~~");
  EXPECT_EQ(NameOf(secondPath), "scl2.~~~");
  EXPECT_EQ(firstPath.substr(0, platform::TmpDir().size()), platform::TmpDir());
  struct stat info {};
  ASSERT_EQ(stat(firstPath.c_str(), &info), 0);
  // The mask drops the file type bits; what is left must let the owner read and write and give
  // others nothing.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Header of built flags: copy 1 built, copy 2 not yet.
  auto bytes = platform::ReadWholeFile(firstPath);
  // Fourteen flags of 4 bytes, for copies 1 to 14, take 56 bytes, with the flag of copy k at 4 *
  // (k - 1). With a stored copy 0 there are fifteen, the flag of copy k is at 4 * k, and the
  // header ends at 60.
  ASSERT_TRUE(bytes && bytes->size() >= 56);
  EXPECT_EQ((*bytes)[0], 1);
  EXPECT_EQ((*bytes)[4], 0);
  // A stored copy 0 has its flag too: B(0) … B(14) from offset 0, copy 0 at 60.
  SyntheticImage gray(100, 100, 8, CopyLayout::kStoresCopy0);
  ASSERT_EQ(gray.Open("/x/c.jpg"), 1);
  auto grayBytes = platform::ReadWholeFile(gray.ReducedCopyPath());
  ASSERT_TRUE(grayBytes && grayBytes->size() >= 60);
  EXPECT_EQ((*grayBytes)[0], 1);
  EXPECT_EQ((*grayBytes)[4], 1);
  EXPECT_EQ((*grayBytes)[8], 1);  // copy 2 of an 8-bit image counts as built, never stored
  EXPECT_EQ(gray.Copy(0).offset, 60u);
  // Destroying an image deletes its own file and must leave that of the second one alone.
  first.reset();
  EXPECT_FALSE(platform::FileExists(firstPath));
  EXPECT_TRUE(platform::FileExists(secondPath));
  second.reset();
  EXPECT_FALSE(platform::FileExists(secondPath));
}

TEST(ReducedCopyFile, NamesTakenByOthersAreNeverOpenedOrFollowed) {
  CRasterImage::ResetFileCounter();
  // The directory must exist before the two names are taken in it, as no image has been opened yet
  // here.
  platform::EnsureTmpDir();
  const std::string dir = platform::TmpDir();
  platform::testing::ScopedDir elsewhere;
  const std::string victim = elsewhere.File("victim");
  ASSERT_TRUE(platform::WriteFileAtomically(victim, std::vector<std::uint8_t>{'v'}));
  ASSERT_TRUE(platform::WriteFileAtomically(dir + "scl1.~~~", std::vector<std::uint8_t>{'x'}));
  // With a plain file as number 1 and a link as number 2, the image has to move on to 3. Writing
  // through the link would change a file in another directory.
  ASSERT_EQ(symlink(victim.c_str(), (dir + "scl2.~~~").c_str()), 0);
  {
    SyntheticImage image(100, 100, 8);
    ASSERT_EQ(image.Open("/x/a.tif"), 1);
    EXPECT_EQ(NameOf(image.ReducedCopyPath()), "scl3.~~~");
  }
  // Read after the image is gone, so its cleanup is covered as well as its opening.
  EXPECT_EQ(platform::ReadWholeFile(dir + "scl1.~~~"), std::vector<std::uint8_t>{'x'});
  EXPECT_EQ(platform::ReadWholeFile(victim), std::vector<std::uint8_t>{'v'});
  // unlink removes the link and not the file it points to. Left in place, the two names would stay
  // taken for later tests.
  unlink((dir + "scl1.~~~").c_str());
  unlink((dir + "scl2.~~~").c_str());
}

TEST(ReducedCopyFile, TwoProcessesOpeningAtOnceGetSeparateFiles) {
  // Reset before the fork, so both processes start from the same number and compete for the same
  // name.
  CRasterImage::ResetFileCounter();
  // ready carries the child's path to the parent; done keeps the child, and with it its file, in
  // place until the parent has finished.
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The other program: same counter start, same directory.
    SyntheticImage image(300, 300, 8);
    char path[512] = {};
    if (image.Open("/x/child.tif") == 1) {
      std::snprintf(path, sizeof path, "%s", image.ReducedCopyPath().c_str());
    }
    // The full array is sent even when Open failed; the path is then empty and the parent stops on
    // that. POSIX promises that a write of 512 bytes to a pipe is not split, so a single read can
    // fetch it.
    [[maybe_unused]] ssize_t put = write(ready[1], path, sizeof path);
    char wait = 0;
    // Blocks until the parent has opened, checked and deleted its own file.
    [[maybe_unused]] ssize_t got = read(done[0], &wait, 1);
    // _exit skips the exit handlers and static destructors inherited from the test program. Status
    // 0 means that the child's file outlived all the parent did.
    _exit(path[0] != '\0' && platform::FileExists(path) ? 0 : 1);
  }
  char childPath[512] = {};
  ASSERT_EQ(read(ready[0], childPath, sizeof childPath), static_cast<ssize_t>(sizeof childPath));
  ASSERT_NE(childPath[0], '\0');
  {
    SyntheticImage image(300, 300, 8);
    // A dark pixel in the last corner gives the copies some content, so that mixed-up files would
    // show in the comparison.
    image.At(299, 299) = 0;
    ASSERT_EQ(image.Open("/x/parent.tif"), 1);
    EXPECT_NE(image.ReducedCopyPath(), std::string(childPath));
    for (int k = 1; k <= image.CopyCount(); ++k) Touch(image, -k);
    ExpectCopiesMatch(image);
  }
  ASSERT_EQ(write(done[1], "x", 1), 1);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST(ReducedCopyFile, UnusableTemporaryDirectoryFallsBackToTheProgramDirectory) {
  platform::testing::ScopedDir programDir;
  const std::string previousProgramDir = platform::ProgramDir();
  // Both directories are settings of the whole process and must be changed before Open, which
  // chooses the folder of the reduced-copy file.
  platform::SetProgramDir(programDir.Path());
  platform::SetTmpDir("/nonexistent/lumo-tmp");
  platform::ScriptedResponder responder;
  {
    // The inner block destroys the image, and so deletes its file, before the settings go back.
    SyntheticImage image(100, 100, 1);
    ASSERT_EQ(image.Open("/x/a.tif"), 1);
    EXPECT_EQ(responder.Texts(),
              std::vector<std::string>{platform::LoadString(platform::IDS_INVALID_TEMP_DIR)});
    EXPECT_EQ(image.ReducedCopyPath().substr(0, programDir.Path().size()), programDir.Path());
  }
  platform::SetTmpDir("");
  platform::SetProgramDir(previousProgramDir);
}

class RecordingSink final : public platform::ProgressSink {
 public:
  void ShowStatusText(const char* text) override { texts.push_back(text ? text : "<none>"); }
  void BeginProgress(int low, int high) override { ranges.push_back({low, high}); }
  void SetProgress(int position) override { positions.push_back(position); }
  void EndProgress() override { ++ends; }
  std::vector<std::string> texts;
  std::vector<std::pair<int, int>> ranges;
  std::vector<int> positions;
  int ends = 0;
};

TEST(LoadProgress, ShowsThePercentageEveryTwentiethOfTheRows) {
  RecordingSink sink;
  platform::ProgressSink* previous = platform::SetProgressSink(&sink);
  SyntheticImage image(100, 200, 1);
  ASSERT_EQ(image.Open("/x/a.tif"), 1);
  // Put back before the checks, since the sink lives on this function's stack and must not stay
  // registered after it.
  platform::SetProgressSink(previous);
  // The opening text, 20 updates and the closing null. With 200 rows there is an update every 10
  // rows: update i, counted from 0, reports row 10 * i and 5 * i percent, so the last one gives
  // 190 and 95%. "00%" comes twice, from the opening text and from update 0.
  ASSERT_EQ(sink.texts.size(), 22u);
  EXPECT_EQ(sink.texts.front(), "Reading TIFF file: 00%");
  EXPECT_EQ(sink.texts[1], "Reading TIFF file: 00%");
  EXPECT_EQ(sink.texts[2], "Reading TIFF file: 05%");
  EXPECT_EQ(sink.texts[20], "Reading TIFF file: 95%");
  EXPECT_EQ(sink.texts.back(), "<none>");
  EXPECT_EQ(sink.ranges, (std::vector<std::pair<int, int>>{{0, 200}}));
  EXPECT_EQ(sink.positions.size(), 20u);
  EXPECT_EQ(sink.positions[19], 190);
  EXPECT_EQ(sink.ends, 1);
}

TEST(LastDirectory, SuccessfulOpenRemembersTheFilesFolder) {
  SyntheticImage image(40, 40, 1);
  ASSERT_EQ(image.Open("/some/folder/scan.tif"), 1);
  // The folder is kept without a slash at its end.
  EXPECT_EQ(platform::LastDir(), "/some/folder");
}

}  // namespace
}  // namespace raster
