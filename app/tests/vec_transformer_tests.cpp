// The automation object: its threshold property and Binarize's result codes
// and outputs in every destination format.
#include <gtest/gtest.h>

#include <string>

#include "app/vec_transformer.h"
#include "platform/messages.h"
#include "platform/test_support.h"
#include "raster/jpeg_writer.h"
#include "raster/pcx_writer.h"
#include "raster/raster_factory.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_writer.h"

namespace app {
namespace {

using raster::testing::Picture;

// Exercises CVecTransformer through its threshold and its two calls, with source images written
// afresh for each Binarize test. The expected result is computed here from the source as its own
// reader returns it, and compared pixel by pixel with the destination read back. A threshold set
// on the object stays in force for the Binarize calls that follow. Failures are told apart by
// result code.
TEST(CVecTransformer, ThresholdAcceptsOnlyValuesStrictlyBetweenZeroAnd255) {
  CVecTransformer transformer;
  EXPECT_EQ(transformer.GetBinThreshold(), 128);
  // The steps build on each other: a refused value leaves the one before it. 0 and 255 leave the
  // initial 128, -5 leaves 200, and 300 leaves 254, while the limits 1 and 254 are taken.
  struct Step {
    std::int16_t set, expected;
  } const steps[] = {{0, 128}, {255, 128}, {200, 200}, {-5, 200}, {1, 1}, {254, 254}, {300, 254}};
  for (const Step& step : steps) {
    transformer.SetBinThreshold(step.set);
    EXPECT_EQ(transformer.GetBinThreshold(), step.expected) << step.set;
  }
  // Returns 5 although this test has created neither file.
  EXPECT_EQ(transformer.Vectorize("a.tif", "b.vec"), 5);
}

// Writes one gray drawing as TIFF, PCX and JPEG, plus a 1-bit TIFF made from it, before each test.
class BinarizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 123 is no multiple of 8, so a 1-bit row ends with 3 pixels in its sixteenth byte, which
    // tests the row ends of the writers.
    m_gray = raster::testing::Drawing(123, 45, 8);
    ASSERT_EQ(raster::WriteTiffFile(File("gray.tif"), m_gray.Source(), {}),
              raster::RasterWriteStatus::kDone);
    ASSERT_EQ(raster::WritePcxFile(File("gray.pcx"), m_gray.Source()),
              raster::RasterWriteStatus::kDone);
    ASSERT_EQ(raster::WriteJpegFile(File("gray.jpg"), m_gray.Source(), {}),
              raster::RasterWriteStatus::kDone);
    // A copy, because m_gray must keep its gray values for the files that tests write later.
    Picture binary = m_gray;
    binary.bpp = 1;
    for (std::uint8_t& value : binary.values) value = value < 128 ? 0 : 1;
    ASSERT_EQ(raster::WriteTiffFile(File("binary.tif"), binary.Source(), {}),
              raster::RasterWriteStatus::kDone);
  }
  std::string File(const std::string& name) const { return m_dir.File(name); }

  // The source as its reader serves it (a JPEG is lossy), thresholded.
  static Picture Expected(const std::string& source, std::int16_t threshold) {
    auto reader = raster::CreateRasterImage(raster::RasterExtension(source));
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(reader->Open(source), 1);
    Picture picture = raster::testing::ReadBack(*reader);
    picture.bpp = 1;
    // The comparison is strict: at threshold 100 a value of 99 becomes 0 and 100 becomes 1.
    for (std::uint8_t& value : picture.values) value = value < threshold ? 0 : 1;
    return picture;
  }

  platform::testing::ScopedDir m_dir;
  Picture m_gray;
};

TEST_F(BinarizeTest, ResultCodes) {
  struct Case {
    const char* name;
    std::string source, destination;
    std::int32_t expected;
  };
  // Bad names on either side and a source that is missing share one code; a destination with a
  // good name in a missing folder has its own.
  const Case cases[] = {
      {"1-bit source", File("binary.tif"), File("out.tif"), kBinarizeNotGray},
      {"source without extension", File("gray"), File("out.tif"), kBinarizeBadName},
      {"destination bmp", File("gray.tif"), File("out.bmp"), kBinarizeBadName},
      {"destination without extension", File("gray.tif"), File("out"), kBinarizeBadName},
      {"RLC source", File("x.rlc"), File("out.tif"), kBinarizeBadName},
      {"missing source", File("missing.tif"), File("out.tif"), kBinarizeBadName},
      {"destination folder missing", File("gray.tif"), File("no/such/out.pcx"),
       kBinarizeCannotWrite},
  };
  // Takes the messages that the failing calls may show; their texts are not checked here.
  platform::ScriptedResponder quiet;
  CVecTransformer transformer;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transformer.Binarize(c.source, c.destination), c.expected);
  }
}

TEST_F(BinarizeTest, WritesEveryDestinationFormatFromEveryReader) {
  // Extensions compare without regard to case.
  ASSERT_EQ(raster::WriteTiffFile(File("UPPER.TIF"), m_gray.Source(), {}),
            raster::RasterWriteStatus::kDone);
  CVecTransformer transformer;
  // Differs from the initial 128, so a Binarize that ignored the property would give other pixels.
  transformer.SetBinThreshold(100);
  // Between them the pairs read TIFF, PCX and JPEG and write RLC, PCX and TIFF, with upper-case
  // extensions on both sides in the last.
  struct Case {
    std::string source, destination;
  } const cases[] = {{"gray.tif", "out.rlc"},
                     {"gray.pcx", "out.pcx"},
                     {"gray.jpg", "out.tif"},
                     {"UPPER.TIF", "OUT.PCX"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    ASSERT_EQ(transformer.Binarize(File(c.source), File(c.destination)), kBinarizeDone);
    // The reader is chosen by the destination's extension, so a file written in another format
    // than its name says would not open.
    auto result = raster::CreateRasterImage(raster::RasterExtension(c.destination));
    ASSERT_EQ(result->Open(File(c.destination)), 1);
    EXPECT_EQ(result->Bpp(), 1);
    // FirstDifference gives an empty string for equal pictures, and otherwise its text appears in
    // the failure.
    EXPECT_EQ(raster::testing::FirstDifference(raster::testing::ReadBack(*result),
                                               Expected(File(c.source), 100)),
              "");
  }
}

}  // namespace
}  // namespace app
