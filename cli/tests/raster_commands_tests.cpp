// `lumo info`, `convert`, `binarize` and `render` on raster files, run
// in-process: what is printed, what is written, and the exit codes.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "cli/tests/lumo_runner.h"
#include "platform/test_support.h"
#include "raster/jpeg_writer.h"
#include "raster/pcx_writer.h"
#include "raster/raster_factory.h"
#include "raster/rlc_codec.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_writer.h"
#include "vector/vec_image.h"

namespace {

using cli::testing::RunLumo;
using raster::testing::Picture;

// Checks the raster commands from the outside: a fixture writes a 1-bit drawing as RLC and PCX and
// an 8-bit one as JPEG and TIFF, and the tests pass these files to `RunLumo`. They compare exit
// status, stdout and stderr, then open the results again and compare sizes or pixels with the
// drawings kept in memory. Status 1 stands for work that failed and 2 for a command line that is
// refused, while binarize adds codes of its own. Every test gets a fresh folder, so overwriting a
// fixture file affects that test alone.
struct RasterCommands : ::testing::Test {
  void SetUp() override {
    binary = raster::testing::Drawing(200, 150, 1);
    // Set before the files are written, so that info can tell a stored resolution from a missing
    // one: PCX and TIFF must give 400 back, RLC null.
    binary.resolution = 400;
    gray = raster::testing::Drawing(120, 90, 8);
    ASSERT_EQ(raster::WriteRlcFile(dir.File("b.rlc"), binary.Source()),
              raster::RasterWriteStatus::kDone);
    ASSERT_EQ(raster::WritePcxFile(dir.File("b.pcx"), binary.Source()),
              raster::RasterWriteStatus::kDone);
    ASSERT_EQ(raster::WriteJpegFile(dir.File("g.jpg"), gray.Source(), {}),
              raster::RasterWriteStatus::kDone);
    ASSERT_EQ(raster::WriteTiffFile(dir.File("g.tif"), gray.Source(), {}),
              raster::RasterWriteStatus::kDone);
  }
  // The enum's number goes into the file name, so each compression has its own file and a second
  // call with the same one rewrites it. The check is an EXPECT because ASSERT needs a function
  // that returns void.
  std::string Tiff(raster::TiffCompressionChoice compression) {
    std::string path = dir.File("b" + std::to_string(static_cast<int>(compression)) + ".tif");
    raster::TiffWriteOptions options;
    options.compression = compression;
    EXPECT_EQ(raster::WriteTiffFile(path, binary.Source(), options),
              raster::RasterWriteStatus::kDone);
    return path;
  }
  // The reader is chosen by the path's extension, so an output with the wrong content for its name
  // fails here. `Open` returns 1 on success.
  Picture ReadBack(const std::string& path) {
    auto image = raster::CreateRasterImage(raster::RasterExtension(path));
    EXPECT_EQ(image->Open(path), 1);
    return raster::testing::ReadBack(*image);
  }

  platform::testing::ScopedDir dir;
  Picture binary;
  Picture gray;
};

TEST_F(RasterCommands, InfoJsonForEveryFormatAndTiffCompression) {
  using Choice = raster::TiffCompressionChoice;
  struct Case {
    std::string path, json;
  };
  const std::string oneBit = "\"width\": 200, \"height\": 150, \"bpp\": 1, ";
  const Case cases[] = {
      {dir.File("b.rlc"),
       oneBit + "\"resolution\": null, \"format\": \"RLC\", \"compression\": null"},
      {dir.File("b.pcx"),
       oneBit + "\"resolution\": 400, \"format\": \"PCX\", \"compression\": null"},
      {dir.File("g.jpg"),
       "\"width\": 120, \"height\": 90, \"bpp\": 8, \"resolution\": 300, \"format\": \"JPEG\", "
       "\"compression\": null"},
      {Tiff(Choice::kUncompressed),
       oneBit + "\"resolution\": 400, \"format\": \"TIFF\", \"compression\": \"none\""},
      {Tiff(Choice::kLzw),
       oneBit + "\"resolution\": 400, \"format\": \"TIFF\", \"compression\": \"lzw\""},
      {Tiff(Choice::kPackBits),
       oneBit + "\"resolution\": 400, \"format\": \"TIFF\", \"compression\": \"packbits\""},
      {Tiff(Choice::kG3OneD),
       oneBit + "\"resolution\": 400, \"format\": \"TIFF\", \"compression\": \"g3\""},
      {Tiff(Choice::kG3TwoD),
       oneBit + "\"resolution\": 400, \"format\": \"TIFF\", \"compression\": \"g3-2d\""},
      {Tiff(Choice::kG4),
       oneBit + "\"resolution\": 400, \"format\": \"TIFF\", \"compression\": \"g4\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = RunLumo({"info", c.path, "--json"}, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    // The whole line is compared, so key order, spacing and the final newline are part of the
    // contract. The size is asked from the disk because it depends on the encoder. The path is
    // inserted as it stands, which holds while it has no character that JSON escapes.
    EXPECT_EQ(result.out, "{\"path\": \"" + c.path + "\", " + c.json + ", \"file_size\": " +
                              std::to_string(*platform::FileSize(c.path)) + "}\n");
  }
  // Several files: one object a line, in their order.
  auto both = RunLumo({"info", "--json", dir.File("b.rlc"), dir.File("g.jpg")}, dir);
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(std::count(both.out.begin(), both.out.end(), '\n'), 2);
  EXPECT_LT(both.out.find("RLC"), both.out.find("JPEG"));
  auto text = RunLumo({"info", Tiff(Choice::kG4)}, dir);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("TIFF image"), std::string::npos);
  EXPECT_NE(text.out.find("compression g4"), std::string::npos);
}

TEST_F(RasterCommands, InfoOfUnreadableFilesFailsInOneLine) {
  ASSERT_TRUE(platform::WriteFileAtomically(
      dir.File("bad.rlc"), std::vector<std::uint8_t>{0, 1, 0, 8, 0, 1, 0, 0, 0, 9}));
  // One path does not exist and the other exists but cannot be decoded. Both must end with status
  // 1 and a single line that names the file.
  for (const std::string& path : {dir.File("missing.tif"), dir.File("bad.rlc")}) {
    auto result = RunLumo({"info", path}, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(path), std::string::npos);
  }
  // The file exists, so the status 2 comes from the unsupported kind of file and not from a failed
  // open.
  ASSERT_TRUE(
      platform::WriteFileAtomically(dir.File("x.bmp"), std::vector<std::uint8_t>{'B', 'M'}));
  EXPECT_EQ(RunLumo({"info", dir.File("x.bmp")}, dir).status, 2);
}

TEST_F(RasterCommands, ConvertChoosesTheWriterByExtensionWithItsOptions) {
  std::string g4 = dir.File("out.tif");
  auto toTiff =
      RunLumo({"convert", dir.File("b.rlc"), g4, "--compression", "g4", "--strip", "8"}, dir);
  ASSERT_EQ(toTiff.status, 0) << toTiff.err;
  // The compression is read from the written file through info, which shows that the option
  // reached the TIFF writer.
  EXPECT_NE(RunLumo({"info", g4, "--json"}, dir).out.find("\"g4\""), std::string::npos);
  ASSERT_EQ(RunLumo({"convert", g4, dir.File("back.rlc")}, dir).status, 0);
  Picture back = ReadBack(dir.File("back.rlc"));
  // The scan went from RLC to G4 and back. Both sides are read from RLC files, so whatever that
  // format does not keep, such as the 400 dpi, is absent from both.
  EXPECT_EQ(raster::testing::FirstDifference(back, ReadBack(dir.File("b.rlc"))), "");

  ASSERT_EQ(
      RunLumo({"convert", dir.File("g.tif"), dir.File("g.jpg"), "--quality", "90", "--optimized"},
              dir)
          .status,
      0);

  // Status 1 is for a conversion that cannot be carried out, such as 8-bit pixels into RLC or a
  // folder that does not exist. Status 2 is for arguments refused as such: an unknown extension or
  // compression, a strip of 12 rows where 8 was accepted above, quality 101, or an output that is
  // its own input.
  struct Refusal {
    std::vector<std::string> args;
    int status;
  } const refusals[] = {
      {{"convert", dir.File("g.tif"), dir.File("g.rlc")}, 1},  // RLC holds 1-bit images only
      {{"convert", dir.File("g.tif"), dir.File("g.bmp")}, 2},
      {{"convert", dir.File("b.rlc"), dir.File("o.tif"), "--compression", "zip"}, 2},
      {{"convert", dir.File("b.rlc"), dir.File("o.tif"), "--strip", "12"}, 2},
      {{"convert", dir.File("g.tif"), dir.File("o.jpg"), "--quality", "101"}, 2},
      {{"convert", dir.File("g.tif"), dir.File("g.tif")}, 2},
      // Was "Not enough disk space for output".
      {{"convert", dir.File("g.tif"), dir.File("no/folder/g.pcx")}, 1},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.args[2]);
    EXPECT_EQ(RunLumo(refusal.args, dir).status, refusal.status);
  }
  // The refused 8-bit conversion must not leave an empty or partial output behind.
  EXPECT_FALSE(platform::FileExists(dir.File("g.rlc")));
}

// The failures used to print nothing on stderr; each now says why in one line.
TEST_F(RasterCommands, BinarizePrintsTheResultCodeAndWhyItFailed) {
  // stdout carries the result code and the exit status follows from it: code 0 gives 0, and the
  // failures here give the code plus 10, so 4 becomes 14 and 2 becomes 12. A script can therefore
  // tell these failures from the plain 1 and 2 of the other commands.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  } const cases[] = {
      {{"binarize", dir.File("g.tif"), dir.File("gb.tif"), "--threshold", "100"}, 0, "0\n", ""},
      {{"binarize", dir.File("g.jpg"), dir.File("gb.rlc")}, 0, "0\n", ""},
      {{"binarize", Tiff(raster::TiffCompressionChoice::kG4), dir.File("x.tif")},
       14,
       "4\n",
       "not a grayscale image"},
      {{"binarize", dir.File("g.tif"), dir.File("x.png")}, 13, "3\n", "must be a .tif"},
      {{"binarize", dir.File("g.tif"), dir.File("no/dir/x.pcx")},
       12,
       "2\n",
       "cannot write into the folder " + dir.File("no/dir/") + " (No such file or directory)"},
      {{"binarize", dir.File("none.tif"), dir.File("x.tif")}, 13, "3\n", "none.tif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    auto result = RunLumo(c.args, dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    // An empty expectation needs its own branch, because searching for an empty string succeeds in
    // any text and would let unexpected messages pass.
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
  Picture thresholded = gray;
  thresholded.bpp = 1;
  // Rebuilds by hand what the first case must have written with threshold 100: a gray value of 99
  // becomes 0, black, and 100 itself becomes 1, white.
  for (std::uint8_t& value : thresholded.values) value = value < 100 ? 0 : 1;
  EXPECT_EQ(raster::testing::FirstDifference(ReadBack(dir.File("gb.tif")), thresholded), "");
  // 255 is refused as an argument, with the status 2 of a usage error and not one of the result
  // codes above.
  EXPECT_EQ(
      RunLumo({"binarize", dir.File("g.tif"), dir.File("y.tif"), "--threshold", "255"}, dir).status,
      2);
}

TEST_F(RasterCommands, RenderDrawsTheRegionAtTheZoomIndex) {
  // The region 10,20,50,40 includes both corners, so it holds 50 - 10 + 1 = 41 columns and 21
  // rows. Zoom index 2 means three times, giving 123 x 63, and index 0 means actual size. Index -1
  // means one half, with odd sizes rounded up: 41 becomes 21 and 21 becomes 11.
  struct Case {
    std::string file;
    std::vector<std::string> zoom;
    int width, height, factorUp, factorDown;
  } const cases[] = {
      {"b.pcx", {"--zoom", "2"}, 3 * 41, 3 * 21, 3, 1},
      {"b.rlc", {"--zoom", "0"}, 41, 21, 1, 1},
      {"b.rlc", {"--scale", "2"}, 82, 42, 2, 1},
      {"g.tif", {"--zoom", "-1"}, 21, 11, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " " + c.zoom[1]);
    std::string png = dir.File("out.png");
    std::vector<std::string> args = {"render", dir.File(c.file), "-o",
                                     png,      "--region",       "10,20,50,40"};
    args.insert(args.end(), c.zoom.begin(), c.zoom.end());
    auto result = RunLumo(args, dir);
    ASSERT_EQ(result.status, 0) << result.err;
    QImage image(QString::fromStdString(png));
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    if (c.factorDown != 1) continue;  // reduced copies are checked in the store's tests
    const Picture& picture = c.file == "g.tif" ? gray : binary;
    for (int y = 0; y < image.height(); y += 1) {
      for (int x = 0; x < image.width(); x += 1) {
        // Maps an output pixel back to its source pixel. At factor 3 the columns 0 to 2 come from
        // source column 10, and the last one, 122, from 10 + 40 = 50.
        int value = picture.At(static_cast<std::uint32_t>(10 + x / c.factorUp),
                               static_cast<std::uint32_t>(20 + y / c.factorUp));
        // Compares dark with black instead of exact colors; a 1-bit value of 0 is black.
        ASSERT_EQ(qGray(image.pixel(x, y)) < 128, value == 0) << x << "," << y;
      }
    }
  }
  // All of these are usage errors: a zoom index out of range, a scale the raster is not drawn at,
  // SVG output from a raster, and a region wholly outside the 120 x 90 image.
  struct Refusal {
    std::vector<std::string> args;
  } const refusals[] = {
      {{"render", dir.File("g.tif"), "-o", dir.File("o.png"), "--zoom", "-9"}},
      {{"render", dir.File("g.tif"), "-o", dir.File("o.png"), "--scale", "0.7"}},
      {{"render", dir.File("g.tif"), "-o", dir.File("o.svg")}},
      {{"render", dir.File("g.tif"), "-o", dir.File("o.png"), "--region", "500,500,600,600"}},
  };
  for (const Refusal& refusal : refusals) EXPECT_EQ(RunLumo(refusal.args, dir).status, 2);
  // Without zoom, scale or region the picture is fitted, and a small image stays at its own 120
  // pixels and is not enlarged.
  auto fitted = RunLumo({"render", dir.File("g.tif"), "-o", dir.File("fit.png")}, dir);
  ASSERT_EQ(fitted.status, 0);
  EXPECT_EQ(QImage(QString::fromStdString(dir.File("fit.png"))).width(), 120);
}

TEST_F(RasterCommands, VecRenderDrawsTheRasterUnderneath) {
  // An empty VEC image over the raster shows the raster's own pixels.
  CVecImage empty;
  // The same size as `binary`, so that VEC and raster coordinates coincide and the loop below can
  // look pixels up directly.
  ASSERT_EQ(empty.Load(200, 150), 1);
  const std::string vec = dir.File("empty.vec");
  ASSERT_EQ(empty.SaveToPath(vec), 1);
  for (const char* raster : {"b.pcx", "b.rlc"}) {
    SCOPED_TRACE(raster);
    const std::string png = dir.File("over.png");
    // 70 columns and 40 rows, drawn at index 1, which doubles them to 140 x 80.
    auto result = RunLumo({"render", vec, "-o", png, "--zoom", "1", "--region", "30,40,99,79",
                           "--raster", dir.File(raster)},
                          dir);
    ASSERT_EQ(result.status, 0) << result.err;
    QImage image(QString::fromStdString(png));
    ASSERT_EQ(image.width(), 140);
    ASSERT_EQ(image.height(), 80);
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        int value = binary.At(static_cast<std::uint32_t>(30 + x / 2),
                              static_cast<std::uint32_t>(40 + y / 2));
        ASSERT_EQ(qGray(image.pixel(x, y)) < 128, value == 0) << x << "," << y;
      }
    }
  }
  // The VEC image obeys the raster's limits once one lies underneath: a scale of 0.7 and an SVG
  // output are both refused as usage errors.
  EXPECT_EQ(RunLumo({"render", vec, "-o", dir.File("o.png"), "--scale", "0.7", "--raster",
                     dir.File("b.pcx")},
                    dir)
                .status,
            2);
  EXPECT_EQ(
      RunLumo({"render", vec, "-o", dir.File("o.svg"), "--raster", dir.File("b.pcx")}, dir).status,
      2);
}

}  // namespace

namespace {

TEST_F(RasterCommands, BinarizeAdaptivelyWithDefaultOrGivenParameters) {
  auto adaptive = RunLumo({"binarize", dir.File("g.tif"), dir.File("a.tif"), "--adaptive"}, dir);
  ASSERT_EQ(adaptive.status, 0) << adaptive.err;
  Picture result = ReadBack(dir.File("a.tif"));
  // Checks the form of the result only; no pixel values are fixed for the adaptive method here.
  EXPECT_EQ(result.bpp, 1);
  EXPECT_EQ(result.width, gray.width);
  // Ten bytes are too few for a parameter file. The run must name that file and stop before it
  // creates an output; the fixture makes no b.tif, so finding one would mean it was written.
  ASSERT_TRUE(platform::WriteFileAtomically(dir.File("short.cfg"), std::vector<std::uint8_t>(10)));
  auto refused = RunLumo(
      {"binarize", dir.File("g.tif"), dir.File("b.tif"), "--params", dir.File("short.cfg")}, dir);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("short.cfg"), std::string::npos) << refused.err;
  EXPECT_FALSE(platform::FileExists(dir.File("b.tif")));
  // An option without effect is reported on stderr but does not fail the run.
  auto both = RunLumo(
      {"binarize", dir.File("g.tif"), dir.File("c.tif"), "--adaptive", "--threshold", "90"}, dir);
  EXPECT_EQ(both.status, 0);
  EXPECT_NE(both.err.find("--threshold applies to the threshold binarization only"),
            std::string::npos)
      << both.err;
}

}  // namespace
