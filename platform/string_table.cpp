// The string table's texts, one row per id; kept out of clang-format so that
// every text stays on the line of its id.
// clang-format off
#include "platform/string_table.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <iterator>

namespace platform {
namespace {

// Keeps the program's texts in a constant table keyed by number and hands them out as they stand
// or filled in with arguments. LoadString searches the table and returns a pointer into it;
// FormatString takes that text as a printf format and returns a new string. A check at compile
// time compares the ids of the rows, so that a lookup has one possible answer. The table is
// constant, so no set-up call is needed before the first lookup.
struct Row {
  // A plain number: some rows give it as an IDS_ constant and others as a literal command id. Both
  // kinds share one number space, so a new constant must not take the value of a literal either.
  unsigned id;
  // Points to a string literal, which lives as long as the program. The text is stored exactly as
  // it is returned, with its leading blanks, line breaks and separators.
  const char* text;
};

// The rows are not sorted: 32901 to 32905 stand before 32876, for instance. A binary search would
// therefore miss some of them. Rows meant for FormatString are printf formats and write a literal
// percent sign as %%. Others are plain text and must not be used as formats: "Reading PCX file:
// 00%" ends in a single percent sign, and the %1 and %2 of the two range messages are not printf
// conversions. The file filters are pairs of label and pattern separated by | and closed by ||.
constexpr Row kTable[] = {
  {IDS_CANT_OPEN_FOR_SAVE, "Can't open selected file.\nIt has a wrong name or is already opened in another window.\nDo you want to save the image under another name?"},
  {IDS_NO_DISK_SPACE, "Not enough disk space for output"},
  {IDS_CANT_OPEN_FILE, "Can not open this file"},
  {IDS_READING_RLC, "             Reading RLC file..."},
  {IDS_READING_PCX, "Reading PCX file: 00%"},
  {IDS_COLORED_IMAGE, "This is colored image.\nThe program treats only grayscale and B & W images"},
  {IDS_CANT_LOAD_PCX, "Can't load this PCX file"},
  {IDS_NO_TEMP_SPACE, "Not enough space for temporary files"},
  {IDS_INVALID_TEMP_DIR, "Invalid directory for temporary files"},
  {IDS_READING_TIFF, "Reading TIFF file: 00%"},
  {IDS_CANT_LOAD_TIFF, "Can't load this TIFF file"},
  {IDS_TIFF_FORMAT, "TIFF format"},
  {IDS_READING_JPEG, "Reading JPEG file: 00%"},
  {IDS_TIFF_FILTER, "TIFF files (*.tif)|*.tif||"},
  {IDS_RASTER_NOT_SAVED, "Raster image is not saved - save it?"},
  {IDS_CANT_LOAD_JPEG, "Can't load this JPEG file"},
  {IDS_NOT_ENOUGH_MEMORY, "Not enough memory"},
  {IDS_ERROR_READING_INPUT, "Error while reading input file"},
  {IDS_VEC_SAVE_FILTER, "VEC files (*.vec)|*.vec|DXF files (*.dxf)|*.dxf||"},
  {IDS_VECTORIZATION_INTERRUPTED, "Vectorization process was interrupted"},
  {IDS_VECTORIZATION_FAILED, "Vectorization failed with error code %d."},
  {IDS_SAVE_AS_TITLE, "Save As"},
  {IDS_READING_PCX_PERCENT, "Reading PCX file: %02.0lf%%"},
  {IDS_READING_TIFF_PERCENT, "Reading TIFF file: %02.0lf%%"},
  {IDS_READING_JPEG_PERCENT, "Reading JPEG file: %02.0lf%%"},
  {IDS_RLC_TOO_LARGE, "The image is too large for an RLC file"},
  {IDS_CANT_OPEN_MATRIX, "Can't open matrix file"},
  {IDS_OPEN_MATRIX_TITLE, "Open Matrix"},
  {IDS_MATRIX_FILTER, "Matrix files (*.$$$)|*.$$$||"},
  {IDS_ALL_FILES_FILTER, "All files (*.*)|*.*||"},
  {IDS_MATRIX_TOO_SHORT, "The matrix file holds fewer pixels than its width and height say"},
  {IDS_MATRIX_REGION_TOO_LARGE, "The region is too large for a matrix file"},
  {IDS_SELECTION_TOO_LARGE,
   "The selection is %d x %d pixels, but a vector image holds at most 16383 pixels a side.\n"
   "Select a part of the image of at most 16383 x 16383 pixels."},
  {IDS_FILE_ENDS_EARLY, "The file ends before its pixels: it claims %u rows, its data ends at row %u"},
  {IDS_CONVERTER_FAILED,
   "Vectorization failed: %s ended with exit status %d without its result (a full disk, or its "
   "input could not be read)."},
  {IDS_CONVERTER_MISSING, "Vectorization failed: the program %s is missing (looked for %s)."},
  {IDS_JPEG_ERROR, "JPEG Error!"},
  {IDS_JPEG_READER, "JPEG Reader"},
  {IDS_JPEG_WRITER, "JPEG Writer"},
  {IDS_TIFF_NO_COMPRESSION, " (No compression)"},
  {IDS_TIFF_CCITT_RLE, " (CCITT modified Huffman RLE)"},
  {IDS_TIFF_CCITT_G3_1D, " (CCITT Group 3 1-dim.)"},
  {IDS_TIFF_CCITT_G3_2D, " (CCITT Group 3 2-dim.)"},
  {IDS_TIFF_CCITT_G4, " (CCITT Group 4)"},
  {IDS_TIFF_LZW, " (LZW compression)"},
  {IDS_TIFF_PACKBITS, " (PackBits compression)"},
  {IDS_TIFF_CHOICE_NONE, "Uncompressed"},
  {IDS_TIFF_CHOICE_LZW, "LZW compression"},
  {IDS_TIFF_CHOICE_PACKBITS, "PackBits compression"},
  {IDS_TIFF_CHOICE_G3_1D, "CCITT Group 3 1-dim."},
  {IDS_TIFF_CHOICE_G3_2D, "CCITT Group 3 2-dim."},
  {IDS_TIFF_CHOICE_G4, "CCITT Group 4"},
  {IDS_UNKNOWN_RASTER_TYPE, "The raster image can be saved only as a JPG, PCX, RLC or TIFF file.\nPlease choose one of these file types."},
  {IDS_RASTER_FORMAT_UNFIT, "This file type can't hold this image.\nRLC files and CCITT compression are for black and white images only."},
  // Main program: the commands' status prompts ("prompt\ntooltip") by command id.
  {130, "Current line width\nCurrent line width"},
  {32771, "Fit scale to view all image\nZoom All"},
  {32772, "Select a rectangle area and zoom to view it all\nZoom Window"},
  {32773, "Return to previous zoom\nPrevious zoom"},
  {32774, "Increase image scale\nZoom +"},
  {32775, "Decrease image scale\nZoom -"},
  {32776, "Zoom image to actual 1:1 view\n1:1 view"},
  {32777, "Select the whole image\nSelect All"},
  {32778, "Select a rectangle area\nSelect Rectangle"},
  {32779, "Remove current selection marquee\nSelect None"},
  {32780, "Draw a polyline\nDraw polyline"},
  {32781, "Draw a single line\nDraw line"},
  {32782, "Draw an arc\nDraw arc"},
  {32783, "Draw a circle by center & radius\nCircle by center && radius"},
  {32784, "Delete a graphical object\nDelete object"},
  {32785, "Select a line and set its width equal to current width\nSet width"},
  {32786, "Toggle setting line width by mouse\nLine width by mouse"},
  {32787, "Show/hide raster image\nShow/hide raster"},
  {32788, "Show/hide attached VEC image\nShow/hide VEC"},
  {32789, "Show VEC lines with their widths\nWide lines"},
  {32790, "Fill the wide VEC lines\nFill lines"},
  {32791, "Show VEC lines, arcs and circles in their colors\nColor lines"},
  {32792, "Show the vertices of the VEC polylines\nShow vertices"},
  {32794, "Edit VEC image colors\nVEC colors"},
  {32823, "Show or hide the edit bar\nToggle Edit Bar"},
  {32825, "Set current drawing width\nCurrent width"},
  {32826, "Attach a VEC file to the raster image\nAttach VEC image"},
  {32827, "Detach the VEC image from the raster image\nDetach VEC image"},
  {32828, "Move a graphical object\nMove object"},
  {32829, "Move a vertex\nMove vertex"},
  {32832, "Change arc bulge\nChange arc bulge"},
  {32833, "Straighten an arc\nStraighten arc"},
  {32842, "Join two polylines into a single polyline\nJoin"},
  {32843, "Break a polyline into two segments\nBreak"},
  {32846, "Insert a vertex into a polyline\nInsert vertex"},
  {32847, "Delete a vertex in a polyline\nDelete vertex"},
  {32850, "Show information about the raster and VEC images\nImage info"},
  {32851, "Create a copy of a graphical object\nClone"},
  {32853, "Redraws the active window\nRefresh"},
  {32855, "Draw a circle inscribed into a square\nCircle by borders"},
  {32856, "Draw a circle with its axes by center & radius\nCircle with axes"},
  {32857, "Draw a rectangle\nDraw rectangle"},
  {32864, "Change radius of a circle\nChange radius"},
  {32865, "Select a rectangular region and delete all inside vector objects\nClear inside"},
  {32866, "Select a rectangular region and delete vector objects intersecting it\nClear (delete intersections)"},
  {32871, "Convert current raster image to vector image\nVectorize"},
  {32874, "Choose the scanner to scan from\nSelect Source"},
  {32875, "Scan an image into a new document\nAcquire"},
  {32901, "Save file as a matrix of pixels\nMatrix output"},
  {32902, "Create graphical file from external matrix of pixels\nMatrix input"},
  {32904, "Launch the procedure of intellectual binarization of this image\nIntel/Bin"},
  {32905, "Setting parameters of the intellectual binarization\nBinarization options"},
  {32876, "Convert raster image to black and white mode\nBinarize"},
  {32877, "Reload the VEC image from its file\nRevert VEC image"},
  {32878, "Save raster image with a new name\nSave Raster As"},
  {32879, "Draw a solid region\nDraw solid region"},
  {32880, "Draw a solid circle\nDraw solid circle"},
  {32881, "Toggle to drawing internal regions (holes)\nDraw a hole"},
  {32888, "Select a rectangular region and cut parts of vector objects inside it\nClear (cut intersections)"},
  {32889, "Rotate a graphical object\nRotate"},
  {32892, "Snap to grid\nSnap to grid"},
  {32893, "Open a dialog box to set vectorization options\nVectorization options"},
  {32898, "Toggles ortho drawing mode\nOrtho mode"},
  {32899, "Set grid options\nGrid Setup..."},
  {32950, "Export the VEC image as a DXF drawing\nExport DXF"},
  {32951, "Export the VEC image as an SVG picture\nExport SVG"},
  {57600, "Create a new document\nNew"},
  {57601, "Open an existing document\nOpen"},
  {57602, "Close the active document\nClose"},
  {57603, "Save the VEC image\nSave"},
  {57604, "Save the VEC image with a new name\nSave As"},
  {57605, "Change the printing options\nPage Setup"},
  {57606, "Change the printer and printing options\nPrint Setup"},
  {57607, "Print the active image\nPrint"},
  {57609, "Display full pages\nPrint Preview"},
  {57610, "Update the drawing's stored copy with the changes\nUpdate"},
  {57611, "Save a copy of the drawing as a VEC file\nSave Copy As"},
  {57616, "Open this document"},
  {57617, "Open this document"},
  {57618, "Open this document"},
  {57619, "Open this document"},
  {57634, "Copy the selection and put it on the Clipboard\nCopy"},
  {57637, "Open the drawing on the Clipboard as a new document\nPaste"},
  {57643, "Undo the last action\nUndo"},
  {57644, "Redo the previously undone action\nRedo"},
  {57649, "Arrange icons at the bottom of the window\nArrange Icons"},
  {57650, "Arrange windows so they overlap\nCascade Windows"},
  {57651, "Arrange windows as non-overlapping tiles\nTile Windows"},
  {57664, "Display program information, version number and copyright\nAbout"},
  {57665, "Quit the application; prompts to save documents\nExit"},
  {57669, "Display help for clicked buttons, menus and windows\nHelp"},
  {57707, "Progress control in status bar"},
  // Main program: messages and titles.
  {IDS_OLE_INIT_FAILED, "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
  {IDS_VEC_MODIFIED, "VEC image has been modified - save changes?"},
  {IDS_ATTACHED_VEC_MODIFIED, "Attached VEC image has been modified - save changes?"},
  {IDS_ATTACH_VEC_TITLE, "Attach VEC file to image"},
  {IDS_VEC_FILTER, "VEC files (*.vec)|*.vec||"},
  {IDS_SIZES_DIFFER, "Sizes of the current raster image and the VEC image\ndo not coincide."},
  {IDS_OPEN_TITLE, "Open"},
  {IDS_OPEN_FILTER, "Image files|*.tif;*.jpg;*.pcx;*.rlc;*.vec|TIFF files (*.tif)|*.tif|JPEG files (*.jpg)|*.jpg|PCX files (*.pcx)|*.pcx|RLC files (*.rlc)|*.rlc|VEC files (*.vec)|*.vec||"},
  {IDS_CONVERT_WHOLE_IMAGE, "You had not selected any part of the image.\nDo you want to convert the whole image?"},
  {IDS_TOO_MANY_SELECTIONS, "Too much selections in the application"},
  {IDS_SELECT_RECTANGLE_AREA, "Select rectangle area"},
  {IDS_PREPARE_VECTORIZATION, "Prepare vectorization..."},
  {IDS_VECTORIZATION_TITLE, "Vectorization"},
  {IDS_EXPORT_DXF_TITLE, "Export DXF"},
  {IDS_DXF_FILTER, "DXF files (*.dxf)|*.dxf|DXF 2000 files (*.dxf)|*.dxf||"},
  {IDS_EXPORT_SVG_TITLE, "Export SVG"},
  {IDS_SVG_FILTER, "SVG files (*.svg)|*.svg|SVG files in the view's colors (*.svg)|*.svg||"},
  {IDS_CANT_WRITE_FILE, "Can't write the file %s"},
  {IDS_SAVE_COPY_TITLE, "Save Copy As"},
  {IDS_SCAN_SOURCE_TITLE, "Select Source"},
  {IDS_SCAN_SOURCE_PROMPT, "Sources:"},
  {IDS_SCAN_MODE_PROMPT, "Scan as:"},
  {IDS_SCAN_BLACK_AND_WHITE, "Black and white (1 bit)"},
  {IDS_SCAN_GRAY, "Gray (8 bits)"},
  {IDS_INDICATOR_CAPS, "CAP"},
  {IDS_INDICATOR_NUM, "NUM"},
  {IDS_INDICATOR_SCROLL, "SCRL"},
  // End of main program.
  // Editing tools.
  {IDS_PROMPT_57682, "Select rectangle area"},
  {IDS_PROMPT_57685, "                                            |  Select the first corner"},
  {IDS_PROMPT_57686, "                                            |  Select the opposite corner"},
  {IDS_PROMPT_57687, "                                  |  Select new line width (left mouse button) or retain old line width (right mouse button)"},
  {IDS_PROMPT_57688, "                                  |  Select the intermediate point of the arc (hold the <Shift> key pressed to snap to vertices)"},
  {IDS_PROMPT_57689, "                                  |  Select the end point of the arc (hold the <Shift> key pressed to snap to vertices)"},
  {IDS_PROMPT_57690, "                                  |  Select the next point or press <Ctrl> to draw an arc (hold the <Shift> key pressed to snap to vertices)"},
  {IDS_PROMPT_57691, "                                  |  Select start point of the line (hold the <Shift> key pressed to snap to vertices)"},
  {IDS_PROMPT_57692, "                                  |  Select radius of the circle (hold the <Shift> key pressed to snap to vertices)"},
  {IDS_PROMPT_57693, "                                  |  Select center of the circle (hold the <Shift> key pressed to snap to vertices)"},
  {IDS_PROMPT_57694, "                                  |  Press the right mouse button to confirm deletion"},
  {IDS_PROMPT_57695, "                                  |  Select an object to delete"},
  {IDS_PROMPT_57696, "                                  |  Select an object to reset its width"},
  {IDS_PROMPT_57712, "                                  |  Select a graphical object to move"},
  {IDS_PROMPT_57713, "                                  |  Select new position of object and press left mouse button"},
  {IDS_PROMPT_57714, "                                  |  Select a vertex to move"},
  {IDS_PROMPT_57715, "                                  |  Select new position of object and press left mouse button"},
  {IDS_PROMPT_57716, "                                  |  Select an arc to change its bulge"},
  {IDS_PROMPT_57717, "                                  |  Select new arc bulge and press left mouse button (hold the <Shift> key pressed to snap to vertices)"},
  {IDS_PROMPT_57718, "                                  |  Select an arc to straighten it"},
  {IDS_PROMPT_57719, "                                  |  Select the first polyline to join"},
  {IDS_PROMPT_57720, "                                  |  Select the second polyline to join"},
  {IDS_PROMPT_57721, "                                  |  Select a polyline to break"},
  {IDS_PROMPT_57722, "                                  |  Select a point where to break a polyline. Hold <Shift> button pressed to break in a vertex."},
  {IDS_PROMPT_57723, "                                  |  Select a polyline where to insert a vertex"},
  {IDS_PROMPT_57724, "                                  |  Select a point where to insert a vertex"},
  {IDS_PROMPT_57725, "                                  |  Select a vertex to delete"},
  {IDS_PROMPT_57740, "                                  |  Select a graphical object to clone"},
  {IDS_PROMPT_57741, "                                  |  Select a position of the cloned object and press left mouse button"},
  {IDS_PROMPT_57742, "                                  |  Select the first corner of the bounding square"},
  {IDS_PROMPT_57743, "                                  |  Select the opposite corner of the bounding square"},
  {IDS_PROMPT_57744, "                                  |  Select a cicrle to change its radius"},
  {IDS_PROMPT_57763, "                                  |  Select a graphical object to rotate"},
  {IDS_PROMPT_57764, "                                  |  Select base point"},
  {IDS_PROMPT_57765, "                                  |  Select a polyline"},
  // End of editing tools.
  // Dialogs and printing.
  {IDS_INTEGER_RANGE, "Please enter an integer between %1 and %2."},
  {IDS_NUMBER_RANGE, "Please enter a number between %1 and %2."},
  // End of dialogs and printing.
  {IDS_SCANNER_LIBRARY_INIT, "Error in TWAIN library initialization"},
  {IDS_SCANNER_DRIVER_INIT, "Error in scanner driver initialization"},
  {IDS_SCANNER_OFFLINE, "Scanner is switched off or not connected to the computer.\nScanning can not be performed."},
  {IDS_SCAN_NO_MEMORY, "Not enough memory for scanning"},
  {IDS_PROCESS_EVENT_FAILURE, "ProcessEvent failure"},
  {IDS_BIN_LAUNCH_FAILED, "Error when launching the binarization program"},
  {IDS_BIN_PREPARE, "Prepare binarization..."},
  {IDS_BIN_DIALOG_TITLE, "Binarization"},
  {IDS_BIN_SHEET_TITLE, "Binarization parameters"},
  {IDS_BIN_SET_GOOD, "For clean scans of good originals: even paper, dark lines, few specks."},
  {IDS_BIN_SET_MEDIUM, "For ordinary scans: some uneven lighting, faded lines and specks."},
  {IDS_BIN_SET_BAD, "For poor scans: strong shading, stains, faint lines and much noise."},
};

// Every block of the table takes its ids from its own range; two rows of one
// id would make the later text unreachable, so a clash fails the build.
constexpr bool IdsAreUnique() {
  // Taken from the array itself, so a new row is covered by the check without a number to update.
  constexpr std::size_t count = std::size(kTable);
  // Compares each pair of rows once, since b starts behind a: four rows take 3 + 2 + 1 = 6
  // comparisons. The work grows with the square of the row count, but the compiler does it and the
  // running program pays nothing.
  for (std::size_t a = 0; a < count; ++a)
    for (std::size_t b = a + 1; b < count; ++b)
      if (kTable[a].id == kTable[b].id) return false;
  // Only ids have to differ. The same text may stand in several rows, as it does for 57616 to
  // 57619.
  return true;
}
// Forces the function to be evaluated during the build, which works only while the table and the
// function stay constexpr. The comparison is by value, so it also finds a named constant that
// equals a literal id. The message does not name the clashing id; it has to be looked for in the
// rows added last.
static_assert(IdsAreUnique(), "two rows of the string table share an id");

}  // namespace

// The pointer leads into the constant table, so the caller must not free it and may keep it for
// the life of the program. Command rows come back whole, prompt and tooltip together:
// LoadString(130) returns "Current line width\nCurrent line width", and splitting at the line
// break is left to the caller.
const char* LoadString(unsigned id) {
  // A linear search from the top. It stops at the first match, which the compile-time check makes
  // the only one, so the order of the rows does not affect the result.
  auto it = std::find_if(std::begin(kTable), std::end(kTable),
                         [id](const Row& row) { return row.id == id; });
  // An unknown id gives an empty text and not a null pointer, so the result can go straight into a
  // std::string or a format call. No row has an empty text, so an empty result means that the id
  // is not in the table.
  return it == std::end(kTable) ? "" : it->text;
}

// The format comes from the table, never from outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string FormatString(unsigned id, ...) {
  // The arguments must match this row's conversions in number, order and type, and the compiler
  // cannot check it because the format is picked at run time. IDS_VECTORIZATION_FAILED takes an
  // int, IDS_FILE_ENDS_EARLY two unsigned values, IDS_CONVERTER_FAILED a C string and then an int,
  // and the percent rows a double. A std::string has to be passed as its c_str(). Changing a
  // conversion in the table means changing the callers of that id too.
  const char* format = LoadString(id);
  va_list args;
  // va_start needs the last named parameter, and that parameter must not be a reference or a type
  // that is promoted when passed, such as char or short. The unsigned id meets this.
  va_start(args, id);
  va_list copy;
  // The text is formatted twice, once to measure and once to write, and each pass uses up its
  // argument list. The copy has to be made before the first pass, because reading `args` again
  // after vsnprintf has used it is undefined.
  va_copy(copy, args);
  // With no buffer and size 0, vsnprintf writes nothing and returns the length the text would
  // have, without the terminating zero. For IDS_READING_PCX_PERCENT and 7.0 the text is "Reading
  // PCX file: 07%", so the length is 21. The 02 in that format is a minimum width: 100.0 gives
  // "100%" and a length of 22, which is why the length is measured and not assumed.
  int length = std::vsnprintf(nullptr, 0, format, copy);
  // A list made by va_copy needs its own va_end in the same function, apart from the one for
  // `args`.
  va_end(copy);
  std::string text;
  // Zero comes from an empty format, as for an unknown id, and a negative value from a formatting
  // error. Both leave the text empty, and a negative length never reaches the conversion to size_t
  // below.
  if (length > 0) {
    // One byte more than the text, because vsnprintf counts the terminating zero within the size
    // it is given. With only the 21 bytes of the example it would write 20 characters and cut off
    // the percent sign.
    text.resize(static_cast<std::size_t>(length) + 1);
    // The second pass reads the original list, which is still unused at this point.
    std::vsnprintf(text.data(), text.size(), format, args);
    // Takes the terminating zero off again, 22 back to 21 in the example. If it stayed, size()
    // would count it and anything appended later would stand behind an embedded zero.
    text.resize(static_cast<std::size_t>(length));
  }
  // Stands outside the branch so that it pairs with va_start whether or not a text was written. A
  // new early return above would have to call it as well.
  va_end(args);
  return text;
}
#pragma GCC diagnostic pop

}  // namespace platform
// clang-format on
