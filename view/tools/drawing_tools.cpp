// The drawing tools (lines with arc segments, solid regions, circles,
// rectangles), the rectangle drags of Zoom Window, Select Rectangle and
// the region clearing, the width stage and the figures that follow the
// mouse.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "vector/arc_geometry.h"
#include "view/tools/status_format.h"
#include "view/tools/vec_tools.h"

namespace view {

using platform::Point;
using platform::Rect;

namespace {

// The width the status shows is limited to what the width box can hold.
constexpr int kMaxShownWidth = 30;

// View coordinates count half image pixels, so {7, 4} becomes {3.5, 2}.
vec::PointD Pixels(Point v) { return {v.x * 0.5, v.y * 0.5}; }

}  // namespace

// Builds the figure that follows the mouse from the tool's state and the moving point. Modes that
// move or turn a picked object measure from the base point m_saved, the others from m_anchor.
// Modes not listed keep the figure's default kind.
ToolMachine::Figure ToolMachine::RubberFigure(Point end) const {
  Figure figure;
  figure.a = m_anchor;
  figure.b = end;
  switch (m_nMode) {
    case 1:
    case 2:
    case 17:
      figure.kind = Figure::kRectangle;
      break;
    case 3:
      // Once the intermediate point is chosen, the band is an arc from the anchor through m_arcMid
      // to the pointer.
      figure.kind = m_arcFlag == 1 ? Figure::kArc : Figure::kLine;
      figure.c = m_arcMid;
      break;
    case 4:
      figure.kind = m_nSubKind == 2 ? Figure::kInscribedCircle : Figure::kCircle;
      break;
    case 7:
    case 15:
      figure.kind = Figure::kPickedMoved;
      figure.a = m_saved;
      break;
    case 8:
      figure.kind = Figure::kVertexMoved;
      figure.a = m_saved;
      break;
    case 9:
      figure.kind = Figure::kBulge;
      break;
    case 16:
      figure.kind = Figure::kCircle;
      break;
    case 18:
      figure.kind = Figure::kRotated;
      figure.a = m_saved;
      break;
    default:
      break;
  }
  return figure;
}

// ---- Following the mouse -----------------------------------------------------------

void ToolMachine::MoveInTool(Point v, int modifiers) {
  // Converts view units to the image pixel to display, with y counted upwards from the bottom. In
  // an image 100 pixels high, p.y = 0 gives 99 and p.y = 198 gives 0. The inner max keeps the
  // upper limit from falling below 0 when the image is empty, as std::clamp requires.
  auto clampedText = [&](Point p) {
    CVecImage& image = m_host.Image();
    int x = std::clamp(p.x / 2, 0, std::max(0, image.Width() - 1));
    int y = std::clamp(image.Height() - p.y / 2 - 1, 0, std::max(0, image.Height() - 1));
    return Point{x, y};
  };
  // The width stage comes before the switch, since in it the mouse changes the width and no longer
  // the figure, whatever the mode.
  if (m_widthStage) {
    MoveBand(v);
    // The limit applies to the text only; a click hands the unlimited BandWidth to
    // SetDrawingWidth.
    ShowStatus(Format("w=%d", std::min(BandWidth(v), kMaxShownWidth)), 57687);
    return;
  }
  switch (m_nMode) {
    case 1:
    case 2:
    case 17: {
      Point p = Snapped(v, modifiers, nullptr);
      m_currentPoint = p;
      if (!m_anchorSet) {
        ShowStatus(PointText(p), 57685);
        return;
      }
      MoveRubber(p);
      Point a = clampedText(m_anchor);
      Point b = clampedText(p);
      ShowStatus(Format("(%d,%d)-(%d,%d)| W:%d H:%d", a.x, a.y, b.x, b.y, std::abs(b.x - a.x),
                        std::abs(b.y - a.y)),
                 57686);
      return;
    }
    case 3: {
      // After the first click the last vertex is passed to the snapping as its reference point.
      Point p = Snapped(v, modifiers, m_anchorSet ? &m_lastPoint : nullptr);
      m_currentPoint = p;
      if (!m_anchorSet) {
        ShowStatus(PointText(p), 57691);
        return;
      }
      MoveRubber(p);
      Point a = clampedText(m_anchor);
      Point b = clampedText(p);
      unsigned prompt = 57690;
      // A pending arc end takes precedence over Control, just as in LineDown, where Control has no
      // effect while m_arcFlag is 1.
      if (m_arcFlag == 1) {
        prompt = 57689;
      } else if ((modifiers & kControl) || m_nSubKind == 2) {
        prompt = 57688;
      }
      ShowStatus(Format("(%d,%d)-(%d,%d)", a.x, a.y, b.x, b.y), prompt);
      return;
    }
    case 4:
    case 16: {
      Point p = Snapped(v, modifiers, nullptr);
      m_currentPoint = p;
      // Mode 4 with sub-kind 2 is the circle fitted between two borders; mode 16 shares this case
      // but never takes that form.
      bool borders = m_nMode == 4 && m_nSubKind == 2;
      if (!m_anchorSet) {
        ShowStatus(PointText(p), m_nMode == 16 ? m_prompt : (borders ? 57742u : 57693u));
        return;
      }
      MoveRubber(p);
      double radius = vec::Hypot(p.x - m_anchor.x, p.y - m_anchor.y) * 0.5;
      // The diameter is the shorter side of the drag, halved as an integer before the change to
      // pixels: sides of 21 and 30 units give 21 / 2 = 10 units, or 5 pixels. BandDistance and
      // DrawFinishedCircle halve the same way, so the displayed and drawn radii agree.
      if (borders)
        radius = std::min(std::abs(p.x - m_anchor.x), std::abs(p.y - m_anchor.y)) / 2 * 0.5;
      ShowStatus(Format("R=%d", vec::Rnd(radius)), borders ? 57743 : 57692);
      return;
    }
    case 7:
    case 8:
    case 15:
    case 18: {
      // Without a base point there is no offset to show; the break leads to the plain position
      // text at the end.
      if (!m_savedSet) break;
      Point p = Snapped(v, modifiers, &m_saved);
      m_currentPoint = p;
      MoveRubber(p);
      int dx = p.x - m_saved.x;
      int dy = p.y - m_saved.y;
      if (m_nMode == 18) {
        // View y grows downwards, so dy is negated to make angles run counter-clockwise. For dx =
        // 0, dy = 10 the result is -90, which becomes 270. A zero offset is given the angle 0
        // directly.
        double angle = (dx == 0 && dy == 0) ? 0 : std::atan2(-dy, dx) * 180 / std::numbers::pi;
        if (angle < 0) angle += 360;
        ShowStatus(Format("%d deg", vec::Rnd(angle)), 57713);
      } else {
        unsigned prompt = m_nMode == 7 ? 57713 : (m_nMode == 8 ? 57715 : 57741);
        // The offset is shown in image pixels with up as positive: dx = 10, dy = 6 reads (5,-3).
        ShowStatus(Format("(%d,%d)", dx / 2, -dy / 2), prompt);
      }
      return;
    }
    case 9: {
      if (!m_anchorSet) break;
      Point p = Snapped(v, modifiers, nullptr);
      m_currentPoint = p;
      MoveRubber(p);
      ShowStatus(PointText(p), 57717);
      return;
    }
    default:
      break;
  }
  // Reached by modes without a figure of their own and by those still waiting for their first pick
  // or base point.
  ShowStatus(PointText(v), m_prompt);
}

// ---- Rectangle drags: Zoom Window, Select Rectangle, Clear region -------------------

void ToolMachine::DragDown(Point v, int modifiers) {
  // A further press during the drag must not move the first corner.
  if (m_anchorSet) return;
  m_anchor = Snapped(v, modifiers, nullptr);
  m_anchorSet = true;
  m_prompt = 57686;
}

// Finishes the drag in two phases: it works out both forms of the rectangle while the tool is
// still active, then ends the tool and carries out the action.
void ToolMachine::DragUp(Point v, int modifiers) {
  if (!m_anchorSet) return;
  Point p = Snapped(v, modifiers, nullptr);
  RemoveRubber();
  Point a = LogicalOf(m_anchor);
  Point b = LogicalOf(p);
  Rect logical{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  // A drag of one pixel or less was a click: it cancels the tool.
  bool tooSmall = logical.right - logical.left <= 1 || logical.bottom - logical.top <= 1;
  // The same corners in view units, ordered so that the first is the top left. Zooming takes the
  // logical rectangle, selecting and clearing take this one.
  int vx0 = std::min(m_anchor.x, p.x);
  int vy0 = std::min(m_anchor.y, p.y);
  int vx1 = std::max(m_anchor.x, p.x);
  int vy1 = std::max(m_anchor.y, p.y);
  // Both values are needed after the tool has ended, and m_nSubKind is reset on the way, so they
  // are copied first.
  int mode = m_nMode;
  int variant = m_nSubKind;
  m_nSubKind = 0;
  EndTool(false, false);
  if (tooSmall) return;
  if (mode == 1) {
    m_host.ZoomToRectangle(logical);
  } else if (mode == 2) {
    m_host.SelectRectangle(vx0, vy0, vx1, vy1);
  } else {
    m_host.Image().ClearRegion(vx0, vy0, vx1, vy1, variant);
    // The pieces and deleted objects are not known here: the step's area
    // is unknown and its undo paints the whole window.
    ForgetStepAreas();
    // ClearRegion does not go through RunEdit, so the journal state is recorded here. Otherwise
    // the next edit would take this step for a foreign change and drop the areas.
    m_seen = Snapshot();
    m_host.SetModifiedAndUpdateItems();
    m_host.RepaintAll();
  }
}

// ---- The line tool ------------------------------------------------------------------

void ToolMachine::LineDown(Point v, int modifiers) {
  CVecImage& image = m_host.Image();
  if (m_widthStage) {
    Point logical;
    AdjustPoint(logical, v, nullptr);
    // The width is set before the stage ends, because LineEndWidthStage redraws the construction
    // and the pen depends on the current drawing width.
    SetDrawingWidth(BandWidth(v));
    LineEndWidthStage();
    return;
  }
  // The first click only starts the construction; there is no segment to draw yet.
  if (!m_anchorSet) {
    Point p = Snapped(v, modifiers, nullptr);
    m_lastPoint = p;
    image.AddConstructionVertex(p.x, p.y);
    m_anchor = p;
    m_anchorSet = true;
    m_prompt = 57690;
    return;
  }
  Point p = Snapped(v, modifiers, &m_lastPoint);
  // m_arcFlag is 0 when the next click ends a straight segment or picks an arc's intermediate
  // point, 1 when that point is set and the end is due, and 2 from the click that ends the arc
  // until LineUp puts it back to 0.
  if (m_arcFlag == 0 && ((modifiers & kControl) || m_nSubKind == 2)) {
    // The arc's intermediate point; its end follows with the next click.
    if (p == m_anchor) return;
    m_lastPoint = p;
    RemoveRubber();
    AddMarker(p);
    m_arcMid = p;
    m_arcIntermediate = true;
    m_arcFlag = 1;
    return;
  }
  bool widthStage = false;
  if (m_arcFlag == 1) {
    m_lastPoint = p;
    m_arcIntermediate = false;
    // An end on the intermediate point makes it an ordinary straight vertex.
    bool straight = p == m_arcMid;
    // With both points equal there are no three distinct points to lay an arc through, so a
    // straight vertex is added instead.
    bool added = straight ? image.AddConstructionVertex(p.x, p.y)
                          : image.AddConstructionArcVertex(m_arcMid.x, m_arcMid.y, p.x, p.y);
    // If the vertex is refused, m_arcFlag stays 1 and the next click is again taken as the arc's
    // end.
    if (!added) return;
    RemoveMarkers();
    // BandDistance needs to know the shape of the segment after m_arcFlag has moved on, so the
    // shape and its middle point are kept apart.
    m_stageArc = !straight;
    m_stageMid = m_arcMid;
    // The width is asked for once, after the first segment, when the construction holds exactly
    // two vertices. Solid regions have no such stage.
    widthStage = Settings().widthByMouse && image.ConstructionVertexCount() == 2 && !m_solid;
    m_arcFlag = 2;
  } else {
    m_lastPoint = p;
    if (!image.AddConstructionVertex(p.x, p.y)) return;
    m_stageArc = false;
    widthStage = Settings().widthByMouse && image.ConstructionVertexCount() == 2 && !m_solid;
  }
  if (widthStage) {
    // m_anchor moves on to p at the end of this method, so the segment's start is kept here for
    // BandDistance.
    m_stageStart = m_anchor;
    // The rubber band stays on the completed segment while the width is chosen.
    MoveRubber(p);
    StartWidthStage(p);
  } else {
    RemoveRubber();
    // A band in the width stage still covers the segment; without that stage the finished part is
    // drawn at once.
    if (image.ConstructionVertexCount() > 1) {
      DrawOnBackBuffer([&](platform::Dc& dc) { DrawConstruction(dc); });
    }
  }
  m_previousAnchor = m_anchor;
  m_anchor = p;
}

// With a sub-kind set, the line consists of one segment and is completed when the button is
// released after its second vertex. During the width stage this waits; the click that chooses the
// width clears m_widthStage, and its release then completes the line.
void ToolMachine::LineUp() {
  if (m_arcFlag == 2) m_arcFlag = 0;
  if (m_nSubKind != 0 && !m_widthStage && m_host.Image().ConstructionVertexCount() == 2) {
    m_nSubKind = 0;
    LineFinish(m_currentPoint, m_modifiers);
  }
}

// Shared by the left click, which has set a new width, and the right click, which has not. The
// bands go first, then the segment is drawn in the width now in force.
void ToolMachine::LineEndWidthStage() {
  RemoveBand();
  m_widthStage = false;
  RemoveRubber();
  m_anchor = m_saved;
  m_savedSet = false;
  DrawOnBackBuffer([&](platform::Dc& dc) { DrawConstruction(dc); });
}

void ToolMachine::LineFinish(Point v, int modifiers) {
  CVecImage& image = m_host.Image();
  if (m_widthStage) {
    // The right button keeps the old width.
    LineEndWidthStage();
    // The first right click merely ends the stage, and drawing goes on with the next segment. A
    // single-segment line already has its two vertices and is created right away.
    if (m_nSubKind == 0 || image.ConstructionVertexCount() != 2) return;
    m_nSubKind = 0;
  } else {
    // The snapped point is not stored: the line ends at the last clicked vertex, not at the
    // pointer.
    Snapped(v, modifiers, m_anchorSet ? &m_lastPoint : nullptr);
    RemoveRubber();
    RemoveMarkers();
  }
  if (m_solid && image.ConstructionVertexCount() >= 1) {
    // The outline is closed; a pending arc ends at the first vertex.
    std::span<const std::int32_t> words = image.ConstructionWords();
    // The buffer starts with a kind word followed by the first vertex's x and y. They are copied
    // out before the call below appends to the same buffer.
    int firstX = words[1];
    int firstY = words[2];
    if (m_arcFlag == 1) {
      image.AddConstructionArcVertex(m_arcMid.x, m_arcMid.y, firstX, firstY);
    } else {
      image.AddConstructionVertex(firstX, firstY);
    }
  }
  ReadDrawingWidth();
  bool solid = m_solid;
  RunEdit([&] { return image.CreatePolyline(solid ? 1 : 0); }, false);
  // CreatePolyline is given no points and works from the construction, so the buffer may be
  // cleared only after it.
  image.ClearConstruction();
  m_arcFlag = 0;
  // A plain polyline already shows as its construction.
  EndTool(true, solid);
  // Sub-kind and solid apply to one drawing; the next one starts plain.
  m_nSubKind = 0;
  m_solid = false;
}

// ---- The width stage ------------------------------------------------------------------

void ToolMachine::StartWidthStage(Point v) {
  // Keeps the second point in m_saved, from where BandDistance measures; from now on MoveInTool
  // updates the width band instead of the rubber figure.
  m_widthStage = true;
  m_saved = v;
  m_savedSet = true;
}

// The pointer's distance in image pixels from the geometry whose width is
// being chosen.
double ToolMachine::BandDistance(Point pointer) const {
  vec::PointD p = Pixels(pointer);
  if (m_nMode == 3) {
    vec::PointD a = Pixels(m_stageStart);
    vec::PointD b = Pixels(m_saved);
    if (m_stageArc) {
      // Three points on one line have no circle; the arc is then measured like the straight
      // segment below.
      if (auto circle = vec::CircleThroughThreePoints(a, Pixels(m_stageMid), b)) {
        return std::fabs(vec::Hypot(p.x - circle->centre.x, p.y - circle->centre.y) -
                         circle->radius);
      }
    }
    double length = vec::Hypot(b.x - a.x, b.y - a.y);
    // A segment without length has no direction, and the formula below would divide by zero.
    if (length == 0) return vec::Hypot(p.x - a.x, p.y - a.y);
    // The cross product over the length gives the distance to the endless line, not just to the
    // segment. With a = (0, 0), b = (10, 0) and p = (4, 3) it is 30 / 10 = 3.
    return std::fabs((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x)) / length;
  }
  if (m_nMode == 4) {
    vec::PointD centre = Pixels(m_anchor);
    double radius = vec::Hypot(m_saved.x - m_anchor.x, m_saved.y - m_anchor.y) * 0.5;
    if (m_nSubKind == 2) {
      // The circle touches the anchor's two borders and lies towards m_saved. From (0, 0) to (20,
      // 31) half is 10 units, which gives the centre (5, 5) and the radius 5 in pixels.
      int half = std::min(std::abs(m_saved.x - m_anchor.x), std::abs(m_saved.y - m_anchor.y)) / 2;
      centre = {(m_anchor.x + (m_saved.x >= m_anchor.x ? half : -half)) * 0.5,
                (m_anchor.y + (m_saved.y >= m_anchor.y ? half : -half)) * 0.5};
      radius = half * 0.5;
    }
    return std::fabs(vec::Hypot(p.x - centre.x, p.y - centre.y) - radius);
  }
  // A rectangle: the distance to the nearest edge inside, to the rectangle outside.
  double left = std::min(m_anchor.x, m_saved.x) * 0.5;
  double right = std::max(m_anchor.x, m_saved.x) * 0.5;
  double top = std::min(m_anchor.y, m_saved.y) * 0.5;
  double bottom = std::max(m_anchor.y, m_saved.y) * 0.5;
  if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) {
    return std::min({p.x - left, right - p.x, p.y - top, bottom - p.y});
  }
  // On an axis where the pointer lies between the edges the distance is 0. For a rectangle from 0
  // to 10 on both axes, the pointer (13, 14) gives 3 and 4, hence 5.
  double dx = std::max({left - p.x, 0.0, p.x - right});
  double dy = std::max({top - p.y, 0.0, p.y - bottom});
  return vec::Hypot(dx, dy);
}

// Twice the distance, rounded, at least 1: the line then reaches the pointer.
int ToolMachine::BandWidth(Point pointer) const {
  // A pointer 2.6 pixels away gives Rnd(5.2) = 5; one exactly on the line gives 1.
  return std::max(1, vec::Rnd(2 * BandDistance(pointer)));
}

// ---- Circles ----------------------------------------------------------------------------

void ToolMachine::CircleDown(MouseButton button, Point v, int modifiers) {
  // In the width stage a left click takes the width at the pointer and another button keeps the
  // old one. Either way the circle is created.
  if (m_widthStage) {
    if (button == MouseButton::Left) {
      Point logical;
      AdjustPoint(logical, v, nullptr);
      SetDrawingWidth(BandWidth(v));
    }
    RemoveBand();
    m_widthStage = false;
    RemoveRubber();
    CircleCreate();
    return;
  }
  if (button != MouseButton::Left) return;
  Point p = Snapped(v, modifiers, nullptr);
  if (!m_anchorSet) {
    m_anchor = p;
    m_anchorSet = true;
    return;
  }
  CVecImage& image = m_host.Image();
  // The circle's buffer is four words: the first point and the second.
  image.ClearConstruction();
  // Two vertices are added first so that the buffer has room for the words written over them.
  // Afterwards it holds raw coordinates without kind words, so DrawConstruction cannot read it;
  // DrawFinishedCircle does.
  image.AddConstructionVertex(m_anchor.x, m_anchor.y);
  image.AddConstructionVertex(p.x, p.y);
  std::int32_t* words = image.ConstructionData();
  words[0] = m_anchor.x;
  words[1] = m_anchor.y;
  words[2] = p.x;
  words[3] = p.y;
  if (Settings().widthByMouse && !m_solid) {
    MoveRubber(p);
    StartWidthStage(p);
    return;
  }
  RemoveRubber();
  // Without a width stage m_saved is set here, so CircleCreate starts from the same state on both
  // paths.
  m_saved = p;
  CircleCreate();
}

// Creates the circle from the four words in the construction buffer. Sub-kind and solid are copied
// at the start and reset at the end, together with the buffer.
void ToolMachine::CircleCreate() {
  CVecImage& image = m_host.Image();
  int kind = m_nSubKind;
  bool solid = m_solid;
  ReadDrawingWidth();
  if (solid) {
    RunEdit([&] { return image.CreateCircle(kind, 1); }, false);
    EndTool(true, true);
  } else {
    EndTool(true, false);
    // This must come before the buffer is cleared and m_nSubKind is reset, since the drawing reads
    // both, and before RunEdit, which stores the area collected in m_dirty with the step.
    DrawOnBackBuffer([&](platform::Dc& dc) { DrawFinishedCircle(dc); });
    RunEdit([&] { return image.CreateCircle(kind, 0); }, false);
  }
  image.ClearConstruction();
  m_nSubKind = 0;
  m_solid = false;
}

// ---- Rectangles ---------------------------------------------------------------------------

void ToolMachine::RectangleDown(Point v, int modifiers) {
  CVecImage& image = m_host.Image();
  if (m_widthStage) {
    // The width is measured from m_anchor and m_saved, so it is read while the stage still stands.
    SetDrawingWidth(BandWidth(v));
    RemoveBand();
    m_widthStage = false;
    RemoveRubber();
    RectangleCreate();
    return;
  }
  Point p = Snapped(v, modifiers, nullptr);
  if (!m_anchorSet) {
    m_anchor = p;
    m_anchorSet = true;
    image.ClearConstruction();
    image.AddConstructionVertex(p.x, p.y);
    m_prompt = 57686;
    return;
  }
  // The lone first corner is dropped and the outline is built anew: four corners and the first
  // again, which closes it.
  image.ClearConstruction();
  Point corners[] = {m_anchor, {p.x, m_anchor.y}, p, {m_anchor.x, p.y}, m_anchor};
  for (Point corner : corners) image.AddConstructionVertex(corner.x, corner.y);
  if (Settings().widthByMouse) {
    MoveRubber(p);
    StartWidthStage(p);
    return;
  }
  RemoveRubber();
  RectangleCreate();
}

void ToolMachine::RectangleCreate() {
  CVecImage& image = m_host.Image();
  // Drawing from the construction also adds the outline to m_dirty, so it has to precede both
  // RunEdit and the clearing of the buffer.
  DrawOnBackBuffer([&](platform::Dc& dc) { DrawConstruction(dc); });
  ReadDrawingWidth();
  RunEdit([&] { return image.CreatePolyline(0); }, false);
  image.ClearConstruction();
  EndTool(true, false);
  m_nSubKind = 0;
}

// ---- Drawing the construction and the finished circle -----------------------------------

void ToolMachine::DrawConstruction(platform::Dc& dc) {
  CVecImage& image = m_host.Image();
  std::span<const std::int32_t> words = image.ConstructionWords();
  // Less than two vertices make no segment, and the first vertex read below takes three words.
  if (image.ConstructionVertexCount() < 2 || words.size() < 3) return;
  double scale = m_host.Scale();
  Point scroll = m_host.ScrollPosition();
  Point origin{-scroll.x, -scroll.y};
  // The pen takes the drawing width only if wide lines are both enabled and filled; otherwise it
  // is one device pixel.
  bool wide = image.Option(CVecImage::kWideLines) && image.Option(CVecImage::kFillLines);
  int pen = wide ? std::max(1, vec::Rnd(CVecImage::CurrentDrawingWidth() * scale)) : 1;
  platform::Color lineColor = image.GetColor(CVecImage::kLineColor);
  platform::Color arcColor =
      image.Option(CVecImage::kColorLines) ? image.GetColor(CVecImage::kArcColor) : lineColor;
  // A region under construction shows just a thin outline in one colour, white while a hole is
  // drawn.
  if (m_solid) {
    pen = 1;
    lineColor = CVecImage::HoleMode() ? platform::kWhite : lineColor;
    arcColor = lineColor;
  }
  dc.SetRop(platform::RasterOp::Copy);
  dc.SetNullBrush();
  auto device = [&](vec::PointD p) {
    return Point{vec::Rnd(p.x * scale) + origin.x, vec::Rnd(p.y * scale) + origin.y};
  };
  // Turns image pixels back into view units with one unit to spare on each side: the point (3.5,
  // 2) with reach 0 gives {6, 3, 8, 5}.
  auto dirty = [&](vec::PointD p, double reach) {
    AddDirty({vec::Rnd((p.x - reach) * 2) - 1, vec::Rnd((p.y - reach) * 2) - 1,
              vec::Rnd((p.x + reach) * 2) + 1, vec::Rnd((p.y + reach) * 2) + 1});
  };
  vec::PointD previous = Pixels({words[1], words[2]});
  dirty(previous, 0);
  // After the first vertex come records of two lengths: kind 0 with an end point takes 3 words,
  // kind 1 with a middle and an end point takes 5. The size checks keep a cut-off record from
  // being read, and an unknown kind ends the loop.
  for (std::size_t i = 3; i < words.size();) {
    if (words[i] == 1 && i + 5 <= words.size()) {
      vec::PointD mid = Pixels({words[i + 1], words[i + 2]});
      vec::PointD end = Pixels({words[i + 3], words[i + 4]});
      dc.SetPen(pen, arcColor);
      if (auto circle = vec::CircleThroughThreePoints(previous, mid, end)) {
        CVecImage::DrawArc(dc, previous.x, previous.y, end.x, end.y, circle->centre.x,
                           circle->centre.y, circle->counterClockwise, scale, origin,
                           dc.GetClipBox());
        // The whole circle is counted instead of the arc's own extent, which is larger but surely
        // contains it.
        dirty(circle->centre, circle->radius);
      } else {
        Point a = device(previous);
        Point b = device(end);
        dc.MoveTo(a.x, a.y);
        dc.LineTo(b.x, b.y);
      }
      previous = end;
      i += 5;
    } else if (words[i] == 0 && i + 3 <= words.size()) {
      vec::PointD end = Pixels({words[i + 1], words[i + 2]});
      dc.SetPen(pen, lineColor);
      Point a = device(previous);
      Point b = device(end);
      dc.MoveTo(a.x, a.y);
      dc.LineTo(b.x, b.y);
      previous = end;
      i += 3;
    } else {
      break;
    }
    // Adding each end is enough for straight segments, because the union is a rectangle around
    // both ends.
    dirty(previous, 0);
  }
}

// Draws the circle from the four raw words that CircleDown left, so it must run before the
// construction is cleared. It also adds the circle to m_dirty.
void ToolMachine::DrawFinishedCircle(platform::Dc& dc) {
  CVecImage& image = m_host.Image();
  std::span<const std::int32_t> words = image.ConstructionWords();
  if (words.size() < 4) return;
  double scale = m_host.Scale();
  Point scroll = m_host.ScrollPosition();
  Point origin{-scroll.x, -scroll.y};
  double cx = words[0];
  double cy = words[1];
  double radius;
  if (m_nSubKind == 2) {
    int half = std::min(std::abs(words[2] - words[0]), std::abs(words[3] - words[1])) / 2;
    cx = words[0] + (words[2] >= words[0] ? half : -half);
    cy = words[1] + (words[3] >= words[1] ? half : -half);
    radius = half;
  } else {
    // Rounded in half pixels, so offsets of 3 and 4 units give 5 units or 2.5 pixels.
    radius = vec::Rnd(vec::Hypot(words[2] - words[0], words[3] - words[1]));
  }
  // Image pixels from here on.
  cx *= 0.5;
  cy *= 0.5;
  radius *= 0.5;
  bool wide = image.Option(CVecImage::kWideLines);
  bool fill = image.Option(CVecImage::kFillLines);
  double width = CVecImage::CurrentDrawingWidth();
  int pen = wide && fill ? std::max(1, vec::Rnd(width * scale)) : 1;
  platform::Color lineColor = image.GetColor(CVecImage::kLineColor);
  platform::Color color =
      image.Option(CVecImage::kColorLines) ? image.GetColor(CVecImage::kCircleColor) : lineColor;
  dc.SetRop(platform::RasterOp::Copy);
  dc.SetNullBrush();
  dc.SetPen(pen, color);
  Rect clip = dc.GetClipBox();
  // A wide line without fill shows as its two edges. An edge with a radius below 1 is left out:
  // radius 5 and width 10 leave just the outer circle of 10.
  if (wide && !fill) {
    for (double r : {radius - width / 2, radius + width / 2}) {
      if (r >= 1) CVecImage::DrawCircle(dc, cx, cy, r, scale, origin, clip);
    }
  } else if (radius > 0) {
    CVecImage::DrawCircle(dc, cx, cy, radius, scale, origin, clip);
  }
  double reach = radius + width;
  // Sub-kind 1 adds centre lines that stand out 5 image pixels beyond the circle, so the reach may
  // have to grow with them.
  if (m_nSubKind == 1) {
    double axis = radius + 5;
    reach = std::max(reach, axis);
    dc.SetPen(std::max(1, vec::Rnd(scale)), lineColor);
    auto line = [&](double x0, double y0, double x1, double y1) {
      dc.MoveTo(vec::Rnd(x0 * scale) + origin.x, vec::Rnd(y0 * scale) + origin.y);
      dc.LineTo(vec::Rnd(x1 * scale) + origin.x, vec::Rnd(y1 * scale) + origin.y);
    };
    line(cx - axis, cy, cx + axis, cy);
    line(cx, cy - axis, cx, cy + axis);
  }
  AddDirty({vec::Rnd((cx - reach) * 2), vec::Rnd((cy - reach) * 2), vec::Rnd((cx + reach) * 2),
            vec::Rnd((cy + reach) * 2)});
}

}  // namespace view
