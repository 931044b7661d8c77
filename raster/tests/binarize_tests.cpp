// Threshold binarization into a Group 4 TIFF: the picture, the tags, the
// proposed name and the message when the file cannot be made.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/binarize.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/threshold.h"
#include "raster/tiff_image.h"
#include "raster/tiff_writer.h"

namespace raster {
namespace {

using testing::Picture;

// Checks binarization from the name and the single row up to the finished file. The fixture writes
// gray TIFF files into its own temporary directory, BinarizeToTiff converts them, and the result
// is read back both through CTiffImage and with libtiff. The expected bits are computed here from
// the drawn values, not with ThresholdRow.
TEST(ProposedBinarizedName, PutsTheLetterBBeforeTheExtension) {
  struct Case {
    std::string path, expected;
  } const cases[] = {
      {"/d/draw.tif", "/d/drawb.tif"},
      {"/d/scan.jpg", "/d/scanb.jpg"},
      {"/d.x/plain", "/d.x/plainb"},
      {"/d/two.dots.pcx", "/d/two.dotsb.pcx"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProposedBinarizedName(c.path), c.expected);
}

// Eight pixels fill one output byte, the leftmost in the highest bit. At threshold 128 gray 127
// gives 0 and 128 gives 1; in the 4-bit case level 7 is gray 119 and level 8 is 136, so the cut
// falls between them. Threshold 0 leaves nothing below it, hence 0xFF.
TEST(ThresholdRow, BlackBelowTheThresholdWhiteFromIt) {
  struct Case {
    int bpp;
    std::vector<std::uint8_t> gray;
    std::uint8_t threshold;
    std::uint8_t expected;
  } const cases[] = {
      {8, {0, 127, 128, 255, 1, 254, 200, 100}, 128, 0b00110110},
      {8, {0, 0, 0, 0, 0, 0, 0, 0}, 0, 0xFF},
      {8, {255, 254, 0, 255, 1, 255, 128, 255}, 255, 0b10010101},
      // 4 bits: level l stands for the gray 17·l.
      {4, {0x07, 0x8F, 0x00, 0xF8}, 128, 0b00110011},
  };
  for (const Case& c : cases) {
    std::uint8_t out = 0;
    ThresholdRow(c.gray.data(), 8, c.bpp, c.threshold, &out);
    EXPECT_EQ(out, c.expected) << c.bpp << " " << int{c.threshold};
  }
}

class BinarizeTest : public ::testing::Test {
 protected:
  std::string WriteGray(const Picture& picture, const std::string& name) {
    std::string path = m_dir.File(name);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(WriteTiffFile(path, picture.Source(), TiffWriteOptions{}), RasterWriteStatus::kDone);
    return path;
  }
  platform::testing::ScopedDir m_dir;
};

TEST_F(BinarizeTest, WritesTheThresholdedPictureAsGroup4) {
  for (int bpp : {8, 4}) {
    // A width of 301 leaves 5 pixels in the last byte of a 1-bit row and half a byte in a 4-bit
    // row.
    Picture gray = testing::Drawing(301, 77, bpp);
    gray.resolution = 240.0;
    CTiffImage source;
    ASSERT_EQ(source.Open(WriteGray(gray, "gray.tif")), 1);
    for (int threshold : {0, 128, 255}) {
      SCOPED_TRACE(std::to_string(bpp) + " bits, threshold " + std::to_string(threshold));
      std::string output = m_dir.File("grayb.tif");
      ASSERT_EQ(BinarizeToTiff(source, output, static_cast<std::uint8_t>(threshold)), 1);
      Picture expected = gray;
      expected.bpp = 1;
      // The picture holds one value per pixel at every depth, so mapping the values to 0 and 1 is
      // enough and nothing is repacked.
      for (std::uint8_t& value : expected.values) {
        int level = bpp == 4 ? 17 * value : value;
        value = level < threshold ? 0 : 1;
      }
      CTiffImage result;
      ASSERT_EQ(result.Open(output), 1);
      EXPECT_EQ(result.Bpp(), 1);
      EXPECT_EQ(result.Compression(), 4);
      EXPECT_DOUBLE_EQ(result.Resolution(), 240.0);
      EXPECT_EQ(testing::FirstDifference(testing::ReadBack(result), expected), "");

      // The mode letter c turns off libtiff's strip chopping, so the rows per strip are those
      // stored in the file.
      TIFF* tiff = TIFFOpen(output.c_str(), "rc");
      ASSERT_NE(tiff, nullptr);
      // Starts away from the expected value, which is 0, so a missing tag cannot pass.
      std::uint16_t photometric = 9;
      std::uint32_t rowsPerStrip = 0;
      TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
      TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      TIFFClose(tiff);
      EXPECT_EQ(photometric, PHOTOMETRIC_MINISWHITE);
      // 131072 / 301 is 435, more than the 77 rows, so one strip holds the picture.
      EXPECT_EQ(rowsPerStrip, std::min(77u, 131072u / 301u));
    }
  }
}

TEST_F(BinarizeTest, UncreatableFileShowsTheQuestionCaptionedWithTheRasterPath) {
  std::string path = WriteGray(testing::Drawing(40, 40, 8), "gray.tif");
  CTiffImage source;
  ASSERT_EQ(source.Open(path), 1);
  // Created after the source is open, so it sees only what BinarizeToTiff shows.
  platform::ScriptedResponder responder;
  EXPECT_EQ(BinarizeToTiff(source, m_dir.File("missing/folder/out.tif"), 128), 0);
  ASSERT_EQ(responder.Seen().size(), 1u);
  EXPECT_EQ(responder.Seen()[0].text, platform::LoadString(platform::IDS_CANT_OPEN_FOR_SAVE));
  EXPECT_EQ(responder.Seen()[0].caption, path);
  EXPECT_EQ(responder.Seen()[0].buttons, platform::Buttons::Ok);
}

}  // namespace
}  // namespace raster
