// The VEC body key stream.
#include "vector/key_stream.h"

#include <cmath>
#include <limits>

namespace vec {
namespace {

constexpr std::int32_t kOutOfRange = std::numeric_limits<std::int32_t>::min();

std::int32_t Wrap(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

}  // namespace

KeyStream::KeyStream(std::uint64_t bodyLength)
    : m_accumulator(kKeySeed), m_length(static_cast<std::int64_t>(bodyLength)) {}

std::uint8_t KeyStream::Next() {
  // s = a + n exactly; k = √s·M rounded to nearest with ties to even (the
  // default rounding mode of nearbyint), −2³¹ for a negative s or a k outside
  // 32 bits. Double precision is part of the definition: every implementation
  // of the format computes √s·M the same way.
  std::int64_t sum = static_cast<std::int64_t>(m_accumulator) + m_length;
  std::int32_t key = kOutOfRange;
  if (sum >= 0) {
    double scaled = std::nearbyint(std::sqrt(static_cast<double>(sum)) * kKeyMultiplier);
    if (scaled >= static_cast<double>(std::numeric_limits<std::int32_t>::min()) &&
        scaled <= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
      key = static_cast<std::int32_t>(scaled);
    }
  }
  m_accumulator = Wrap(static_cast<std::int64_t>(m_accumulator) + key);
  return static_cast<std::uint8_t>(key);
}

void KeyStream::Scramble(std::span<std::uint8_t> bytes) {
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(byte + Next());
}

void KeyStream::Unscramble(std::span<std::uint8_t> bytes) {
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(byte - Next());
}

void ScrambleBody(std::span<std::uint8_t> body) { KeyStream(body.size()).Scramble(body); }
void UnscrambleBody(std::span<std::uint8_t> body) { KeyStream(body.size()).Unscramble(body); }

}  // namespace vec
