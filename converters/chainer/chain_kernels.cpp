// Chainer's vectorizable inner loops. Each is built for AVX2 and for the
// baseline instruction set; the loader picks the one the processor runs.
#include "converters/chainer/chain_kernels.h"

#include <cmath>

#if defined(__x86_64__) && defined(__GNUC__)
#define LUMO_CHAIN_KERNEL __attribute__((target_clones("avx2", "default")))
#else
#define LUMO_CHAIN_KERNEL
#endif

namespace chainer::kernels {
namespace {

constexpr double kShifter = 6755399441055744.0;  // 1.5 · 2^52

// Nearest integer, ties to even, for |value| < 2^51 (the default rounding
// mode rounds the sum to an integer).
inline double RoundEven(double value) { return (value + kShifter) - kShifter; }

inline double Saturated16(double value) { return value > 32767.0 ? 32767.0 : value; }

}  // namespace

LUMO_CHAIN_KERNEL
void ScaledLengths(const double* x, const double* y, std::size_t first, std::size_t count,
                   std::size_t span, double* out) {
  const double* x0 = x + first;
  const double* y0 = y + first;
  const double* x1 = x + first + span;
  const double* y1 = y + first + span;
  for (std::size_t j = 0; j < count; ++j) {
    double dx = x1[j] - x0[j];
    double dy = y1[j] - y0[j];
    out[j] = RoundEven(1000.0 * std::sqrt(dx * dx + dy * dy));
  }
}

LUMO_CHAIN_KERNEL
void HeronHeights(const double* a, const double* b, const double* c, std::size_t count,
                  std::int16_t* out) {
  for (std::size_t j = 0; j < count; ++j) {
    double sideA = a[j], sideB = b[j], sideC = c[j];
    // p = ⌊(a + b + c) / 2⌋: the sum is an integer, its half an integer or
    // one and a half, which a quarter less rounds down.
    double p = RoundEven((sideA + sideB + sideC) * 0.5 - 0.25);
    double product = p * std::fabs(p - sideA) * std::fabs(p - sideB) * std::fabs(p - sideC);
    double height = Saturated16(RoundEven(2.0 * std::sqrt(product) / sideC / 1000.0));
    bool flat = sideA + sideB == sideC || sideC == 0.0;
    out[j] = static_cast<std::int16_t>(flat ? 0.0 : height);
  }
}

LUMO_CHAIN_KERNEL
bool SumOffsets(const double* x, const double* y, std::size_t first, std::size_t last, double ax,
                double ay, double bx, double by, std::int32_t limit, std::int32_t* scratch,
                std::int64_t& sum) {
  if (last < first) {
    sum = 0;
    return true;
  }
  const std::size_t count = last - first + 1;
  const double* px = x + first;
  const double* py = y + first;
  const double dx = std::fabs(bx - ax);
  const double dy = std::fabs(ay - by);
  if (dx == 0.0 && dy == 0.0) {
    for (std::size_t j = 0; j < count; ++j) {
      scratch[j] = static_cast<std::int32_t>(
          Saturated16(2.0 * (std::fabs(px[j] - ax) + std::fabs(py[j] - ay))));
    }
  } else if (dx <= dy) {
    const double across = bx - ax, along = by - ay;
    for (std::size_t j = 0; j < count; ++j) {
      double t = (py[j] - ay) / along;
      scratch[j] =
          static_cast<std::int32_t>(Saturated16(RoundEven(std::fabs(ax + t * across - px[j]))));
    }
  } else {
    const double across = by - ay, along = bx - ax;
    for (std::size_t j = 0; j < count; ++j) {
      double t = (px[j] - ax) / along;
      scratch[j] =
          static_cast<std::int32_t>(Saturated16(RoundEven(std::fabs(ay + t * across - py[j]))));
    }
  }
  std::int64_t total = 0;
  std::int32_t largest = 0;
  for (std::size_t j = 0; j < count; ++j) {
    total += scratch[j];
    largest = largest > scratch[j] ? largest : scratch[j];
  }
  if (largest > limit) return false;
  sum = total;
  return true;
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
    double r = RoundEven(std::sqrt(dx * dx + dy * dy) - radius);
    r = r < -1.0e6 ? -1.0e6 : (r > 1.0e6 ? 1.0e6 : r);
    auto deviation = static_cast<std::int32_t>(r);
    std::int32_t size = deviation < 0 ? -deviation : deviation;
    out[j] = deviation;
    failures |= (size > limit) | ((size >= 8) & (size > largeLimit));
  }
  return failures == 0;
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
