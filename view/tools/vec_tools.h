// The editing tool state machine of a view: tool start and end, point input
// with vertex, grid and ortho snapping, the status text, the XOR rubber
// bands, the width stage, the drawing and modification tools, region
// clearing and Undo/Redo. The view owns one ToolMachine and forwards its
// mouse, key and command events to it; the machine reaches the view only
// through ToolHost, so it is tested against a small host over a bitmap.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dc.h"
#include "vector/vec_image.h"

namespace view {

// Command ids of the tools and of the commands the machine handles.
namespace cmd {
constexpr int kZoomWindow = 32772;
constexpr int kSelectRectangle = 32778;
constexpr int kPolyline = 32780;
constexpr int kSingleLine = 32781;
constexpr int kDrawArc = 32782;
constexpr int kCircleCentreRadius = 32783;
constexpr int kDelete = 32784;
constexpr int kSetWidth = 32785;
constexpr int kWidthByMouse = 32786;
constexpr int kMoveObject = 32828;
constexpr int kMoveVertex = 32829;
constexpr int kChangeBulge = 32832;
constexpr int kStraighten = 32833;
constexpr int kJoin = 32842;
constexpr int kBreak = 32843;
constexpr int kInsertVertex = 32846;
constexpr int kDeleteVertex = 32847;
constexpr int kClone = 32851;
constexpr int kCircleBorders = 32855;
constexpr int kCircleAxes = 32856;
constexpr int kRectangle = 32857;
constexpr int kChangeRadius = 32864;
constexpr int kClearInside = 32865;
constexpr int kClearDeleteIntersections = 32866;
constexpr int kSolidRegion = 32879;
constexpr int kSolidCircle = 32880;
constexpr int kHoleMode = 32881;
constexpr int kClearCutIntersections = 32888;
constexpr int kRotate = 32889;
constexpr int kSnapToGrid = 32892;
constexpr int kOrtho = 32898;
constexpr int kUndo = 57643;
constexpr int kRedo = 57644;
}  // namespace cmd

// Key codes the machine understands (the view maps its key events to these).
namespace key {
constexpr int kEscape = 27;
constexpr int kPageUp = 33;
constexpr int kPageDown = 34;
constexpr int kEnd = 35;
constexpr int kHome = 36;
constexpr int kLeft = 37;
constexpr int kUp = 38;
constexpr int kRight = 39;
constexpr int kDown = 40;
constexpr int kMultiply = 106;  // Gray *
constexpr int kAdd = 107;       // Gray +
constexpr int kSubtract = 109;  // Gray -
constexpr int kF8 = 119;
constexpr int kF9 = 120;
}  // namespace key

enum class MouseButton { Left, Right };
// Modifier flags held during a mouse event.
constexpr int kShift = 1;    // snap to vertex
constexpr int kControl = 2;  // arc in the line tool

enum class ToolCursor { Arrow, Cross, Pick };

// Grid units of the grid step.
enum class GridUnits { Pixels = 0, Inches = 1, Millimeters = 2, Centimeters = 3 };

// Settings shared by all views for the run of the program (the Grid options
// dialog edits the grid fields).
struct ToolSettings {
  bool snapToGrid = false;
  bool ortho = false;
  double gridStepX = 10.0;
  double gridStepY = 10.0;
  GridUnits gridUnits = GridUnits::Pixels;
  int angleStep = 1;  // k: 1, 3 or 6, the ortho step 15°·k
  bool widthByMouse = false;
  // The last tool command started, for the right-button repeat (0 = none).
  int currentToolCommand = 0;
};
ToolSettings& Settings();

// What the machine needs from its view. Points are client (window) pixels
// unless a name says otherwise; the view adds its scroll position.
class ToolHost {
 public:
  virtual ~ToolHost() = default;

  // The document's attached VEC image.
  virtual CVecImage& Image() = 0;
  // Whether the document holds a raster image (the delete tool's enabling).
  virtual bool HasRasterImage() const = 0;
  // Whether the VEC image is shown.
  virtual bool ShowVec() const = 0;
  // The document's modified flag and its embedded items.
  virtual void SetModifiedAndUpdateItems() = 0;

  // Screen pixels per image pixel (for a raster document the factor of the
  // zoom index, brought up to date).
  virtual double Scale() = 0;
  virtual platform::Point ScrollPosition() const = 0;
  // The client area's size (left and top 0).
  virtual platform::Rect ClientRect() const = 0;
  // Where the mouse pointer is now, client pixels.
  virtual platform::Point CursorPosition() const = 0;

  // A Dc on the back buffer in client pixels for figures drawn outside
  // paint events (XOR rubber bands, markers, highlights). Drawing through it
  // changes only the back buffer; ShowBackBuffer puts a part on the screen.
  virtual std::unique_ptr<platform::Dc> OpenClientDc() = 0;
  virtual void ShowBackBuffer(platform::Rect client) = 0;
  // Paints the back buffer again (image, VEC image, highlight, and the
  // machine's AfterPaint) within `client`, or all, and shows it at once.
  virtual void RepaintRect(platform::Rect client) = 0;
  virtual void RepaintAll() = 0;

  virtual void TakeFocus() = 0;
  virtual void CaptureMouse(bool capture) = 0;
  virtual void SetCursor(ToolCursor cursor) = 0;
  // The first status-bar pane; an empty text clears it.
  virtual void ShowStatusText(const std::string& text) = 0;
  // The Edit Toolbar's width box: selection index + 1; writing clamps to 1 … 30.
  virtual int ReadWidthBox() = 0;
  virtual void WriteWidthBox(int width) = 0;

  // The end of the view's own rubber-band tools, with the rectangle
  // normalised: Zoom Window (logical pixels, more than one pixel each way)
  // and Select Rectangle (VEC units of the view).
  virtual void ZoomToRectangle(platform::Rect logical) = 0;
  virtual void SelectRectangle(int vx0, int vy0, int vx1, int vy1) = 0;
};

// The machine: tool state m_nMode (0 idle … 18) with its sub-kind. Every
// point a tool keeps is in VEC units of the view, so a zoom or scroll in the
// middle of a tool only draws its figures again at the new place; the
// figures are XOR drawings on the back buffer, removed by drawing them once
// more, and drawn again by AfterPaint whenever the view paints under them.
// When a tool ends, only the area it drew on or changed is painted again,
// and each journal step keeps that area for its undo and redo.
class ToolMachine {
 public:
  explicit ToolMachine(ToolHost& host);
  ~ToolMachine();
  ToolMachine(const ToolMachine&) = delete;
  ToolMachine& operator=(const ToolMachine&) = delete;

  // ---- Events forwarded by the view (client pixels, modifier flags) -------
  void MouseDown(MouseButton button, platform::Point client, int modifiers);
  void MouseUp(MouseButton button, platform::Point client, int modifiers);
  void MouseMove(platform::Point client, int modifiers);
  // A double click counts as a press.
  void DoubleClick(MouseButton button, platform::Point client, int modifiers) {
    MouseDown(button, client, modifiers);
  }
  // Esc, F8 and F9; true when handled. Scroll and zoom keys stay with the
  // view, which runs them through KeepConstruction while a tool is in progress.
  bool KeyDown(int keyCode);

  // Tool commands, the setting toggles and Undo/Redo; false for other ids.
  bool OnCommand(int id);
  struct CommandState {
    bool handled = false;
    bool enabled = false;
    bool checked = false;
  };
  CommandState QueryCommand(int id) const;

  // A scroll or zoom of the view while a tool is in progress: the rubber
  // band is removed, the stored points are taken to image pixels, `change`
  // runs, the points come back at the new scale and position and the band
  // is drawn again at the cursor.
  void KeepConstruction(const std::function<void()>& change);

  // Called by the view's paint after it has painted `client` of the back
  // buffer: the line tool's construction and the figures the machine had on
  // the screen are drawn again within it.
  void AfterPaint(platform::Dc& dc, platform::Rect client);

  // Ends the current tool as Esc does (nothing changes). The view calls it
  // before it replaces or reloads the VEC image; the machine also does it
  // itself when it finds the image changed under a tool.
  void CancelTool();

  // ---- State ---------------------------------------------------------------
  int Mode() const { return m_nMode; }
  int SubKind() const { return m_nSubKind; }
  bool IsIdle() const { return m_nMode == 0; }
  // A tool is active and its first point is placed (1:1, Previous Zoom and
  // Zoom Window are then ignored).
  bool InProgress() const;
  // The last status text shown.
  const std::string& StatusText() const { return m_status; }

  // ---- Operations of the view used by the tools ------------------------------
  void BeginTool(int state);
  void EndTool(bool modified, bool redraw);
  // Grid and ortho snapping of `vec` (VEC units of the view), with `logical`
  // recomputed; `reference` may be null.
  void AdjustPoint(platform::Point& logical, platform::Point& vec,
                   const platform::Point* reference);
  void SnapToVertex(platform::Point& logical, platform::Point& vec);
  int SnapToGrid(int axis, double v) const;

 private:
  // A figure drawn in XOR on the back buffer, kept in VEC units of the view
  // so that it can be removed (drawn again) and follows a scroll or zoom.
  struct Figure {
    enum Kind {
      kRectangle,        // a to b
      kLine,             // a to b
      kArc,              // from a through c to b
      kCircle,           // centred on a through b
      kInscribedCircle,  // inscribed in the square spanned from a toward b
      kMarker,           // a plus sign at a
      kPickedMoved,      // line from a to b and the picked outline moved by b − a
      kVertexMoved,      // the picked polyline with its vertex moved by b − a
      kBulge,            // the picked segment through b
      kRotated,          // the picked outline turned about a toward b
      kLineBand,         // two lines at distance e beside a–b
      kArcBand,          // two arcs at distance e beside the arc a, c, b
      kCircleBand,       // circles of radius |b − a| ± e about a
      kRectangleBand,    // rectangles a–b offset by ± e
    };
    Kind kind = kLine;
    platform::Point a;
    platform::Point b;
    platform::Point c;
    double e = 0;
  };
  // The slots of the figures that can be on the screen at once.
  enum Slot { kRubberSlot, kBandSlot, kSlots };

  struct ToolStart;
  void StartTool(const ToolStart& start);
  platform::Point VecOfClient(platform::Point client);
  platform::Point LogicalOf(platform::Point vec);
  platform::Point ClientOf(platform::Point vec);
  bool InsideImage(platform::Point vec) const;
  platform::Point ImageOf(platform::Point vec) const;
  platform::Point ViewOf(int imageX, int imageY) const;
  platform::Point Snapped(platform::Point vec, int modifiers, const platform::Point* reference);
  int Tolerance();
  bool PickAt(platform::Point vec, int mask);
  void HighlightPicked();

  // Status text: the coordinates over the leading blanks of a prompt.
  void ShowStatus(const std::string& coordinates, unsigned promptId);
  std::string PointText(platform::Point vec) const;
  std::string StepText(platform::Point vec) const;

  // XOR figures and the other temporary drawing.
  void DrawOnBackBuffer(const std::function<void(platform::Dc&)>& draw);
  void DrawFigure(platform::Dc& dc, const Figure& figure);
  void ShowFigure(Slot slot, const Figure& figure);
  void HideFigure(Slot slot);
  Figure RubberFigure(platform::Point end) const;
  void MoveRubber(platform::Point end);
  void RemoveRubber() { HideFigure(kRubberSlot); }
  void MoveBand(platform::Point pointer);
  void RemoveBand() { HideFigure(kBandSlot); }
  void AddMarker(platform::Point vec);
  void RemoveMarkers();
  void RemoveFigures();
  void DrawShownFigures(platform::Dc& dc);
  void DrawVertexSquare(platform::Dc& dc);
  void DrawConstruction(platform::Dc& dc);
  void DrawFinishedCircle(platform::Dc& dc);

  // Tools.
  void DragDown(platform::Point vec, int modifiers);
  void DragUp(platform::Point vec, int modifiers);
  void LineDown(platform::Point vec, int modifiers);
  void LineUp();
  void LineFinish(platform::Point vec, int modifiers);
  void LineEndWidthStage();
  void CircleDown(MouseButton button, platform::Point vec, int modifiers);
  void CircleCreate();
  void RectangleDown(platform::Point vec, int modifiers);
  void RectangleCreate();
  void ModifyDown(MouseButton button, platform::Point vec, int modifiers);
  void StartWidthStage(platform::Point vec);
  double BandDistance(platform::Point pointer) const;
  int BandWidth(platform::Point pointer) const;
  void SetDrawingWidth(int width);
  void ReadDrawingWidth();
  void MoveInTool(platform::Point vec, int modifiers);

  // Edits and the repaint of what they changed.
  struct EditMark {
    unsigned chunk = 0;
    std::uint32_t used = 0;
  };
  EditMark MarkEnd() const;
  void AddRecordBounds(const std::uint8_t* record);
  void AddPickedBounds();
  void AddNewRecordBounds(EditMark mark);
  void AddDirty(platform::Rect vecArea);
  platform::Rect ClientAreaOf(platform::Rect vecArea);
  // Runs one edit of the VEC image; when it returns 1 the journal step's
  // area (the changed objects: the picked one when the edit replaces it,
  // and the new records) is remembered for its undo and redo.
  int RunEdit(const std::function<int()>& edit, bool replacesPicked);
  void FinishEdit();
  struct JournalSnapshot {
    unsigned steps = 0;
    unsigned position = 0;
    unsigned lastChunk = 0;
    std::uint32_t lastUsed = 0;
    friend bool operator==(const JournalSnapshot&, const JournalSnapshot&) = default;
  };
  JournalSnapshot Snapshot() const;
  // A tool holds references into the image (the pick, the first polyline of
  // a join); after a save or reload they would name other records.
  bool ImageChangedUnderTool();
  void ForgetStepAreas();
  void RepaintStep(std::size_t step);
  void Undo();
  void Redo();

  ToolHost& m_host;
  int m_nMode = 0;
  int m_nSubKind = 0;
  bool m_solid = false;
  bool m_widthStage = false;
  bool m_arcIntermediate = false;
  unsigned m_prompt = 0;

  // Tool fields; the points are VEC units of the view (their logical
  // position follows from the scale, so a zoom keeps them).
  bool m_anchorSet = false;
  platform::Point m_anchor;
  int m_pickState = -1;
  platform::Point m_arcMid;
  bool m_savedSet = false;
  platform::Point m_saved;  // the width stage's point, or the base point
  platform::Point m_previousAnchor;
  platform::Point m_currentPoint;
  platform::Point m_lastPoint;  // the reference for ortho
  int m_arcFlag = 0;
  int m_modifiers = 0;
  bool m_squareShown = false;
  platform::Point m_vertex;
  vec::RecordRef m_joinFirst = vec::kNoRecord;
  int m_joinEnd = 0;
  // The first segment of a line's width stage (arc through m_stageMid).
  platform::Point m_stageStart;
  bool m_stageArc = false;
  platform::Point m_stageMid;

  std::array<bool, kSlots> m_shown{};
  std::array<Figure, kSlots> m_figures{};
  std::vector<platform::Point> m_markers;
  bool m_figuresHidden = false;
  std::string m_status;

  // What the current tool drew in copy mode or changed (VEC units of the
  // view), painted again when it ends; m_dirtyAll when that is unknown.
  platform::Rect m_dirty{0, 0, -1, -1};
  bool m_dirtyAll = false;
  // The area of each journal step made here, index k for step k + 1; an
  // empty rectangle when unknown. Valid while the journal is as last seen.
  std::vector<platform::Rect> m_stepAreas;
  JournalSnapshot m_seen;
  // The image and its journal as the current tool last left them.
  const CVecImage* m_toolImage = nullptr;
  JournalSnapshot m_toolSnapshot;
};

}  // namespace view
