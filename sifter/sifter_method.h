// The adaptive binarization of gray scans: its fourteen parameters, the job
// file bin_cfg.$$$ that carries them, and the method itself, shared by the
// Sifter program (Intel/Bin) and the command line's --adaptive.
//
// The method, stage by stage (every stage is linear in the pixels):
//   1. Background: the paper level at every pixel, a mean over a window of
//      P2 × P2 pixels that leaves out the ink (two passes over block sums
//      and their integral images, interpolated between block centres).
//      P2 = 0 turns it off: the paper is then white (255) everywhere.
//   2. Flattening: each pixel v measured against its paper level,
//      n = 255 · (2v / paper − 1), so that the paper reads 255 and ink that
//      absorbs half the light or more reads 0, under uneven lighting and
//      stains alike.
//   3. Threshold: a pixel is ink below both the absolute threshold, P0 on the
//      flattened scale (v < paper · (255 + P0) / 510; higher: darker), and
//      the floating one, half way from the paper level to the darkest pixel
//      within two pixels, less P1 / 255 of the paper level (higher: lighter).
//      A thin faded stroke keeps its shape where the blur took its darkness:
//      a pixel below the floating threshold that lies at least 0.4 of the
//      absolute threshold's depth (paper − threshold; 10 gray levels at
//      least) below the gray two pixels away on both sides, along a row, a
//      column or a diagonal, is ink too. And strokes a pixel or two apart
//      stay apart: an ink pixel that much lighter than the gray on both
//      sides across it (one pixel away on one side, up to two on the other)
//      lies in the gap between them and is paper.
//   4. Spots: ink objects of at most P3 pixels are removed unconditionally;
//      objects at most P4 pixels across with no other ink within P5 pixels of
//      their centre are removed as isolated spots. P6 (percent) scales both
//      sizes: 0 keeps every spot, 100 uses the sizes as they stand.
//      Shades: an object whose outline has no edge (two pixels outside it the
//      gray is on average less than 0.3 of the absolute threshold's depth
//      lighter) is the rim of a stain or a shadow, not ink, and is removed
//      unless P6 is 0.
//   5. Edges by object size (P7 small < 10 px, P8 medium 10 … 40 px, P9 large
//      > 40 px across): 50 % keeps the edges of the threshold; above 50 % an
//      object grows into its neighbouring pixels that are nearly dark enough,
//      below 50 % it loses its faint edge pixels where it stays at least two
//      pixels thick (a stroke is never cut).
//   6. Lines by length (P10 short < 10 px, P11 medium 10 … 30 px, P12 long 30
//      … 60 px, P13 very long > 60 px), along rows, columns and both
//      diagonals: above 50 % gaps of a few pixels between two runs of the
//      class are bridged where the gray is nearly dark enough (faded and
//      broken lines join again); below 50 % objects of that length whose ink
//      never got much darker than the threshold are dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "raster/raster_image.h"

namespace sifter {

inline constexpr int kParamCount = 14;
// The job file: 9 bytes of magic, 23 zero bytes, P0 … P13 as 32-bit signed
// little-endian at offset 32, then the 16-bit x and y of a screen point at
// offsets 88 and 90 (the program that starts Sifter fills them in).
inline constexpr std::size_t kBinCfgBytes = 92;
inline constexpr std::size_t kBinCfgParamsOffset = 32;
inline constexpr std::size_t kBinCfgScreenPointOffset = 88;
inline constexpr char kBinCfgMagic[] = "SFT 4.5 ";  // and its terminating zero: 9 bytes

struct ParamRange {
  std::int32_t low;
  std::int32_t high;
  std::int32_t defaultValue;
};

// P0 … P13: the range each parameter may take and its default.
inline constexpr std::array<ParamRange, kParamCount> kParamRanges = {{
    {0, 255, 128},  // P0 absolute threshold
    {0, 255, 0},    // P1 shift of the floating threshold
    {0, 255, 128},  // P2 size of the background averaging window, pixels
    {0, 32, 5},     // P3 unconditionally removed spots, pixels
    {0, 32, 5},     // P4 isolated spots, pixels across
    {0, 64, 32},    // P5 distance of an isolated spot to other ink, pixels
    {0, 100, 100},  // P6 spot removal coefficient, percent
    {0, 100, 50},   // P7 edges of small objects, percent
    {0, 100, 50},   // P8 edges of medium objects
    {0, 100, 50},   // P9 edges of large objects
    {0, 100, 50},   // P10 short lines, percent
    {0, 100, 50},   // P11 medium lines
    {0, 100, 50},   // P12 long lines
    {0, 100, 50},   // P13 very long lines
}};

struct SifterParams {
  std::array<std::int32_t, kParamCount> p{};

  // The defaults of kParamRanges.
  static SifterParams Defaults();
  // Each value pulled into its range.
  SifterParams Clamped() const;
  // The first parameter outside its range, or nullopt when all are in range.
  std::optional<int> FirstOutOfRange() const;
  bool operator==(const SifterParams&) const = default;
};

// Decodes a job file's bytes. A file shorter than 92 bytes, with another
// magic, or with a parameter outside its range is refused with a sentence
// saying which ("bin_cfg.$$$ holds 40 bytes, a job file has 92", "P3 is 40,
// outside 0 … 32"). Bytes beyond 92 are ignored.
std::optional<SifterParams> ParseBinCfg(std::span<const std::uint8_t> bytes, std::string* error);
// Reads and decodes the file at `path`; a file that cannot be read is refused
// with the reason.
std::optional<SifterParams> ReadBinCfg(const std::string& path, std::string* error);
// Reads the parameters the way the parameter sheet does: defaults when the
// file cannot be read or is shorter than 92 bytes, otherwise P0 … P13 from
// the file pulled into their ranges (the magic is not checked).
SifterParams ReadBinCfgOrDefaults(const std::string& path);
// The 92 bytes of a job file: the magic, P0 … P13 and the screen point.
std::array<std::uint8_t, kBinCfgBytes> EncodeBinCfg(const SifterParams& params,
                                                    std::int16_t screenX = 0,
                                                    std::int16_t screenY = 0);

// A gray picture in memory: width × height bytes, row by row from the top,
// 0 black … 255 white.
struct GrayPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// The method: one byte per pixel of `gray`, 0 ink and 255 paper. Throws
// std::bad_alloc when its working memory (about 10 bytes a pixel) cannot be had.
std::vector<std::uint8_t> Sift(const GrayPicture& gray, const SifterParams& params);

// The whole 4- or 8-bit `image` (4 bits: level l counts as gray 17·l) read
// into memory; nullopt when a row cannot be read ("Error while reading input
// file" shown). Throws std::bad_alloc.
std::optional<GrayPicture> ReadGrayPicture(raster::CRasterImage& image);

// As raster::BinarizeToTiff, with the method in place of the global
// threshold: the same Group 4 TIFF (min-is-white, the image's resolution,
// RowsPerStrip min(H, ⌊131072 / W⌋)) and the same messages. 1 written, 0 not.
int SiftToTiff(raster::CRasterImage& image, const std::string& outputPath,
               const SifterParams& params);

// As the automation object's Binarize (app::BinarizeResult codes 0 … 4): the
// 8-bit PCX, TIFF or JPEG `source` into a 1-bit RLC, PCX or TIFF (Group 4)
// `destination`, both chosen by their extension.
std::int32_t SiftFile(const std::string& source, const std::string& destination,
                      const SifterParams& params);

}  // namespace sifter
