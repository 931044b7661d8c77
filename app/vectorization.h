// The vectorization driver: the job file, the RLC copy, Tracer and Chainer
// run one after the other in a private work directory, and the VEC file they
// leave loaded as the document's VEC image. The Vectorize command and
// `lumo vectorize` both run it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "raster/raster_image.h"
#include "vector/vec_image.h"

namespace app {

inline constexpr char kJobFileName[] = "vec_cfg.$$$";
inline constexpr char kRlcCopyName[] = "$$$.rlc";
inline constexpr char kTracerProgram[] = "Tracer";
inline constexpr char kChainerProgram[] = "Chainer";
inline constexpr std::size_t kJobFileBytes = 1024;
// A VEC image stores half pixels in signed 16 bits: at most this many pixels a side.
inline constexpr int kMaxVecSide = 16383;

struct VectorizationJob {
  // The region in image pixels, y counted from the top row, corners included
  // (the first view's selection rectangle).
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool doubleSize = false;
  // The screen point at the centre of the visible image part, over which the
  // converters place their progress window.
  int screenX = 0, screenY = 0;
};

// The 1024-byte job file for an image `imageHeight` pixels high: the RLC
// path, the region with y counted upwards (bottom = H − 1 − y1, top = H − 1 −
// y0), the double-size byte and the screen point. nullopt when the path does
// not fit its 255 characters.
std::optional<std::array<std::uint8_t, kJobFileBytes>> BuildJobFile(const VectorizationJob& job,
                                                                    const std::string& rlcPath,
                                                                    int imageHeight);

// The resolution the loaded result gets: 300 for an RLC raster (which
// records none), else the raster's rounded to the nearest whole number.
unsigned ResultResolution(const raster::CRasterImage& raster);

enum class VectorizationOutcome {
  kLoaded,          // the result replaced the VEC image
  kUnreadable,      // rrr.vec could not be read: the VEC image is an empty one of the raster's size
  kInterrupted,     // a converter was stopped or left no output ("… was interrupted" shown)
  kCannotStart,     // a converter could not be started ("… failed with error code %d." shown)
  kNotPrepared,     // the job file, the RLC copy or the result file could not be made or opened
  kUnreadableScan,  // rows of the raster could not be read for the RLC copy (message shown)
  kTooLarge,        // the selection is wider or higher than kMaxVecSide (message shown)
};

// Runs one vectorization of `raster` (1 bit per pixel) into `image`, in a
// fresh private work directory under the temporary directory that is removed
// with every file of the run on every path. Tracer and Chainer are started
// from the program directory with the work directory as their current
// directory; a converter succeeds when it ended without being killed by a
// signal and its output file exists. On kLoaded the image is untitled and
// modified, with the raster's resolution. Every message is shown here.
//
// A selection wider or higher than kMaxVecSide is refused before any work.
// In an image that fits kMaxVecSide the job names the selection in the
// whole image, and the result is a VEC image of the image's size; in a
// larger image (whose coordinates the job's and the VEC file's 16 bits
// cannot hold) the RLC copy is of the selection alone, and the result is a
// VEC image of the selection's size with the selection's top-left corner
// at its origin.
VectorizationOutcome RunVectorization(raster::CRasterImage& raster, const VectorizationJob& job,
                                      CVecImage& image);

}  // namespace app
