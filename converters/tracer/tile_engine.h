// The per-tile stages of the tracer: seed search and tracing, refinement,
// residue, over the three tile bitmaps and the two stroke lists.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "converters/tracer/chain.h"
#include "converters/tracer/geometry.h"
#include "converters/tracer/stroke_list.h"

namespace tracer {

// Bridge kind of a link across a break of a thin line (a straight bridge
// whose points carry kBridgeMark), and that mark byte.
constexpr int kBridgeOverBreak = 3;
constexpr std::uint8_t kBridgeMark = 0x62;  // 'b'
// Mark byte of the points by which a line's end was carried on into a
// filled shape: the black beside them is the shape's, and the trim of ends
// in the next tile leaves them.
constexpr std::uint8_t kIntoShapeMark = 0x66;  // 'f'

// Receives records that a full stroke list cannot hold: they leave the tile
// as they are (emitted early) instead of being lost.
using SpillFunction = std::function<void(const std::uint8_t* record, std::size_t bytes)>;

// Result of a cross-section measurement.
struct CrossResult {
  int width = 0;   // black pixels crossed
  int traced = 0;  // of them, pixels set in the traced mask
  int farX = 0;    // the first white pixel after the run (pixels)
  int farY = 0;
  int steps = 0;   // steps walked to the first black pixel
  int firstX = 0;  // that pixel
  int firstY = 0;
};

// The linking variants, in the order the stages use them.
enum class LinkVariant {
  kFacingEnds,         // close ends that face each other, of about one width
  kShortOrRaggedEnds,  // what the strict first pass left apart: short or ragged ends
  kScoredBridges,      // straight and arc bridges, scored; the stage sets the threshold
  kTracedGaps,         // gaps traced over the black between ends
};

// The passes that remove strokes covered by others.
enum class CoverPass {
  kListOrder,            // in list order
  kPickOrder,            // in pick order
  kPickOrderEndsPulled,  // in pick order, ends that left the black pulled back first
};

// The passes over stroke ends.
enum class EndPass {
  kGrowFree,          // free ends grow into the black ahead, stopping at traced strokes
  kGrowAndPaint,      // grow into junctions too, and paint what was added as traced
  kGrowAfterLinking,  // grow into junctions after the first links
  kTrim,              // trim ends that left the stroke
};

class TileEngine {
 public:
  TileEngine();

  TileBitmap& Work() { return m_work; }
  TileBitmap& Initial() { return m_initial; }
  TileBitmap& Traced() {
    m_tracedContoursOnly = false;
    return m_traced;
  }
  StrokeList& Current() { return m_lists[static_cast<std::size_t>(m_current)]; }
  StrokeList& Receiving() { return m_lists[static_cast<std::size_t>(1 - m_current)]; }
  Chain& WorkChain() { return m_chain; }
  void SetSpill(SpillFunction spill) { m_spill = std::move(spill); }

  // Start of a tile: the initial bitmap is copied from the work bitmap, the
  // traced mask, the lists, the junction list and the stage counter cleared.
  void BeginTile();
  // Which borders of the tile are borders of the region: there no
  // neighbouring tile takes over the excluded margin of the residue stage.
  void SetTileEdges(bool left, bool top, bool right, bool bottom);
  // Where the tile lies in the region (its pixel 0, 0), for the residue
  // shapes traced whole across tile borders; without it every tile keeps
  // only the residue in its core.
  void SetTileOrigin(int left, int bottom);

  // What a tile takes from the tiles done before it besides the strokes
  // handed over: its neighbours' pixels, the claimed residue pixels and the
  // next serial number. The run passes them, so that the engine keeps no
  // state from one tile to the next and any engine can trace any tile.
  //
  // The pixels as loaded of the tiles left of this one, above it and above
  // left of it, where those held ink and no later tile of their column did
  // (ring closing tests the parts of a circle that lie there); null where
  // there is none. Set after BeginTile.
  struct NeighbourTiles {
    const TileBitmap* left = nullptr;
    const TileBitmap* above = nullptr;
    const TileBitmap* aboveLeft = nullptr;
  };
  void SetNeighbourTiles(const NeighbourTiles& tiles) { m_neighbours = tiles; }
  // Pixels (region coordinates) of residue shapes traced whole that later
  // tiles also see, so that those leave them; painted per tile into
  // m_claimed. SetTileOrigin drops those above the tile, the residue stage
  // appends the tile's own.
  struct ClaimedPixel {
    int x, y;
    bool operator==(const ClaimedPixel&) const = default;
  };
  std::vector<ClaimedPixel>& Claims() { return m_claims; }
  // Tiles go down the region row by row: claims above the top of the tile
  // with bottom row `bottom` are seen by no later tile.
  static void DropClaimsAbove(std::vector<ClaimedPixel>& claims, int bottom);
  // The claims at the tile's start, and the largest count the limit of
  // claims was tested with during the tile (0 when it was not tested).
  std::size_t ClaimsAtStart() const { return m_claimsBase; }
  std::size_t ClaimsPeak() const { return m_claimsPeak; }
  static std::size_t MaxClaims();
  // The serial number the next new stroke takes (16 bits, counting on).
  int Serial() const { return m_serial; }
  void SetSerial(int serial) { m_serial = serial & 0xFFFF; }
  // Whether the tile's stages ran (it held ink or strokes were handed over).
  bool Inked() const { return m_inked; }
  // Set when a list held a record of unknown kind or state.
  bool InternalError() const { return m_internalError; }
  // Every stage after the hand-over, in order.
  void RunStages();

  // Builds the chain as a record into `target` with its two ends (or spills
  // it when the list is full). Returns the record's offset or -1.
  int BuildStroke(Chain& chain, const BuildOptions& options, StrokeList& target);
  // Copies the live records of the current list into the receiving one and
  // makes that the current list.
  void CompactList();
  void SwapLists();

  // Stages, public so that tests can run them one by one.
  void SeedSearch(int pass);
  bool TraceStroke(int x, int y, bool vertical, int xe, int pass);
  void PaintTraced(const Chain& chain, bool toSides = false);
  void LinkEnds(LinkVariant variant);
  void MergeLinkedStrokes();
  void RemoveCovered(CoverPass pass);
  void ExtendEnds(EndPass pass);
  void ShortStrokeSearch();
  void FinishStrokes();
  // Free ends moved to lie half a width inside the tip of their ink.
  void PlaceFreeEnds();
  void CloseRings();
  void PaintRingSeams();
  void MoveClosedSeams();
  void ReduceToResidue();
  void TraceResidue();

  // Measurements on the work bitmap.
  CrossResult CrossSection(int x, int y, int code, int limit, int offsetLimit) const;
  int RunLength(int x, int y, int code, int limit) const;
  bool Black(int x, int y) const { return m_work.Test(x, y); }
  bool TracedAt(int x, int y) const { return m_traced.Test(x, y); }
  // The next x in from ... to of row y that starts a black run (black,
  // untraced, white on its left), or -1.
  int NextRunStart(int y, int from, int to) const;
  // The same down column x, rows from ... to (from >= to), white above.
  int NextColumnRunStart(int x, int from, int to) const;
  void TransposeWork();

  struct Junction {
    int x, y;
  };
  const std::vector<Junction>& Junctions() const { return m_junctions; }
  int Stage() const { return m_stage; }

 private:
  // The stages of RunStages between the seed search and the residue.
  void JoinTracedPieces();
  void RemoveDoubleTraces();
  void GrowEndsIntoTheBlack();
  void LinkAcrossGaps();
  void FinishAndCloseStrokes();

  // Tracing.
  bool AcceptSeed(int x, int y, bool vertical, int xe);
  bool TraceDirection(int pass);
  bool CleanEnd();
  bool FinishChain(int pass, int& baseWidth, bool& junctionStart, bool& junctionFinish);
  // FinishChain's steps on the work chain.
  void TrimToBlackEnds();
  bool RemeasureAcross(int window, int uncut);
  void SmoothSteadyWidths();
  void ThinCentres();
  bool CutInconsistentWidths();
  void KeepSteadyEndWidths();
  bool JudgeChain(int pass, int& baseWidth, int& quality);
  // The end stages work on the chain's last point, or on its first with
  // `atStart`.
  bool RefineEnd(int baseWidth, bool atStart = false);
  void AnalyseEnd(int baseWidth, bool& junction, bool atStart);
  // The direction of the chain at each point, over `window` points each
  // way; entries before `from` are kept as they are.
  void LocalDirections(std::vector<int>& directions, int window, int from = 0) const;
  bool BendCut(int window);
  bool EndSolid(int baseWidth, bool atStart);
  int Quality(int baseWidth) const;
  void AddJunction(int x, int y);

  // Refinement helpers.
  const std::vector<int>& PickOrder(StrokeList& list);
  // Candidate partners of an end for linking: the ends after it in the grid
  // cells that `reach` eighths (Manhattan) around it touch, in list order,
  // of them only those that `keep` accepts.
  // The ends must be asked about in ascending order after BuildEndGrid.
  template <typename Keep>
  void NearbyEnds(StrokeList& list, int end, int reach, Keep keep);
  void BuildEndGrid(StrokeList& list);
  // The points that extending the end `last` of an n-point chain adds, into
  // `added` (empty when it adds nothing); false when the chain is too short.
  bool ExtendEnd(EndPass pass, int baseWidth, const StrokeEnd& end, const ChainPoint& last, int n,
                 std::vector<ChainPoint>& added);
  bool TrimEnd(int baseWidth);
  struct EndPlacement {
    int shift = 0;        // along the end's direction from its last centre, eighths
    double x = 0, y = 0;  // the end's centre, eighths
  };
  EndPlacement PlaceOfFreeEnd(const StrokeEnd& e, const ChainPoint& last, int baseWidth) const;
  EndPlacement ThinTailOf(const StrokeEnd& e, const ChainPoint& last, int baseWidth) const;
  void MoveChainEnd(const EndPlacement& place);
  // Whether trimming cuts the end point p of a chain whose point three
  // before it is q.
  bool TrimCuts(const ChainPoint& p, const ChainPoint& q) const;
  bool Covered(const Chain& chain, int baseWidth) const;
  void TraceGaps();
  // Linking: the ends a variant may link at all, and how far from an end
  // its partners may lie, then each variant's decisions for one pair of
  // ends i and j, which record the link they find.
  struct GridEnd;
  static bool Linkable(StrokeList& list, const StrokeEnd& e);
  int LinkShift() const;         // a stage's depth shift of the scored reach
  double LinkThreshold() const;  // a stage's lowest score that links
  int PossibleReach(LinkVariant variant, const StrokeEnd& e) const;
  bool PossibleLink(LinkVariant variant, const StrokeEnd& e, const GridEnd& p) const;
  static bool AheadWithinReach(LinkVariant variant, const StrokeEnd& e, const StrokeEnd& p);
  void LinkFacingEnds(StrokeList& list, int i, int j);
  void LinkShortOrRaggedEnds(StrokeList& list, int i, int j);
  void LinkByScore(StrokeList& list, int i, int j);
  // Records the link of ends i and j unless either has a stronger one; an
  // equal strength cancels both (an end between two equal candidates).
  void RecordLink(StrokeList& list, int i, int j, int strength, int bridge, int trimE, int trimP,
                  Point8 centre);
  // m_untracedSums from the work bitmap and the traced mask.
  void SumUntracedBlocks();
  void AppendBridge(const StrokeEnd& e, const StrokeEnd& p, int baseWidth);
  bool TraceShort(int x, int y, bool vertical, int xe);
  void ResetStates(StrokeList& list);
  // Copies a record with its two ends (links cleared) into another list,
  // or spills it when that list is full.
  void CopyRecord(StrokeList& from, int at, StrokeList& to);

  // Residue: ReduceToResidue's steps.
  void KeepUncoveredBlack();
  void TakeOwnedShapesWhole();
  void ClearOutsideTheCore();
  void RemoveSpecksAndSlivers();
  // Rows of specks a pixel or two apart along a straight line (a thin line
  // too faint for the scan to keep whole) recorded as strokes one pixel wide.
  void TraceDottedLines();
  // Free stroke ends that stop at the edge of a filled shape are carried on
  // into it, to where the stroke's line passes the shape's centre.
  void CarryEndsIntoShapes();
  // Carries the end of m_chain (its last point) on into the filled shape of
  // the work bitmap just ahead of it; false when there is none to enter.
  bool CarryEndIntoShape(int baseWidth);
  struct OwnedArea {
    int left, right, bottom, top;
  };
  enum class ShapeKeep { kCore, kWhole, kNone };
  // Whether a residue shape (its pixels in m_fill) is kept whole, only in
  // the tile's core, or not at all, being another tile's.
  ShapeKeep KeepShape(int minX, int maxX, int minY, int maxY, const OwnedArea& own);
  struct ShapeStats {
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    int pixels = 0;
    int solid = 0;         // pixels with a full 3 x 3 black neighbourhood
    int alongStrokes = 0;  // pixels next to traced strokes
    // Neither a speck nor a sliver along strokes or of a broken thin line.
    bool Residue() const;
  };
  // Follows the contour from a start and takes the shape right of it out
  // of the work bitmap into m_fill, marking its pixels in `judged`. With
  // `judged`, a shape lying wholly in this tile's own part of the core is
  // left in place (false), as nothing but the core decides for it.
  bool TakeShape(int x, int y, TileBitmap* judged, ShapeStats& shape);
  // A thin short piece that is no residue shape (its pixels in m_fill),
  // recorded as a straight stroke when it stands free as a dash does.
  void TraceThinPiece(const ShapeStats& shape);
  // Builds the outline in the work chain as a straight stroke instead when
  // the shape is a short stroke (a dash) that tracing left.
  bool TraceDash();
  // A straight stroke w eighths wide along (dx, dy) through (cx, cy), from
  // `from` to `to` pixels along it, into the current list.
  void BuildStraightBand(double cx, double cy, double dx, double dy, double from, double to, int w);
  bool FollowContour(int x, int y, Chain& out, int& minX, int& maxX, int& minY, int& maxY,
                     bool recordPoints);

  TileBitmap m_work;
  TileBitmap m_initial;
  NeighbourTiles m_neighbours;
  // The pixels as loaded of the neighbour `across` (-1: left) and `up` (1:
  // above) of this tile, or null.
  const TileBitmap* NeighbourTile(int across, int up) const;
  bool m_inked = false;  // the tile's stages ran
  TileBitmap m_traced;
  // While m_tracedContoursOnly holds, m_traced is white but for the rows
  // m_contourLow ... m_contourHigh (tile y) that contour following marked
  // since it was last cleared, and clearing it clears only those rows. Any
  // other writer ends it.
  bool m_tracedContoursOnly = false;
  int m_contourLow = TileBitmap::kRows;
  int m_contourHigh = -2;
  void MarkContour(int x, int y) {
    m_traced.Set(x, y);
    m_contourLow = std::min(m_contourLow, y);
    m_contourHigh = std::max(m_contourHigh, y);
  }
  void ClearTraced();
  Chain m_chain;
  Chain m_chain2;
  std::array<StrokeList, 2> m_lists;
  int m_current = 0;
  std::vector<Junction> m_junctions;
  int m_stage = 0;
  int m_serial = 0;
  RecordScratch m_scratch;
  SpillFunction m_spill;

  // Trace state of the stroke being followed.
  int m_seedWidth = 0;
  long m_widthSum = 0;
  int m_widthCount = 0;
  int m_wmax = 0;
  int m_wmin = 0;
  bool m_secondDirection = false;
  bool m_linkMade = false;
  bool m_internalError = false;
  bool m_edgeLeft = false;
  bool m_edgeTop = false;
  bool m_edgeRight = false;
  bool m_edgeBottom = false;
  TileBitmap m_scratchA;
  TileBitmap m_scratchB;
  TileBitmap m_scratchC;
  // The work bitmap transposed (one row of bits per tile column), for the
  // vertical seed scans; built when the stages start.
  static constexpr int kColumnBytes = 64;  // 484 rows, in whole 64-bit words
  std::array<std::uint8_t, 640 * kColumnBytes> m_columns{};
  // For the gap walks: blocks of 8 x 8 pixels (8 rows of one byte column,
  // from the stored area's top left) that hold black not yet traced,
  // summed: entry (r, c) counts such blocks above block row r and left of
  // block column c.
  static constexpr int kBlockRows = (TileBitmap::kRows + 7) / 8;
  std::vector<int> m_untracedSums;
  bool UntracedIn(int x0, int x1, int y0, int y1) const;
  TileBitmap m_rejectedH;  // seed pixels whose acceptance failed, by scan
  TileBitmap m_rejectedV;
  // The rows (tile y) that hold rejected seeds of either scan: only those
  // are cleared for the next tile.
  int m_rejectedLow = TileBitmap::kRows;
  int m_rejectedHigh = -2;
  void RejectSeed(TileBitmap& rejected, int x, int y);
  std::vector<int> m_fill;
  // Runs of the shape being filled, to search around.
  struct FillRun {
    int y, left, right;
  };
  std::vector<FillRun> m_runs;
  bool m_claiming = false;
  int m_originX = 0;
  int m_originY = 0;
  std::vector<ClaimedPixel> m_claims;
  std::size_t m_claimsBase = 0;  // claims at the tile's start (after SetTileOrigin)
  std::size_t m_claimsPeak = 0;  // the largest count the claim limit was tested with
  TileBitmap m_claimed;
  TileBitmap m_wholeShapes;
  // Whether anything was set in m_claimed and m_wholeShapes since they were
  // last cleared: in most tiles neither is, and they stay white untouched.
  bool m_claimedUsed = false;
  bool m_wholeShapesUsed = false;
  std::vector<int> m_order;
  std::vector<long> m_orderValue;
  std::vector<int> m_orderIndex;
  // Ends by grid cell of 2048 eighths, for the linking passes: what the
  // candidate tests read of an end, packed, so that the scan over a cell
  // does not touch the end records and their strokes.
  struct GridEnd {
    int index;  // in the end array
    int record;
    Point8 end;
    std::int16_t k2, k3, baseWidth, pointCount, quality;
    std::uint8_t flags;  // kGrid* below
  };
  static constexpr std::uint8_t kGridLinkable = 1;  // live stroke, no mark, not residue
  static constexpr std::uint8_t kGridInTile = 2;
  static constexpr std::uint8_t kGridGapEnd = 4;  // no mark, not residue
  std::vector<int> m_cellStart;
  std::vector<int> m_cellNext;  // per cell, its first entry after the end last asked about
  std::vector<GridEnd> m_cellEnds;
  std::vector<int> m_nearby;
  std::vector<int> m_candidates;  // pixel stack of the residue stage's shape fill
  std::vector<int> m_directions;
  struct Speck {
    double x = 0, y = 0;  // centre of its pixels
    int first = 0;        // its pixels in m_speckPixels, from first on
    int count = 0;
  };
  std::vector<Speck> m_specks;
  struct SpeckPixel {
    int x = 0, y = 0;
  };
  std::vector<SpeckPixel> m_speckPixels;
  std::vector<int> m_speckRoot;
  std::vector<int> m_speckRow;
  // Whether at most `gap` white pixels lie between the two specks.
  bool SpecksWithinGap(const Speck& a, const Speck& b, int gap) const;
  // PaintTraced's offsets across a section, by half-width vector.
  struct PaintOffsets {
    static constexpr int kMost = 8;
    int hx = 0, hy = 0;
    bool toSides = false;
    int count = 0;  // 0: not yet worked out
    // Each within the half-width, which a tile's coordinates keep far
    // below 2^15 eighths.
    std::array<std::array<std::int16_t, 2>, kMost> at{};
  };
  static constexpr int kPaintOffsetSlots = 512;
  std::array<PaintOffsets, kPaintOffsetSlots> m_paintOffsets{};
  std::vector<ChainPoint> m_aheadFinish;  // points that the end passes add
  std::vector<ChainPoint> m_aheadStart;
};

}  // namespace tracer
