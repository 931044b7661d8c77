// The tool state machine driven by synthetic mouse events and keys in
// window coordinates over a bitmap back buffer; the VEC image, the status
// texts and the back buffer are checked afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "vector/vec_record.h"
#include "vector/vec_shape.h"
#include "view/tools/tests/tool_cases.h"
#include "view/tools/tests/tool_host.h"
#include "view/tools/vec_tools.h"

namespace {

using platform::Point;
using toolcases::Object;
using toolcases::Same;
using toolstest::TestHost;
using view::MouseButton;
namespace cmd = view::cmd;

// Image 200 × 150 pixels at scale 2 in a 400 × 300 window: a window pixel
// is one VEC unit, image pixel p sits at window 2p.
class Tools : public ::testing::Test {
 protected:
  // Scale 2 with a 400 × 300 window makes the 200 × 150 image fill it exactly. The tool settings,
  // the hole mode and the drawing width are shared outside the fixture, so they are put back to
  // known values here. Without that, a test would start with what the previous one had left.
  explicit Tools(int width = 200, int height = 150)
      : host(width, height, 2.0, 400, 300), tools(host) {
    // The host draws the machine's figures in Paint only once it knows the machine, so this comes
    // before the first repaint, which gives the back buffer its starting contents.
    host.Attach(tools);
    host.RepaintAll();
    view::Settings() = view::ToolSettings{};
    CVecImage::SetHoleMode(false);
    CVecImage::SetCurrentDrawingWidth(1);
  }
  // The next test in the process may not use this fixture, so the shared settings are reset on the
  // way out as well.
  ~Tools() override {
    view::Settings() = view::ToolSettings{};
    CVecImage::SetHoleMode(false);
  }

  // Turns image pixels into window pixels for scale 2 and scroll (0,0) only: 10.5 becomes 21. A
  // test that changes the host's scale or scroll must put both back before it uses this again.
  static Point At(double px, double py) {
    return {static_cast<int>(std::lround(px * 2)), static_cast<int>(std::lround(py * 2))};
  }
  void Move(double px, double py, int modifiers = 0) {
    // The host's cursor is set before the event, so a machine that asks CursorPosition() while
    // handling the move gets the same point.
    host.m_cursor = At(px, py);
    tools.MouseMove(At(px, py), modifiers);
  }
  // The move comes first, as with a real mouse: the machine has seen the pointer at the point
  // before the button goes down there.
  void Click(double px, double py, int modifiers = 0) {
    Move(px, py, modifiers);
    tools.MouseDown(MouseButton::Left, At(px, py), modifiers);
    tools.MouseUp(MouseButton::Left, At(px, py), modifiers);
  }
  void Right(double px, double py, int modifiers = 0) {
    Move(px, py, modifiers);
    tools.MouseDown(MouseButton::Right, At(px, py), modifiers);
    tools.MouseUp(MouseButton::Right, At(px, py), modifiers);
  }
  // The stop halfway makes a rubber rectangle appear and then change before the button is
  // released, so its removal and redrawing are exercised too.
  void Drag(double x0, double y0, double x1, double y1) {
    Move(x0, y0);
    tools.MouseDown(MouseButton::Left, At(x0, y0), 0);
    Move((x0 + x1) / 2, (y0 + y1) / 2);
    Move(x1, y1);
    tools.MouseUp(MouseButton::Left, At(x1, y1), 0);
  }
  void Escape() { tools.KeyDown(view::key::kEscape); }

  // The record goes straight into the image, past the tools, so the repaint is needed to bring the
  // back buffer up to date. It adds one journal step, which tests that count steps must allow for.
  void AddPolyline(std::vector<vec::PointD> points) {
    toolcases::AddPolyline(host.Image(), points);
    host.RepaintAll();
  }
  void AddCircle(double cx, double cy, double r) {
    toolcases::AddCircle(host.Image(), cx, cy, r);
    host.RepaintAll();
  }
  std::vector<Object> Objects() { return toolcases::Objects(host.Image()); }
  void ExpectSound() {
    std::vector<std::string> problems = CheckVecInvariants(host.Image());
    // The streamed part is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
  }
  // The back buffer is what a fresh paint of the whole window gives.
  void ExpectBufferFresh() {
    // The fresh paint includes the machine's current figures. A band in progress is therefore no
    // difference in itself; remains of an old band or highlight are.
    platform::Bitmap fresh = host.FreshPaint();
    long long differing = 0;
    for (int y = 0; y < fresh.Height(); ++y) {
      for (int x = 0; x < fresh.Width(); ++x)
        differing += fresh.PixelAt(x, y) != host.m_buffer.PixelAt(x, y);
    }
    EXPECT_EQ(differing, 0);
  }
  // The part of the status text before the bar.
  std::string Coordinates() const {
    // The separator is a bar with two spaces. A bar with one space belongs to the coordinates, so
    // "(10,129)-(40,89)| W:30 H:40" is kept whole.
    std::string text = host.m_statusText;
    std::size_t bar = text.find("|  ");
    if (bar != std::string::npos) text.resize(bar);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  std::string Prompt() const {
    // Searches from the end for the last separator and skips its three characters. Without a
    // separator there is no prompt, and the result is empty.
    std::size_t bar = host.m_statusText.rfind("|  ");
    return bar == std::string::npos ? std::string() : host.m_statusText.substr(bar + 3);
  }

  // The order of these two members matters: the machine is constructed with a reference to the
  // host, so the host must be built first and destroyed last.
  TestHost host;
  view::ToolMachine tools;
};

// ---- Drawing tools --------------------------------------------------------------

TEST_F(Tools, PolylineWithArcSegmentAndStatusTexts) {
  tools.OnCommand(cmd::kPolyline);
  EXPECT_EQ(tools.Mode(), 3);
  EXPECT_TRUE(host.m_captured);
  Click(10, 10);
  Move(30, 10);
  // Counted from the bottom left of a 150-pixel-high image.
  EXPECT_EQ(Coordinates(), "(10,139)-(30,139)");
  EXPECT_EQ(Prompt(),
            "Select the next point or press <Ctrl> to draw an arc (hold the <Shift> key pressed to "
            "snap to vertices)");
  Click(30, 10);
  // Ctrl makes this click the intermediate point of an arc. It shapes the segment but is not
  // stored as a vertex, which is why three vertices are expected after four left clicks.
  Click(40, 20, view::kControl);
  Move(30, 30);
  EXPECT_EQ(Prompt(),
            "Select the end point of the arc (hold the <Shift> key pressed to snap to vertices)");
  Click(30, 30);
  // The right button ends the polyline without adding its own position: (60,60) does not appear
  // among the vertices.
  Right(60, 60);
  EXPECT_EQ(tools.Mode(), 0);
  EXPECT_FALSE(host.m_captured);
  std::vector<Object> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].kind, vec::kPolyline);
  EXPECT_EQ(objects[0].widthOrFill, 2);  // one pixel
  ASSERT_EQ(objects[0].tags.size(), 3u);
  EXPECT_EQ(objects[0].tags[1], 'L');
  // An arc may be stored under one of several tags, depending on its shape, so the test accepts
  // each of them instead of fixing one.
  EXPECT_TRUE(objects[0].tags[2] == 'A' || objects[0].tags[2] == 'C' || objects[0].tags[2] == 'c');
  EXPECT_TRUE(Same(objects[0].vertices[0], {10, 10}));
  EXPECT_TRUE(Same(objects[0].vertices[1], {30, 10}));
  EXPECT_TRUE(Same(objects[0].vertices[2], {30, 30}));
  EXPECT_GE(host.m_modifiedCalls, 1);
  ExpectSound();
}

// Both tools finish by themselves once they have enough points: two for the line, three for the
// arc. The arc tool takes its second click as the intermediate point without Ctrl.
TEST_F(Tools, SingleLineAndArcEndWithoutRightClick) {
  tools.OnCommand(cmd::kSingleLine);
  Click(10, 10);
  Click(50, 10);
  EXPECT_EQ(tools.Mode(), 0);
  tools.OnCommand(cmd::kDrawArc);
  Click(10, 40);
  Click(30, 30);
  EXPECT_EQ(tools.Mode(), 3);
  Click(50, 40);
  EXPECT_EQ(tools.Mode(), 0);
  std::vector<Object> objects = Objects();
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0].tags, (std::vector<char>{'S', 'L'}));
  ASSERT_EQ(objects[1].tags.size(), 2u);
  EXPECT_NE(objects[1].tags[1], 'L');
  ExpectSound();
}

TEST_F(Tools, ArcEndOnTheIntermediatePointIsAStraightVertex) {
  tools.OnCommand(cmd::kPolyline);
  Click(10, 10);
  Click(30, 20, view::kControl);
  // The end falls on the intermediate point (30,20), so start, middle and end no longer define an
  // arc, and a plain line segment is stored.
  Click(30, 20);
  Right(0, 0);
  std::vector<Object> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].tags, (std::vector<char>{'S', 'L'}));
  EXPECT_TRUE(Same(objects[0].vertices[1], {30, 20}));
}

TEST_F(Tools, SolidRegionClosesAndHoleModeMakesAHole) {
  // Both passes draw into the same image, so the second expects two objects and looks at the last
  // one. Hole mode stays on after the loop; the fixture's destructor switches it off.
  for (bool hole : {false, true}) {
    SCOPED_TRACE(hole);
    if (hole) tools.OnCommand(cmd::kHoleMode);
    tools.OnCommand(cmd::kSolidRegion);
    Click(10, 10);
    Click(50, 10);
    Click(30, 40);
    Right(30, 40);
    std::vector<Object> objects = Objects();
    ASSERT_EQ(objects.size(), hole ? 2u : 1u);
    const Object& region = objects.back();
    EXPECT_EQ(region.kind, vec::kRegion);
    // For a region this field is the fill rather than a width: 1 for a solid one, 0 for a hole.
    EXPECT_EQ(region.widthOrFill, hole ? 0 : 1);
    // Three clicks give four vertices, because the closing one repeats the first.
    ASSERT_EQ(region.vertices.size(), 4u);
    EXPECT_TRUE(Same(region.vertices[3], region.vertices[0]));
  }
  ExpectSound();
}

TEST_F(Tools, RightClickBeforeTheSecondVertexCreatesNothing) {
  tools.OnCommand(cmd::kPolyline);
  Click(10, 10);
  Right(20, 20);
  EXPECT_EQ(tools.Mode(), 0);
  EXPECT_TRUE(Objects().empty());
  // The whole sequence reports one modification to the view although no object comes out of it.
  EXPECT_EQ(host.m_modifiedCalls, 1);
}

TEST_F(Tools, CircleVariants) {
  struct Case {
    const char* name;
    int command;
    Point first, second;
    std::size_t records;
    std::uint8_t kind;
    vec::PointD centre;
    double radius;
  };
  // In the borders case the corners (2,2) and (42,32) span 40 × 30. The smaller side sets the
  // diameter, so the radius is 15, and the circle sits in the corner of the first click: centre 2
  // + 15 = 17 both ways.
  const Case cases[] = {
      {"centre and radius",
       cmd::kCircleCentreRadius,
       {50, 50},
       {60, 50},
       1,
       vec::kCircle,
       {50, 50},
       10},
      {"with axes", cmd::kCircleAxes, {50, 50}, {50, 60}, 3, vec::kCircle, {50, 50}, 10},
      {"by borders", cmd::kCircleBorders, {2, 2}, {42, 32}, 1, vec::kCircle, {17, 17}, 15},
      {"solid", cmd::kSolidCircle, {80, 80}, {80, 90}, 1, vec::kSolidCircle, {80, 80}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading a new empty image makes the record count of each case start from zero.
    host.m_image.Load(200, 150);
    tools.OnCommand(c.command);
    Click(c.first.x, c.first.y);
    Move(c.second.x, c.second.y);
    if (c.command != cmd::kCircleBorders) {
      EXPECT_EQ(Coordinates(), "R=10");
    }
    Click(c.second.x, c.second.y);
    EXPECT_EQ(tools.Mode(), 0);
    std::vector<Object> objects = Objects();
    // The variant with axes makes three records: the circle first, then the horizontal and the
    // vertical line.
    ASSERT_EQ(objects.size(), c.records);
    EXPECT_EQ(objects[0].kind, c.kind);
    EXPECT_TRUE(Same(objects[0].centre, c.centre));
    EXPECT_DOUBLE_EQ(objects[0].radius, c.radius);
    if (c.records == 3) {
      // The axes reach 5 pixels beyond the circle.
      EXPECT_TRUE(Same(objects[1].vertices[0], {35, 50}));
      // Centre 50, radius 10 and 5 more pixels give 35 and 65 as the ends.
      EXPECT_TRUE(Same(objects[1].vertices[1], {65, 50}));
      EXPECT_TRUE(Same(objects[2].vertices[0], {50, 35}));
      EXPECT_TRUE(Same(objects[2].vertices[1], {50, 65}));
    }
    ExpectSound();
  }
}

TEST_F(Tools, RectangleIsAClosedOutlineOfFiveVertices) {
  tools.OnCommand(cmd::kRectangle);
  Click(10, 20);
  Move(40, 60);
  // Rows are shown from the bottom: 149 - 20 = 129 and 149 - 60 = 89. Width and height are the
  // differences of the corners, 30 and 40.
  EXPECT_EQ(Coordinates(), "(10,129)-(40,89)| W:30 H:40");
  Click(40, 60);
  EXPECT_EQ(tools.Mode(), 0);
  std::vector<Object> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  // The outline starts at the first click, runs along the top edge and returns to its start, so
  // the fifth vertex equals the first.
  std::vector<vec::PointD> expected = {{10, 20}, {40, 20}, {40, 60}, {10, 60}, {10, 20}};
  ASSERT_EQ(objects[0].vertices.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(Same(objects[0].vertices[i], expected[i])) << i;
}

TEST_F(Tools, LineWidthByMouse) {
  struct Case {
    double distance;
    int shown;
    int width;
  };
  // 7 pixels from the segment set 14; 20 pixels would be 40, which the box limits to 30.
  for (Case c : {Case{7, 14, 14}, Case{20, 30, 30}}) {
    SCOPED_TRACE(c.distance);
    // With this setting on, the click that completes the first segment opens an extra stage in
    // which the pointer's distance from that segment sets the width. The drawing goes on
    // afterwards with the new width.
    view::Settings().widthByMouse = true;
    tools.OnCommand(cmd::kPolyline);
    Click(20, 50);
    Click(80, 50);
    Move(50, 50 - c.distance);
    EXPECT_EQ(Coordinates(), "w=" + std::to_string(c.shown));
    EXPECT_EQ(Prompt().substr(0, 20), "Select new line widt");
    // This click only confirms the width and adds no vertex; the next one continues the polyline.
    Click(50, 50 - c.distance);
    EXPECT_EQ(host.m_widthBox, c.width);
    Click(80, 90);
    Right(80, 90);
    // The width box counts pixels and the record half pixels, so 14 in the box is stored as 28.
    EXPECT_EQ(Objects().back().widthOrFill, 2 * c.width);
  }
  // The right button in the stage keeps the old width.
  host.m_widthBox = 3;
  // The setting is still on from the loop, so a circle gets the width stage as well, after its
  // radius click. The expected 6 is the old width of 3 pixels in half pixels.
  tools.OnCommand(cmd::kCircleCentreRadius);
  Click(100, 100);
  Click(110, 100);
  Move(115, 100);
  Right(115, 100);
  EXPECT_EQ(Objects().back().widthOrFill, 6);
  ExpectSound();
}

// ---- Snapping --------------------------------------------------------------------

class SmallImageTools : public Tools {
 protected:
  SmallImageTools() : Tools(100, 100) {}
};

TEST_F(SmallImageTools, GridIsCountedFromTheBottomLeft) {
  tools.OnCommand(cmd::kSnapToGrid);
  EXPECT_TRUE(tools.QueryCommand(cmd::kSnapToGrid).checked);
  // Pixel (13, 17) from the top reads (13,82) unsnapped and lands on (10,80).
  tools.OnCommand(cmd::kPolyline);
  Click(13, 17);
  Move(13.0, 17);
  // Only the first seven characters are compared, as the text goes on with the moving end of the
  // line.
  EXPECT_EQ(Coordinates().substr(0, 7), "(10,80)");
  Click(13, 60);
  Right(13, 60);
  std::vector<Object> objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  // Row 80 from the bottom is row 19 from the top in VEC units 38.
  EXPECT_TRUE(Same(objects[0].vertices[0], {10, 19}));
  // Millimetres at 254 dpi: a step of 1 mm is 10 pixels.
  host.m_image.SetResolution(254);
  view::Settings().gridUnits = view::GridUnits::Millimeters;
  view::Settings().gridStepX = 1;
  // Both numbers are VEC units: 46 is pixel 23, whose nearest multiple of 10 is 20, which is 40
  // units.
  EXPECT_EQ(tools.SnapToGrid(0, 2 * 23.0), 40);
}

TEST_F(Tools, OrthoSnapsToTheAngleStep) {
  struct Case {
    const char* name;
    int angleStep;
    double dx, dy;  // from the reference, image pixels (y down)
    double angleDegrees;
  };
  // The angle step counts units of 15°: 1, 3 and 6 stand for 15°, 45° and 90°. With step 3 the
  // offset (40,30) lies at 36.9° and goes to 45°; with step 6 the offset (30,40) lies at 53.1° and
  // goes to 90°.
  const Case cases[] = {
      {"15° far", 1, 40, 12, 15},             // 16.7° rounds to 15°
      {"15° near uses 45°", 1, 1.5, 0.5, 0},  // 3 screen pixels away: 18° rounds to 0 at 45°
      {"15° at 20 screen pixels", 1, 7.5, 2.5, 15},
      {"45°", 3, 40, 30, 45},
      {"90°", 6, 30, 40, 90},
      {"15° steep", 1, 10, 40, 75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view::Settings().ortho = true;
    view::Settings().angleStep = c.angleStep;
    Point reference{200, 200};
    Point v{200 + static_cast<int>(c.dx * 2), 200 + static_cast<int>(c.dy * 2)};
    Point logical;
    // The point is changed in place, so the angle below is measured from the adjusted v.
    tools.AdjustPoint(logical, v, &reference);
    double angle = std::atan2(v.y - reference.y, v.x - reference.x) * 180 / 3.14159265358979;
    // The adjusted point is in whole window pixels and cannot lie exactly on the ray, hence the
    // tolerance of one degree.
    EXPECT_NEAR(angle, c.angleDegrees, 1.0);
  }
  // F8 toggles ortho.
  tools.KeyDown(view::key::kF8);
  // The last case left ortho on, so one press must switch it off.
  EXPECT_FALSE(view::Settings().ortho);
}

TEST_F(Tools, ShiftSnapsToTheNearestVertex) {
  tools.OnCommand(cmd::kPolyline);
  // With an empty image the point stays.
  Click(20, 20, view::kShift);
  Click(60, 20);
  Right(60, 20);
  EXPECT_TRUE(Same(Objects()[0].vertices[0], {20, 20}));
  AddPolyline({{100, 100}, {150, 120}});
  tools.OnCommand(cmd::kSingleLine);
  // The click is about 3.6 pixels from (150,120), nearer than to any other vertex in the image.
  Click(147, 118, view::kShift);
  Click(10, 140);
  std::vector<Object> objects = Objects();
  EXPECT_TRUE(Same(objects.back().vertices[0], {150, 120}));
}

// ---- Esc, the right-button repeat, the rubber bands ----------------------------------

TEST_F(Tools, EscInTheMiddleOfEachToolChangesNothing) {
  toolcases::AddEscFixture(host.Image());
  host.RepaintAll();
  std::vector<Object> before = Objects();
  // The step count is taken after the fixture's own edits. All cases share this image, so a tool
  // that committed something would fail here and also spoil the picks of the cases after it.
  unsigned steps = host.m_image.StepCount();
  for (const toolcases::EscCase& c : toolcases::EscCases()) {
    SCOPED_TRACE(c.command);
    tools.OnCommand(c.command);
    for (Point p : c.clicks) Click(p.x, p.y, c.modifiers);
    Move(90, 100, c.modifiers);
    // The second move makes a band that is already showing be taken away and drawn again before
    // Esc.
    Move(95, 110, c.modifiers);
    Escape();
    EXPECT_EQ(tools.Mode(), 0);
    EXPECT_FALSE(host.m_captured);
    EXPECT_EQ(host.m_image.StepCount(), steps);
    EXPECT_EQ(Objects().size(), before.size());
    // Bands removed, highlights and markers painted over: as a fresh paint.
    ExpectBufferFresh();
  }
  // Esc while idle is not the machine's.
  EXPECT_FALSE(tools.KeyDown(view::key::kEscape));
}

TEST_F(Tools, RubberBandDrawnAndRemovedLeavesTheBackBufferAsItWas) {
  AddPolyline({{20, 20}, {60, 20}, {60, 60}});
  AddCircle(120, 80, 15);
  // A copy of the pixels from before the tool started. Comparing with it, rather than with a fresh
  // paint, shows that removing the band restores exactly what was under it.
  platform::Bitmap before = host.m_buffer;
  auto same = [&] {
    return std::equal(before.Data(), before.Data() + before.Width() * before.Height(),
                      host.m_buffer.Data());
  };
  tools.OnCommand(cmd::kPolyline);
  Click(30, 30);
  Move(120, 80);
  EXPECT_FALSE(same());  // the band shows
  Move(150, 20);
  // Ctrl turns the next segment into an arc, so the moves that follow draw an arc band instead of
  // a straight one.
  Click(150, 20, view::kControl);
  for (double x = 10; x < 190; x += 13) Move(x, 140 - x / 2);
  // A zoom while the band shows: removed at the old scale, drawn at the new.
  tools.KeepConstruction([&] {
    host.m_scale = 4;
    host.m_scroll = {100, 50};
    host.RepaintAll();
  });
  tools.KeepConstruction([&] {
    host.m_scale = 2;
    // Scale and scroll return to the values At() assumes; the saved pixels could not match at any
    // others either.
    host.m_scroll = {0, 0};
    host.RepaintAll();
  });
  Escape();
  EXPECT_TRUE(same());
  // Move object: the outline follows the pointer and goes.
  tools.OnCommand(cmd::kMoveObject);
  Click(40, 20);
  Click(40, 20);
  for (double x = 10; x < 190; x += 17) Move(x, 100 - x / 3);
  Escape();
  ExpectBufferFresh();
}

TEST_F(Tools, RightButtonRepeatsTheLastTool) {
  // No tool has been used yet, so there is nothing to repeat and the machine stays idle.
  Right(50, 50);
  EXPECT_EQ(tools.Mode(), 0);
  tools.OnCommand(cmd::kCircleBorders);
  Click(10, 10);
  Click(30, 30);
  Right(50, 50);
  EXPECT_EQ(tools.Mode(), 4);
  // Mode 4 with sub-kind 2 is the circle by borders: the exact variant is repeated, not just the
  // circle tool.
  EXPECT_EQ(tools.SubKind(), 2);
  Escape();
  // Zoom Window does not change the tool to repeat.
  tools.OnCommand(cmd::kZoomWindow);
  Drag(10, 10, 60, 40);
  ASSERT_EQ(host.m_zoomRects.size(), 1u);
  EXPECT_EQ(host.m_zoomRects[0], (platform::Rect{20, 20, 120, 80}));
  Right(50, 50);
  EXPECT_EQ(tools.Mode(), 4);
}

TEST_F(Tools, SelectRectangleAndZoomWindowDrags) {
  tools.OnCommand(cmd::kSelectRectangle);
  Drag(60, 40, 10, 10);
  ASSERT_EQ(host.m_selections.size(), 1u);
  // The drag ran from the lower right to the upper left, yet the rectangle arrives with its
  // smaller coordinates first, in window units.
  EXPECT_EQ(host.m_selections[0], (platform::Rect{20, 20, 120, 80}));
  // One pixel or less is a click, not a rectangle.
  tools.OnCommand(cmd::kZoomWindow);
  // In the window this is 20 to 21 across and 20 to 60 down. One side of a single pixel is enough
  // to make it a click, however long the other is.
  Drag(10, 10, 10.5, 30);
  EXPECT_TRUE(host.m_zoomRects.empty());
  EXPECT_EQ(tools.Mode(), 0);
  // Esc in the middle of a drag: the rubber rectangle goes, nothing zooms.
  for (int command : {cmd::kZoomWindow, cmd::kSelectRectangle, cmd::kClearInside}) {
    SCOPED_TRACE(command);
    tools.OnCommand(command);
    Move(10, 10);
    tools.MouseDown(MouseButton::Left, At(10, 10), 0);
    Move(60, 40);
    Escape();
    // The button is still down when Esc ends the tool. Its later release must not complete the
    // rectangle.
    tools.MouseUp(MouseButton::Left, At(60, 40), 0);
    EXPECT_EQ(tools.Mode(), 0);
    ExpectBufferFresh();
  }
  EXPECT_TRUE(host.m_zoomRects.empty());
  EXPECT_EQ(host.m_selections.size(), 1u);
  EXPECT_EQ(host.m_image.StepCount(), 0u);
}

// ---- Modification tools ------------------------------------------------------------

TEST_F(Tools, DeleteNeedsThePickAndTheRightButton) {
  AddPolyline({{20, 20}, {60, 20}});
  tools.OnCommand(cmd::kDelete);
  // A right click before anything is picked neither deletes nor ends the tool.
  Right(100, 100);
  EXPECT_EQ(tools.Mode(), 5);
  Click(100, 100);  // empty space: nothing picked
  Right(100, 100);
  EXPECT_EQ(Objects().size(), 1u);
  Click(40, 20);
  EXPECT_EQ(Prompt(), "Press the right mouse button to confirm deletion");
  Right(100, 100);
  EXPECT_EQ(tools.Mode(), 0);
  EXPECT_TRUE(Objects().empty());
  ExpectBufferFresh();
  // Hidden VEC image over a raster: the tool is greyed.
  host.m_hasRaster = true;
  host.m_showVec = false;
  EXPECT_FALSE(tools.QueryCommand(cmd::kDelete).enabled);
}

// A save reloads the image and renumbers its records: the first polyline
// that Join keeps from before it would name another polyline after it.
TEST_F(Tools, AToolEndsWhenTheImageIsReloadedUnderIt) {
  for (double y : {20.0, 50.0, 80.0, 110.0}) AddPolyline({{20, y}, {60, y}});
  CVecImage& image = host.Image();
  auto reload = [&] { ASSERT_EQ(image.LoadBytes(image.VecFileBytes(), "d.vec"), 1); };
  reload();
  tools.OnCommand(cmd::kDelete);
  Click(40, 20);
  Right(40, 20);
  tools.OnCommand(cmd::kJoin);
  Click(55, 50);
  reload();
  // Join began before the reload, so its stored first polyline is no longer valid. This click must
  // not join anything, and the tool is expected to be idle afterwards.
  Click(55, 110);
  EXPECT_EQ(tools.Mode(), 0);
  std::vector<Object> objects = Objects();
  ASSERT_EQ(objects.size(), 3u);
  // A join would have produced a polyline of more than two vertices.
  for (const Object& object : objects) EXPECT_EQ(object.vertices.size(), 2u);
}

TEST_F(Tools, ModificationTools) {
  for (const toolcases::ModifyCase& c : toolcases::ModifyCases()) {
    SCOPED_TRACE(c.name);
    host.m_image.Load(200, 150);
    // The helper also repaints, which clears from the back buffer the drawing of the previous
    // case.
    AddPolyline(toolcases::ModifyFixture());
    tools.OnCommand(c.command);
    for (std::size_t i = 0; i < c.clicks.size(); ++i) {
      // The modifiers belong to the last click alone; the picks before it are made without them.
      Click(c.clicks[i].x, c.clicks[i].y, i + 1 == c.clicks.size() ? c.lastModifiers : 0);
    }
    EXPECT_EQ(tools.Mode(), 0);
    toolcases::ExpectModified(host.Image(), c);
    ExpectSound();
    ExpectBufferFresh();
  }
}

TEST_F(Tools, MoveStatusAndOrthoConstrainsTheTarget) {
  AddPolyline({{20, 20}, {60, 20}});
  view::Settings().ortho = true;
  view::Settings().angleStep = 6;
  tools.OnCommand(cmd::kMoveObject);
  Click(40, 20);
  Click(40, 20);
  Move(60, 23);
  // The pointer is 20 right and 3 down from the reference (40,20). At a step of 90° the direction
  // becomes horizontal, so the shift is (20,0) and the first vertex goes from 20 to 40.
  EXPECT_EQ(Coordinates(), "(20,0)");
  Click(60, 23);
  std::vector<Object> objects = Objects();
  EXPECT_TRUE(Same(objects[0].vertices[0], {40, 20}));
}

TEST_F(Tools, RotateShowsTheAngleOfThePointer) {
  AddPolyline({{20, 20}, {60, 20}});
  tools.OnCommand(cmd::kRotate);
  Click(40, 20);
  Click(100, 100);
  // The centre is (100,100). Straight above it reads 90° and to the left 180°, so angles grow
  // anticlockwise from the right as seen on the screen.
  Move(100, 80);
  EXPECT_EQ(Coordinates(), "90 deg");
  Move(80, 100);
  EXPECT_EQ(Coordinates(), "180 deg");
  Escape();
}

TEST_F(Tools, ObjectEditsOfOneClickOrTwo) {
  AddPolyline({{20, 20}, {60, 20}});
  AddPolyline({{62, 40}, {100, 40}});
  AddCircle(150, 100, 10);
  host.m_widthBox = 5;
  tools.OnCommand(cmd::kSetWidth);
  Click(40, 20);
  EXPECT_EQ(Objects()[2].widthOrFill, 10);  // the replaced line comes last

  tools.OnCommand(cmd::kChangeRadius);
  // Picks the circle on its right edge, 150 + 10. The new radius is then the distance from the
  // centre to the pointer: 170 - 150 = 20.
  Click(160, 100);
  Move(170, 100);
  EXPECT_EQ(Coordinates(), "R=20");
  Click(170, 100);
  EXPECT_DOUBLE_EQ(Objects().back().radius, 20);

  tools.OnCommand(cmd::kClone);
  Click(170, 100);
  // This click sets the reference point and the next one the target. With the reference on the
  // centre, the copy's centre lands on the target itself.
  Click(150, 100);
  Click(150, 140);
  std::vector<Object> objects = Objects();
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_TRUE(Same(objects.back().centre, {150, 140}));

  // Join: the same polyline twice does nothing; another joins at the ends near the clicks.
  tools.OnCommand(cmd::kJoin);
  Click(55, 20);
  Click(50, 20);
  EXPECT_EQ(tools.Mode(), 11);
  Click(70, 40);
  EXPECT_EQ(tools.Mode(), 0);
  objects = Objects();
  ASSERT_EQ(objects.size(), 3u);
  // The clicks are near (60,20) and (62,40), so those ends are connected and the two lines of two
  // vertices become one of four.
  EXPECT_EQ(objects.back().vertices.size(), 4u);

  tools.OnCommand(cmd::kBreak);
  Click(30, 20);
  // The first click picks the polyline and the second gives the place of the break, so one object
  // becomes two.
  Click(30, 20);
  EXPECT_EQ(Objects().size(), 4u);

  tools.OnCommand(cmd::kChangeBulge);
  Click(80, 40);
  Click(80, 30);
  tools.OnCommand(cmd::kStraighten);
  // The bulge was pulled to (80,30), so the arc now passes there and is picked at that point.
  Click(80, 30);
  EXPECT_EQ(tools.Mode(), 0);
  for (const Object& object : Objects()) {
    for (char tag : object.tags) EXPECT_TRUE(tag == 'S' || tag == 'L');
  }
  ExpectSound();
  ExpectBufferFresh();
}

TEST_F(Tools, ClearRegionVariants) {
  struct Case {
    int command;
    std::size_t remaining;
  };
  // A line crossing the rectangle and a circle inside it.
  for (Case c : {Case{cmd::kClearInside, 1}, Case{cmd::kClearDeleteIntersections, 0},
                 Case{cmd::kClearCutIntersections, 2}}) {
    SCOPED_TRACE(c.command);
    host.m_image.Load(200, 150);
    AddPolyline({{10, 50}, {150, 50}});
    AddCircle(60, 60, 5);
    tools.OnCommand(c.command);
    Drag(40, 40, 80, 80);
    EXPECT_EQ(tools.Mode(), 0);
    EXPECT_EQ(Objects().size(), c.remaining);
    ExpectSound();
    ExpectBufferFresh();
  }
  // A drag of one pixel changes nothing.
  host.m_image.Load(200, 150);
  AddCircle(60, 60, 5);
  tools.OnCommand(cmd::kClearInside);
  Drag(40, 40, 40.5, 90);
  EXPECT_EQ(Objects().size(), 1u);
  // The single step is the circle added above.
  EXPECT_EQ(host.m_image.StepCount(), 1u);
}

// ---- Undo and redo ------------------------------------------------------------------

TEST_F(Tools, UndoAndRedoOfDrawnPolylines) {
  EXPECT_FALSE(tools.QueryCommand(cmd::kUndo).enabled);
  tools.OnCommand(cmd::kUndo);  // nothing to undo: nothing happens
  for (int i = 0; i < 3; ++i) {
    tools.OnCommand(cmd::kSingleLine);
    Click(10, 10 + 20 * i);
    Click(90, 10 + 20 * i);
  }
  tools.OnCommand(cmd::kUndo);
  tools.OnCommand(cmd::kUndo);
  EXPECT_EQ(Objects().size(), 1u);
  EXPECT_TRUE(tools.QueryCommand(cmd::kRedo).enabled);
  tools.OnCommand(cmd::kRedo);
  EXPECT_EQ(Objects().size(), 2u);
  ExpectBufferFresh();
  // Measured with two lines present and the third undone but still open to redo.
  std::uint32_t usedBefore = host.m_image.ChunkUsed(host.m_image.LastChunk());
  tools.OnCommand(cmd::kSingleLine);
  Click(10, 100);
  Click(90, 100);
  // A new edit discards what could have been redone.
  EXPECT_FALSE(tools.QueryCommand(cmd::kRedo).enabled);
  // The third polyline's storage was released before the fourth was added.
  EXPECT_LE(host.m_image.ChunkUsed(host.m_image.LastChunk()), usedBefore + 20);
  EXPECT_EQ(Objects().size(), 3u);
  ExpectSound();
  ExpectBufferFresh();
}

TEST_F(Tools, UndoAndRedoOfEachKindOfChange) {
  AddPolyline({{20, 20}, {60, 20}, {60, 60}});
  AddCircle(150, 100, 10);
  struct Case {
    const char* name;
    int command;
    std::vector<Point> clicks;
    bool rightAfter;
  };
  // The cases build on each other, since redo leaves each change in place. The move shifts the
  // polyline by (10,20), so its corner (60,20) is at (70,40) for the vertex case; that moves it to
  // (80,50), which puts the middle of the first segment at (55,45), where the bulge case picks it.
  const Case cases[] = {
      {"move", cmd::kMoveObject, {{40, 20}, {40, 20}, {50, 40}}, false},
      {"circle", cmd::kCircleAxes, {{100, 100}, {110, 100}}, false},
      {"delete", cmd::kDelete, {{160, 100}}, true},
      {"move vertex", cmd::kMoveVertex, {{50, 40}, {70, 40}, {70, 40}, {80, 50}}, false},
      {"bulge", cmd::kChangeBulge, {{55, 45}, {55, 35}}, false},
      {"clear", cmd::kClearCutIntersections, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Object> before = Objects();
    tools.OnCommand(c.command);
    if (c.command == cmd::kClearCutIntersections) {
      Drag(100, 80, 130, 120);
    } else {
      for (Point p : c.clicks) Click(p.x, p.y);
      if (c.rightAfter) Right(0, 0);
    }
    std::vector<Object> after = Objects();
    // Undo is issued only once the tool has finished; a tool still waiting for a click would make
    // the comparisons below meaningless.
    ASSERT_EQ(tools.Mode(), 0);
    tools.OnCommand(cmd::kUndo);
    EXPECT_EQ(Objects().size(), before.size());
    ExpectSound();
    ExpectBufferFresh();
    tools.OnCommand(cmd::kRedo);
    EXPECT_EQ(Objects().size(), after.size());
    ExpectSound();
    ExpectBufferFresh();
  }
}

TEST_F(Tools, FiftyStepsOfUndo) {
  // One line more than the journal keeps, so the oldest can no longer be undone and one object
  // remains after 50 steps back.
  for (int i = 0; i < 51; ++i) {
    tools.OnCommand(cmd::kSingleLine);
    Click(10 + 3 * i, 10);
    Click(10 + 3 * i, 100);
  }
  int undone = 0;
  while (tools.QueryCommand(cmd::kUndo).enabled) {
    tools.OnCommand(cmd::kUndo);
    ++undone;
  }
  EXPECT_EQ(undone, 50);
  EXPECT_EQ(Objects().size(), 1u);
  ExpectSound();
  ExpectBufferFresh();
  // Redo must bring back all 50, giving 51 lines again.
  for (int i = 0; i < 50; ++i) tools.OnCommand(cmd::kRedo);
  EXPECT_EQ(Objects().size(), 51u);
  ExpectSound();
  ExpectBufferFresh();
}

}  // namespace
