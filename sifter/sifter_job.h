// One Sifter run in its work directory: the job file bin_cfg.$$$, the gray
// matrix file/curr1.$$$ in, the scrambled result matrix file/curr2.$$$ out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sifter/sifter_method.h"

namespace sifter {

inline constexpr const char* kBinCfgName = "bin_cfg.$$$";
inline constexpr const char* kGrayMatrixName = "file/curr1.$$$";
inline constexpr const char* kResultMatrixName = "file/curr2.$$$";

// A pixel matrix's bytes (16-bit width and height at 0 and 2, 256-byte
// header, then height rows of width bytes) as a picture. Refused with the
// reason when the header is short, a side is 0, or fewer than w × h pixels
// follow; bytes beyond them are ignored.
std::optional<GrayPicture> DecodeMatrix(std::span<const std::uint8_t> bytes, std::string* error);

// The matrix of a 4-bit image holds the levels 0 … 15: a matrix with no
// value above 15 is taken as one and its levels spread to 0 … 255 (17·l).
// An 8-bit scan that dark has nothing to binarize either way.
void ExpandFourBitLevels(GrayPicture& gray);

// The result matrix of a mask (0 ink, 255 paper): the matrix layout with the
// pixel bytes scrambled by the key stream of length w × h, running on over
// all rows. Width and height must be 1 … 65535.
std::vector<std::uint8_t> EncodeResultMatrix(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> mask);

// The unscrambled result: 255 paper, any other value ink. Refused like
// DecodeMatrix (a truncated file, a side of 0).
std::optional<GrayPicture> DecodeResultMatrix(std::span<const std::uint8_t> bytes,
                                              std::string* error);

// Reads bin_cfg.$$$ and file/curr1.$$$ in `workDir` and writes
// file/curr2.$$$ there, complete or not at all (a temporary name renamed at
// the end). A missing, short or out-of-range job file or an unreadable
// matrix leaves no result and says why in `error`. true when written.
bool RunSifterJob(const std::string& workDir, std::string* error);

}  // namespace sifter
