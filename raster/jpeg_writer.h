// The JPEG writer of Save Raster As: a grayscale baseline JPEG with a
// quality factor and, optionally, optimized Huffman tables.
#pragma once

#include <string>

#include "raster/save_raster_source.h"

namespace raster {

struct JpegWriteOptions {
  int quality = 75;        // 0 … 100
  bool optimized = false;  // "Baseline Optimized": optimized Huffman tables
};

// The writer settings for the rest of the program run (the dialog edits them).
JpegWriteOptions& JpegWriterSettings();

// Writes `source` as a JPEG file at `path` (density unit dots per inch, both
// densities the source resolution rounded half up), replacing a previous
// file only when the new one is complete. 1- and 4-bit rows are widened to
// gray levels (a 4-bit value v becomes 17·v). Shows no message.
RasterWriteStatus WriteJpegFile(const std::string& path, const RasterRowSource& source,
                                const JpegWriteOptions& options);

// The same with the failure shown: a library error as "JPEG Error!" captioned
// "JPEG Writer", the others as every writer shows them; 1 when written, else 0.
int WriteJpeg(const std::string& path, const RasterRowSource& source,
              const JpegWriteOptions& options);

}  // namespace raster
