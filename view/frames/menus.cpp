// The tables of the main window's menus and bars.
#include "view/frames/menus.h"

#include <array>

#include "view/command_ids.h"

namespace frames {
namespace {

using namespace cmd;

// Holds, as constant tables, what the main window offers and in which order, and answers lookups
// of icon names. The frame walks the menu tables to create one action per id, then again to fill
// the menus, so a command is added here and handled elsewhere under the same id. An id of 0 marks
// a separator in the menus and the main toolbar. The four kFileMru1 rows only reserve places: the
// frame rewrites their text and hides the unused ones, and it counts on exactly these four
// consecutive ids.
constexpr MenuEntry kFile[] = {
    {kFileNew, "&New", "Ctrl+N"},
    {kFileOpen, "&Open...", "Ctrl+O"},
    {kFileClose, "&Close", nullptr},
    {0, nullptr, nullptr},
    {kFileSave, "&Save VEC Image", "Ctrl+S"},
    {kFileSaveAs, "Save VEC Image &As...", nullptr},
    {kSaveCopyAs, "Save Cop&y As...", nullptr},
    {kRevertVec, "Revert VEC image", "Ctrl+R"},
    {kAttachVec, "Attach VEC image...", nullptr},
    {kDetachVec, "&Detach VEC image", nullptr},
    {kExportDxf, "Export DX&F...", nullptr},
    {kExportSvg, "&Export SVG...", nullptr},
    {0, nullptr, nullptr},
    {kSaveRasterAs, "Save Raster As...", nullptr},
    {0, nullptr, nullptr},
    {kFilePageSetup, "Pa&ge setup...", nullptr},
    {kFilePrint, "&Print...", "Ctrl+P"},
    {kFilePrintPreview, "Print Pre&view", nullptr},
    {kFilePrintSetup, "P&rint Setup...", nullptr},
    {0, nullptr, nullptr},
    {kFileMru1, "Recent File", nullptr},
    {kFileMru1 + 1, "Recent File", nullptr},
    {kFileMru1 + 2, "Recent File", nullptr},
    {kFileMru1 + 3, "Recent File", nullptr},
    {0, nullptr, nullptr},
    {kAppExit, "E&xit", nullptr},
};

// A trailing true makes the entry checkable from the start; its check mark then follows what the
// update handlers report. The shortcut given for Undo is not the final one, because the frame
// replaces it with a pair that includes the same key.
constexpr MenuEntry kEdit[] = {
    {kEditUndo, "&Undo", "Ctrl+Z"},
    {kEditRedo, "&Redo", nullptr},
    {0, nullptr, nullptr},
    {kEditCopy, "&Copy", "Ctrl+C"},
    {kEditPaste, "&Paste", "Ctrl+V"},
    {0, nullptr, nullptr},
    {kEditBar, "&Edit Bar", nullptr, true},
    {kWidthByMouse, "Line width by m&ouse", nullptr, true},
    {kSnapToGrid, "Snap to &grid", "F9", true},
    {kOrthoMode, "&Ortho mode", "F8", true},
    {kGridSetup, "Grid Setup...", "Ctrl+F9"},
    {kSetCurrentWidth, "S&et current width", nullptr},
};

// The part after \t, as in "Gray *", is only shown in the menu's shortcut column. The shortcut
// field of those rows is null, so Qt binds no key for them and the keypad keys have to be handled
// elsewhere.
constexpr MenuEntry kView[] = {
    {kZoomAll, "Zoom &All\tGray *", nullptr},
    {kZoomWindow, "Zoom &Window", nullptr},
    {kZoomPrevious, "&Previous Zoom", nullptr},
    {kZoomIn, "Zoom &+\tGray +", nullptr},
    {kZoomOut, "Zoom &-\tGray -", nullptr},
    {kZoom1to1, "&1:1", nullptr},
    {0, nullptr, nullptr},
    {kShowImage, "Show i&mage", nullptr, true},
    {kShowVec, "&Show VEC", nullptr, true},
    {kVecWideLines, "VEC: &wide lines", nullptr, true},
    {kVecFillLines, "VEC: &fill lines", nullptr, true},
    {kVecColorLines, "VEC: &color lines", nullptr, true},
    {kVecShowVertices, "VEC: show &vertices", nullptr, true},
    {kVecColors, "VEC colors...", nullptr},
    {0, nullptr, nullptr},
    {kRefreshWindow, "&Refresh Window", nullptr},
    {kImageInfo, "&Image info...", nullptr},
};

// These ids are on the main toolbar too. Both places share one action, so enabling or disabling it
// shows in both at once.
constexpr MenuEntry kSelect[] = {
    {kSelectAll, "&All", nullptr},
    {kSelectRectangle, "&Rectangle", nullptr},
    {kSelectNone, "&None", nullptr},
};

// "&&" displays a single ampersand, so the circle entry reads "By center & radius" with C as its
// mnemonic. Hole mode is the one switch in this table; it carries the checkable flag.
constexpr MenuEntry kDraw[] = {
    {kDrawPolyline, "&Polyline", nullptr},
    {kDrawSingleLine, "&Single line", nullptr},
    {kDrawArc, "Draw &arc", nullptr},
    {kDrawRectangle, "Draw rectangle", nullptr},
    {kDrawSolidRegion, "Draw solid region", nullptr},
    {kHoleMode, "Internal region (hole)", nullptr, true},
    {0, nullptr, nullptr},
    {kCircleCentreRadius, "By &center && radius", nullptr},
    {kCircleAxes, "With &axes", nullptr},
    {kCircleBorders, "By &borders", nullptr},
    {kSolidCircle, "&Solid circle", nullptr},
};

// Labels do not identify a command: kToolDelete and kDeleteVertex both read "&Delete". Code that
// looks for an action has to go by its id.
constexpr MenuEntry kModify[] = {
    {kToolDelete, "&Delete", nullptr},
    {kSetWidth, "Set &width", nullptr},
    {kMoveObject, "&Object", nullptr},
    {kMoveVertex, "&Vertex", nullptr},
    {kChangeBulge, "&Change", nullptr},
    {kStraighten, "&Straighten", nullptr},
    {kJoin, "&Join", nullptr},
    {kBreak, "&Break", nullptr},
    {kInsertVertex, "&Insert", nullptr},
    {kDeleteVertex, "&Delete", nullptr},
    {kDuplicate, "Duplicate", nullptr},
    {kChangeRadius, "Change radius", nullptr},
    {kRotate, "Rotate", nullptr},
    {0, nullptr, nullptr},
    {kClearInside, "&Inside objects", nullptr},
    {kClearDeleteIntersections, "&Delete intersections", nullptr},
    {kClearCutIntersections, "&Cut intersections", nullptr},
};

// Shortcuts work across the whole window, not just while this menu is open, so each key may occur
// only once in all the tables. Qt treats a key shared by two enabled actions as ambiguous and
// triggers neither.
constexpr MenuEntry kConvert[] = {
    {kBinarize, "&Binarize", "F5"},
    {kVectorize, "&Vectorize", "F4"},
    {kVectorizeOptions, "&Options...", nullptr},
    {0, nullptr, nullptr},
    {kIntelBin, "Intel/Bin", "F6"},
    {kIntelBinOptions, "Intel/Bin Options...", "Ctrl+F6"},
    {0, nullptr, nullptr},
    {kSelectSource, "&Select Source...", nullptr},
    {kAcquire, "Ac&quire...", nullptr},
    {0, nullptr, nullptr},
    {kMatrixInput, "Matrix &input...", nullptr},
    {kMatrixOutput, "Matrix o&utput...", nullptr},
};

// kWindowCascade has to stay in this table and in no other: the frame finds the menu that gets the
// list of open windows by looking for that action. The list is appended below these rows whenever
// the menu opens.
constexpr MenuEntry kWindow[] = {
    {kWindowCascade, "&Cascade", nullptr},
    {kWindowTile, "&Tile", nullptr},
    {kWindowArrange, "&Arrange Icons", nullptr},
};

// Help topics are reached from the main toolbar only, so the frame creates that action separately
// instead of finding it here.
constexpr MenuEntry kHelp[] = {
    {kAppAbout, "&About Lumo...", nullptr},
};

// The order here is the order on the menu bar. A new table has no effect until it is listed here,
// and its commands then get their actions without further code.
constexpr MenuDefinition kMenus[] = {
    {"&File", kFile},       {"&Edit", kEdit},     {"&View", kView},
    {"&Select", kSelect},   {"&Draw", kDraw},     {"&Modify", kModify},
    {"&Convert", kConvert}, {"&Window", kWindow}, {"&Help", kHelp},
};

// Each nonzero id needs an action before the bar is built. The ids come from the menu tables,
// except kHelpUsing, which the frame makes by hand; an id known to neither stops construction with
// an exception.
constexpr unsigned kMainToolbar[] = {kFileNew,
                                     kFileOpen,
                                     kFileSave,
                                     0,
                                     kEditCopy,
                                     0,
                                     kZoomAll,
                                     kZoomWindow,
                                     kZoomPrevious,
                                     kZoomIn,
                                     kZoomOut,
                                     kZoom1to1,
                                     0,
                                     kSelectAll,
                                     kSelectRectangle,
                                     kSelectNone,
                                     0,
                                     kShowImage,
                                     kShowVec,
                                     kVecWideLines,
                                     kVecFillLines,
                                     kVecColorLines,
                                     kVecShowVertices,
                                     0,
                                     kFilePrint,
                                     kHelpUsing};

// This table must not contain 0: the frame looks up each value as a command and has no separator
// case for this bar. An id that is in no menu is still allowed, since the frame makes an action
// for it with empty text, and the button shows the bare number if it has no icon either.
constexpr unsigned kEditToolbar[] = {kDrawPolyline,
                                     kDrawSingleLine,
                                     kDrawArc,
                                     kCircleCentreRadius,
                                     kCircleBorders,
                                     kCircleAxes,
                                     kChangeRadius,
                                     kSolidCircle,
                                     kDrawSolidRegion,
                                     kHoleMode,
                                     kRefreshWindow,
                                     kDrawRectangle,
                                     kMoveObject,
                                     kMoveVertex,
                                     kChangeBulge,
                                     kStraighten,
                                     kJoin,
                                     kBreak,
                                     kInsertVertex,
                                     kDeleteVertex,
                                     kSetWidth,
                                     kWidthByMouse,
                                     kDuplicate,
                                     kToolDelete,
                                     kClearInside,
                                     kClearDeleteIntersections,
                                     kClearCutIntersections,
                                     kRotate,
                                     kSnapToGrid,
                                     kOrthoMode,
                                     kEditUndo,
                                     kEditRedo};

// The icon choices for one command. Either name may be null, meaning that this source has nothing
// to offer.
struct IconNames {
  unsigned id;
  // A name looked up in the desktop's icon theme, so the picture can differ between systems.
  const char* theme;
  // A file name without a path; the frame puts ":/icons/" in front, so the file must be in the
  // program's resources.
  const char* fallback;
};

// Rows may stand in any order, but an id should occur once, because the search stops at the first
// match. kVecWideLines has no theme name and so uses its bundled picture; kFileClose has no
// bundled one and stays without an icon if the theme lacks "window-close". Toolbar commands need a
// fallback to be sure of a picture on every desktop.
constexpr IconNames kIcons[] = {
    {kFileNew, "document-new", "new.svg"},
    {kFileOpen, "document-open", "open.svg"},
    {kFileSave, "document-save", "save.svg"},
    {kFileSaveAs, "document-save-as", "save.svg"},
    {kFileClose, "window-close", nullptr},
    {kFilePrint, "document-print", "print.svg"},
    {kFilePrintPreview, "document-print-preview", nullptr},
    {kAppExit, "application-exit", nullptr},
    {kEditCopy, "edit-copy", "copy.svg"},
    {kEditPaste, "edit-paste", nullptr},
    {kEditUndo, "edit-undo", "undo.svg"},
    {kEditRedo, "edit-redo", "redo.svg"},
    {kZoomAll, "zoom-fit-best", "zoom-all.svg"},
    {kZoomWindow, "zoom-select", "zoom-window.svg"},
    {kZoomPrevious, "go-previous", "zoom-previous.svg"},
    {kZoomIn, "zoom-in", "zoom-in.svg"},
    {kZoomOut, "zoom-out", "zoom-out.svg"},
    {kZoom1to1, "zoom-original", "zoom-1to1.svg"},
    {kSelectAll, "edit-select-all", "select-all.svg"},
    {kSelectRectangle, "select-rectangular", "select-rectangle.svg"},
    {kSelectNone, "edit-select-none", "select-none.svg"},
    {kShowImage, "image-x-generic", "show-image.svg"},
    {kShowVec, "draw-bezier-curves", "show-vec.svg"},
    {kVecWideLines, nullptr, "wide-lines.svg"},
    {kVecFillLines, nullptr, "fill-lines.svg"},
    {kVecColorLines, nullptr, "color-lines.svg"},
    {kVecShowVertices, nullptr, "show-vertices.svg"},
    {kRefreshWindow, "view-refresh", "refresh.svg"},
    {kHelpUsing, "help-contents", "help.svg"},
    {kAppAbout, "help-about", nullptr},
    {kToolDelete, "edit-delete", "delete-object.svg"},
    {kDrawPolyline, nullptr, "polyline.svg"},
    {kDrawSingleLine, nullptr, "single-line.svg"},
    {kDrawArc, nullptr, "draw-arc.svg"},
    {kCircleCentreRadius, nullptr, "circle-centre.svg"},
    {kCircleBorders, nullptr, "circle-borders.svg"},
    {kCircleAxes, nullptr, "circle-axes.svg"},
    {kChangeRadius, nullptr, "change-radius.svg"},
    {kSolidCircle, nullptr, "solid-circle.svg"},
    {kDrawSolidRegion, nullptr, "solid-region.svg"},
    {kHoleMode, nullptr, "hole.svg"},
    {kDrawRectangle, nullptr, "rectangle.svg"},
    {kMoveObject, nullptr, "move-object.svg"},
    {kMoveVertex, nullptr, "move-vertex.svg"},
    {kChangeBulge, nullptr, "change-bulge.svg"},
    {kStraighten, nullptr, "straighten.svg"},
    {kJoin, nullptr, "join.svg"},
    {kBreak, nullptr, "break.svg"},
    {kInsertVertex, nullptr, "insert-vertex.svg"},
    {kDeleteVertex, nullptr, "delete-vertex.svg"},
    {kSetWidth, nullptr, "set-width.svg"},
    {kWidthByMouse, nullptr, "width-by-mouse.svg"},
    {kDuplicate, nullptr, "duplicate.svg"},
    {kClearInside, nullptr, "clear-inside.svg"},
    {kClearDeleteIntersections, nullptr, "clear-delete.svg"},
    {kClearCutIntersections, nullptr, "clear-cut.svg"},
    {kRotate, "object-rotate-left", "rotate.svg"},
    {kSnapToGrid, nullptr, "snap-grid.svg"},
    {kOrthoMode, nullptr, "ortho.svg"},
};

// A linear search is enough for a table this small, consulted twice for each action created. The
// result points into the constant table, so it stays valid for the whole run and must not be
// freed. Commands without a row, such as kGridSetup, give null.
const IconNames* FindIcon(unsigned id) {
  for (const IconNames& icon : kIcons)
    if (icon.id == id) return &icon;
  return nullptr;
}

}  // namespace

// The spans only refer to the constant arrays above, which live as long as the program, so callers
// may keep them.
std::span<const MenuDefinition> MainMenus() { return kMenus; }
std::span<const unsigned> MainToolbarButtons() { return kMainToolbar; }
std::span<const unsigned> EditToolbarButtons() { return kEditToolbar; }

// Null has two causes, no row for the id or a row without a theme name, and callers cannot tell
// them apart. The frame treats both alike and goes straight to the fallback.
const char* ThemeIconName(unsigned id) {
  const IconNames* icon = FindIcon(id);
  return icon ? icon->theme : nullptr;
}

// Null here means no bundled picture: kEditPaste has a row but no file, so its icon depends on the
// theme alone.
const char* FallbackIconName(unsigned id) {
  const IconNames* icon = FindIcon(id);
  return icon ? icon->fallback : nullptr;
}

}  // namespace frames
