// The key stream that scrambles the body of a version 4.5 VEC file. Every
// writer and reader of VEC bodies (the VEC image, Chainer, the binarization
// result matrix) uses this one definition, so the constants exist only here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vec {

inline constexpr std::int32_t kKeySeed = 0x1F3D5B79;  // A0
inline constexpr std::int32_t kKeyMultiplier = 7919;  // M

// Generates the key bytes for a body of a fixed length n. The stream depends
// only on n, and runs on across chunk boundaries, so one generator serves a
// body written or read in pieces.
class KeyStream {
 public:
  explicit KeyStream(std::uint64_t bodyLength);
  // The low byte of the next key value k.
  std::uint8_t Next();

  // stored = plain + k, byte by byte.
  void Scramble(std::span<std::uint8_t> bytes);
  // plain = stored - k.
  void Unscramble(std::span<std::uint8_t> bytes);

 private:
  std::int32_t m_accumulator;
  std::int64_t m_length;
};

// Whole-body helpers.
void ScrambleBody(std::span<std::uint8_t> body);
void UnscrambleBody(std::span<std::uint8_t> body);

}  // namespace vec
