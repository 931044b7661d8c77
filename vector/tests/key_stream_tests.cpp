// The VEC key stream against values computed independently of this code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "vector/key_stream.h"

namespace {

std::vector<std::uint8_t> Keys(std::uint64_t length) {
  vec::KeyStream stream(length);
  std::vector<std::uint8_t> keys(length);
  for (std::uint8_t& key : keys) key = stream.Next();
  return keys;
}

// k from integer arithmetic alone: floor(2·M·√s) halved and rounded up is the
// nearest integer to M·√s (√s·M is never exactly half-way for integer s > 0
// that is not a perfect square).
std::int32_t ExactKey(std::int64_t sum) {
  if (sum < 0) return INT32_MIN;
  // 4·M²·s < 2⁶³ for every s the stream can produce.
  std::uint64_t target =
      4ull * vec::kKeyMultiplier * vec::kKeyMultiplier * static_cast<std::uint64_t>(sum);
  auto root = static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(target)));
  while (root * root > target) --root;
  while ((root + 1) * (root + 1) <= target) ++root;
  auto key = static_cast<std::int64_t>((root + 1) / 2);
  return key > INT32_MAX ? INT32_MIN : static_cast<std::int32_t>(key);
}

TEST(KeyStream, MatchesKnownStreams) {
  // Key bytes for bodies of 1 and 16 bytes, and the last 8 of a 300-byte body.
  EXPECT_EQ(Keys(1), (std::vector<std::uint8_t>{0xe5}));
  EXPECT_EQ(Keys(16), (std::vector<std::uint8_t>{0xe8, 0xdb, 0x67, 0x37, 0xcd, 0xa2, 0xae, 0x00,
                                                 0xb7, 0xa9, 0xde, 0x11, 0xe6, 0x55, 0x3e, 0x19}));
  std::vector<std::uint8_t> long300 = Keys(300);
  EXPECT_EQ(std::vector<std::uint8_t>(long300.end() - 8, long300.end()),
            (std::vector<std::uint8_t>{0xd2, 0x94, 0x2d, 0x8f, 0x74, 0x9e, 0x00, 0xac}));
}

TEST(KeyStream, AgreesWithIntegerDerivationPastWrapAround) {
  // Long enough that the accumulator wraps around many times and s goes negative.
  for (std::int64_t length : {2000, 65537}) {
    SCOPED_TRACE(length);
    vec::KeyStream stream(static_cast<std::uint64_t>(length));
    std::int32_t accumulator = vec::kKeySeed;
    bool sawNegative = false;
    for (std::int64_t i = 0; i < length; ++i) {
      std::int64_t sum = static_cast<std::int64_t>(accumulator) + length;
      sawNegative |= sum < 0;
      std::int32_t key = ExactKey(sum);
      ASSERT_EQ(stream.Next(), static_cast<std::uint8_t>(key)) << "byte " << i;
      accumulator = static_cast<std::int32_t>(static_cast<std::uint32_t>(accumulator) +
                                              static_cast<std::uint32_t>(key));
    }
    EXPECT_TRUE(sawNegative);
  }
}

TEST(KeyStream, KeysBeyond32BitsAreMinusTwoToThe31) {
  // For n = 2^40, √(a + n)·M exceeds 2^31 at every step: k = −2^31, whose low
  // byte is 0, so the data passes unchanged and the stream still runs on.
  vec::KeyStream stream(std::uint64_t{1} << 40);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(stream.Next(), 0) << "byte " << i;
}

TEST(KeyStream, ScrambleThenUnscrambleRestoresEveryByte) {
  for (std::size_t length : {0u, 1u, 255u, 256u, 4097u}) {
    SCOPED_TRACE(length);
    std::vector<std::uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint8_t> body = plain;
    vec::ScrambleBody(body);
    if (length > 16) {
      EXPECT_NE(body, plain);
    }
    vec::UnscrambleBody(body);
    EXPECT_EQ(body, plain);
  }
}

}  // namespace
