// Seed search and stroke tracing: from a short black run, two border
// followers walk along the white pixels flanking the stroke, one on each
// side; the chain of cross-sections is then cleaned, re-measured, cut,
// judged and recorded.
#include <algorithm>
#include <cmath>

#include "converters/tracer/tile_engine.h"
#include "converters/tracer/walks.h"

namespace tracer {

namespace {

constexpr int kDirX[4] = {0, 1, 0, -1};  // 0 up, 1 right, 2 down, 3 left
constexpr int kDirY[4] = {1, 0, -1, 0};

struct Follower {
  int x = 0;
  int y = 0;
  int heading = 0;
  bool rightHand = true;  // keeps the stroke on its right hand
};

}  // namespace

int TileEngine::NextRunStart(int y, int from, int to) const {
  // 64 pixels at a time: a candidate is black, untraced, with a white
  // left neighbour.
  if (from > to) return -1;
  const std::uint8_t* row = m_work.Row(y);
  const std::uint8_t* traced = m_traced.Row(y);
  std::uint64_t previous = from >= 64 ? TileBitmap::LoadWord(row, (from >> 6) - 1) : 0;
  for (int w = from >> 6; w <= (to >> 6); ++w) {
    const std::uint64_t black = TileBitmap::LoadWord(row, w);
    std::uint64_t starts = black & ~((black >> 1) | (previous << 63));
    previous = black;
    if (!starts) continue;
    starts &= ~TileBitmap::LoadWord(traced, w);
    if (w == (from >> 6)) starts &= ~std::uint64_t(0) >> (from & 63);
    if (starts) {
      const int x = 64 * w + __builtin_clzll(starts);
      return x <= to ? x : -1;
    }
  }
  return -1;
}

void TileEngine::TransposeWork() {
  // 8 x 8 blocks of bits are transposed with the shift-and-mask exchange
  // of 64-bit words: a column of the tile becomes a row of m_columns, its
  // bit i the pixel of bitmap row i (row 0 the top margin row). Eight rows
  // that are white across 64 columns are passed over whole.
  m_columns.fill(0);
  const std::uint8_t* bits = m_work.Data();
  constexpr int rb = TileBitmap::kRowBytes;
  for (int rowBlock = 0; rowBlock < TileBitmap::kRows; rowBlock += 8) {
    const int rows = std::min(8, TileBitmap::kRows - rowBlock);
    for (int word = 0; word < TileBitmap::kRowWords; ++word) {
      std::uint64_t any = 0;
      for (int r = 0; r < rows; ++r) any |= TileBitmap::LoadWord(bits + (rowBlock + r) * rb, word);
      if (!any) continue;
      for (int byte = 8 * word; byte < 8 * word + 8; ++byte) {
        std::uint64_t block = 0;
        for (int r = 0; r < rows; ++r) {
          block |= std::uint64_t(bits[(rowBlock + r) * rb + byte]) << (8 * (7 - r));
        }
        if (!block) continue;
        // Transpose: afterwards byte c (from the top) holds column c of the
        // block, its high bit the block's first row.
        std::uint64_t t = (block ^ (block >> 7)) & 0x00AA00AA00AA00AAull;
        block ^= t ^ (t << 7);
        t = (block ^ (block >> 14)) & 0x0000CCCC0000CCCCull;
        block ^= t ^ (t << 14);
        t = (block ^ (block >> 28)) & 0x00000000F0F0F0F0ull;
        block ^= t ^ (t << 28);
        for (int c = 0; c < 8; ++c) {
          const int column = 8 * byte + c;
          m_columns[static_cast<std::size_t>(column * kColumnBytes + rowBlock / 8)] =
              std::uint8_t(block >> (8 * (7 - c)));
        }
      }
    }
  }
}

int TileEngine::NextColumnRunStart(int x, int from, int to) const {
  // On the transposed work bitmap, down a column is along a row: 64 rows at
  // a time, as NextRunStart does. The traced mask is looked up at the
  // candidates only.
  if (x < 0 || x >= 640 || from > 482 || from < to) return -1;
  const std::uint8_t* column = &m_columns[static_cast<std::size_t>(x * kColumnBytes)];
  const int first = TileBitmap::RowIndex(from), last = TileBitmap::RowIndex(std::max(to, -1));
  std::uint64_t previous = first >= 64 ? TileBitmap::LoadWord(column, (first >> 6) - 1) : 0;
  for (int w = first >> 6; w <= (last >> 6); ++w) {
    const std::uint64_t black = TileBitmap::LoadWord(column, w);
    std::uint64_t starts = black & ~((black >> 1) | (previous << 63));
    previous = black;
    if (w == (first >> 6)) starts &= ~std::uint64_t(0) >> (first & 63);
    while (starts) {
      const int lead = __builtin_clzll(starts);
      const int row = 64 * w + lead;
      if (row > last) return -1;
      const int y = 482 - row;
      if (!TracedAt(x, y)) return y;
      starts &= ~(std::uint64_t(1) << (63 - lead));
    }
  }
  return -1;
}

CrossResult TileEngine::CrossSection(int x, int y, int code, int limit, int offsetLimit) const {
  CrossResult r;
  DirectionWalk walk(x, y, code);
  int steps = 0;
  bool black = false;
  bool slipped = false;
  while (steps < limit) {
    walk.Step();
    ++steps;
    if (Black(walk.X(), walk.Y())) {
      black = true;
      break;
    }
    // A diagonal step between two black pixels that touch at a corner has
    // crossed a thin line: that counts as meeting it, one pixel wide.
    if (Black(walk.MidX(), walk.MidY())) {
      black = slipped = true;
      break;
    }
  }
  r.firstX = slipped ? walk.MidX() : walk.X();
  r.firstY = slipped ? walk.MidY() : walk.Y();
  r.farX = walk.X();
  r.farY = walk.Y();
  if (!black || (offsetLimit >= 0 && steps > offsetLimit)) return r;
  r.steps = steps;
  if (slipped) {
    r.width = 1;
    r.traced = TracedAt(walk.MidX(), walk.MidY()) ? 1 : 0;
    return r;
  }
  while (steps <= limit && Black(walk.X(), walk.Y())) {
    ++r.width;
    if (TracedAt(walk.X(), walk.Y())) ++r.traced;
    walk.Step();
    ++steps;
  }
  r.farX = walk.X();
  r.farY = walk.Y();
  return r;
}

int TileEngine::RunLength(int x, int y, int code, int limit) const {
  if (limit <= 33) {
    // The measurements' runs (at most 31 pixels) read the walk table; away
    // from the stored area's edges without bounds tests.
    const WalkOffsets& walk = WalkTable()[static_cast<std::size_t>(code & 255)];
    int count = 0;
    if (x >= 33 && x <= 639 - 33 && y >= -1 + 33 && y <= 482 - 33) {
      while (count < limit &&
             m_work.TestUnchecked(x + walk.at[static_cast<std::size_t>(count)][0],
                                  y + walk.at[static_cast<std::size_t>(count)][1])) {
        ++count;
      }
    } else {
      while (count < limit && Black(x + walk.at[static_cast<std::size_t>(count)][0],
                                    y + walk.at[static_cast<std::size_t>(count)][1])) {
        ++count;
      }
    }
    return count;
  }
  DirectionWalk walk(x, y, code);
  int count = 0;
  while (count < limit && Black(walk.X(), walk.Y())) {
    ++count;
    walk.Step();
  }
  return count;
}

void TileEngine::SeedSearch(int pass) {
  const int stride = pass == 1 ? 8 : 4;
  // Horizontal scan: seeds are the left ends of runs of at most 20 pixels.
  bool first = true;
  for (int y = 474; y >= 26; y -= stride, first = false) {
    const int xEnd = 7 + (first ? 480 : 464);
    for (int x = NextRunStart(y, 7, xEnd - 1); x >= 0; x = NextRunStart(y, x + 1, xEnd - 1)) {
      int xe = x;
      bool traced = false;
      while (Black(xe + 1, y) && xe - x < 21) {
        ++xe;
        if (TracedAt(xe, y)) traced = true;
      }
      if (xe - x >= 20) {
        // A run longer than 20 pixels: skip it whole.
        while (Black(xe + 1, y)) ++xe;
        x = xe;
        continue;
      }
      if (traced) continue;
      TraceStroke(x, y, false, xe, pass);
    }
  }
  // Vertical scan: the top ends of vertical runs.
  first = true;
  for (int x = 6; x <= 486; x += stride, first = false) {
    const int yEnd = 473 - (first ? 448 : 432);
    for (int y = NextColumnRunStart(x, 473, yEnd + 1); y >= 0;
         y = NextColumnRunStart(x, y - 1, yEnd + 1)) {
      int ye = y;
      bool traced = false;
      while (Black(x, ye - 1) && y - ye < 21) {
        --ye;
        if (TracedAt(x, ye)) traced = true;
      }
      if (y - ye >= 20) {
        while (Black(x, ye - 1)) --ye;
        y = ye;
        continue;
      }
      if (traced) continue;
      TraceStroke(x, y, true, ye, pass);
    }
  }
}

// Seed acceptance is written for a horizontal seed: a run going right (+u)
// from a white pixel on its left, "above" being +v. A vertical seed runs down
// from a white pixel above it; it is mapped onto the same frame by
// (u, v) -> (-v, -u) relative to the seed pixel, codes by c -> 192 - c.
bool TileEngine::AcceptSeed(int x, int y, bool vertical, int runEnd) {
  auto px = [&](int u, int v) {
    return vertical ? std::pair{x - v, y - u} : std::pair{x + u, y + v};
  };
  auto black = [&](int u, int v) {
    auto [gx, gy] = px(u, v);
    return Black(gx, gy);
  };
  auto code = [&](int localCode) { return vertical ? (192 - localCode) & 255 : localCode & 255; };
  const int runPixels = vertical ? y - runEnd : runEnd - x;
  const int w = 8 * runPixels;
  // The run must continue the stroke above and below, and not be the
  // bottom or top edge of a wider black area. The continuation may also lie
  // diagonally before the run's start: a thin line rising to the left steps
  // one pixel back on every row, and without this it would get no seed.
  if (black(-2, 1) && black(-1, 1) && black(0, 1)) return false;
  if (!black(-1, 1) && !black(0, 1) && !black(1, 1)) return false;
  if (black(-2, -1) && black(-1, -1) && black(0, -1)) return false;
  if (!black(-1, -1) && !black(0, -1) && !black(1, -1) && !black(2, -1) && !black(3, -1))
    return false;
  const auto centre = px(w / 16, 0);
  const int centreX = centre.first, centreY = centre.second;
  const auto side1 = px(-1, 0);
  const int side1X = side1.first, side1Y = side1.second;

  auto minimalWidth = [&](int& cross) {
    auto distanceAt = [&](int localCode) {
      int gc = code(localCode);
      DirectionWalk walk(x, y, gc);
      for (int s = 0; s < 30 && Black(walk.X(), walk.Y()); ++s) walk.Step();
      return Length(8 * (walk.X() - centreX), 8 * (walk.Y() - centreY));
    };
    int best = distanceAt(64);
    cross = 64;
    const int sweeps[2][4] = {{48, 32, 16, 0}, {80, 96, 112, 128}};
    for (const auto& sweep : sweeps) {
      int taken = 0;
      int last = 0;
      for (int c : sweep) {
        last = distanceAt(c);
        ++taken;
        if (last <= best) {
          best = last;
          cross = c;
        } else if (last > best + 4) {
          break;
        }
      }
      if (taken == 4 && last < best + 4) return false;
    }
    cross = code(cross);
    return true;
  };

  int cross = 0;
  if (w >= 24) {
    if (!minimalWidth(cross)) return false;
  } else {
    int longest = -1;
    int line = 0;
    for (int c = 0; c < 256; c += 16) {
      int run = RunLength(centreX, centreY, c, 30);
      if (run >= longest) {
        longest = run;
        line = c;
      }
    }
    int lineLocal = vertical ? (192 - line) & 255 : line;
    cross = code((lineLocal + 64) & 127);
    if (CrossSection(side1X, side1Y, cross, 31, -1).width > 3) {
      if (!minimalWidth(cross)) return false;
    }
  }
  CrossResult section = CrossSection(side1X, side1Y, cross, 2 * w + 4, w / 8 + 2);
  if (section.width == 0) return false;
  const int w0 = Length(8 * (section.farX - side1X), 8 * (section.farY - side1Y));
  int midX = PixelOf(4 * (side1X + section.farX));
  int midY = PixelOf(4 * (side1Y + section.farY));
  if (!Black(midX, midY) && section.width == 1) {
    // Across a one-pixel diagonal line the midpoint of the sides is a pixel
    // corner; the line's own pixel stands for it.
    midX = section.firstX;
    midY = section.firstY;
  }
  if (!Black(midX, midY)) return false;
  int need = w0 / 16 + 1;
  if (RunLength(midX, midY, cross + 64, 30) < need ||
      RunLength(midX, midY, cross - 64, 30) < need) {
    return false;
  }
  m_chain.Clear();
  ChainPoint p;
  p.x1 = 8 * side1X;
  p.y1 = 8 * side1Y;
  p.x2 = 8 * section.farX;
  p.y2 = 8 * section.farY;
  p.w = p.ww = w0;
  m_chain.PushBack(p);
  m_chain.SetDirection(vertical ? 64 : 0);
  m_seedWidth = w0;
  return true;
}

namespace {

// Gives a follower standing on a white pixel the heading that puts the
// stroke on its proper hand, by probing its neighbours for black: first the
// four sides, starting at the side where the stroke should be, then the
// diagonals. False when no black neighbour is found.
template <typename BlackFn>
bool InitFollower(Follower& f, int traceDirection, BlackFn black) {
  int t0 = ((traceDirection + 32) >> 6) & 3;
  int towards = f.rightHand ? (t0 + 1) & 3 : (t0 + 3) & 3;
  const int order[4] = {towards, f.rightHand ? (towards + 1) & 3 : (towards + 3) & 3, t0,
                        (towards + 2) & 3};
  for (int q : order) {
    if (black(f.x + kDirX[q], f.y + kDirY[q])) {
      f.heading = q;
      return true;
    }
  }
  for (int a = 0; a < 4; ++a) {
    int b = (a + 1) & 3;
    if (black(f.x + kDirX[a] + kDirX[b], f.y + kDirY[a] + kDirY[b])) {
      f.heading = f.rightHand ? a : b;
      return true;
    }
  }
  return false;
}

// One step of a border follower over white pixels: a right-hand follower
// tries its heading, then turns counter-clockwise; after a move in direction
// t its heading is t turned clockwise. A left-hand follower is the mirror.
template <typename BlackFn>
bool StepFollower(Follower& f, BlackFn black) {
  for (int i = 0; i < 4; ++i) {
    int d = f.rightHand ? (f.heading - i) & 3 : (f.heading + i) & 3;
    int nx = f.x + kDirX[d];
    int ny = f.y + kDirY[d];
    if (!black(nx, ny)) {
      f.x = nx;
      f.y = ny;
      f.heading = f.rightHand ? (d + 1) & 3 : (d + 3) & 3;
      return true;
    }
  }
  return false;
}

}  // namespace

bool TileEngine::TraceDirection(int /*pass*/) {
  auto black = [this](int x, int y) { return Black(x, y); };
  const ChainPoint& start = m_chain.Back();
  Follower f1{start.x1 >> 3, start.y1 >> 3, 0, !m_secondDirection};
  Follower f2{start.x2 >> 3, start.y2 >> 3, 0, m_secondDirection};
  if (!InitFollower(f1, m_chain.Direction(), black) ||
      !InitFollower(f2, m_chain.Direction(), black)) {
    return false;
  }
  const int w0 = m_seedWidth;
  m_wmax = 2 * w0 + 18;
  m_wmin = 9;
  m_widthSum = 16L * w0;
  m_widthCount = 16;
  int summed = 0;
  // The mean width so far. Sums stay far below 2^31 (at most 10000 widths of
  // a few hundred eighths), where a 32-bit division is several times faster
  // than a 64-bit one; it is taken at every step.
  auto meanWidth = [this] {
    return m_widthSum < 0x7FFFFFFF ? static_cast<int>(m_widthSum) / m_widthCount
                                   : static_cast<int>(m_widthSum / m_widthCount);
  };
  auto centreOf = [](const ChainPoint& p) {
    return std::pair{(p.x1 + p.x2) >> 1, (p.y1 + p.y2) >> 1};
  };
  for (int step = 0; step < 10000; ++step) {
    const int n = m_chain.Size();
    int mean = meanWidth();
    if (n % 8 == 0) {
      // Every 8th point: has the trace run into an earlier stroke?
      auto measure = [&](const ChainPoint& p) {
        int sx = p.x1 >> 3, sy = p.y1 >> 3;
        return CrossSection(sx, sy, DirectionOf(p.x2 - p.x1, p.y2 - p.y1), 31, -1);
      };
      CrossResult cs = measure(m_chain.Back());
      if (cs.traced > 2) {
        while (m_chain.Size() > 3 && cs.traced > mean / 16) {
          m_chain.PopBack();
          cs = measure(m_chain.Back());
        }
        return true;
      }
    }
    ChainPoint& last = m_chain.Back();
    // Every point of the trace got its width from its sides when it was
    // added (the seed point too), and trimming only drops points.
    const int w = last.w;
    const int window = mean / 8 + 7;
    bool stalled = false;  // the centre moved less than a pixel over the window
    if (n > window) {
      auto [ax, ay] = centreOf(last);
      auto [bx, by] = centreOf(m_chain[n - 1 - window]);
      stalled = LengthBelow(ax - bx, ay - by, 8);
    }
    const ChainPoint& back3 = m_chain[std::max(0, n - 1 - 3)];
    const int d1 = Length(back3.x2 - last.x1, back3.y2 - last.y1);
    const int d2 = Length(back3.x1 - last.x2, back3.y1 - last.y2);
    last.w = last.ww = w;
    if (n % 16 == 0 && summed <= 3999) {
      int m = meanWidth();
      if (std::abs(m - w0) <= 16) {
        m_wmax = m + m / 2 + 16;
        m_wmin = m - m / 4 - 16;
      }
    }
    if (w <= 8 || w > m_wmax || w < m_wmin || stalled) return true;
    // The next point takes the sides the followers reach and the rest of
    // this one; it is written in place in the chain, field by field (a
    // copy of the whole point through the stack makes the stores of its
    // fields wait on each other at every step).
    const int lastCx = last.cx, lastCy = last.cy;
    const std::uint8_t lastMark = last.mark;
    bool moved = false;
    bool stuck = false;
    if (d1 - d2 <= 4 && w < d2) {
      stuck |= !StepFollower(f1, black);
      moved = true;
    }
    if (d2 - d1 <= 4 && w < d1) {
      stuck |= !StepFollower(f2, black);
      moved = true;
    }
    if (!moved) {
      if (d1 <= d2) stuck |= !StepFollower(f1, black);
      if (d2 <= d1) stuck |= !StepFollower(f2, black);
    }
    if (stuck) return true;
    if (m_chain.Size() >= Chain::kMaxStrokePoints - 8) return true;
    ChainPoint* next = m_chain.AppendInPlace();
    if (next == nullptr) return true;
    next->x1 = 8 * f1.x;
    next->y1 = 8 * f1.y;
    next->x2 = 8 * f2.x;
    next->y2 = 8 * f2.y;
    next->w = next->ww = Length(next->x1 - next->x2, next->y1 - next->y2);
    next->cx = lastCx;
    next->cy = lastCy;
    next->mark = lastMark;
    m_widthSum += w;
    ++m_widthCount;
    ++summed;
    if (m_chain.Size() >= w / 8 + 9) {
      auto [ax, ay] = centreOf(m_chain.Back());
      auto [bx, by] = centreOf(m_chain[3]);
      if (std::abs(ax - bx) <= 16 && std::abs(ay - by) <= 16) return true;  // a closed loop
    }
  }
  return true;
}

bool TileEngine::CleanEnd() {
  // Dead-end wobble: a side that comes back to where it was a few points
  // ago has walked around the end of the stroke; drop the detour.
  for (int side = 0; side < 2; ++side) {
    bool again = true;
    while (again && m_chain.Size() >= 3) {
      again = false;
      const int n = m_chain.Size();
      const ChainPoint& last = m_chain[n - 1];
      int lx = side == 0 ? last.x1 : last.x2;
      int ly = side == 0 ? last.y1 : last.y2;
      int farthest = 0;
      for (int k = 1; k <= 16 && k < n; ++k) {
        const ChainPoint& p = m_chain[n - 1 - k];
        int d = Manhattan((side == 0 ? p.x1 : p.x2) - lx, (side == 0 ? p.y1 : p.y2) - ly);
        if (k >= 2 && d <= 8 && d < farthest) {
          m_chain.PopBack(std::max(1, k / 2));
          again = true;
          break;
        }
        farthest = std::max(farthest, d);
      }
    }
  }
  // Trailing points near the tile border or on traced pixels.
  while (!m_chain.Empty()) {
    const ChainPoint& p = m_chain.Back();
    int cx = (p.x1 + p.x2) >> 1, cy = (p.y1 + p.y2) >> 1;
    bool nearBorder = cx < 32 || cx > 4064 || cy < 32 || cy > 3808;
    if (!nearBorder && !TracedAt(PixelOf(cx), PixelOf(cy))) break;
    m_chain.PopBack();
  }
  return true;
}

void TileEngine::RejectSeed(TileBitmap& rejected, int x, int y) {
  rejected.Set(x, y);
  m_rejectedLow = std::min(m_rejectedLow, y);
  m_rejectedHigh = std::max(m_rejectedHigh, y);
}

bool TileEngine::TraceStroke(int x, int y, bool vertical, int runEnd, int pass) {
  // Seed acceptance looks at the work bitmap alone, which the tracing
  // stages do not change: a seed rejected once is not tried again by the
  // later scans of the tile, which revisit the same rows and columns.
  // (Strictly, a trace also depends on the traced mask, which grows; a
  // seed whose trace failed could succeed later, but seldom does.)
  TileBitmap& rejected = vertical ? m_rejectedV : m_rejectedH;
  if (rejected.Test(x, y)) return false;
  if (!AcceptSeed(x, y, vertical, runEnd)) {
    RejectSeed(rejected, x, y);
    return false;
  }
  m_secondDirection = false;
  TraceDirection(pass);
  CleanEnd();
  // A trace that fails before it is judged fails again from the same seed
  // in a later scan (the judging is what the passes relax), so its seed is
  // not tried again either; in hatching and text this halves the tracing.
  if (m_chain.Empty()) {
    RejectSeed(rejected, x, y);
    return false;
  }
  m_chain.Reverse();
  m_secondDirection = true;
  TraceDirection(pass);
  CleanEnd();
  int baseWidth = 0;
  bool junctionStart = false;
  bool junctionFinish = false;
  if (m_chain.Size() < 3 || !FinishChain(pass, baseWidth, junctionStart, junctionFinish)) {
    RejectSeed(rejected, x, y);
    return false;
  }
  int quality = 0;
  if (!JudgeChain(pass, baseWidth, quality)) return false;
  BuildOptions options;
  options.baseWidth = baseWidth;
  options.quality = quality;
  options.junctionAtStart = junctionStart;
  options.junctionAtFinish = junctionFinish;
  if (BuildStroke(m_chain, options, Current()) == -1) return false;
  PaintTraced(m_chain);
  return true;
}

void TileEngine::LocalDirections(std::vector<int>& directions, int window, int from) const {
  const int n = m_chain.Size();
  directions.resize(static_cast<std::size_t>(n));
  for (int i = std::max(from, 0); i < n; ++i) {
    const ChainPoint& a = m_chain[std::max(0, i - window)];
    const ChainPoint& b = m_chain[std::min(n - 1, i + window)];
    directions[static_cast<std::size_t>(i)] = DirectionOf(b.cx - a.cx, b.cy - a.cy);
  }
}

bool TileEngine::BendCut(int window) {
  LocalDirections(m_directions, window);
  const int n = m_chain.Size();
  const int gap = n < 6 ? 2 : 5;
  for (int i = 0; i + gap < n; ++i) {
    if (DirectionDifference(m_directions[static_cast<std::size_t>(i)],
                            m_directions[static_cast<std::size_t>(i + gap)]) >= 80) {
      m_chain.Truncate(i + gap);
      break;
    }
  }
  if (m_chain.Size() < 3) return false;
  ComputeEndCentres(m_chain);
  return true;
}

void TileEngine::AddJunction(int x, int y) {
  if (m_junctions.size() < 200) m_junctions.push_back({x, y});
}

namespace {

int MeanWidth(const Chain& chain) {
  int n = chain.Size();
  int from = n > 4 ? 2 : 0;
  int to = n > 4 ? n - 3 : n - 1;
  long sum = 0;
  int count = 0;
  for (int i = from; i <= to; ++i, ++count) sum += chain[i].w;
  return count > 0 ? int(sum / count) : 8;
}
}  // namespace

// End refinement: the last points of a traced end are often wider (the
// stroke widens into a junction or a blob) or narrower (the round tip of a
// free end) than the stroke. Points whose width strays from the base width by
// more than a quarter of it (at least 1.5 pixels) are dropped from the end,
// and so are end points whose centre pixel is white.
bool TileEngine::RefineEnd(int baseWidth, bool atStart) {
  const int tolerance = std::max(12, baseWidth / 4);
  while (m_chain.Size() > 3) {
    const ChainPoint& p = m_chain.FromEnd(atStart, 0);
    int cx = (p.x1 + p.x2) >> 1, cy = (p.y1 + p.y2) >> 1;
    if (std::abs(p.w - baseWidth) <= tolerance && Black(PixelOf(cx), PixelOf(cy))) break;
    m_chain.PopEnd(atStart);
  }
  return m_chain.Size() >= 3;
}

// End analysis: an end is at a junction when the black area just ahead of it
// is much wider than the stroke and not yet traced (a blob, or strokes not
// yet found). Such ends are remembered in the tile's junction list, so that
// no link bridges a gap through them.
void TileEngine::AnalyseEnd(int baseWidth, bool& junction, bool atStart) {
  junction = false;
  const int n = m_chain.Size();
  if (n < 3) return;
  ComputeEndCentres(m_chain);
  const ChainPoint& last = m_chain.FromEnd(atStart, 0);
  const ChainPoint& back = m_chain.FromEnd(atStart, std::min(n - 1, std::max(3, baseWidth / 8)));
  int dir = DirectionOf(last.cx - back.cx, last.cy - back.cy);
  int ahead = baseWidth / 8 + 2;
  DirectionWalk walk(PixelOf(last.cx), PixelOf(last.cy), dir);
  for (int i = 0; i < ahead; ++i) walk.Step();
  if (!Black(walk.X(), walk.Y()) || TracedAt(walk.X(), walk.Y())) return;
  int across =
      RunLength(walk.X(), walk.Y(), dir + 64, 31) + RunLength(walk.X(), walk.Y(), dir - 64, 31);
  if (8 * across > 3 * baseWidth + 24) {
    junction = true;
    AddJunction(last.cx, last.cy);
  }
}

bool TileEngine::FinishChain(int pass, int& baseWidth, bool& junctionStart, bool& junctionFinish) {
  (void)pass;
  ComputeCentres(m_chain);
  TrimToBlackEnds();
  if (m_chain.Size() < 3) return false;
  ComputeEndCentres(m_chain);
  const int window = MeanWidth(m_chain) / 4 + 4;
  const int uncut = m_chain.Size();
  if (!BendCut(window)) return false;
  if (!RemeasureAcross(window, uncut)) return false;
  ComputeCentres(m_chain);
  SmoothSteadyWidths();
  ThinCentres();
  if (m_chain.Size() < 3) return false;
  ComputeCentres(m_chain);
  // Elongation: a chain shorter than its width is no stroke.
  if (m_chain.Size() * 8 < MeanWidth(m_chain)) return false;
  if (!CutInconsistentWidths()) return false;
  ComputeEndCentres(m_chain);
  if (!BendCut(3)) return false;
  KeepSteadyEndWidths();
  if (m_chain.Size() < 3) return false;
  // End analysis (the finish end, then the start end), end refinements and
  // a second base width.
  baseWidth = EstimateBaseWidth(m_chain);
  AnalyseEnd(baseWidth, junctionFinish, false);
  AnalyseEnd(baseWidth, junctionStart, true);
  const int unrefined = m_chain.Size();
  for (const bool atStart : {false, true}) {
    if (!RefineEnd(baseWidth, atStart)) return false;
  }
  // The base width counts widths alone: it changes only if the refinement
  // dropped end points.
  if (m_chain.Size() != unrefined) baseWidth = EstimateBaseWidth(m_chain);
  ComputeEndCentres(m_chain);
  const int n = m_chain.Size();
  return n >= baseWidth / 16 && n * 8 >= baseWidth;
}

// Trims both ends to a point whose centre pixel is black.
void TileEngine::TrimToBlackEnds() {
  for (const bool atStart : {false, true}) {
    while (m_chain.Size() >= 3) {
      const ChainPoint& p = m_chain.FromEnd(atStart, 0);
      if (Black(PixelOf(p.cx), PixelOf(p.cy))) break;
      m_chain.PopEnd(atStart);
    }
  }
}

// Re-measures every cross-section perpendicular to the local direction
// (over `window` points each way; `uncut` points before the bend cut).
// False when the chain runs around a hole.
bool TileEngine::RemeasureAcross(int window, int uncut) {
  // The directions the bend cut took still hold, but for the points within
  // the window of a new finish end.
  const int cut = m_chain.Size();
  LocalDirections(m_directions, window, cut == uncut ? cut : cut - 1 - window);
  int wideHoles = 0, holeRun = 0, longestHoles = 0;
  const int n5 = m_chain.Size();
  const auto checked = [this](int x, int y) { return Black(x, y); };
  int lastX = -1, lastY = -1, lastD = -1;
  bool lastFound = false;
  int aX = 0, aY = 0, bX = 0, bY = 0;
  for (int i = 0; i < n5; ++i) {
    ChainPoint& p = m_chain[i];
    int cx = PixelOf(p.cx), cy = PixelOf(p.cy);
    int d = m_directions[static_cast<std::size_t>(i)];
    if (p.w > 32 && !Black(cx, cy)) {
      ++wideHoles;
      longestHoles = std::max(longestHoles, ++holeRun);
    } else {
      holeRun = 0;
    }
    if (!Black(cx, cy)) continue;
    // Consecutive points often measure from the same pixel in the same
    // direction (a trace that stalls, the points of a thin line): the walks
    // are not repeated then.
    if (cx != lastX || cy != lastY || d != lastD) {
      lastX = cx;
      lastY = cy;
      lastD = d;
      // A walk goes at most 32 pixels each way: away from the stored area's
      // edges the pixels are read without bounds tests.
      const bool inner = cx >= 33 && cx <= 639 - 33 && cy >= -1 + 33 && cy <= 482 - 33;
      lastFound = inner ? WalkToBorderWithin(m_work, cx, cy, d + 64, aX, aY) &&
                              WalkToBorderWithin(m_work, cx, cy, d - 64, bX, bY)
                        : WalkToBorder(cx, cy, d + 64, checked, aX, aY) &&
                              WalkToBorder(cx, cy, d - 64, checked, bX, bY);
    }
    if (!lastFound) continue;
    int dist = Length(8 * (aX - bX), 8 * (aY - bY));
    if (dist <= 0 || dist > p.w) continue;
    // Keep each side on its own border: side 1 goes to the nearer new point.
    int keep = Manhattan(p.x1 - 8 * aX, p.y1 - 8 * aY) + Manhattan(p.x2 - 8 * bX, p.y2 - 8 * bY);
    int swap = Manhattan(p.x1 - 8 * bX, p.y1 - 8 * bY) + Manhattan(p.x2 - 8 * aX, p.y2 - 8 * aY);
    const bool swapped = swap < keep;
    p.x1 = 8 * (swapped ? bX : aX);
    p.y1 = 8 * (swapped ? bY : aY);
    p.x2 = 8 * (swapped ? aX : bX);
    p.y2 = 8 * (swapped ? aY : bY);
    p.w = p.ww = dist;
  }
  // A trace that runs around a hole has a long stretch of white centres;
  // the pin holes of a scanned wide stroke give a few short ones, however
  // long the stroke, so the count of 10 applies to consecutive points.
  return longestHoles <= 10 && wideHoles <= n5 / 8;
}

// Smooths the widths where they are steady.
void TileEngine::SmoothSteadyWidths() {
  for (int i = 2; i + 2 < m_chain.Size(); ++i) {
    const int wm2 = m_chain[i - 2].w, wm1 = m_chain[i - 1].w, wp1 = m_chain[i + 1].w,
              wp2 = m_chain[i + 2].w;
    if (std::abs(wm2 - wp2) <= 12 && std::abs(wm1 - wp1) <= 18) {
      m_chain[i].ww =
          RoundHalfEvenToInt((wm2 + 2.0 * wm1 + 2.0 * m_chain[i].w + 2.0 * wp1 + wp2) / 8.0);
    }
  }
}

// Thins the chain: centres at least 5 eighths apart.
void TileEngine::ThinCentres() {
  int kept = 1;
  const int n = m_chain.Size();
  for (int i = 1; i < n; ++i) {
    const ChainPoint& prev = m_chain[kept - 1];
    const ChainPoint& p = m_chain[i];
    bool lastPoint = i == n - 1;
    if (!lastPoint && LengthBelow(p.cx - prev.cx, p.cy - prev.cy, 5)) continue;
    if (lastPoint && kept > 1 && LengthBelow(p.cx - prev.cx, p.cy - prev.cy, 5)) --kept;
    m_chain[kept++] = p;
  }
  m_chain.Truncate(kept);
}

// Cuts the chain where a width is out of line with the mean: the rest of
// the chain from a point in its second half, the start up to a point in its
// first half (and then again). False when fewer than 3 points are left.
bool TileEngine::CutInconsistentWidths() {
  for (bool again = true; again;) {
    again = false;
    const int n = m_chain.Size();
    const int mean = MeanWidth(m_chain);
    for (int i = 0; i < n; ++i) {
      int w = m_chain[i].w;
      if (w < 8 || w > 3 * mean / 2 + 9 || w < mean - 26) {
        if (i >= n / 2) {
          m_chain.Truncate(i);
        } else {
          m_chain.PopFront(i + 1);
          again = m_chain.Size() >= 3;
        }
        break;
      }
    }
    if (m_chain.Size() < 3) return false;
  }
  return true;
}

// Pops end points until the widths near each end are steady.
void TileEngine::KeepSteadyEndWidths() {
  for (const bool atStart : {false, true}) {
    for (bool again = true; again && m_chain.Size() > 3;) {
      again = false;
      const int n = m_chain.Size();
      int w = m_chain.FromEnd(atStart, 0).w;
      for (int k = 1; k <= 5 && k < n; ++k) {
        if (std::abs(m_chain.FromEnd(atStart, k).w - w) > 16) {
          m_chain.PopEnd(atStart);
          again = true;
          break;
        }
      }
    }
  }
}

bool TileEngine::EndSolid(int baseWidth, bool atStart) {
  while (m_chain.Size() >= 3) {
    const ChainPoint& p = m_chain.FromEnd(atStart, 0);
    int r = std::min(baseWidth, p.w) / 2 - 16;
    if (r <= 8) return true;
    bool ok = p.cx - r >= 0 && p.cx + r <= 4096 && p.cy - r >= 0 && p.cy + r <= 3840;
    int samples = std::max(8, RoundHalfEvenToInt(2 * M_PI * r / 8));
    for (int i = 0; ok && i < samples; ++i) {
      double a = 2 * M_PI * i / samples;
      int x = p.cx + RoundHalfEvenToInt(r * std::cos(a));
      int y = p.cy + RoundHalfEvenToInt(r * std::sin(a));
      ok = Black(PixelOf(x), PixelOf(y));
    }
    if (ok) return true;
    m_chain.PopEnd(atStart);
  }
  return false;
}

int TileEngine::Quality(int baseWidth) const {
  const int n = m_chain.Size();
  double l1 = 0, l2 = 0;
  for (int i = 0; i + 3 < n; i += 3) {
    const ChainPoint& a = m_chain[i];
    const ChainPoint& b = m_chain[i + 3];
    l1 += Hypot(b.x1 - a.x1, b.y1 - a.y1) / 8;
    l2 += Hypot(b.x2 - a.x2, b.y2 - a.y2) / 8;
  }
  auto variation = [&](auto pairs) {
    double sum = 0;
    int count = 0;
    pairs([&](int a, int b) {
      double d = m_chain[a].w - m_chain[b].w;
      sum += d * d / 8;
      ++count;
    });
    return ((count ? sum / count : 0) + 4) / 8;
  };
  double v1 = variation([&](auto add) {
    int fixed = n / 16;
    for (int i = n / 2; i < n; ++i) add(fixed, i);
  });
  double v2 = variation([&](auto add) {
    int gap = std::max(1, n / 4);
    for (int i = 0; i + gap < n; ++i) add(i, i + gap);
  });
  double value = (l1 + l2) / 2 * 8 / baseWidth * 8;
  if (value < 4) return 0;
  return std::min(32000, RoundHalfEvenToInt(value / v1 / v2));
}

bool TileEngine::JudgeChain(int pass, int& baseWidth, int& quality) {
  // The chain comes from FinishChain, its centres computed.
  for (const bool atStart : {false, true}) {
    if (!EndSolid(baseWidth, atStart)) return false;
  }
  if (CloseLoop(m_chain) == LoopResult::kFailed) return false;
  ComputeEndCentres(m_chain);
  const int threshold = pass == 1 ? 50 : pass == 2 ? 10 : 5;
  quality = Quality(baseWidth);
  if (quality < 5) return false;
  while (quality <= threshold) {
    int before = m_chain.Size();
    for (const bool atStart : {false, true}) {
      if (!RefineEnd(baseWidth, atStart)) return false;
    }
    if (m_chain.Size() < baseWidth / 8) return false;
    ComputeEndCentres(m_chain);
    quality = Quality(baseWidth);
    if (m_chain.Size() >= before) break;
  }
  if (quality < threshold) return false;
  return m_chain.Size() >= baseWidth / 8;
}

void TileEngine::PaintTraced(const Chain& chain, bool toSides) {
  m_tracedContoursOnly = false;
  auto block = [this](int xe, int ye) {
    int px = PixelOf(xe), py = PixelOf(ye);
    if (px >= 1 && px <= 638) m_traced.SetBlock3(px, py);
  };
  const int n = chain.Size();
  int lastX = -1 << 20, lastY = -1 << 20;
  for (int i = 0; i < n; ++i) {
    const ChainPoint& p = chain[i];
    if (std::min(p.x1, p.x2) < 16 || std::max(p.x1, p.x2) > 4080 || std::min(p.y1, p.y2) < 16 ||
        std::max(p.y1, p.y2) > 3816) {
      continue;
    }
    // Blocks are 3 pixels wide: a point within a pixel of the last one
    // painted adds nothing that its neighbours' blocks do not cover (this
    // halves the painting, which every covered-stroke pass repeats).
    if (i > 0 && i < n - 1 && std::abs(p.cx - lastX) <= 8 && std::abs(p.cy - lastY) <= 8) continue;
    lastX = p.cx;
    lastY = p.cy;
    block(p.cx, p.cy);
    if (i == 0 || i == n - 1) continue;
    // The whole cross-section between the points one pixel inside each
    // side, so that a wide stroke's inside counts as explained as well.
    const int hx = (p.x1 - p.x2) / 2, hy = (p.y1 - p.y2) / 2;
    const int h2 = hx * hx + hy * hy;
    if (h2 <= 64 && !toSides) continue;
    if (toSides && h2 < 625) {
      // Half-widths below 25 eighths take one step, of the half-width
      // itself: the blocks at the two sides.
      block(p.cx - hx, p.cy - hy);
      block(p.cx + hx, p.cy + hy);
      continue;
    }
    // The offsets depend on the half-width vector alone, which many points
    // share: they are kept by that vector and worked out only when missing.
    PaintOffsets& offsets = m_paintOffsets[static_cast<std::size_t>(
        ((hx & 15) | (hy & 15) << 4 | (toSides ? 256 : 0)) & (kPaintOffsetSlots - 1))];
    if (offsets.count == 0 || offsets.hx != hx || offsets.hy != hy || offsets.toSides != toSides) {
      offsets.hx = hx;
      offsets.hy = hy;
      offsets.toSides = toSides;
      offsets.count = 0;
      const double h = std::sqrt(double(h2));
      // Up to the points one pixel inside each side, or to the sides
      // themselves, whose blocks then take in the ragged edge of a scanned
      // line as well (for the residue, which should not see those edges).
      const double inner = toSides ? 1.0 : (h - 8) / h;
      // Blocks 2 pixels apart cover the section (a block is 3 pixels wide).
      // The offsets at -s are those at s negated (rounding ties to even is
      // symmetric), so each is computed once.
      const int steps = std::max(1, static_cast<int>((h - 8 + 15) / 16));
      if (steps > PaintOffsets::kMost) {
        // A section this wide is rare: painted without keeping its offsets.
        offsets.count = 0;
        for (int s = 1; s <= steps; ++s) {
          const double t = inner * s / steps;
          const int ox = RoundHalfEvenToInt(hx * t), oy = RoundHalfEvenToInt(hy * t);
          block(p.cx - ox, p.cy - oy);
          block(p.cx + ox, p.cy + oy);
        }
        continue;
      }
      for (int s = 1; s <= steps; ++s) {
        const double t = inner * s / steps;
        offsets.at[static_cast<std::size_t>(s - 1)] = {
            static_cast<std::int16_t>(RoundHalfEvenToInt(hx * t)),
            static_cast<std::int16_t>(RoundHalfEvenToInt(hy * t))};
      }
      offsets.count = steps;
    }
    for (int s = 0; s < offsets.count; ++s) {
      const int ox = offsets.at[static_cast<std::size_t>(s)][0];
      const int oy = offsets.at[static_cast<std::size_t>(s)][1];
      block(p.cx - ox, p.cy - oy);
      block(p.cx + ox, p.cy + oy);
    }
  }
  if (toSides && n >= 3) {
    // A free end lies half a width inside the tip of its ink: the round cap
    // beyond it is the stroke's as well, not a shape of its own.
    for (const bool atStart : {false, true}) {
      const ChainPoint& e = chain[atStart ? 0 : n - 1];
      const ChainPoint& b = chain[atStart ? std::min(n - 1, 4) : std::max(0, n - 5)];
      const double length = Hypot(e.cx - b.cx, e.cy - b.cy);
      const double h = Hypot(e.x1 - e.x2, e.y1 - e.y2) / 2;
      if (length < 8 || h <= 8) continue;
      const double ux = (e.cx - b.cx) / length, uy = (e.cy - b.cy) / length;
      for (double along = 0; along <= h; along += 16) {
        const double across = std::sqrt(std::max(0.0, h * h - along * along));
        for (double side = -across; side <= across; side += 16) {
          block(e.cx + RoundHalfEvenToInt(along * ux - side * uy),
                e.cy + RoundHalfEvenToInt(along * uy + side * ux));
        }
      }
    }
  }
}

}  // namespace tracer
