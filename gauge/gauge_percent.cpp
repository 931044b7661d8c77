// The percentage rule of the progress window.
#include "gauge/gauge_percent.h"

#include <cstdint>

namespace gauge {

int PercentOf(int pos, int low, int high) {
  const std::int64_t width = std::int64_t{high} - low;
  if (width == 0) return 0;
  // 64 bits hold (pos - low) * 100 for every 32-bit range.
  const std::int64_t percent = (std::int64_t{pos} - low) * 100 / width;
  if (percent == 100) return 100;
  return static_cast<int>(percent % 100);
}

}  // namespace gauge
