// Residue: the black pixels that no stroke explains (filled areas, blobs,
// arrow heads) are reduced to their shapes and recorded as outlines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "converters/frame/record_coding.h"
#include "converters/tracer/tile_engine.h"

namespace tracer {

namespace {

constexpr int kDirX[4] = {0, 1, 0, -1};
constexpr int kDirY[4] = {1, 0, -1, 0};
constexpr int kSizeLimit = 40;  // eighths: shapes up to 5 x 5 pixels are specks
// A contour longer than a record can hold is not recorded.
constexpr int kMaxContour = 16000;
// The owned areas of the tiles (the anchors of the residue shapes each
// traces whole) meet in the middle of the tiles' overlaps, so each tile
// sees some 30 pixels beyond its own on every side.
constexpr int kOwnLeft = (kTileWidth - kTileStepX) / 2;
constexpr int kOwnBottom = kTileHeight - kTileStepY - 3;
// Claimed pixels kept at most; a shape whose pixels would not fit is kept
// in the core only, as shapes too large to see whole are.
constexpr std::size_t kMaxClaims = 1 << 18;
// Residue outlines of bands up to this wide (pixels, plus the outline's
// pixel) that tracing left are dashes, recorded as strokes.
constexpr double kMaxDashWidth = 11;
// White pixels in a row that a line carried into a filled shape may cross:
// pin holes of the scan in the shape, a break of a thin line at its edge.
constexpr int kMaxPinHole = 2;

// 3 x 3 dilation (grow) or erosion (pixels whose whole 3 x 3 block is
// black) of `from` into `to` (which may be `from`), and-ed with `mask` when
// given. Separable: each row is taken along itself once, into a ring of the
// last three, and an output row combines those of the rows above, at and
// below it, so that the output row is written only after every row it
// depends on has been read. Pixels outside count as white.
template <bool kGrow>
void Morph(const TileBitmap& from, TileBitmap& to, const TileBitmap* mask = nullptr) {
  constexpr int kWords = TileBitmap::kRowWords;
  constexpr int kRows = TileBitmap::kRows;
  constexpr int rb = TileBitmap::kRowBytes;
  // A row taken along itself, its words padded with white on both sides so
  // that the carries between words need no tests; false for a white row.
  auto along = [&](int row, std::uint64_t* h) {
    const std::uint8_t* line = from.Data() + row * rb;
    std::uint64_t w[kWords + 2];
    w[0] = w[kWords + 1] = 0;
    std::uint64_t any = 0;
    for (int i = 0; i < kWords; ++i) any |= w[i + 1] = TileBitmap::LoadWord(line, i);
    if (!any) return false;
    for (int i = 1; i <= kWords; ++i) {
      const std::uint64_t right = (w[i] << 1) | (w[i + 1] >> 63);
      const std::uint64_t left = (w[i] >> 1) | (w[i - 1] << 63);
      h[i - 1] = kGrow ? (w[i] | right | left) : (w[i] & right & left);
    }
    return true;
  };
  // Most rows of what the residue stage grows and shrinks are white: an
  // output row whose inputs are white is white, without combining words.
  struct Along {
    std::uint64_t h[kWords];
    bool black;
  };
  Along ring[3];
  Along* up = &ring[0];  // the row above: white above the first
  Along* here = &ring[1];
  Along* down = &ring[2];
  up->black = false;
  here->black = along(0, here->h);
  for (int row = 0; row < kRows; ++row) {
    down->black = row + 1 < kRows && along(row + 1, down->h);
    std::uint8_t* out = to.Data() + row * rb;
    const bool white = kGrow ? !(up->black || here->black || down->black)
                             : !(up->black && here->black && down->black);
    if (white) {
      std::memset(out, 0, rb);
    } else {
      const std::uint8_t* m = mask ? mask->Data() + row * rb : nullptr;
      for (int i = 0; i < kWords; ++i) {
        const std::uint64_t u = up->black ? up->h[i] : 0;
        const std::uint64_t a = here->black ? here->h[i] : 0;
        const std::uint64_t d = down->black ? down->h[i] : 0;
        std::uint64_t v = kGrow ? (a | u | d) : (a & u & d);
        if (m) v &= TileBitmap::LoadWord(m, i);
        TileBitmap::StoreWord(out, i, v);
      }
    }
    Along* spare = up;
    up = here;
    here = down;
    down = spare;
  }
}

// The next x in from ... to of row y of `bitmap` where a white pixel has a
// black right neighbour (a contour start), or -1, 64 pixels at a time.
// Starts marked in `done` are skipped, and so are those whose black
// neighbour is marked in `taken` (when given).
int NextContourStart(const TileBitmap& bitmap, int y, int from, int to, const TileBitmap& done,
                     const TileBitmap* taken = nullptr) {
  constexpr int kWords = TileBitmap::kRowWords;
  const std::uint8_t* row = bitmap.Row(y);
  const std::uint8_t* doneRow = done.Row(y);
  const std::uint8_t* takenRow = taken ? taken->Row(y) : nullptr;
  auto word = [](const std::uint8_t* r, int i) {
    return i < kWords ? TileBitmap::LoadWord(r, i) : std::uint64_t(0);
  };
  for (int w = from >> 6; w <= (to >> 6); ++w) {
    const std::uint64_t black = word(row, w);
    std::uint64_t starts = ~black & ((black << 1) | (word(row, w + 1) >> 63));
    if (!starts) continue;
    starts &= ~word(doneRow, w);
    if (takenRow) starts &= ~((word(takenRow, w) << 1) | (word(takenRow, w + 1) >> 63));
    if (w == (from >> 6)) starts &= ~std::uint64_t(0) >> (from & 63);
    if (starts) {
      const int x = 64 * w + __builtin_clzll(starts);
      return x <= to ? x : -1;
    }
  }
  return -1;
}

}  // namespace

std::size_t TileEngine::MaxClaims() { return kMaxClaims; }

void TileEngine::DropClaimsAbove(std::vector<ClaimedPixel>& claims, int bottom) {
  std::erase_if(claims, [&](const ClaimedPixel& c) { return c.y >= bottom + kTileHeight; });
}

void TileEngine::SetTileOrigin(int left, int bottom) {
  m_claiming = true;
  m_originX = left;
  m_originY = bottom;
  DropClaimsAbove(m_claims, bottom);
  m_claimsBase = m_claims.size();
  m_claimsPeak = 0;
}

TileEngine::ShapeKeep TileEngine::KeepShape(int minX, int maxX, int minY, int maxY,
                                            const OwnedArea& own) {
  // An earlier tile traced the shape whole already.
  if (m_claimedUsed) {
    for (int v : m_fill) {
      if (m_claimed.Test(v % 640, v / 640 - 1)) return ShapeKeep::kNone;
    }
  }
  // Seen whole: clear of the tile's cut borders, and below the core of the
  // tile above, which would otherwise keep a strip of it.
  const bool whole = (m_edgeLeft || minX >= 2) && (m_edgeRight || maxX <= kTileWidth - 3) &&
                     (m_edgeBottom || minY >= 1) && (m_edgeTop || maxY <= own.top);
  if (!whole) return ShapeKeep::kCore;
  int anchorX = 1 << 20;
  for (int v : m_fill) {
    if (v / 640 - 1 == maxY) anchorX = std::min(anchorX, v % 640);
  }
  const int ox = anchorX < own.left ? -1 : anchorX > own.right ? 1 : 0;
  const int oy = maxY < own.bottom ? -1 : maxY > own.top ? 1 : 0;
  if (ox != 0 || oy != 0) {
    // The tile that owns the anchor traces the shape if it sees it whole:
    // only its borders that lie in this tile can cut it.
    const bool ownerWhole =
        (ox >= 0 || maxX <= kTileWidth - 3 - kTileStepX) && (ox <= 0 || minX >= kTileStepX + 2) &&
        (oy <= 0 || minY >= kTileStepY + 1) && (oy >= 0 || maxY <= own.top - kTileStepY);
    if (!ownerWhole) return ShapeKeep::kCore;
    // A later owner traces it; an earlier one saw it otherwise and did not.
    const bool ownerEarlier = oy > 0 || (oy == 0 && ox < 0);
    if (!ownerEarlier) return ShapeKeep::kNone;
  }
  // Traced here: the pixels that later tiles see (right of this tile's
  // core, or below the row above the next tile row's top) are claimed.
  std::size_t seen = 0;
  for (int v : m_fill) {
    if (v % 640 > kTileStepX || v / 640 - 1 <= kTileHeight - kTileStepY - 2) ++seen;
  }
  m_claimsPeak = std::max(m_claimsPeak, m_claims.size() + seen);
  if (m_claims.size() + seen > kMaxClaims) return ShapeKeep::kCore;
  for (int v : m_fill) {
    const int px = v % 640, py = v / 640 - 1;
    if (px > kTileStepX || py <= kTileHeight - kTileStepY - 2)
      m_claims.push_back({px + m_originX, py + m_originY});
  }
  return ShapeKeep::kWhole;
}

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
    MarkContour(cx, cy);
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

bool TileEngine::TakeShape(int x, int y, TileBitmap* judged, ShapeStats& shape) {
  if (!FollowContour(x, y, m_chain, shape.minX, shape.maxX, shape.minY, shape.maxY, false))
    return false;
  // A shape that lies within the core and this tile's owned area, clear of
  // what other tiles claim or own, is kept as it is: no need to judge it.
  // The outer outline of a shape is met before its holes.
  if (judged && shape.minX >= kOwnLeft - 1 && shape.maxX <= kTileStepX &&
      shape.minY >= kTileHeight - kTileStepY - 2 && shape.maxY <= kTileHeight - 7)
    return false;
  // Fill the shape (8-connected) from the black pixel right of the start,
  // taking it out of the work bitmap. The shape's own extent decides, not
  // the contour's: a contour may be a pin hole inside a large shape. The
  // fill goes by runs: each run found is taken out and queued, and the rows
  // above and below it are searched for black pixels touching it, one
  // beyond either end included (they touch diagonally).
  m_fill.clear();
  m_runs.clear();
  shape.minX = shape.minY = 1 << 20;
  shape.maxX = shape.maxY = -(1 << 20);
  auto bit = [](const std::uint8_t* row, int px) { return (row[px >> 3] >> (7 - (px & 7))) & 1; };
  // Takes the run through black pixel (px, py); returns its right end.
  auto take = [&](int px, int py) {
    const std::uint8_t* row = m_work.Row(py);
    int left = px, right = px;
    while (left > 0 && bit(row, left - 1)) --left;
    while (right < 639 && bit(row, right + 1)) ++right;
    m_work.FillRun(py, left, right, false);
    if (judged) judged->FillRun(py, left, right, true);
    for (int q = left; q <= right; ++q) m_fill.push_back((py + 1) * 640 + q);
    shape.pixels += right - left + 1;
    shape.minX = std::min(shape.minX, left);
    shape.maxX = std::max(shape.maxX, right);
    shape.minY = std::min(shape.minY, py);
    shape.maxY = std::max(shape.maxY, py);
    shape.solid += m_scratchB.CountRun(py, left, right);
    shape.alongStrokes += m_scratchA.CountRun(py, left, right);
    m_runs.push_back({py, left, right});
    return right;
  };
  if (Black(x + 1, y)) take(x + 1, y);
  for (std::size_t i = 0; i < m_runs.size(); ++i) {
    const FillRun run = m_runs[i];
    for (const int ny : {run.y - 1, run.y + 1}) {
      if (!TileBitmap::Inside(0, ny)) continue;
      const std::uint8_t* row = m_work.Row(ny);
      const int to = std::min(639, run.right + 1);
      for (int q = std::max(0, run.left - 1); q <= to; ++q) {
        if (bit(row, q)) q = take(q, ny) + 1;
      }
    }
  }
  return true;
}

bool TileEngine::ShapeStats::Residue() const {
  // Black extent plus one: the contour's white pixels lie one beyond it.
  bool speck = 8 * (maxX - minX + 2) <= kSizeLimit && 8 * (maxY - minY + 2) <= kSizeLimit;
  // Thin and short: a piece of a thin line that broke apart in the scan;
  // as a filled region it would only add an object.
  bool fragment = solid == 0 && std::max(maxX - minX, maxY - minY) < 16;
  bool sliver = solid == 0 && (2 * alongStrokes >= pixels || fragment);
  return !speck && !sliver;
}

void TileEngine::ReduceToResidue() {
  KeepUncoveredBlack();
  TakeOwnedShapesWhole();
  ClearOutsideTheCore();
  TraceDottedLines();
  RemoveSpecksAndSlivers();
  // Grow the leftover twice by a pixel, within the black of the tile as
  // loaded: shapes cut apart by the strokes over them grow back.
  for (int i = 0; i < 2; ++i) Morph<true>(m_work, m_work, &m_initial);
  ClearTraced();
  CarryEndsIntoShapes();
}

// A line drawn into a filled shape (a lead ending in a dot, a pad, an arrow
// head) is traced up to the shape's edge, where the shape's black widens
// beyond the line's: the rest of it lies under the shape. It belongs to the
// line, though, which is meant to end in the shape, not at its border: the
// end is carried on along the line to where the line passes the shape's
// centre, over black all the way.
void TileEngine::CarryEndsIntoShapes() {
  StrokeList& list = Current();
  StrokeList& out = Receiving();
  // Most ends have no shape ahead: around them, the work bitmap is white
  // and the strokes cover the black.
  auto shapeNear = [this](const ChainPoint& p, int base) {
    const int reach = base / 16 + 4;
    const int x = PixelOf(p.cx), y = PixelOf(p.cy);
    for (int qy = y - reach; qy <= y + reach; ++qy) {
      for (int qx = x - reach; qx <= x + reach; ++qx) {
        if (m_work.Test(qx, qy) || (m_initial.Test(qx, qy) && !m_scratchA.Test(qx, qy)))
          return true;
      }
    }
    return false;
  };
  auto candidate = [&](StrokeRecord r) {
    const int base = r.BaseWidth();
    ChainPoint first, last;
    return !r.IsResidue() && !r.Closed() && DecodeEnds(r, 1, &first, &last) >= 4 &&
           (shapeNear(first, base) || shapeNear(last, base));
  };
  bool any = false;
  for (int at = 0; at < list.Used() && !any; at = list.Next(at)) {
    const StrokeRecord r = list.At(at);
    any = !r.Deleted() && candidate(r);
  }
  if (!any) return;
  out.Clear();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (r.Deleted()) continue;
    const int base = r.BaseWidth();
    if (!candidate(r)) {
      CopyRecord(list, at, out);
      continue;
    }
    DecodeStroke(r, m_chain, true);
    bool carried = CarryEndIntoShape(base);
    m_chain.Reverse();
    carried = CarryEndIntoShape(base) || carried;
    m_chain.Reverse();
    if (!carried) {
      CopyRecord(list, at, out);
      continue;
    }
    BuildOptions options;
    options.baseWidth = base;
    options.quality = r.Quality();
    options.serial = r.U16(28);
    options.startUnlinkable = r.StartMark() == converters::kStartUnlinkableMark;
    options.closed = 0;
    BuildStroke(m_chain, options, out);
  }
  SwapLists();
}

bool TileEngine::CarryEndIntoShape(int baseWidth) {
  // A line, at least three of its widths long: a shorter stub is a part
  // of the shape's outline that tracing took for a stroke.
  const int n = m_chain.Size();
  if (n < std::max(8, 3 * baseWidth / 8) || m_chain.Full()) return false;
  // Where the line meets the shape its sides bend away into the shape's
  // edge: the line is taken from the points a width back from its end, its
  // direction over the three widths (at least 8 pixels) before those, or
  // what the stroke has of them.
  const int skip = std::min(n / 3, baseWidth / 8);
  const int back = std::min(n - 1 - skip, std::max(8, 3 * baseWidth / 8));
  const ChainPoint end = m_chain.Back();
  const ChainPoint anchor = m_chain[n - 1 - skip];
  const ChainPoint& from = m_chain[n - 1 - skip - back];
  const double length = Hypot(anchor.cx - from.cx, anchor.cy - from.cy);
  if (length < 3 * 8) return false;
  const double ux = (anchor.cx - from.cx) / length, uy = (anchor.cy - from.cy) / length;
  const double ex = end.cx / 8.0, ey = end.cy / 8.0;
  auto pixel = [](double v) { return int(std::lround(v)); };
  // The shape ahead: as the residue stage keeps it in this tile, or else
  // as the tile was loaded, less the black the strokes cover (a shape that
  // the tile beside this one traces, erased here, or one this tile keeps
  // cut at its core). Either is taken only when this tile sees it whole:
  // taken out whole or clear of the core's borders, or clear of the tile's
  // own cut borders.
  const int left = m_edgeLeft ? 0 : 4, right = m_edgeRight ? kTileWidth - 1 : 447;
  const int bottom = m_edgeBottom ? 0 : 61, top = m_edgeTop ? kTileHeight - 1 : 472;
  double sx = 0, sy = 0;
  auto measure = [&](bool kept) {
    auto inShape = [&](int x, int y) {
      return kept ? m_work.Test(x, y) : m_initial.Test(x, y) && !m_scratchA.Test(x, y);
    };
    // Just ahead, over black but for a pin hole or a break of a thin line.
    int startX = 0, startY = 0;
    bool found = false;
    const int reach = baseWidth / 16 + 3 + kMaxPinHole;
    int white = 0;
    for (int s = 0; s <= reach && !found; ++s) {
      startX = pixel(ex + s * ux);
      startY = pixel(ey + s * uy);
      white = m_initial.Test(startX, startY) ? 0 : white + 1;
      if (white > kMaxPinHole) return false;
      found = inShape(startX, startY);
    }
    if (!found) return false;
    TileBitmap& seen = m_scratchC;
    seen.Clear();
    m_fill.clear();
    m_fill.push_back((startY + 1) * 640 + startX);
    seen.Set(startX, startY);
    sx = sy = 0;
    bool inCore = true, takenWhole = false;
    bool inTile = true;
    for (std::size_t i = 0; i < m_fill.size(); ++i) {
      const int x = m_fill[i] % 640, y = m_fill[i] / 640 - 1;
      sx += x;
      sy += y;
      inCore = inCore && x > left && x < right && y > bottom && y < top;
      takenWhole = takenWhole || m_wholeShapes.Test(x, y);
      inTile = inTile && (m_edgeLeft || x >= 2) && (m_edgeRight || x <= kTileWidth - 3) &&
               (m_edgeBottom || y >= 2) && (m_edgeTop || y <= kTileHeight - 3);
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int qx = x + dx, qy = y + dy;
          if (!TileBitmap::Inside(qx, qy) || seen.Test(qx, qy) || !inShape(qx, qy)) continue;
          seen.Set(qx, qy);
          m_fill.push_back((qy + 1) * 640 + qx);
        }
      }
    }
    return kept ? inCore || takenWhole : inTile;
  };
  if (!measure(true) && !measure(false)) return false;
  const double area = double(m_fill.size());
  // A filled shape, not a ragged bit of a junction: as wide as a disc
  // wider than the line.
  const double radius = std::sqrt(area / 3.14159265358979);
  if (radius < std::max(3.0, baseWidth / 8.0)) return false;
  const double ax = anchor.cx / 8.0, ay = anchor.cy / 8.0;
  const double cx = sx / area - ax, cy = sy / area - ay;
  const double t = cx * ux + cy * uy;
  const double off = std::abs(cy * ux - cx * uy);
  // A line that only grazes the shape passes its centre far off.
  if (t < (ex - ax) * ux + (ey - ay) * uy + 1 || off > radius / 2) return false;
  // Over black all the way, but for pin holes of the scan.
  double white = 0;
  for (double s = 0.5; s <= t; s += 0.5) {
    white = m_initial.Test(pixel(ax + s * ux), pixel(ay + s * uy)) ? 0 : white + 0.5;
    if (white > kMaxPinHole) return false;
  }
  // Points a pixel apart from the anchor on, its cross-section moved along
  // the line, as many as a record still holds.
  const int steps = std::max(1, int(std::lround(t)));
  if (n - skip + steps >= Chain::kMaxStrokePoints) return false;
  for (int k = 0; k < skip; ++k) m_chain.PopBack();
  for (int k = 1; k <= steps && !m_chain.Full(); ++k) {
    const int mx = RoundHalfEvenToInt(8 * t * k / steps * ux);
    const int my = RoundHalfEvenToInt(8 * t * k / steps * uy);
    ChainPoint q = anchor;
    q.x1 += mx;
    q.y1 += my;
    q.x2 += mx;
    q.y2 += my;
    q.cx += mx;
    q.cy += my;
    q.mark = kIntoShapeMark;
    m_chain.PushBack(q);
  }
  return true;
}

// Keeps the black pixels that no stroke covers; remembers the covered ones
// (grown by a pixel) for the sliver test. The traced mask is read for the
// last time here and left white for the contour marks that follow.
void TileEngine::KeepUncoveredBlack() {
  std::uint8_t* work = m_work.Data();
  std::uint8_t* traced = m_traced.Data();
  std::uint8_t* covered = m_scratchA.Data();
  for (int i = 0; i < TileBitmap::kBytes / 8; ++i) {
    const std::uint64_t w = TileBitmap::LoadWord(work, i);
    const std::uint64_t t = TileBitmap::LoadWord(traced, i) & w;
    TileBitmap::StoreWord(covered, i, t);
    TileBitmap::StoreWord(traced, i, 0);
    TileBitmap::StoreWord(work, i, w & ~t);
  }
  m_tracedContoursOnly = true;
  m_contourLow = TileBitmap::kRows;
  m_contourHigh = -2;
  Morph<true>(m_scratchA, m_scratchA);
}

// Shapes that this tile sees whole and owns are taken out whole
// (KeepShape): those of other tiles are erased.
void TileEngine::TakeOwnedShapesWhole() {
  if (m_fill.capacity() == 0) m_fill.reserve(640 * 484);
  ClearTraced();
  if (m_wholeShapesUsed) m_wholeShapes.Clear();
  m_wholeShapesUsed = false;
  if (m_claiming) {
    if (m_claimedUsed) m_claimed.Clear();
    m_claimedUsed = false;
    for (const ClaimedPixel& c : m_claims) {
      const int x = c.x - m_originX, y = c.y - m_originY;
      if (x >= 0 && x < kTileWidth && y >= 0 && y < kTileHeight) {
        m_claimed.Set(x, y);
        m_claimedUsed = true;
      }
    }
    const OwnedArea own{m_edgeLeft ? 0 : kOwnLeft, m_edgeRight ? 511 : kOwnLeft + kTileStepX - 1,
                        m_edgeBottom ? 0 : kOwnBottom,
                        m_edgeTop ? 479 : kOwnBottom + kTileStepY - 1};
    Morph<false>(m_work, m_scratchB);
    // Shapes already judged: each outline of a shape starts a contour.
    TileBitmap& judged = m_scratchC;
    judged.Clear();
    for (int y = 479; y >= 0; --y) {
      for (int x = NextContourStart(m_work, y, 0, 510, m_traced, &judged); x >= 0;
           x = NextContourStart(m_work, y, x + 1, 510, m_traced, &judged)) {
        ShapeStats shape;
        if (!TakeShape(x, y, &judged, shape)) continue;
        const ShapeKeep keep = shape.Residue()
                                   ? KeepShape(shape.minX, shape.maxX, shape.minY, shape.maxY, own)
                                   : ShapeKeep::kCore;
        if (keep == ShapeKeep::kNone) continue;
        if (keep == ShapeKeep::kWhole) m_wholeShapesUsed = true;
        TileBitmap& to = keep == ShapeKeep::kWhole ? m_wholeShapes : m_work;
        for (int v : m_fill) to.Set(v % 640, v / 640 - 1);
      }
    }
    ClearTraced();
  }
}

// Outside the core the rest belongs to the neighbouring tiles; at the
// region's own borders there is no neighbour, so the core reaches the
// tile's edge.
void TileEngine::ClearOutsideTheCore() {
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

// Specks and slivers go: shapes of at most 5 x 5 pixels, and thin shapes
// (no pixel with a full 3 x 3 black neighbourhood) that lie for the most
// part along traced strokes (the ragged edges of scanned lines) or are
// shorter than 16 pixels (pieces of broken thin lines). The shapes taken out
// whole come back after.
void TileEngine::RemoveSpecksAndSlivers() {
  Morph<false>(m_work, m_scratchB);
  m_scratchC.Clear();  // TraceThinPiece marks a piece's pixels there
  for (int y = 479; y >= 0; --y) {
    for (int x = NextContourStart(m_work, y, 0, 510, m_traced); x >= 0;
         x = NextContourStart(m_work, y, x + 1, 510, m_traced)) {
      ShapeStats shape;
      if (!TakeShape(x, y, nullptr, shape)) continue;
      if (!shape.Residue()) {  // stays erased
        TraceThinPiece(shape);
        continue;
      }
      for (int v : m_fill) m_work.Set(v % 640, v / 640 - 1);
    }
  }
  if (m_wholeShapesUsed) {
    const std::uint8_t* whole = m_wholeShapes.Data();
    std::uint8_t* work = m_work.Data();
    for (int i = 0; i < TileBitmap::kBytes / 8; ++i) {
      TileBitmap::StoreWord(work, i,
                            TileBitmap::LoadWord(work, i) | TileBitmap::LoadWord(whole, i));
    }
  }
}

// A short thin dash standing free (of a dashed line drawn with a thin pen,
// the scan leaving it too ragged for tracing to start on) is no filled
// shape and no speck: where it is a straight band at most three pixels wide
// and over twice as long, it becomes a straight stroke along it. A piece a
// pixel or two from what is drawn on along its line is a piece of a broken
// line, and stays out.
void TileEngine::TraceThinPiece(const ShapeStats& shape) {
  constexpr int kMaxWidth = 3;  // pixels
  constexpr int kMinLength = 6;
  constexpr double kMinDashGap = 3;  // white pixels beyond the piece's tips
  if (shape.solid != 0 || shape.alongStrokes != 0 ||
      std::max(shape.maxX - shape.minX, shape.maxY - shape.minY) + 1 < kMinLength)
    return;
  // Black of the tile as loaded other than the piece's own (marked in a
  // scratch bitmap, cleared again on the way out).
  TileBitmap& own = m_scratchC;
  for (int v : m_fill) own.Set(v % 640, v / 640 - 1);
  struct Unmark {
    TileBitmap& own;
    const std::vector<int>& fill;
    ~Unmark() {
      for (int v : fill) own.Reset(v % 640, v / 640 - 1);
    }
  } unmark{own, m_fill};
  auto other = [&](int x, int y) { return m_initial.Test(x, y) && !own.Test(x, y); };
  // Free: nothing else black touches it.
  double mx = 0, my = 0;
  for (int v : m_fill) {
    const int x = v % 640, y = v / 640 - 1;
    mx += x;
    my += y;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        if (other(x + dx, y + dy)) return;
      }
    }
  }
  const double n = double(m_fill.size());
  mx /= n;
  my /= n;
  double vxx = 0, vyy = 0, vxy = 0;
  for (int v : m_fill) {
    const double ex = v % 640 - mx, ey = v / 640 - 1 - my;
    vxx += ex * ex;
    vyy += ey * ey;
    vxy += ex * ey;
  }
  const double angle = std::atan2(2 * vxy, vxx - vyy) / 2;
  const double dx = std::cos(angle), dy = std::sin(angle);
  double lo = 1e9, hi = -1e9, left = 1e9, right = -1e9;
  for (int v : m_fill) {
    const double ex = v % 640 - mx, ey = v / 640 - 1 - my;
    const double along = ex * dx + ey * dy, across = -ex * dy + ey * dx;
    lo = std::min(lo, along);
    hi = std::max(hi, along);
    left = std::min(left, across);
    right = std::max(right, across);
  }
  const int width = int(std::lround(right - left)) + 1;
  const double length = hi - lo + 1;
  if (width > kMaxWidth || length < kMinLength || length < 2 * width) return;
  // A dash lies apart from what is drawn on along its line, a piece of a
  // thin line that the scan broke up a pixel or two from the next piece:
  // on its own the piece would only add an object to the broken line.
  for (double t = 1.5; t <= kMinDashGap + 0.5; t += 1) {
    for (const double at : {lo - t, hi + t}) {
      const int px = int(std::lround(mx + at * dx)), py = int(std::lround(my + at * dy));
      for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
          if (other(px + ox, py + oy)) return;
        }
      }
    }
  }
  // The centreline ends half a width inside the piece's tips; the band's
  // sides lie on the white pixels either side, as a traced stroke's do.
  const double half = std::max(0.5, (length - width) / 2);
  const double mid = (lo + hi) / 2;
  BuildStraightBand(mx + mid * dx, my + mid * dy, dx, dy, -half, half, 8 * (width + 1));
}

// A thin line too faint for the scan breaks up into specks of a pixel or
// three with white gaps of a pixel or two. Each speck stands alone in the
// tile as loaded (no other black pixel touches it), the specks of a row lie
// within a pixel of one straight line, one after the other, and nothing
// else is drawn beside them; a scattered speck or a ragged stroke edge has
// no such row. The row becomes a straight stroke one pixel wide from its
// first pixel to its last; the specks then go as every speck does.
bool TileEngine::SpecksWithinGap(const Speck& a, const Speck& b, int gap) const {
  for (int i = a.first; i < a.first + a.count; ++i) {
    const SpeckPixel& p = m_speckPixels[static_cast<std::size_t>(i)];
    for (int k = b.first; k < b.first + b.count; ++k) {
      const SpeckPixel& q = m_speckPixels[static_cast<std::size_t>(k)];
      if (std::max(std::abs(p.x - q.x), std::abs(p.y - q.y)) <= gap + 1) return true;
    }
  }
  return false;
}

void TileEngine::TraceDottedLines() {
  constexpr int kMaxSpeckPixels = 6;
  constexpr int kMinSpecks = 3;
  constexpr int kMaxGap = 2;           // white pixels between the specks of a row
  constexpr double kMaxOffLine = 0.8;  // pixels
  constexpr double kMinLength = 8;     // pixels
  m_specks.clear();
  m_speckPixels.clear();
  SpeckPixel found[kMaxSpeckPixels + 1];
  for (int y = 479; y >= 0; --y) {
    const std::uint8_t* row = m_work.Row(y);
    const std::uint8_t* above = m_initial.Row(y + 1);
    const std::uint8_t* level = m_initial.Row(y);
    for (int word = 0; word < TileBitmap::kRowWords; ++word) {
      // Most of the leftover is white: a word at a time past it.
      std::uint64_t starts = TileBitmap::LoadWord(row, word);
      if (starts == 0) continue;
      // A pixel with black above it or on its left in the tile as loaded is
      // no speck's first pixel in this scan's order, and its speck is
      // given up at once: only the others are followed.
      auto spread = [word](const std::uint8_t* r, bool withRight) {
        const std::uint64_t here = TileBitmap::LoadWord(r, word);
        const std::uint64_t before = word > 0 ? TileBitmap::LoadWord(r, word - 1) : 0;
        const std::uint64_t after =
            word + 1 < TileBitmap::kRowWords ? TileBitmap::LoadWord(r, word + 1) : 0;
        const std::uint64_t fromLeft = (here >> 1) | (before << 63);
        const std::uint64_t fromRight = (here << 1) | (after >> 63);
        return withRight ? (fromLeft | here | fromRight) : fromLeft;
      };
      starts &= ~(spread(above, true) | spread(level, false));
      // From the left: the leftmost pixel is the word's highest bit.
      for (; starts != 0; starts &= ~(std::uint64_t(1) << (63 - __builtin_clzll(starts)))) {
        const int x = 64 * word + __builtin_clzll(starts);
        // The speck's pixels, 8-connected in the tile as loaded; it is
        // taken once, from its first pixel in this scan's order (the row
        // above is looked at first, so that any other pixel of a shape is
        // left at once).
        int n = 1;
        found[0] = {x, y};
        bool speck = true;
        for (int i = 0; i < n && speck; ++i) {
          for (int dy = 1; dy >= -1 && speck; --dy) {
            for (int dx = -1; dx <= 1 && speck; ++dx) {
              const int qx = found[i].x + dx, qy = found[i].y + dy;
              if (!m_initial.Test(qx, qy)) continue;
              bool known = false;
              for (int k = 0; k < n; ++k) known = known || (found[k].x == qx && found[k].y == qy);
              if (known) continue;
              if (qy > y || (qy == y && qx < x) || n == kMaxSpeckPixels || !m_work.Test(qx, qy)) {
                speck = false;
              } else {
                found[n++] = {qx, qy};
              }
            }
          }
        }
        if (!speck) continue;
        Speck s;
        s.first = static_cast<int>(m_speckPixels.size());
        s.count = n;
        for (int i = 0; i < n; ++i) {
          m_speckPixels.push_back(found[i]);
          s.x += found[i].x;
          s.y += found[i].y;
        }
        s.x /= n;
        s.y /= n;
        m_specks.push_back(s);
      }
    }
  }
  const int count = static_cast<int>(m_specks.size());
  if (count < kMinSpecks) return;
  // Rows: specks joined to those within a step, found among the next in
  // scan order (rows run from the top down).
  m_speckRoot.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) m_speckRoot[static_cast<std::size_t>(i)] = i;
  auto root = [this](int i) {
    while (m_speckRoot[static_cast<std::size_t>(i)] != i) {
      i = m_speckRoot[static_cast<std::size_t>(i)] =
          m_speckRoot[static_cast<std::size_t>(m_speckRoot[static_cast<std::size_t>(i)])];
    }
    return i;
  };
  for (int i = 0; i < count; ++i) {
    const Speck& a = m_specks[static_cast<std::size_t>(i)];
    for (int j = i + 1; j < count; ++j) {
      const Speck& b = m_specks[static_cast<std::size_t>(j)];
      if (a.y - b.y > kMaxGap + 2 * kMaxSpeckPixels) break;
      if (!SpecksWithinGap(a, b, kMaxGap)) continue;
      const int ra = root(i), rb = root(j);
      m_speckRoot[static_cast<std::size_t>(std::max(ra, rb))] = std::min(ra, rb);
    }
  }
  for (int r = 0; r < count; ++r) {
    if (root(r) != r) continue;
    // The row's straight line: the principal axis of its speck centres.
    int members = 0;
    double mx = 0, my = 0;
    for (int i = r; i < count; ++i) {
      if (root(i) != r) continue;
      ++members;
      mx += m_specks[static_cast<std::size_t>(i)].x;
      my += m_specks[static_cast<std::size_t>(i)].y;
    }
    if (members < kMinSpecks) continue;
    mx /= members;
    my /= members;
    double vxx = 0, vyy = 0, vxy = 0;
    for (int i = r; i < count; ++i) {
      if (root(i) != r) continue;
      const double ex = m_specks[static_cast<std::size_t>(i)].x - mx;
      const double ey = m_specks[static_cast<std::size_t>(i)].y - my;
      vxx += ex * ex;
      vyy += ey * ey;
      vxy += ex * ey;
    }
    const double angle = std::atan2(2 * vxy, vxx - vyy) / 2;
    const double dx = std::cos(angle), dy = std::sin(angle);
    double lo = 1e9, hi = -1e9;
    bool straight = true;
    m_speckRow.clear();
    for (int i = r; i < count && straight; ++i) {
      if (root(i) != r) continue;
      const Speck& s = m_specks[static_cast<std::size_t>(i)];
      straight = std::abs(-(s.x - mx) * dy + (s.y - my) * dx) <= kMaxOffLine;
      m_speckRow.push_back(i);
      for (int k = s.first; k < s.first + s.count; ++k) {
        const SpeckPixel& q = m_speckPixels[static_cast<std::size_t>(k)];
        const double t = (q.x - mx) * dx + (q.y - my) * dy;
        lo = std::min(lo, t);
        hi = std::max(hi, t);
      }
    }
    if (!straight || hi - lo < kMinLength) continue;
    // One after the other: each speck's next along the line is one it
    // lies within the gap of.
    auto along = [&](int i) {
      const Speck& s = m_specks[static_cast<std::size_t>(i)];
      return (s.x - mx) * dx + (s.y - my) * dy;
    };
    std::sort(m_speckRow.begin(), m_speckRow.end(),
              [&](int a, int b) { return along(a) < along(b); });
    bool close = true;
    for (std::size_t k = 1; k < m_speckRow.size() && close; ++k) {
      close = SpecksWithinGap(m_specks[static_cast<std::size_t>(m_speckRow[k - 1])],
                              m_specks[static_cast<std::size_t>(m_speckRow[k])], kMaxGap);
    }
    if (!close) continue;
    // Nothing drawn beside the row: two pixels off the line is white.
    int beside = 0, looked = 0;
    for (double t = lo; t <= hi; t += 0.5) {
      for (const double off : {-2.0, 2.0}) {
        const double px = mx + t * dx - off * dy, py = my + t * dy + off * dx;
        beside += m_initial.Test(int(std::lround(px)), int(std::lround(py))) ? 1 : 0;
        ++looked;
      }
    }
    if (10 * beside > looked) continue;
    // A row that runs on from a traced stroke is the broken tail of that
    // stroke, which its own ends stage keeps: the row would only cut it up.
    bool tail = false;
    for (const double t : {lo - 1.5, lo - 3.0, hi + 1.5, hi + 3.0}) {
      for (int oy = -1; oy <= 1 && !tail; ++oy) {
        for (int ox = -1; ox <= 1 && !tail; ++ox) {
          const int qx = int(std::lround(mx + t * dx)) + ox,
                    qy = int(std::lround(my + t * dy)) + oy;
          tail = m_initial.Test(qx, qy) && !m_work.Test(qx, qy);
        }
      }
    }
    if (tail) continue;
    // The band's sides lie on the white pixels either side, as a traced
    // stroke's do.
    BuildStraightBand(mx, my, dx, dy, lo, hi, 16);
  }
}

bool TileEngine::TraceDash() {
  // Area and second moments of the polygon through the contour pixels
  // (Green's theorem), about the first point to keep the sums small.
  const Chain& c = m_chain;
  const int n = c.Size();
  if (n < 8) return false;
  // A dash stands free: its outline is white in the tile as loaded, not
  // the border of a stroke that covers the rest of a shape.
  int attached = 0;
  for (int i = 0; i < n; ++i) attached += m_initial.Test(c[i].x1 >> 3, c[i].y1 >> 3) ? 1 : 0;
  if (10 * attached > n) return false;
  const double ox = c[0].x1 / 8.0, oy = c[0].y1 / 8.0;
  double a = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 0; i < n; ++i) {
    const int j = i + 1 < n ? i + 1 : 0;
    const double x0 = c[i].x1 / 8.0 - ox, y0 = c[i].y1 / 8.0 - oy;
    const double x1 = c[j].x1 / 8.0 - ox, y1 = c[j].y1 / 8.0 - oy;
    const double cr = x0 * y1 - x1 * y0;
    a += cr;
    sx += (x0 + x1) * cr;
    sy += (y0 + y1) * cr;
    sxx += (x0 * x0 + x0 * x1 + x1 * x1) * cr;
    syy += (y0 * y0 + y0 * y1 + y1 * y1) * cr;
    sxy += (x0 * y1 + 2 * x0 * y0 + 2 * x1 * y1 + x1 * y0) * cr;
  }
  a /= 2;
  // The outer outline of a shape runs one way round, a hole's the other.
  if (a > -4) return false;
  const double mx = sx / (6 * a), my = sy / (6 * a);
  const double vxx = sxx / (12 * a) - mx * mx, vyy = syy / (12 * a) - my * my;
  const double vxy = sxy / (24 * a) - mx * my;
  const double mean = (vxx + vyy) / 2, d = std::sqrt((vxx - vyy) * (vxx - vyy) / 4 + vxy * vxy);
  const double length = std::sqrt(12 * (mean + d)), width = std::sqrt(12 * std::max(0.0, mean - d));
  // A dash is a short band: its outline fills the rectangle of its axes
  // (a round-ended band a few hundredths more), it is longer than wide and
  // no wider than strokes are.
  const double area = -a;
  if (width < 2 || width > kMaxDashWidth || length < 1.25 * width) return false;
  const double fill = area / (length * width);
  if (fill < 0.9 || fill > 1.1) return false;
  // The long axis.
  const double angle = std::atan2(2 * vxy, vxx - vyy) / 2;
  const double dx = std::cos(angle), dy = std::sin(angle);
  double lo = 1e9, hi = -1e9;
  for (int i = 0; i < n; ++i) {
    const double t = (c[i].x1 / 8.0 - ox - mx) * dx + (c[i].y1 / 8.0 - oy - my) * dy;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  // The outline runs on the white pixels around the band: its width is
  // the band's plus one pixel, as a traced stroke's sides are. The round
  // ends reach half a width beyond the centreline's.
  const int w = 8 * int(std::lround(width));
  const double half = std::max(0.5, (hi - lo - w / 8.0) / 2);
  const double cx = ox + mx + (lo + hi) / 2 * dx, cy = oy + my + (lo + hi) / 2 * dy;
  BuildStraightBand(cx, cy, dx, dy, -half, half, w);
  return true;
}

void TileEngine::BuildStraightBand(double cx, double cy, double dx, double dy, double from,
                                   double to, int w) {
  // A point a pixel, but at least as many points as the band is wide: the
  // next tile, which the band is handed to when it lies in the overlap,
  // takes a stroke of fewer for a speck of its own tracing and drops it.
  const int steps = std::max({1, int(std::lround(to - from)), w / 8});
  Chain& band = m_chain2;
  band.Clear();
  for (int k = 0; k <= steps; ++k) {
    const double t = from + (to - from) * k / steps;
    const double px = 8 * (cx + t * dx), py = 8 * (cy + t * dy);
    ChainPoint q;
    q.x1 = int(std::lround(px - dy * w / 2.0));
    q.y1 = int(std::lround(py + dx * w / 2.0));
    q.x2 = int(std::lround(px + dy * w / 2.0));
    q.y2 = int(std::lround(py - dx * w / 2.0));
    q.w = q.ww = w;
    band.PushBack(q);
  }
  BuildOptions options;
  options.baseWidth = w;
  options.closed = 0;
  BuildStroke(band, options, Current());
}

void TileEngine::TraceResidue() {
  for (int y = 479; y >= 1; --y) {
    for (int x = NextContourStart(m_work, y, 0, 510, m_traced); x >= 0;
         x = NextContourStart(m_work, y, x + 1, 510, m_traced)) {
      int minX, maxX, minY, maxY;
      bool ok = FollowContour(x, y, m_chain, minX, maxX, minY, maxY, true);
      if (!ok) {
        // Mark what was followed so that the scan does not start the same
        // contour again from its next pixel.
        for (int i = 0; i < m_chain.Size(); ++i)
          MarkContour(m_chain[i].x1 >> 3, m_chain[i].y1 >> 3);
        MarkContour(x, y);
        continue;
      }
      if (8 * (maxX - minX) <= kSizeLimit && 8 * (maxY - minY) <= kSizeLimit) continue;
      if (TraceDash()) {
        ++x;
        continue;
      }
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
