// Inputs and options that used to be taken without a word: a scan without
// a resolution, further pages of a TIFF, options of another format, a file
// whose name says another kind or none, a TIFF that cannot be read.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "cli/tests/lumo_runner.h"
#include "platform/files.h"
#include "platform/test_support.h"
#include "raster/rlc_codec.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_writer.h"
#include "vector/vec_image.h"

namespace {

using cli::testing::RunLumo;

// A 1-bit TIFF with one white page per width in `widths`, 8 rows high.
void WritePages(const std::string& path, const std::vector<std::uint32_t>& widths) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tiff, nullptr);
  for (std::uint32_t width : widths) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, 8u);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8u);
    std::vector<std::uint8_t> row((width + 7) / 8, 0xFF);
    for (std::uint32_t y = 0; y < 8; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
}

struct Surprises : ::testing::Test {
  void SetUp() override {
    raster::testing::Picture scan = raster::testing::Drawing(64, 48, 1);
    ASSERT_EQ(raster::WriteTiffFile(dir.File("scan.tif"), scan.Source(), {}),
              raster::RasterWriteStatus::kDone);
    ASSERT_EQ(raster::WriteRlcFile(dir.File("scan.rlc"), scan.Source()),
              raster::RasterWriteStatus::kDone);
    auto tiff = platform::ReadWholeFile(dir.File("scan.tif"));
    ASSERT_TRUE(tiff);
    ASSERT_TRUE(platform::WriteFileAtomically(dir.File("scan"), *tiff));
    ASSERT_TRUE(platform::WriteFileAtomically(dir.File("named.jpg"), *tiff));
    // A header that points at a directory beyond the end of the file.
    ASSERT_TRUE(platform::WriteFileAtomically(
        dir.File("broken.tif"), std::vector<std::uint8_t>{'I', 'I', 42, 0, 0, 1, 0, 0}));
    WritePages(dir.File("pages.tif"), {8, 16});
  }
  platform::testing::ScopedDir dir;
};

TEST_F(Surprises, EachIsSaidOrHandled) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out, err;  // parts of stdout and stderr ("": no word from lumo on stderr)
  } cases[] = {
      {"no extension: read by content",
       {"info", "--json", dir.File("scan")},
       0,
       "\"format\": \"TIFF\"",
       ""},
      {"a TIFF named .jpg",
       {"info", "--json", dir.File("named.jpg")},
       0,
       "\"format\": \"TIFF\"",
       "is a TIFF file, not JPEG"},
      {"the reason of an unreadable TIFF",
       {"info", dir.File("broken.tif")},
       1,
       "",
       "Can't load this TIFF file ("},
      {"further pages",
       {"info", "--json", dir.File("pages.tif")},
       0,
       "\"width\": 8,",
       "has 2 pages; reading page 1"},
      {"--page", {"info", "--json", "--page", "2", dir.File("pages.tif")}, 0, "\"width\": 16,", ""},
      {"a page beyond the last",
       {"info", "--page=3", dir.File("pages.tif")},
       1,
       "",
       "has 2 pages, not 3"},
      {"TIFF options for a JPEG output",
       {"convert", dir.File("scan.tif"), dir.File("o.pcx"), "--compression", "g4"},
       0,
       "",
       "--compression applies to a TIFF output only"},
      {"JPEG options for a TIFF output",
       {"convert", dir.File("scan.rlc"), dir.File("o.tif"), "--quality", "20"},
       0,
       "",
       "--quality applies to a JPEG output only"},
      {"a threshold for a black-and-white scan",
       {"vectorize", dir.File("scan.tif"), "-o", dir.File("t.vec"), "--threshold", "90"},
       0,
       "",
       "--threshold applies to grayscale scans only"},
      {"the default resolution of an RLC scan",
       {"vectorize", dir.File("scan.rlc"), "-o", dir.File("r.vec")},
       0,
       "",
       "records no resolution; the result gets 300 dpi"},
      {"--dpi for an RLC scan",
       {"vectorize", dir.File("scan.rlc"), "-o", dir.File("d.vec"), "--dpi", "400"},
       0,
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cli::testing::LumoResult result = RunLumo(c.args, dir);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
    if (c.err.empty()) {
      // The converters' toolkit may talk on stderr; lumo itself says nothing.
      EXPECT_EQ(result.err.find("lumo:"), std::string::npos) << result.err;
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
  }
  CVecImage image;
  ASSERT_EQ(image.Load(dir.File("d.vec")), 1);
  EXPECT_EQ(image.Resolution(), 400u);
}

}  // namespace
