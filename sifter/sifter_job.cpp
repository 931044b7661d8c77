// A Sifter run over its job and matrix files.
#include "sifter/sifter_job.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "app/matrix_file.h"
#include "platform/files.h"
#include "vector/key_stream.h"

namespace sifter {
namespace {

constexpr std::size_t kHeaderBytes = app::kMatrixHeaderBytes;

// A null `error` is allowed: the reason is then dropped and the caller has only the return value.
void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::optional<GrayPicture> DecodeLayout(std::span<const std::uint8_t> bytes, const char* what,
                                        std::string* error) {
  // This check comes first because it makes reading the four size bytes valid and keeps the
  // subtraction of the header size below from wrapping.
  if (bytes.size() < kHeaderBytes) {
    SetError(error, std::string(what) + " has no complete 256-byte header");
    return std::nullopt;
  }
  GrayPicture picture;
  // The low byte comes first: 0x2C, 0x01 is 0x012C, a width of 300.
  picture.width = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8);
  picture.height = std::uint32_t{bytes[2]} | (std::uint32_t{bytes[3]} << 8);
  if (picture.width == 0 || picture.height == 0) {
    SetError(error, std::string(what) + " names no pixels (" + std::to_string(picture.width) +
                        " × " + std::to_string(picture.height) + ")");
    return std::nullopt;
  }
  const std::size_t pixels = std::size_t{picture.width} * picture.height;
  if (bytes.size() - kHeaderBytes < pixels) {
    SetError(error, std::string(what) + " holds " + std::to_string(bytes.size() - kHeaderBytes) +
                        " pixels of " + std::to_string(pixels));
    return std::nullopt;
  }
  picture.pixels.assign(bytes.begin() + kHeaderBytes,
                        bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderBytes + pixels));
  return picture;
}

}  // namespace

void ExpandFourBitLevels(GrayPicture& gray) {
  // One value above 15 leaves the whole picture as it is. A second call changes nothing either,
  // since any level that is not 0 is at least 17 after the first.
  if (std::any_of(gray.pixels.begin(), gray.pixels.end(), [](std::uint8_t v) { return v > 15; }))
    return;
  for (std::uint8_t& v : gray.pixels) v = static_cast<std::uint8_t>(17 * v);
}

std::optional<GrayPicture> DecodeMatrix(std::span<const std::uint8_t> bytes, std::string* error) {
  return DecodeLayout(bytes, "the matrix", error);
}

std::vector<std::uint8_t> EncodeResultMatrix(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> mask) {
  // Header bytes 4 … 255 stay 0; only the two sides are filled in.
  std::vector<std::uint8_t> bytes(kHeaderBytes + mask.size(), 0);
  // The casts keep one byte each: 300 is stored as 44, then 1. Bits above the sixteenth would be
  // lost, hence the limit on the sides.
  bytes[0] = static_cast<std::uint8_t>(width);
  bytes[1] = static_cast<std::uint8_t>(width >> 8);
  bytes[2] = static_cast<std::uint8_t>(height);
  bytes[3] = static_cast<std::uint8_t>(height >> 8);
  std::copy(mask.begin(), mask.end(), bytes.begin() + kHeaderBytes);
  // Only the pixels are scrambled. The header stays readable because the decoder needs width ×
  // height from it to build the same key stream, and `mask` must hold exactly that many bytes for
  // the two to match.
  vec::KeyStream(std::uint64_t{width} * height).Scramble(std::span(bytes).subspan(kHeaderBytes));
  return bytes;
}

std::optional<GrayPicture> DecodeResultMatrix(std::span<const std::uint8_t> bytes,
                                              std::string* error) {
  std::optional<GrayPicture> picture = DecodeLayout(bytes, "the result matrix", error);
  // DecodeLayout cut the pixels to exactly width × height, so their count is the stream length the
  // encoder used, even if the file has bytes after them.
  if (picture) vec::KeyStream(picture->pixels.size()).Unscramble(picture->pixels);
  return picture;
}

bool RunSifterJob(const std::string& workDir, std::string* error) {
  // An empty directory stays empty, which leaves the names relative to the current one; "."
  // becomes "./".
  const std::string dir = workDir.empty() || workDir.back() == '/' ? workDir : workDir + "/";
  std::optional<SifterParams> params = ReadBinCfg(dir + kBinCfgName, error);
  if (!params) return false;
  try {
    std::optional<std::vector<std::uint8_t>> bytes = platform::ReadWholeFile(dir + kGrayMatrixName);
    if (!bytes) {
      SetError(error, std::string("Can't read ") + kGrayMatrixName + ": " + std::strerror(errno));
      return false;
    }
    std::optional<GrayPicture> gray = DecodeMatrix(*bytes, error);
    // The picture holds its own copy of the pixels, so the file's bytes are released before Sift
    // allocates its working buffers.
    bytes.reset();
    if (!gray) return false;
    // This has to come before Sift, which takes no paper as darker than 48: with the default
    // parameters a blank 4-bit sheet, all 15, would fall below the threshold of 31.5 and turn to
    // ink.
    ExpandFourBitLevels(*gray);
    const std::vector<std::uint8_t> mask = Sift(*gray, *params);
    const std::vector<std::uint8_t> result = EncodeResultMatrix(gray->width, gray->height, mask);
    if (!platform::WriteFileAtomically(dir + kResultMatrixName, result)) {
      SetError(error,
               std::string("Can't write ") + kResultMatrixName + ": " + std::strerror(errno));
      return false;
    }
    // Only running out of memory is turned into an error text below; other exceptions pass to the
    // caller.
    return true;
  } catch (const std::bad_alloc&) {
    SetError(error, "Not enough memory");
    return false;
  }
}

}  // namespace sifter
