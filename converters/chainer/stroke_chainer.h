// Chaining one raw stroke into one VEC object: the stroke's centre points are
// smoothed, its vertices found, and it becomes a circle when it closes on
// itself like one, otherwise a polyline of straight segments and arcs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "converters/frame/circle_fit.h"
#include "converters/frame/raw_vector_file.h"

namespace chainer {

// Point coordinates are 32-bit integers in eighths of a pixel of the
// single-size image ("units"); the VEC file takes them divided by 4. The
// deviations and corner strengths that the passes measure are kept in arrays
// of their own, as no later pass reads them.
struct WorkPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint8_t mark = 0;      // kNoMark, kVertexMark or kMidpointMark
  std::uint8_t arcFlags = 0;  // kArcStart | kArcEnd
  // Interior point of an accepted arc, stored at the arc's middle point; an
  // x of 0 means unset, so a real 0 is stored as 1.
  std::int32_t interiorX = 0;
  std::int32_t interiorY = 0;
};

inline constexpr std::uint8_t kNoMark = 0;
inline constexpr std::uint8_t kVertexMark = 1;
inline constexpr std::uint8_t kMidpointMark = 2;
inline constexpr std::uint8_t kArcStart = 1;
inline constexpr std::uint8_t kArcEnd = 2;

// Fixed parameters, in units unless stated.
inline constexpr int kCornerDrop = 9;
inline constexpr int kOffsetLimit = 7;
inline constexpr int kRefinementLimit = 10;
inline constexpr int kCircleEllipticity = 80;
inline constexpr int kCirclePointLimit = 32;
inline constexpr int kCircleGap = 64;
inline constexpr int kArcDeviationLimit = 24;
inline constexpr int kArcTolerance = 18;  // · 2^s
inline constexpr std::int64_t kLargestRadiusTried = 320000;
inline constexpr std::int64_t kSmallestRadiusAccepted = 8;
inline constexpr std::int64_t kLargestRadiusAccepted = 128000;
inline constexpr double kBulgeScale = 10000.0;
// The ring test (FitRing): the fewest points and the smallest radius; the
// widest gap it allows between the points' angles about the centre, and the
// narrower one for a gap longer than kRingShortGap.
inline constexpr std::size_t kRingPoints = 12;
inline constexpr std::int64_t kRingSmallestRadius = 16;
inline constexpr double kRingGapDegrees = 30.0;
inline constexpr double kRingLongGapDegrees = 20.0;
inline constexpr double kRingShortGap = 32.0;
// A closed stroke that passes a circle test is a polygon when its points
// stray from the circle by more than this root mean square and their radial
// deviations have a wave of this many periods or more round the circle (up
// to the most looked for) above this amplitude and share of the radius,
// which carries this share of their mean square (HasPolygonSides).
inline constexpr double kPolygonCircleMean = 2.5;
inline constexpr std::size_t kPolygonFewestWaves = 5;
inline constexpr std::size_t kPolygonMostWaves = 48;
inline constexpr double kPolygonWave = 3.0;
inline constexpr double kPolygonWaveShare = 0.005;
inline constexpr double kPolygonWavePower = 0.7;
// Merging neighbouring arcs (MergeArcs): the limits of a point's distance
// from the common circle and of their root mean square (tighter when a
// straight segment joins an arc), and the largest arc made, in degrees (an
// `A` entry holds a bulge of up to 3, about 286°).
inline constexpr double kMergePointLimit = 12.0;
inline constexpr double kMergeMeanLimit = 4.0;
inline constexpr double kMergeLinePointLimit = 6.0;
inline constexpr double kMergeLineMeanLimit = 2.5;
inline constexpr double kMergeShortTail = 32.0;  // 4 pixels
inline constexpr double kMergeLargestArc = 280.0;
inline constexpr double kRoundCornerTurn = 45.0;
// A stroke of one straight segment that bows becomes an arc
// (BendWholeStroke): the least turn in degrees, chord and height over it.
inline constexpr double kBentStrokeTurn = 20.0;
inline constexpr double kBentStrokeChord = 96.0;  // 12 pixels
inline constexpr double kBentStrokeHeight = 4.0;
// Extending an arc to the point where a straight neighbour touches its
// circle (ExtendArcsToTangents): how far the line may pass from the circle
// and still count as its tangent (the larger of the two, units and a share
// of the radius).
inline constexpr double kTangentDistance = 8.0;
inline constexpr double kTangentShare = 0.08;
inline constexpr int kTangentRounds = 3;
inline constexpr int kTangentChords = 3;
// How many points past a closed stroke's start the side it starts on must
// run straight for the start to move to the side's middle
// (MoveSeamOffArcSide).
inline constexpr std::size_t kSeamReach = 8;
// How far, in steps between neighbouring points, a stroke's last point may
// be from its first for the stroke to count as closed there.
inline constexpr double kSeamGap = 1.5;

struct Circle {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int64_t radius = 0;
};

// What one record became, for the debug view.
struct ChainSummary {
  bool circle = false;
  Circle fitted;
  int arcs = 0;
  int lines = 0;
};

// Converts records one after the other; its buffers grow to the longest
// record seen and are kept for the next.
class StrokeChainer {
 public:
  // Decodes the record (a whole record's bytes), runs the pipeline and
  // appends the VEC object to `body`. False when the bytes are not a whole
  // record (nothing appended).
  bool Convert(std::span<const std::uint8_t> record, const converters::CentreFrame& frame,
               std::vector<std::uint8_t>& body, ChainSummary* summary = nullptr);

  // The working points of the last record (smoothed, with their marks; a
  // circle or a stroke of up to 4 points carries none).
  std::span<const WorkPoint> Points() const { return {m_points.data(), m_count}; }

  // The steps of the pipeline over already decoded points, in the order
  // Convert runs them; public so that each can be checked on its own. The
  // coordinates lie below 2^20 in size, as those of every decodable record
  // do: the passes count on it to compute exact products in doubles.
  void Load(std::span<const converters::CentrePoint> centres, bool residue, int shift);
  void Smooth();
  void FindVertices();
  bool FitCircle(Circle& circle);
  bool FitRing(Circle& circle);
  bool CouldBeRing() const;
  bool HasPolygonSides(const Circle& circle);
  void SearchArcs();
  void MergeArcs();
  void ExtendArcsToTangents();
  void GrowArcsToStrokeEnds();
  void PruneVertices();
  void EncodePolyline(std::uint8_t kindLetter, std::uint8_t width, std::vector<std::uint8_t>& body,
                      ChainSummary* summary) const;

 private:
  void SyncCoordinates();
  void MeasureRange(std::size_t span, std::size_t first, std::size_t last, std::int16_t* out,
                    const double* bases = nullptr);
  void Measure(int span, bool unmoved);
  std::int32_t Offset(std::size_t m, std::size_t a, std::size_t b) const;
  bool OffsetAbove(std::size_t m, std::size_t a, std::size_t b, std::int64_t limit) const;
  bool BendConfirmed(std::size_t a, std::size_t m, std::size_t b) const;
  std::size_t PlaceVertex(std::size_t a, std::size_t b);
  void RefineVertices();
  bool CircleThrough(std::size_t p1, std::size_t p2, std::size_t p3, Circle& circle) const;
  bool DeviationsFit(std::size_t a, std::size_t b, const Circle& circle, std::size_t span);
  std::int64_t DriftLimit(std::size_t span) const;
  bool DriftWithin(std::size_t a, std::size_t b, std::size_t span, bool forward,
                   std::int64_t limit) const;
  std::int64_t LineErrorAbove(std::size_t p, std::size_t s, std::size_t e,
                              std::int64_t threshold) const;
  bool ComparisonPasses(std::size_t a, std::size_t b, const Circle& circle, std::size_t span);
  bool ArcFits(std::size_t a, std::size_t b, const converters::FittedCircle& fit, bool withLine,
               double* sweep = nullptr) const;
  bool Marked(std::size_t i) const { return m_points[i].mark == kVertexMark; }

  std::vector<WorkPoint> m_points;  // m_count points and a zeroed guard area
  std::size_t m_count = 0;
  bool m_residue = false;
  int m_shift = 0;
  std::vector<converters::CentrePoint> m_centres;
  std::vector<std::int32_t> m_deviation;  // signed radial deviations of the arc tests
  std::vector<std::size_t> m_breaks;
  // The coordinates as integers (smoothing and measuring) and as doubles (the
  // vectorized loops of the later passes), in step with m_points once
  // smoothing is done; the deviations h of the measuring passes and the
  // corner strengths; the loops' scratch space.
  std::vector<std::int32_t> m_px, m_py;
  std::vector<double> m_xs, m_ys;
  bool m_coordinatesCurrent = false;
  std::vector<std::int16_t> m_h, m_strength;
  std::vector<double> m_sides, m_bases, m_scratch, m_fit;
  std::vector<double> m_angles;  // the ring test's angles about its centre
  std::vector<double> m_waves;   // the polygon test's Fourier sums
  struct Segment {
    std::size_t from, to;
    bool arc, merged;
  };
  bool RoundCorners(std::vector<Segment>& segments) const;
  bool BendWholeStroke(std::vector<Segment>& segments) const;
  void CollectSegments(std::vector<Segment>& segments) const;
  void MarkMergedArcs(const std::vector<Segment>& segments);
  bool Closes() const;
  std::size_t MoveSeamOffArcSide();
  bool RestoreSeam(std::size_t seam);
  void MarkArc(const Segment& s);
  std::optional<std::size_t> TangentPoint(const converters::FittedCircle& fit, const Segment& arc,
                                          const Segment& line, bool after) const;
  std::vector<Segment> m_segments;  // the merge's segments of the polyline
  std::vector<WorkPoint> m_turned;  // a closed stroke's points from its new start
  std::uint8_t m_width = 0;         // the record's width byte (half pixels)
  // The sides of the last measuring pass and its span (0 when none).
  std::vector<double> m_lastSides;
  std::size_t m_lastSidesSpan = 0;
  // The vertices of a refinement round, and each vertex's answer of the
  // first round with the neighbours it was found between.
  struct RefinedVertex {
    std::size_t v1, v3, best;
  };
  std::vector<std::size_t> m_vertices;
  std::vector<RefinedVertex> m_answers;
};

// The VEC object bytes of a circle: kind (C, or c for a solid circle),
// w (the solid flag F for c), R/4, x/4, y/4, e.
void EncodeCircle(const Circle& circle, std::uint8_t width, std::vector<std::uint8_t>& body,
                  std::uint8_t kind = 'C');

// Whether a residue outline bounds a white hole. Tracer follows every
// outline with the black shape on its right hand: clockwise round a
// shape's outer edge, counter-clockwise round a hole inside it (y up).
bool OutlinesAHole(std::span<const converters::CentrePoint> outline);

// Bulge of the arc from p1 through p2 to p3 on `circle`: tan(θ/4)·10000,
// negative for a clockwise arc.
std::int16_t ArcBulge(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t x3, std::int32_t y3, const Circle& circle);

}  // namespace chainer
