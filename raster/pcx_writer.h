// The PCX writer of Save Raster As: single-plane run-length-coded PCX of the
// source's depth (1, 4 or 8 bits).
#pragma once

#include <string>

#include "raster/save_raster_source.h"

namespace raster {

// Writes `source` as a PCX file at `path`, replacing a previous file only
// when the new one is complete. Shows no message.
RasterWriteStatus WritePcxFile(const std::string& path, const RasterRowSource& source);

// The same with the failure shown ("Not enough disk space for output", "Not
// enough memory", "Error while reading input file"); 1 when written, else 0.
int WritePcx(const std::string& path, const RasterRowSource& source);

}  // namespace raster
