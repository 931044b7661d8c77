// Residue: the black pixels that no stroke explains (filled areas, blobs,
// arrow heads) are reduced to their shapes and recorded as outlines.
#include <algorithm>

#include "converters/tracer/tile_engine.h"

namespace tracer {

namespace {

constexpr int kDirX[4] = {0, 1, 0, -1};
constexpr int kDirY[4] = {1, 0, -1, 0};
constexpr int kSizeLimit = 40;  // eighths: shapes up to 5 x 5 pixels are specks
// A contour longer than a record can hold is not recorded.
constexpr int kMaxContour = 16000;

// 3 x 3 dilation (grow) or erosion (pixels whose whole 3 x 3 block is
// black) of `from` into `to`, separably: first along each row, then across
// three rows, using `rows` for the first pass. Pixels outside count as white.
template <bool kGrow>
void Morph(const TileBitmap& from, TileBitmap& to, TileBitmap& rows) {
  // Rows are 80 bytes: ten 64-bit words, loaded big-endian so that the
  // leftmost pixel is the word's high bit and shifts carry across bytes.
  constexpr int kWords = TileBitmap::kRowBytes / 8;
  auto load = [](const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
  };
  auto store = [](std::uint8_t* p, std::uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
  };
  for (int row = 0; row < TileBitmap::kRows; ++row) {
    const std::uint8_t* line = from.Data() + row * TileBitmap::kRowBytes;
    std::uint8_t* out = rows.Data() + row * TileBitmap::kRowBytes;
    std::uint64_t w[kWords];
    for (int i = 0; i < kWords; ++i) w[i] = load(line + 8 * i);
    for (int i = 0; i < kWords; ++i) {
      const std::uint64_t right = (w[i] << 1) | (i + 1 < kWords ? w[i + 1] >> 63 : 0);
      const std::uint64_t left = (w[i] >> 1) | (i > 0 ? w[i - 1] << 63 : 0);
      store(out + 8 * i, kGrow ? (w[i] | right | left) : (w[i] & right & left));
    }
  }
  constexpr int rb = TileBitmap::kRowBytes;
  const std::uint8_t* h = rows.Data();
  std::uint8_t* dst = to.Data();
  for (int row = 0; row < TileBitmap::kRows; ++row) {
    std::uint8_t* out = dst + row * rb;
    const std::uint8_t* here = h + row * rb;
    const std::uint8_t* up = row > 0 ? here - rb : nullptr;
    const std::uint8_t* down = row + 1 < TileBitmap::kRows ? here + rb : nullptr;
    for (int i = 0; i < kWords; ++i) {
      std::uint64_t a = load(here + 8 * i);
      const std::uint64_t u = up ? load(up + 8 * i) : 0;
      const std::uint64_t d = down ? load(down + 8 * i) : 0;
      store(out + 8 * i, kGrow ? (a | u | d) : (a & u & d));
    }
  }
}

// The next x >= from in row y of `bitmap` where a white pixel has a black
// right neighbour (a contour start), or -1; whole white bytes are skipped.
int NextContourStart(const TileBitmap& bitmap, int y, int from, int to) {
  const std::uint8_t* row = bitmap.Row(y);
  for (int b = from >> 3; b <= (to >> 3); ++b) {
    const std::uint8_t black = row[b];
    const std::uint8_t next = b + 1 < TileBitmap::kRowBytes ? row[b + 1] : 0;
    auto starts = std::uint8_t(~black & ((black << 1) | (next >> 7)));
    if (b == (from >> 3)) starts &= std::uint8_t(0xFFu >> (from & 7));
    while (starts) {
      int bit = 31 - __builtin_clz(starts);  // leftmost candidate
      int x = 8 * b + (7 - bit);
      if (x > to) return -1;
      return x;
    }
  }
  return -1;
}

}  // namespace

bool TileEngine::FollowContour(int x, int y, Chain& out, int& minX, int& maxX, int& minY, int& maxY,
                               bool recordPoints) {
  out.Clear();
  minX = maxX = x;
  minY = maxY = y;
  int cx = x, cy = y;
  int heading = 0;
  const int limit = recordPoints ? kMaxContour : 4 * 640 * 484;
  for (int steps = 0; steps < limit; ++steps) {
    int tries = 0;
    int t = heading;
    while (Black(cx + kDirX[t], cy + kDirY[t]) ||
           !TileBitmap::Inside(cx + kDirX[t], cy + kDirY[t])) {
      if (++tries >= 5) return false;
      t = (t + 3) & 3;  // counter-clockwise
    }
    cx += kDirX[t];
    cy += kDirY[t];
    heading = (t + 1) & 3;
    minX = std::min(minX, cx);
    maxX = std::max(maxX, cx);
    minY = std::min(minY, cy);
    maxY = std::max(maxY, cy);
    m_traced.Set(cx, cy);
    if (recordPoints) {
      ChainPoint p;
      p.x1 = 8 * cx;
      p.y1 = 8 * cy;
      p.x2 = p.x1 + 7;
      p.y2 = p.y1 + 7;
      p.w = p.ww = 8;
      p.mark = std::uint8_t(t);
      if (!out.PushBack(p)) return false;
    }
    if (cx == x && cy == y) return true;
  }
  return false;
}

void TileEngine::ReduceToResidue() {
  // 1. Keep the black pixels that no stroke covers; remember the covered
  //    ones (grown by a pixel) for the sliver test below.
  {
    std::uint8_t* work = m_work.Data();
    std::uint8_t* traced = m_traced.Data();
    for (int i = 0; i < TileBitmap::kBytes; ++i) {
      traced[i] &= work[i];
      work[i] &= std::uint8_t(~traced[i]);
    }
    Morph<true>(m_traced, m_scratchA, m_scratchC);
  }
  // 2. Outside the core the leftover belongs to the neighbouring tiles;
  //    at the region's own borders there is no neighbour, so the core
  //    reaches the tile's edge there.
  {
    const int top = m_edgeTop ? 479 : 472;
    const int bottom = m_edgeBottom ? 0 : 61;
    const int left = m_edgeLeft ? 0 : 4;
    const int right = m_edgeRight ? 511 : 447;
    for (int y = -1; y <= 482; ++y) {
      if (y > top || y < bottom) {
        std::memset(m_work.Row(y), 0, TileBitmap::kRowBytes);
        continue;
      }
      if (left > 0) m_work.FillRun(y, 0, left - 1, false);
      m_work.FillRun(y, right + 1, 639, false);
    }
  }
  // 3. The traced mask now marks followed contours.
  m_traced.Clear();
  // 4. Specks and slivers go: shapes of at most 5 x 5 pixels, and thin
  //    shapes (no pixel with a full 3 x 3 black neighbourhood) that lie for
  //    the most part along traced strokes (the ragged edges of scanned
  //    lines) or are shorter than 16 pixels (pieces of broken thin lines).
  Morph<false>(m_work, m_scratchB, m_scratchC);
  if (m_fill.capacity() == 0) m_fill.reserve(640 * 484);
  for (int y = 479; y >= 0; --y) {
    for (int x = NextContourStart(m_work, y, 0, 510); x >= 0;
         x = NextContourStart(m_work, y, x + 1, 510)) {
      if (TracedAt(x, y)) continue;
      int minX, maxX, minY, maxY;
      if (!FollowContour(x, y, m_chain, minX, maxX, minY, maxY, false)) continue;
      // Fill the shape (8-connected) from the black pixel right of the start.
      m_fill.clear();
      int solid = 0, alongStrokes = 0, pixels = 0;
      // The shape's own extent decides, not the contour's: a contour may be
      // a pin hole inside a large shape.
      minX = minY = 1 << 20;
      maxX = maxY = -(1 << 20);
      auto push = [&](int px, int py) {
        if (!Black(px, py)) return;
        m_work.Reset(px, py);
        m_fill.push_back((py + 1) * 640 + px);
      };
      push(x + 1, y);
      for (std::size_t i = 0; i < m_fill.size(); ++i) {
        int px = m_fill[i] % 640, py = m_fill[i] / 640 - 1;
        ++pixels;
        minX = std::min(minX, px);
        maxX = std::max(maxX, px);
        minY = std::min(minY, py);
        maxY = std::max(maxY, py);
        if (m_scratchB.Test(px, py)) ++solid;
        if (m_scratchA.Test(px, py)) ++alongStrokes;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) push(px + dx, py + dy);
        }
      }
      // Black extent plus one: the contour's white pixels lie one beyond it.
      bool speck = 8 * (maxX - minX + 2) <= kSizeLimit && 8 * (maxY - minY + 2) <= kSizeLimit;
      // Thin and short: a piece of a thin line that broke apart in the
      // scan; as a filled region it would only add an object.
      bool fragment = solid == 0 && std::max(maxX - minX, maxY - minY) < 16;
      bool sliver = solid == 0 && (2 * alongStrokes >= pixels || fragment);
      if (speck || sliver) continue;  // stays erased
      for (int v : m_fill) m_work.Set(v % 640, v / 640 - 1);
    }
  }
  // 5. Grow the leftover twice by a pixel, within the black of the tile as
  //    loaded: shapes cut apart by the strokes over them grow back.
  for (int i = 0; i < 2; ++i) {
    Morph<true>(m_work, m_scratchA, m_scratchC);
    const std::uint8_t* grown = m_scratchA.Data();
    const std::uint8_t* initial = m_initial.Data();
    std::uint8_t* work = m_work.Data();
    for (int b = 0; b < TileBitmap::kBytes; ++b) work[b] = grown[b] & initial[b];
  }
  // 6.
  m_traced.Clear();
}

void TileEngine::TraceResidue() {
  for (int y = 479; y >= 1; --y) {
    for (int x = NextContourStart(m_work, y, 0, 510); x >= 0;
         x = NextContourStart(m_work, y, x + 1, 510)) {
      if (TracedAt(x, y)) continue;
      int minX, maxX, minY, maxY;
      bool ok = FollowContour(x, y, m_chain, minX, maxX, minY, maxY, true);
      if (!ok) {
        // Mark what was followed so that the scan does not start the same
        // contour again from its next pixel.
        for (int i = 0; i < m_chain.Size(); ++i)
          m_traced.Set(m_chain[i].x1 >> 3, m_chain[i].y1 >> 3);
        m_traced.Set(x, y);
        continue;
      }
      if (8 * (maxX - minX) <= kSizeLimit && 8 * (maxY - minY) <= kSizeLimit) continue;
      BuildOptions options;
      options.baseWidth = 8;
      options.residue = true;
      options.closed = 1;
      BuildStroke(m_chain, options, Current());
      ++x;
    }
  }
}

}  // namespace tracer
