// Rounding to integers and the length of a vector, one definition for the
// whole system. Two roundings differ on ties and must not be mixed up:
// - half to even (2.5 -> 2, 3.5 -> 4, -2.5 -> -2): the converters' rounding,
//   the default mode of the floating-point unit;
// - half up, floor(v + 0.5) (2.5 -> 3, -2.5 -> -2): the rounding of every
//   conversion between the VEC model's coordinate systems and of the raster
//   readers' scaling.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace platform {

// Adding and taking away 1.5 * 2^52 rounds any |v| < 2^51 to an integer, half
// to even, in the default rounding mode, without a library call (the
// converters round three times a point in some of their passes; a call of
// lrint cost 4 % of a tracer run). IEEE arithmetic keeps the compiler from
// folding the two operations away.
inline constexpr double kHalfEvenShifter = 6755399441055744.0;     // 1.5 * 2^52
inline constexpr double kHalfEvenShiftLimit = 2251799813685248.0;  // 2^51

// Nearest integer as a double, half to even, for |v| < 2^51 only (no checks).
inline double RoundHalfEvenUnchecked(double v) { return (v + kHalfEvenShifter) - kHalfEvenShifter; }

// Nearest integer, half to even, as an int; beyond 2^51 the library rounds.
inline int RoundHalfEvenToInt(double v) {
  if (v > -kHalfEvenShiftLimit && v < kHalfEvenShiftLimit) {
    return static_cast<int>(RoundHalfEvenUnchecked(v));
  }
  return static_cast<int>(std::lrint(v));
}

// Nearest integer, half to even, as a 64-bit value: NaN gives 0, values
// beyond the range saturate.
inline std::int64_t RoundHalfEvenToInt64(double v) {
  if (v > -kHalfEvenShiftLimit && v < kHalfEvenShiftLimit) {
    return static_cast<std::int64_t>(RoundHalfEvenUnchecked(v));
  }
  if (!(v == v)) return 0;
  if (v >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.0e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::nearbyint(v));
}

// floor(v + 0.5) as a double.
inline double RoundHalfUp(double v) {
  double shifted = v + 0.5;
  if (!(shifted > -9.0e15 && shifted < 9.0e15)) return std::floor(shifted);
  auto truncated = static_cast<double>(static_cast<long long>(shifted));
  return truncated > shifted ? truncated - 1 : truncated;
}

// floor(v + 0.5) as an int, saturated to the int range (NaN gives 0).
// Within the range a conversion and one comparison: the VEC model rounds
// two coordinates a point when it draws.
inline int RoundHalfUpToInt(double v) {
  double shifted = v + 0.5;
  if (shifted > -2147483648.0 && shifted < 2147483648.0) {
    int truncated = static_cast<int>(shifted);
    return truncated > shifted ? truncated - 1 : truncated;
  }
  if (shifted >= 2147483648.0) return std::numeric_limits<int>::max();
  if (shifted <= -2147483648.0) return std::numeric_limits<int>::min();
  return 0;
}

// sqrt(dx^2 + dy^2) without std::hypot's guard against overflow, which no
// coordinate of an image or a VEC drawing can need (hypot was an eighth of
// the time of drawing a whole image). Results are defined by this formula.
inline double Hypot(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

}  // namespace platform
