// What every raster writer reads: the picture's geometry, resolution and a
// row reader in the system's pixel conventions, so that one writer serves
// every kind of image (and binarization, which computes its rows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace raster {

struct RasterRowSource {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // 1, 4 or 8. 1 bit: most significant bit leftmost, 0 black; 4 bits: high
  // nibble first, 0 black … 15 white; 8 bits: 0 black … 255 white.
  int bpp = 1;
  // Pixels per inch as the source reports it: a PCX file's horizontal
  // resolution field, a TIFF file's resolution, a JPEG file's horizontal
  // density; 0 for RLC.
  double resolution = 0.0;
  // Bytes readRow may write into its buffer: at least the row bytes
  // ⌈width·bpp/8⌉ (a PCX source writes its bytes-per-line). 0 means the row bytes.
  std::size_t rowBufferBytes = 0;
  // Fills row y (0 = top); false when the row cannot be read.
  std::function<bool(std::uint32_t y, std::uint8_t* row)> readRow;

  std::size_t RowBytes() const {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 7) / 8;
  }
  std::size_t BufferBytes() const {
    return rowBufferBytes > RowBytes() ? rowBufferBytes : RowBytes();
  }
};

// How a write ended; the Write* functions of each format show the message
// that belongs to it, the *File variants only report it.
enum class RasterWriteStatus {
  kDone,
  kCannotCreate,  // the file (its temporary beside the target) cannot be made
  kNoMemory,
  kReadFailed,    // the source could not give a row
  kWriteFailed,   // a short write, a full disk
  kLibraryError,  // the codec library refused (JPEG)
  kUnsupported,   // the source does not fit the format (bit depth, size)
};

// Shows the message of a failed write: "Not enough memory", "Error while
// reading input file", the unfit-format text, or "Not enough disk space for
// output" for every failure to create or write the file; nothing for kDone.
void ShowWriteFailure(RasterWriteStatus status);

}  // namespace raster
