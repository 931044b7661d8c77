// JPEG: resolution from the JFIF densities, the writer's options, widening
// of 1- and 4-bit rows, and files the reader must refuse; a full temporary
// disk while opening any format.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/jpeg_image.h"
#include "raster/jpeg_writer.h"
#include "raster/pcx_image.h"
#include "raster/pcx_writer.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_image.h"
#include "raster/tiff_writer.h"

extern "C" {
#include "jpeglib.h"
}

namespace raster {
namespace {

using testing::Picture;

// The JFIF segment follows the start-of-image marker: unit at byte 13,
// densities at 14 and 16 (big-endian).
void PatchDensity(std::vector<std::uint8_t>& bytes, int unit, unsigned x, unsigned y) {
  ASSERT_GE(bytes.size(), 18u);
  ASSERT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
  bytes[13] = static_cast<std::uint8_t>(unit);
  bytes[14] = static_cast<std::uint8_t>(x >> 8);
  bytes[15] = static_cast<std::uint8_t>(x);
  bytes[16] = static_cast<std::uint8_t>(y >> 8);
  bytes[17] = static_cast<std::uint8_t>(y);
}

// Largest difference between two pictures of gray levels, over their first
// `pixels` pixels.
int MaxDifference(const Picture& a, const Picture& b, std::size_t pixels = SIZE_MAX) {
  int worst = 0;
  for (std::size_t i = 0; i < a.values.size() && i < b.values.size() && i < pixels; ++i) {
    worst = std::max(worst, std::abs(int{a.values[i]} - int{b.values[i]}));
  }
  return worst;
}

// A small JPEG made with libjpeg directly: RGB, or progressive gray.
bool WriteTestJpeg(const std::string& path, bool rgb, bool progressive) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = rgb ? 3 : 1;
  cinfo.in_color_space = rgb ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(16 * 3, 0x80);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(file);
  return true;
}

TEST(JpegImage, ResolutionFromTheDensities) {
  platform::testing::ScopedDir dir;
  Picture picture = testing::Drawing(64, 48, 8);
  std::string path = dir.File("d.jpg");
  ASSERT_EQ(WriteJpegFile(path, picture.Source(), {}), RasterWriteStatus::kDone);
  const std::vector<std::uint8_t> written = platform::ReadWholeFile(path).value();
  struct Case {
    const char* name;
    int unit;
    unsigned x, y;
    double expectedX, expectedY;
  };
  const Case cases[] = {
      {"dots per centimetre", 2, 118, 118, 299.72, 299.72},
      {"no unit", 0, 1, 1, 1.0, 1.0},
      {"dots per inch", 1, 600, 300, 600.0, 300.0},
      {"zero density", 1, 0, 0, 300.0, 300.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> bytes = written;
    PatchDensity(bytes, c.unit, c.x, c.y);
    ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
    CJpegImage image;
    ASSERT_EQ(image.Open(path), 1);
    EXPECT_NEAR(image.XResolution(), c.expectedX, 1e-9);
    EXPECT_NEAR(image.YResolution(), c.expectedY, 1e-9);
    EXPECT_NEAR(image.Resolution(), c.expectedX, 1e-9);
    EXPECT_EQ(image.Bpp(), 8);
    EXPECT_EQ(image.GetFileSize(), bytes.size());
  }
}

TEST(JpegWriter, QualityOptimizationAndDensity) {
  platform::testing::ScopedDir dir;
  Picture picture = testing::Drawing(200, 120, 8);
  picture.resolution = 299.5;
  std::string standard = dir.File("standard.jpg");
  std::string optimized = dir.File("optimized.jpg");
  platform::ScriptedResponder responder;
  ASSERT_EQ(WriteJpeg(standard, picture.Source(), {100, false}), 1);
  ASSERT_EQ(WriteJpeg(optimized, picture.Source(), {100, true}), 1);
  EXPECT_TRUE(responder.Texts().empty());
  // Optimized Huffman tables code the same picture in fewer bytes.
  EXPECT_LT(platform::FileSize(optimized).value(), platform::FileSize(standard).value());

  CJpegImage image;
  ASSERT_EQ(image.Open(optimized), 1);
  EXPECT_EQ(image.XResolution(), 300.0);
  EXPECT_EQ(image.YResolution(), 300.0);
  EXPECT_LE(MaxDifference(testing::ReadBack(image), picture), 8);

  // A lower quality gives a smaller file and a looser picture.
  std::string low = dir.File("low.jpg");
  ASSERT_EQ(WriteJpeg(low, picture.Source(), {10, false}), 1);
  EXPECT_LT(platform::FileSize(low).value(), platform::FileSize(standard).value());
}

TEST(JpegWriter, WidensOneAndFourBitRows) {
  platform::testing::ScopedDir dir;
  for (int bpp : {1, 4}) {
    SCOPED_TRACE(bpp);
    Picture picture = testing::Drawing(97, 64, bpp);
    std::string path = dir.File("w.jpg");
    ASSERT_EQ(WriteJpegFile(path, picture.Source(), {100, false}), RasterWriteStatus::kDone);
    CJpegImage image;
    ASSERT_EQ(image.Open(path), 1);
    // Line drawings ring a little around their edges even at quality 100.
    EXPECT_LE(MaxDifference(testing::ReadBack(image), testing::AsGray(picture)), 40);
  }
}

TEST(JpegImage, RefusesWhatItCannotShow) {
  platform::testing::ScopedDir dir;
  std::string rgb = dir.File("rgb.jpg");
  ASSERT_TRUE(WriteTestJpeg(rgb, true, false));
  std::string text = dir.File("text.jpg");
  std::string note = "not a JPEG stream at all";
  ASSERT_TRUE(platform::WriteFileAtomically(
      text, std::span(reinterpret_cast<const std::uint8_t*>(note.data()), note.size())));
  std::string empty = dir.File("empty.jpg");
  ASSERT_TRUE(platform::WriteFileAtomically(empty, {}));

  const std::string jpegError = platform::LoadString(platform::IDS_JPEG_ERROR);
  const std::string reader = platform::LoadString(platform::IDS_JPEG_READER);
  struct Case {
    const char* name;
    std::string path;
    std::string text;
    std::string caption;  // empty: the application's
  };
  const Case cases[] = {
      {"colour", rgb, platform::LoadString(platform::IDS_COLORED_IMAGE), ""},
      {"not a JPEG stream", text, jpegError, reader},
      {"empty", empty, jpegError, reader},
      {"missing", dir.File("none.jpg"), platform::LoadString(platform::IDS_CANT_LOAD_JPEG), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedResponder responder;
    CJpegImage image;
    EXPECT_EQ(image.Open(c.path), 0);
    ASSERT_EQ(responder.Seen().size(), 1u);
    EXPECT_EQ(responder.Seen()[0].text, c.text);
    if (!c.caption.empty()) {
      EXPECT_EQ(responder.Seen()[0].caption, c.caption);
    }
    EXPECT_TRUE(image.ReducedCopyPath().empty());
  }
}

// A progressive JPEG keeps all its coefficients in memory; a header that
// claims 60000 x 60000 pixels would need 7 GB. The library's memory limit
// refuses it at once.
TEST(JpegImage, HostileSizeIsRefusedWithoutItsMemory) {
  platform::testing::ScopedDir dir;
  std::string path = dir.File("huge.jpg");
  ASSERT_TRUE(WriteTestJpeg(path, false, true));
  std::vector<std::uint8_t> bytes = platform::ReadWholeFile(path).value();
  std::size_t sof = 0;
  while (sof + 9 < bytes.size() && !(bytes[sof] == 0xFF && bytes[sof + 1] == 0xC2)) ++sof;
  ASSERT_LT(sof + 9, bytes.size());
  for (std::size_t at : {sof + 5, sof + 7}) {
    bytes[at] = 60000 >> 8;
    bytes[at + 1] = 60000 & 0xFF;
  }
  ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
  platform::ScriptedResponder responder;
  CJpegImage image;
  EXPECT_EQ(image.Open(path), 0);
  ASSERT_FALSE(responder.Texts().empty());
  // Where the temporary disk is smaller than the reduced copies would be,
  // the store refuses first.
  std::string last = responder.Texts().back();
  EXPECT_TRUE(last == platform::LoadString(platform::IDS_JPEG_ERROR) ||
              last == platform::LoadString(platform::IDS_CANT_LOAD_JPEG))
      << last;
}

TEST(JpegImage, TruncatedDataOpensWithTheRestFilled) {
  // A premature end of the data is only a warning of the library.
  platform::testing::ScopedDir dir;
  Picture picture = testing::Drawing(120, 90, 8);
  std::string path = dir.File("cut.jpg");
  ASSERT_EQ(WriteJpegFile(path, picture.Source(), {90, false}), RasterWriteStatus::kDone);
  std::vector<std::uint8_t> bytes = platform::ReadWholeFile(path).value();
  bytes.resize(bytes.size() * 2 / 3);
  ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
  platform::ScriptedResponder responder;
  CJpegImage image;
  EXPECT_EQ(image.Open(path), 1);
  EXPECT_TRUE(responder.Texts().empty());
  // The rows before the cut are there.
  EXPECT_LE(MaxDifference(testing::ReadBack(image), picture, 120 * 10), 40);
}

// The reduced-copy file cannot be filled (a full temporary disk): JPEG,
// whose copy 0 lives there, says so; PCX and TIFF cannot load the file.
TEST(Opening, FullTemporaryDiskIsReported) {
  platform::testing::ScopedDir dir;
  Picture gray = testing::Drawing(400, 300, 8);
  ASSERT_EQ(WriteJpegFile(dir.File("a.jpg"), gray.Source(), {}), RasterWriteStatus::kDone);
  ASSERT_EQ(WriteTiffFile(dir.File("a.tif"), gray.Source(), {}), RasterWriteStatus::kDone);
  ASSERT_EQ(WritePcxFile(dir.File("a.pcx"), gray.Source()), RasterWriteStatus::kDone);
  struct Case {
    std::unique_ptr<CRasterImage> image;
    std::string file;
    unsigned message;
  };
  Case cases[] = {
      {std::make_unique<CJpegImage>(), "a.jpg", platform::IDS_NO_DISK_SPACE},
      {std::make_unique<CTiffImage>(), "a.tif", platform::IDS_CANT_LOAD_TIFF},
      {std::make_unique<CPcxImage>(), "a.pcx", platform::IDS_CANT_LOAD_PCX},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.file);
    platform::ScriptedResponder responder;
    platform::faults::FailWritesAfter(2000, ENOSPC);
    EXPECT_EQ(c.image->Open(dir.File(c.file)), 0);
    platform::faults::Clear();
    EXPECT_EQ(responder.Texts(), std::vector<std::string>{platform::LoadString(c.message)});
  }
}

}  // namespace
}  // namespace raster
