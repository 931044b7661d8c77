// The tools on the real view: mouse events and keys sent to its window in
// window coordinates, then the VEC image, the status text and the back
// buffer checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include "vector/vec_image.h"
#include "vector/vec_record.h"
#include "vector/vec_shape.h"
#include "view/tools/tests/tool_cases.h"
#include "view/tools/tool_dialogs.h"
#include "view/tools/vec_tools.h"
#include "view/vec_view.h"
#include "view/view_document.h"

namespace {

namespace tool = view::cmd;

// Drives the view through real Qt events and checks three results after each gesture: the stored
// records, the step journal and the pixels of the back buffer. The document is a blank vector-only
// image that counts its change notices. The fixture fixes scale, scroll and window size, so that
// its helpers can take image pixels and turn them into window positions. Most tests start a tool
// with OnCommand, feed it clicks and moves, and compare the buffer with a fresh paint, which shows
// up any overlay left behind. The tool settings are shared by the whole process and are therefore
// reset around each test.
class VectorDocument final : public ViewDocument {
 public:
  VectorDocument(int width, int height) : m_width(width), m_height(height) {
    m_vec.Load(width, height);
    m_strTitle = "drawing.vec";
  }
  int ImageWidth() const override { return m_width; }
  int ImageHeight() const override { return m_height; }
  bool IsVectorOnly() const override { return true; }
  raster::CRasterImage* Raster() override { return nullptr; }
  CVecImage& Vec() override { return m_vec; }
  const std::string& PathName() const override { return m_path; }
  // Counts the calls instead of setting a flag, so a test can tell that a notice came without
  // depending on how many a tool sends.
  void SetDocumentModified() override { ++modified; }
  bool OnCommand(unsigned) override { return false; }
  bool OnUpdateCommand(unsigned, cmd::CmdUI&) override { return false; }
  int modified = 0;

 private:
  CVecImage m_vec;
  std::string m_path;
  int m_width;
  int m_height;
};

// A 200 × 150 pixel drawing at scale 2 in a 400 × 300 window: image pixel
// p lies at window pixel 2p.
class ViewTools : public ::testing::Test {
 protected:
  ViewTools() : document(200, 150), view(document) {
    // The settings outlive a view, so snapping or ortho switched on by one test would otherwise
    // move the clicks of the next.
    view::Settings() = view::ToolSettings{};
    // A frame or scroll bars would take space from the viewport; without them it is 400 × 300,
    // exactly the 200 × 150 image at scale 2.
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.resize(400, 300);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.SetZoomScale(2.0);
    view.ScrollToPosition(0, 0);
    QApplication::processEvents();
    // Painted last, once scale and scroll are final, so the first buffer comparison does not start
    // from a picture at another scale.
    view.RenderBuffer();
  }
  ~ViewTools() override { view::Settings() = view::ToolSettings{}; }

  QWidget* Window() { return view.viewport(); }
  // Image pixel (10, 10) becomes window (20, 20). This holds only at scale 2 with no scroll, so a
  // test that zooms has to work out its own positions.
  static QPoint At(int px, int py) { return {2 * px, 2 * py}; }
  void Move(int px, int py, Qt::KeyboardModifiers modifiers = {}) {
    QMouseEvent move(QEvent::MouseMove, QPointF(At(px, py)),
                     Window()->mapToGlobal(QPointF(At(px, py))), Qt::NoButton, Qt::NoButton,
                     modifiers);
    // sendEvent delivers at once, so the tool has handled the move by the time this returns.
    QApplication::sendEvent(Window(), &move);
  }
  void Click(int px, int py, Qt::KeyboardModifiers modifiers = {}) {
    // The pointer arrives before the button goes down, as with a real mouse, so the tool has
    // updated its rubber figure for this point. The click then sends both press and release.
    Move(px, py, modifiers);
    QTest::mouseClick(Window(), Qt::LeftButton, modifiers, At(px, py));
  }
  void Right(int px, int py) {
    Move(px, py);
    QTest::mouseClick(Window(), Qt::RightButton, {}, At(px, py));
  }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(&view, key, modifiers);
  }
  // The machine's modifier flags as the keyboard's.
  static Qt::KeyboardModifiers Keys(int flags) {
    Qt::KeyboardModifiers keys;
    if (flags & view::kShift) keys |= Qt::ShiftModifier;
    if (flags & view::kControl) keys |= Qt::ControlModifier;
    return keys;
  }

  // Circles share the store with polylines, so the kind in a record's first byte is tested before
  // the record is decoded.
  std::vector<vec::Shape> Polylines() {
    std::vector<vec::Shape> shapes;
    document.Vec().ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t) {
      if (vec::IsPolylineKind(record[0])) shapes.push_back(vec::DecodeShape(record));
    });
    return shapes;
  }
  int Circles() {
    int circles = 0;
    document.Vec().ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t) {
      circles += vec::IsCircleKind(record[0]);
    });
    return circles;
  }
  // Image pixels (y down) of a stored vertex.
  QPoint Pixel(const vec::Entry& entry) {
    // Vertices are stored in half pixels with y up: x 60 is pixel 30, while y is first turned
    // round against Ky() and then halved.
    return {entry.x / 2, (document.Vec().Ky() - entry.y) / 2};
  }
  // The back buffer as it is, against the same window painted afresh.
  bool BufferIsFresh() {
    // The copy is needed because RenderBuffer paints the same buffer again. As a side effect the
    // buffer is fresh afterwards, so one failed comparison does not spoil the next.
    QImage shown = view.BackBuffer().copy();
    view.RenderBuffer();
    return shown == view.BackBuffer();
  }
  std::string Prompt() {
    const std::string& text = view.Tools().StatusText();
    std::size_t bar = text.rfind("|  ");
    // The last bar is the one before the prompt; adding 3 skips the bar and its two blanks. A
    // status text without a bar gives an empty prompt.
    return bar == std::string::npos ? std::string() : text.substr(bar + 3);
  }

  VectorDocument document;
  CVecView view;
};

TEST_F(ViewTools, PolylineWithAnArcByTheMouse) {
  view.OnCommand(tool::kPolyline);
  EXPECT_EQ(view.Tools().Mode(), 3);
  Click(10, 10);
  Move(30, 10);
  // Status rows count from the bottom: row 10 from the top of 150 is 150 − 10 − 1 = 139.
  EXPECT_EQ(view.Tools().StatusText().substr(0, 17), "(10,139)-(30,139)");
  Click(30, 10);
  // The Ctrl click gives a point the arc passes through and the next plain click gives its end.
  // Only the end is stored as an entry, so four left clicks make three entries.
  Click(40, 20, Qt::ControlModifier);
  Move(35, 25);
  EXPECT_EQ(Prompt().substr(0, 27), "Select the end point of the");
  Click(30, 30);
  // The right button finishes the line wherever it is pressed; (100, 100) does not become a
  // vertex.
  Right(100, 100);
  EXPECT_TRUE(view.Tools().IsIdle());
  std::vector<vec::Shape> shapes = Polylines();
  ASSERT_EQ(shapes.size(), 1u);
  ASSERT_EQ(shapes[0].entries.size(), 3u);
  EXPECT_EQ(Pixel(shapes[0].entries[0]), QPoint(10, 10));
  EXPECT_EQ(Pixel(shapes[0].entries[1]), QPoint(30, 10));
  EXPECT_TRUE(shapes[0].entries[2].IsArc());
  EXPECT_EQ(Pixel(shapes[0].entries[2]), QPoint(30, 30));
  EXPECT_GE(document.modified, 1);
  EXPECT_TRUE(CheckVecInvariants(document.Vec()).empty());
}

TEST_F(ViewTools, RubberBandLeavesTheBackBufferAsItWas) {
  view.OnCommand(tool::kCircleCentreRadius);
  Click(50, 50);
  Click(70, 50);
  ASSERT_EQ(Circles(), 1);
  view.RenderBuffer();
  // The reference has the circle in it, so the figures swept over it below must restore drawn
  // pixels as well as empty ones.
  QImage before = view.BackBuffer().copy();
  view.OnCommand(tool::kPolyline);
  Click(20, 20);
  // The pointer runs from (10, 135) to (186, 47). Each move has to take off the previous figure
  // exactly, or traces would pile up along the way.
  for (int x = 10; x < 190; x += 11) Move(x, 140 - x / 2);
  // Guards the final comparison: it would also pass if no figure were ever drawn.
  EXPECT_NE(view.BackBuffer(), before);
  // From here on the tool drags an arc, so the second sweep tests the removal of curves.
  Click(120, 40, Qt::ControlModifier);
  for (int x = 10; x < 190; x += 13) Move(x, 20 + x / 3);
  Key(Qt::Key_Escape);
  EXPECT_TRUE(view.Tools().IsIdle());
  EXPECT_EQ(view.BackBuffer(), before);
  EXPECT_EQ(Circles(), 1);
  EXPECT_TRUE(Polylines().empty());
}

TEST_F(ViewTools, MoveUndoRedoAndEscWithAnObjectPicked) {
  view.OnCommand(tool::kSingleLine);
  Click(20, 20);
  Click(60, 20);
  // Esc after the pick and the base point: nothing moves, the highlight goes.
  view.OnCommand(tool::kMoveObject);
  // The first click picks the line, the second at the same place sets the base point of the move.
  Click(40, 20);
  Click(40, 20);
  Move(80, 80);
  Key(Qt::Key_Escape);
  EXPECT_TRUE(BufferIsFresh());
  ASSERT_EQ(Polylines().size(), 1u);
  EXPECT_EQ(Pixel(Polylines()[0].entries[0]), QPoint(20, 20));

  view.OnCommand(tool::kMoveObject);
  Click(40, 20);
  Click(40, 20);
  // The offset is from the base point (40, 20) to (50, 50), that is (10, 30), which takes the
  // line's start from (20, 20) to (30, 50).
  Click(50, 50);
  EXPECT_EQ(Pixel(Polylines()[0].entries[0]), QPoint(30, 50));
  EXPECT_TRUE(BufferIsFresh());
  // The highlight (cyan) went with the tool.
  QImage buffer = view.BackBuffer().convertToFormat(QImage::Format_RGB32);
  // Every pixel is counted because the highlight may be left anywhere; RGB32 makes each pixel
  // opaque, as qRgb is.
  int cyan = 0;
  for (int y = 0; y < buffer.height(); ++y) {
    for (int x = 0; x < buffer.width(); ++x) cyan += buffer.pixel(x, y) == qRgb(0, 255, 255);
  }
  EXPECT_EQ(cyan, 0);
  view.OnCommand(tool::kUndo);
  EXPECT_EQ(Pixel(Polylines()[0].entries[0]), QPoint(20, 20));
  EXPECT_TRUE(BufferIsFresh());
  view.OnCommand(tool::kRedo);
  EXPECT_EQ(Pixel(Polylines()[0].entries[0]), QPoint(30, 50));
  EXPECT_TRUE(CheckVecInvariants(document.Vec()).empty());
}

TEST_F(ViewTools, ZoomKeyDuringALineKeepsItsPoints) {
  view.OnCommand(tool::kPolyline);
  Click(20, 20);
  Move(40, 40);
  Key(Qt::Key_Plus, Qt::KeypadModifier);
  // One press of the keypad plus takes the scale from 2 to 3.
  EXPECT_DOUBLE_EQ(view.Scale(), 3.0);
  EXPECT_TRUE(view.Tools().InProgress());
  // The band was taken off before the zoom and drawn once after it: the
  // buffer is a fresh paint with the band on top, which Esc would remove.
  auto bandDrawnOnce = [&] {
    // A fresh paint includes the band while the tool runs. A band drawn twice cancels itself under
    // XOR and one left from the old scale lies elsewhere, so either makes the images differ.
    QImage withBand = view.BackBuffer().copy();
    view.RenderBuffer();
    return withBand == view.BackBuffer();
  };
  EXPECT_TRUE(bandDrawnOnce());
  // A scroll key paints the buffer only when it is next drawn on.
  int scrollX = view.ScrollX();
  Key(Qt::Key_Right);
  EXPECT_GT(view.ScrollX(), scrollX);
  EXPECT_TRUE(bandDrawnOnce());
  // At scale 3 the image point (60, 30) lies at window 3 × (60, 30) minus the scroll.
  QPoint target(180 - view.ScrollX(), 90 - view.ScrollY());
  // The event is built by hand because Move() converts with the factor 2, which no longer fits.
  QMouseEvent move(QEvent::MouseMove, QPointF(target), Window()->mapToGlobal(QPointF(target)),
                   Qt::NoButton, Qt::NoButton, {});
  QApplication::sendEvent(Window(), &move);
  QTest::mouseClick(Window(), Qt::LeftButton, {}, target);
  QTest::mouseClick(Window(), Qt::RightButton, {}, target);
  std::vector<vec::Shape> shapes = Polylines();
  ASSERT_EQ(shapes.size(), 1u);
  // The first point was clicked at scale 2 and must still be the same image pixel after the zoom
  // and the scroll.
  EXPECT_EQ(Pixel(shapes[0].entries[0]), QPoint(20, 20));
  EXPECT_EQ(Pixel(shapes[0].entries[1]), QPoint(60, 30));
}

TEST_F(ViewTools, F9GridAndTheRightButtonRepeat) {
  Key(Qt::Key_F9);
  EXPECT_TRUE(view::Settings().snapToGrid);
  view.OnCommand(tool::kCircleBorders);
  Click(12, 13);
  Click(38, 42);
  EXPECT_EQ(Circles(), 1);
  // The circle tool ended with its second click, so the right button finds no tool running and
  // starts the last command again: state 4, sub-kind 2.
  Right(100, 100);
  EXPECT_EQ(view.Tools().Mode(), 4);
  EXPECT_EQ(view.Tools().SubKind(), 2);
  // Esc drops the restarted tool, and no second circle may come of it.
  Key(Qt::Key_Escape);
  EXPECT_EQ(Circles(), 1);
}

TEST_F(ViewTools, EscInTheMiddleOfEachTool) {
  toolcases::AddEscFixture(document.Vec());
  view.RenderBuffer();
  std::size_t objects = toolcases::Objects(document.Vec()).size();
  // The step count catches a tool that changes the image and then puts it back: the object count
  // would be the same, but the journal would have grown.
  unsigned steps = document.Vec().StepCount();
  for (const toolcases::EscCase& c : toolcases::EscCases()) {
    SCOPED_TRACE(c.command);
    view.OnCommand(static_cast<unsigned>(c.command));
    for (platform::Point p : c.clicks) Click(p.x, p.y, Keys(c.modifiers));
    Move(90, 100, Keys(c.modifiers));
    // The second move has to remove the figure drawn by the first, so Esc is tested after an
    // exchange of figures too.
    Move(95, 110, Keys(c.modifiers));
    Key(Qt::Key_Escape);
    EXPECT_TRUE(view.Tools().IsIdle());
    EXPECT_EQ(document.Vec().StepCount(), steps);
    EXPECT_EQ(toolcases::Objects(document.Vec()).size(), objects);
    EXPECT_TRUE(BufferIsFresh());
  }
}

TEST_F(ViewTools, ModificationToolsByTheMouse) {
  for (const toolcases::ModifyCase& c : toolcases::ModifyCases()) {
    SCOPED_TRACE(c.name);
    // Each case starts again from one polyline, so neither the geometry nor the journal of the
    // case before it takes part.
    document.Vec().Load(200, 150);
    toolcases::AddPolyline(document.Vec(), toolcases::ModifyFixture());
    view.RenderBuffer();
    view.OnCommand(static_cast<unsigned>(c.command));
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      // Only the final click carries the case's modifiers: with three clicks these are passed at
      // index 2, and the others get 0.
      Click(c.clicks[i].x, c.clicks[i].y, Keys(i + 1 == c.clicks.size() ? c.lastModifiers : 0));
    }
    EXPECT_TRUE(view.Tools().IsIdle());
    toolcases::ExpectModified(document.Vec(), c);
    EXPECT_TRUE(CheckVecInvariants(document.Vec()).empty());
    EXPECT_TRUE(BufferIsFresh());
    // Undo brings the polyline back, Redo the change; inserting the vertex
    // and moving it are two steps.
    int steps = c.command == tool::kInsertVertex ? 2 : 1;
    for (int i = 0; i < steps; ++i) view.OnCommand(tool::kUndo);
    std::vector<toolcases::Object> undone = toolcases::Objects(document.Vec());
    // Stops the test here if the count is wrong, since the next line reads the first object.
    ASSERT_EQ(undone.size(), 1u);
    EXPECT_EQ(undone[0].vertices.size(), 3u);
    EXPECT_TRUE(BufferIsFresh());
    for (int i = 0; i < steps; ++i) view.OnCommand(tool::kRedo);
    toolcases::ExpectModified(document.Vec(), c);
  }
}

TEST_F(ViewTools, FiftyStepsOfUndoOfDrawnLines) {
  // One line more than the journal can undo. The x positions run from 10 to 160 and so stay inside
  // the 200-pixel image.
  for (int i = 0; i < 51; ++i) {
    view.OnCommand(tool::kSingleLine);
    Click(10 + 3 * i, 10);
    Click(10 + 3 * i, 100);
  }
  ASSERT_EQ(Polylines().size(), 51u);
  int undone = 0;
  // Undoes until the command is disabled, so the count is what the journal really held: 50 steps,
  // with the first line beyond reach.
  while (view.Tools().QueryCommand(tool::kUndo).enabled) {
    view.OnCommand(tool::kUndo);
    ++undone;
  }
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(Polylines().size(), 1u);
  EXPECT_TRUE(BufferIsFresh());
  EXPECT_TRUE(CheckVecInvariants(document.Vec()).empty());
}

// Grid Setup edits the settings the clicks snap with.
TEST_F(ViewTools, GridSetupSetsTheSnapping) {
  // Queued beforehand because RunGridSetup blocks until the dialog closes; the timer fires in the
  // dialog's own event loop and finds it as the active modal widget.
  QTimer::singleShot(0, [] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("1035")->setText("20");
    dialog->findChild<QLineEdit*>("1036")->setText("20");
    dialog->findChild<QRadioButton*>("1039")->click();  // 45°
    dialog->findChild<QCheckBox*>("1041")->setChecked(true);
    qobject_cast<QDialog*>(dialog)->accept();
  });
  ASSERT_TRUE(view::RunGridSetup(300, &view));
  EXPECT_TRUE(view::Settings().snapToGrid);
  // The angle step is counted in units of 15°, so 45° is stored as 3.
  EXPECT_EQ(view::Settings().angleStep, 3);
  EXPECT_DOUBLE_EQ(view::Settings().gridStepX, 20);
  view.OnCommand(tool::kSingleLine);
  // A 20-pixel step is 40 half pixels. x 27 is 54 half pixels, 54 / 40 rounds to 1, giving pixel
  // 20; x 68 gives 136 / 40, rounded to 3, which is pixel 60.
  Click(27, 33);
  Click(68, 75);
  std::vector<vec::Shape> shapes = Polylines();
  ASSERT_EQ(shapes.size(), 1u);
  // 20-pixel steps from the bottom left of the 150-pixel-high image: rows
  // 120 and 80 from the bottom are rows 29 and 69 from the top.
  EXPECT_EQ(Pixel(shapes[0].entries[0]), QPoint(20, 29));
  EXPECT_EQ(Pixel(shapes[0].entries[1]), QPoint(60, 69));
}

}  // namespace
