// The two editor settings that a dialog edits: Grid Setup over the snapping
// settings shared by all views, and "Set current width" over the width box.
#pragma once

class QWidget;

namespace view {

class ToolHost;

// Grid Setup (Ctrl+F9): the grid options dialog with the current steps,
// units, angle step, snapping and ortho mode; OK stores them for all views.
// `dotsPerInch`: the VEC image's resolution, for changing the units.
bool RunGridSetup(unsigned dotsPerInch, QWidget* parent);

// "Set current width": the setting-width dialog with the current drawing
// width; OK puts the width (0 taken as 1) into the width box and makes it
// the drawing width.
bool RunSetCurrentWidth(ToolHost& host, QWidget* parent);

}  // namespace view
