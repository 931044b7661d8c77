// `lumo vectorize` run in-process over stand-in converters (and the real
// Chainer): the job it hands over, binarization of gray scans, the outputs by
// extension, stops and usage errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/vectorization.h"
#include "cli/tests/lumo_runner.h"
#include "converters/chainer/tests/vrt_bytes.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/test_support.h"
#include "raster/rlc_codec.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_writer.h"
#include "vector/key_stream.h"
#include "vector/vec_image.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using cli::testing::RunLumo;

std::string OwnFolder() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1);
}

// The raw strokes of one right angle, 80 units along and up from (0, 0).
Bytes CornerStrokes(int width, int height) {
  std::vector<std::pair<int, int>> corner;
  for (int i = 0; i <= 10; ++i) corner.push_back({8 * i, 0});
  for (int j = 1; j <= 10; ++j) corner.push_back({80, 8 * j});
  return chainer::testing::FileBytes(
      width, height, false,
      {chainer::testing::RecordBytes("PPPP", 8, 0, 0, chainer::testing::SidesAlong(corner))});
}

struct VectorizeCommand : ::testing::Test {
  void SetUp() override {
    saved = platform::ProgramDir();
    platform::SetProgramDir(programs.Path());
    binary = raster::testing::Drawing(120, 80, 1);
    gray = raster::testing::Drawing(120, 80, 8);
    ASSERT_EQ(raster::WriteRlcFile(dir.File("b.rlc"), binary.Source()),
              raster::RasterWriteStatus::kDone);
    ASSERT_EQ(raster::WriteTiffFile(dir.File("g.tif"), gray.Source(), {}),
              raster::RasterWriteStatus::kDone);
    // The DXF export reads its template from the program directory.
    if (auto dxf = platform::ReadWholeFile(saved + "dxf.h")) {
      ASSERT_TRUE(platform::WriteFileAtomically(programs.File("dxf.h"), *dxf));
    }
  }
  void TearDown() override { platform::SetProgramDir(saved); }

  // Tracer as a stand-in that hands over `strokes` (or does `action`), the real Chainer.
  void InstallConverters(const std::string& action, const Bytes& strokes) {
    ASSERT_EQ(
        symlink((OwnFolder() + "vectorize_stand_in").c_str(), programs.File("Tracer").c_str()), 0);
    ASSERT_TRUE(platform::WriteFileAtomically(programs.File("Tracer.do"),
                                              Bytes(action.begin(), action.end())));
    ASSERT_TRUE(platform::WriteFileAtomically(programs.File("Tracer.out"), strokes));
    ASSERT_EQ(symlink((saved + "Chainer").c_str(), programs.File("Chainer").c_str()), 0);
  }
  Bytes SeenJob() {
    return platform::ReadWholeFile(programs.File("Tracer.seen-job")).value_or(Bytes{});
  }

  std::string saved;
  platform::testing::ScopedDir programs;
  platform::testing::ScopedDir dir;
  raster::testing::Picture binary, gray;
};

TEST_F(VectorizeCommand, WritesTheResultByTheOutputsExtension) {
  InstallConverters("write", CornerStrokes(120, 80));
  for (const char* name : {"out.vec", "out.dxf", "out.svg"}) {
    SCOPED_TRACE(name);
    cli::testing::LumoResult result =
        RunLumo({"vectorize", dir.File("b.rlc"), "-o", dir.File(name)}, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    std::optional<Bytes> written = platform::ReadWholeFile(dir.File(name));
    ASSERT_TRUE(written);
    std::string text(written->begin(), written->end());
    if (std::string(name) == "out.vec") {
      CVecImage image;
      ASSERT_EQ(image.LoadBytes(*written, name), 1);
      EXPECT_EQ(image.CountObjects().lines, 2);
      EXPECT_EQ(image.Resolution(), 300u);
      EXPECT_EQ(image.Width(), 120);
    } else if (std::string(name) == "out.dxf") {
      EXPECT_NE(text.find("LINE"), std::string::npos);
    } else {
      EXPECT_NE(text.find("<svg"), std::string::npos);
    }
  }
  // The whole image when no region is given: left 0, bottom 0, right W − 1, top H − 1.
  Bytes job = SeenJob();
  ASSERT_EQ(job.size(), app::kJobFileBytes);
  EXPECT_EQ(chainer::testing::Word(job, 256), 0);
  EXPECT_EQ(chainer::testing::Word(job, 258), 0);
  EXPECT_EQ(chainer::testing::Word(job, 260), 119);
  EXPECT_EQ(chainer::testing::Word(job, 262), 79);
  EXPECT_EQ(job[265], 0);
}

TEST_F(VectorizeCommand, BinarizesAGrayScanAndPassesRegionAndDoubleSize) {
  InstallConverters("write", CornerStrokes(240, 160));
  cli::testing::LumoResult result =
      RunLumo({"vectorize", dir.File("g.tif"), "-o", dir.File("g.vec"), "--threshold", "100",
               "--region", "0,20,10,300", "--double-size"},
              dir);
  ASSERT_EQ(result.status, 0) << result.err;
  // The region clamped to the image: (0, 20) … (10, 79).
  Bytes job = SeenJob();
  EXPECT_EQ(chainer::testing::Word(job, 256), 0);
  EXPECT_EQ(chainer::testing::Word(job, 258), 0);
  EXPECT_EQ(chainer::testing::Word(job, 260), 10);
  EXPECT_EQ(chainer::testing::Word(job, 262), 59);
  EXPECT_EQ(job[265], 1);
  // The copy Tracer got is the scan thresholded at 100 (v < 100 black), doubled.
  raster::testing::Picture thresholded = gray;
  thresholded.bpp = 1;
  for (std::uint8_t& v : thresholded.values) v = v < 100 ? 0 : 1;
  ASSERT_EQ(raster::WriteRlcFile(dir.File("t.rlc"), thresholded.Source(), true),
            raster::RasterWriteStatus::kDone);
  EXPECT_EQ(platform::ReadWholeFile(programs.File("Tracer.seen-rlc")),
            platform::ReadWholeFile(dir.File("t.rlc")));
}

TEST_F(VectorizeCommand, FailuresAndUsage) {
  InstallConverters("nothing", {});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string error;  // part of stderr
  } cases[] = {
      {{"vectorize", dir.File("b.rlc"), "-o", dir.File("x.vec")},
       1,
       "Vectorization process was interrupted"},
      {{"vectorize", dir.File("b.rlc"), "-o", dir.File("x.png")}, 2, ".vec, .dxf or .svg"},
      {{"vectorize", dir.File("b.rlc")}, 2, "-o"},
      {{"vectorize", dir.File("b.rlc"), "-o", dir.File("x.vec"), "--region", "500,500,600,600"},
       2,
       "outside"},
      {{"vectorize", dir.File("b.rlc"), "-o", dir.File("x.vec"), "--threshold", "300"},
       2,
       "threshold"},
      {{"vectorize", dir.File("missing.rlc"), "-o", dir.File("x.vec")}, 1, "missing.rlc"},
      // Told before the vectorization runs, not by a question after it.
      {{"vectorize", dir.File("b.rlc"), "-o", dir.File("no/folder/x.vec")},
       1,
       "cannot write into the folder " + dir.File("no/folder/") + " (No such file or directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    cli::testing::LumoResult result = RunLumo(c.args, dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_FALSE(platform::FileExists(dir.File("x.vec")));
  }
  // The last case never started Tracer.
  unlink(programs.File("Tracer.seen-job").c_str());
  RunLumo(cases[std::size(cases) - 1].args, dir);
  EXPECT_FALSE(platform::FileExists(programs.File("Tracer.seen-job")));
}

// A G4 scan whose coded rows break off in the middle is opened for its rows
// only and first decoded while the copy for Tracer is written: the failure
// is the scan's, not the temporary directory's, and nothing runs.
TEST_F(VectorizeCommand, AScanThatCannotBeDecodedIsToldAsSuch) {
  InstallConverters("write", CornerStrokes(400, 300));
  raster::testing::Picture drawing = raster::testing::Drawing(400, 300, 1);
  raster::TiffWriteOptions g4;
  g4.compression = raster::TiffCompressionChoice::kG4;
  g4.stripChoice = 0;  // strips of 8 KB, decoded whole
  ASSERT_EQ(raster::WriteTiffFile(dir.File("broken.tif"), drawing.Source(), g4),
            raster::RasterWriteStatus::kDone);
  Bytes tiff = platform::ReadWholeFile(dir.File("broken.tif")).value();
  // The coded strips lie between the header and the directory at the end.
  const std::size_t directory = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24;
  ASSERT_GT(directory, 8u + 60u);
  std::fill(tiff.begin() + 8 + (directory - 8) / 3, tiff.begin() + 8 + 2 * (directory - 8) / 3, 0);
  ASSERT_TRUE(platform::WriteFileAtomically(dir.File("broken.tif"), tiff));

  cli::testing::LumoResult result =
      RunLumo({"vectorize", dir.File("broken.tif"), "-o", dir.File("x.vec")}, dir);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find(dir.File("broken.tif")), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("writing the copy"), std::string::npos) << result.err;
  EXPECT_FALSE(platform::FileExists(dir.File("x.vec")));
  EXPECT_FALSE(platform::FileExists(programs.File("Tracer.seen-job")));
}

}  // namespace
