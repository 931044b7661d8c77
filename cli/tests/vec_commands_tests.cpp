// `lumo info`, `convert` and `render` on VEC files, run in-process: exit
// codes, what is printed and what is written.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "cli/tests/lumo_process.h"
#include "cli/tests/lumo_runner.h"
#include "platform/files.h"
#include "platform/test_support.h"
#include "vector/vec_image.h"

namespace {

using cli::testing::RunLumo;
using Result = cli::testing::LumoResult;

// Checks the VEC commands against one small drawing whose numbers are known, which the fixture
// builds in memory and saves as sample.vec. Tests run lumo in-process through `RunLumo`, then look
// at the exit status, the messages and the files it wrote. The test of simultaneous renders uses
// child processes from `StartLumo` instead. Expected sizes and counts follow from the sample's 120
// x 80 pixels, 254 dpi and three records, so a change to the sample means working them out again.
struct VecCommands : ::testing::Test {
  platform::testing::ScopedDir dir;
  std::string sample;
  void SetUp() override {
    CVecImage image;
    // Set before `Load`, which must leave it alone: info is expected to print 4 and -6.
    image.SetOrigin(4, -6);
    ASSERT_EQ(image.Load(120, 80), 1);
    image.SetResolution(254);
    // Each record is appended within its own edit, opened with the record's size. ASSERT_TRUE
    // leaves only this lambda on failure, so `SetUp` would go on to the next record.
    auto add = [&](std::vector<std::uint8_t> record) {
      ASSERT_TRUE(image.BeginEdit(1, 0, record.size()));
      image.AppendRecord(record);
      image.EndEdit();
    };
    // Adds three vertices, one line and one arc. The region below adds three more vertices and two
    // lines, which makes the 6 vertices, 3 lines and 1 arc that info must report; the region's
    // closing edge is not counted.
    add(vec::RecordBuilder()
            .Polyline(4)
            .Start(0, 0)
            .Line(100, 0)
            .Bulge(5000, 100, 100)
            .End()
            .Take());
    add(vec::RecordBuilder().Circle(2, 30, 60, 60).Take());
    add(vec::RecordBuilder().Region(1).Start(10, 10).Line(40, 10).Line(40, 40).End().Take());
    sample = dir.File("sample.vec");
    ASSERT_EQ(image.SaveToPath(sample), 1);
  }
};

TEST_F(VecCommands, InfoAsTextAndJson) {
  Result json = RunLumo({"info", sample, "--json"}, dir);
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"path\": \"" + sample +
                "\", \"format\": \"VEC\", \"width\": 120, \"height\": 80, "
                "\"resolution\": 254, \"origin_x\": 4, \"origin_y\": -6, \"version\": "
                "\"4.5\", \"circles\": 1, \"polylines\": 2, \"vertices\": 6, \"arcs\": 1, "
                "\"lines\": 3, \"solids\": 1, \"holes\": 0, \"file_size\": " +
                std::to_string(*platform::FileSize(sample)) + "}\n");
  Result text = RunLumo({"info", sample}, dir);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("120 x 80 pixels, 254 dpi"), std::string::npos) << text.out;
}

TEST_F(VecCommands, ConvertToVecDxfAndSvg) {
  for (const char* name : {"copy.vec", "copy.dxf", "copy.svg"}) {
    SCOPED_TRACE(name);
    Result result = RunLumo({"convert", sample, dir.File(name)}, dir);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(platform::FileExists(dir.File(name)));
  }
  // Converting VEC to VEC must reproduce the file byte for byte.
  EXPECT_EQ(platform::ReadWholeFile(dir.File("copy.vec")), platform::ReadWholeFile(sample));
  auto dxf = platform::ReadWholeFile(dir.File("copy.dxf")).value_or(std::vector<std::uint8_t>{});
  EXPECT_NE(std::string(dxf.begin(), dxf.end()).find("POLYLINE"), std::string::npos);
}

TEST_F(VecCommands, RenderSvgWithRegionAndScale) {
  std::string out = dir.File("part.svg");
  Result result =
      RunLumo({"render", sample, "-o", out, "--region", "10,20,59,39", "--zoom", "1"}, dir);
  ASSERT_EQ(result.status, 0) << result.err;
  auto bytes = platform::ReadWholeFile(out).value_or(std::vector<std::uint8_t>{});
  // The region includes both corners, so it is 50 x 20 pixels, and zoom index 1 doubles it to 100
  // x 40. At 254 dpi ten pixels make a millimeter, hence 10mm x 4mm. The viewBox stays in image
  // coordinates, without the zoom.
  EXPECT_NE(std::string(bytes.begin(), bytes.end())
                .find("width=\"10mm\" height=\"4mm\" viewBox=\"10 20 50 20\""),
            std::string::npos);
}

TEST_F(VecCommands, RenderPngThroughTheViewsDrawing) {
  // Index -1 halves the picture just as scale 0.5 does. In the last case the region has 10 columns
  // and 20 rows, and index 2 triples them to 30 x 60.
  struct Case {
    std::vector<std::string> options;
    int width, height;
  } cases[] = {{{}, 120, 80},
               {{"--scale", "0.5"}, 60, 40},
               {{"--zoom", "-1"}, 60, 40},
               {{"--zoom", "2", "--region", "20,40,29,59"}, 30, 60}};
  for (const Case& c : cases) {
    std::string out = dir.File("render.png");
    std::vector<std::string> args = {"render", sample, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result result = RunLumo(args, dir);
    ASSERT_EQ(result.status, 0) << result.err;
    QImage png(QString::fromStdString(out));
    EXPECT_EQ(png.width(), c.width);
    EXPECT_EQ(png.height(), c.height);
    // Counts the pixels that are not opaque white, so that a blank picture of the right size does
    // not pass.
    int drawn = 0;
    for (int y = 0; y < png.height(); ++y)
      for (int x = 0; x < png.width(); ++x) drawn += png.pixel(x, y) != 0xFFFFFFFFu;
    EXPECT_GT(drawn, 0);
  }
}

TEST_F(VecCommands, RenderOverARasterFitsAtAZoomFactor) {
  // 3000 × 2000 pixels fit within 2000 at 1/2, a factor the raster draws at.
  CVecImage big;
  ASSERT_EQ(big.Load(3000, 2000), 1);
  std::string path = dir.File("big.vec");
  ASSERT_EQ(big.SaveToPath(path), 1);
  std::string out = dir.File("over.png");
  std::string raster = platform::testing::SourceDir() + "data/samples/scan.tif";
  Result result = RunLumo({"render", path, "-o", out, "--raster", raster}, dir);
  ASSERT_EQ(result.status, 0) << result.err;
  QImage png(QString::fromStdString(out));
  // The size tells the two ways of fitting apart: filling the limit of 2000 exactly would give
  // 2000 x 1333, while the factor 1/2 gives 1500 x 1000.
  EXPECT_EQ(png.width(), 1500);
  EXPECT_EQ(png.height(), 1000);
}

TEST_F(VecCommands, ExitCodes) {
  std::string bad = dir.File("bad.vec");
  // This file opens but does not load, so its message must differ from that of a missing file.
  std::vector<std::uint8_t> truncated(300, 0);
  truncated[256] = 'P';
  ASSERT_TRUE(platform::WriteFileAtomically(bad, truncated));
  // In the first case the empty text matches any stderr, so just the status counts there. With two
  // files for info, one missing file is enough to make the whole run end with 1.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // part of the one line on stderr
  } cases[] = {
      {{"info", sample}, 0, ""},
      {{"info", dir.File("missing.vec")}, 1, "cannot open file"},
      {{"info", bad}, 1, "Error while reading input file"},
      {{"convert", bad, dir.File("x.vec")}, 1, "Error while reading input file"},
      // Said before any work, with the system's reason.
      {{"convert", sample, dir.File("no/folder/x.svg")},
       1,
       "cannot write into the folder " + dir.File("no/folder/") + " (No such file or directory)"},
      {{"convert", sample, dir.File("no/folder/x.vec")}, 1, "cannot write into the folder"},
      {{"info", sample, dir.File("missing.vec")}, 1, "missing.vec"},
      {{"convert", sample, dir.File("x.bmp")}, 2, "converts to .vec, .dxf or .svg"},
      {{"render", sample}, 2, "needs -o"},
      {{"render", sample, "-o", dir.File("x.svg"), "--zoom", "15"}, 2, "--zoom"},
      {{"render", sample, "-o", dir.File("x.svg"), "--zoom", "1", "--scale", "2"}, 2, "not both"},
      {{"render", sample, "-o", dir.File("x.svg"), "--region", "500,500,600,600"},
       2,
       "outside the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args.back() : ""));
    Result result = RunLumo(c.args, dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    // The single line is required of failed work only; usage errors, status 2, may print more.
    if (c.status == 1) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
  }
}

}  // namespace

// render wrote straight onto its target: a full disk left a truncated PNG
// in place of the previous one, and renders at once to one path left a
// corrupt picture with exit status 0.
TEST_F(VecCommands, RenderReplacesThePictureOnlyWhenComplete) {
  const std::string png = dir.File("out.png");
  ASSERT_EQ(RunLumo({"render", sample, "-o", png}, dir).status, 0);
  const auto before = platform::ReadWholeFile(png);
  // The fault is set in this process, so the render has to run in-process to meet it. It is
  // cleared before the checks and the child runs below, which write files themselves.
  platform::faults::FailWritesAfter(100, ENOSPC);
  Result full = RunLumo({"render", sample, "-o", png, "--scale", "2"}, dir);
  platform::faults::Clear();
  EXPECT_EQ(full.status, 1);
  EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
  // The failed render asked for scale 2, so if it had replaced the picture, even completely, the
  // bytes would differ from the first one.
  EXPECT_EQ(platform::ReadWholeFile(png), before);

  std::vector<cli::testing::LumoProcess> renders;
  // `StartLumo` uses fixed file names for stdin, stdout and stderr, so each child needs a folder
  // of its own. The folders must outlive the waits, because `Err` reads from them.
  std::vector<std::unique_ptr<platform::testing::ScopedDir>> logs;
  for (int i = 0; i < 8; ++i) {
    logs.push_back(std::make_unique<platform::testing::ScopedDir>());
    renders.push_back(cli::testing::StartLumo({"render", sample, "-o", png, "--scale", "3"}, {},
                                              logs.back()->Path()));
  }
  // Waiting starts after all eight are running, so that their writes to the one path can overlap.
  // Whichever finishes last, the picture must be whole: 3 x 120 by 3 x 80.
  for (const cli::testing::LumoProcess& render : renders)
    EXPECT_EQ(render.Wait(), 0) << render.Err();
  QImage picture(QString::fromStdString(png));
  EXPECT_EQ(picture.width(), 360);
  EXPECT_EQ(picture.height(), 240);
}

TEST_F(VecCommands, DxfLayoutAndSvgStyleOptions) {
  auto text = [&](const std::string& name) {
    auto bytes = platform::ReadWholeFile(dir.File(name)).value_or(std::vector<std::uint8_t>{});
    return std::string(bytes.begin(), bytes.end());
  };
  ASSERT_EQ(RunLumo({"convert", sample, dir.File("r12.dxf")}, dir).status, 0);
  ASSERT_EQ(RunLumo({"convert", sample, dir.File("r2000.dxf"), "--dxf", "r2000"}, dir).status, 0);
  // Searches for the longer name, since POLYLINE is also part of LWPOLYLINE and would be found in
  // both layouts.
  EXPECT_EQ(text("r12.dxf").find("LWPOLYLINE"), std::string::npos);
  EXPECT_NE(text("r2000.dxf").find("LWPOLYLINE"), std::string::npos);
  // AC1015 is the version mark of the R2000 DXF format.
  EXPECT_NE(text("r2000.dxf").find("AC1015"), std::string::npos);
  ASSERT_EQ(RunLumo({"convert", sample, dir.File("ink.svg")}, dir).status, 0);
  ASSERT_EQ(RunLumo({"convert", sample, dir.File("view.svg"), "--svg-style=view"}, dir).status, 0);
  EXPECT_NE(text("ink.svg"), text("view.svg"));
  // The default of render is the view's look; --svg-style ink asks for the other.
  ASSERT_EQ(RunLumo({"render", sample, "-o", dir.File("rv.svg")}, dir).status, 0);
  ASSERT_EQ(RunLumo({"render", sample, "-o", dir.File("ri.svg"), "--svg-style", "ink"}, dir).status,
            0);
  EXPECT_NE(text("rv.svg"), text("ri.svg"));
  // A wrong value for an option is a usage error, while a valid option that does not concern the
  // output format is only mentioned and the conversion still succeeds.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"convert", sample, dir.File("x.dxf"), "--dxf", "r14"}, 2, "--dxf takes r12 or r2000"},
      {{"convert", sample, dir.File("x.svg"), "--svg-style", "red"}, 2, "ink or view"},
      {{"convert", sample, dir.File("x.svg"), "--dxf", "r2000"}, 0, "--dxf applies to DXF outputs"},
  };
  for (const Case& c : cases) {
    Result result = RunLumo(c.args, dir);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
}
