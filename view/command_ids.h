// The command identifiers of the main program's menus, toolbars and
// accelerators. They are part of the program's interface: the status
// prompts in the string table carry the same ids, and tests find an action
// by its id.
#pragma once

namespace cmd {

enum CommandId : unsigned {
  // File
  kFileNew = 57600,
  kFileOpen = 57601,
  kFileClose = 57602,
  kFileSave = 57603,
  kFileSaveAs = 57604,
  kFilePageSetup = 57605,
  kFilePrintSetup = 57606,
  kFilePrint = 57607,
  kFilePrintPreview = 57609,
  kFileMru1 = 57616,  // … kFileMru1 + 3: the recent-file list
  kAppExit = 57665,
  kAppAbout = 57664,
  kHelpIndex = 57667,
  kHelpUsing = 57669,
  kRevertVec = 32877,
  kAttachVec = 32826,
  kDetachVec = 32827,
  kSaveRasterAs = 32878,
  kExportDxf = 32950,  // beyond the menus of old: the DXF and SVG exports
  kExportSvg = 32951,
  // The embedded-object menu's server commands: the drawing stored as a VEC
  // file as it stands.
  kServerUpdate = 57610,
  kSaveCopyAs = 57611,

  // Edit
  kEditCopy = 57634,
  kEditPaste = 57637,
  kEditUndo = 57643,
  kEditRedo = 57644,
  kEditBar = 32823,
  kWidthBox = 130,

  // View
  kZoomAll = 32771,
  kZoomWindow = 32772,
  kZoomPrevious = 32773,
  kZoomIn = 32774,
  kZoomOut = 32775,
  kZoom1to1 = 32776,
  kShowImage = 32787,
  kShowVec = 32788,
  kVecWideLines = 32789,
  kVecFillLines = 32790,
  kVecColorLines = 32791,
  kVecShowVertices = 32792,
  kVecColors = 32794,
  kRefreshWindow = 32853,
  kImageInfo = 32850,

  // Select
  kSelectAll = 32777,
  kSelectRectangle = 32778,
  kSelectNone = 32779,

  // Draw (the editor's tools)
  kDrawPolyline = 32780,
  kDrawSingleLine = 32781,
  kDrawArc = 32782,
  kCircleCentreRadius = 32783,
  kToolDelete = 32784,
  kSetWidth = 32785,
  kWidthByMouse = 32786,
  kCircleBorders = 32855,
  kCircleAxes = 32856,
  kDrawRectangle = 32857,
  kChangeRadius = 32864,
  kSolidCircle = 32880,
  kDrawSolidRegion = 32879,
  kHoleMode = 32881,
  kMoveObject = 32828,
  kMoveVertex = 32829,
  kChangeBulge = 32832,
  kStraighten = 32833,
  kJoin = 32842,
  kBreak = 32843,
  kInsertVertex = 32846,
  kDeleteVertex = 32847,
  kDuplicate = 32851,
  kClearInside = 32865,
  kClearDeleteIntersections = 32866,
  kClearCutIntersections = 32888,
  kRotate = 32889,
  kSnapToGrid = 32892,
  kOrthoMode = 32898,
  kGridSetup = 32899,
  kSetCurrentWidth = 32825,

  // Convert
  kBinarize = 32876,
  kVectorize = 32871,
  kVectorizeOptions = 32893,
  kIntelBin = 32904,
  kIntelBinOptions = 32905,
  kSelectSource = 32874,
  kAcquire = 32875,
  kMatrixOutput = 32901,
  kMatrixInput = 32902,

  // Window
  kWindowArrange = 57649,
  kWindowCascade = 57650,
  kWindowTile = 57651,

  // The in-place Esc.
  kCancelInPlace = 32769,
  // The status bar's progress control.
  kProgressControl = 57707,
};

}  // namespace cmd
