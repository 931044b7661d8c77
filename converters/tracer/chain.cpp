// Chain helpers: centres, base width, loop closure.
#include "converters/tracer/chain.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "converters/tracer/geometry.h"

namespace tracer {

void Chain::Recentre() {
  std::copy(m_points.begin() + m_first, m_points.begin() + m_first + m_count, m_points.begin());
  m_first = 0;
}

void Chain::PopFront(int k) {
  k = std::min(k, m_count);
  m_first += k;
  m_count -= k;
  if (m_count == 0) m_first = 0;
}

void Chain::Keep(int from, int n) {
  from = std::clamp(from, 0, m_count);
  n = std::clamp(n, 0, m_count - from);
  m_first += from;
  m_count = n;
}

void Chain::Reverse() {
  std::reverse(m_points.begin() + m_first, m_points.begin() + m_first + m_count);
  m_direction = (m_direction + 128) & 255;
}

void ComputeCentres(Chain& chain) {
  int n = chain.Size();
  if (n == 0) return;
  if (n == 1) {
    ChainPoint& p = chain[0];
    p.cx = (p.x1 + p.x2 + 1) >> 1;
    p.cy = (p.y1 + p.y2 + 1) >> 1;
    return;
  }
  // Each centre is the mean of the side points of its two neighbours (the
  // point itself stands in for a missing one); the neighbours' side sums
  // are carried along, since the centres are recomputed after every change
  // to a chain.
  ChainPoint* p = &chain[0];
  int sxBefore = p[0].x1 + p[0].x2, syBefore = p[0].y1 + p[0].y2;
  int sxHere = sxBefore, syHere = syBefore;
  for (int i = 0; i < n; ++i) {
    const ChainPoint& b = p[i == n - 1 ? n - 1 : i + 1];
    const int sxAfter = b.x1 + b.x2, syAfter = b.y1 + b.y2;
    p[i].cx = (sxBefore + sxAfter + 2) >> 2;
    p[i].cy = (syBefore + syAfter + 2) >> 2;
    sxBefore = sxHere;
    syBefore = syHere;
    sxHere = sxAfter;
    syHere = syAfter;
  }
}

void ComputeEndCentres(Chain& chain) {
  const int n = chain.Size();
  if (n <= 2) {
    ComputeCentres(chain);
    return;
  }
  auto centre = [&](int at, int neighbour) {
    ChainPoint& p = chain[at];
    const ChainPoint& q = chain[neighbour];
    p.cx = (p.x1 + p.x2 + q.x1 + q.x2 + 2) >> 2;
    p.cy = (p.y1 + p.y2 + q.y1 + q.y2 + 2) >> 2;
  };
  centre(0, 1);
  centre(n - 1, n - 2);
}

int EstimateBaseWidth(const Chain& chain) {
  std::array<int, 129> histogram{};
  for (int i = 0; i < chain.Size(); ++i) {
    int bucket = (chain[i].w + 4) >> 3;
    if (bucket >= 0 && bucket < 128) ++histogram[static_cast<std::size_t>(bucket)];
  }
  int best = -1;
  int bestScore = 0;
  for (int k = 1; k <= 40; ++k) {
    auto at = [&](int i) { return histogram[static_cast<std::size_t>(i)]; };
    int score = at(k - 1) + 2 * at(k) + at(k + 1);
    if (score > bestScore + bestScore / 8 && score > 0) {
      best = k;
      bestScore = score;
    }
  }
  if (best < 0) return 8;
  long sum = 0;
  long count = 0;
  for (int k = best - 1; k <= best + 1; ++k) {
    sum += long(k) * histogram[static_cast<std::size_t>(k)];
    count += histogram[static_cast<std::size_t>(k)];
  }
  if (count == 0) return 8;
  return std::max(8, RoundHalfEvenToInt(8.0 * double(sum) / double(count)));
}

bool IsClosedChain(const Chain& chain) {
  int n = chain.Size();
  if (n <= 12) return false;
  const ChainPoint& a = chain[0];
  const ChainPoint& b = chain[n - 1];
  return Manhattan(a.x1 - b.x1, a.y1 - b.y1) < 24 || Manhattan(a.x2 - b.x2, a.y2 - b.y2) < 24;
}

LoopResult CloseLoop(Chain& chain) {
  int n = chain.Size();
  if (n < 12) return LoopResult::kOpen;
  const ChainPoint first = chain[0];
  int found = -1;
  for (int i = n - 1; i >= n / 2; --i) {
    if (Manhattan(chain[i].x1 - first.x1, chain[i].y1 - first.y1) <= 16) {
      found = i;
      break;
    }
  }
  if (found < 0) return LoopResult::kOpen;
  int nearest = found;
  int nearestDistance = 1 << 30;
  for (int i = found; i >= 0 && i > found - (n / 16 + 5); --i) {
    int d = Manhattan(chain[i].cx - first.cx, chain[i].cy - first.cy);
    if (d < nearestDistance) {
      nearestDistance = d;
      nearest = i;
    }
  }
  chain.Truncate(nearest + 1);
  if (chain.Size() < 4) return LoopResult::kFailed;
  // Join the new last point to the first. Up to 24 eighths one averaged
  // point suffices; a wider return gap is bridged by points spaced at most
  // two pixels apart along the straight line from the last point to the
  // first, so that the record's step limit holds and the ring's outline
  // stays smooth for the circle fit.
  const ChainPoint last = chain.Back();
  int steps = std::max(1, (nearestDistance + 15) / 16);
  for (int s = 1; s <= steps; ++s) {
    ChainPoint p = first;
    if (s < steps || nearestDistance > 24) {
      double t = double(s) / double(steps + (nearestDistance > 24 ? 1 : 0));
      p.x1 = last.x1 + RoundHalfEvenToInt(t * (first.x1 - last.x1));
      p.y1 = last.y1 + RoundHalfEvenToInt(t * (first.y1 - last.y1));
      p.x2 = last.x2 + RoundHalfEvenToInt(t * (first.x2 - last.x2));
      p.y2 = last.y2 + RoundHalfEvenToInt(t * (first.y2 - last.y2));
    } else {
      p.x1 = (first.x1 + last.x1) / 2;
      p.y1 = (first.y1 + last.y1) / 2;
      p.x2 = (first.x2 + last.x2) / 2;
      p.y2 = (first.y2 + last.y2) / 2;
    }
    p.w = first.w;
    p.ww = first.ww;
    if (!chain.PushBack(p)) break;
  }
  ComputeCentres(chain);
  return LoopResult::kClosed;
}

}  // namespace tracer
