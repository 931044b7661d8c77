// The view driven as a user drives it: zoom commands and keys, the zoom
// history, scrolling, the title rule, the selection marquee and what the
// back buffer shows, over raster files made in code.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <cmath>
#include <memory>

#include "platform/test_support.h"
#include "raster/raster_factory.h"
#include "vector/vec_image.h"
#include "view/command_ids.h"
#include "view/tests/test_images.h"
#include "view/vec_view.h"
#include "view/view_document.h"

namespace {

class FakeDocument final : public ViewDocument {
 public:
  // A document over a raster file (a vector-only one when `path` is empty).
  explicit FakeDocument(const std::string& path, int width = 1000, int height = 1000) {
    if (!path.empty()) {
      m_raster = raster::CreateRasterImage(raster::RasterExtension(path));
      EXPECT_TRUE(m_raster && m_raster->Open(path)) << path;
      width = static_cast<int>(m_raster->Width());
      height = static_cast<int>(m_raster->Height());
    }
    m_width = width;
    m_height = height;
    m_vec.Load(width, height);
    m_strTitle = path.empty() ? "drawing.vec" : "a.tif - Untitled";
  }
  int ImageWidth() const override { return m_width; }
  int ImageHeight() const override { return m_height; }
  bool IsVectorOnly() const override { return !m_raster; }
  raster::CRasterImage* Raster() override { return m_raster.get(); }
  CVecImage& Vec() override { return m_vec; }
  const std::string& PathName() const override { return m_path; }
  bool OnCommand(unsigned) override { return false; }
  bool OnUpdateCommand(unsigned, cmd::CmdUI&) override { return false; }

 private:
  std::unique_ptr<raster::CRasterImage> m_raster;
  CVecImage m_vec;
  std::string m_path;
  int m_width = 0;
  int m_height = 0;
};

// A document with its view of an exact client size, shown.
struct Shown {
  Shown(const std::string& path, int clientWidth, int clientHeight, int width = 1000,
        int height = 1000)
      : document(path, width, height), view(document) {
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(clientWidth, clientHeight);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    QApplication::processEvents();
  }
  // The back buffer is in device pixels: a logical pixel's first one.
  QRgb Pixel(int x, int y) {
    view.RenderBuffer();
    return LogicalPixel(x, y);
  }
  QRgb LogicalPixel(int x, int y) const { return LogicalPixelOf(view.BackBuffer(), x, y); }
  static QRgb LogicalPixelOf(const QImage& buffer, int x, int y) {
    double ratio = buffer.devicePixelRatio();
    return buffer.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
  }
  FakeDocument document;
  CVecView view;
};

class VecViewTest : public ::testing::Test {
 protected:
  std::string Image(const std::string& name, std::uint32_t width, std::uint32_t height, int bpp = 1,
                    std::function<int(std::uint32_t, std::uint32_t)> pixel = viewtest::White()) {
    return viewtest::WriteImageIn(m_dir, name, width, height, bpp, pixel);
  }
  platform::testing::ScopedDir m_dir;
};

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(ZoomTitle, IndexAndScaleTexts) {
  struct Case {
    std::string title;
    double scale;
    int zoom;  // used when scale is 0
    std::string expected;
  } cases[] = {
      {"d.vec", 2.5, 0, "d.vec (2.5:1)"},
      {"d.vec", 0.4, 0, "d.vec (1:2.5)"},
      {"d.vec", 0.3333, 0, "d.vec (1:3)"},
      {"d.vec", 12.34, 0, "d.vec (12.3:1)"},
      {"d.vec", 2.05, 0, "d.vec (2.05:1)"},
      {"d.vec (4:1)", 1.0, 0, "d.vec (1:1)"},
      {"a.tif - b.vec (1:2)", 0, -2, "a.tif - b.vec (1:3)"},
      {"a.tif - b.vec", 0, 0, "a.tif - b.vec (1:1)"},
      {"a.tif", 0, 14, "a.tif (100:1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " " + std::to_string(c.scale));
    std::string title = c.scale != 0 ? CVecView::AppendZoomToTitle(c.title, c.scale)
                                     : CVecView::AppendZoomToTitle(c.title, c.zoom);
    EXPECT_EQ(title, c.expected);
  }
}

TEST_F(VecViewTest, ZoomStopsAtTheReducedCopiesAndAtTheSizeLimit) {
  {
    Shown shown(Image("small.tif", 300, 300), 200, 200);
    for (int i = 0; i < 20; ++i) shown.view.OnCommand(cmd::kZoomOut);
    EXPECT_EQ(shown.view.ZoomIndex(), -6);
    EXPECT_TRUE(EndsWith(shown.document.Title(), "(1:10)")) << shown.document.Title();
  }
  struct Case {
    std::uint32_t width, height;
    int lastIndex;
  } cases[] = {{400, 400, 13}, {500, 200, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Shown shown(Image("big.tif", c.width, c.height), 200, 200);
    for (int i = 0; i < 20; ++i) shown.view.OnCommand(cmd::kZoomIn);
    EXPECT_EQ(shown.view.ZoomIndex(), c.lastIndex);
  }
}

TEST_F(VecViewTest, ZoomAllFitsTheWidthWithTheStrictRule) {
  // 200 × 100 has two reduced copies (a third would be under 30 pixels high).
  std::string path = Image("fit.tif", 200, 100);
  struct Case {
    int clientWidth;
    int zoom;
  } cases[] = {{400, 1}, {399, 0}, {150, -1}, {1, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clientWidth);
    Shown shown(path, c.clientWidth, 400);
    shown.view.OnCommand(cmd::kZoomAll);
    EXPECT_EQ(shown.view.ZoomIndex(), c.zoom);
    EXPECT_EQ(shown.view.ScrollX(), 0);
  }
}

TEST_F(VecViewTest, VectorOnlyZoomSnapsToTheLevels) {
  Shown shown("", 200, 200, 100, 100);
  CVecView& view = shown.view;
  view.SetZoomScale(1.0);
  view.OnCommand(cmd::kZoomIn);
  EXPECT_DOUBLE_EQ(view.Scale(), 2.0);
  view.SetZoomScale(1.0);
  view.OnCommand(cmd::kZoomOut);
  EXPECT_DOUBLE_EQ(view.Scale(), 0.5);
  view.SetZoomScale(0.01);
  view.OnCommand(cmd::kZoomOut);
  EXPECT_DOUBLE_EQ(view.Scale(), 0.01);
  view.SetZoomScale(100);
  view.OnCommand(cmd::kZoomIn);
  EXPECT_DOUBLE_EQ(view.Scale(), 100);
  EXPECT_EQ(shown.document.Title(), "drawing.vec (100:1)");
  view.OnCommand(cmd::kZoom1to1);
  EXPECT_DOUBLE_EQ(view.Scale(), 1.0);
}

TEST_F(VecViewTest, PreviousZoomGoesBackNineSteps) {
  Shown shown(Image("history.tif", 400, 400), 200, 200);
  CVecView& view = shown.view;
  for (int zoom = 1; zoom <= 10; ++zoom) view.SetZoomIndex(zoom);
  for (int step = 0; step < 9; ++step) view.OnCommand(cmd::kZoomPrevious);
  EXPECT_EQ(view.ZoomIndex(), 1);
  view.OnCommand(cmd::kZoomPrevious);
  EXPECT_EQ(view.ZoomIndex(), 1);
  EXPECT_EQ(view.HistoryCount(), 0);
}

TEST_F(VecViewTest, ZoomKeepsTheCentreAndKeysScrollByPagesAndLines) {
  Shown shown(Image("centre.tif", 400, 400), 200, 200);
  CVecView& view = shown.view;
  view.SetZoomIndex(1);
  view.ScrollToPosition(300, 300);
  QTest::keyClick(&view, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(view.ZoomIndex(), 2);
  // The image point 200 stayed under the centre: (500 + 100) / 3.
  EXPECT_EQ(view.ScrollX(), 500);
  EXPECT_EQ(view.ScrollY(), 500);
  EXPECT_EQ(shown.document.Title(), "a.tif - Untitled (3:1)");

  view.ScrollToPosition(0, 0);
  QTest::keyClick(&view, Qt::Key_PageDown);
  EXPECT_EQ(view.ScrollY(), 160);
  QTest::keyClick(&view, Qt::Key_End);
  EXPECT_EQ(view.ScrollX(), 160);
  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(view.ScrollX(), 180);
  QTest::keyClick(&view, Qt::Key_Home);
  QTest::keyClick(&view, Qt::Key_Home);
  EXPECT_EQ(view.ScrollX(), 0);
  QTest::keyClick(&view, Qt::Key_Minus, Qt::KeypadModifier);
  EXPECT_EQ(view.ZoomIndex(), 1);
  QTest::keyClick(&view, Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_EQ(view.ZoomIndex(), -1);
}

TEST_F(VecViewTest, SelectAllStartsAMarqueeThatRunsClockwise) {
  Shown shown(Image("select.tif", 100, 50), 200, 200);
  CVecView& view = shown.view;
  view.OnCommand(cmd::kSelectAll);
  auto selection = view.GetSelection();
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->x0, 0);
  EXPECT_EQ(selection->y0, 0);
  EXPECT_EQ(selection->x1, 99);
  EXPECT_EQ(selection->y1, 49);
  // Each tick draws the dashes once and moves them two pixels along the
  // top edge, from left to right.
  auto topRowAfterTick = [&] {
    int phase = view.MarqueePhase();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.MarqueePhase() != phase; }, 1000));
    std::vector<QRgb> row;
    for (int x = 0; x < 60; ++x) row.push_back(shown.LogicalPixel(x, 0));
    return row;
  };
  std::vector<QRgb> first = topRowAfterTick();
  std::vector<QRgb> second = topRowAfterTick();
  for (int x = 10; x < 50; ++x)
    EXPECT_EQ(second[static_cast<std::size_t>(x + 2)], first[static_cast<std::size_t>(x)]) << x;
  EXPECT_NE(first[10], first[14]);
  // The buffer covers the client area in device pixels.
  double ratio = view.devicePixelRatioF();
  EXPECT_EQ(view.BackBuffer().width(), static_cast<int>(std::ceil(200 * ratio)));
  view.OnCommand(cmd::kSelectNone);
  EXPECT_FALSE(view.GetSelection());
  cmd::CmdUI ui;
  view.OnUpdateCommand(cmd::kSelectNone, ui);
  EXPECT_FALSE(ui.enabled);
}

TEST_F(VecViewTest, SelectedRectanglesOfFourBitImagesCoverPixelPairs) {
  Shown shown(Image("gray.pcx", 64, 64, 4), 200, 200);
  struct Case {
    int x0, y0, x1, y1;
    CVecView::Selection expected;
  } cases[] = {{3, 5, 8, 10, {2, 4, 7, 9}},
               {2, 4, 9, 11, {2, 4, 9, 11}},
               {60, 60, 90, 90, {60, 60, 63, 63}}};
  for (const Case& c : cases) {
    shown.view.SelectRectangle(2 * c.x0, 2 * c.y0, 2 * c.x1, 2 * c.y1);
    auto selection = shown.view.GetSelection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->x0, c.expected.x0);
    EXPECT_EQ(selection->y0, c.expected.y0);
    EXPECT_EQ(selection->x1, c.expected.x1);
    EXPECT_EQ(selection->y1, c.expected.y1);
  }
}

TEST_F(VecViewTest, PaintsTheScanThenTheVecImageAndHonoursTheSwitches) {
  Shown shown(Image("paint.tif", 100, 50, 1, viewtest::Bar(20, 10, 80, 12)), 200, 200);
  CVecView& view = shown.view;
  ASSERT_EQ(view.ZoomIndex(), 1);  // the first fit: factor 2
  CVecImage& image = shown.document.Vec();
  // A horizontal polyline across image row 30, x 10 … 80 (view VEC units, y down).
  image.ClearConstruction();
  ASSERT_TRUE(image.AddConstructionVertex(20, 60));
  ASSERT_TRUE(image.AddConstructionVertex(160, 60));
  ASSERT_EQ(image.CreatePolyline(0), 1);
  const QRgb white = qRgb(255, 255, 255);
  EXPECT_EQ(shown.Pixel(80, 22), qRgb(0, 0, 0));
  EXPECT_EQ(shown.Pixel(80, 40), white);
  EXPECT_NE(shown.Pixel(80, 60), white);
  view.OnCommand(cmd::kShowVec);
  EXPECT_EQ(shown.Pixel(80, 60), white);
  view.OnCommand(cmd::kShowImage);
  EXPECT_NE(shown.Pixel(80, 22), qRgb(0, 0, 0));
  view.OnCommand(cmd::kShowVec);
  EXPECT_NE(shown.Pixel(80, 60), shown.Pixel(80, 40));
}

TEST_F(VecViewTest, ZoomWindowDraggedWithTheMouse) {
  Shown shown(Image("window.tif", 400, 400), 200, 200);
  CVecView& view = shown.view;
  ASSERT_EQ(view.ZoomIndex(), -2);  // 1/2 is not strictly smaller than the fit
  view.OnCommand(cmd::kZoomWindow);
  QWidget* port = view.viewport();
  QTest::mousePress(port, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseMove(port, QPoint(70, 70));
  QTest::mouseMove(port, QPoint(100, 100));
  QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(100, 100));
  // 50 logical pixels at 1/3 are 150 image pixels: 200 / 150 rounds down to
  // 1:1, with the rectangle's corner at the window's corner.
  EXPECT_EQ(view.ZoomIndex(), 0);
  EXPECT_EQ(view.ScrollX(), 150);
  EXPECT_EQ(view.ScrollY(), 150);
  EXPECT_TRUE(view.Tools().IsIdle());
}

// A scroll bar moved while the line tool waits for its next point: the
// rubber band must follow through the tool machine, leaving the buffer as a
// fresh paint of the new position makes it (a band drawn at the old scroll
// would stay behind as garbage).
TEST_F(VecViewTest, AScrollBarMovedDuringAToolKeepsItsRubberBand) {
  Shown shown(Image("band.tif", 400, 400), 200, 200);
  CVecView& view = shown.view;
  view.SetZoomIndex(1);
  view.ScrollToPosition(0, 0);
  view.OnCommand(cmd::kDrawPolyline);
  QWidget* port = view.viewport();
  QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(50, 50));
  QTest::mouseMove(port, QPoint(120, 90));
  ASSERT_TRUE(view.ToolInProgress());
  view.horizontalScrollBar()->setValue(30);
  view.verticalScrollBar()->setValue(20);
  QApplication::processEvents();
  EXPECT_EQ(view.ScrollX(), 30);
  EXPECT_TRUE(view.ToolInProgress());
  QImage shownBuffer = view.BackBuffer().copy();
  view.RenderBuffer();
  EXPECT_EQ(shownBuffer, view.BackBuffer());
  // The band runs from the anchor, now at (20, 30), to the cursor (120, 90):
  // near its end it covers (115, 87), which it would miss if it had only
  // moved with the image (to end at (90, 70)).
  auto bandNear = [&](const QImage& buffer) {
    int changed = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        changed += shown.LogicalPixelOf(buffer, 115 + dx, 87 + dy) != qRgb(255, 255, 255);
    return changed;
  };
  EXPECT_GT(bandNear(view.BackBuffer()), 0);
  QTest::keyClick(&view, Qt::Key_Escape);
  view.RenderBuffer();
  EXPECT_EQ(bandNear(view.BackBuffer()), 0);
}

}  // namespace
