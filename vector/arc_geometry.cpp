// Arc and segment geometry of VEC objects.
#include "vector/arc_geometry.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <numbers>

namespace vec {
namespace {

// Turns stored arc descriptions (bulge, centre or three points) into a circle with a turning
// direction, and back into bulges. The band tests, nearest points and angles along an arc start
// from that circle. One signed cross product, in Orient, decides sides and turns for most of this,
// so a direction flag must belong to the same frame as the points passed with it. Flattening takes
// its step from a table built on first use, the only state kept here.
constexpr double kTwoPi = 2 * std::numbers::pi;

double Cross(PointD a, PointD b) { return a.x * b.y - a.y * b.x; }
double Dot(PointD a, PointD b) { return a.x * b.x + a.y * b.y; }
PointD Minus(PointD a, PointD b) { return {a.x - b.x, a.y - b.y}; }
double Length(PointD a) { return Hypot(a.x, a.y); }

}  // namespace

std::int16_t ClampToInt16(long long v) {
  return static_cast<std::int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX));
}

// Two saturations in a row: Rnd limits the value to int, with NaN becoming 0, then the clamp
// limits it to 16 bits, so 100000.0 gives 32767.
std::int16_t RndToInt16(double v) { return ClampToInt16(Rnd(v)); }

double Orient(PointD start, PointD end, PointD p) {
  return (end.x - start.x) * (p.y - start.y) - (end.y - start.y) * (p.x - start.x);
}

// A counter-clockwise arc from (0,0) to (10,0) runs below the chord in a y-up frame: (5,-2.5) has
// orient -25 and passes. Points on the chord's line pass for both directions.
bool OnArcSide(PointD start, PointD end, bool counterClockwise, PointD p) {
  double orient = Orient(start, end, p);
  return counterClockwise ? orient <= 0 : orient >= 0;
}

ArcCircle ArcOfBulge(PointD start, PointD end, double bulge10000) {
  double b = bulge10000 / kBulgeScale;
  if (b == 0) b = 1 / kBulgeScale;
  ArcCircle arc;
  arc.counterClockwise = b > 0;
  double dx = end.x - start.x;
  double dy = end.y - start.y;
  double chord = Hypot(dx, dy);
  if (chord == 0) {
    arc.centre = start;
    return arc;
  }
  double magnitude = std::fabs(b);
  arc.radius = (b * b + 1) * chord / (4 * magnitude);
  double sagitta = magnitude * chord / 2;
  // Signed offset of the centre from the chord's midpoint, as a fraction of the chord, along its
  // left normal (-dy, dx). For (0,0) to (10,0) with bulge 5000, the radius is 6.25, the sagitta
  // 2.5 and k 0.375, so the centre is (5,3.75). Past a half circle the sagitta exceeds the radius,
  // and k changes sign to move the centre to the arc's side.
  double k = (b > 0 ? 1.0 : -1.0) * (arc.radius - sagitta) / chord;
  arc.centre = {(start.x + end.x) / 2 - k * dy, (start.y + end.y) / 2 + k * dx};
  return arc;
}

ArcCircle ArcOfCentre(PointD start, PointD centre, bool counterClockwise) {
  return {centre, Length(Minus(start, centre)), counterClockwise};
}

double BulgeOfArc(const ArcCircle& circle, PointD start, PointD end) {
  double chord = Length(Minus(end, start));
  if (chord == 0) return 0;
  // Rounding can make half the chord slightly longer than the radius; the max keeps the square
  // root from giving NaN for a half circle.
  double h = std::sqrt(std::max(0.0, circle.radius * circle.radius - chord * chord / 4));
  // An arc is longer than a half circle exactly when its centre lies on its own side of the chord.
  // At a half circle h is 0, so either choice gives the same sagitta.
  bool major = OnArcSide(start, end, circle.counterClockwise, circle.centre);
  double sagitta = major ? circle.radius + h : circle.radius - h;
  double bulge = sagitta / chord * 2 * kBulgeScale;
  return circle.counterClockwise ? bulge : -bulge;
}

PointD CentreOfBulge(PointD start, PointD end, double bulge10000) {
  return ArcOfBulge(start, end, bulge10000).centre;
}

std::optional<ArcCircle> CircleThroughThreePoints(PointD p0, PointD p1, PointD p2) {
  double collinearity = (p0.x - p2.x) * (p0.y - p1.y) - (p0.y - p2.y) * (p0.x - p1.x);
  // The value is twice the triangle's area, not a distance, so three points very close together
  // are also refused. Coinciding points give 0, which keeps d below from being zero.
  if (std::fabs(collinearity) < 0.01) return std::nullopt;
  // Circumcentre relative to p0 keeps the products small.
  PointD b = Minus(p1, p0);
  PointD c = Minus(p2, p0);
  double d = 2 * Cross(b, c);
  double bb = Dot(b, b);
  double cc = Dot(c, c);
  PointD centre{p0.x + (c.y * bb - b.y * cc) / d, p0.y + (b.x * cc - c.x * bb) / d};
  double radius = Length(Minus(p0, centre));
  // Written as a negated comparison so that a NaN radius is refused too.
  if (!(radius <= 32000)) return std::nullopt;
  return ArcCircle{centre, radius, Orient(p0, p1, p2) > 0};
}

SegmentEntry ThreePointEntry(PointD p0View, PointD p1View, PointD p2View) {
  SegmentEntry entry;
  std::optional<ArcCircle> circle = CircleThroughThreePoints(p0View, p1View, p2View);
  if (!circle) return entry;
  PointD mid{(p0View.x + p2View.x) / 2, (p0View.y + p2View.y) / 2};
  double chord = Length(Minus(p2View, p0View));
  double d = Length(Minus(circle->centre, mid));
  // The middle point and the centre on the same side of the chord mean an arc longer than a half
  // circle. The chord cannot be zero here, because p0 equal to p2 has already failed the
  // collinearity test.
  bool sameSide = Orient(p0View, p2View, p1View) * Orient(p0View, p2View, circle->centre) > 0;
  double sagitta = sameSide ? circle->radius + d : circle->radius - d;
  double magnitude = 2 * sagitta / chord;
  // A left turn in image coordinates is a right turn (positive orient) in
  // the view's y-down frame, where the circle's own flag is counted.
  bool counterClockwiseInImage = !circle->counterClockwise;
  // View points (0,0), (5,5), (10,0) give radius 5, d 0 and magnitude 1, hence an 'A' entry with
  // bulge 10000. A magnitude of exactly 3 still stays a bulge.
  if (magnitude > kMaxStoredBulge) {
    entry.tag = counterClockwiseInImage ? 'c' : 'C';
    entry.centreX = Rnd(circle->centre.x);
    entry.centreY = Rnd(circle->centre.y);
  } else {
    entry.tag = 'A';
    int bulge = Rnd(magnitude * kBulgeScale);
    entry.bulge10000 = counterClockwiseInImage ? bulge : -bulge;
  }
  return entry;
}

std::optional<double> StraightBandDistanceSq(PointD a, PointD b, PointD p, double t) {
  if (p.x < std::min(a.x, b.x) - t || p.x > std::max(a.x, b.x) + t ||
      p.y < std::min(a.y, b.y) - t || p.y > std::max(a.y, b.y) + t) {
    return std::nullopt;
  }
  PointD ab = Minus(b, a);
  if (Dot(Minus(p, a), ab) < 0 || Dot(Minus(p, b), Minus(a, b)) < 0) return std::nullopt;
  double lengthSq = Dot(ab, ab);
  if (lengthSq == 0) return Dot(Minus(p, a), Minus(p, a));
  double cross = Cross(ab, Minus(p, a));
  // The box is only a coarse filter, so the result can exceed t squared on a slanted segment: from
  // (0,0) to (10,10) with t = 1, the point (0,10) returns 50. A caller that needs the true band
  // must compare the result itself.
  return cross * cross / lengthSq;
}

std::optional<double> ArcBandDistanceSq(const ArcCircle& circle, PointD start, PointD end, PointD p,
                                        double t) {
  // The inner bound stops at 0: with R − t negative its square would keep
  // every point near a small arc's centre, and the arc itself, from the band.
  double inner = std::max(0.0, circle.radius - t);
  double outer = circle.radius + t;
  PointD offset = Minus(p, circle.centre);
  double distanceSq = Dot(offset, offset);
  if (distanceSq < inner * inner || distanceSq > outer * outer) return std::nullopt;
  // With start equal to end the orientation is 0 for every point, so a full circle accepts its
  // whole ring.
  if (!OnArcSide(start, end, circle.counterClockwise, p)) return std::nullopt;
  double off = std::sqrt(distanceSq) - circle.radius;
  return off * off;
}

PointD NearestOnCircle(PointD centre, double radius, PointD p) {
  PointD offset = Minus(p, centre);
  double distance = Length(offset);
  if (distance == 0) return {centre.x + radius, centre.y};
  return {centre.x + offset.x * radius / distance, centre.y + offset.y * radius / distance};
}

PointD FootOnLine(PointD a, PointD b, PointD p) {
  PointD ab = Minus(b, a);
  double lengthSq = Dot(ab, ab);
  if (lengthSq == 0) return a;
  // Not limited to 0 … 1, so the foot may lie beyond either end of the segment.
  double along = Dot(Minus(p, a), ab) / lengthSq;
  return {a.x + along * ab.x, a.y + along * ab.y};
}

double AngleAlongArc(const ArcCircle& circle, PointD start, PointD p) {
  double from = std::atan2(start.y - circle.centre.y, start.x - circle.centre.x);
  double to = std::atan2(p.y - circle.centre.y, p.x - circle.centre.x);
  double angle = circle.counterClockwise ? to - from : from - to;
  angle = std::fmod(angle, kTwoPi);
  if (angle < 0) angle += kTwoPi;
  // Adding a full turn to a tiny negative angle can round to the full turn itself; this folds it
  // back to 0 to keep the range half-open.
  if (angle >= kTwoPi) angle = 0;
  return angle;
}

double SweepOfArc(const ArcCircle& circle, PointD start, PointD end) {
  if (start == end) return kTwoPi;
  double sweep = AngleAlongArc(circle, start, end);
  return sweep == 0 ? kTwoPi : sweep;
}

PointD RotateAbout(PointD p, PointD base, double cos, double sin) {
  return {cos * p.x - sin * p.y + base.x * (1 - cos) + sin * base.y,
          cos * p.y + sin * p.x + base.y * (1 - cos) - sin * base.x};
}

const RotationStep* RotationTable() {
  static const std::array<RotationStep, kRotationSteps> table = [] {
    std::array<RotationStep, kRotationSteps> steps{};
    // π as the drawing code has always taken it, so that step choices and
    // point positions do not move with the library's constant.
    constexpr double kPi = 3.1415926;
    for (int i = 0; i < kRotationSteps; ++i) {
      double angle = kPi / std::ldexp(1.0, i + 1);
      double half = angle / 2;
      // 1 − cos loses its digits for small angles; the series keeps them.
      double oneMinusCos =
          angle > 0.087 ? 1 - std::cos(half) : half * half * (1 - half * half / 12) / 2;
      steps[static_cast<std::size_t>(i)] = {angle, std::cos(angle), std::sin(angle),
                                            oneMinusCos * oneMinusCos};
    }
    return steps;
  }();
  return table.data();
}

int ChooseRotationStep(double boundSq) {
  const RotationStep* table = RotationTable();
  // Deviations shrink as the index grows, so the first match is the coarsest step allowed. A bound
  // of 0.01 rejects step 0 (about 0.086) and takes step 1 (about 0.006). The bound refers to a
  // unit circle, so a tolerance e on radius R corresponds to (e/R) squared.
  for (int i = 0; i < kRotationSteps; ++i) {
    if (table[i].deviationSq <= boundSq) return i;
  }
  return kRotationSteps - 1;
}

void FlattenArc(PointD start, PointD end, PointD centre, bool counterClockwise, int step,
                std::vector<PointD>& out) {
  step = std::clamp(step, 0, kRotationSteps - 1);
  const RotationStep& rotation = RotationTable()[step];
  double sin = counterClockwise ? rotation.sin : -rotation.sin;
  // The radius is left at 0 because the sweep depends only on the centre and the direction.
  ArcCircle circle{centre, 0, counterClockwise};
  bool longArc = SweepOfArc(circle, start, end) > std::numbers::pi;
  long halfTurn = 1L << (step + 1);
  // On a long arc the first points can already count as beyond the end, since the end lies less
  // than a half turn behind them. Testing at once would cut the arc off near its start.
  long firstTest = longArc ? halfTurn : 1;
  long lastStep = 2 * halfTurn + 1;  // a full turn and one: the end is passed by then
  PointD toEnd = Minus(end, centre);
  double endRadius = Length(toEnd);
  PointD current = Minus(start, centre);
  out.push_back(start);
  for (long n = 1; n <= lastStep; ++n) {
    current = {rotation.cos * current.x - sin * current.y,
               sin * current.x + rotation.cos * current.y};
    // Passing the ray through the end, not the opposite half of its line,
    // which a full turn reaches exactly half-way: a point that has just
    // passed the end lies at most one step (≤ 90°) beyond it.
    if (n >= firstTest && Dot(toEnd, current) > -0.5 * endRadius * Length(current)) {
      double cross = Cross(toEnd, current);
      if (counterClockwise ? cross > 0 : cross < 0) break;
    }
    out.push_back({centre.x + current.x, centre.y + current.y});
  }
  // The exact end replaces the point that overshot it, so rounding gathered over the repeated
  // rotations does not reach the last point. A step landing on or just short of the end's ray has
  // already been stored, so the last two points may nearly coincide.
  out.push_back(end);
}

}  // namespace vec
