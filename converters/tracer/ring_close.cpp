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
#include <vector>

#include "converters/frame/circle_fit.h"
#include "converters/tracer/tile_engine.h"

namespace tracer {

namespace {

constexpr double kPi = 3.14159265358979323846;

// An open stroke of at least this many centre points and at most this base
// width (eighths: 3 pixels; wider strokes do not break up in the scan, and
// their own points follow their outline better than a circle), whose
// least-squares circle has a radius within these bounds (4 and 200 pixels),
// and that covers at least this angle, is a candidate ring.
constexpr int kRingMinPoints = 12;
constexpr int kRingMaxBaseWidth = 24;
constexpr double kRingMinRadius = 32.0;
constexpr double kRingMaxRadius = 1600.0;
constexpr double kRingMinCoverage = 2.0 * kPi / 3.0;
// The rest of the circle, sampled every pixel: at least this share black
// within a pixel of the circle, no more than this many samples in a row
// without, and at least this share white on both sides of the line.
constexpr double kSupportShare = 0.8;
constexpr int kLongestUnsupported = 2;
constexpr double kClearShare = 0.6;
constexpr double kLongestThinRingBreak = 8;  // pixels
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
    // The centres that fitted it, kept for gathering its pieces.
    std::vector<double> xs, ys;
  };
  std::vector<Candidate> candidates;
  std::vector<double> xs, ys, angles;
  std::vector<std::pair<double, double>> gaps;
  // The record whose points the work chain holds: the bend test and the
  // circle fits that follow it read the same stroke, decoded once.
  const std::uint8_t* decoded = nullptr;
  auto decode = [&](StrokeRecord r) {
    if (r.Bytes() == decoded) return;
    DecodeStroke(r, m_chain, true);
    decoded = r.Bytes();
  };
  auto centres = [&](StrokeRecord r, bool append) {
    if (!append) {
      xs.clear();
      ys.clear();
    }
    decode(r);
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
    decode(r);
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
  // A ring's piece whose trace ran on into a line at a junction leaves its
  // circle there: when the centres do not lie on one circle as a ring's do,
  // the ends off the circle (by more than a pixel, or 5 % of the radius)
  // are cut, up to a fifth of the points at each end, and the rest fitted
  // again.
  auto ringCentres = [&](StrokeRecord r, Fit& fit) {
    centres(r, false);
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
    return FitCircle(xs, ys, fit) && KeepOnCircle(fit);
  };
  // How the parts of a circle between its traced points (`gaps`) are black
  // in the tile as loaded: the samples every pixel along them, those with
  // black within a pixel, the longest run without, and those white a width
  // outside and inside the line.
  struct Support {
    bool inside = true;  // every sample within the tile
    int samples = 0, supported = 0, cleared = 0, longest = 0;
  };
  auto supportOf = [&](const Fit& fit, int base) {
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
        auto pixel = [&](double radius, int& px, int& py) {
          px = PixelOf(RoundHalfEvenToInt(fit.cx + radius * ux));
          py = PixelOf(RoundHalfEvenToInt(fit.cy + radius * uy));
          return px >= 1 && px <= 510 && py >= 1 && py <= 478;
        };
        int px = 0, py = 0, ox = 0, oy = 0, ix = 0, iy = 0;
        if (!pixel(fit.r, px, py) || !pixel(fit.r + clear, ox, oy)) {
          inside = false;
          break;
        }
        const bool hasInner = fit.r - clear > 8;
        if (hasInner && !pixel(fit.r - clear, ix, iy)) {
          inside = false;
          break;
        }
        ++samples;
        bool black = false;
        for (int dy = -1; dy <= 1 && !black; ++dy) {
          for (int dx = -1; dx <= 1 && !black; ++dx) black = m_initial.Test(px + dx, py + dy);
        }
        if (black) {
          ++supported;
          run = 0;
        } else {
          longest = std::max(longest, ++run);
        }
        if (!m_initial.Test(ox, oy) && (!hasInner || !m_initial.Test(ix, iy))) ++cleared;
      }
    }
    return out;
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
    candidates.push_back({at, fit, 2 * kPi - missing, xs, ys});
  }
  // The candidate that covers most of its circle first; the earlier record
  // among equals.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.coverage > b.coverage; });

  std::vector<int> members;
  std::vector<std::pair<int, int>> rings;  // record offset of the ring's stroke, its first member
  std::vector<Fit> ringFits;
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
    xs = c.xs;
    ys = c.ys;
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
    // white runs of up to a quarter of the radius (at most 8 pixels) that
    // add up to no more than a twelfth of the circle.
    const double circumference = 2 * kPi * fit.r / 8;
    const bool fewShortBreaks = brokenThinLine &&
                                longest <= std::min(kLongestThinRingBreak, fit.r / 32) &&
                                12 * (samples - supported) <= circumference;
    if ((longest > kLongestUnsupported || supported < kSupportShare * samples) && !fewShortBreaks) {
      continue;
    }
    if (!brokenThinLine && !metByLines) continue;
    for (int at : members) list.At(at).SetState(kMarkDeleted);
    rings.push_back({c.at, int(ringFits.size())});
    ringFits.push_back(fit);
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
    const ChainPoint& p0 = m_chain[0];
    const ChainPoint& p1 = m_chain[std::min(4, m_chain.Size() - 1)];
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
