// The inner loops of Chainer over whole ranges of points, written so that the
// compiler vectorizes them: scaled side lengths, triangle heights, axis
// offsets from a chord and radial deviations from a circle.
//
// They compute exactly what the per-point formulas compute: every operation
// is one correctly rounded IEEE operation in the same order (coordinates are
// integers held exactly in doubles), rounding to nearest-even is done by
// adding and taking away 1.5·2^52, and the library is built without
// floating-point contraction, so a fused multiply-add never changes a result.
// Where a loop computes a value another way (the axis offsets, from an exact
// cross product), it says why the rounded result is the same.
// The measuring passes and the vertex refinement are most of Chainer's time;
// with these loops (AVX2 where the processor has it) 100,000 strokes of 50 to
// 500 points took 9.3 s instead of 23.0 s (bench/chainer_bench.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace chainer::kernels {

// out[j] = rnd(1000·|P(first + j) P(first + j + span)|) for j < count.
void ScaledLengths(const std::int32_t* x, const std::int32_t* y, std::size_t first,
                   std::size_t count, std::size_t span, double* out);

// The height over side c of the triangle with sides a, b, c (each scaled by
// 1000, Heron's formula), rounded and saturated to 16 bits; 0 when a + b = c
// or c = 0. For j < count: out[j] from a[j], b[j], c[j].
void HeronHeights(const double* a, const double* b, const double* c, std::size_t count,
                  std::int16_t* out);

// The axis offsets of points first … last (first ≤ last) from the chord
// between points a and b, rounded and saturated to 16 bits: false when one
// exceeds `limit`, otherwise their sum in `sum`. x and y must be readable for
// 3 points after `last`, and coordinates lie below 2^20 in size.
bool WindowOffsetSum(const double* x, const double* y, std::size_t first, std::size_t last,
                     std::size_t a, std::size_t b, std::int32_t limit, std::int64_t& sum);

// Vertex refinement's search for the best position of vertex v2 between its
// neighbours v1 < v2 < v3. The cost of a candidate c is the sum of the
// offsets of the points v1 + ⌊(c − v1)/2⌋ … c − 1 from the chord (v1, c) and
// of c + 1 … v3 − ⌊(v3 − c)/2⌋ from the chord (c, v3). Candidates are c = v2,
// v2 − 1, … (⌊(v2 − v1)/4⌋ + 2 of them), then v2, v2 + 1, … (⌊(v3 − v2)/4⌋ + 2);
// in each direction the first candidate with an offset above `limit` ends
// it. The cheapest candidate wins, the first of equal costs. x and y must be
// readable for 3 points after v3.
std::size_t BestVertex(const double* x, const double* y, std::size_t v1, std::size_t v2,
                       std::size_t v3, std::int32_t limit);

// out[j] = rnd(|P(first + j) − C| − R) for j < count (signed radial
// deviation). True when every |r| ≤ `limit` and every |r| ≥ 8 is also ≤
// `largeLimit` (the arc's first test).
bool RadialDeviations(const double* x, const double* y, std::size_t first, std::size_t count,
                      double cx, double cy, double radius, std::int32_t limit,
                      std::int32_t largeLimit, std::int32_t* out);

// The squared distances that a deviation rnd(|P − C| − R) within ±limit
// allows: P passes exactly when lo ≤ |P − C|² ≤ hi (integers), for a radius R
// below 2^20. No square root is needed to tell whether a deviation is small.
struct RingBounds {
  double lo = 0.0;
  double hi = 0.0;
};
RingBounds DeviationBounds(std::int64_t radius, std::int64_t limit);

// True when every point first … first + count − 1 lies within `ring` of the
// centre (cx, cy).
bool WithinRing(const double* x, const double* y, std::size_t first, std::size_t count, double cx,
                double cy, RingBounds ring);

// The point strictly between a and b farthest from the chord a–b measured
// along the chord's minor axis in whole units: for a steep chord (|dx| ≤
// |dy|) 8·|A.x + trunc(|P.y − A.y|·dx / |dy|) − P.x|, for a flat one the same
// with x and y exchanged; the last of equal maxima. `scratch` holds b − a − 1
// values; b > a + 1 and the chord's main extent is not 0.
std::size_t FarthestFromChord(const double* x, const double* y, std::size_t a, std::size_t b,
                              double* scratch);

}  // namespace chainer::kernels
