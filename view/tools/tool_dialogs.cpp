// The grid options and setting-width dialogs applied to the editor's settings.
#include "view/tools/tool_dialogs.h"

#include <algorithm>

#include "vector/vec_image.h"
#include "view/dialogs/grid_options_dialog.h"
#include "view/dialogs/width_dialog.h"
#include "view/tools/vec_tools.h"

namespace view {

// Each function copies the present values into a working copy, lets a modal dialog edit that, and
// writes back only when the dialog is accepted, so a cancel changes nothing. Values coming back
// are limited before they are stored.
bool RunGridSetup(unsigned dotsPerInch, QWidget* parent) {
  ToolSettings& settings = Settings();
  GridOptions options;
  options.stepX = settings.gridStepX;
  options.stepY = settings.gridStepY;
  options.units = static_cast<int>(settings.gridUnits);
  options.angleStep = settings.angleStep;
  options.snapToGrid = settings.snapToGrid;
  options.orthoMode = settings.ortho;
  if (!CGridOptionsDialog::Run(options, dotsPerInch, parent)) return false;
  settings.gridStepX = options.stepX;
  settings.gridStepY = options.stepY;
  // Keeps the number within the four units SnapToGrid knows; a 4 becomes 3.
  settings.gridUnits = static_cast<GridUnits>(std::clamp(options.units, 0, 3));
  // Only 15°, 45° and 90° steps exist (1, 3 and 6); anything else falls back to 15°.
  settings.angleStep = options.angleStep == 3 || options.angleStep == 6 ? options.angleStep : 1;
  settings.snapToGrid = options.snapToGrid;
  settings.ortho = options.orthoMode;
  return true;
}

bool RunSetCurrentWidth(ToolHost& host, QWidget* parent) {
  int width = CVecImage::CurrentDrawingWidth();
  if (!CWidthDialog::Run(width, parent)) return false;
  width = ClampedDrawingWidth(width);
  // Limited first, so the box and the drawing width get the same number.
  host.WriteWidthBox(width);
  CVecImage::SetCurrentDrawingWidth(width);
  return true;
}

}  // namespace view
