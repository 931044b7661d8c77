// Stroke refinement: linking and merging, extending and trimming ends,
// short strokes, splitting over white.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "converters/frame/record_coding.h"
#include "converters/tracer/tile_engine.h"
#include "converters/tracer/walks.h"

namespace tracer {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Unit vector of a direction code (0 up, 64 right).
void DirectionVector(int code, double& dx, double& dy) {
  double a = kTwoPi * (code & 255) / 256.0;
  dx = std::sin(a);
  dy = std::cos(a);
}

int StraightDistance(Point8 a, Point8 b) { return Length(a.x - b.x, a.y - b.y); }

bool InTile(Point8 p) { return p.x >= 0 && p.y <= 3840; }

bool StraightWithin(Point8 a, Point8 b, int limit) {
  return LengthWithin(a.x - b.x, a.y - b.y, limit);
}

// Distance of B from the line AC (Heron), in eighths, as the linking
// decisions measure straightness.
int Straightness(Point8 A, Point8 B, Point8 C) {
  double a = RoundHalfEvenToInt(1000.0 * Hypot(A.x - B.x, A.y - B.y));
  double b = RoundHalfEvenToInt(1000.0 * Hypot(B.x - C.x, B.y - C.y));
  double c = RoundHalfEvenToInt(1000.0 * Hypot(A.x - C.x, A.y - C.y));
  if (a + b == c) return 0;
  if (c <= a && c <= b) return RoundHalfEvenToInt((a + b) / 1000);
  double p = std::floor((a + b + c) / 2);
  double area = std::sqrt(std::fabs(p * std::fabs(p - a) * std::fabs(p - b) * std::fabs(p - c)));
  return c > 0 ? RoundHalfEvenToInt(2 * area / c / 1000) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Linking

namespace {

// E's direction toward P: its end direction, or, when its end is curved,
// the tangent of its end circle at P (the quarter turn closest to the end
// direction).
int CurvedDirection(const StrokeEnd& e, Point8 p) {
  if (e.radius >= kStraightFromRadius) return e.direction;
  int radial = DirectionOf(p.x - e.circleCentre.x, p.y - e.circleCentre.y);
  int a = (radial + 64) & 255, b = (radial - 64) & 255;
  return DirectionDifference(a, e.direction) <= DirectionDifference(b, e.direction) ? a : b;
}

}  // namespace

// Bridge check: the gap between two ends must be black in the work bitmap
// along the path the merge will fill in (a straight line, or an arc of E's
// end circle when E curves), so that links cross junctions and close
// scanning breaks but never jump over white (dashes stay dashes). Returns the
// bridge radius (from kStraightFromRadius up: straight), or -1 when the path is not black.
static double BridgeRadius(const TileEngine& engine, const StrokeEnd& e, const StrokeEnd& p) {
  const double gx = p.end.x - e.end.x, gy = p.end.y - e.end.y;
  const double gap = Hypot(gx, gy);
  double radius = kStraightEndRadius;
  double dx, dy;
  DirectionVector(e.direction, dx, dy);
  // Circle through both end points tangent to E's direction.
  double normalX = -dy, normalY = dx;
  double along = gx * normalX + gy * normalY;
  if (std::fabs(along) > 1e-6 && e.radius < kStraightFromRadius)
    radius = std::fabs(gap * gap / (2 * along));
  const int samples = std::max(1, int(gap / 8));
  int white = 0, whiteRun = 0, longestWhite = 0;
  // Point on the arc: the chord point pushed out by the sagitta s, along
  // the chord's normal (nx, ny).
  double s = 0, nx = 0, ny = 0;
  if (radius < kStraightFromRadius) {
    const double r = radius;
    const double half = gap / 2;
    s = r - std::sqrt(std::max(0.0, r * r - half * half));
    const double side = along > 0 ? 1 : -1;
    nx = -gy / gap * side;
    ny = gx / gap * side;
  }
  for (int i = 1; i < samples; ++i) {
    double t = double(i) / samples;
    double x = e.end.x + gx * t, y = e.end.y + gy * t;
    if (radius < kStraightFromRadius) {
      double offset = s * 4 * t * (1 - t);
      x += nx * offset;
      y += ny * offset;
    }
    int px = PixelOf(RoundHalfEvenToInt(x)), py = PixelOf(RoundHalfEvenToInt(y));
    if (!engine.Black(px, py)) {
      ++white;
      longestWhite = std::max(longestWhite, ++whiteRun);
    } else {
      whiteRun = 0;
    }
  }
  // Breaks of up to two pixels are the scan's (thin lines break up when
  // binarized), three between strokes of one or two pixels, which break up
  // most; longer white is a real gap, such as between dashes, whose gaps
  // are at least a stroke width longer than that.
  const int allowed = std::max(e.baseWidth, p.baseWidth) <= 24 ? 3 : 2;
  if (longestWhite > allowed || white > samples / 2) return -1;
  return radius;
}

// Moves a point radially onto a circle (a chord point onto its arc).
static void OntoCircle(const Circle& c, double& x, double& y) {
  const double rx = x - c.cx, ry = y - c.cy, r = Hypot(rx, ry);
  if (r > 1) {
    x = c.cx + rx * c.r / r;
    y = c.cy + ry * c.r / r;
  }
}

// Of the points an end record keeps behind its end, the one farthest back:
// the end's last pixels at a break are ragged, so the line or circle of a
// broken thin stroke is taken through points well inside its pieces.
static Point8 FarBack(const StrokeEnd& e) {
  auto reach = [&](Point8 q) { return Manhattan(q.x - e.end.x, q.y - e.end.y); };
  Point8 far = e.back3;
  if (reach(e.back2) > reach(far)) far = e.back2;
  if (reach(e.back1) > reach(far)) far = e.back1;
  return far;
}

// The circle a broken thin curve lies on: through the far points of both
// pieces (FarBack) and the middle of the gap's arc. False when it is all but straight (its
// bulge over the span below a pixel) or the gap is not a short arc of it.
static bool BreakCircle(const StrokeEnd& e, const StrokeEnd& p, Circle& out) {
  const Point8 a = FarBack(e), b = FarBack(p);
  const double half = Hypot(p.end.x - e.end.x, p.end.y - e.end.y) / 2;
  double mx = (e.end.x + p.end.x) / 2.0, my = (e.end.y + p.end.y) / 2.0;
  Circle c;
  if (!CircleThrough(a.x, a.y, mx, my, b.x, b.y, c) || c.r >= kStraightFromRadius) return false;
  // The middle of the gap lies inside the arc by the gap's sagitta: moved
  // out by it, twice, the circle runs through the arc's middle.
  for (int i = 0; i < 2 && c.r > half; ++i) {
    const double sagitta = c.r - std::sqrt(c.r * c.r - half * half);
    const double ox = mx - c.cx, oy = my - c.cy, o = Hypot(ox, oy);
    if (o < 1) break;
    const double x = mx + ox / o * sagitta, y = my + oy / o * sagitta;
    Circle better;
    if (!CircleThrough(a.x, a.y, x, y, b.x, b.y, better) || better.r >= kStraightFromRadius) break;
    c = better;
  }
  const double span = Hypot(a.x - b.x, a.y - b.y);
  const double bulge = c.r - std::sqrt(std::max(0.0, c.r * c.r - span * span / 4));
  if (bulge < 8 || c.r < Hypot(p.end.x - e.end.x, p.end.y - e.end.y)) return false;
  out = c;
  return true;
}

// Lines of one pixel break apart when a scan is binarized, into dashes with
// gaps as long as the dashes, most where they run diagonally, and the
// shortest dashes are too short to trace; thin circles fall into many arcs
// that way. Two thin pieces are joined across white when they face each
// other on one straight line (by their end directions) or lie on one circle
// (both ends and the points k3/2 back within about a pixel of
// BreakCircle), and the gap is not much longer than either piece: up to 12
// pixels over plain white, up to 30 (48 along a circle) where no white
// stretch on the way is longer than 12 pixels. (A line one pixel thin measures 16 to 24 eighths
// between its white sides, depending on its slope.) Returns the link
// strength, higher the better the pieces line up, so that an end between two
// candidates (concentric rings, parallel lines) takes the one on its own
// line; 0 when they are not one broken line.
static int ThinBreakStrength(const TileEngine& engine, const StrokeEnd& e, const StrokeEnd& p) {
  if (e.baseWidth > 24 || p.baseWidth > 24) return 0;
  const int dist = StraightDistance(e.end, p.end);
  const int shorter = std::min(e.pointCount, p.pointCount);
  if (dist > 384 || dist > 8 * shorter + 24) return 0;
  const int g = DirectionOf(p.end.x - e.end.x, p.end.y - e.end.y);
  const double allowed = std::min(14.0, 6 + dist / 12.0);
  // Pieces that neither head toward each other along a curve nor face each
  // other on one line are no broken line, whatever circle they lie on: the
  // direction tests of both cases come before the costly circle.
  const bool curveAhead =
      DirectionDifference(g, DirectionOf(e.end.x - e.back3Half.x, e.end.y - e.back3Half.y)) <= 64 &&
      DirectionDifference(g + 128, DirectionOf(p.end.x - p.back3Half.x, p.end.y - p.back3Half.y)) <=
          64;
  const bool lineFacing = DirectionDifference(e.direction + 128, p.direction) <= 20 &&
                          DirectionDifference(g, e.direction) <= 20 &&
                          DirectionDifference(g + 128, p.direction) <= 20;
  if (!curveAhead && !lineFacing) return 0;
  Circle ring;
  const bool onRing = BreakCircle(e, p, ring);
  if (!onRing && dist > 240) return 0;
  double misses = 0;
  if (onRing) {
    // P ahead of E and E ahead of P, and every test point on the circle.
    if (!curveAhead) return 0;
    auto off = [&](double x, double y) {
      return std::fabs(Hypot(x - ring.cx, y - ring.cy) - ring.r);
    };
    const double tests[4] = {off(e.end.x, e.end.y), off(p.end.x, p.end.y),
                             off(e.back3Half.x, e.back3Half.y), off(p.back3Half.x, p.back3Half.y)};
    for (double t : tests) {
      if (t > allowed) return 0;
      misses += t / 2;
    }
  } else {
    if (!lineFacing) return 0;
    double dx, dy;
    DirectionVector(e.direction, dx, dy);
    misses = std::fabs((p.end.x - e.end.x) * dy - (p.end.y - e.end.y) * dx);
    if (misses > 2 * allowed) return 0;
  }
  if (dist > 96) {
    // The way between must carry pieces of the line: along the circle the
    // pieces lie on (or the chord), no white stretch longer than 12 pixels
    // and black on an eighth of it at least.
    const int samples = dist / 8;
    int whiteRun = 0, black = 0;
    for (int i = 1; i < samples; ++i) {
      const double t = double(i) / samples;
      double x = e.end.x + (p.end.x - e.end.x) * t, y = e.end.y + (p.end.y - e.end.y) * t;
      if (onRing) OntoCircle(ring, x, y);
      if (engine.Black(PixelOf(RoundHalfEvenToInt(x)), PixelOf(RoundHalfEvenToInt(y)))) {
        whiteRun = 0;
        ++black;
      } else if (++whiteRun > 12) {
        return 0;
      }
    }
    if (8 * black < samples) return 0;
  }
  return 4 + int(2 * allowed - misses);
}

namespace {
// Cells of 256 pixels: an end's reach is often hundreds of pixels (32
// eighths per point of its depth), and the cells a reach spans cost more to
// visit than the few ends of a tile they hold cost to test.
constexpr int kCell = 2048;  // eighths
constexpr int kCellOrigin = -2048;
constexpr int kCells = 4;  // per axis, covering -2048 ... 6144; ends beyond go to the edge cells
int CellOf(int v) { return std::clamp((v - kCellOrigin) / kCell, 0, kCells - 1); }
}  // namespace

void TileEngine::BuildEndGrid(StrokeList& list) {
  const int ends = list.EndCount();
  m_cellStart.assign(kCells * kCells + 1, 0);
  m_cellEnds.resize(static_cast<std::size_t>(ends));
  auto cell = [&](const StrokeEnd& e) { return CellOf(e.end.y) * kCells + CellOf(e.end.x); };
  for (int i = 0; i < ends; ++i) ++m_cellStart[static_cast<std::size_t>(cell(list.End(i)) + 1)];
  for (int c = 0; c < kCells * kCells; ++c) {
    m_cellStart[static_cast<std::size_t>(c + 1)] += m_cellStart[static_cast<std::size_t>(c)];
  }
  m_cellNext.assign(m_cellStart.begin(), m_cellStart.end() - 1);
  std::vector<int>& fill = m_nearby;
  fill.assign(m_cellStart.begin(), m_cellStart.end() - 1);
  auto narrow = [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); };
  for (int i = 0; i < ends; ++i) {
    const StrokeEnd& e = list.End(i);
    GridEnd& g = m_cellEnds[static_cast<std::size_t>(fill[static_cast<std::size_t>(cell(e))]++)];
    g.index = i;
    g.record = e.record;
    g.end = e.end;
    g.k2 = narrow(e.k2);
    g.k3 = narrow(e.k3);
    g.baseWidth = narrow(e.baseWidth);
    g.pointCount = narrow(e.pointCount);
    g.quality = narrow(e.quality);
    g.flags = 0;
    if (e.record >= 0 && e.mark == 0 && !list.At(e.record).IsResidue()) {
      g.flags |= kGridGapEnd;
      if (!list.At(e.record).Deleted()) g.flags |= kGridLinkable;
    }
    if (InTile(e.end)) g.flags |= kGridInTile;
  }
}

template <typename Keep>
void TileEngine::NearbyEnds(StrokeList& list, int end, int reach, Keep keep) {
  m_nearby.clear();
  const StrokeEnd& e = list.End(end);
  const int x0 = CellOf(e.end.x - reach), x1 = CellOf(e.end.x + reach);
  const int y0 = CellOf(e.end.y - reach), y1 = CellOf(e.end.y + reach);
  for (int cy = y0; cy <= y1; ++cy) {
    for (int cx = x0; cx <= x1; ++cx) {
      const auto c = static_cast<std::size_t>(cy * kCells + cx);
      const GridEnd* const stop = m_cellEnds.data() + m_cellStart[c + 1];
      const GridEnd* g = m_cellEnds.data() + m_cellNext[c];
      while (g < stop && g->index <= end) ++g;
      m_cellNext[c] = static_cast<int>(g - m_cellEnds.data());
      for (; g < stop; ++g) {
        if (keep(*g)) m_nearby.push_back(g->index);
      }
    }
  }
  // Partners are tried in list order, as a plain scan would.
  std::sort(m_nearby.begin(), m_nearby.end());
}

void TileEngine::LinkEnds(LinkVariant variant) {
  m_linkMade = false;
  if (variant == LinkVariant::kTracedGaps) {
    TraceGaps();
    return;
  }
  StrokeList& list = Current();
  const int ends = list.EndCount();
  BuildEndGrid(list);
  std::vector<int>& candidates = m_candidates;
  for (int i = 0; i < ends; ++i) {
    const StrokeEnd& E0 = list.End(i);
    // Every decision wants both end points in the tile.
    if (!Linkable(list, E0) || !InTile(E0.end)) continue;
    // Every end in the box of PossibleReach is a candidate, wherever the
    // grid's cells fall: whether two ends link depends on the ends alone,
    // not on where the drawing lies on the sheet.
    const int box = PossibleReach(variant, E0);
    NearbyEnds(list, i, box, [&](const GridEnd& P) {
      return std::abs(P.end.x - E0.end.x) <= box && std::abs(P.end.y - E0.end.y) <= box &&
             PossibleLink(variant, E0, P);
    });
    candidates.assign(m_nearby.begin(), m_nearby.end());
    for (int j : candidates) {
      const StrokeEnd& E = list.End(i);
      const StrokeEnd& P = list.End(j);
      if (!Linkable(list, P)) continue;
      // A stroke's own two ends may link only to close a loop whose trace
      // or joins stopped a few pixels short of its start (facing ends are
      // tested for the gap and their directions like any other pair).
      if (P.record == E.record &&
          (E.pointCount < 24 || (variant == LinkVariant::kFacingEnds
                                     ? Manhattan(E.end.x - P.end.x, E.end.y - P.end.y) > 128
                                     : ThinBreakStrength(*this, E, P) == 0))) {
        continue;
      }
      if (!InTile(P.end)) continue;
      switch (variant) {
        case LinkVariant::kFacingEnds:
          LinkFacingEnds(list, i, j);
          break;
        case LinkVariant::kShortOrRaggedEnds:
          if (AheadWithinReach(variant, E, P)) LinkShortOrRaggedEnds(list, i, j);
          break;
        case LinkVariant::kScoredBridges:
          if (AheadWithinReach(variant, E, P)) LinkByScore(list, i, j);
          break;
        case LinkVariant::kTracedGaps:
          break;
      }
    }
  }
}

bool TileEngine::Linkable(StrokeList& list, const StrokeEnd& e) {
  return e.record >= 0 && !list.At(e.record).Deleted() && e.mark == 0 &&
         !list.At(e.record).IsResidue();
}

int TileEngine::LinkShift() const {
  static constexpr int kShift[4] = {2, 3, 5, 5};
  return kShift[std::min(m_stage, 3)];
}

double TileEngine::LinkThreshold() const {
  static constexpr int kThreshold[4] = {500, 50, 10, 1};
  return kThreshold[std::min(m_stage, 3)];
}

void TileEngine::RecordLink(StrokeList& list, int i, int j, int strength, int bridge, int trimE,
                            int trimP, Point8 centre) {
  StrokeEnd& e = list.End(i);
  StrokeEnd& p = list.End(j);
  auto unlink = [&](StrokeEnd& x) {
    if (x.partner >= 0) {
      StrokeEnd& old = list.End(x.partner);
      old.partner = -1;
      old.strength = old.bridge = old.trim = 0;
    }
    x.partner = -1;
    x.strength = x.bridge = x.trim = 0;
  };
  if (strength == e.strength || strength == p.strength) {
    unlink(e);
    unlink(p);
    return;
  }
  if (strength < e.strength || strength < p.strength) return;
  unlink(e);
  unlink(p);
  e.partner = j;
  p.partner = i;
  e.strength = p.strength = strength;
  e.bridge = p.bridge = bridge;
  e.trim = trimE;
  p.trim = trimP;
  e.bridgeCentre = p.bridgeCentre = centre;
  m_linkMade = true;
}

// Only the ends for which some decision can record a link are tried: each test here is one of the
// decisions' own gates, or the weakest distance bound that any decision still allows
// (ThinBreakStrength's included), so the links are those of trying them all. In a tile of hatching
// or text most ends near an end fail these plain tests, and the costly ones (square roots,
// directions) are left to the few that pass.
bool TileEngine::PossibleLink(LinkVariant variant, const StrokeEnd& E, const GridEnd& P) const {
  constexpr std::uint8_t kNeeded = kGridLinkable | kGridInTile;
  if ((P.flags & kNeeded) != kNeeded) return false;
  const int s2 = LinkShift();
  const int D = Manhattan(E.end.x - P.end.x, E.end.y - P.end.y);
  const int bE = E.baseWidth, bP = P.baseWidth;
  const int k2 = std::min<int>(E.k2, P.k2), k3 = std::min<int>(E.k3, P.k3);
  const int thin =
      bE <= 24 && bP <= 24 ? std::min(384, 8 * std::min<int>(E.pointCount, P.pointCount) + 24) : -1;
  if (variant == LinkVariant::kFacingEnds) {
    return D <= 8 * std::max(E.k2, E.k3) && D <= 8 * std::max<int>(P.k2, P.k3) &&
           std::abs(bE - bP) <= (bE + bP) / 4 && std::abs(bE - bP) <= 17;
  }
  const int far = variant == LinkVariant::kShortOrRaggedEnds ? 2048 : 1024;
  if (D >= 1024 &&
      Manhattan(P.end.x - (2 * E.end.x - E.back1.x), P.end.y - (2 * E.end.y - E.back1.y)) > far) {
    return false;
  }
  if (variant == LinkVariant::kShortOrRaggedEnds) {
    if (std::abs(bE - bP) > std::max(8, (bE + bP) / 4)) return false;
    int limit = std::max({thin, 32 * k2 + 31, std::max(bE, bP) / 2 + 8});
    if (E.radius < kStraightFromRadius) limit = std::max(limit, 32 * k3 + 31);
    return StraightWithin(E.end, P.end, limit);
  }
  if (std::abs(bE - bP) > 13) return false;
  if ((D >> s2) <= k2 || (D >> s2) <= k3) return true;
  int limit = thin;
  if (E.k2 >= bE / 2 && P.k2 >= bP / 2) limit = std::max(limit, 4 * k2 + 3);
  return StraightWithin(E.end, P.end, limit);
}

// How far in x or in y from E PossibleLink accepts a partner, by what E
// alone allows of its bounds: the cells beyond hold no candidate.
int TileEngine::PossibleReach(LinkVariant variant, const StrokeEnd& E) const {
  // A bound on the straight distance bounds each coordinate's as well.
  auto manhattan = [](int straight) { return straight < 0 ? -1 : straight + 1; };
  const int s2 = LinkShift();
  const int bE = E.baseWidth;
  const int thin = bE <= 24 ? std::min(384, 8 * E.pointCount + 24) : -1;
  if (variant == LinkVariant::kFacingEnds) return 8 * std::max(E.k2, E.k3);
  if (variant == LinkVariant::kShortOrRaggedEnds) {
    const int widest = std::max(bE + 8, 5 * bE / 3 + 1);  // a partner's width that passes
    int limit = std::max({thin, 32 * E.k2 + 31, widest / 2 + 8});
    if (E.radius < kStraightFromRadius) limit = std::max(limit, 32 * E.k3 + 31);
    return manhattan(limit);
  }
  int reach = std::max({manhattan(thin), ((E.k2 + 1) << s2) - 1, ((E.k3 + 1) << s2) - 1});
  if (E.k2 >= bE / 2) reach = std::max(reach, manhattan(4 * E.k2 + 3));
  return reach;
}

// The gate that short or ragged ends and the scored decisions share: a far
// partner must lie near the point ahead of E.
bool TileEngine::AheadWithinReach(LinkVariant variant, const StrokeEnd& E, const StrokeEnd& P) {
  const int D = Manhattan(E.end.x - P.end.x, E.end.y - P.end.y);
  const Point8 X{2 * E.end.x - E.back1.x, 2 * E.end.y - E.back1.y};
  const int far = variant == LinkVariant::kShortOrRaggedEnds ? 2048 : 1024;
  return D < 1024 || Manhattan(P.end.x - X.x, P.end.y - X.y) <= far;
}

// Ends close together that face each other, of about one width: touching
// ends link at once, others when the gap runs along both ends' directions
// (or their end circles), away from junctions, over black.
void TileEngine::LinkFacingEnds(StrokeList& list, int i, int j) {
  const StrokeEnd& E = list.End(i);
  const StrokeEnd& P = list.End(j);
  const int D = Manhattan(E.end.x - P.end.x, E.end.y - P.end.y);
  const int bE = E.baseWidth, bP = P.baseWidth;
  if (D > 8 * std::max(E.k2, E.k3) || D > 8 * std::max(P.k2, P.k3)) return;
  if (std::abs(bE - bP) > (bE + bP) / 4 || std::abs(bE - bP) > 17) return;
  const int dirE = CurvedDirection(E, P.end);
  if (DirectionDifference(dirE + 128, P.direction) > 32) return;
  if (StraightDistance(E.end, P.end) < bE / 2) {
    RecordLink(list, i, j, 2, 1, 0, 0, {});
    return;
  }
  const int G = DirectionOf(P.end.x - E.end.x, P.end.y - E.end.y);
  if (DirectionDifference(G, dirE) > 32 || DirectionDifference(G + 128, P.direction) > 32) return;
  auto offCircle = [](const StrokeEnd& a, Point8 q) {
    if (a.radius >= kStraightFromRadius) return false;
    return std::fabs(Hypot(q.x - a.circleCentre.x, q.y - a.circleCentre.y) - a.radius) > 16;
  };
  if (offCircle(E, P.end) || offCircle(P, E.end)) return;
  const Point8 mid{(E.end.x + P.end.x) / 2, (E.end.y + P.end.y) / 2};
  bool nearJunction = false;
  for (const Junction& jn : m_junctions) {
    if (std::abs(jn.x - mid.x) <= 56 && std::abs(jn.y - mid.y) <= 56) nearJunction = true;
  }
  if (nearJunction) return;
  double R = BridgeRadius(*this, E, P);
  if (R < 0) return;
  RecordLink(list, i, j, 2, R > kStraightFromRadius ? 1 : 2, 0, 0, {});
}

// Joins what the strict first passes left apart because one end was short or
// ragged: ends of agreeing width that face each other and whose gap is black.
// Its three decisions: a straight continuation, ends that touch, and a
// continuation along E's curve. All record strength 3, so two candidates for
// one end cancel.
void TileEngine::LinkShortOrRaggedEnds(StrokeList& list, int i, int j) {
  const StrokeEnd& E = list.End(i);
  const StrokeEnd& P = list.End(j);
  const int bE = E.baseWidth, bP = P.baseWidth;
  const int G = DirectionOf(P.end.x - E.end.x, P.end.y - E.end.y);
  const int straight = StraightDistance(E.end, P.end);
  if (std::abs(bE - bP) > std::max(8, (bE + bP) / 4)) return;
  const int dist = straight;
  if (int strength = ThinBreakStrength(*this, E, P); strength > 0) {
    RecordLink(list, i, j, strength, kBridgeOverBreak, 0, 0, {});
    return;
  }
  if (dist / 32 <= std::min(E.k2, P.k2) &&
      DirectionDifference(E.direction + 128, P.direction) <= 24 &&
      DirectionDifference(G, E.direction) <= 24 &&
      DirectionDifference(G + 128, P.direction) <= 24) {
    if (BridgeRadius(*this, E, P) >= 0) {
      RecordLink(list, i, j, 3, 1, 0, 0, {});
      return;
    }
  }
  if (dist <= std::max(bE, bP) / 2 + 8 &&
      DirectionDifference(E.direction + 128, P.direction) <= 48) {
    RecordLink(list, i, j, 3, 1, 0, 0, {});
    return;
  }
  if (dist / 32 <= std::min(E.k3, P.k3) && E.radius < kStraightFromRadius) {
    const int dirE = CurvedDirection(E, P.end);
    if (DirectionDifference(dirE + 128, P.direction) <= 24 &&
        std::fabs(Hypot(P.end.x - E.circleCentre.x, P.end.y - E.circleCentre.y) - E.radius) <= 16) {
      double R = BridgeRadius(*this, E, P);
      if (R >= 0) RecordLink(list, i, j, 3, R > kStraightFromRadius ? 1 : 2, 0, 0, {});
    }
  }
}

// Three scored decisions (a straight bridge, long straight ends close
// together, an arc bridge); the strongest link of an end wins, and the
// stage's threshold rises as the passes go on.
void TileEngine::LinkByScore(StrokeList& list, int i, int j) {
  const StrokeEnd& E = list.End(i);
  const StrokeEnd& P = list.End(j);
  const int s2 = LinkShift();
  const double threshold = LinkThreshold();
  const int D = Manhattan(E.end.x - P.end.x, E.end.y - P.end.y);
  const int bE = E.baseWidth, bP = P.baseWidth;
  const int G = DirectionOf(P.end.x - E.end.x, P.end.y - E.end.y);
  const int straight = StraightDistance(E.end, P.end);
  if (std::abs(bE - bP) > 13) return;
  // Thin pieces found by the short-stroke search join their broken line.
  if (int strength = ThinBreakStrength(*this, E, P); strength > 0) {
    RecordLink(list, i, j, strength, kBridgeOverBreak, 0, 0, {});
  }
  if (P.record == E.record) return;
  int distance = D;
  const double wE = E.irregularityK1, wP = P.irregularityK1;
  const double uE = E.irregularityK3, uP = P.irregularityK3;
  // First decision: straight bridge.
  if ((distance >> s2) <= E.k2 && (distance >> s2) <= P.k2) {
    distance = straight;
    bool ok = std::abs(((E.direction - P.direction) & 255) - 128) <= 20;
    if (ok && DirectionDifference(G, E.direction) >= 20)
      ok = 2 * E.k2 >= distance && 2 * P.k2 >= distance;
    if (ok) {
      const Point8 A = (8 * E.k1 <= distance && E.k2 / 4 >= E.k1) ? E.back2 : E.back1;
      const Point8 C = (8 * P.k1 <= distance && P.k2 / 4 >= P.k1) ? P.back2 : P.back1;
      int st1 = Straightness(A, E.end, C), st2 = Straightness(A, P.end, C);
      if (st1 <= 12 && st2 <= 12) {
        double v = (st1 + st2) / 2 + 2;
        double LE = RoundHalfEvenToInt(StraightDistance(E.end, A) / 8.0);
        double LP = RoundHalfEvenToInt(StraightDistance(P.end, C) / 8.0);
        double L = std::min(LE, LP);
        double dd = std::max(distance, 2 * bE);
        double score = 8 * L * 8 / dd * L * 8 / dd / dd / v / wE * 128 / wP * 128 * E.k1 /
                       std::max(1, E.k3) * P.k1 / std::max(1, P.k3);
        score = std::min(32000.0, double(RoundHalfEvenToInt(score)));
        if (score > 1 && score >= threshold && BridgeRadius(*this, E, P) >= 0) {
          RecordLink(list, i, j, int(score), 1, 0, 0, {});
        }
      }
    }
  }
  // Second decision: long straight ends, close together.
  if (E.k2 >= bE / 2 && P.k2 >= bP / 2) {
    distance = straight;
    if (E.k2 >= distance / 4 && P.k2 >= distance / 4 &&
        std::abs(((E.direction - P.direction) & 255) - 128) <= 20 &&
        (DirectionDifference(G, E.direction) < 20 ||
         (E.k2 / 2 >= distance && P.k2 / 2 >= distance))) {
      int st1 = Straightness(E.back2, E.end, P.back2), st2 = Straightness(E.back2, P.end, P.back2);
      if (st1 <= 12 && st2 <= 12) {
        double v = std::max(4, (st1 + st2) / 2);
        double score = 8 / v * std::min(E.k2, P.k2) / std::max(1, distance);
        score = std::min(32000.0, double(RoundHalfEvenToInt(score)));
        if (score > 1 && score >= threshold && BridgeRadius(*this, E, P) >= 0) {
          RecordLink(list, i, j, int(score), 1, 0, 0, {});
        }
      }
    }
  }
  // Third decision: arc bridge.
  distance = D;
  if ((distance >> s2) <= E.k3 && (distance >> s2) <= P.k3) {
    distance = straight;
    const int curved = CurvedDirection(E, P.end);
    if (std::abs(((curved - P.direction) & 255) - 128) > E.k3 / 8 + 21) return;
    int trim = 0;
    if (DirectionDifference(G, curved) >= 32) {
      if (distance > 24 || distance > 2 * E.k3 || distance > 2 * P.k3) return;
      trim = distance / 8;
    }
    const Point8 mid = E.k3 > P.k3 ? E.end : P.end;
    Circle c;
    if (!CircleThrough(E.back3.x, E.back3.y, mid.x, mid.y, P.back3.x, P.back3.y, c) ||
        c.r > kStraightFromRadius)
      return;
    const Point8 other = E.k3 > P.k3 ? P.end : E.end;
    double sum = 0;
    int count = 0;
    bool fits = true;
    auto test = [&](Point8 q) {
      double e = std::fabs(Hypot(q.x - c.cx, q.y - c.cy) - c.r);
      if (RoundHalfEvenToInt(e) > 20 || RoundHalfEvenToInt(e) > (bE + bP) / 4) fits = false;
      sum += RoundHalfEvenToInt(e * e / 4);
      ++count;
    };
    test(other);
    if (E.k3 / 8 >= E.k1) test(E.back1);
    if (P.k3 / 8 >= P.k1) test(P.back1);
    test(E.back3Half);
    test(P.back3Half);
    if (!fits) return;
    auto bulge = [&](const StrokeEnd& a) {
      Point8 m{(a.end.x + a.back3.x) / 2, (a.end.y + a.back3.y) / 2};
      return std::max(8, RoundHalfEvenToInt(Hypot(a.back3Half.x - c.cx, a.back3Half.y - c.cy)) -
                             RoundHalfEvenToInt(Hypot(m.x - c.cx, m.y - c.cy)));
    };
    double g = std::min(bulge(E), bulge(P));
    double v = RoundHalfEvenToInt(sum / count + 1);
    double K = std::min(E.k3, P.k3);
    double dd = std::max(distance, 2 * bE);
    double score = 8 * K * 8 / dd * K * 8 / dd * E.k3 / bE * P.k3 / bP / v / v * 4 / uE * 128 / uP *
                   128 * g / 8;
    score = std::min(32000.0, double(RoundHalfEvenToInt(score)));
    if (score > 1 && score >= threshold && (trim > 0 || BridgeRadius(*this, E, P) >= 0)) {
      RecordLink(list, i, j, int(score), 2, trim, trim,
                 {RoundHalfEvenToInt(c.cx), RoundHalfEvenToInt(c.cy)});
    }
  }
}

void TileEngine::AppendBridge(const StrokeEnd& e, const StrokeEnd& p, int baseWidth) {
  const double gx = p.end.x - e.end.x, gy = p.end.y - e.end.y;
  const double gap = Hypot(gx, gy);
  if (gap < 8 || m_chain.Empty()) return;
  const int steps = int(gap / 8);
  const double half = baseWidth / 2.0 + 1;
  const ChainPoint& last = m_chain.Back();
  double arcSide = 0, sagitta = 0;
  if ((e.bridge == 2 || e.bridge == kBridgeOverBreak) && e.radius < kStraightFromRadius) {
    double dx, dy;
    DirectionVector(e.direction, dx, dy);
    double along = gx * -dy + gy * dx;
    double r = std::fabs(along) > 1e-6 ? std::fabs(gap * gap / (2 * along)) : 1e9;
    if (r < kStraightFromRadius && r > gap / 2) {
      sagitta = r - std::sqrt(r * r - gap * gap / 4);
      arcSide = along > 0 ? 1 : -1;
    }
  }
  // Across a long break of a thin curve the bridge follows the circle the
  // two pieces lie on: the mean of the circles through the two end points
  // and the point k3 back of either end.
  Circle ring;
  if (e.bridge == kBridgeOverBreak && gap > 48 && BreakCircle(e, p, ring)) arcSide = 0;
  for (int i = 1; i < steps; ++i) {
    double t = double(i) / steps;
    double x = e.end.x + gx * t, y = e.end.y + gy * t;
    if (ring.r > 0) OntoCircle(ring, x, y);
    double nx = -gy / gap, ny = gx / gap;
    ChainPoint q;
    // Points bridging a break of a thin line are marked, so that the split
    // over white leaves the join in place.
    if (e.bridge == kBridgeOverBreak) q.mark = kBridgeMark;
    if (arcSide != 0) {
      double off = sagitta * 4 * t * (1 - t) * arcSide;
      x += nx * off;
      y += ny * off;
    }
    // Side 1 stays on the hand it had at the chain's last point.
    double s = ((last.x1 - last.cx) * nx + (last.y1 - last.cy) * ny) >= 0 ? 1 : -1;
    q.x1 = RoundHalfEvenToInt(x + s * nx * half);
    q.y1 = RoundHalfEvenToInt(y + s * ny * half);
    q.x2 = RoundHalfEvenToInt(x - s * nx * half);
    q.y2 = RoundHalfEvenToInt(y - s * ny * half);
    q.w = q.ww = baseWidth;
    q.cx = RoundHalfEvenToInt(x);
    q.cy = RoundHalfEvenToInt(y);
    if (!m_chain.PushBack(q)) return;
  }
}

void TileEngine::CopyRecord(StrokeList& from, int at, StrokeList& to) {
  StrokeRecord s = from.At(at);
  const auto bytes = static_cast<std::size_t>(s.Length());
  const int copy = to.Append(s.Bytes(), bytes);
  if (copy < 0) {
    if (m_spill) m_spill(s.Bytes(), bytes);
    return;
  }
  to.At(copy).SetState(0);
  StrokeEnd a = from.End(s.StartEnd()), b = from.End(s.FinishEnd());
  a.record = b.record = copy;
  a.partner = b.partner = -1;
  a.strength = b.strength = 0;
  to.At(copy).SetEnds(to.AddEnd(a));
  to.AddEnd(b);
}

void TileEngine::MergeLinkedStrokes() {
  StrokeList& list = Current();
  StrokeList& out = Receiving();
  out.Clear();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord s = list.At(at);
    if (s.Deleted()) continue;
    const int startEnd = s.StartEnd(), finishEnd = s.FinishEnd();
    const bool linked =
        !s.IsResidue() && (list.End(startEnd).partner >= 0 || list.End(finishEnd).partner >= 0);
    if (!linked) {
      CopyRecord(list, at, out);
      s.SetState(kMarkDeleted);
      continue;
    }
    s.SetState(kMarkDeleted);
    DecodeStroke(s, m_chain, true);
    int quality = s.Quality();
    int lastMerged = -1;
    bool ring = false;
    // Extend at the finish end, then (reversed) at the start end.
    for (int side = 0; side < 2 && !ring; ++side) {
      int cur = side == 0 ? finishEnd : startEnd;
      if (side == 1) m_chain.Reverse();
      while (list.End(cur).partner >= 0) {
        const StrokeEnd e = list.End(cur);
        const StrokeEnd p = list.End(e.partner);
        StrokeRecord t = list.At(p.record);
        if (p.record == at && side == 0) {
          // The links lead back to the stroke itself: a ring. The last gap
          // is bridged too, and the loop closure below finds the ends met.
          if (e.trim <= 0 && p.trim <= 0) AppendBridge(e, p, (e.baseWidth + p.baseWidth) / 2);
          ring = true;
          break;
        }
        if (p.record == at || t.Deleted() || (side == 1 && p.record == lastMerged)) break;
        if (e.trim > 0) {
          if (m_chain.Size() - e.trim < 3) break;
          m_chain.PopBack(e.trim);
        }
        // T continues the chain from P: in stored order when P is its start.
        DecodeStroke(t, m_chain2, p.isStart);
        if (m_chain.Size() + m_chain2.Size() + 64 > Chain::kCapacity) break;
        t.SetState(kMarkDeleted);
        if (e.trim <= 0 && p.trim <= 0) AppendBridge(e, p, (e.baseWidth + p.baseWidth) / 2);
        // Side 1 must stay on one border along the joined chain: T's sides
        // are exchanged when its side 1 starts on the other border.
        {
          const ChainPoint& last = m_chain.Back();
          const ChainPoint& next = m_chain2[0];
          const int keep = Manhattan(next.x1 - last.x1, next.y1 - last.y1) +
                           Manhattan(next.x2 - last.x2, next.y2 - last.y2);
          const int swap = Manhattan(next.x1 - last.x2, next.y1 - last.y2) +
                           Manhattan(next.x2 - last.x1, next.y2 - last.y1);
          if (swap < keep) {
            for (int k = 0; k < m_chain2.Size(); ++k) {
              ChainPoint& q = m_chain2[k];
              std::swap(q.x1, q.x2);
              std::swap(q.y1, q.y2);
            }
          }
        }
        const int skip = p.trim > 0 ? std::min(p.trim, m_chain2.Size() - 1) : 0;
        for (int k = skip; k < m_chain2.Size(); ++k) m_chain.PushBack(m_chain2[k]);
        ComputeCentres(m_chain);
        quality = t.Quality();
        lastMerged = p.record;
        const StrokeRecord tr = list.At(p.record);
        cur = p.isStart ? tr.FinishEnd() : tr.StartEnd();
      }
      if (side == 1) m_chain.Reverse();
    }
    ComputeCentres(m_chain);
    LoopResult loop = CloseLoop(m_chain);
    if (loop == LoopResult::kFailed) continue;
    if (ring && loop == LoopResult::kOpen) {
      // The links made a ring whose last gap was too short to bridge and
      // whose ends' side points lie a little too far apart for the loop
      // test: it is closed all the same, by a point halfway between them.
      const ChainPoint& a = m_chain[0];
      const ChainPoint& b = m_chain.Back();
      ChainPoint q = a;
      q.x1 = (a.x1 + b.x1) / 2;
      q.y1 = (a.y1 + b.y1) / 2;
      q.x2 = (a.x2 + b.x2) / 2;
      q.y2 = (a.y2 + b.y2) / 2;
      q.mark = 0;
      if (m_chain.PushBack(q)) loop = LoopResult::kClosed;
      ComputeCentres(m_chain);
    }
    BuildOptions options;
    // The base width of the joined stroke is estimated afresh from its
    // points, like a traced one's: a plain mean would let the bridge points
    // and wide ends pull it off the stroke's width.
    options.baseWidth = EstimateBaseWidth(m_chain);
    options.quality = quality;
    options.serial = 0;
    options.closed = loop == LoopResult::kClosed ? 1 : 0;
    BuildStroke(m_chain, options, out);
  }
  SwapLists();
  CompactList();
}

// ---------------------------------------------------------------------------
// Per-stroke passes

void TileEngine::ExtendEnds(EndPass pass) {
  StrokeList& list = Current();
  StrokeList& out = Receiving();
  out.Clear();
  for (int at : PickOrder(list)) {
    StrokeRecord r = list.At(at);
    r.SetState(kMarkDeleted);
    if (r.IsResidue()) {
      CopyRecord(list, at, out);
      continue;
    }
    const int base = r.BaseWidth();
    const bool closed = r.Closed();
    bool ok = true;
    if (pass == EndPass::kTrim) {
      // Most ends are not trimmed: the stroke is decoded whole only when
      // the test at one of its end points cuts.
      std::array<ChainPoint, 4> head, tail;
      const int n = DecodeEnds(r, 4, head.data(), tail.data());
      if (closed || n <= 3 || (!TrimCuts(tail[3], tail[0]) && !TrimCuts(head[0], head[3]))) {
        // An open stroke of fewer than 3 points fails the trim.
        if ((!closed && n < 3) || n < base / 8) continue;
        CopyRecord(list, at, out);
        continue;
      }
      DecodeStroke(r, m_chain, true);
      const int before = m_chain.Size();
      for (int end = 0; end < 2 && ok; ++end) {
        if (!closed) ok = TrimEnd(base);
        // The chain is turned back to its stored order below, only when it
        // is coded again.
        if (end == 0) m_chain.Reverse();
      }
      if (!ok || m_chain.Size() < base / 8) continue;
      // Trims only remove points: a chain of the same length is unchanged,
      // and its record is kept as it is instead of being coded again.
      if (m_chain.Size() == before) {
        CopyRecord(list, at, out);
        continue;
      }
    } else {
      // An extension looks at nothing of the chain but its end point, and
      // most ends find nothing to add: the points between are decoded only
      // for a stroke that grows.
      ChainPoint first, last;
      const int n = DecodeEnds(r, 1, &first, &last);
      if (!closed || pass == EndPass::kGrowFree) {
        // The end records of the list describe these ends as decoded: an
        // extension at one end leaves the points near the other unchanged.
        ok = ExtendEnd(pass, base, list.End(r.FinishEnd()), last, n, m_aheadFinish);
        if (ok) {
          const int grown = n + int(m_aheadFinish.size());
          ok = ExtendEnd(pass, base, list.End(r.StartEnd()), first, grown, m_aheadStart);
        }
      } else {
        m_aheadFinish.clear();
        m_aheadStart.clear();
      }
      if (!ok) continue;
      if (m_aheadFinish.empty() && m_aheadStart.empty()) {
        CopyRecord(list, at, out);  // already painted when it was traced
        continue;
      }
      DecodeStroke(r, m_chain, true);
      for (const ChainPoint& q : m_aheadFinish) m_chain.PushBack(q);
      m_chain.Reverse();
      for (const ChainPoint& q : m_aheadStart) m_chain.PushBack(q);
    }
    m_chain.Reverse();
    BuildOptions options;
    options.baseWidth = base;
    options.quality = r.Quality();
    options.serial = r.U16(28);
    options.startUnlinkable = r.StartMark() == converters::kStartUnlinkableMark;
    options.closed = closed ? 1 : 0;
    int built = BuildStroke(m_chain, options, out);
    if (built >= 0) out.At(built).SetState(0);
    if (pass == EndPass::kGrowAndPaint) PaintTraced(m_chain);
  }
  SwapLists();
  CompactList();
}

// End extension. Ahead of the end, candidate centres are taken pixel by
// pixel along the end direction. Where the black across a candidate has
// about the stroke's width, the stroke goes on there (the trace stopped
// early at a ragged or rounded end): the candidate is re-centred between the
// white pixels on either side. Where the black is much wider, the end has
// reached a junction: the passes after the first then carry it on with its own width
// up to the middle of the black ahead when that is no thicker than a
// crossing stroke, so that strokes meet at the junction's centre instead of
// stopping at its edge; a thicker black area (a blob) is left to the residue.
bool TileEngine::ExtendEnd(EndPass pass, int baseWidth, const StrokeEnd& end,
                           const ChainPoint& last, int n, std::vector<ChainPoint>& added) {
  added.clear();
  if (n < 3) return false;
  const int room = Chain::kCapacity - n;
  if (pass == EndPass::kGrowFree) {
    if (last.x1 < 96 || last.x1 > 3712 || last.y1 < 96 || last.y1 > 3456) return true;
  } else if (last.x1 < 96 || last.x1 > 3840 || last.y1 < 256 || last.y1 > 3744) {
    return true;
  }
  const int ex = PixelOf(end.end.x), ey = PixelOf(end.end.y);
  if (!Black(ex, ey)) return true;
  const int dir = end.direction;
  const int ahead = RunLength(ex, ey, dir, 31);
  if (pass == EndPass::kGrowFree && end.k3 < baseWidth / 8) return true;
  if (pass != EndPass::kGrowFree && ahead < baseWidth / 16 + 2) return true;
  double ux, uy;
  DirectionVector(dir, ux, uy);
  const double nx = -uy, ny = ux;
  const bool side1Left = ((last.x1 - last.cx) * nx + (last.y1 - last.cy) * ny) >= 0;
  const int tolerance = std::max(8, baseWidth / 4) + 8;
  const int maxSteps = std::min(ahead, 64);
  bool junction = false;
  int junctionStop = 0;
  // The candidates follow the stroke: each one is a pixel ahead of the
  // last accepted centre, and that centre is the middle of its measured
  // cross-section, so a curved stroke is followed along its curve.
  double baseX = end.end.x, baseY = end.end.y;
  for (int k = 1; k <= maxSteps; ++k) {
    const double cx = baseX + 8.0 * ux, cy = baseY + 8.0 * uy;
    baseX = cx;
    baseY = cy;
    const int px = PixelOf(RoundHalfEvenToInt(cx)), py = PixelOf(RoundHalfEvenToInt(cy));
    if (!Black(px, py)) break;
    // A free end stops where another stroke already explains the black.
    if (pass == EndPass::kGrowFree && k > 2 && TracedAt(px, py)) break;
    ChainPoint q;
    if (!junction) {
      DirectionWalk a(px, py, dir - 64), b(px, py, dir + 64);
      int sa = 0, sb = 0;
      while (sa < 31 && Black(a.X(), a.Y())) a.Step(), ++sa;
      while (sb < 31 && Black(b.X(), b.Y())) b.Step(), ++sb;
      const int width = Length(8 * (a.X() - b.X()), 8 * (a.Y() - b.Y()));
      if (sa < 31 && sb < 31 && std::abs(width - baseWidth) <= tolerance) {
        // a is on the left of the direction (dir - 64).
        const bool aIsSide1 = side1Left;
        const DirectionWalk& s1 = aIsSide1 ? a : b;
        const DirectionWalk& s2 = aIsSide1 ? b : a;
        q.x1 = 8 * s1.X();
        q.y1 = 8 * s1.Y();
        q.x2 = 8 * s2.X();
        q.y2 = 8 * s2.Y();
        q.w = q.ww = width;
        if (int(added.size()) >= room) break;
        added.push_back(q);
        baseX = (q.x1 + q.x2) / 2.0;
        baseY = (q.y1 + q.y2) / 2.0;
        continue;
      }
      if (pass == EndPass::kGrowFree) break;
      // A junction: only across black no thicker than about two strokes.
      if (ahead - k > 2 * baseWidth / 8 + 4) break;
      junction = true;
      junctionStop = k + (ahead - k) / 2;
    }
    if (k > junctionStop) break;
    const double half = baseWidth / 2.0;
    const double s = side1Left ? 1 : -1;
    q.x1 = RoundHalfEvenToInt(cx + s * nx * half);
    q.y1 = RoundHalfEvenToInt(cy + s * ny * half);
    q.x2 = RoundHalfEvenToInt(cx - s * nx * half);
    q.y2 = RoundHalfEvenToInt(cy - s * ny * half);
    q.w = q.ww = baseWidth;
    if (int(added.size()) >= room) break;
    added.push_back(q);
  }
  if (added.size() < 3) added.clear();
  return true;
}

bool TileEngine::TrimCuts(const ChainPoint& p, const ChainPoint& q) const {
  if (p.cx < 8 || p.cx > 4087 || p.cy < 8 || p.cy > 3831) return false;
  const int d = DirectionOf(p.cx - q.cx, p.cy - q.cy);
  const int px = PixelOf(p.cx), py = PixelOf(p.cy);
  bool cut = !Black(px, py);
  for (int turn : {-64, 64}) {
    if (cut) break;
    DirectionWalk w(px, py, d + turn);
    int untraced = 0;
    for (int s = 0; s < 31 && Black(w.X(), w.Y()); ++s, w.Step()) {
      if (!TracedAt(w.X(), w.Y())) ++untraced;
    }
    cut = untraced > 2;
  }
  return cut;
}

bool TileEngine::TrimEnd(int baseWidth) {
  (void)baseWidth;
  while (m_chain.Size() > 3) {
    const int n = m_chain.Size();
    if (!TrimCuts(m_chain[n - 1], m_chain[n - 4])) break;
    m_chain.PopBack();
    ComputeCentres(m_chain);
  }
  return m_chain.Size() >= 3;
}

// ---------------------------------------------------------------------------
// Short strokes

void TileEngine::ShortStrokeSearch() {
  // The seed scan again, every second row and column, for strokes too short
  // for the first passes' strides; the tracer is the same with the lenient
  // judging of the second pass, since short strokes score low.
  for (int y = 474; y >= 26; y -= 2) {
    for (int x = NextRunStart(y, 7, 486); x >= 0; x = NextRunStart(y, x + 1, 486)) {
      int xe = x;
      bool traced = false;
      while (Black(xe + 1, y) && xe - x < 21) {
        ++xe;
        traced |= TracedAt(xe, y);
      }
      if (xe - x >= 20 || traced) {
        x = xe;
        continue;
      }
      const int span = (xe - x) + 1;
      bool above = false, below = false;
      for (int k = 0; k < span; ++k) {
        above |= Black(x + k, y + 1);
        below |= Black(x + k, y - 1);
      }
      if (above && below) TraceStroke(x, y, false, xe, 3);
    }
  }
  for (int x = 6; x <= 486; x += 2) {
    for (int y = NextColumnRunStart(x, 473, 26); y >= 0; y = NextColumnRunStart(x, y - 1, 26)) {
      int ye = y;
      bool traced = false;
      while (Black(x, ye - 1) && y - ye < 21) {
        --ye;
        traced |= TracedAt(x, ye);
      }
      if (y - ye >= 20 || traced) {
        y = ye;
        continue;
      }
      const int span = (y - ye) + 1;
      bool left = false, right = false;
      for (int k = 0; k < span; ++k) {
        left |= Black(x - 1, y - k);
        right |= Black(x + 1, y - k);
      }
      if (left && right) TraceStroke(x, y, true, ye, 3);
    }
  }
}

// ---------------------------------------------------------------------------
// Free ends

// How far a free end must move along its direction (eighths; negative
// back into the stroke) to lie half the stroke's black width inside the tip
// of its ink, as the centre line of a stroke drawn with a round pen does;
// 0 when the black ahead goes on for more than a width (a junction, another
// stroke, a blob) or the end is too near the tile's stored area to see.
int TileEngine::FreeEndShift(const StrokeEnd& e, const ChainPoint& last, int baseWidth) const {
  if (last.x1 < 96 || last.x1 > 3712 || last.y1 < 96 || last.y1 > 3456) return 0;
  const int ex = PixelOf(last.cx), ey = PixelOf(last.cy);
  if (!Black(ex, ey)) return 0;
  const int black = std::max(8, baseWidth - 8);  // traced widths count a pixel more
  const int limit = black / 8 + 2;
  DirectionWalk walk(ex, ey, e.direction);
  int tipX = ex, tipY = ey, steps = 0;
  for (; steps <= limit; ++steps) {
    walk.Step();
    if (!Black(walk.X(), walk.Y())) break;
    tipX = walk.X();
    tipY = walk.Y();
  }
  if (steps > limit) return 0;
  double ux, uy;
  DirectionVector(e.direction, ux, uy);
  // A tip has white all across the stroke's band beyond it; black there is
  // another part of the drawing that the end meets (a curve it leaves, a
  // stroke at a small angle), and the end is no free one.
  for (int across = -black / 2; across <= black / 2; across += 8) {
    const double x = 8.0 * tipX + 16 * ux - across * uy, y = 8.0 * tipY + 16 * uy + across * ux;
    if (Black(PixelOf(RoundHalfEvenToInt(x)), PixelOf(RoundHalfEvenToInt(y)))) return 0;
  }
  // The ink's edge: half a pixel beyond the tip pixel's centre, measured
  // along the direction.
  const double edge = (8.0 * tipX - last.cx) * ux + (8.0 * tipY - last.cy) * uy +
                      4.0 / std::max(std::fabs(ux), std::fabs(uy));
  return RoundHalfEvenToInt(edge - black / 2.0);
}

// Moves the end point of the work chain (its last point) by `shift` eighths
// along the chain: back along its centre line, the points beyond the new
// end dropped and the last one put on the line between its neighbours; or
// on in the direction of its last few points, by a copy of the end's
// cross-section. Either way the chain keeps its course, so that no corner
// is made at its end.
void TileEngine::MoveChainEnd(int shift) {
  auto between = [](const ChainPoint& a, const ChainPoint& b, double t) {
    auto mix = [t](int u, int v) { return u + RoundHalfEvenToInt(t * (v - u)); };
    ChainPoint q = a;
    q.x1 = mix(a.x1, b.x1);
    q.y1 = mix(a.y1, b.y1);
    q.x2 = mix(a.x2, b.x2);
    q.y2 = mix(a.y2, b.y2);
    q.w = mix(a.w, b.w);
    q.ww = mix(a.ww, b.ww);
    return q;
  };
  if (shift < 0) {
    double left = -shift;
    while (m_chain.Size() > 3) {
      const ChainPoint& end = m_chain.Back();
      const ChainPoint& before = m_chain[m_chain.Size() - 2];
      const double step = Hypot(end.cx - before.cx, end.cy - before.cy);
      if (step > left) {
        m_chain.Back() = between(end, before, left / step);
        return;
      }
      left -= step;
      m_chain.PopBack();
    }
    return;
  }
  const int n = m_chain.Size();
  const ChainPoint& end = m_chain.Back();
  const ChainPoint& back = m_chain[std::max(0, n - 5)];
  const double length = Hypot(end.cx - back.cx, end.cy - back.cy);
  if (length < 8 || m_chain.Full()) return;
  const int mx = RoundHalfEvenToInt(shift * (end.cx - back.cx) / length);
  const int my = RoundHalfEvenToInt(shift * (end.cy - back.cy) / length);
  ChainPoint q = end;
  q.x1 += mx;
  q.y1 += my;
  q.x2 += mx;
  q.y2 += my;
  m_chain.PushBack(q);
}

void TileEngine::PlaceFreeEnds() {
  StrokeList& list = Current();
  StrokeList& out = Receiving();
  out.Clear();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (r.Deleted()) continue;
    if (r.IsResidue() || r.Closed()) {
      CopyRecord(list, at, out);
      continue;
    }
    const int base = r.BaseWidth();
    ChainPoint first, last;
    const int n = DecodeEnds(r, 1, &first, &last);
    const StrokeEnd& finish = list.End(r.FinishEnd());
    const StrokeEnd& start = list.End(r.StartEnd());
    // An end moves by more than half a pixel, at most by half a width and
    // a pixel: beyond that the tip ahead is no cap of this stroke's.
    const int most = std::max(8, base - 8) / 2 + 8;
    auto worth = [most](int shift) { return std::abs(shift) > 4 && std::abs(shift) <= most; };
    const int finishShift = FreeEndShift(finish, last, base);
    const int startShift = FreeEndShift(start, first, base);
    if (n < 4 || (!worth(finishShift) && !worth(startShift))) {
      CopyRecord(list, at, out);
      continue;
    }
    DecodeStroke(r, m_chain, true);
    if (worth(finishShift)) MoveChainEnd(finishShift);
    m_chain.Reverse();
    if (worth(startShift)) MoveChainEnd(startShift);
    m_chain.Reverse();
    BuildOptions options;
    options.baseWidth = base;
    options.quality = r.Quality();
    options.serial = r.U16(28);
    options.startUnlinkable = r.StartMark() == converters::kStartUnlinkableMark;
    BuildStroke(m_chain, options, out);
  }
  SwapLists();
}

// ---------------------------------------------------------------------------
// Splitting over white

void TileEngine::FinishStrokes() {
  StrokeList& list = Current();
  StrokeList& out = Receiving();
  out.Clear();
  std::vector<int>& support = m_directions;
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (r.Deleted()) continue;
    if (r.IsResidue()) {
      CopyRecord(list, at, out);
      continue;
    }
    DecodeStroke(r, m_chain, true);
    const int n = m_chain.Size();
    const int base = r.BaseWidth();
    const bool closed = r.Closed();
    support.assign(static_cast<std::size_t>(n), 1);
    auto supported = [&](const ChainPoint& p) {
      if (p.cx < 0 || p.cx > 4088 || p.cy < 0 || p.cy > 3832) return true;
      int px = PixelOf(p.cx), py = PixelOf(p.cy);
      // Tile columns 0 and 511 are blanked when the tile is loaded: a stroke
      // handed over along them does not run over white there, and splitting
      // it would break a ring that the tile before traced whole.
      if (px <= 1 || px >= 510) return true;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (Black(px + dx, py + dy)) return true;
        }
      }
      return false;
    };
    for (int i = 0; i < n; ++i) {
      support[static_cast<std::size_t>(i)] =
          supported(m_chain[i]) || m_chain[i].mark == kBridgeMark ? 1 : 0;
    }
    if (base >= 20) {
      std::vector<int> widened = support;
      for (int i = 0; i < n; ++i) {
        if (support[static_cast<std::size_t>(i)]) continue;
        for (int k = i - base / 16; k < i - base / 16 + base / 8; ++k) {
          if (k >= 0 && k < n) widened[static_cast<std::size_t>(k)] = 0;
        }
      }
      support = widened;
    }
    // Short unsupported runs (1 or 2 points) are scanning breaks.
    for (int i = 0; i < n;) {
      if (support[static_cast<std::size_t>(i)]) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && !support[static_cast<std::size_t>(j)]) ++j;
      if (j - i <= 2) {
        for (int k = i; k < j; ++k) support[static_cast<std::size_t>(k)] = 1;
      }
      i = j;
    }
    // Cross test at each change: a supported point next to an unsupported
    // stretch must have black across the stroke, at least a quarter of its
    // width, or it is the loose tip of the stretch and goes with it.
    for (int i = 1; i < n; ++i) {
      auto& a = support[static_cast<std::size_t>(i - 1)];
      auto& b = support[static_cast<std::size_t>(i)];
      if (a == b) continue;
      const int k = a ? i - 1 : i;
      const ChainPoint& p = m_chain[k];
      CrossResult cs =
          CrossSection(p.x1 >> 3, p.y1 >> 3, DirectionOf(p.x2 - p.x1, p.y2 - p.y1), 31, -1);
      if (8 * cs.width < base / 4) support[static_cast<std::size_t>(k)] = 0;
    }
    int pieces = 0;
    bool whole = true;
    for (int i = 0; i < n; ++i) whole &= support[static_cast<std::size_t>(i)] == 1;
    if (whole) {
      CopyRecord(list, at, out);
      continue;
    }
    for (int i = 0; i < n;) {
      if (!support[static_cast<std::size_t>(i)]) {
        ++i;
        continue;
      }
      int j = i;
      while (j < n && support[static_cast<std::size_t>(j)]) ++j;
      if (j - i >= 3) {
        m_chain2.Clear();
        for (int k = i; k < j; ++k) m_chain2.PushBack(m_chain[k]);
        std::swap(m_chain, m_chain2);
        bool keep = true;
        if (!whole && !closed && m_chain.Size() >= base / 4) {
          for (int end = 0; end < 2 && keep; ++end) {
            keep = RefineEnd(base);
            m_chain.Reverse();
          }
        }
        if (keep) {
          BuildOptions options;
          options.baseWidth = base;
          options.quality = r.Quality();
          options.serial = whole ? r.U16(28) : -1;
          options.closed = whole && closed ? 1 : 0;
          options.startUnlinkable = whole && r.StartMark() == converters::kStartUnlinkableMark;
          BuildStroke(m_chain, options, out);
          ++pieces;
        }
        std::swap(m_chain, m_chain2);
      }
      i = j;
    }
    (void)pieces;
  }
  SwapLists();
  CompactList();
}

// ---------------------------------------------------------------------------
// Gap tracing

// Variant D: between two good strokes whose ends face each other across a
// gap of 3 to 64 pixels, a new stroke is traced through the black of the
// gap: a seed is taken at the first black pixel ahead of E's end on the
// line to P's end that is not yet traced, and the ordinary tracer follows it.
// What it finds between the two strokes (a piece the seed search missed) is
// kept; a trace that does not stay near the gap's line is rejected by the
// tracer's own tests or left for the residue.
void TileEngine::SumUntracedBlocks() {
  // Only whether a block holds untraced black matters: blocks are counted,
  // not pixels.
  const std::uint8_t* work = m_work.Data();
  const std::uint8_t* traced = m_traced.Data();
  constexpr int kColumns = TileBitmap::kRowBytes + 1;
  constexpr int kWords = TileBitmap::kRowBytes / 8;
  m_untracedSums.assign(static_cast<std::size_t>((kBlockRows + 1) * kColumns), 0);
  for (int br = 0; br < kBlockRows; ++br) {
    // The block row's untraced black, eight byte columns to a word (byte b
    // of a word is column 8 word + b), gathered row by row in memory order.
    std::uint64_t any[kWords] = {};
    for (int r = 8 * br; r < std::min(8 * br + 8, TileBitmap::kRows); ++r) {
      for (int word = 0; word < kWords; ++word) {
        std::uint64_t w, t;
        std::memcpy(&w, work + r * TileBitmap::kRowBytes + 8 * word, 8);
        std::memcpy(&t, traced + r * TileBitmap::kRowBytes + 8 * word, 8);
        any[word] |= w & ~t;
      }
    }
    const int* above = &m_untracedSums[static_cast<std::size_t>(br * kColumns)];
    int* sums = &m_untracedSums[static_cast<std::size_t>((br + 1) * kColumns)];
    int rowSum = 0;
    for (int word = 0; word < kWords; ++word) {
      // One per byte that holds a pixel, then the running count of those
      // bytes in each byte (at most 8, no carry between bytes).
      constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
      const std::uint64_t x = any[word];
      const std::uint64_t ones = (((x & kLow7) + kLow7) | x) >> 7 & 0x0101010101010101ull;
      const std::uint64_t running = ones * 0x0101010101010101ull;
      for (int b = 0; b < 8; ++b) {
        const int c = 8 * word + b;
        sums[c + 1] = above[c + 1] + rowSum + static_cast<int>((running >> (8 * b)) & 0xFF);
      }
      rowSum += static_cast<int>(running >> 56);
    }
  }
}

// Whether the blocks that columns x0 ... x1 and rows y0 ... y1 touch held
// untraced black when the sums were made (tracing only takes pixels away
// from it, so a box found empty stays empty; in a tile whose strokes are
// all traced most gaps hold no such pixel).
bool TileEngine::UntracedIn(int x0, int x1, int y0, int y1) const {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, 8 * TileBitmap::kRowBytes - 1);
  y0 = std::max(y0, -1);
  y1 = std::min(y1, TileBitmap::kRows - 2);
  if (x0 > x1 || y0 > y1) return false;
  constexpr int kColumns = TileBitmap::kRowBytes + 1;
  const int c0 = x0 >> 3, c1 = (x1 >> 3) + 1;
  const int r0 = TileBitmap::RowIndex(y1) >> 3, r1 = (TileBitmap::RowIndex(y0) >> 3) + 1;
  auto at = [&](int r, int c) {
    return m_untracedSums[static_cast<std::size_t>(r * kColumns + c)];
  };
  return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0) > 0;
}

void TileEngine::TraceGaps() {
  static constexpr int kMinQuality[4] = {30, 20, 5, 1};
  const int minQuality = kMinQuality[std::min(m_stage, 3)];
  StrokeList& list = Current();
  const int ends = list.EndCount();
  BuildEndGrid(list);
  // The block sums are made when the first pair needs them (most tiles of
  // an ordinary sheet have few pairs, or none).
  bool summed = false;
  const auto untracedIn = [&](Point8 a, Point8 b) {
    if (!summed) {
      SumUntracedBlocks();
      summed = true;
    }
    return UntracedIn(PixelOf(std::min(a.x, b.x)), PixelOf(std::max(a.x, b.x)),
                      PixelOf(std::min(a.y, b.y)), PixelOf(std::max(a.y, b.y)));
  };
  std::vector<int>& candidates = m_candidates;
  for (int i = 0; i < ends; ++i) {
    const StrokeEnd E = list.End(i);
    if (E.record < 0 || E.mark || E.quality < minQuality || list.At(E.record).IsResidue()) continue;
    // Only the pairs that the tests below can pass are collected.
    NearbyEnds(list, i, 512, [&](const GridEnd& P) {
      if (!(P.flags & kGridGapEnd) || P.record == E.record || P.quality < minQuality) return false;
      const int d = Manhattan(E.end.x - P.end.x, E.end.y - P.end.y);
      // A gap without untraced black now has none later either: tracing
      // only takes pixels away from it.
      return d <= 512 && d >= 24 && !StraightWithin(E.end, P.end, 23) && untracedIn(E.end, P.end);
    });
    candidates.assign(m_nearby.begin(), m_nearby.end());
    for (int j : candidates) {
      const StrokeEnd P = list.End(j);
      if (P.record < 0 || P.record == E.record || P.mark || P.quality < minQuality) continue;
      if (list.At(P.record).IsResidue()) continue;
      const int d = Manhattan(E.end.x - P.end.x, E.end.y - P.end.y);
      if (d > 512 || d < 24 || StraightDistance(E.end, P.end) < 24) continue;
      const int G = DirectionOf(P.end.x - E.end.x, P.end.y - E.end.y);
      if (DirectionDifference(E.direction, G) >= 112 ||
          DirectionDifference(P.direction + 128, G) >= 112)
        continue;
      // Seed: the first untraced black pixel on the gap line.
      const int steps = StraightDistance(E.end, P.end) / 8;
      // The walk's pixels lie in the box of the two end pixels.
      if (!untracedIn(E.end, P.end)) continue;
      GapStep sx(E.end.x, P.end.x, steps), sy(E.end.y, P.end.y, steps);
      for (int k = 1; k < steps; ++k) {
        const int x = PixelOf(sx.Next()), y = PixelOf(sy.Next());
        if (!Black(x, y) || TracedAt(x, y)) continue;
        int xs = x;
        while (Black(xs - 1, y) && x - xs < 20) --xs;
        int xe = x;
        while (Black(xe + 1, y) && xe - xs < 21) ++xe;
        if (xe - xs < 20 && !Black(xs - 1, y)) TraceStroke(xs, y, false, xe, 2);
        break;
      }
    }
  }
}

}  // namespace tracer
