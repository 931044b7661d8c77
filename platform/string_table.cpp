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

struct Row {
  unsigned id;
  const char* text;
};

constexpr Row kTable[] = {
  {IDS_CANT_OPEN_FOR_SAVE, "Can't open selected file.\nIt has a wrong name or is already opened in another window.\nDo you want to save the image under another name?"},
  {IDS_SAVE_COPY_AS, "Save Copy &As..."},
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

}  // namespace

const char* LoadString(unsigned id) {
  auto it = std::find_if(std::begin(kTable), std::end(kTable),
                         [id](const Row& row) { return row.id == id; });
  return it == std::end(kTable) ? "" : it->text;
}

// The format comes from the table, never from outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string FormatString(unsigned id, ...) {
  const char* format = LoadString(id);
  va_list args;
  va_start(args, id);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(args);
  return text;
}
#pragma GCC diagnostic pop

}  // namespace platform
// clang-format on
