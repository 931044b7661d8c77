// Pixel-matrix files: a 256-byte header (width and height, little-endian
// 16-bit, then zeros) followed by the pixels, one byte each, row by row from
// the top. Matrix input turns one into an 8-bit TIFF in the temporary
// directory; the matrix writer saves a region of a grayscale image as one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.h"
#include "raster/raster_image.h"

namespace app {

inline constexpr std::size_t kMatrixHeaderBytes = 256;

// A region in image pixels, rows from the top, corners included.
struct PixelRegion {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Reserves the next free "Untitled%d.tif" in the temporary directory,
// created exclusively; the counter only grows during a run and is shared by
// every producer of unsaved raster files (matrix input, scanning).
std::optional<platform::TempFile> ReserveUntitledTiff();

// Matrix input: writes the matrix file as an uncompressed 8-bit TIFF (300
// pixels per inch, RowsPerStrip min(h, ⌊32768 / w⌋), at least 1, black is
// zero) under a new "Untitled%d.tif" name and returns its path. A file that
// cannot be read, or whose header is incomplete or names no pixels, gives
// "Can't open matrix file"; one holding fewer than w × h pixels is refused
// with its own message. nullopt on failure (message shown).
std::optional<std::string> MatrixToTiff(const std::string& matrixPath);

// The matrix writer: the region of a 4- or 8-bit image (4 bits: the level
// 0 … 15 of each pixel) as a matrix file that replaces `path` only when
// complete. "Not enough disk space for output" when it cannot be written.
// 1 written, 0 not.
int WriteMatrix(const std::string& path, raster::CRasterImage& image, const PixelRegion& region);

// Matrix input with its "Open Matrix" dialog; the TIFF's path, or nullopt
// when cancelled or failed. The caller opens it as an unsaved document.
std::optional<std::string> MatrixInputCommand();

// Matrix output with its save dialog ("Save As", initial name "1$.$$$"): the
// selection, or the whole image when there is none. 1 written, 0 not.
int MatrixOutputCommand(raster::CRasterImage& image, const std::optional<PixelRegion>& selection);

}  // namespace app
