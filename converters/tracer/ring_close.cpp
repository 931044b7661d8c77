// Ring closing: a thin ring that the scan broke up, most often where it runs
// diagonally and its pixels touch only at their corners or not at all, is
// left by tracing and linking as one long curved stroke and a few short
// pieces or nothing over the broken part. The drawing shows one circle, so
// the tile's strokes are searched for a stroke that fits a circle closely
// and goes a good part of the way round it; when the rest of that circle is
// black in the tile as a thin line (black on the circle, white just inside
// and outside it, with no white longer than two pixels on it) the stroke and
// the pieces lying on the circle become one closed stroke along the circle.
// The same holds for a ring of any common width that other lines touch,
// cross or leave: its pieces stop at the junctions, and where most of the
// circle is traced and the rest is black, the pieces become one ring and
// the lines keep their own strokes.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "converters/frame/circle_fit.h"
#include "converters/tracer/tile_engine.h"

namespace tracer {

namespace {

constexpr double kPi = 3.14159265358979323846;

// An open stroke of at least this many centre points and at most this base
// width (eighths: 3 pixels; wider strokes do not break up in the scan, and
// their own points follow their outline better than a circle), whose
// least-squares circle has a radius within these bounds (3½ and 200 pixels),
// and that covers at least this angle, is a candidate ring.
constexpr int kRingMinPoints = 12;
constexpr int kRingMaxBaseWidth = 24;
constexpr double kRingMinRadius = 28.0;
constexpr double kRingMaxRadius = 1600.0;
// A ring whose trace ran on into a tangent line ends in at least this many
// points along that line.
constexpr int kStraightTailPoints = 16;
constexpr double kRingMinCoverage = 2.0 * kPi / 3.0;
// The rest of the circle, sampled every pixel: at least this share black
// within a pixel of the circle, no more than this many samples in a row
// without, and at least this share white on both sides of the line.
constexpr double kSupportShare = 0.8;
constexpr int kLongestUnsupported = 2;
constexpr double kClearShare = 0.6;
constexpr double kLongestThinRingBreak = 8;  // pixels
// Short pieces of at least this many points, and no more than this many,
// whose ends lie this many pixels or less apart, up to this many of them,
// covering at least this angle together, are gathered into a candidate
// small ring.
constexpr int kSmallPieceMinPoints = 4;
constexpr int kSmallPieceMaxPoints = 64;
constexpr int kSmallRingLongestBreak = 4;
constexpr std::size_t kSmallRingMostPieces = 6;
constexpr double kSmallRingMinCoverage = kPi / 3;
// A small thin ring pressed against a wide line, or leaving into one, is
// traced in short pieces that widen where they run into its ink: pieces up
// to this base width (eighths: 4 pixels) are gathered for it. A line at
// least half as wide again as the ring, and two pixels wider, is wide.
constexpr int kPressedRingMaxBaseWidth = 32;
constexpr int kWideLineMinExtra = 16;
// Two pieces' ends further apart than their usual break and the width of
// the widest line looked for between them (eighths: 12 pixels; wider ink is
// a filled shape more than a line) are not gathered.
constexpr int kPressingLineMaxWidth = 96;
// Such a ring closes when its pieces cover a sixth of the circle and,
// with the parts of it in a wide line's ink, two thirds of it.
constexpr double kPressedRingMinCoverage = kPi / 3;
// A ring that other lines touch, cross or leave is traced in pieces that
// stop at the junctions, and the rest of its circle is black but not a thin
// line there: the lines that meet it run across. Such a ring, of any width
// up to this (eighths: 8 pixels), closes when its pieces cover at least this
// angle and the rest of the circle is black.
constexpr int kJunctionRingMaxBaseWidth = 72;
constexpr double kJunctionRingMinCoverage = 4.0 * kPi / 3.0;
// A ring pulled off its circle where lines cross or leave it keeps at
// least this many tenths of its points on the circle.
constexpr std::size_t kPulledRingMinKept = 7;

using Fit = converters::FittedCircle;

bool FitCircle(const std::vector<double>& xs, const std::vector<double>& ys, Fit& fit) {
  return converters::LeastSquaresCircle(xs.data(), ys.data(), xs.size(), fit);
}

// Whether every point lies near the circle as a traced centreline's do.
bool Explains(const Fit& fit, const std::vector<double>& xs, const std::vector<double>& ys) {
  return converters::ScattersLikeATracedRing(fit, xs.data(), ys.data(), xs.size());
}

// The angles of the points about the centre, sorted, and the gaps between
// them (radians) that are wider than two pixels of the circle (traced points
// lie a pixel or so apart), as pairs of start angle and width.
void Gaps(const Fit& fit, const std::vector<double>& xs, const std::vector<double>& ys,
          std::vector<double>& angles, std::vector<std::pair<double, double>>& gaps) {
  angles.resize(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) {
    angles[i] = std::atan2(ys[i] - fit.cy, xs[i] - fit.cx);
  }
  std::sort(angles.begin(), angles.end());
  gaps.clear();
  const double narrowest = 16.0 / fit.r;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const double from = angles[i];
    const double to = i + 1 < angles.size() ? angles[i + 1] : angles[0] + 2 * kPi;
    if (to - from > narrowest) gaps.push_back({from, to - from});
  }
}

}  // namespace

void TileEngine::CloseRings() {
  StrokeList& list = Current();
  struct Candidate {
    int at;
    Fit fit;
    double coverage;
    bool pieces = false;  // found as a group of short pieces
  };
  std::vector<Candidate> candidates;
  std::vector<double> xs, ys, angles;
  std::vector<std::pair<double, double>> gaps;
  auto centres = [&](StrokeRecord r, bool append) {
    if (!append) {
      xs.clear();
      ys.clear();
    }
    DecodeStroke(r, m_chain, true);
    for (int i = 0; i < m_chain.Size(); ++i) {
      xs.push_back(m_chain[i].cx);
      ys.push_back(m_chain[i].cy);
    }
  };
  auto open = [](StrokeRecord r) { return !r.Deleted() && !r.IsResidue() && !r.Closed(); };
  // Whether a stroke bends as a piece of a ring covering the least angle
  // does: its middle point at least a quarter of the chord from the chord
  // between its ends, or the chord shorter than the way to the middle. Most
  // strokes are lines, which this leaves before any circle is fitted.
  auto bends = [&](StrokeRecord r) {
    DecodeStroke(r, m_chain, true);
    const ChainPoint& a = m_chain[0];
    const ChainPoint& m = m_chain[m_chain.Size() / 2];
    const ChainPoint& b = m_chain[m_chain.Size() - 1];
    const double chord = Hypot(b.cx - a.cx, b.cy - a.cy);
    if (chord <= Hypot(m.cx - a.cx, m.cy - a.cy)) return true;
    const double off = std::fabs((b.cx - a.cx) * (m.cy - a.cy) - (b.cy - a.cy) * (m.cx - a.cx));
    return off >= 0.25 * chord * chord;
  };
  // A ring that a line crosses or leaves is pulled off its circle there,
  // at an end or anywhere along it: the points off the circle (by more than
  // a pixel, or 5 % of the radius) are left out and the rest fitted again,
  // three times, as long as seven tenths of the points stay. The centres
  // kept replace xs and ys; whether they lie on the circle as a ring's do.
  std::vector<double> onX, onY;
  auto KeepOnCircle = [&](Fit& fit) {
    for (int round = 0; round < 3; ++round) {
      if (fit.r < kRingMinRadius || fit.r > kRingMaxRadius) return false;
      const double band = std::max(8.0, 0.05 * fit.r);
      onX.clear();
      onY.clear();
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (std::fabs(Hypot(xs[i] - fit.cx, ys[i] - fit.cy) - fit.r) > band) continue;
        onX.push_back(xs[i]);
        onY.push_back(ys[i]);
      }
      if (10 * onX.size() < kPulledRingMinKept * xs.size() || !FitCircle(onX, onY, fit)) {
        return false;
      }
      if (Explains(fit, onX, onY)) {
        xs.swap(onX);
        ys.swap(onY);
        return fit.r >= kRingMinRadius && fit.r <= kRingMaxRadius;
      }
    }
    return false;
  };
  // A ring whose trace ran on into a line that leaves it tangentially (a
  // ring on a bus line) holds a long straight stretch at one end or both,
  // which biases every fit over the whole stroke. The longest run of its
  // points, at least half of them, that lies on one circle as a ring's do is
  // then the ring; the stretches before and after it are the line's own and
  // stay strokes of their own.
  int keptFrom = 0, keptTo = 0;
  std::vector<double> runX, runY;
  auto OnCircleRun = [&](StrokeRecord r, Fit& fit) {
    centres(r, false);
    const int n = int(xs.size());
    // Only a stroke with a straight stretch at one end at least: its last
    // points all within a pixel of the chord between the first and the last
    // of them.
    auto straightEnd = [&](bool atStart) {
      const int k = kStraightTailPoints;
      const int a = atStart ? 0 : n - k, b = atStart ? k - 1 : n - 1;
      const double dx = xs[b] - xs[a], dy = ys[b] - ys[a], chord = Hypot(dx, dy);
      if (chord < 8 * (k - 1) / 2.0) return false;
      for (int i = a + 1; i < b; ++i) {
        if (std::fabs(dx * (ys[i] - ys[a]) - dy * (xs[i] - xs[a])) > 8 * chord) return false;
      }
      return true;
    };
    if (n < 2 * kStraightTailPoints || (!straightEnd(true) && !straightEnd(false))) return false;
    const int step = std::max(1, n / 12);
    int bestFrom = 0, bestTo = 0;
    Fit best;
    for (int from = 0; 2 * from <= n; from += step) {
      for (int to = n; 2 * (to - from) >= n && to - from > bestTo - bestFrom; to -= step) {
        runX.assign(xs.begin() + from, xs.begin() + to);
        runY.assign(ys.begin() + from, ys.begin() + to);
        Fit f;
        if (!FitCircle(runX, runY, f) || f.r < kRingMinRadius || f.r > kRingMaxRadius ||
            !Explains(f, runX, runY)) {
          continue;
        }
        bestFrom = from;
        bestTo = to;
        best = f;
        break;
      }
    }
    if (bestTo - bestFrom < kRingMinPoints) return false;
    // The run grows point by point while the points lie on its circle; the
    // circle is fitted again to the grown run where that still fits one.
    const double band = std::max(8.0, 0.05 * best.r);
    auto on = [&](int i) {
      return std::fabs(Hypot(xs[i] - best.cx, ys[i] - best.cy) - best.r) <= band;
    };
    while (bestFrom > 0 && on(bestFrom - 1)) --bestFrom;
    while (bestTo < n && on(bestTo)) ++bestTo;
    runX.assign(xs.begin() + bestFrom, xs.begin() + bestTo);
    runY.assign(ys.begin() + bestFrom, ys.begin() + bestTo);
    if (!FitCircle(runX, runY, fit) || !Explains(fit, runX, runY)) fit = best;
    xs.swap(runX);
    ys.swap(runY);
    keptFrom = bestFrom;
    keptTo = bestTo;
    return true;
  };
  // A ring's piece whose trace ran on into a line at a junction leaves its
  // circle there: when the centres do not lie on one circle as a ring's do,
  // the ends off the circle (by more than a pixel, or 5 % of the radius)
  // are cut, up to a fifth of the points at each end, and the rest fitted
  // again.
  auto ringCentres = [&](StrokeRecord r, Fit& fit) {
    centres(r, false);
    keptFrom = 0;
    keptTo = int(xs.size());
    if (!FitCircle(xs, ys, fit) || fit.r < kRingMinRadius || fit.r > kRingMaxRadius) return false;
    if (Explains(fit, xs, ys)) return true;
    const std::size_t most = xs.size() / 5;
    std::size_t from = 0, to = xs.size();
    for (int round = 0; round < 2; ++round) {
      const double band = std::max(8.0, 0.05 * fit.r);
      auto off = [&](std::size_t i) {
        return std::fabs(Hypot(xs[i] - fit.cx, ys[i] - fit.cy) - fit.r) > band;
      };
      while (from < most && off(from)) ++from;
      while (xs.size() - to < most && to > from + 1 && off(to - 1)) --to;
      std::vector<double> keptX(xs.begin() + long(from), xs.begin() + long(to));
      std::vector<double> keptY(ys.begin() + long(from), ys.begin() + long(to));
      if (!FitCircle(keptX, keptY, fit)) return false;
      if (round == 1) {
        xs.swap(keptX);
        ys.swap(keptY);
      }
    }
    if (Explains(fit, xs, ys)) return true;
    centres(r, false);
    if (FitCircle(xs, ys, fit) && KeepOnCircle(fit)) return true;
    return OnCircleRun(r, fit);
  };
  // How the parts of a circle between its traced points (`gaps`) are black
  // in the tile as loaded: the samples every pixel along them, those with
  // black within a pixel, the longest run without, and those white a width
  // outside and inside the line.
  struct Support {
    bool inside = true;  // every sample within the tiles or on a traced stroke
    int samples = 0, supported = 0, cleared = 0, longest = 0;
  };
  // Where the circle runs out of the tile, its ink is known only from the
  // strokes traced there by the neighbouring tile and handed over: a sample
  // there is black when it lies within the width of such a stroke (the
  // ring's own pieces among them), and the ring is not closed here when it
  // does not.
  std::vector<double> nearX, nearY, nearHalf;
  bool nearKnown = false;
  auto onTracedStroke = [&](const Fit& fit, double x, double y) {
    if (!nearKnown) {
      nearKnown = true;
      nearX.clear();
      nearY.clear();
      nearHalf.clear();
      for (int at = 0; at < list.Used(); at = list.Next(at)) {
        StrokeRecord r = list.At(at);
        if (r.Deleted() || r.IsResidue()) continue;
        const double half = r.BaseWidth() / 2.0 + 8;
        DecodeStroke(r, m_chain2, true);
        for (int i = 0; i < m_chain2.Size(); ++i) {
          const double px = m_chain2[i].cx, py = m_chain2[i].cy;
          if (std::fabs(Hypot(px - fit.cx, py - fit.cy) - fit.r) > half + 8) continue;
          nearX.push_back(px);
          nearY.push_back(py);
          nearHalf.push_back(half);
        }
      }
    }
    for (std::size_t i = 0; i < nearX.size(); ++i) {
      if (Hypot(nearX[i] - x, nearY[i] - y) <= nearHalf[i]) return true;
    }
    return false;
  };
  auto supportOf = [&](const Fit& fit, int base) {
    nearKnown = false;
    Support out;
    const double clear = base / 2.0 + 16;
    int run = 0;
    bool& inside = out.inside;
    int& samples = out.samples;
    int& supported = out.supported;
    int& cleared = out.cleared;
    int& longest = out.longest;
    for (const auto& g : gaps) {
      const int count = int(g.second * fit.r / 8);
      for (int k = 1; k <= count && inside; ++k) {
        const double a = g.first + g.second * k / (count + 1);
        const double ux = std::cos(a), uy = std::sin(a);
        // The pixel of the circle (or beside it) in this tile, or in the
        // tile left of it or above it where it lies there and that tile's
        // pixels were kept; none where it lies in no tile done.
        auto pixel = [&](double radius, int& px, int& py) -> const TileBitmap* {
          px = PixelOf(RoundHalfEvenToInt(fit.cx + radius * ux));
          py = PixelOf(RoundHalfEvenToInt(fit.cy + radius * uy));
          const int across = px < 1 ? -1 : (px > 510 ? 1 : 0);
          const int up = py < 1 ? -1 : (py > 478 ? 1 : 0);
          if (across == 0 && up == 0) return &m_initial;
          if (across > 0 || up < 0) return nullptr;  // not loaded yet
          const TileBitmap* kept = NeighbourTile(across, up);
          px -= across * kTileStepX;
          py -= up * kTileStepY;
          return kept != nullptr && px >= 1 && px <= 510 && py >= 1 && py <= 478 ? kept : nullptr;
        };
        int px = 0, py = 0, ox = 0, oy = 0, ix = 0, iy = 0;
        const TileBitmap* on = pixel(fit.r, px, py);
        if (on == nullptr) {
          if (!onTracedStroke(fit, fit.cx + fit.r * ux, fit.cy + fit.r * uy)) {
            inside = false;
            break;
          }
          ++samples;
          ++supported;
          run = 0;
          continue;
        }
        // Beside the line, outside the tiles, nothing is known: not clear.
        const TileBitmap* outer = pixel(fit.r + clear, ox, oy);
        const bool hasInner = fit.r - clear > 8;
        const TileBitmap* inner = hasInner ? pixel(fit.r - clear, ix, iy) : nullptr;
        ++samples;
        bool black = false;
        for (int dy = -1; dy <= 1 && !black; ++dy) {
          for (int dx = -1; dx <= 1 && !black; ++dx) black = on->Test(px + dx, py + dy);
        }
        if (black) {
          ++supported;
          run = 0;
        } else {
          longest = std::max(longest, ++run);
        }
        if (outer != nullptr && (!hasInner || inner != nullptr) && !outer->Test(ox, oy) &&
            (!hasInner || !inner->Test(ix, iy))) {
          ++cleared;
        }
      }
    }
    return out;
  };
  // A small thin ring pressed against a bus line, or leaving into a wide
  // lead, runs through that line's ink and has no trace of its own there.
  // The width of the widest stroke wide beside a ring's base width whose
  // ink (its half width from its centre points, a pixel more for the scan's
  // edge) holds a point, or 0.
  std::vector<double> wideX, wideY;
  std::vector<int> wideBase;
  bool wideKnown = false;
  auto widerInkAt = [&](double x, double y, int base) {
    if (!wideKnown) {
      wideKnown = true;
      for (int at = 0; at < list.Used(); at = list.Next(at)) {
        StrokeRecord r = list.At(at);
        if (r.Deleted() || r.IsResidue() || r.BaseWidth() < kRingMaxBaseWidth) continue;
        DecodeStroke(r, m_chain2, true);
        for (int i = 0; i < m_chain2.Size(); ++i) {
          wideX.push_back(m_chain2[i].cx);
          wideY.push_back(m_chain2[i].cy);
          wideBase.push_back(r.BaseWidth());
        }
      }
    }
    int widest = 0;
    for (std::size_t i = 0; i < wideX.size(); ++i) {
      if (2 * wideBase[i] < 3 * base || wideBase[i] < base + kWideLineMinExtra ||
          wideBase[i] <= widest) {
        continue;
      }
      if (Hypot(wideX[i] - x, wideY[i] - y) <= wideBase[i] / 2.0 + 8) widest = wideBase[i];
    }
    return widest;
  };
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (!open(r) || r.PointCount() < kRingMinPoints || r.BaseWidth() > kJunctionRingMaxBaseWidth) {
      continue;
    }
    if (!bends(r)) continue;
    Fit fit;
    if (!ringCentres(r, fit)) continue;
    Gaps(fit, xs, ys, angles, gaps);
    double missing = 0;
    for (const auto& g : gaps) missing += g.second;
    if (2 * kPi - missing < kRingMinCoverage) continue;
    candidates.push_back({at, fit, 2 * kPi - missing});
  }
  // A small thin ring that the scan broke where it runs diagonally leaves
  // only short pieces, none long enough to be a candidate alone: pieces
  // whose ends lie within a short break of each other are gathered, and
  // when together they lie on one circle as a ring's points do and cover a
  // sixth of it, the first of them is a candidate for that circle. The rest
  // of the circle must then be black, as for any ring.
  {
    struct Piece {
      int at;
      Point8 a, b;
      int base;
    };
    std::vector<Piece> pieces;
    for (int at = 0; at < list.Used(); at = list.Next(at)) {
      StrokeRecord r = list.At(at);
      if (!open(r) || r.BaseWidth() > kPressedRingMaxBaseWidth ||
          r.PointCount() < kSmallPieceMinPoints || r.PointCount() > kSmallPieceMaxPoints) {
        continue;
      }
      pieces.push_back(
          {at, list.End(r.StartEnd()).end, list.End(r.FinishEnd()).end, r.BaseWidth()});
    }
    // Free ends lie half the width back from the tip of their ink, and the
    // break is measured on the pixels: a pixel more for rounding.
    auto near = [&](const Piece& g, Point8 p, const Piece& h, Point8 q) {
      const double reach = 8.0 * (kSmallRingLongestBreak + 1) + (g.base + h.base) / 2.0;
      const double d = Hypot(p.x - q.x, p.y - q.y);
      if (d <= reach) return true;
      // A wide line that runs between the two ends breaks the ring by its
      // own width.
      if (d > reach + kPressingLineMaxWidth) return false;
      return d <=
             reach + widerInkAt((p.x + q.x) / 2.0, (p.y + q.y) / 2.0, std::max(g.base, h.base));
    };
    std::vector<std::size_t> group;
    for (std::size_t seed = 0; seed < pieces.size(); ++seed) {
      if (list.At(pieces[seed].at).PointCount() >= kRingMinPoints) continue;
      group.assign(1, seed);
      for (std::size_t k = 0; k < group.size() && group.size() < kSmallRingMostPieces; ++k) {
        const Piece& g = pieces[group[k]];
        for (std::size_t i = 0; i < pieces.size() && group.size() < kSmallRingMostPieces; ++i) {
          if (std::find(group.begin(), group.end(), i) != group.end()) continue;
          const Piece& q = pieces[i];
          if (near(g, g.a, q, q.a) || near(g, g.a, q, q.b) || near(g, g.b, q, q.a) ||
              near(g, g.b, q, q.b)) {
            group.push_back(i);
          }
        }
      }
      if (group.size() < 2) continue;
      xs.clear();
      ys.clear();
      for (std::size_t i : group) centres(list.At(pieces[i].at), true);
      Fit fit;
      if (!FitCircle(xs, ys, fit) || fit.r < kRingMinRadius || fit.r > kRingMaxRadius ||
          !Explains(fit, xs, ys)) {
        continue;
      }
      Gaps(fit, xs, ys, angles, gaps);
      double missing = 0;
      for (const auto& g : gaps) missing += g.second;
      if (2 * kPi - missing < kSmallRingMinCoverage) continue;
      candidates.push_back({pieces[seed].at, fit, 2 * kPi - missing, true});
    }
  }
  // The candidate that covers most of its circle first; the earlier record
  // among equals.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.coverage > b.coverage; });

  std::vector<int> members;
  std::vector<std::pair<int, int>> rings;  // record offset of the ring's stroke, its first member
  std::vector<Fit> ringFits;
  // The part of the ring's first stroke that lies on the circle, as a range
  // of its points; what lies before and after stays a line of its own.
  std::vector<std::pair<int, int>> ringKept;
  std::vector<int> consumed;
  for (const Candidate& c : candidates) {
    if (list.At(c.at).Deleted()) continue;
    StrokeRecord first = list.At(c.at);
    const int base = first.BaseWidth();
    // Pieces: other open strokes of a like width whose ends and centres all
    // lie on the circle, within 1½ pixels or half the width.
    const double band = std::max(12.0, base / 2.0);
    auto onCircle = [&](Point8 p) {
      return std::fabs(Hypot(p.x - c.fit.cx, p.y - c.fit.cy) - c.fit.r) <= band;
    };
    members.assign(1, c.at);
    Fit own;
    ringCentres(first, own);
    if (c.pieces) centres(first, false);
    const std::pair<int, int> kept{keptFrom, keptTo};
    for (int at = 0; at < list.Used(); at = list.Next(at)) {
      StrokeRecord r = list.At(at);
      if (at == c.at || !open(r)) continue;
      if (std::abs(r.BaseWidth() - base) > std::max(8, base / 2)) continue;
      if (!onCircle(list.End(r.StartEnd()).end) || !onCircle(list.End(r.FinishEnd()).end)) continue;
      const std::size_t before = xs.size();
      centres(r, true);
      bool on = true;
      for (std::size_t i = before; i < xs.size() && on; ++i)
        on = onCircle({int(xs[i]), int(ys[i])});
      if (on) {
        members.push_back(at);
      } else {
        xs.resize(before);
        ys.resize(before);
      }
    }
    Fit fit;
    if (!FitCircle(xs, ys, fit) || fit.r < kRingMinRadius || !Explains(fit, xs, ys)) continue;
    // The rest of the circle must be a thin black line in this tile.
    Gaps(fit, xs, ys, angles, gaps);
    const Support support = supportOf(fit, base);
    const bool inside = support.inside;
    const int longest = support.longest, supported = support.supported;
    const int samples = support.samples, cleared = support.cleared;
    if (!inside) continue;
    double missing = 0;
    for (const auto& g : gaps) missing += g.second;
    const bool brokenThinLine = base <= kRingMaxBaseWidth && cleared >= kClearShare * samples;
    const bool metByLines = 2 * kPi - missing >= kJunctionRingMinCoverage;
    // A thin ring's pixels touch only at their corners where it runs
    // diagonally, and the scan keeps none of them over a few pixels there:
    // white runs of up to a third of the radius (at most 8 pixels) that add
    // up to no more than a twelfth of the circle. The stretch round each
    // diagonal where the ring's pixels touch only at their corners (slopes
    // from 1/2 to 2) is about two thirds of the radius long.
    const double circumference = 2 * kPi * fit.r / 8;
    const bool fewShortBreaks = brokenThinLine &&
                                longest <= std::min(kLongestThinRingBreak, fit.r / 24) &&
                                12 * (samples - supported) <= circumference;
    if ((longest > kLongestUnsupported || supported < kSupportShare * samples) && !fewShortBreaks) {
      continue;
    }
    // A small thin ring pressed against a wide line, or leaving into one,
    // runs through that line's ink: the parts of the circle there count as
    // traced, as long as its own pieces go a sixth of the way round.
    bool pressedByLines = false;
    if (!brokenThinLine && !metByLines && base <= kPressedRingMaxBaseWidth &&
        2 * kPi - missing >= kPressedRingMinCoverage) {
      double throughInk = 0;
      for (const auto& g : gaps) {
        const int count = int(g.second * fit.r / 8);
        int in = 0;
        for (int k = 1; k <= count; ++k) {
          const double a = g.first + g.second * k / (count + 1);
          const double x = fit.cx + fit.r * std::cos(a), y = fit.cy + fit.r * std::sin(a);
          if (widerInkAt(x, y, base) > 0) ++in;
        }
        if (count > 0) throughInk += g.second * in / count;
      }
      pressedByLines = 2 * kPi - missing + throughInk >= kJunctionRingMinCoverage;
    }
    if (!brokenThinLine && !metByLines && !pressedByLines) continue;
    for (int at : members) list.At(at).SetState(kMarkDeleted);
    rings.push_back({c.at, int(ringFits.size())});
    ringFits.push_back(fit);
    ringKept.push_back(kept);
    consumed.insert(consumed.end(), members.begin(), members.end());
  }
  // A closed ring that a wider line crosses is pulled off its circle
  // where the line runs across, and the circle test of the whole stroke
  // fails. When all but short stretches of it lie on one circle as a traced
  // ring's points do, and the circle is black across those stretches, the
  // stroke becomes that circle; the crossing line keeps its own stroke.
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (r.Deleted() || r.IsResidue() || !r.Closed() || r.PointCount() < kRingMinPoints ||
        r.BaseWidth() > kJunctionRingMaxBaseWidth) {
      continue;
    }
    centres(r, false);
    Fit fit;
    if (!FitCircle(xs, ys, fit) || Explains(fit, xs, ys) || !KeepOnCircle(fit)) continue;
    Gaps(fit, xs, ys, angles, gaps);
    double missing = 0;
    for (const auto& g : gaps) missing += g.second;
    if (2 * kPi - missing < kJunctionRingMinCoverage) continue;
    const Support support = supportOf(fit, r.BaseWidth());
    if (!support.inside || support.longest > kLongestUnsupported ||
        support.supported < kSupportShare * support.samples) {
      continue;
    }
    list.At(at).SetState(kMarkDeleted);
    rings.push_back({at, int(ringFits.size())});
    ringFits.push_back(fit);
    ringKept.push_back({0, std::numeric_limits<int>::max()});
  }
  if (rings.empty()) return;

  // The ring's stroke replaces its first stroke in the list: points every
  // pixel along the circle in that stroke's direction of travel from its
  // first point, side 1 on the side where that stroke has it, the stroke's
  // base width across; the other members are dropped.
  StrokeList& out = Receiving();
  out.Clear();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    auto ring = std::find_if(rings.begin(), rings.end(),
                             [&](const std::pair<int, int>& g) { return g.first == at; });
    if (ring == rings.end()) {
      if (!r.Deleted()) CopyRecord(list, at, out);
      continue;
    }
    const Fit& fit = ringFits[std::size_t(ring->second)];
    const int base = r.BaseWidth();
    DecodeStroke(r, m_chain, true);
    const auto [runFrom, runTo] = ringKept[std::size_t(ring->second)];
    const int from = std::clamp(runFrom, 0, m_chain.Size() - 1);
    const int to = std::clamp(runTo, from + 1, m_chain.Size());
    // A line that ran on from the ring keeps its stroke from the ring's
    // centreline to its own end; a stub no longer than twice the width is a
    // junction's spur and goes.
    auto keepLine = [&](int a, int b) {
      if (8 * (b - a - 1) <= 2 * base) return;
      m_chain2.Clear();
      for (int i = a; i < b; ++i) m_chain2.PushBack(m_chain[i]);
      BuildOptions options;
      options.baseWidth = base;
      options.quality = r.Quality();
      options.startUnlinkable = a == 0 && r.StartMark() == converters::kStartUnlinkableMark;
      options.closed = 0;
      BuildStroke(m_chain2, options, out);
    };
    keepLine(0, from + 1);
    keepLine(to - 1, m_chain.Size());
    const ChainPoint& p0 = m_chain[from];
    const ChainPoint& p1 = m_chain[std::min(from + 4, to - 1)];
    const double a0 = std::atan2(p0.cy - fit.cy, p0.cx - fit.cx);
    const double a1 = std::atan2(p1.cy - fit.cy, p1.cx - fit.cx);
    const double turn = std::remainder(a1 - a0, 2 * kPi) >= 0 ? 1.0 : -1.0;
    const bool side1Outside =
        Hypot(p0.x1 - fit.cx, p0.y1 - fit.cy) >= Hypot(p0.x2 - fit.cx, p0.y2 - fit.cy);
    const int count = std::max(kRingMinPoints, int(std::lround(2 * kPi * fit.r / 8)));
    const double half = base / 2.0;
    m_chain2.Clear();
    for (int k = 0; k < count; ++k) {
      const double a = a0 + turn * 2 * kPi * k / count;
      const double ux = std::cos(a), uy = std::sin(a);
      const double outer = fit.r + half, inner = std::max(0.0, fit.r - half);
      const double s1 = side1Outside ? outer : inner, s2 = side1Outside ? inner : outer;
      ChainPoint q;
      q.x1 = RoundHalfEvenToInt(fit.cx + s1 * ux);
      q.y1 = RoundHalfEvenToInt(fit.cy + s1 * uy);
      q.x2 = RoundHalfEvenToInt(fit.cx + s2 * ux);
      q.y2 = RoundHalfEvenToInt(fit.cy + s2 * uy);
      q.w = q.ww = base;
      // The ring runs over the breaks it closed: marked as a bridge, so
      // that the next tile, to which it is handed over, does not split it
      // there again.
      q.mark = kBridgeMark;
      m_chain2.PushBack(q);
    }
    BuildOptions options;
    options.baseWidth = base;
    options.quality = r.Quality();
    options.closed = 1;
    if (BuildStroke(m_chain2, options, out) >= 0) PaintTraced(m_chain2);
  }
  SwapLists();
  CompactList();
}

}  // namespace tracer

namespace tracer {

// A closed stroke has no ends, but the traced mask is painted with an end's
// centre block alone at its first and last point, and the cross-sections
// there, where the trace started and came back, are often narrower than the
// stroke: on a wide ring that leaves a wedge of the ring unexplained at its
// seam, which the residue stage would then trace as a filled shape of its
// own. Around the seam the stroke is painted at its base width across.
void TileEngine::PaintRingSeams() {
  StrokeList& list = Current();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (r.Deleted() || r.IsResidue() || !r.Closed() || r.PointCount() < 8) continue;
    DecodeStroke(r, m_chain, true);
    const int n = m_chain.Size();
    const int base = r.BaseWidth();
    const int reach = std::min(n / 4, std::max(3, base / 8 + 1));
    // The seam's own cross-sections, then the base width across.
    m_chain2.Clear();
    for (int k = -2; k <= 1; ++k) m_chain2.PushBack(m_chain[(k + n) % n]);
    PaintTraced(m_chain2, true);
    m_chain2.Clear();
    for (int k = -reach - 1; k <= reach; ++k) {
      const int i = (k + n) % n;
      const ChainPoint& before = m_chain[(i + n - 1) % n];
      const ChainPoint& after = m_chain[(i + 1) % n];
      ChainPoint q = m_chain[i];
      const double dx = after.cx - before.cx, dy = after.cy - before.cy, d = Hypot(dx, dy);
      if (d > 0) {
        const double half = base / 2.0;
        q.x1 = q.cx + RoundHalfEvenToInt(-dy / d * half);
        q.y1 = q.cy + RoundHalfEvenToInt(dx / d * half);
        q.x2 = q.cx - RoundHalfEvenToInt(-dy / d * half);
        q.y2 = q.cy - RoundHalfEvenToInt(dx / d * half);
      }
      m_chain2.PushBack(q);
    }
    PaintTraced(m_chain2, true);
  }
}

}  // namespace tracer

namespace tracer {

// A closed stroke starts wherever its trace did, often inside a rounded
// corner, and a polyline made of it starts and ends there: the corner then
// comes out as two short arcs. Each closed stroke is turned to start at its
// sharpest corner (a turn of 60 degrees or more between the chords a
// fortieth of the loop to either side), or on its straightest stretch when
// it has none.
void TileEngine::MoveClosedSeams() {
  StrokeList& list = Current();
  StrokeList& out = Receiving();
  bool moved = false;
  out.Clear();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (r.Deleted()) continue;
    if (r.IsResidue() || !r.Closed() || r.PointCount() < kRingMinPoints) {
      CopyRecord(list, at, out);
      continue;
    }
    DecodeStroke(r, m_chain, true);
    const int n = m_chain.Size();
    const int k = std::max(3, n / 40);
    int sharpest = 0, straightest = 0;
    double most = -1, least = 10;
    for (int i = 0; i < n; ++i) {
      const ChainPoint& a = m_chain[(i + n - k) % n];
      const ChainPoint& b = m_chain[i];
      const ChainPoint& c = m_chain[(i + k) % n];
      const double ax = b.cx - a.cx, ay = b.cy - a.cy, cx = c.cx - b.cx, cy = c.cy - b.cy;
      const double turn = std::fabs(std::atan2(ax * cy - ay * cx, ax * cx + ay * cy));
      if (turn > most) most = turn, sharpest = i;
      if (turn < least) least = turn, straightest = i;
    }
    const int seam = most >= kPi / 3 ? sharpest : straightest;
    if (seam == 0) {
      CopyRecord(list, at, out);
      continue;
    }
    m_chain2.Clear();
    for (int i = 0; i < n; ++i) m_chain2.PushBack(m_chain[(seam + i) % n]);
    BuildOptions options;
    options.baseWidth = r.BaseWidth();
    options.quality = r.Quality();
    options.serial = r.U16(28);
    options.closed = 1;
    BuildStroke(m_chain2, options, out);
    moved = true;
  }
  if (moved) {
    SwapLists();
  } else {
    out.Clear();
  }
}

}  // namespace tracer
