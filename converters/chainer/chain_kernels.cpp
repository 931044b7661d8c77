// Chainer's vectorizable inner loops. Each is built for AVX2 and for the
// baseline instruction set; the loader picks the one the processor runs.
#include "converters/chainer/chain_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/rounding.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMO_CHAIN_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define LUMO_CHAIN_KERNEL
#endif

namespace chainer::kernels {
namespace {

using platform::RoundHalfEvenUnchecked;

inline double Saturated16(double value) { return value > 32767.0 ? 32767.0 : value; }

// Distance from a half-way value below which an exactly computed quotient is
// checked against the formula it stands for.
constexpr double kHalfWayMargin = 1.0 / (1 << 24);

// Four doubles and their comparison masks, for the loops the compiler does
// not vectorize by itself (AVX2 registers, or two SSE2 ones). The helpers are
// always inlined, so the calling convention for such values, which differs
// with and without AVX, never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Doubles4 __attribute__((vector_size(32)));
typedef std::int64_t Mask4 __attribute__((vector_size(32)));

[[gnu::always_inline]] inline Doubles4 Splat(double value) {
  return Doubles4{value, value, value, value};
}

// Lane by lane: GCC turns this into one AND with the sign mask, and unlike a
// bit_cast of vector values it passes the undefined-behaviour sanitizer.
[[gnu::always_inline]] inline Doubles4 Abs(Doubles4 value) {
  return Doubles4{std::fabs(value[0]), std::fabs(value[1]), std::fabs(value[2]),
                  std::fabs(value[3])};
}

}  // namespace

LUMO_CHAIN_KERNEL
void ScaledLengths(const std::int32_t* x, const std::int32_t* y, std::size_t first,
                   std::size_t count, std::size_t span, double* out) {
  const std::int32_t* x0 = x + first;
  const std::int32_t* y0 = y + first;
  const std::int32_t* x1 = x + first + span;
  const std::int32_t* y1 = y + first + span;
  for (std::size_t j = 0; j < count; ++j) {
    double dx = static_cast<double>(x1[j]) - static_cast<double>(x0[j]);
    double dy = static_cast<double>(y1[j]) - static_cast<double>(y0[j]);
    out[j] = RoundHalfEvenUnchecked(1000.0 * std::sqrt(dx * dx + dy * dy));
  }
}

LUMO_CHAIN_KERNEL
void HeronHeights(const double* a, const double* b, const double* c, std::size_t count,
                  std::int16_t* out) {
  for (std::size_t j = 0; j < count; ++j) {
    double sideA = a[j], sideB = b[j], sideC = c[j];
    // p = ⌊(a + b + c) / 2⌋: the sum is an integer, its half an integer or
    // one and a half, which a quarter less rounds down.
    double p = RoundHalfEvenUnchecked((sideA + sideB + sideC) * 0.5 - 0.25);
    double product = p * std::fabs(p - sideA) * std::fabs(p - sideB) * std::fabs(p - sideC);
    double height = Saturated16(RoundHalfEvenUnchecked(2.0 * std::sqrt(product) / sideC / 1000.0));
    bool flat = sideA + sideB == sideC || sideC == 0.0;
    out[j] = static_cast<std::int16_t>(flat ? 0.0 : height);
  }
}

// The offset along the chord's minor axis as the per-point formula computes
// it: t = (P − A)/(B − A) along the major axis, then |A + t·(B − A) − P|
// across it (am, bm, pm: minor-axis coordinates; aM, bM, pM: major-axis ones).
inline double OffsetByFormula(double am, double aM, double bm, double bM, double pm, double pM) {
  double t = (pM - aM) / (bM - aM);
  return std::fabs(am + t * (bm - am) - pm);
}

// The offset of P along the chord's minor axis is |N| / |D| exactly, with the
// cross product N = (A − P)·D + (P − A)·E of the chord's extents D (major
// axis) and E (minor axis); for coordinates below 2^20 in size N is an
// integer below 2^43, held exactly. So one reciprocal of |D| per chord serves
// instead of one division per point: the rounded quotient is within 2^-30 of
// the exact one, the per-point formula within 2^-29, while an exact quotient
// that is not a half-way value lies at least 1/(2|D|) > 2^-22 from one. Both
// therefore round alike except at an exact half-way value, where the formula
// itself is used, rounding as it does (a quotient within 2^-24 of a half-way
// value is taken for one). Vertex refinement calls this for windows of 8
// points on average; on 1000 arcs of the benchmark the loop took 111 M
// instructions instead of 149 M, and no division.
namespace {

// The rounded offsets of four points from a chord (see WindowOffsetSum) and
// the mask of those within kHalfWayMargin of a half-way value.
[[gnu::always_inline]] inline Mask4 OffsetBlock(const double* minorOf, const double* majorOf,
                                                Doubles4 am, Doubles4 aM, Doubles4 major,
                                                Doubles4 minor, Doubles4 inverse, bool saturate,
                                                Doubles4& rounded) {
  Doubles4 pm, pM;
  std::memcpy(&pm, minorOf, sizeof pm);
  std::memcpy(&pM, majorOf, sizeof pM);
  Doubles4 quotient = Abs((am - pm) * major + (pM - aM) * minor) * inverse;
  rounded = (quotient + platform::kHalfEvenShifter) - platform::kHalfEvenShifter;
  Mask4 half = Abs(quotient - rounded) > 0.5 - kHalfWayMargin;
  if (saturate) rounded = rounded > 32767.0 ? Splat(32767.0) : rounded;
  return half;
}

// WindowOffsetSum's loop, inlined into each instruction set's search.
[[gnu::always_inline]] inline bool WindowSum(const double* x, const double* y, std::size_t first,
                                             std::size_t last, std::size_t a, std::size_t b,
                                             std::int32_t limit, std::int64_t& sum) {
  const double ax = x[a], ay = y[a], bx = x[b], by = y[b];
  const double dx = std::fabs(bx - ax), dy = std::fabs(ay - by);
  const bool steep = dx <= dy;
  const double* minorOf = steep ? x : y;
  const double* majorOf = steep ? y : x;
  const double am = steep ? ax : ay, aM = steep ? ay : ax;
  const double bm = steep ? bx : by, bM = steep ? by : bx;
  const double major = bM - aM, minor = bm - am;
  // Blocks of four points; the last block is padded with the points after
  // `last`, whose offsets count as 0. Offsets are saturated only when the
  // limit lets a saturated one count (refinement's limit of 10 does not: an
  // offset above it fails the window whatever its size), and the two flags
  // are gathered apart, which keeps the whole blocks at 18 operations.
  const Doubles4 vam = Splat(am), vaM = Splat(aM), vmajor = Splat(major), vminor = Splat(minor);
  const Doubles4 inverse = Splat(1.0 / std::fabs(major));
  const Doubles4 ceiling = Splat(static_cast<double>(limit));
  const bool saturate = limit >= 32767;
  Doubles4 total = Splat(0.0);
  Mask4 halfWay = {0, 0, 0, 0}, above = {0, 0, 0, 0};
  std::size_t start = first;
  for (; start + 3 <= last; start += 4) {
    Doubles4 rounded;
    halfWay |= OffsetBlock(minorOf + start, majorOf + start, vam, vaM, vmajor, vminor, inverse,
                           saturate, rounded);
    above |= rounded > ceiling;
    total += rounded;
  }
  if (start <= last) {
    const Doubles4 lane = {0.0, 1.0, 2.0, 3.0};
    Mask4 inside = lane <= Splat(static_cast<double>(last - start));
    Doubles4 rounded;
    halfWay |= inside & OffsetBlock(minorOf + start, majorOf + start, vam, vaM, vmajor, vminor,
                                    inverse, saturate, rounded);
    above |= inside & (rounded > ceiling);
    total += inside ? rounded : Splat(0.0);
  }
  Mask4 flags = (halfWay & 1) | (above & 2);
  const std::int64_t flag = flags[0] | flags[1] | flags[2] | flags[3];
  if ((flag & 1) != 0 || dx + dy == 0.0) [[unlikely]] {
    // Rare: an exact half-way value, or a chord whose ends coincide.
    double whole = 0.0, most = 0.0;
    for (std::size_t p = first; p <= last; ++p) {
      double offset = dx + dy == 0.0
                          ? Saturated16(2.0 * (std::fabs(x[p] - ax) + std::fabs(y[p] - ay)))
                          : Saturated16(RoundHalfEvenUnchecked(
                                OffsetByFormula(am, aM, bm, bM, minorOf[p], majorOf[p])));
      whole += offset;
      most = std::max(most, offset);
    }
    if (most > static_cast<double>(limit)) return false;
    sum = static_cast<std::int64_t>(whole);
    return true;
  }
  if ((flag & 2) != 0) return false;
  sum = static_cast<std::int64_t>((total[0] + total[1]) + (total[2] + total[3]));
  return true;
}

// The cost of candidate c: the offsets of the points v1 + ⌊(c − v1)/2⌋ …
// c − 1 from the chord (v1, c) and of c + 1 … v3 − ⌊(v3 − c)/2⌋ from the
// chord (c, v3); none when one exceeds the limit.
[[gnu::always_inline]] inline bool CandidateCost(const double* x, const double* y, std::size_t v1,
                                                 std::size_t c, std::size_t v3, std::int32_t limit,
                                                 std::int64_t& total) {
  std::int64_t before = 0, after = 0;
  if (c > v1 && v1 + (c - v1) / 2 <= c - 1 &&
      !WindowSum(x, y, v1 + (c - v1) / 2, c - 1, v1, c, limit, before)) {
    return false;
  }
  if (v3 > c && c + 1 <= v3 - (v3 - c) / 2 &&
      !WindowSum(x, y, c + 1, v3 - (v3 - c) / 2, c, v3, limit, after)) {
    return false;
  }
  total = before + after;
  return true;
}

}  // namespace

LUMO_CHAIN_KERNEL
bool WindowOffsetSum(const double* x, const double* y, std::size_t first, std::size_t last,
                     std::size_t a, std::size_t b, std::int32_t limit, std::int64_t& sum) {
  return WindowSum(x, y, first, last, a, b, limit, sum);
}

LUMO_CHAIN_KERNEL
std::size_t BestVertex(const double* x, const double* y, std::size_t v1, std::size_t v2,
                       std::size_t v3, std::int32_t limit) {
  // v2 itself comes first; the forward candidates start at v2 again, whose
  // cost cannot be lower than itself, so they start one after it, and only
  // when v2 itself was within the limit (else that direction stops at once).
  std::int64_t bestCost = 0, candidateCost = 0;
  if (!CandidateCost(x, y, v1, v2, v3, limit, bestCost)) return v2;
  std::size_t best = v2;
  const std::size_t backward = (v2 - v1) / 4 + 2;
  for (std::size_t j = 1; j < backward && CandidateCost(x, y, v1, v2 - j, v3, limit, candidateCost);
       ++j) {
    if (candidateCost < bestCost) {
      bestCost = candidateCost;
      best = v2 - j;
    }
  }
  const std::size_t forward = (v3 - v2) / 4 + 2;
  for (std::size_t j = 1; j < forward && CandidateCost(x, y, v1, v2 + j, v3, limit, candidateCost);
       ++j) {
    if (candidateCost < bestCost) {
      bestCost = candidateCost;
      best = v2 + j;
    }
  }
  return best;
}

LUMO_CHAIN_KERNEL
bool RadialDeviations(const double* x, const double* y, std::size_t first, std::size_t count,
                      double cx, double cy, double radius, std::int32_t limit,
                      std::int32_t largeLimit, std::int32_t* out) {
  const double* px = x + first;
  const double* py = y + first;
  std::int32_t failures = 0;
  for (std::size_t j = 0; j < count; ++j) {
    double dx = px[j] - cx;
    double dy = py[j] - cy;
    double r = RoundHalfEvenUnchecked(std::sqrt(dx * dx + dy * dy) - radius);
    r = r < -1.0e6 ? -1.0e6 : (r > 1.0e6 ? 1.0e6 : r);
    auto deviation = static_cast<std::int32_t>(r);
    std::int32_t size = deviation < 0 ? -deviation : deviation;
    out[j] = deviation;
    failures |= (size > limit) | ((size >= 8) & (size > largeLimit));
  }
  return failures == 0;
}

// |P − C| is the double square root of the integer d2 = |P − C|² (exact below
// 2^53), and rnd(|P − C| − R) ≤ L exactly when |P − C| < R + L + 1/2, i.e.
// d2 ≤ (R + L)² + (R + L): the square of a half-way value is an integer and
// a quarter, which d2 never equals, and the nearest integers lie so far from
// it (|P − C| differs from R + L + 1/2 by at least 2^-23 below 2^20) that the
// rounding of the square root and the subtraction, below 2^-31, cannot cross
// it. Likewise rnd(|P − C| − R) ≥ −L exactly when d2 ≥ m² + m + 1 with m = R −
// L − 1 (no lower bound when m < 0). A coordinate difference of 2^20 or more
// makes d2 ≥ 2^40 > hi whatever its rounding, which is right, as such a point
// deviates far beyond L.
RingBounds DeviationBounds(std::int64_t radius, std::int64_t limit) {
  const std::int64_t outer = radius + limit, inner = radius - limit - 1;
  RingBounds ring;
  ring.hi = static_cast<double>(outer * outer + outer);
  ring.lo = inner >= 0 ? static_cast<double>(inner * inner + inner + 1) : 0.0;
  return ring;
}

LUMO_CHAIN_KERNEL
bool WithinRing(const double* x, const double* y, std::size_t first, std::size_t count, double cx,
                double cy, RingBounds ring) {
  const double* px = x + first;
  const double* py = y + first;
  std::int32_t outside = 0;
  for (std::size_t j = 0; j < count; ++j) {
    double dx = px[j] - cx, dy = py[j] - cy;
    double squared = dx * dx + dy * dy;
    outside |= (squared < ring.lo) | (squared > ring.hi);
  }
  return outside == 0;
}

LUMO_CHAIN_KERNEL
std::size_t FarthestFromChord(const double* x, const double* y, std::size_t a, std::size_t b,
                              double* scratch) {
  const double ax = x[a], ay = y[a];
  const double dx = x[b] - ax, dy = y[b] - ay;
  const std::size_t count = b - a - 1;
  // The quotient is an integer division truncated towards zero; the
  // numerators stay far below 2^53 and the divisors below 2^26, so the
  // correctly rounded double quotient truncates to the same integer.
  if (std::fabs(dx) <= std::fabs(dy)) {
    const double extent = std::fabs(dy);
    for (std::size_t j = 0; j < count; ++j) {
      double across = std::trunc(std::fabs(y[a + 1 + j] - ay) * dx / extent);
      scratch[j] = 8.0 * std::fabs(ax + across - x[a + 1 + j]);
    }
  } else {
    const double extent = std::fabs(dx);
    for (std::size_t j = 0; j < count; ++j) {
      double across = std::trunc(std::fabs(x[a + 1 + j] - ax) * dy / extent);
      scratch[j] = 8.0 * std::fabs(ay + across - y[a + 1 + j]);
    }
  }
  std::size_t farthest = 0;
  double largest = -1.0;
  for (std::size_t j = 0; j < count; ++j) {
    if (scratch[j] >= largest) {
      largest = scratch[j];
      farthest = j;
    }
  }
  return a + 1 + farthest;
}

}  // namespace chainer::kernels
