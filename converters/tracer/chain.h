// The point chain: one traced stroke as a sequence of cross-sections, each
// given by its two side points, with the helpers every stage uses on it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "converters/tracer/zeroed_buffer.h"

namespace tracer {

// One cross-section of a stroke. Coordinates are eighths of a pixel relative
// to the tile (x from its left column, y upwards from its bottom row); side 1
// and side 2 keep their roles along the whole chain. Held as 32-bit values so
// that a stroke handed over from far away cannot overflow inside a tile.
struct ChainPoint {
  int x1 = 0, y1 = 0;     // side 1: one border of the line
  int x2 = 0, y2 = 0;     // side 2: the opposite border
  int w = 0;              // width of the cross-section, eighths
  int ww = 0;             // working width: a copy of w that smoothing may change
  int cx = 0, cy = 0;     // centre, filled by ComputeCentres
  std::uint8_t mark = 0;  // mark byte stored with the point in its record
};

// Fixed buffer of chain points with a movable start, so that trimming either
// end is cheap. Capacity 30000 points; a stroke built from it may hold at most
// 29000 (the record's limit).
class Chain {
 public:
  static constexpr int kCapacity = 30000;
  static constexpr int kMaxStrokePoints = 29000;

  Chain() : m_points(kCapacity) {}

  int Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  bool Full() const { return m_count >= kCapacity; }
  ChainPoint& operator[](int i) { return m_points[static_cast<std::size_t>(m_first + i)]; }
  const ChainPoint& operator[](int i) const {
    return m_points[static_cast<std::size_t>(m_first + i)];
  }
  ChainPoint& Back() { return (*this)[m_count - 1]; }
  const ChainPoint& Back() const { return (*this)[m_count - 1]; }
  ChainPoint& Front() { return (*this)[0]; }

  // Point k counted from one end of the chain (0 the end point itself):
  // from the first point on, or from the last one back. The end stages work
  // on either end this way instead of reversing the whole chain.
  ChainPoint& FromEnd(bool atStart, int k) { return (*this)[atStart ? k : m_count - 1 - k]; }
  const ChainPoint& FromEnd(bool atStart, int k) const {
    return (*this)[atStart ? k : m_count - 1 - k];
  }
  void PopEnd(bool atStart, int k = 1) {
    if (atStart) {
      PopFront(k);
    } else {
      PopBack(k);
    }
  }

  void Clear() {
    m_first = 0;
    m_count = 0;
  }
  // Appends a point; false (and nothing appended) when the chain is full.
  // Inline: the tracer appends every point it walks.
  bool PushBack(const ChainPoint& p) {
    if (m_count >= kCapacity) return false;
    if (m_first + m_count >= kCapacity) Recentre();
    m_points[static_cast<std::size_t>(m_first + m_count)] = p;
    ++m_count;
    return true;
  }
  // Appends a point as the buffer holds it, for the caller to fill every
  // field of in place; nullptr (nothing appended) when the chain is full.
  ChainPoint* AppendInPlace() {
    if (m_count >= kCapacity) return nullptr;
    if (m_first + m_count >= kCapacity) Recentre();
    return &m_points[static_cast<std::size_t>(m_first + m_count++)];
  }
  // Makes the chain n points long (at most the capacity) from the start of
  // the buffer and returns its first point, for filling a whole chain at
  // once.
  ChainPoint* Assign(int n) {
    m_first = 0;
    m_count = n < 0 ? 0 : n > kCapacity ? kCapacity : n;
    return m_points.data();
  }
  void PopBack(int k = 1) { m_count = k >= m_count ? 0 : m_count - k; }
  void PopFront(int k = 1);
  void Truncate(int n) {
    if (n < m_count) m_count = n < 0 ? 0 : n;
  }
  // Keeps points [from, from + n).
  void Keep(int from, int n);
  // Reverses the order of the points (`ReverseChain`) and turns the trace's
  // current direction by half a turn.
  void Reverse();
  int Direction() const { return m_direction; }
  void SetDirection(int code) { m_direction = code & 255; }

 private:
  // Moves the points to the start of the array, making room behind them.
  void Recentre();
  ZeroedBuffer<ChainPoint> m_points;
  int m_first = 0;
  int m_count = 0;
  int m_direction = 0;
};

// Fills the centre fields: the smoothed midpoint of the sides of each point's
// two neighbours (the first and last point use themselves and their one
// neighbour).
void ComputeCentres(Chain& chain);
// The same when the chain has only lost points at its ends since its
// centres were last computed: only the two end points have new neighbours,
// so only their centres are computed again.
void ComputeEndCentres(Chain& chain);

// The base width of a chain, eighths, at least 8: the mean width around the
// most frequent width (buckets by pixel, a later bucket must beat the best by
// more than an eighth of its score).
int EstimateBaseWidth(const Chain& chain);

enum class LoopResult { kOpen, kClosed, kFailed };
// Closes a chain that returns to its start: cuts it where it comes nearest to
// the first point and joins the two ends.
LoopResult CloseLoop(Chain& chain);

// True when the chain's ends meet (the closed test of records).
bool IsClosedChain(const Chain& chain);

}  // namespace tracer
