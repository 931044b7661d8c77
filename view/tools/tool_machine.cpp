// The common machinery of the tool state machine: tool start and end, point
// input and snapping, the status text, the XOR figures on the back buffer,
// the keys, the commands and their enabling.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <tuple>

#include "platform/string_table.h"
#include "vector/arc_geometry.h"
#include "view/tools/bounds_dc.h"
#include "view/tools/status_format.h"
#include "view/tools/vec_tools.h"

namespace view {

using platform::Point;
using platform::Rect;

// Runs one editing tool at a time: m_nMode holds its state, 0 meaning idle, and decides which
// handler gets a mouse event. Commands enter through OnCommand and StartTool, events are converted
// from window positions to VEC units (half pixels, y down), and EndTool or CancelTool brings
// everything back to idle. Temporary figures are drawn with XOR on the back buffer, so each must
// be drawn a second time at the same scale and scroll to vanish. The settings are a single static
// object shared by all machines.
ToolSettings& Settings() {
  static ToolSettings settings;
  return settings;
}

namespace {

constexpr platform::Color kMarkerColor = platform::Rgb(255, 255, 0);
constexpr platform::Color kVertexSquareColor = platform::Rgb(255, 0, 0);
// Half the side of the plus sign that marks a point (9 pixels).
constexpr int kMarkerHalf = 4;
// The width band shows at most this distance (image pixels) from the geometry.
constexpr double kMaxBandPixels = 15;
// The widest line the width box offers, image pixels.
constexpr int kMaxDrawingWidth = 30;
// Millimetres and centimetres per inch, for the grid step.
constexpr double kInchesPerMillimeter = 0.03937007874015748;
constexpr double kInchesPerCentimeter = 0.39370078740157477;
// Below this squared distance (VEC units × scale, i.e. 5 screen pixels) from
// the reference the 15° ortho step becomes 45°, since so near the reference
// a pointer cannot aim at 15°.
constexpr double kOrthoNearSq = 100;

}  // namespace

// The command table: state, sub-kind, solid flag and the first prompt.
struct ToolMachine::ToolStart {
  int command;
  int state;
  // Chooses the variant within a state; in state 4, for example, 0 is centre and radius, 1 is axes
  // and 2 is borders.
  int subKind;
  // The only difference between some commands: kPolyline and kSolidRegion both start state 3 with
  // sub-kind 0.
  bool solid;
  unsigned prompt;
};

namespace {

using ToolStartRow = std::tuple<int, int, int, bool, unsigned>;

// The columns are command, state, sub-kind, solid flag and prompt, read by position in OnCommand,
// so two swapped integers would still compile. The state numbers must match the switch in
// MouseDown and the cursor choice in BeginTool.
constexpr ToolStartRow kToolStarts[] = {
    {cmd::kZoomWindow, 1, 0, false, 57682},
    {cmd::kRectangle, 1, 1, false, 57685},
    {cmd::kSelectRectangle, 2, 0, false, 57685},
    {cmd::kPolyline, 3, 0, false, 57691},
    {cmd::kSingleLine, 3, 1, false, 57691},
    {cmd::kDrawArc, 3, 2, false, 57691},
    {cmd::kSolidRegion, 3, 0, true, 57691},
    {cmd::kCircleCentreRadius, 4, 0, false, 57693},
    {cmd::kCircleAxes, 4, 1, false, 57693},
    {cmd::kCircleBorders, 4, 2, false, 57742},
    {cmd::kSolidCircle, 4, 0, true, 57693},
    {cmd::kDelete, 5, 0, false, 57695},
    {cmd::kSetWidth, 6, 0, false, 57696},
    {cmd::kMoveObject, 7, 0, false, 57712},
    {cmd::kMoveVertex, 8, 0, false, 57765},
    {cmd::kChangeBulge, 9, 0, false, 57716},
    {cmd::kStraighten, 10, 0, false, 57718},
    {cmd::kJoin, 11, 0, false, 57719},
    {cmd::kBreak, 12, 0, false, 57721},
    {cmd::kInsertVertex, 13, 0, false, 57723},
    {cmd::kDeleteVertex, 14, 0, false, 57765},
    {cmd::kClone, 15, 0, false, 57740},
    {cmd::kChangeRadius, 16, 0, false, 57744},
    {cmd::kClearInside, 17, 0, false, 57685},
    {cmd::kClearDeleteIntersections, 17, 2, false, 57685},
    {cmd::kClearCutIntersections, 17, 1, false, 57685},
    {cmd::kRotate, 18, 0, false, 57763},
};

// Returns null for a command that starts no tool; OnCommand and QueryCommand use that to go on to
// the toggles and to Undo and Redo.
const ToolStartRow* FindToolStart(int command) {
  for (const ToolStartRow& row : kToolStarts) {
    if (std::get<0>(row) == command) return &row;
  }
  return nullptr;
}

}  // namespace

ToolMachine::ToolMachine(ToolHost& host) : m_host(host) {}
ToolMachine::~ToolMachine() = default;

// ---- Coordinates ---------------------------------------------------------------

Point ToolMachine::VecOfClient(Point client) {
  // With scroll 20 and scale 2, window x 60 is (60 + 20) / 2 = pixel 40, or 80 VEC units.
  double scale = m_host.Scale();
  Point scroll = m_host.ScrollPosition();
  return {vec::Rnd((client.x + scroll.x) / scale * 2), vec::Rnd((client.y + scroll.y) / scale * 2)};
}

// Gives the position in the scaled drawing before scrolling: 80 VEC units at scale 2 are 80 screen
// pixels from its left edge.
Point ToolMachine::LogicalOf(Point v) {
  double scale = m_host.Scale();
  return {vec::Rnd(v.x * scale * 0.5), vec::Rnd(v.y * scale * 0.5)};
}

Point ToolMachine::ClientOf(Point v) {
  Point logical = LogicalOf(v);
  Point scroll = m_host.ScrollPosition();
  return {logical.x - scroll.x, logical.y - scroll.y};
}

// The edges do not count: in an image 200 pixels wide, x must lie between 1 and 399.
bool ToolMachine::InsideImage(Point v) const {
  CVecImage& image = m_host.Image();
  return v.x > 0 && v.x < 2 * image.Width() && v.y > 0 && v.y < 2 * image.Height();
}

// The VEC image's y-up form of a view point: (vx, 2·H − 2 − vy).
Point ToolMachine::ImageOf(Point v) const { return {v.x, 2 * m_host.Image().Height() - 2 - v.y}; }

// The same mirroring as ImageOf, which is its own inverse: at height 150, view y 20 becomes image
// y 278 and back.
Point ToolMachine::ViewOf(int imageX, int imageY) const {
  return {imageX, 2 * m_host.Image().Height() - 2 - imageY};
}

// Takes and returns VEC units, while g is the grid step in image pixels. With 1 mm at 300 dpi, g
// is about 11.81 and a step is 23.62 units; v = 50 is nearest to step 2, which gives 47.
int ToolMachine::SnapToGrid(int axis, double v) const {
  const ToolSettings& settings = Settings();
  if (!settings.snapToGrid) return vec::Rnd(v);
  CVecImage& image = m_host.Image();
  double step = axis == 0 ? settings.gridStepX : settings.gridStepY;
  double dpi = image.Resolution();
  double g = step;
  switch (settings.gridUnits) {
    case GridUnits::Pixels:
      break;
    case GridUnits::Inches:
      g = step * dpi;
      break;
    case GridUnits::Millimeters:
      g = step * dpi * kInchesPerMillimeter;
      break;
    case GridUnits::Centimeters:
      g = step * dpi * kInchesPerCentimeter;
      break;
  }
  // Written as a negation so that NaN is caught along with zero and negative steps, for instance
  // from a resolution of 0. The point is then only rounded, and the division below never sees such
  // a step.
  if (!(g > 0)) return vec::Rnd(v);
  // The vertical grid is counted from the bottom edge of the image.
  int flip = 2 * image.Height() - 2;
  // Height 150 and a 20-pixel grid: y 66 becomes 298 − 66 = 232, snaps to 240 and returns as 58.
  if (axis == 1) v = flip - v;
  int k = vec::Rnd(v / (2 * g));
  // The step number is multiplied by the exact step and rounded once, so a fractional grid does
  // not drift with distance.
  int result = vec::Rnd(k * g * 2);
  return axis == 1 ? flip - result : result;
}

// Without a reference, or with ortho off, each axis snaps to the grid by itself. With both, the
// point is first projected onto the nearest allowed direction from the reference and then snapped
// along it. Both v and logical are replaced.
void ToolMachine::AdjustPoint(Point& logical, Point& v, const Point* reference) {
  const ToolSettings& settings = Settings();
  if (settings.ortho && reference) {
    double dx = v.x - reference->x;
    double dy = v.y - reference->y;
    double scale = m_host.Scale();
    double step = 15.0 * settings.angleStep;
    if (settings.angleStep == 1 && (dx * dx + dy * dy) * scale * scale < kOrthoNearSq) step = 45;
    // On the reference itself there is no direction, so 0° is taken.
    double angle = (dx == 0 && dy == 0) ? 0 : std::atan2(dy, dx) * 180 / std::numbers::pi;
    if (angle < 0) angle += 360;
    // Rounds to the nearest multiple: from the reference to (20, 90) is about 77.5°, which with
    // 45° steps becomes 90°. A result of 360° is the same direction as 0°.
    double snapped = vec::Rnd(angle / step) * step;
    double theta = snapped * std::numbers::pi / 180;
    double cosT = std::cos(theta);
    double sinT = std::sin(theta);
    // The length of the pointer's offset along the chosen direction, so the result is the foot of
    // the perpendicular from the pointer.
    double t = dx * cosT + dy * sinT;
    double qx = reference->x + t * cosT;
    double qy = reference->y + t * sinT;
    // Only the coordinate in which the line runs faster is snapped; the other is computed from it,
    // so the point stays on the direction. This also divides by the larger of sine and cosine,
    // which cannot be zero: a vertical line snaps y and keeps the reference's x.
    if (std::fabs(cosT) < std::fabs(sinT)) {
      v.y = SnapToGrid(1, qy);
      v.x = vec::Rnd(reference->x + (v.y - reference->y) * cosT / sinT);
    } else {
      v.x = SnapToGrid(0, qx);
      v.y = vec::Rnd(reference->y + (v.x - reference->x) * sinT / cosT);
    }
  } else {
    v.x = SnapToGrid(0, v.x);
    v.y = SnapToGrid(1, v.y);
  }
  logical = LogicalOf(v);
}

void ToolMachine::SnapToVertex(Point& logical, Point& v) {
  CVecImage& image = m_host.Image();
  // The vertex search leaves its result in the image's pick, where a running tool keeps its own
  // object. The pick is saved here and put back at the end, or a Shift move would change what the
  // tool works on.
  vec::RecordRef object = image.PickedObject();
  int segment = image.PickedSegment();
  int nearerEnd = image.NearerEnd();
  Point at = ImageOf(v);
  // The reach of 65535 is meant to cover the image, unlike the few pixels of a normal pick. If no
  // vertex is found, v stays as it was.
  if (image.FindNearestVertex(at.x, at.y, 65535, 0)) {
    int x = 0;
    int y = 0;
    if (image.GetPickedVertex(image.PickedSegment(), x, y)) {
      v = ViewOf(x, y);
      logical = LogicalOf(v);
    }
  }
  image.SetPickedObject(object);
  image.SetPickedSegment(segment);
  image.SetNearerEnd(nearerEnd);
}

Point ToolMachine::Snapped(Point v, int modifiers, const Point* reference) {
  Point logical;
  // Shift replaces grid and ortho completely, even when no vertex is found. In the width stage it
  // is ignored here, because the pointer then sets a distance and not a point.
  if ((modifiers & kShift) && !m_widthStage) {
    SnapToVertex(logical, v);
  } else {
    AdjustPoint(logical, v, reference);
  }
  return v;
}

// Five screen pixels in VEC units, even and at least 2.
int ToolMachine::Tolerance() { return std::max(2, vec::Rnd(5 / m_host.Scale()) * 2); }

// The pick itself stays in the image, where HighlightPicked and the drawing of moved figures take
// it from. The point is mirrored first because the image counts y upwards.
bool ToolMachine::PickAt(Point v, int mask) {
  Point at = ImageOf(v);
  return m_host.Image().Pick(at.x, at.y, Tolerance(), mask) == 1;
}

void ToolMachine::HighlightPicked() {
  CVecImage& image = m_host.Image();
  // Notes the object's area as dirty, because the highlight goes by EndTool's repaint and not by
  // drawing it a second time.
  AddPickedBounds();
  DrawOnBackBuffer([&](platform::Dc& dc) {
    Point scroll = m_host.ScrollPosition();
    image.DrawPicked(dc, m_host.Scale(), m_host.ClientRect(), scroll.x, scroll.y, 0);
  });
  // The drawing above shows the highlight at once; the flag makes later paints show it too.
  image.SetHighlight(true);
}

// ---- Status text ---------------------------------------------------------------

void ToolMachine::ShowStatus(const std::string& coordinates, unsigned promptId) {
  // The coordinates overwrite the beginning of the prompt instead of pushing it along, so prompt
  // strings need blank room in front. A prompt number of 0 shows the coordinates alone.
  std::string text = promptId ? platform::LoadString(promptId) : "";
  if (text.size() < coordinates.size()) text.resize(coordinates.size(), ' ');
  text.replace(0, coordinates.size(), coordinates);
  m_status = text;
  m_host.ShowStatusText(text);
}

// "(%d,%d)" in image pixels counted from the bottom left, clamped to the
// image; empty outside it.
std::string ToolMachine::PointText(Point v) const {
  CVecImage& image = m_host.Image();
  int width = image.Width();
  int height = image.Height();
  if (v.x < 0 || v.y < 0 || v.x >= 2 * width || v.y >= 2 * height) return {};
  int x = std::clamp(v.x / 2, 0, std::max(0, width - 1));
  // The row is turned to count from the bottom: at height 150, v.y 0 gives 149 and v.y 299 gives
  // 0. The inner max keeps the clamp's bounds in order for an empty image.
  int y = std::clamp(height - v.y / 2 - 1, 0, std::max(0, height - 1));
  return Format("(%d,%d)", x, y);
}

// ---- Tool start and end --------------------------------------------------------

void ToolMachine::BeginTool(int state) {
  // A second tool cannot start over a running one, whose figures would then never be taken off.
  if (m_nMode != 0) return;
  m_host.TakeFocus();
  m_host.CaptureMouse(true);
  // States that place points or drag areas get the cross; the others begin by picking an object.
  bool cross = (state >= 1 && state <= 4) || state == 17;
  m_host.SetCursor(cross ? ToolCursor::Cross : ToolCursor::Pick);
  m_anchorSet = false;
  m_savedSet = false;
  m_pickState = -1;
  m_arcFlag = 0;
  m_widthStage = false;
  m_arcIntermediate = false;
  m_squareShown = false;
  m_joinFirst = vec::kNoRecord;
  m_shown = {};
  m_markers.clear();
  // Right less than left means that nothing is dirty yet; EndTool tests for exactly this.
  m_dirty = {0, 0, -1, -1};
  m_dirtyAll = false;
  m_nMode = state;
  // Image and snapshot together record what the tool started on, for ImageChangedUnderTool to
  // compare with.
  m_toolImage = &m_host.Image();
  m_toolSnapshot = Snapshot();
}

// A tool holds picks that refer to the image it started on, so it is cancelled when the document
// shows another image or the snapshot differs. True tells the caller that the tool is gone and the
// event must be dropped.
bool ToolMachine::ImageChangedUnderTool() {
  if (m_nMode == 0) return false;
  if (m_toolImage == &m_host.Image() && Snapshot() == m_toolSnapshot) return false;
  CancelTool();
  return true;
}

void ToolMachine::CancelTool() {
  if (m_nMode == 0) return;
  m_widthStage = false;
  m_host.Image().SetHighlight(false);
  // Vertices entered so far belong to no object yet, so dropping the construction is all that
  // undoing an unfinished line takes.
  m_host.Image().ClearConstruction();
  // EndTool leaves sub-kind and solid flag alone, so a cancel clears them here.
  m_nSubKind = 0;
  m_solid = false;
  EndTool(false, true);
}

void ToolMachine::StartTool(const ToolStart& start) {
  if (m_nMode != 0) return;
  CVecImage& image = m_host.Image();
  // Lines and circles take their width from the box, so it is read before the first click;
  // vertices left from an earlier construction would join the new line.
  if (start.state == 3 || start.state == 4) {
    ReadDrawingWidth();
    image.ClearConstruction();
  }
  BeginTool(start.state);
  m_nSubKind = start.subKind;
  m_solid = start.solid;
  m_prompt = start.prompt;
  if (start.command == cmd::kZoomWindow) {
    m_status = platform::LoadString(start.prompt);
    m_host.ShowStatusText(m_status);
  } else {
    ShowStatus({}, start.prompt);
  }
  // Remembered for the right button, which repeats it when no tool runs. Zooming and selecting are
  // left out, so they do not displace the last editing tool.
  if (start.command != cmd::kZoomWindow && start.command != cmd::kSelectRectangle) {
    Settings().currentToolCommand = start.command;
  }
}

void ToolMachine::EndTool(bool modified, bool redraw) {
  if (m_nMode == 0) return;
  // Must come before the repaint: XOR removes a figure only from the pixels it was drawn on, and
  // on a freshly painted area it would draw the figure instead.
  RemoveFigures();
  if (modified) m_host.SetModifiedAndUpdateItems();
  m_host.SetCursor(ToolCursor::Arrow);
  m_host.CaptureMouse(false);
  // Idle before the repaint below, so that AfterPaint does not put the tool's overlays back.
  m_nMode = 0;
  m_anchorSet = false;
  m_savedSet = false;
  m_pickState = -1;
  m_widthStage = false;
  m_squareShown = false;
  // No object stays picked once its tool is over: a paint shows the picked
  // object highlighted.
  m_host.Image().SetHighlight(false);
  m_host.Image().SetPickedObject(vec::kNoRecord);
  // The last step's prompt would stay in the pane until the mouse moves.
  m_status.clear();
  m_host.ShowStatusText(m_status);
  if (redraw) {
    // Only what the tool drew or changed is painted again: the rest of the
    // back buffer is still right, and a whole plan takes far longer to draw.
    if (m_dirtyAll) {
      m_host.RepaintAll();
    } else if (m_dirty.right >= m_dirty.left) {
      Rect client = ClientAreaOf(m_dirty);
      // The dirty area is kept in image terms and may have been scrolled out of the window, in
      // which case there is nothing to paint.
      if (!client.Empty()) m_host.RepaintRect(client);
    }
  }
  m_dirty = {0, 0, -1, -1};
  m_dirtyAll = false;
}

// A tool that was started but has had no click yet does not count: it needs an anchor point or a
// pick.
bool ToolMachine::InProgress() const { return m_nMode != 0 && (m_anchorSet || m_pickState >= 0); }

// ---- The figures on the back buffer ---------------------------------------------

void ToolMachine::DrawOnBackBuffer(const std::function<void(platform::Dc&)>& draw) {
  std::unique_ptr<platform::Dc> target = m_host.OpenClientDc();
  if (!target) return;
  // Passes the drawing on and records the area it touches, so only that part of the buffer has to
  // be shown.
  BoundsDc dc(*target);
  draw(dc);
  Rect changed = dc.Bounds();
  Rect client = m_host.ClientRect();
  changed = {std::max(changed.left, client.left), std::max(changed.top, client.top),
             std::min(changed.right, client.right), std::min(changed.bottom, client.bottom)};
  // Closes the Dc before the buffer is shown, so the drawing is complete and the buffer no longer
  // held.
  target.reset();
  if (!changed.Empty()) m_host.ShowBackBuffer(changed);
}

void ToolMachine::ShowFigure(Slot slot, const Figure& figure) {
  DrawOnBackBuffer([&](platform::Dc& dc) {
    // Removing the old figure and drawing the new one show as one change.
    if (m_shown[slot] && !m_figuresHidden) DrawFigure(dc, m_figures[slot]);
    if (!m_figuresHidden) DrawFigure(dc, figure);
  });
  // Stored even while figures are hidden, so KeepConstruction later draws the newest one. The
  // stored copy is also what removal draws, so it must match what is on the buffer.
  m_figures[slot] = figure;
  m_shown[slot] = true;
}

// Draws the stored figure again to erase it. While figures are hidden it is not on the buffer, and
// drawing it would make it appear, so only the flag changes.
void ToolMachine::HideFigure(Slot slot) {
  if (!m_shown[slot]) return;
  m_shown[slot] = false;
  if (!m_figuresHidden) {
    DrawOnBackBuffer([&](platform::Dc& dc) { DrawFigure(dc, m_figures[slot]); });
  }
}

void ToolMachine::MoveRubber(Point end) { ShowFigure(kRubberSlot, RubberFigure(end)); }

// Shows the width being set as outlines on both sides of the finished geometry: a segment or arc
// in state 3, a circle in state 4, otherwise a rectangle.
void ToolMachine::MoveBand(Point pointer) {
  Figure figure;
  if (m_nMode == 3) {
    figure.kind = m_stageArc ? Figure::kArcBand : Figure::kLineBand;
    figure.a = m_stageStart;
    figure.b = m_saved;
    figure.c = m_stageMid;
  } else if (m_nMode == 4) {
    figure.kind = Figure::kCircleBand;
    figure.a = m_anchor;
    figure.b = m_saved;
    figure.c = pointer;
  } else {
    figure.kind = Figure::kRectangleBand;
    figure.a = m_anchor;
    figure.b = m_saved;
  }
  // The distance applies to each side, so the cap of 15 pixels matches the widest line of 30. A
  // pointer 40 pixels away still shows 15.
  figure.e = std::min(BandDistance(pointer), kMaxBandPixels);
  ShowFigure(kBandSlot, figure);
}

void ToolMachine::AddMarker(Point v) {
  m_markers.push_back(v);
  Figure figure;
  figure.kind = Figure::kMarker;
  figure.a = v;
  if (!m_figuresHidden) DrawOnBackBuffer([&](platform::Dc& dc) { DrawFigure(dc, figure); });
}

void ToolMachine::RemoveMarkers() {
  if (!m_figuresHidden && !m_markers.empty()) {
    DrawOnBackBuffer([&](platform::Dc& dc) {
      for (Point marker : m_markers) DrawFigure(dc, Figure{Figure::kMarker, marker, {}, {}, 0});
    });
  }
  m_markers.clear();
}

// The order does not matter even where figures cross, since XOR gives the same pixels in any
// order.
void ToolMachine::RemoveFigures() {
  RemoveBand();
  RemoveRubber();
  RemoveMarkers();
}

// Used for both showing and erasing, so equal input must touch equal pixels. Geometry is halved
// from VEC units to image pixels, then scaled and shifted by the scroll.
void ToolMachine::DrawFigure(platform::Dc& dc, const Figure& figure) {
  double scale = m_host.Scale();
  Point scroll = m_host.ScrollPosition();
  Point origin{-scroll.x, -scroll.y};
  Rect clip = dc.GetClipBox();
  CVecImage& image = m_host.Image();
  dc.SetRop(platform::RasterOp::Xor);
  dc.SetPen(1, figure.kind == Figure::kMarker ? kMarkerColor : platform::kWhite);
  dc.SetNullBrush();
  auto pixels = [](Point v) { return vec::PointD{v.x * 0.5, v.y * 0.5}; };
  auto rectangle = [&](double left, double top, double right, double bottom) {
    // Rounded before the scroll is added, so scrolling shifts the outline by whole pixels and
    // never changes its shape.
    Point a{vec::Rnd(left * scale) + origin.x, vec::Rnd(top * scale) + origin.y};
    Point b{vec::Rnd(right * scale) + origin.x, vec::Rnd(bottom * scale) + origin.y};
    Point corners[] = {a, {b.x, a.y}, b, {a.x, b.y}, a};
    dc.Polyline(corners);
  };
  auto arc = [&](vec::PointD start, vec::PointD mid, vec::PointD end, double offset) {
    std::optional<vec::ArcCircle> circle = vec::CircleThroughThreePoints(start, mid, end);
    // Three points in a line have no circle; false tells the caller to draw something straight
    // instead.
    if (!circle) return false;
    double radius = circle->radius + offset;
    // An inner band line may shrink to nothing. That still counts as handled, otherwise the caller
    // would draw a straight line in its place.
    if (radius < 0.5) return true;
    // Moves a point along its ray from the centre to the new radius: with radius 10 and offset 3,
    // a point 10 away ends up 13 away. The centre itself has no ray and is returned unchanged.
    auto along = [&](vec::PointD p) {
      double d = vec::Hypot(p.x - circle->centre.x, p.y - circle->centre.y);
      if (d == 0) return p;
      return vec::PointD{circle->centre.x + (p.x - circle->centre.x) * radius / d,
                         circle->centre.y + (p.y - circle->centre.y) * radius / d};
    };
    // In the view's y-down frame a counter-clockwise turn is clockwise on the screen.
    CVecImage::DrawArc(dc, along(start).x, along(start).y, along(end).x, along(end).y,
                       circle->centre.x, circle->centre.y, circle->counterClockwise, scale, origin,
                       clip);
    return true;
  };
  auto line = [&](vec::PointD a, vec::PointD b) {
    dc.MoveTo(vec::Rnd(a.x * scale) + origin.x, vec::Rnd(a.y * scale) + origin.y);
    dc.LineTo(vec::Rnd(b.x * scale) + origin.x, vec::Rnd(b.y * scale) + origin.y);
  };
  switch (figure.kind) {
    case Figure::kRectangle:
      rectangle(figure.a.x * 0.5, figure.a.y * 0.5, figure.b.x * 0.5, figure.b.y * 0.5);
      break;
    case Figure::kLine: {
      Point a = ClientOf(figure.a);
      Point b = ClientOf(figure.b);
      dc.MoveTo(a.x, a.y);
      dc.LineTo(b.x, b.y);
      break;
    }
    case Figure::kArc:
      // In the figure, b is the end and c the middle point, so the arc takes them in the order a,
      // c, b.
      if (!arc(pixels(figure.a), pixels(figure.c), pixels(figure.b), 0)) {
        line(pixels(figure.a), pixels(figure.b));
      }
      break;
    case Figure::kCircle: {
      double radius = vec::Hypot(figure.b.x - figure.a.x, figure.b.y - figure.a.y) * 0.5;
      if (radius >= 0.5) {
        CVecImage::DrawCircle(dc, figure.a.x * 0.5, figure.a.y * 0.5, radius, scale, origin, clip);
      }
      break;
    }
    case Figure::kInscribedCircle: {
      // The shorter side limits the circle, which sits in the corner at a: from (20, 20) to (100,
      // 60) the half side is 20 and the centre (40, 40), that is pixel (20, 20) with radius 10.
      int side = std::min(std::abs(figure.b.x - figure.a.x), std::abs(figure.b.y - figure.a.y));
      int half = side / 2;
      double cx = figure.a.x + (figure.b.x >= figure.a.x ? half : -half);
      double cy = figure.a.y + (figure.b.y >= figure.a.y ? half : -half);
      if (half >= 1) CVecImage::DrawCircle(dc, cx * 0.5, cy * 0.5, half * 0.5, scale, origin, clip);
      break;
    }
    case Figure::kMarker: {
      // A line leaves out its last pixel: the centre is drawn once.
      Point p = ClientOf(figure.a);
      dc.MoveTo(p.x - kMarkerHalf, p.y);
      dc.LineTo(p.x + kMarkerHalf + 1, p.y);
      dc.MoveTo(p.x, p.y - kMarkerHalf);
      dc.LineTo(p.x, p.y);
      dc.MoveTo(p.x, p.y + 1);
      dc.LineTo(p.x, p.y + kMarkerHalf + 1);
      break;
    }
    case Figure::kPickedMoved: {
      Point a = ClientOf(figure.a);
      Point b = ClientOf(figure.b);
      dc.MoveTo(a.x, a.y);
      dc.LineTo(b.x, b.y);
      // The object is shifted by changing the scroll: to show it 30 pixels further right, it is
      // drawn as if scrolled 30 pixels less.
      image.DrawPicked(dc, scale, clip, scroll.x - (b.x - a.x), scroll.y - (b.y - a.y), 1);
      break;
    }
    case Figure::kVertexMoved:
      image.DrawPickedVertexMoved(dc, figure.b.x - figure.a.x, figure.b.y - figure.a.y, scale,
                                  scroll.x, scroll.y);
      break;
    case Figure::kBulge:
      image.DrawPickedBulgeChanged(dc, figure.b.x, figure.b.y, scale, scroll.x, scroll.y);
      break;
    case Figure::kRotated:
      if (figure.b != figure.a) {
        image.DrawPickedRotated(dc, figure.a.x, figure.a.y, figure.b.x - figure.a.x,
                                figure.b.y - figure.a.y, scale, scroll.x, scroll.y);
      }
      break;
    case Figure::kLineBand: {
      vec::PointD a = pixels(figure.a);
      vec::PointD b = pixels(figure.b);
      double length = vec::Hypot(b.x - a.x, b.y - a.y);
      // A segment without length has no normal to offset along, and the division below would fail.
      if (length == 0) break;
      double nx = -(b.y - a.y) / length * figure.e;
      double ny = (b.x - a.x) / length * figure.e;
      line({a.x + nx, a.y + ny}, {b.x + nx, b.y + ny});
      line({a.x - nx, a.y - ny}, {b.x - nx, b.y - ny});
      break;
    }
    case Figure::kArcBand:
      // The outer line is tried first; if the points lie in a line, the band falls back to that of
      // a straight segment.
      if (!arc(pixels(figure.a), pixels(figure.c), pixels(figure.b), figure.e)) {
        DrawFigure(dc, Figure{Figure::kLineBand, figure.a, figure.b, {}, figure.e});
        break;
      }
      arc(pixels(figure.a), pixels(figure.c), pixels(figure.b), -figure.e);
      break;
    case Figure::kCircleBand: {
      double radius = vec::Hypot(figure.b.x - figure.a.x, figure.b.y - figure.a.y) * 0.5;
      // When the band is wider than the radius, the inner circle is left out and only the outer
      // one drawn.
      for (double r : {radius - figure.e, radius + figure.e}) {
        if (r >= 1)
          CVecImage::DrawCircle(dc, figure.a.x * 0.5, figure.a.y * 0.5, r, scale, origin, clip);
      }
      break;
    }
    case Figure::kRectangleBand: {
      double left = std::min(figure.a.x, figure.b.x) * 0.5;
      double right = std::max(figure.a.x, figure.b.x) * 0.5;
      double top = std::min(figure.a.y, figure.b.y) * 0.5;
      double bottom = std::max(figure.a.y, figure.b.y) * 0.5;
      rectangle(left - figure.e, top - figure.e, right + figure.e, bottom + figure.e);
      // The inner outline needs room: with a width of 20 and a distance of 12 the sides would
      // cross, so only the outer one is drawn.
      if (right - left > 2 * figure.e && bottom - top > 2 * figure.e) {
        rectangle(left + figure.e, top + figure.e, right - figure.e, bottom - figure.e);
      }
      break;
    }
  }
  // AfterPaint goes on using the same Dc for several figures, so the mode is not left on XOR.
  dc.SetRop(platform::RasterOp::Copy);
}

// Painted in copy mode, so drawing it again does not remove it; the area has to be repainted.
void ToolMachine::DrawVertexSquare(platform::Dc& dc) {
  Point p = ClientOf(m_vertex);
  dc.SetRop(platform::RasterOp::Copy);
  dc.FillRect({p.x - 2, p.y - 2, p.x + 3, p.y + 3}, kVertexSquareColor);
}

// A paint has just overwritten the tool's overlays in this area, and this puts them back. The XOR
// figures come last, over the final pixels, so that erasing them later uncovers the construction
// and the square unchanged.
void ToolMachine::AfterPaint(platform::Dc& dc, Rect client) {
  if (m_nMode == 0) return;
  dc.SetClipRect(client);
  if (m_nMode == 3 && m_host.Image().ConstructionVertexCount() >= 2) DrawConstruction(dc);
  if (m_squareShown) DrawVertexSquare(dc);
  if (!m_figuresHidden) DrawShownFigures(dc);
}

// Toggles every shown figure and marker: the same call takes them off when they are on the buffer
// and puts them on when they are not.
void ToolMachine::DrawShownFigures(platform::Dc& dc) {
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (m_shown[slot]) DrawFigure(dc, m_figures[slot]);
  }
  for (Point marker : m_markers) DrawFigure(dc, Figure{Figure::kMarker, marker, {}, {}, 0});
}

void ToolMachine::KeepConstruction(const std::function<void()>& change) {
  if (m_nMode == 0) {
    change();
    return;
  }
  // The figures are removed at the old scale and position and drawn again
  // at the new ones; their points are VEC units, which a zoom keeps. The
  // view may paint its buffer during the change or only when it is next
  // drawn on: opening the Dc brings it up to date while the figures are
  // still hidden, so they are drawn once either way.
  DrawOnBackBuffer([&](platform::Dc& dc) { DrawShownFigures(dc); });
  // Any paint during the change now leaves the figures out, as AfterPaint checks this flag.
  m_figuresHidden = true;
  change();
  DrawOnBackBuffer([&](platform::Dc& dc) {
    // Cleared only after the Dc is open: earlier, a paint on opening would draw the figures and
    // the next line would erase them again.
    m_figuresHidden = false;
    DrawShownFigures(dc);
  });
  // The pointer now lies over another image point, so the last move is replayed with the kept
  // modifiers to bring the rubber figure to it.
  MouseMove(m_host.CursorPosition(), m_modifiers);
}

// ---- Events ----------------------------------------------------------------------

void ToolMachine::MouseDown(MouseButton button, Point client, int modifiers) {
  m_modifiers = modifiers;
  Point v = VecOfClient(client);
  if (m_nMode == 0) {
    // With no tool running, the right button repeats the last editing command; 0 means there has
    // been none.
    if (button == MouseButton::Right && Settings().currentToolCommand != 0) {
      OnCommand(Settings().currentToolCommand);
    }
    return;
  }
  if (ImageChangedUnderTool()) return;
  // Only the left button is held to the image: the right one finishes or steps back and may be
  // pressed anywhere.
  if (button == MouseButton::Left && !InsideImage(v)) return;
  switch (m_nMode) {
    case 1:
      // The rectangle is made by clicks, while zooming shares its state but is dragged from press
      // to release.
      if (m_nSubKind == 1) {
        if (button == MouseButton::Left) RectangleDown(v, modifiers);
      } else if (button == MouseButton::Left) {
        DragDown(v, modifiers);
      }
      break;
    case 2:
    case 17:
      if (button == MouseButton::Left) DragDown(v, modifiers);
      break;
    case 3:
      if (button == MouseButton::Left) {
        LineDown(v, modifiers);
      } else {
        LineFinish(v, modifiers);
      }
      break;
    case 4:
      CircleDown(button, v, modifiers);
      break;
    default:
      // States 5 to 16 and 18, which work on an object that is already there.
      ModifyDown(button, v, modifiers);
      break;
  }
}

void ToolMachine::MouseUp(MouseButton button, Point client, int modifiers) {
  m_modifiers = modifiers;
  if (button != MouseButton::Left || ImageChangedUnderTool()) return;
  Point v = VecOfClient(client);
  if (m_nMode == 3) {
    // Tools that work by clicks alone ignore the release; lines and dragged areas need it.
    LineUp();
  } else if ((m_nMode == 1 && m_nSubKind == 0) || m_nMode == 2 || m_nMode == 17) {
    DragUp(v, modifiers);
  }
}

void ToolMachine::MouseMove(Point client, int modifiers) {
  m_modifiers = modifiers;
  Point v = VecOfClient(client);
  if (m_nMode == 0) {
    // The coordinates shown while idle are those a click would take.
    Point logical;
    // No reference is passed, so ortho has no effect and only the grid moves the point.
    AdjustPoint(logical, v, nullptr);
    m_status = PointText(v);
    m_host.ShowStatusText(m_status);
    return;
  }
  if (ImageChangedUnderTool()) return;
  MoveInTool(v, modifiers);
}

// Returns whether the key was used. Esc with no tool running gives false, so the caller can still
// act on it.
bool ToolMachine::KeyDown(int keyCode) {
  switch (keyCode) {
    case key::kEscape:
      if (m_nMode == 0) return false;
      CancelTool();
      return true;
    case key::kF8:
      Settings().ortho = !Settings().ortho;
      m_host.WriteWidthBox(CVecImage::CurrentDrawingWidth());
      return true;
    case key::kF9:
      Settings().snapToGrid = !Settings().snapToGrid;
      m_host.WriteWidthBox(CVecImage::CurrentDrawingWidth());
      return true;
    default:
      return false;
  }
}

// ---- Commands ----------------------------------------------------------------------

bool ToolMachine::OnCommand(int id) {
  if (const ToolStartRow* row = FindToolStart(id)) {
    // Reported as handled although nothing starts, so the command is not passed on elsewhere.
    if (id == cmd::kDelete && !QueryCommand(id).enabled) return true;
    auto [command, state, subKind, solid, prompt] = *row;
    StartTool(ToolStart{command, state, subKind, solid, prompt});
    // Also true when StartTool did nothing because another tool is running.
    return true;
  }
  ToolSettings& settings = Settings();
  switch (id) {
    case cmd::kSnapToGrid:
      settings.snapToGrid = !settings.snapToGrid;
      return true;
    case cmd::kOrtho:
      settings.ortho = !settings.ortho;
      return true;
    case cmd::kWidthByMouse:
      settings.widthByMouse = !settings.widthByMouse;
      return true;
    case cmd::kHoleMode:
      CVecImage::SetHoleMode(!CVecImage::HoleMode());
      return true;
    case cmd::kUndo:
      Undo();
      return true;
    case cmd::kRedo:
      Redo();
      return true;
    default:
      return false;
  }
}

// The three values say whether the command is known here, whether it is enabled and whether it is
// shown as checked. An unknown one gets the default state.
ToolMachine::CommandState ToolMachine::QueryCommand(int id) const {
  const ToolSettings& settings = Settings();
  if (FindToolStart(id)) {
    bool enabled = true;
    // Deleting what is not shown would delete blindly.
    if (id == cmd::kDelete) enabled = m_host.ShowVec() || !m_host.HasRasterImage();
    return {true, enabled, false};
  }
  switch (id) {
    case cmd::kSnapToGrid:
      return {true, true, settings.snapToGrid};
    case cmd::kOrtho:
      return {true, true, settings.ortho};
    case cmd::kWidthByMouse:
      return {true, true, settings.widthByMouse};
    case cmd::kHoleMode:
      return {true, true, CVecImage::HoleMode()};
    // The journal is not touched while a tool holds a pick in the image.
    case cmd::kUndo:
      return {true, m_nMode == 0 && m_host.Image().CanUndo(), false};
    case cmd::kRedo:
      return {true, m_nMode == 0 && m_host.Image().CanRedo(), false};
    default:
      return {};
  }
}

// ---- Width ----------------------------------------------------------------------

// The width box holds 1 … 30; the drawing width is kept equal to it.
void ToolMachine::SetDrawingWidth(int width) {
  // A width of 0 becomes 1 and 45 becomes 30; box and drawing width then get the same number.
  width = std::clamp(width, 1, kMaxDrawingWidth);
  m_host.WriteWidthBox(width);
  CVecImage::SetCurrentDrawingWidth(width);
}

// Only the drawing width is limited here; the box keeps what was typed, so 50 in the box draws
// with 30.
void ToolMachine::ReadDrawingWidth() {
  CVecImage::SetCurrentDrawingWidth(std::clamp(m_host.ReadWidthBox(), 1, kMaxDrawingWidth));
}

}  // namespace view
