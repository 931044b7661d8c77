// SVG export: coordinates in image pixels with y down, pens and colours by
// the display options, arcs as arc commands, filled objects largest first.
#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "platform/files.h"
#include "platform/image_dc.h"
#include "platform/test_support.h"
#include "vector/svg_export.h"
#include "vector/tests/external_tools.h"
#include "vector/tests/vec_test_support.h"

namespace {

using vectest::AddRecord;

constexpr vec::SvgStyle kView = vec::SvgStyle::View;
const vec::SvgOptions kViewOptions{.region = std::nullopt, .scale = 1, .style = kView};

struct SvgExport : ::testing::Test {
  CVecImage image;
  void SetUp() override {
    ASSERT_EQ(image.Load(100, 50), 1);  // Ky = 98
  }
  static std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }
};

TEST_F(SvgExport, ViewBoxAndCoordinatesInImagePixelsYDown) {
  image.SetOrigin(10, 4);  // Ky = 2·50 − 4 − 2 = 94
  AddRecord(image, vectest::LineRecord(0, 0, 20, 40, 6));
  std::string svg = vec::SvgDocument(image, {.region = std::nullopt, .scale = 2, .style = kView});
  // 300 dpi: 100 pixels are 8.467 mm, twice that at scale 2.
  EXPECT_NE(svg.find("width=\"16.933mm\" height=\"8.467mm\" viewBox=\"0 0 100 50\""),
            std::string::npos);
  // (0, 0) → ((10 + 0) / 2, (94 − 0) / 2); (20, 40) → (15, 27); width 6 units = 3 pixels.
  EXPECT_NE(svg.find("<path d=\"M5 47 L15 27\" stroke=\"#00ff00\" stroke-width=\"3\"/>"),
            std::string::npos)
      << svg;
  image.SetResolution(254);
  std::string part =
      vec::SvgDocument(image, {.region = vec::SvgOptions::Region{10, 20, 29, 29}, .scale = 1});
  EXPECT_NE(part.find("width=\"2mm\" height=\"1mm\" viewBox=\"10 20 20 10\""), std::string::npos);
}

TEST_F(SvgExport, PensFollowTheDisplayOptions) {
  AddRecord(
      image,
      vec::RecordBuilder().Polyline(8).Start(0, 0).Line(40, 0).Bulge(10000, 80, 0).End().Take());
  AddRecord(image, vec::RecordBuilder().Circle(4, 20, 50, 50).Take());
  // Default: wide and fill on, colour lines off: one path in the line colour, 4 pixels wide.
  std::string svg = vec::SvgDocument(image, kViewOptions);
  EXPECT_NE(
      svg.find(
          "<path d=\"M0 49 L20 49 A10 10 0 0 0 40 49\" stroke=\"#00ff00\" stroke-width=\"4\"/>"),
      std::string::npos)
      << svg;
  EXPECT_NE(
      svg.find("<circle cx=\"25\" cy=\"24\" r=\"10\" stroke=\"#00ff00\" stroke-width=\"2\"/>"),
      std::string::npos)
      << svg;
  // Colour lines: the arc and the circle in their own colours.
  image.ToggleOption(CVecImage::kColorLines);
  svg = vec::SvgDocument(image, kViewOptions);
  EXPECT_NE(svg.find("<path d=\"M20 49 A10 10 0 0 0 40 49\" stroke=\"#0000ff\""), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("r=\"10\" stroke=\"#ff0000\""), std::string::npos);
  // Wide lines off: one-pixel pens (at scale 4, a quarter of an image pixel).
  image.ToggleOption(CVecImage::kWideLines);
  svg = vec::SvgDocument(image, {.region = std::nullopt, .scale = 4, .style = kView});
  EXPECT_EQ(Count(svg, "stroke-width=\"0.25\""), 3u) << svg;
  // Outline mode (wide on, fill off): bands instead of strokes, the circle twice.
  image.ToggleOption(CVecImage::kWideLines);
  image.ToggleOption(CVecImage::kFillLines);
  svg = vec::SvgDocument(image, kViewOptions);
  EXPECT_NE(svg.find("<path d=\"M0 47.5 L20 47.5 L20 50.5 L0 50.5 Z\""), std::string::npos) << svg;
  EXPECT_EQ(Count(svg, "<circle "), 2u);
}

TEST_F(SvgExport, ArcDirectionsAndLongArcs) {
  struct Case {
    const char* name;
    vectest::Bytes record;
    std::string arc;
  } cases[] = {
      // Counter-clockwise with y up stays counter-clockwise on the screen: sweep flag 0.
      {"quarter ccw by centre",
       vec::RecordBuilder().Polyline(2).Start(20, 0).ArcByCentre(false, 0, 0, 0, 20).End().Take(),
       "A10 10 0 0 0 0 39"},
      {"three quarters cw by centre",
       vec::RecordBuilder().Polyline(2).Start(20, 0).ArcByCentre(true, 0, 0, 0, 20).End().Take(),
       "A10 10 0 1 1 0 39"},
      {"negative bulge",
       vec::RecordBuilder().Polyline(2).Start(0, 0).Bulge(-10000, 40, 0).End().Take(),
       "A10 10 0 0 1 20 49"},
      {"whole circle from a vertex",
       vec::RecordBuilder().Polyline(2).Start(20, 0).ArcByCentre(false, 0, 0, 20, 0).End().Take(),
       "A10 10 0 0 0 -10 49 A10 10 0 0 0 10 49"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVecImage one;
    ASSERT_EQ(one.Load(100, 50), 1);
    AddRecord(one, c.record);
    std::string svg = vec::SvgDocument(one, kViewOptions);
    EXPECT_NE(svg.find(c.arc), std::string::npos) << svg;
  }
}

TEST_F(SvgExport, SolidsLargestFirstWithHolesOverThem) {
  // The hole is stored before the solid that contains it: it must still come after it.
  AddRecord(image, vec::RecordBuilder()
                       .Region(0)
                       .Start(10, 10)
                       .Line(20, 10)
                       .Line(20, 20)
                       .Line(10, 10)
                       .End()
                       .Take());
  AddRecord(
      image,
      vec::RecordBuilder().Region(2).Start(0, 0).Line(60, 0).Line(60, 60).Line(0, 60).End().Take());
  AddRecord(image, vec::RecordBuilder().SolidCircle(1, 4, 30, 30).Take());
  std::string svg = vec::SvgDocument(image, kViewOptions);
  std::size_t solid =
      svg.find("M0 49 L30 49 L30 19 L0 19 Z\" fill-rule=\"evenodd\" fill=\"#00ff00\"");
  std::size_t hole =
      svg.find("M5 44 L10 44 L10 39 L5 44 Z\" fill-rule=\"evenodd\" fill=\"#ffffff\"");
  std::size_t circle = svg.find("r=\"2\" fill=\"#00ff00\"");
  ASSERT_NE(solid, std::string::npos) << svg;
  ASSERT_NE(hole, std::string::npos) << svg;
  ASSERT_NE(circle, std::string::npos) << svg;
  EXPECT_LT(solid, hole);
  EXPECT_LT(hole, circle);  // 2·4² = 32 < 10² + 10² = 200
}

TEST_F(SvgExport, VertexCrossesAndDeletedRecords) {
  vec::RecordRef gone = AddRecord(image, vectest::LineRecord(0, 0, 10, 10));
  ASSERT_TRUE(image.BeginEdit(0, 1, 0));
  image.MarkReplaced(gone);
  image.EndEdit();
  EXPECT_EQ(Count(vec::SvgDocument(image, kViewOptions), "<path"), 0u);
  AddRecord(image, vectest::LineRecord(0, 0, 10, 10));
  image.ToggleOption(CVecImage::kShowVertices);
  std::string svg = vec::SvgDocument(image, kViewOptions);
  EXPECT_NE(svg.find("M-3 46 L4 53 M3 46 L-4 53"), std::string::npos) << svg;
  EXPECT_NE(svg.find("stroke=\"#000080\""), std::string::npos);
}

// Lines, an arc, a circle, a region with a hole and an island in the hole,
// and (unless left out) a hole in no fill.
void AddInkDrawing(CVecImage& image, bool looseHole = true) {
  AddRecord(image, vectest::LineRecord(10, 10, 150, 10, 6));
  AddRecord(image, vec::RecordBuilder()
                       .Polyline(4)
                       .Start(10, 40)
                       .Bulge(10000, 90, 40)
                       .Line(150, 40)
                       .End()
                       .Take());
  AddRecord(image, vec::RecordBuilder().Circle(2, 14, 170, 60).Take());
  AddRecord(image, vec::RecordBuilder()
                       .Region(2)
                       .Start(20, 60)
                       .Line(120, 60)
                       .Line(120, 95)
                       .Line(20, 95)
                       .Line(20, 60)
                       .End()
                       .Take());
  AddRecord(image, vec::RecordBuilder()
                       .Region(0)
                       .Start(60, 66)
                       .Line(115, 66)
                       .Line(115, 90)
                       .Line(60, 90)
                       .Line(60, 66)
                       .End()
                       .Take());
  AddRecord(image, vec::RecordBuilder().SolidCircle(1, 8, 88, 78).Take());
  if (looseHole) AddRecord(image, vec::RecordBuilder().SolidCircle(0, 5, 180, 20).Take());
}

// The SVG copied the editor's colours, split polylines by colour, painted
// a white page and white holes, and had no size on paper: ink is black at
// the true widths, a path per object, holes cut out, sized in millimetres.
TEST_F(SvgExport, InkIsOnePathPerObjectWithHolesCutOut) {
  image.SetResolution(200);
  AddInkDrawing(image);
  std::string svg = vec::SvgDocument(image);
  EXPECT_NE(svg.find("width=\"12.7mm\" height=\"6.35mm\" viewBox=\"0 0 100 50\""),
            std::string::npos);
  EXPECT_EQ(svg.find("<rect"), std::string::npos);
  EXPECT_EQ(svg.find("#ffffff"), std::string::npos);
  EXPECT_EQ(svg.find("#00ff00"), std::string::npos);
  EXPECT_EQ(Count(svg, "<path "), 5u) << svg;
  EXPECT_NE(svg.find("<path id=\"polyline-1\" d=\"M5 44 L75 44\" stroke-width=\"3\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<path id=\"polyline-2\" d=\"M5 29 A20 20 0 0 0 45 29 L75 29\" "
                     "stroke-width=\"2\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<path id=\"circle-3\" d=\"M78 19 A7 7 0 1 0 92 19 A7 7 0 1 0 78 19 Z\" "
                     "stroke-width=\"1\"/>"),
            std::string::npos)
      << svg;
  // The region with its hole as a second contour, filled by parity.
  EXPECT_NE(
      svg.find("<path id=\"region-4\" d=\"M10 19 L60 19 L60 1.5 L10 1.5 L10 19 Z M30 16 L57.5 16 "
               "L57.5 4 L30 4 L30 16 Z\" fill=\"#000000\" fill-rule=\"evenodd\" stroke=\"none\"/>"),
      std::string::npos)
      << svg;
  // The island is drawn after the region it lies in.
  std::size_t island = svg.find("<path id=\"disc-6\"");
  ASSERT_NE(island, std::string::npos);
  EXPECT_GT(island, svg.find("region-4"));
  EXPECT_EQ(svg.find("disc-7"), std::string::npos);
}

// Clients: a validating parser, and a renderer whose PDF has the size on
// paper and whose pixels match the view's drawing in black.
TEST_F(SvgExport, ClientsReadTheInkAsTheViewDrawsIt) {
  platform::testing::ScopedDir dir;
  const char kXmllint[] = "/usr/bin/xmllint";
  const char kRsvg[] = "/usr/bin/rsvg-convert";
  if (!platform::FileExists(kXmllint) || !platform::FileExists(kRsvg) ||
      !platform::FileExists("/usr/bin/pdftoppm"))
    GTEST_SKIP() << "xmllint, rsvg-convert or pdftoppm not available";
  ASSERT_EQ(image.Load(200, 100), 1);  // Ky = 198
  image.SetResolution(254);            // 10 pixels a millimetre: 20 × 10 mm
  // Without the loose hole, whose outline the view draws with the pen of
  // the fills and the ink leaves out.
  AddInkDrawing(image, false);
  std::string svg = dir.File("ink.svg");
  ASSERT_EQ(vec::ExportSvg(image, svg), 1);
  EXPECT_TRUE(vectest::Runs(kXmllint, {"--noout", svg}, dir.Path()));
  std::string pdf = dir.File("ink.pdf");
  ASSERT_TRUE(vectest::Runs(kRsvg, {"-f", "pdf", "-b", "white", "-o", pdf, svg}, dir.Path()));
  // At 254 dpi the page is the image's pixels, one for one.
  std::optional<vectest::GrayImage> page = vectest::RasterizePdf(pdf, 254, dir.Path());
  ASSERT_TRUE(page);
  EXPECT_NEAR(page->width, 200, 1);
  EXPECT_NEAR(page->height, 100, 1);

  image.SetColors({platform::kBlack, platform::kBlack, platform::kBlack, platform::kBlack});
  platform::Bitmap view(200, 100, platform::kWhite);
  {
    platform::ImageDc dc(view);
    image.DrawAll(dc, 0, 0, 1.0, {0, 0, 200, 100});
  }
  // Ink where the view has ink and paper where it has paper, within a pixel:
  // the renderer smooths edges and the view does not, and the view puts a
  // point at its pixel's centre where the viewBox puts it on a corner.
  auto viewInk = [&](int x, int y) { return platform::RedOf(view.PixelAt(x, y)) < 128; };
  auto svgInk = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < page->width && y < page->height && page->At(x, y) < 128;
  };
  auto near = [](auto ink, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (ink(x + dx, y + dy)) return true;
    return false;
  };
  long long inkPixels = 0, strayInSvg = 0, missingInSvg = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      inkPixels += viewInk(x, y) ? 1 : 0;
      strayInSvg += svgInk(x, y) && !near(viewInk, x, y) ? 1 : 0;
      missingInSvg += viewInk(x, y) && !near(svgInk, x, y) ? 1 : 0;
    }
  EXPECT_GT(inkPixels, 800);
  // The view's arcs are the system's arc primitive on a rounded box: a
  // stray pixel or two beyond the tolerance, where a lost fill or a hole
  // painted over would be hundreds.
  EXPECT_LE(strayInSvg, inkPixels / 100);
  EXPECT_LE(missingInSvg, inkPixels / 100);
}

TEST_F(SvgExport, WritesTheFileWhole) {
  platform::testing::ScopedDir dir;
  AddRecord(image, vectest::LineRecord(0, 0, 10, 10));
  EXPECT_EQ(vec::ExportSvg(image, dir.File("out.svg")), 1);
  auto bytes = platform::ReadWholeFile(dir.File("out.svg"));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), vec::SvgDocument(image));
  EXPECT_EQ(vec::ExportSvg(image, dir.File("no/folder/out.svg")), 0);
}

}  // namespace
