// The system's string table: message, prompt and status texts by numeric id.
// Texts are the system's own and are used as they stand; ids are part of the
// interface (status prompts, command ids), so they never change.
#pragma once

#include <string>

namespace platform {

// Ids of the texts. Those with an id fixed by the system keep it; texts that
// the system shows without a fixed id get one from the 59000 range.
enum StringId : unsigned {
  IDS_SAVE_AS_TITLE = 61441,       // "Save As"
  IDS_CANT_OPEN_FOR_SAVE = 57608,  // the save-under-another-name question
  IDS_NO_DISK_SPACE = 57612,   // "Not enough disk space for output"
  IDS_CANT_OPEN_FILE = 57697,  // "Can not open this file"
  IDS_READING_RLC = 57699,
  IDS_READING_PCX = 57704,
  IDS_COLORED_IMAGE = 57705,
  IDS_CANT_LOAD_PCX = 57706,
  IDS_NO_TEMP_SPACE = 57708,
  IDS_INVALID_TEMP_DIR = 57709,
  IDS_READING_TIFF = 57710,
  IDS_CANT_LOAD_TIFF = 57711,
  IDS_TIFF_FORMAT = 57731,
  IDS_READING_JPEG = 57745,
  IDS_TIFF_FILTER = 57753,
  IDS_RASTER_NOT_SAVED = 57760,
  IDS_CANT_LOAD_JPEG = 57761,

  IDS_NOT_ENOUGH_MEMORY = 59000,          // "Not enough memory"
  IDS_ERROR_READING_INPUT = 59001,        // "Error while reading input file"
  IDS_VEC_SAVE_FILTER = 59002,            // the VEC Save As filter
  IDS_VECTORIZATION_INTERRUPTED = 59003,  // "Vectorization process was interrupted"
  IDS_VECTORIZATION_FAILED = 59004,       // "Vectorization failed with error code %d."

  // The raster store's progress texts with their percentage.
  IDS_READING_PCX_PERCENT = 59300,        // "Reading PCX file: %02.0lf%%"
  IDS_READING_TIFF_PERCENT = 59301,       // "Reading TIFF file: %02.0lf%%"
  IDS_READING_JPEG_PERCENT = 59302,       // "Reading JPEG file: %02.0lf%%"

  // PCX, TIFF and JPEG reading and writing, Save Raster As.
  IDS_JPEG_ERROR = 59350,                 // "JPEG Error!"
  IDS_JPEG_READER = 59351,                // caption "JPEG Reader"
  IDS_JPEG_WRITER = 59352,                // caption "JPEG Writer"
  IDS_TIFF_NO_COMPRESSION = 59353,        // " (No compression)" … the information page's suffixes
  IDS_TIFF_CCITT_RLE = 59354,
  IDS_TIFF_CCITT_G3_1D = 59355,
  IDS_TIFF_CCITT_G3_2D = 59356,
  IDS_TIFF_CCITT_G4 = 59357,
  IDS_TIFF_LZW = 59358,
  IDS_TIFF_PACKBITS = 59359,
  IDS_TIFF_CHOICE_NONE = 59360,           // "Uncompressed" … the TIFF Options choices
  IDS_TIFF_CHOICE_LZW = 59361,
  IDS_TIFF_CHOICE_PACKBITS = 59362,
  IDS_TIFF_CHOICE_G3_1D = 59363,
  IDS_TIFF_CHOICE_G3_2D = 59364,
  IDS_TIFF_CHOICE_G4 = 59365,
  IDS_UNKNOWN_RASTER_TYPE = 59366,        // an extension Save Raster As has no writer for
  IDS_RASTER_FORMAT_UNFIT = 59367,        // a format that cannot hold the image's depth
  IDS_RLC_TOO_LARGE = 59303,              // an image beyond what an RLC file can describe
  IDS_CANT_OPEN_MATRIX = 59304,           // "Can't open matrix file"
  IDS_OPEN_MATRIX_TITLE = 59305,          // "Open Matrix"
  IDS_MATRIX_FILTER = 59306,              // "Matrix files (*.$$$)|*.$$$||"
  IDS_ALL_FILES_FILTER = 59307,           // "All files (*.*)|*.*||"
  IDS_MATRIX_TOO_SHORT = 59308,           // a matrix file with fewer pixels than its header says
  IDS_MATRIX_REGION_TOO_LARGE = 59309,    // a matrix region wider or higher than 65535 pixels
  IDS_SELECTION_TOO_LARGE = 59310,        // a selection beyond a VEC image's 16383 pixels a side
  IDS_CONVERTER_MISSING = 59311,          // a converter program not found where it is looked for
  IDS_FILE_ENDS_EARLY = 59312,            // a file whose data ends before the rows it claims
  IDS_CONVERTER_FAILED = 59313,           // a converter that ended with a failure status, no output

  // Main program: messages and titles of the documents and the start-up.
  // (The status prompts of the commands have the commands' own ids, 130 and
  // 32769 … 57765, "prompt\ntooltip"; the status-bar indicators 59137 … 59139.)
  IDS_OLE_INIT_FAILED = 100,
  IDS_VEC_MODIFIED = 59400,               // "VEC image has been modified - save changes?"
  IDS_ATTACHED_VEC_MODIFIED = 59401,      // "Attached VEC image has been modified - save changes?"
  IDS_ATTACH_VEC_TITLE = 59402,           // "Attach VEC file to image"
  IDS_VEC_FILTER = 59403,                 // "VEC files (*.vec)|*.vec||"
  IDS_SIZES_DIFFER = 59404,               // the raster and VEC sizes differ
  IDS_OPEN_TITLE = 59405,                 // "Open"
  IDS_OPEN_FILTER = 59406,                // the File Open filter
  IDS_CONVERT_WHOLE_IMAGE = 59407,        // Vectorize without a selection
  IDS_TOO_MANY_SELECTIONS = 59408,        // "Too much selections in the application"
  IDS_SELECT_RECTANGLE_AREA = 59409,      // "Select rectangle area"
  IDS_PREPARE_VECTORIZATION = 59410,      // "Prepare vectorization..."
  IDS_VECTORIZATION_TITLE = 59411,        // "Vectorization"
  IDS_EXPORT_DXF_TITLE = 59412,           // "Export DXF"
  IDS_DXF_FILTER = 59413,                 // "DXF files (*.dxf)|*.dxf||"
  IDS_EXPORT_SVG_TITLE = 59414,           // "Export SVG"
  IDS_SVG_FILTER = 59415,                 // "SVG files (*.svg)|*.svg||"
  IDS_CANT_WRITE_FILE = 59416,            // "Can't write the file %s"
  IDS_SAVE_COPY_TITLE = 59417,            // "Save Copy As"
  IDS_SCAN_SOURCE_TITLE = 59418,          // "Select Source"
  IDS_SCAN_SOURCE_PROMPT = 59419,         // "Sources:"
  IDS_SCAN_MODE_PROMPT = 59420,           // "Scan as:"
  IDS_SCAN_BLACK_AND_WHITE = 59421,       // "Black and white (1 bit)"
  IDS_SCAN_GRAY = 59422,                  // "Gray (8 bits)"
  IDS_INDICATOR_CAPS = 59137,             // "CAP"
  IDS_INDICATOR_NUM = 59138,              // "NUM"
  IDS_INDICATOR_SCROLL = 59139,           // "SCRL"
  // End of main program.

  // Editing tools: the prompts of the tool steps (blanks, a bar and the text).
  IDS_PROMPT_57682 = 57682,
  IDS_PROMPT_57685 = 57685,
  IDS_PROMPT_57686 = 57686,
  IDS_PROMPT_57687 = 57687,
  IDS_PROMPT_57688 = 57688,
  IDS_PROMPT_57689 = 57689,
  IDS_PROMPT_57690 = 57690,
  IDS_PROMPT_57691 = 57691,
  IDS_PROMPT_57692 = 57692,
  IDS_PROMPT_57693 = 57693,
  IDS_PROMPT_57694 = 57694,
  IDS_PROMPT_57695 = 57695,
  IDS_PROMPT_57696 = 57696,
  IDS_PROMPT_57712 = 57712,
  IDS_PROMPT_57713 = 57713,
  IDS_PROMPT_57714 = 57714,
  IDS_PROMPT_57715 = 57715,
  IDS_PROMPT_57716 = 57716,
  IDS_PROMPT_57717 = 57717,
  IDS_PROMPT_57718 = 57718,
  IDS_PROMPT_57719 = 57719,
  IDS_PROMPT_57720 = 57720,
  IDS_PROMPT_57721 = 57721,
  IDS_PROMPT_57722 = 57722,
  IDS_PROMPT_57723 = 57723,
  IDS_PROMPT_57724 = 57724,
  IDS_PROMPT_57725 = 57725,
  IDS_PROMPT_57740 = 57740,
  IDS_PROMPT_57741 = 57741,
  IDS_PROMPT_57742 = 57742,
  IDS_PROMPT_57743 = 57743,
  IDS_PROMPT_57744 = 57744,
  IDS_PROMPT_57763 = 57763,
  IDS_PROMPT_57764 = 57764,
  IDS_PROMPT_57765 = 57765,
  // End of editing tools.

  // Dialogs and printing: the validation messages of dialog fields.
  IDS_INTEGER_RANGE = 59600,              // "Please enter an integer between %1 and %2."
  IDS_NUMBER_RANGE = 59601,               // "Please enter a number between %1 and %2."
  // End of dialogs and printing.
  // Scanning.
  IDS_SCANNER_LIBRARY_INIT = 59800,   // "Error in TWAIN library initialization"
  IDS_SCANNER_DRIVER_INIT = 59801,    // "Error in scanner driver initialization"
  IDS_SCANNER_OFFLINE = 59802,        // "Scanner is switched off or not connected …"
  IDS_SCAN_NO_MEMORY = 59803,         // "Not enough memory for scanning"
  IDS_PROCESS_EVENT_FAILURE = 59804,  // "ProcessEvent failure"

  // Intel/Bin.
  IDS_BIN_LAUNCH_FAILED = 59805,  // "Error when launching the binarization program"
  IDS_BIN_PREPARE = 59806,        // "Prepare binarization..."
  IDS_BIN_DIALOG_TITLE = 59807,   // "Binarization"
  IDS_BIN_SHEET_TITLE = 59808,    // "Binarization parameters"
  IDS_BIN_SET_GOOD = 57768,       // the descriptions of the three default sets
  IDS_BIN_SET_MEDIUM = 57769,
  IDS_BIN_SET_BAD = 57770,
};

// The text of an id; an unknown id gives an empty string.
const char* LoadString(unsigned id);

// printf-style formatting of a table text (for texts with %d, %s, %02.0lf …).
std::string FormatString(unsigned id, ...);

}  // namespace platform
