// The VEC body key stream.
#include "vector/key_stream.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vec {
namespace {

constexpr std::int32_t kOutOfRange = std::numeric_limits<std::int32_t>::min();

std::int32_t Wrap(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// k for s = a + n: √s·M rounded to nearest with ties to even, −2³¹ for a
// negative s or a k outside 32 bits. Double precision is part of the
// definition: every implementation of the format computes √s·M the same way.
//
// The chain a → s → k → a is serial, so its latency is the speed of every
// VEC load and save. The conversion rounds in the default mode (nearest,
// ties to even) as nearbyint does; on x86 cvtsd2si does it in one step and
// gives 0x80000000, which is −2³¹, for anything outside 32 bits. What is
// left is the latency of the square root: about 32 cycles a byte, 59 MB/s on
// a 2 GHz core (vec_file_bench), against 45 MB/s with a libm rounding call
// and the accumulator kept in memory.
inline std::int32_t KeyFor(std::int64_t sum) {
  if (sum < 0) return kOutOfRange;
  double scaled = std::sqrt(static_cast<double>(sum)) * kKeyMultiplier;
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(scaled));
#else
  double rounded = std::nearbyint(scaled);
  if (rounded < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      rounded > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return kOutOfRange;
  }
  return static_cast<std::int32_t>(rounded);
#endif
}

}  // namespace

KeyStream::KeyStream(std::uint64_t bodyLength)
    : m_accumulator(kKeySeed), m_length(static_cast<std::int64_t>(bodyLength)) {}

std::uint8_t KeyStream::Next() {
  std::int32_t key = KeyFor(static_cast<std::int64_t>(m_accumulator) + m_length);
  m_accumulator = Wrap(static_cast<std::int64_t>(m_accumulator) + key);
  return static_cast<std::uint8_t>(key);
}

// The loops keep the accumulator in a register: written through the object,
// every data byte stored (a byte may alias anything) would force it back to
// memory and add a store-to-load delay to each step of the chain.
void KeyStream::Scramble(std::span<std::uint8_t> bytes) {
  std::int32_t accumulator = m_accumulator;
  for (std::uint8_t& byte : bytes) {
    std::int32_t key = KeyFor(static_cast<std::int64_t>(accumulator) + m_length);
    accumulator = Wrap(static_cast<std::int64_t>(accumulator) + key);
    byte = static_cast<std::uint8_t>(byte + static_cast<std::uint8_t>(key));
  }
  m_accumulator = accumulator;
}

void KeyStream::Unscramble(std::span<std::uint8_t> bytes) {
  std::int32_t accumulator = m_accumulator;
  for (std::uint8_t& byte : bytes) {
    std::int32_t key = KeyFor(static_cast<std::int64_t>(accumulator) + m_length);
    accumulator = Wrap(static_cast<std::int64_t>(accumulator) + key);
    byte = static_cast<std::uint8_t>(byte - static_cast<std::uint8_t>(key));
  }
  m_accumulator = accumulator;
}

void ScrambleBody(std::span<std::uint8_t> body) { KeyStream(body.size()).Scramble(body); }
void UnscrambleBody(std::span<std::uint8_t> body) { KeyStream(body.size()).Unscramble(body); }

}  // namespace vec
