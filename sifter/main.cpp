// Sifter: the adaptive binarization of gray scans that Intel/Bin starts.
//
// Started with no arguments in the work directory of one run, it reads the
// job file bin_cfg.$$$ and the gray pixel matrix file/curr1.$$$ (16-bit width
// and height, a 256-byte header, then the rows from the top, one byte a
// pixel, 0 black … 255 white) and leaves the binarized matrix in
// file/curr2.$$$: the same layout with 0 for ink and 255 for paper, the pixel
// bytes scrambled by the VEC key stream of length width × height. The result
// appears complete or not at all; a bad job file or matrix leaves none and
// says why on stderr (exit status 1).
//
// The parameters, 32-bit signed at offset 32 of bin_cfg.$$$ (range, default):
//   P0  absolute threshold (0 … 255, 128): the level, on the flattened
//       picture, below which a pixel can be ink. The flattened picture reads
//       255 on the paper and 0 where the ink absorbs half the light or more
//       (n = 255 · (2v / paper − 1)), so the default asks for a quarter of
//       the paper's light taken away. Higher: darker.
//   P1  shift of the floating threshold from the averaged level (0 … 255, 0):
//       a pixel must also be darker than half way from its paper level to
//       the darkest pixel within two pixels of it (which puts every stroke's
//       edge where the blur took half its contrast, for dark, faded and thin
//       strokes alike), less P1 / 255 of the paper level. Higher: lighter.
//       A thin faded stroke that the blur lifted above P0 is still ink where
//       it is a narrow valley, clearly darker than the gray two pixels away
//       on both sides; a pixel clearly lighter than the gray on both sides
//       of it is the gap between two close strokes and stays paper.
//   P2  size of the background averaging window in pixels (0 … 255, 128):
//       the paper level is the mean of the paper pixels of a P2 × P2 window
//       around each pixel, and every pixel is measured against it, which
//       evens out lighting gradients and stains. 0: no averaging, the paper
//       is taken as white (255) everywhere: a global threshold.
//   P3  unconditionally removed spots (0 … 32, 5): ink objects of at most P3
//       pixels are removed.
//   P4  isolated spots (0 … 32, 5): objects at most P4 pixels across …
//   P5  … with no other ink within P5 pixels of their centre (0 … 64, 32) are
//       removed.
//   P6  spot removal coefficient (0 … 100 %, 100): scales P3 and P4; 0 keeps
//       every spot. Above 0, objects whose outline shows no edge (the rims of
//       stains, shadows) are removed as well.
//   P7, P8, P9  edges of small (< 10 px across), medium (10 … 40 px) and
//       large (> 40 px) objects (0 … 100 %, 50): 50 keeps the threshold's
//       edges; above 50 the object grows into neighbouring pixels that are
//       nearly dark enough, below 50 it sheds faint edge pixels where it
//       stays two pixels thick.
//   P10 … P13  short (< 10 px), medium (10 … 30 px), long (30 … 60 px) and
//       very long (> 60 px) lines (0 … 100 %, 50): above 50 gaps of up to 3
//       pixels along rows, columns and diagonals are bridged where the gray
//       is nearly dark enough; below 50 faint objects of that length go.
// Offsets 88 and 90 hold a screen point for a progress window; unused here.
#include <cstdio>
#include <exception>
#include <string>

#include "sifter/sifter_job.h"

int main() {
  try {
    std::string error;
    if (!sifter::RunSifterJob(".", &error)) {
      std::fprintf(stderr, "Sifter: %s\n", error.c_str());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Sifter: %s\n", e.what());
    return 1;
  }
}
