// Geometry of the straight and circular-arc segments of VEC objects: bulges
// and centres, arcs through three points, distances used by picking, rotation,
// and the flattening of arcs into chords for drawing. Pure functions on
// doubles, shared by picking, editing, region clearing and rendering.
//
// Direction flags are counted in the frame of the points passed:
// counter-clockwise means turning the way of positive angles, from +x toward
// +y. In image coordinates (y up) that is counter-clockwise on the screen; in
// view coordinates (y down) it is clockwise, so converting an arc's points
// between the two frames inverts its flag.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rounding.h"

namespace vec {

using platform::Hypot;

struct PointD {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointD&, const PointD&) = default;
};

// rnd(v) = ⌊v + 0.5⌋, round half up, the rounding of every conversion between
// coordinate systems (2.5 → 3, −2.5 → −2). Inline: drawing rounds every point.
inline double RndD(double v) { return platform::RoundHalfUp(v); }
// rnd(v) as an int, saturated to the int range (NaN gives 0). Within the
// int range a conversion and one comparison: drawing rounds two coordinates
// a point, and rounding through RndD was 50 M of the 500 M instructions of
// drawing 200,000 objects.
inline int Rnd(double v) { return platform::RoundHalfUpToInt(v); }
// A value for a 16-bit record coordinate: rnd(v) saturated to −32768 … 32767,
// so that an edit pushed beyond the coordinate range stops at its edge
// instead of wrapping to the opposite side of the image.
std::int16_t RndToInt16(double v);
std::int16_t ClampToInt16(long long v);

// The stored bulge is tan(θ/4) × 10000 for the included angle θ; |b| = 10000
// is a half circle. Arcs whose bulge would exceed this are stored by centre.
inline constexpr double kBulgeScale = 10000.0;
inline constexpr double kMaxStoredBulge = 3.0;  // × kBulgeScale

// The circle of an arc segment and the way it turns from start to end.
struct ArcCircle {
  PointD centre;
  double radius = 0;
  bool counterClockwise = true;
};

// (end − start) × (p − start): positive when p lies left of the chord in a
// y-up frame (right of it in a y-down frame).
double Orient(PointD start, PointD end, PointD p);

// The side test: p lies on the side of the chord start→end where the arc runs
// (orient ≤ 0 for a counter-clockwise arc, ≥ 0 for a clockwise one).
bool OnArcSide(PointD start, PointD end, bool counterClockwise, PointD p);

// The arc of a bulge entry. A bulge of 0 is taken as 1 (a nearly straight
// arc), so that the radius stays finite; a zero chord gives radius 0 at start.
ArcCircle ArcOfBulge(PointD start, PointD end, double bulge10000);
// The arc of a centre entry; its radius is the distance from centre to start.
ArcCircle ArcOfCentre(PointD start, PointD centre, bool counterClockwise);

// The bulge × 10000 (signed: positive counter-clockwise) of the arc of
// `circle` from start to end, with the sagitta R + h on the major side and
// R − h on the minor side (h the distance from the centre to the chord).
// A zero chord gives 0.
double BulgeOfArc(const ArcCircle& circle, PointD start, PointD end);

// The centre of the arc with the given bulge × 10000 on the chord
// start→end; the chord must not be zero.
PointD CentreOfBulge(PointD start, PointD end, double bulge10000);

// The entry that a three-point arc turns into.
struct SegmentEntry {
  char tag = 'L';      // 'L', 'A', 'c' (counter-clockwise) or 'C' (clockwise)
  int bulge10000 = 0;  // for 'A': signed, positive counter-clockwise
  int centreX = 0;     // for 'c'/'C': rnd of the centre, view coordinates
  int centreY = 0;
};

// The entry of the arc from p0 through p1 to p2, the points in view
// coordinates (y down); the direction of the result is counter-clockwise in
// image coordinates for 'c' and a positive bulge. Collinear points (within
// 0.01) and radii above 32000 give 'L'; bulges above 3 give a centre entry.
SegmentEntry ThreePointEntry(PointD p0View, PointD p1View, PointD p2View);

// The centre and radius of the circle through three points, or nullopt when
// they are collinear within 0.01 or the radius exceeds 32000 (the cases in
// which a three-point arc degrades to a straight segment).
std::optional<ArcCircle> CircleThroughThreePoints(PointD p0, PointD p1, PointD p2);

// Squared distance from p to the line through a and b when p lies in the
// segment's box widened by t on every side and its projection falls between
// a and b; nullopt otherwise. A zero-length segment measures to its point.
std::optional<double> StraightBandDistanceSq(PointD a, PointD b, PointD p, double t);

// (|p − centre| − R)² when (max(0, R − t))² ≤ |p − centre|² ≤ (R + t)² and p
// lies on the arc's side of the chord start→end; nullopt otherwise.
std::optional<double> ArcBandDistanceSq(const ArcCircle& circle, PointD start, PointD end, PointD p,
                                        double t);

// The point of the circle nearest to p: centre + (p − centre) · R / |p − centre|
// (the point at angle 0 when p is the centre).
PointD NearestOnCircle(PointD centre, double radius, PointD p);

// The foot of the perpendicular from p on the line through a and b (a when
// the segment has zero length).
PointD FootOnLine(PointD a, PointD b, PointD p);

// Angle of p about the centre measured from `start` in the arc's direction,
// in [0, 2π): orders points along an arc from its start.
double AngleAlongArc(const ArcCircle& circle, PointD start, PointD p);
// The included angle of the arc from start to end, in (0, 2π]; start = end
// counts as a full turn.
double SweepOfArc(const ArcCircle& circle, PointD start, PointD end);

// Rotation about a base point (b) that turns the positive x axis onto the
// direction (cos, sin): (cos·x − sin·y + bx·(1 − cos) + sin·by,
// cos·y + sin·x + by·(1 − cos) − sin·bx).
PointD RotateAbout(PointD p, PointD base, double cos, double sin);

// The table of rotation steps for flattening arcs: θi = π / 2^(i+1) for
// i = 0 … 18 with cos θi, sin θi and ei = (1 − cos(θi/2))², the squared
// deviation of a chord of angle θi from a unit circle. Built once.
struct RotationStep {
  double angle;
  double cos;
  double sin;
  double deviationSq;
};
inline constexpr int kRotationSteps = 19;
const RotationStep* RotationTable();

// The largest step (smallest angle that is still coarse enough) whose
// deviation ei is at most `boundSq`; the finest step when none is.
int ChooseRotationStep(double boundSq);

// The points of an arc from start to end about centre, each the previous one
// rotated by the table's step k in the arc's direction (counter-clockwise in
// the frame of the points when `counterClockwise`), stopping when a point
// passes the line from the centre through the end, which is the last point.
// Arcs longer than a half circle begin the stop test only after 2^(k+1)
// steps; start = end is a full circle. Points are appended to `out`.
void FlattenArc(PointD start, PointD end, PointD centre, bool counterClockwise, int step,
                std::vector<PointD>& out);

}  // namespace vec
