// The adaptive binarization: its job file, each stage on small pictures made
// here, and its outputs through the threshold binarization's writers.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "app/vec_transformer.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/test_support.h"
#include "raster/raster_factory.h"
#include "raster/tiff_writer.h"
#include "sifter/sifter_method.h"

namespace sifter {
namespace {

constexpr std::uint8_t kInk = 0, kPaper = 255;

std::vector<std::uint8_t> Bytes(const SifterParams& params) {
  auto encoded = EncodeBinCfg(params, 0, 0);
  return {encoded.begin(), encoded.end()};
}

TEST(BinCfg, EncodesMagicParametersAndScreenPointAndReadsThemBack) {
  SifterParams params = SifterParams::Defaults();
  params.p[3] = 7;
  params.p[13] = 100;
  auto bytes = EncodeBinCfg(params, -2, 300);
  EXPECT_EQ(std::memcmp(bytes.data(), "SFT 4.5 \0", 9), 0);
  for (std::size_t i = 9; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[32], 128);  // P0 little-endian
  EXPECT_EQ(bytes[32 + 4 * 3], 7);
  EXPECT_EQ((std::vector<int>{bytes[88], bytes[89], bytes[90], bytes[91]}),
            (std::vector<int>{0xFE, 0xFF, 0x2C, 0x01}));
  std::string error;
  std::optional<SifterParams> read = ParseBinCfg(bytes, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, params);
}

TEST(BinCfg, RefusesShortForeignAndOutOfRangeFilesSayingWhy) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* expected;
  };
  std::vector<std::uint8_t> good = Bytes(SifterParams::Defaults());
  std::vector<std::uint8_t> foreign = good;
  foreign[4] = '5';
  auto withParam = [&good](int index, std::int32_t value) {
    std::vector<std::uint8_t> bytes = good;
    const auto u = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
      bytes[32 + 4 * static_cast<std::size_t>(index) + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(u >> (8 * i));
    return bytes;
  };
  const Case cases[] = {
      {"empty", {}, "holds 0 bytes, a job file has 92"},
      {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 91), "holds 91 bytes"},
      {"foreign magic", foreign, "not a binarization job file"},
      {"P3 above 32", withParam(3, 40), "P3 is 40, outside 0 … 32"},
      {"P0 negative", withParam(0, -1), "P0 is -1, outside 0 … 255"},
      {"P6 above 100", withParam(6, 101), "P6 is 101"},
      {"P5 huge", withParam(5, INT32_MIN), "P5 is -2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(ParseBinCfg(c.bytes, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
  // The parameter sheet's reading: defaults for a short file, values pulled
  // into their ranges otherwise.
  platform::testing::ScopedDir dir;
  ASSERT_TRUE(platform::WriteFileAtomically(dir.File("short"), std::span(good).first(91)));
  EXPECT_EQ(ReadBinCfgOrDefaults(dir.File("short")), SifterParams::Defaults());
  EXPECT_EQ(ReadBinCfgOrDefaults(dir.File("missing")), SifterParams::Defaults());
  ASSERT_TRUE(platform::WriteFileAtomically(dir.File("wide"), withParam(3, 40)));
  EXPECT_EQ(ReadBinCfgOrDefaults(dir.File("wide")).p[3], 32);
  std::string error;
  EXPECT_FALSE(ReadBinCfg(dir.File("missing"), &error));
  EXPECT_NE(error.find("Can't read"), std::string::npos);
}

// A picture drawn from rows of characters: '#' ink of gray `ink`, '.' paper.
GrayPicture FromRows(const std::vector<std::string>& rows, std::uint8_t ink = 20,
                     std::uint8_t paper = 230) {
  GrayPicture picture;
  picture.width = static_cast<std::uint32_t>(rows[0].size());
  picture.height = static_cast<std::uint32_t>(rows.size());
  for (const std::string& row : rows)
    for (char c : row) picture.pixels.push_back(c == '#' ? ink : paper);
  return picture;
}

std::size_t InkCount(const std::vector<std::uint8_t>& mask) {
  return static_cast<std::size_t>(std::count(mask.begin(), mask.end(), kInk));
}

// A sheet lit three times brighter on the right than on the left, with
// vertical strokes every 20 columns (3 px wide, 0.4 of the light).
struct LitSheet {
  GrayPicture gray;
  std::vector<std::uint8_t> truth;
};
LitSheet UnevenSheet(std::uint32_t width, std::uint32_t height) {
  LitSheet sheet;
  sheet.gray.width = width;
  sheet.gray.height = height;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const double light = 85.0 + 170.0 * x / (width - 1);
      const bool ink = x % 20 >= 10 && x % 20 < 13 && y > 5 && y + 5 < height;
      sheet.gray.pixels.push_back(
          static_cast<std::uint8_t>(std::lround(light * (ink ? 0.4 : 0.97))));
      sheet.truth.push_back(ink ? kInk : kPaper);
    }
  return sheet;
}

TEST(Sift, FollowsUnevenLightingWhereNoGlobalThresholdCan) {
  LitSheet sheet = UnevenSheet(400, 60);
  EXPECT_EQ(Sift(sheet.gray, SifterParams::Defaults()), sheet.truth);
  // The brightest ink (102) is lighter than the darkest paper (82): no
  // global threshold separates them.
  SifterParams global = SifterParams::Defaults();
  global.p[2] = 0;
  for (int t : {83, 103, 128}) {
    global.p[0] = t;
    EXPECT_NE(Sift(sheet.gray, global), sheet.truth) << t;
  }
}

TEST(Sift, WithoutAveragingMeasuresEveryPixelAgainstWhitePaper) {
  // Uniform sheets: the darkest pixel near is the pixel itself, so a pixel
  // is ink below both 255 · (255 + P0) / 510 and 255 − 2 · P1.
  SifterParams params = SifterParams::Defaults();
  params.p[2] = 0;
  params.p[6] = 0;  // no spot removal
  struct Case {
    int p0, p1, lastInk;
  } const cases[] = {{128, 0, 191}, {0, 0, 127}, {255, 100, 54}, {255, 0, 254}, {0, 200, -1}};
  for (const Case& c : cases) {
    params.p[0] = c.p0;
    params.p[1] = c.p1;
    for (int v : {c.lastInk, c.lastInk + 1}) {
      if (v < 0) continue;
      GrayPicture sheet{8, 8, std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(v))};
      EXPECT_EQ(InkCount(Sift(sheet, params)), v == c.lastInk ? 64u : 0u)
          << "P0 " << c.p0 << " P1 " << c.p1 << " gray " << v;
    }
  }
}

TEST(Sift, KeepsAreasWiderThanTheWindowBlankSheetsAndBlackSheets) {
  // A filled square of 60 px inside a window of 32: its inside has no paper
  // of its own and takes the paper around it.
  GrayPicture picture;
  picture.width = picture.height = 120;
  for (std::uint32_t y = 0; y < 120; ++y)
    for (std::uint32_t x = 0; x < 120; ++x)
      picture.pixels.push_back(x >= 30 && x < 90 && y >= 30 && y < 90 ? 25 : 220);
  SifterParams params = SifterParams::Defaults();
  params.p[2] = 32;
  EXPECT_EQ(InkCount(Sift(picture, params)), 60u * 60u);

  GrayPicture blank = FromRows({std::string(50, '.'), std::string(50, '.')});
  EXPECT_EQ(InkCount(Sift(blank, SifterParams::Defaults())), 0u);
  GrayPicture black = FromRows(std::vector<std::string>(40, std::string(40, '#')));
  EXPECT_EQ(InkCount(Sift(black, SifterParams::Defaults())), 40u * 40u);
  EXPECT_TRUE(Sift(GrayPicture{}, SifterParams::Defaults()).empty());
}

TEST(Sift, PicturesSmallerThanTheirWindowKeepTheirOneDarkPixel) {
  SifterParams params = SifterParams::Defaults();
  params.p[6] = 0;  // no spot removal: the dark pixel is the picture
  struct Case {
    std::uint32_t width, height;
    int window;
  } const cases[] = {{1, 1, 128}, {1, 7, 255}, {9, 1, 1}, {3, 3, 255}, {2, 5, 16}};
  for (const Case& c : cases) {
    GrayPicture picture{c.width, c.height, std::vector<std::uint8_t>(c.width * c.height, 230)};
    picture.pixels.back() = 20;
    params.p[2] = c.window;
    std::vector<std::uint8_t> mask = Sift(picture, params);
    ASSERT_EQ(mask.size(), picture.pixels.size());
    EXPECT_EQ(mask.back(), kInk) << c.width << "×" << c.height << " window " << c.window;
    EXPECT_EQ(InkCount(mask), 1u) << c.width << "×" << c.height << " window " << c.window;
  }
}

TEST(Sift, RemovesSpecksAndIsolatedSpotsButKeepsSpotsNearStrokes) {
  std::vector<std::string> rows(70, std::string(90, '.'));
  auto put = [&rows](int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x)
        rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = '#';
  };
  put(5, 5, 2, 2);    // a speck of 4 pixels: always removed
  put(60, 5, 4, 4);   // an isolated spot of 4 × 4
  put(5, 50, 80, 2);  // a stroke
  put(20, 40, 4, 4);  // a spot 9 px above the stroke: kept
  const GrayPicture picture = FromRows(rows);
  SifterParams params = SifterParams::Defaults();
  params.p[2] = 0;
  std::vector<std::uint8_t> mask = Sift(picture, params);
  auto inkAt = [&mask](int x, int y) { return mask[static_cast<std::size_t>(y) * 90 + x] == kInk; };
  EXPECT_FALSE(inkAt(5, 5));
  EXPECT_FALSE(inkAt(61, 6));
  EXPECT_TRUE(inkAt(21, 41));
  EXPECT_EQ(InkCount(mask), 160u + 16u);
  params.p[6] = 0;  // the coefficient at 0 keeps every spot
  EXPECT_EQ(InkCount(Sift(picture, params)), 4u + 16u + 160u + 16u);
  params.p[6] = 100;
  params.p[5] = 5;  // the stroke is farther than 5 px: that spot is isolated too
  EXPECT_EQ(InkCount(Sift(picture, params)), 160u);
}

TEST(Sift, ThinFadedLinesAboveTheThresholdAreInkWhereTheyFormAValley) {
  // One line a pixel wide on paper of 220, whose gray (175) is above the
  // absolute threshold (165) yet 45 below the paper two pixels either side;
  // the same line only 15 below the paper is the paper's own unevenness.
  struct Case {
    const char* name;
    int dx, dy;  // the line's direction
    std::uint8_t gray;
    bool ink;
  } const cases[] = {
      {"row", 1, 0, 175, true},          {"column", 0, 1, 175, true},
      {"diagonal", 1, 1, 175, true},     {"other diagonal", -1, 1, 175, true},
      {"shallow row", 1, 0, 205, false},
  };
  constexpr int kSize = 80;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GrayPicture picture{kSize, kSize, std::vector<std::uint8_t>(kSize * kSize, 220)};
    int length = 0;
    for (int t = 10; t < 70; ++t, ++length) {
      const int x = c.dx == 0 ? 40 : (c.dx > 0 ? t : kSize - 1 - t), y = c.dy == 0 ? 40 : t;
      picture.pixels[static_cast<std::size_t>(y * kSize + x)] = c.gray;
    }
    std::vector<std::uint8_t> mask = Sift(picture, SifterParams::Defaults());
    EXPECT_EQ(InkCount(mask), c.ink ? static_cast<std::size_t>(length) : 0u);
  }
}

TEST(Sift, StrokesTwoPixelsApartStaySeparateThoughTheirBlurMeets) {
  // Three vertical lines a pixel wide in columns 20, 23 and 26, blurred so
  // that the gray between them (154) is below both thresholds (165).
  constexpr std::uint32_t kSize = 50;
  GrayPicture picture{kSize, kSize, {}};
  const double spread[] = {1.0, 0.45, 0.15};
  for (std::uint32_t y = 0; y < kSize; ++y)
    for (std::uint32_t x = 0; x < kSize; ++x) {
      double darkness = 0.0;
      for (int line : {20, 23, 26}) {
        const int d = std::abs(static_cast<int>(x) - line);
        if (d < 3) darkness += spread[d];
      }
      picture.pixels.push_back(
          static_cast<std::uint8_t>(std::lround(220.0 * (1.0 - 0.5 * darkness))));
    }
  std::vector<std::uint8_t> mask = Sift(picture, SifterParams::Defaults());
  std::string row;
  for (std::uint32_t x = 18; x < 29; ++x) row += mask[25 * kSize + x] == kInk ? '#' : '.';
  EXPECT_EQ(row, "..#..#..#..");
  EXPECT_EQ(InkCount(mask), 3u * kSize);
}

TEST(Sift, ShadesWithoutAnEdgeAreRemovedButStrokesOfTheirDarknessStay) {
  // On paper of 220, a shade darkening smoothly to 150 over a band 30 px
  // wide (the rim of a stain), and a stroke 3 px wide of the same gray with
  // the edge of a scan. Both are below the absolute threshold (165).
  constexpr std::uint32_t kWidth = 160, kHeight = 60;
  GrayPicture picture{kWidth, kHeight, {}};
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const double d = (static_cast<double>(x) - 40.0) / 8.0;
      double v = 220.0 - 70.0 * std::exp(-d * d);
      if (x >= 110 && x < 113) v = 150;
      if (x == 109 || x == 113) v = 185;
      picture.pixels.push_back(static_cast<std::uint8_t>(std::lround(v)));
    }
  SifterParams params = SifterParams::Defaults();
  std::vector<std::uint8_t> mask = Sift(picture, params);
  EXPECT_EQ(InkCount(mask), 3u * kHeight);
  EXPECT_EQ(mask[30 * kWidth + 111], kInk);
  params.p[6] = 0;  // the coefficient at 0 keeps every spot and shade
  mask = Sift(picture, params);
  EXPECT_EQ(mask[30 * kWidth + 40], kInk);
  EXPECT_GT(InkCount(mask), 3u * kHeight + kHeight);
}

// A dark stroke 4 px wide (columns 11 … 14) with a faint rim column on
// either side and beyond each a column nearly dark enough, on white paper.
GrayPicture RimmedStroke() {
  GrayPicture picture;
  picture.width = picture.height = 30;
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 30; ++x) {
      std::uint8_t v = 240;
      if (x >= 11 && x <= 14) v = 20;
      if (x == 10 || x == 15) v = 120;  // ink (below half way to the core), but faint
      if (x == 9 || x == 16) v = 170;   // nearly dark enough
      picture.pixels.push_back(v);
    }
  return picture;
}

TEST(Sift, EdgePercentagesGrowAndShedRimsByObjectSize) {
  const GrayPicture picture = RimmedStroke();
  SifterParams params = SifterParams::Defaults();
  params.p[2] = 0;
  EXPECT_EQ(InkCount(Sift(picture, params)), 6u * 30u);
  params.p[8] = 100;  // the stroke is 30 px long: a medium object
  EXPECT_EQ(InkCount(Sift(picture, params)), 8u * 30u);
  params.p[8] = 50;
  for (int other : {7, 9}) {  // small or large objects only: the stroke is neither
    params.p[static_cast<std::size_t>(other)] = 100;
    EXPECT_EQ(InkCount(Sift(picture, params)), 6u * 30u);
    params.p[static_cast<std::size_t>(other)] = 50;
  }
  params.p[8] = 0;  // sheds the faint rims, keeps the dark core
  std::vector<std::uint8_t> mask = Sift(picture, params);
  EXPECT_EQ(InkCount(mask), 4u * 30u);
  EXPECT_EQ(mask[15 * 30 + 11], kInk);
}

TEST(Sift, SheddingEdgesNeverCutsAStroke) {
  // A faint stroke two pixels wide: shedding would cut it, so it stays two
  // pixels wide (only its ends may shorten).
  std::vector<std::string> rows(24, std::string(40, '.'));
  for (std::size_t y = 2; y < 22; ++y) rows[y][20] = rows[y][21] = '#';
  const GrayPicture picture = FromRows(rows, 170);
  SifterParams params = SifterParams::Defaults();
  params.p[2] = 0;
  params.p[8] = params.p[9] = 0;
  std::vector<std::uint8_t> mask = Sift(picture, params);
  for (std::size_t y = 3; y < 21; ++y) {
    EXPECT_EQ(mask[y * 40 + 20], kInk) << y;
    EXPECT_EQ(mask[y * 40 + 21], kInk) << y;
  }
}

TEST(Sift, LinePercentagesBridgeGapsAndDropFaintLines) {
  // A row line broken by a 2-px gap of gray just too light (205), and a
  // separate faint line (gray 170: ink, but faint).
  std::vector<std::string> rows(20, std::string(100, '.'));
  GrayPicture picture = FromRows(rows);
  for (std::uint32_t x = 10; x < 90; ++x)
    picture.pixels[5 * 100 + x] = x == 50 || x == 51 ? 205 : 20;
  for (std::uint32_t x = 10; x < 90; ++x) picture.pixels[15 * 100 + x] = 170;
  SifterParams params = SifterParams::Defaults();
  params.p[2] = 0;
  params.p[3] = params.p[4] = 0;
  EXPECT_EQ(InkCount(Sift(picture, params)), 78u + 80u);
  params.p[13] = 100;  // very long lines: the gap closes
  std::vector<std::uint8_t> mask = Sift(picture, params);
  EXPECT_EQ(mask[5 * 100 + 50], kInk);
  EXPECT_EQ(InkCount(mask), 80u + 80u);
  params.p[13] = 0;  // very long lines that are faint go; the dark one stays
  mask = Sift(picture, params);
  EXPECT_EQ(InkCount(mask), 78u);
  params.p[13] = 50;
  params.p[10] = 0;  // short lines only: both lines are very long
  EXPECT_EQ(InkCount(Sift(picture, params)), 78u + 80u);
}

class SiftFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LitSheet sheet = UnevenSheet(400, 40);
    m_truth = sheet.truth;
    raster::RasterRowSource source;
    source.width = 400;
    source.height = 40;
    source.bpp = 8;
    source.resolution = 200.0;
    m_gray = sheet.gray.pixels;
    source.readRow = [this](std::uint32_t y, std::uint8_t* row) {
      std::memcpy(row, m_gray.data() + std::size_t{y} * 400, 400);
      return true;
    };
    ASSERT_EQ(raster::WriteTiffFile(File("gray.tif"), source, {}),
              raster::RasterWriteStatus::kDone);
    raster::RasterRowSource binary = source;
    binary.bpp = 1;
    binary.readRow = [](std::uint32_t, std::uint8_t* row) {
      std::memset(row, 0xFF, 50);
      return true;
    };
    ASSERT_EQ(raster::WriteTiffFile(File("binary.tif"), binary, {}),
              raster::RasterWriteStatus::kDone);
  }
  std::string File(const std::string& name) const { return m_dir.File(name); }
  // The ink of a written 1-bit file, read back through the system's reader.
  std::vector<std::uint8_t> ReadBack(const std::string& path) {
    auto image = raster::CreateRasterImage(raster::RasterExtension(path));
    EXPECT_EQ(image->Open(path), 1);
    std::vector<std::uint8_t> mask, row(image->RowBufferBytes() + 8);
    for (std::uint32_t y = 0; y < image->Height(); ++y) {
      image->ReadRow(y, row.data());
      for (std::uint32_t x = 0; x < image->Width(); ++x)
        mask.push_back((row[x / 8] & (0x80 >> (x % 8))) ? kPaper : kInk);
    }
    return mask;
  }

  platform::testing::ScopedDir m_dir;
  platform::ScriptedResponder m_quiet;
  std::vector<std::uint8_t> m_gray, m_truth;
};

TEST_F(SiftFileTest, WritesEveryFormatWithTheAutomationResultCodes) {
  for (const char* name : {"out.tif", "out.rlc", "out.pcx"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(SiftFile(File("gray.tif"), File(name), SifterParams::Defaults()), app::kBinarizeDone);
    EXPECT_EQ(ReadBack(File(name)), m_truth);
  }
  struct Case {
    std::string source, destination;
    std::int32_t expected;
  } const cases[] = {
      {File("binary.tif"), File("b.tif"), app::kBinarizeNotGray},
      {File("gray"), File("b.tif"), app::kBinarizeBadName},
      {File("gray.tif"), File("b.bmp"), app::kBinarizeBadName},
      {File("missing.tif"), File("b.tif"), app::kBinarizeBadName},
      {File("gray.tif"), File("no/such/folder/b.tif"), app::kBinarizeCannotWrite},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SiftFile(c.source, c.destination, SifterParams::Defaults()), c.expected)
        << c.source << " → " << c.destination;
}

TEST_F(SiftFileTest, MemoryRunningOutIsCodeOneAndWritesNothing) {
  // Sift throws std::bad_alloc when a picture's working memory cannot be
  // had; the file binarization answers 1 for it, as Binarize does.
  EXPECT_EQ(app::BinarizeFile(
                File("gray.tif"), File("big.tif"),
                [](raster::CRasterImage&) -> raster::RasterRowSource { throw std::bad_alloc(); }),
            app::kBinarizeNoMemory);
  EXPECT_FALSE(platform::FileExists(File("big.tif")));
}

TEST_F(SiftFileTest, SiftToTiffWritesTheBinarizationsGroup4File) {
  auto image = raster::CreateRasterImage("tif");
  ASSERT_EQ(image->Open(File("gray.tif")), 1);
  ASSERT_EQ(SiftToTiff(*image, File("sifted.tif"), SifterParams::Defaults()), 1);
  EXPECT_EQ(ReadBack(File("sifted.tif")), m_truth);
  TIFF* tiff = TIFFOpen(File("sifted.tif").c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  std::uint16_t compression = 0, photometric = 9;
  std::uint32_t rowsPerStrip = 0;
  float resolution = 0;
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution);
  TIFFClose(tiff);
  EXPECT_EQ(compression, COMPRESSION_CCITTFAX4);
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
  EXPECT_EQ(rowsPerStrip, 40u);
  EXPECT_FLOAT_EQ(resolution, 200.0f);
  // A file that cannot be created: the binarization's message, no file.
  m_quiet.Clear();
  EXPECT_EQ(SiftToTiff(*image, File("none/x.tif"), SifterParams::Defaults()), 0);
  ASSERT_EQ(m_quiet.Texts().size(), 1u);
  EXPECT_NE(m_quiet.Texts()[0].find("Can't open selected file"), std::string::npos);
}

}  // namespace
}  // namespace sifter
