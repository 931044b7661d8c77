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

// 3 x 3 dilation of `from` into `to` on whole bytes.
void Dilate(const TileBitmap& from, TileBitmap& to) {
  const std::uint8_t* src = from.Data();
  std::uint8_t* dst = to.Data();
  constexpr int rb = TileBitmap::kRowBytes;
  for (int row = 0; row < TileBitmap::kRows; ++row) {
    for (int b = 0; b < rb; ++b) {
      std::uint8_t acc = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        int r = row + dr;
        if (r < 0 || r >= TileBitmap::kRows) continue;
        const std::uint8_t* line = src + r * rb;
        std::uint8_t mid = line[b];
        std::uint8_t left = b > 0 ? line[b - 1] : 0;
        std::uint8_t right = b + 1 < rb ? line[b + 1] : 0;
        acc |= std::uint8_t(mid | (mid << 1) | (mid >> 1) | (left << 7) | (right >> 7));
      }
      dst[row * rb + b] = acc;
    }
  }
}

// Pixels with a full black 3 x 3 neighbourhood.
void Erode(const TileBitmap& from, TileBitmap& to) {
  const std::uint8_t* src = from.Data();
  std::uint8_t* dst = to.Data();
  constexpr int rb = TileBitmap::kRowBytes;
  for (int row = 0; row < TileBitmap::kRows; ++row) {
    for (int b = 0; b < rb; ++b) {
      std::uint8_t acc = 0xFF;
      for (int dr = -1; dr <= 1; ++dr) {
        int r = row + dr;
        if (r < 0 || r >= TileBitmap::kRows) {
          acc = 0;
          break;
        }
        const std::uint8_t* line = src + r * rb;
        std::uint8_t mid = line[b];
        std::uint8_t left = b > 0 ? line[b - 1] : 0;
        std::uint8_t right = b + 1 < rb ? line[b + 1] : 0;
        acc &= std::uint8_t(mid & ((mid << 1) | (right >> 7)) & ((mid >> 1) | (left << 7)));
      }
      dst[row * rb + b] = acc;
    }
  }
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
    while (Black(cx + kDirX[t], cy + kDirY[t]) || !TileBitmap::Inside(cx + kDirX[t], cy + kDirY[t])) {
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
    Dilate(m_traced, m_scratchA);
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
  //    the most part along traced strokes: they are the ragged edges of
  //    scanned lines, not shapes of their own.
  Erode(m_work, m_scratchB);
  if (m_fill.capacity() == 0) m_fill.reserve(640 * 484);
  for (int y = 479; y >= 0; --y) {
    for (int x = 0; x < 511; ++x) {
      if (Black(x, y) || !Black(x + 1, y) || TracedAt(x, y)) continue;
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
      bool sliver = solid == 0 && 2 * alongStrokes >= pixels;
      if (speck || sliver) continue;  // stays erased
      for (int v : m_fill) m_work.Set(v % 640, v / 640 - 1);
    }
  }
  // 5. Grow the leftover twice by a pixel, within the black of the tile as
  //    loaded: shapes cut apart by the strokes over them grow back.
  for (int i = 0; i < 2; ++i) {
    Dilate(m_work, m_scratchA);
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
    for (int x = 0; x < 511; ++x) {
      if (Black(x, y) || !Black(x + 1, y) || TracedAt(x, y)) continue;
      int minX, maxX, minY, maxY;
      bool ok = FollowContour(x, y, m_chain, minX, maxX, minY, maxY, true);
      if (!ok) {
        // Mark what was followed so that the scan does not start the same
        // contour again from its next pixel.
        for (int i = 0; i < m_chain.Size(); ++i) m_traced.Set(m_chain[i].x1 >> 3, m_chain[i].y1 >> 3);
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
