// Chainer, the polyline generator: reads the raw strokes of rrr.vrt, turns
// each into one VEC object and writes the VEC file rrr.vec.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "converters/frame/converter_frame.h"
#include "converters/frame/raw_vector_file.h"

namespace chainer {

inline constexpr char kVecFileName[] = "rrr.vec";
inline constexpr std::size_t kVecHeaderBytes = 256;

// The header of the VEC file Chainer writes: the image's size at single
// size, resolution 0 (the main program puts the raster's in when it loads the
// file), the default colours and display options, and the origin ⌊W/4⌋,
// ⌊H/4⌋ that places the converted region in the image.
std::array<std::uint8_t, kVecHeaderBytes> VecHeaderFor(const converters::RawVectorHeader& header);

// How ConvertRecords shares the records out among threads. Each record is
// converted on its own, so the threads' bodies joined in record order are the
// bytes of a run on one thread.
struct RecordThreading {
  // The number of threads, the calling one included; 0 chooses from the
  // machine's cores and the amount of work, and the debug view always runs on
  // one.
  unsigned threads = 0;
  // The record bytes a thread takes at a time (0: the default).
  std::size_t chunkBytes = 0;
  // With `threads` 0, the most threads the choice may take (0: no cap but
  // the built-in one).
  unsigned mostThreads = 0;
};

// Converts every record of `file` in file order into the VEC body. Records of
// 40 bytes or less, records without one whole point (41 to 47 bytes), a
// record reaching past the end of the file and records below `skipCount` are
// passed over; the running index counts them all. `frame` (may be null) shows
// progress before each record (before each batch the calling thread takes
// when several convert) and, in debug mode, each result. An exception on any
// thread (std::bad_alloc above all) reaches the caller.
std::vector<std::uint8_t> ConvertRecords(const converters::RawVectorFile& file,
                                         std::uint32_t skipCount, converters::ConverterFrame* frame,
                                         RecordThreading threading = {});

struct ChainerOptions {
  // Folder of rrr.vrt, rrr.vec and the marker files ("" = the current
  // directory, where the main program starts Chainer).
  std::string folder;
  // The window opener of the frame (tests); the platform's when empty.
  converters::WindowOpener openWindow;
  // The most threads the records are converted on (0: as the machine's cores
  // allow).
  unsigned mostThreads = 0;
};

// The whole run: 0 when rrr.vec was written, 1 when rrr.vrt is missing or
// unreadable or rrr.vec could not be written (then no rrr.vec exists). A stop
// by the user ends the process from inside the run.
int RunChainer(const ChainerOptions& options);

}  // namespace chainer
