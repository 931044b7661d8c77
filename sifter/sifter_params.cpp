// The job file bin_cfg.$$$ and the parameters it carries.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "sifter/sifter_method.h"

namespace sifter {
namespace {

// Converts between the 92 bytes of a job file and the parameters, one byte at a time, so the
// layout does not depend on the machine's byte order. Two readers share ParamsAt: ParseBinCfg
// refuses a file at the first failed check, while ReadBinCfgOrDefaults never refuses and clamps or
// falls back to the defaults instead. ParamsAt checks nothing, so both make sure that 92 bytes are
// there before they call it. EncodeBinCfg writes the same layout.
std::int32_t ReadInt32(const std::uint8_t* bytes) {
  std::uint32_t value = std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
                        (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
  return static_cast<std::int32_t>(value);
}

void PutInt32(std::uint8_t* bytes, std::uint32_t value) {
  // The cast keeps the lowest byte of each shift: 300 (0x12C) is stored as 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Needs at least 92 bytes. P13 lies at 32 + 4 · 13 = 84 and ends just before the screen point at
// 88.
SifterParams ParamsAt(std::span<const std::uint8_t> bytes) {
  SifterParams params;
  for (int i = 0; i < kParamCount; ++i)
    params.p[static_cast<std::size_t>(i)] =
        ReadInt32(bytes.data() + kBinCfgParamsOffset + 4 * static_cast<std::size_t>(i));
  return params;
}

void SetError(std::string* error, std::string text) {
  // A caller that does not want the reason may pass null.
  if (error) *error = std::move(text);
}

}  // namespace

SifterParams SifterParams::Defaults() {
  SifterParams params;
  for (std::size_t i = 0; i < kParamCount; ++i) params.p[i] = kParamRanges[i].defaultValue;
  return params;
}

SifterParams SifterParams::Clamped() const {
  SifterParams params = *this;
  for (std::size_t i = 0; i < kParamCount; ++i)
    params.p[i] = std::clamp(params.p[i], kParamRanges[i].low, kParamRanges[i].high);
  return params;
}

// The lowest index wins, so a file with several bad values is refused for the first of them.
std::optional<int> SifterParams::FirstOutOfRange() const {
  for (std::size_t i = 0; i < kParamCount; ++i)
    if (p[i] < kParamRanges[i].low || p[i] > kParamRanges[i].high) return static_cast<int>(i);
  return std::nullopt;
}

std::optional<SifterParams> ParseBinCfg(std::span<const std::uint8_t> bytes, std::string* error) {
  // The length comes first because the steps below read at fixed offsets.
  if (bytes.size() < kBinCfgBytes) {
    SetError(error, "bin_cfg.$$$ holds " + std::to_string(bytes.size()) +
                        " bytes, a job file has " + std::to_string(kBinCfgBytes));
    return std::nullopt;
  }
  if (std::memcmp(bytes.data(), kBinCfgMagic, sizeof kBinCfgMagic) != 0) {
    SetError(error, "bin_cfg.$$$ does not begin with \"SFT 4.5 \": not a binarization job file");
    return std::nullopt;
  }
  SifterParams params = ParamsAt(bytes);
  if (std::optional<int> bad = params.FirstOutOfRange()) {
    const ParamRange& range = kParamRanges[static_cast<std::size_t>(*bad)];
    SetError(error, "bin_cfg.$$$: P" + std::to_string(*bad) + " is " +
                        std::to_string(params.p[static_cast<std::size_t>(*bad)]) + ", outside " +
                        std::to_string(range.low) + " … " + std::to_string(range.high));
    return std::nullopt;
  }
  return params;
}

std::optional<SifterParams> ReadBinCfg(const std::string& path, std::string* error) {
  platform::UniqueFd fd = platform::OpenForReading(path);
  std::uint8_t bytes[kBinCfgBytes];
  // A failed open becomes -1, so that it shares the branch of a failed read.
  long long got = fd ? platform::ReadFull(fd.Get(), bytes, sizeof bytes) : -1;
  if (got < 0) {
    SetError(error, "Can't read " + path + ": " + std::strerror(errno));
    return std::nullopt;
  }
  // The span ends at the bytes really read, so a file of 50 bytes is reported as holding 50.
  return ParseBinCfg(std::span<const std::uint8_t>(bytes, static_cast<std::size_t>(got)), error);
}

SifterParams ReadBinCfgOrDefaults(const std::string& path) {
  platform::UniqueFd fd = platform::OpenForReading(path);
  std::uint8_t bytes[kBinCfgBytes];
  // A partial read counts as no file: 91 bytes give the defaults, not thirteen values from the
  // file.
  if (!fd ||
      platform::ReadFull(fd.Get(), bytes, sizeof bytes) != static_cast<long long>(sizeof bytes))
    return SifterParams::Defaults();
  return ParamsAt(bytes).Clamped();
}

// Values are stored unchecked, so an out-of-range parameter reaches the file as it stands.
std::array<std::uint8_t, kBinCfgBytes> EncodeBinCfg(const SifterParams& params,
                                                    std::int16_t screenX, std::int16_t screenY) {
  std::array<std::uint8_t, kBinCfgBytes> bytes{};
  std::memcpy(bytes.data(), kBinCfgMagic, sizeof kBinCfgMagic);
  for (std::size_t i = 0; i < kParamCount; ++i)
    PutInt32(bytes.data() + kBinCfgParamsOffset + 4 * i, static_cast<std::uint32_t>(params.p[i]));
  // Going through unsigned keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
  const auto x = static_cast<std::uint16_t>(screenX);
  const auto y = static_cast<std::uint16_t>(screenY);
  bytes[kBinCfgScreenPointOffset] = static_cast<std::uint8_t>(x);
  bytes[kBinCfgScreenPointOffset + 1] = static_cast<std::uint8_t>(x >> 8);
  bytes[kBinCfgScreenPointOffset + 2] = static_cast<std::uint8_t>(y);
  bytes[kBinCfgScreenPointOffset + 3] = static_cast<std::uint8_t>(y >> 8);
  return bytes;
}

}  // namespace sifter
