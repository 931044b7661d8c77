// The percentage the progress window shows for a position in its range.
#pragma once

namespace gauge {

// (pos - low) * 100 / (high - low), truncated toward zero and computed
// without overflow for any 32-bit range; exactly 100 is shown as it is,
// anything else modulo 100 (keeping its sign), so 150 of 0 … 100 shows 50.
// A range of zero width shows 0.
int PercentOf(int pos, int low, int high);

}  // namespace gauge
