// Rendering of VEC images checked at pixel level in a Bitmap drawn by the
// image Dc, and by the calls a recording Dc sees where the choice of
// primitive is what matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/image_dc.h"
#include "platform/recording_dc.h"
#include "vector/tests/vec_test_support.h"
#include "vector/vec_display_list.h"
#include "vector/vec_image.h"

namespace {

using platform::Bitmap;
using platform::Color;
using platform::DcCall;
using platform::ImageDc;
using platform::kWhite;
using platform::RecordingDc;
using vec::RecordBuilder;
using vectest::AddRecord;

// Images of 100 × 60 pixels; fixtures are placed in device pixels of scale 1
// (x right, y down from the top left) and converted to record coordinates.
constexpr int kWidth = 100;
constexpr int kHeight = 60;
int RecX(int px) { return 2 * px; }
int RecY(int py) { return 2 * kHeight - 2 - 2 * py; }

struct Fixture {
  CVecImage image;
  Fixture() {
    EXPECT_EQ(image.Load(kWidth, kHeight), 1);
    CVecImage::SetUseApiArc(true);
  }
  Color Line() const { return image.GetColor(CVecImage::kLineColor); }
  Color Arc() const { return image.GetColor(CVecImage::kArcColor); }
  Color CircleColor() const { return image.GetColor(CVecImage::kCircleColor); }
  Color Vertex() const { return image.GetColor(CVecImage::kVertexColor); }
  void SetOption(CVecImage::DisplayOption option, bool on) {
    if (image.Option(option) != on) image.ToggleOption(option);
  }
  Bitmap Draw(double scale = 1, int width = kWidth, int height = kHeight) {
    Bitmap bitmap(width, height);
    ImageDc dc(bitmap);
    image.DrawAll(dc, 0, 0, scale, {0, 0, width, height});
    return bitmap;
  }
};

// The rows of column x painted in `color`.
std::vector<int> RowsOf(const Bitmap& bitmap, int x, Color color) {
  std::vector<int> rows;
  for (int y = 0; y < bitmap.Height(); ++y) {
    if (bitmap.PixelAt(x, y) == color) rows.push_back(y);
  }
  return rows;
}

long long CountOf(const Bitmap& bitmap, Color color) {
  long long count = 0;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) count += bitmap.PixelAt(x, y) == color;
  return count;
}

TEST(DrawAll, LineWidthFollowsTheDisplayOptions) {
  // Width byte 8 (4 pixels) at scale 1.
  Fixture f;
  AddRecord(
      f.image,
      RecordBuilder().Polyline(8).Start(RecX(10), RecY(30)).Line(RecX(80), RecY(30)).End().Take());
  EXPECT_EQ(RowsOf(f.Draw(), 40, f.Line()).size(), 4u);
  f.SetOption(CVecImage::kWideLines, false);
  EXPECT_EQ(RowsOf(f.Draw(), 40, f.Line()), (std::vector<int>{30}));
  // Outline mode: a band of 2·d, d = (8 − 2/s) / 2 = 3 VEC units on each side.
  f.SetOption(CVecImage::kWideLines, true);
  f.SetOption(CVecImage::kFillLines, false);
  EXPECT_EQ(RowsOf(f.Draw(), 40, f.Line()), (std::vector<int>{29, 32}));
}

TEST(DrawAll, ColoursByKindOnlyWithColourLines) {
  Fixture f;
  f.SetOption(CVecImage::kWideLines, false);
  // A straight segment, then a half-circle arc, and a circle.
  AddRecord(f.image, RecordBuilder()
                         .Polyline(2)
                         .Start(RecX(5), RecY(10))
                         .Line(RecX(25), RecY(10))
                         .Bulge(10000, RecX(45), RecY(10))
                         .End()
                         .Take());
  AddRecord(f.image, RecordBuilder().Circle(2, 20, RecX(70), RecY(30)).Take());
  Bitmap plain = f.Draw();
  EXPECT_GT(CountOf(plain, f.Line()), 60);
  EXPECT_EQ(CountOf(plain, f.Arc()), 0);
  EXPECT_EQ(CountOf(plain, f.CircleColor()), 0);
  f.SetOption(CVecImage::kColorLines, true);
  Bitmap colored = f.Draw();
  EXPECT_EQ(colored.PixelAt(15, 10), f.Line());
  // The arc bulges below the chord on the screen (counter-clockwise, y up).
  EXPECT_EQ(RowsOf(colored, 35, f.Arc()), std::vector<int>{20});
  EXPECT_EQ(colored.PixelAt(80, 30), f.CircleColor());
  EXPECT_GT(CountOf(colored, f.CircleColor()), 50);
}

TEST(DrawAll, HolesShowOverTheSolidsThatHoldThem) {
  auto square = [](int fill, int x0, int y0, int x1, int y1) {
    return RecordBuilder()
        .Region(fill)
        .Start(RecX(x0), RecY(y0))
        .Line(RecX(x1), RecY(y0))
        .Line(RecX(x1), RecY(y1))
        .Line(RecX(x0), RecY(y1))
        .Line(RecX(x0), RecY(y0))
        .End()
        .Take();
  };
  for (bool holeFirst : {true, false}) {
    SCOPED_TRACE(holeFirst ? "hole stored first" : "solid stored first");
    Fixture f;
    if (holeFirst) AddRecord(f.image, square(0, 30, 20, 50, 40));
    AddRecord(f.image, square(1, 10, 5, 90, 55));
    if (!holeFirst) AddRecord(f.image, square(0, 30, 20, 50, 40));
    AddRecord(f.image, RecordBuilder().SolidCircle(0, 6, RecX(75), RecY(30)).Take());
    Bitmap bitmap = f.Draw();
    EXPECT_EQ(bitmap.PixelAt(20, 30), f.Line());
    EXPECT_EQ(bitmap.PixelAt(40, 30), kWhite);
    EXPECT_EQ(bitmap.PixelAt(75, 30), kWhite);
    EXPECT_EQ(bitmap.PixelAt(75, 40), f.Line());
    EXPECT_EQ(bitmap.PixelAt(95, 30), kWhite);
  }
}

TEST(DrawAll, ShowsVerticesAsCrosses) {
  Fixture f;
  AddRecord(f.image, RecordBuilder()
                         .Polyline(2)
                         .Start(RecX(20), RecY(20))
                         .Line(RecX(60), RecY(20))
                         .Line(RecX(60), RecY(50))
                         .End()
                         .Take());
  EXPECT_EQ(CountOf(f.Draw(), f.Vertex()), 0);
  f.SetOption(CVecImage::kShowVertices, true);
  Bitmap bitmap = f.Draw();
  for (auto [x, y] : {std::pair{20, 20}, {60, 20}, {60, 50}}) {
    SCOPED_TRACE(x * 1000 + y);
    EXPECT_EQ(bitmap.PixelAt(x + 2, y + 2), f.Vertex());
    EXPECT_EQ(bitmap.PixelAt(x - 2, y - 2), f.Vertex());
    EXPECT_EQ(bitmap.PixelAt(x + 2, y - 2), f.Vertex());
  }
}

TEST(DrawAll, ZeroLengthSegmentIsOnePixel) {
  Fixture f;
  AddRecord(
      f.image,
      RecordBuilder().Polyline(8).Start(RecX(30), RecY(30)).Line(RecX(30), RecY(30)).End().Take());
  RecordingDc dc;
  f.image.DrawAll(dc, 0, 0, 1, {0, 0, kWidth, kHeight});
  std::vector<DcCall> pixels = dc.CallsOf(DcCall::Kind::Pixel);
  ASSERT_EQ(pixels.size(), 1u);
  EXPECT_EQ(pixels[0].points[0], (platform::Point{30, 30}));
  EXPECT_EQ(pixels[0].color, f.Line());
  EXPECT_TRUE(dc.CallsOf(DcCall::Kind::Polyline).empty());
}

// An arc about a centre on its own start has no radius: its outline band
// scales it beyond any device coordinate, which must saturate, not wrap,
// when the origin moves it further (found by the reader's fuzz target).
TEST(DrawAll, DegenerateArcsStayWithinTheDeviceRange) {
  Fixture f;
  f.SetOption(CVecImage::kWideLines, true);
  f.SetOption(CVecImage::kFillLines, false);
  AddRecord(
      f.image,
      RecordBuilder().Polyline(8).Start(50, 100).ArcByCentre(false, 50, 100, 90, 100).End().Take());
  for (int origin : {-10, 5}) {
    Bitmap bitmap(kWidth, kHeight);
    ImageDc dc(bitmap);
    f.image.DrawAll(dc, origin, origin, 3, {0, 0, kWidth, kHeight});
    RecordingDc calls;
    f.image.DrawAll(calls, origin, origin, 3, {0, 0, kWidth, kHeight});
    EXPECT_FALSE(calls.Calls().empty());
  }
}

TEST(DrawArc, SystemArcOnlyForSmallRadiiWithTheOption) {
  // A half circle of radius 200 image pixels.
  struct Case {
    double scale;
    bool apiOption;
    bool expectSystemArc;
  };
  const Case cases[] = {{1, true, false}, {0.25, true, true}, {0.25, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    CVecImage::SetUseApiArc(c.apiOption);
    RecordingDc dc({0, 0, 4000, 3000});
    CVecImage::DrawArc(dc, 100, 300, 500, 300, 300, 300, false, c.scale, {0, 0},
                       {0, 0, 4000, 3000});
    EXPECT_EQ(dc.CallsOf(DcCall::Kind::Arc).size(), c.expectSystemArc ? 1u : 0u);
    EXPECT_EQ(dc.CallsOf(DcCall::Kind::Polyline).empty(), c.expectSystemArc);
  }
  CVecImage::SetUseApiArc(true);
}

TEST(DrawArc, FlattenedArcStaysOnItsCircleAndClips) {
  CVecImage::SetUseApiArc(false);
  // Counter-clockwise on the screen from the right to the top: the upper right quarter.
  Bitmap bitmap(300, 300);
  ImageDc dc(bitmap);
  dc.SetPen(1, platform::kBlack);
  CVecImage::DrawArc(dc, 250, 150, 150, 50, 150, 150, false, 1, {0, 0}, {0, 0, 300, 300});
  long long drawn = 0;
  for (int y = 0; y < 300; ++y) {
    for (int x = 0; x < 300; ++x) {
      if (bitmap.PixelAt(x, y) != platform::kBlack) continue;
      ++drawn;
      EXPECT_GE(x, 149);
      EXPECT_LE(y, 151);
      EXPECT_NEAR(std::hypot(x - 150, y - 150), 100, 1.5);
    }
  }
  EXPECT_GT(drawn, 140);
  // Only the runs inside the clip rectangle reach the Dc.
  RecordingDc recording({0, 0, 300, 300});
  CVecImage::DrawArc(recording, 250, 150, 150, 50, 150, 150, false, 1, {0, 0}, {0, 0, 200, 300});
  for (const DcCall& call : recording.CallsOf(DcCall::Kind::Polyline)) {
    for (std::size_t i = 1; i < call.points.size(); ++i)
      EXPECT_LT(std::min(call.points[i - 1].x, call.points[i].x), 200);
  }
  CVecImage::SetUseApiArc(true);
}

TEST(DrawAll, SkipsRecordsOutsideTheClipAndFillsBeyondTheImage) {
  Fixture f;
  AddRecord(
      f.image,
      RecordBuilder().Polyline(2).Start(RecX(5), RecY(5)).Line(RecX(15), RecY(5)).End().Take());
  AddRecord(
      f.image,
      RecordBuilder().Polyline(2).Start(RecX(80), RecY(50)).Line(RecX(90), RecY(50)).End().Take());
  RecordingDc dc;
  f.image.DrawAll(dc, 0, 0, 1, {60, 40, 100, 60});
  std::vector<DcCall> lines = dc.CallsOf(DcCall::Kind::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points.front(), (platform::Point{80, 50}));

  // A window larger than the image: the rest shows the window colour.
  Bitmap bitmap(140, 80, platform::kBlack);
  ImageDc imageDc(bitmap);
  f.image.DrawAll(imageDc, 0, 0, 1, {0, 0, 140, 80});
  EXPECT_EQ(bitmap.PixelAt(120, 10), kWhite);
  EXPECT_EQ(bitmap.PixelAt(10, 70), kWhite);
  EXPECT_EQ(bitmap.PixelAt(50, 30), platform::kBlack);
}

// The pixels of a width × height window of the image drawn at `scale` with
// image pixel (0, 0) at (originX, originY).
std::vector<std::uint32_t> PixelsOf(CVecImage& image, int width, int height, double scale,
                                    int originX, int originY) {
  Bitmap bitmap(width, height);
  ImageDc dc(bitmap);
  image.DrawAll(dc, originX, originY, scale, {0, 0, width, height});
  return {bitmap.Data(), bitmap.Data() + static_cast<std::ptrdiff_t>(width) * height};
}

// `count` short polylines of straight and arc segments and circles
// scattered over an image of width × height pixels, one step each.
void AddScatteredRecords(CVecImage& image, int width, int height, int count) {
  std::uint32_t seed = 7;
  auto next = [&](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
  };
  for (int i = 0; i < count; ++i) {
    int x = 20 + next(2 * width - 40);
    int y = 20 + next(2 * height - 40);
    if (i % 7 == 0) {
      AddRecord(image, RecordBuilder().Circle(2 + next(8), 4 + next(60), x, y).Take());
      continue;
    }
    RecordBuilder builder;
    builder.Polyline(2 + next(12)).Start(x, y);
    for (int v = 0; v < 1 + next(4); ++v) {
      x = std::clamp(x + next(161) - 80, 0, 2 * width - 2);
      y = std::clamp(y + next(161) - 80, 0, 2 * height - 2);
      if (next(3) == 0) {
        builder.Bulge(next(18001) - 9000, x, y);
      } else {
        builder.Line(x, y);
      }
    }
    AddRecord(image, builder.End().Take());
  }
}

// Lines of one colour are drawn tile by tile of the window, out of storage
// order; a record lost or drawn twice by that ordering would show as a
// difference from the storage-order drawing, which colour lines force (the
// colours differ, the pixels covered must not).
TEST(DrawAll, TileOrderCoversWhatStorageOrderCovers) {
  constexpr int kBigWidth = 700;
  constexpr int kBigHeight = 450;
  CVecImage image;
  ASSERT_EQ(image.Load(kBigWidth, kBigHeight), 1);
  AddScatteredRecords(image, kBigWidth, kBigHeight, 400);
  auto covered = [&](bool colourLines) {
    if (image.Option(CVecImage::kColorLines) != colourLines) {
      image.ToggleOption(CVecImage::kColorLines);
    }
    std::vector<bool> mask;
    for (std::uint32_t pixel : PixelsOf(image, kBigWidth, kBigHeight, 1, 0, 0)) {
      mask.push_back(pixel != 0xFFFFFFFFu);
    }
    return mask;
  };
  std::vector<bool> tileOrder = covered(false);
  std::vector<bool> storageOrder = covered(true);
  EXPECT_GT(std::count(tileOrder.begin(), tileOrder.end(), true), 10000);
  EXPECT_TRUE(tileOrder == storageOrder);
}

// A loaded body is drawn through its grid, records added by edits by the
// walk over the chunks: the same records loaded and added must give the
// same picture in every view, also in storage order (colour lines), and
// after some loaded records were deleted.
TEST(DrawAll, LoadedRecordsDrawAsTheSameRecordsAdded) {
  constexpr int kW = 700;
  constexpr int kH = 450;
  CVecImage added;
  ASSERT_EQ(added.Load(kW, kH), 1);
  AddScatteredRecords(added, kW, kH, 400);
  AddRecord(added, RecordBuilder()
                       .Region(2)
                       .Start(300, 300)
                       .Line(500, 300)
                       .Bulge(4000, 500, 500)
                       .Line(300, 300)
                       .End()
                       .Take());
  CVecImage loaded;
  ASSERT_EQ(loaded.LoadBytes(added.VecFileBytes(), "scattered.vec"), 1);
  struct View {
    double scale;
    int originX;
    int originY;
  };
  const View views[] = {{1, 0, 0}, {3, -700, -400}, {0.5, 40, 30}};
  auto draw = [&](CVecImage& image, const View& view) {
    return PixelsOf(image, kW, kH, view.scale, view.originX, view.originY);
  };
  auto compare = [&] {
    for (bool colourLines : {false, true}) {
      for (CVecImage* image : {&added, &loaded}) {
        if (image->Option(CVecImage::kColorLines) != colourLines) {
          image->ToggleOption(CVecImage::kColorLines);
        }
      }
      for (const View& view : views) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << view.scale << (colourLines ? ", colours" : ""));
        std::vector<std::uint32_t> expected = draw(added, view);
        EXPECT_GT(std::count(expected.begin(), expected.end(), 0xFFFFFFFFu),
                  static_cast<long>(expected.size() / 2));
        EXPECT_EQ(draw(loaded, view), expected);
      }
    }
  };
  compare();
  for (CVecImage* image : {&added, &loaded}) {
    for (int n = 0; n < 40; ++n) {
      if (image->Pick(40 * n % (2 * kW), 25 * n % (2 * kH), 40, 0xFF) == 1) image->DeletePicked();
    }
  }
  compare();
}

// A view drawn twice in a row is kept as its Dc calls and made from them
// from then on. Image `kept` repeats each view three times; `fresh`, holding
// the same records and taking the same changes, never draws a view twice in
// a row. Every change of what a drawing reads must show in the third
// drawing as in the fresh one, also a change written straight into the
// record bytes.
TEST(DrawAll, KeptViewsFollowEveryChange) {
  constexpr int kW = 240;
  constexpr int kH = 160;
  CVecImage kept;
  CVecImage fresh;
  for (CVecImage* image : {&kept, &fresh}) {
    ASSERT_EQ(image->Load(kW, kH), 1);
    AddRecord(
        *image,
        RecordBuilder().Polyline(4).Start(20, 30).Line(200, 40).Bulge(4000, 300, 250).End().Take());
    AddRecord(*image, RecordBuilder().Circle(2, 30, 120, 160).Take());
    AddRecord(*image, RecordBuilder()
                          .Region(2)
                          .Start(300, 60)
                          .Line(420, 60)
                          .Line(420, 150)
                          .Line(300, 60)
                          .End()
                          .Take());
    AddRecord(*image, RecordBuilder().Polyline(8).Start(40, 280).Line(440, 200).End().Take());
  }
  auto draw = [&](CVecImage& image, double scale, int originX) {
    return PixelsOf(image, kW, kH, scale, originX, 0);
  };
  struct Step {
    const char* name;
    void (*change)(CVecImage&);
    double scale;
  };
  const Step steps[] = {
      {"unchanged", [](CVecImage&) {}, 1},
      {"moved",
       [](CVecImage& i) {
         ASSERT_EQ(i.Pick(150, 160, 4, CVecImage::kPickCircles), 1);
         ASSERT_EQ(i.MovePicked(15, -10), 1);
       },
       1},
      {"undone", [](CVecImage& i) { i.Undo(); }, 1},
      {"redone", [](CVecImage& i) { i.Redo(); }, 1},
      {"colour lines", [](CVecImage& i) { i.ToggleOption(CVecImage::kColorLines); }, 1},
      {"colours",
       [](CVecImage& i) {
         i.SetColors({platform::Rgb(10, 20, 30), platform::Rgb(200, 0, 0), platform::Rgb(0, 90, 0),
                      platform::Rgb(0, 0, 250)});
       },
       1},
      {"outlines", [](CVecImage& i) { i.ToggleOption(CVecImage::kFillLines); }, 1},
      {"bytes written in place",
       [](CVecImage& i) {
         // The first record's start x, a little-endian word after its kind,
         // width and the entry's tag.
         std::uint8_t* record = i.RecordAt(vec::MakeRef(1, 0));
         record[3] = static_cast<std::uint8_t>(record[3] + 40);
       },
       1},
      {"scale", [](CVecImage&) {}, 0.5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(kept);
    step.change(fresh);
    std::vector<std::uint32_t> first = draw(kept, step.scale, 0);
    EXPECT_EQ(draw(kept, step.scale, 0), first);
    EXPECT_EQ(draw(kept, step.scale, 0), first);
    draw(fresh, step.scale, 1);
    EXPECT_EQ(draw(fresh, step.scale, 0), first);
  }
}

// The calls kept while drawing are made again exactly, of every kind a
// drawing makes (pens, brushes, polylines, polygons, arcs, ellipses, single
// pixels, crosses, the fill beyond the image); a list that outgrows its
// limit is dropped while the drawing goes on.
TEST(DisplayList, ReplaysEveryCallOrDropsWhatOutgrowsItsLimit) {
  Fixture f;
  f.SetOption(CVecImage::kShowVertices, true);
  AddRecord(f.image, RecordBuilder()
                         .Polyline(4)
                         .Start(10, 10)
                         .Line(10, 10)
                         .Line(40, 20)
                         .Bulge(5000, 80, 60)
                         .End()
                         .Take());
  AddRecord(f.image, RecordBuilder().Circle(2, 20, 100, 60).Take());
  AddRecord(f.image, RecordBuilder().SolidCircle(1, 12, 150, 40).Take());
  AddRecord(f.image, RecordBuilder()
                         .Region(2)
                         .Start(120, 80)
                         .Line(180, 80)
                         .Line(150, 110)
                         .Line(120, 80)
                         .End()
                         .Take());
  auto draw = [&](platform::Dc& dc) { f.image.DrawAll(dc, 0, 0, 1.5, {0, 0, 200, 100}); };
  RecordingDc direct;
  draw(direct);
  std::vector<DcCall::Kind> kinds;
  for (const DcCall& call : direct.Calls()) kinds.push_back(call.kind);
  for (DcCall::Kind kind : {DcCall::Kind::Pen, DcCall::Kind::Brush, DcCall::Kind::Polyline,
                            DcCall::Kind::Polygon, DcCall::Kind::Arc, DcCall::Kind::Ellipse,
                            DcCall::Kind::Pixel, DcCall::Kind::LineTo, DcCall::Kind::FillRect}) {
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), kind), kinds.end()) << static_cast<int>(kind);
  }

  vec::DisplayList list;
  RecordingDc target;
  vec::RecordingDc keeping(target, list, std::size_t{1} << 20);
  draw(keeping);
  EXPECT_TRUE(keeping.Complete());
  EXPECT_EQ(target.Calls(), direct.Calls());
  RecordingDc replayed;
  list.Replay(replayed);
  EXPECT_EQ(replayed.Calls(), direct.Calls());

  vec::DisplayList small;
  RecordingDc passedOn;
  vec::RecordingDc overflowing(passedOn, small, 64);
  draw(overflowing);
  EXPECT_FALSE(overflowing.Complete());
  EXPECT_TRUE(small.Empty());
  EXPECT_EQ(passedOn.Calls(), direct.Calls());
}

TEST(DrawPicked, XorOutlineDrawnTwiceRestoresTheImage) {
  Fixture f;
  vec::RecordRef polyline =
      AddRecord(f.image, RecordBuilder()
                             .Polyline(6)
                             .Start(RecX(10), RecY(10))
                             .Line(RecX(50), RecY(12))
                             .Bulge(-6000, RecX(70), RecY(40))
                             .ArcByCentre(true, RecX(60), RecY(50), RecX(50), RecY(50))
                             .Line(RecX(50), RecY(50))
                             .End()
                             .Take());
  vec::RecordRef circle =
      AddRecord(f.image, RecordBuilder().Circle(4, 30, RecX(30), RecY(40)).Take());
  for (vec::RecordRef ref : {polyline, circle}) {
    f.image.SetPickedObject(ref);
    Bitmap bitmap = f.Draw();
    Bitmap before = bitmap;
    ImageDc dc(bitmap);
    f.image.DrawPicked(dc, 1, {0, 0, kWidth, kHeight}, 3, -2, 1);
    EXPECT_GT(std::abs(bitmap.CountNot(kWhite) - before.CountNot(kWhite)), 10);
    f.image.DrawPicked(dc, 1, {0, 0, kWidth, kHeight}, 3, -2, 1);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        ASSERT_EQ(bitmap.PixelAt(x, y), before.PixelAt(x, y)) << x << "," << y;
  }
}

TEST(DrawPicked, HighlightsInCyan) {
  Fixture f;
  f.image.SetPickedObject(AddRecord(
      f.image,
      RecordBuilder().Polyline(2).Start(RecX(10), RecY(10)).Line(RecX(50), RecY(10)).End().Take()));
  Bitmap bitmap = f.Draw();
  ImageDc dc(bitmap);
  f.image.DrawPicked(dc, 1, {0, 0, kWidth, kHeight}, 0, 0, 0);
  EXPECT_EQ(bitmap.PixelAt(30, 10), platform::Rgb(0, 255, 255));
}

}  // namespace
