// The tile's stage sequence, building records with their ends, compaction
// and covered-stroke removal.
#include "converters/tracer/tile_engine.h"

#include <algorithm>
#include <cstring>

namespace tracer {

TileEngine::TileEngine() {
  m_junctions.reserve(200);
  constexpr std::size_t kMostRecords = StrokeList::kMaxEnds / 2;
  m_order.reserve(kMostRecords);
  m_orderValue.reserve(kMostRecords);
  m_orderIndex.reserve(kMostRecords);
  m_cellStart.reserve(4 * 4 + 1);
  m_cellEnds.reserve(StrokeList::kMaxEnds);
  m_nearby.reserve(StrokeList::kMaxEnds);
  m_candidates.reserve(StrokeList::kMaxEnds);
  m_fill.reserve(640 * 484);
  m_directions.reserve(Chain::kCapacity);
  m_aheadFinish.reserve(64);
  m_aheadStart.reserve(64);
}

const TileBitmap* TileEngine::NeighbourTile(int across, int up) const {
  if (across < 0) return up > 0 ? m_neighbours.aboveLeft : m_neighbours.left;
  return up > 0 ? m_neighbours.above : nullptr;
}

void TileEngine::ClearTraced() {
  if (!m_tracedContoursOnly) {
    m_traced.Clear();
  } else {
    m_traced.ClearRows(m_contourLow, m_contourHigh);
  }
  m_tracedContoursOnly = true;
  m_contourLow = TileBitmap::kRows;
  m_contourHigh = -2;
}

void TileEngine::BeginTile() {
  m_inked = false;
  m_neighbours = {};
  m_initial.CopyFrom(m_work);
  ClearTraced();
  m_rejectedH.ClearRows(m_rejectedLow, m_rejectedHigh);
  m_rejectedV.ClearRows(m_rejectedLow, m_rejectedHigh);
  m_rejectedLow = TileBitmap::kRows;
  m_rejectedHigh = -2;
  m_lists[0].Clear();
  m_lists[1].Clear();
  m_current = 0;
  m_junctions.clear();
  m_stage = 0;
}

void TileEngine::SetTileEdges(bool left, bool top, bool right, bool bottom) {
  m_edgeLeft = left;
  m_edgeTop = top;
  m_edgeRight = right;
  m_edgeBottom = bottom;
}

void TileEngine::RunStages() {
  // An empty tile with nothing handed over has nothing to trace (most tiles
  // of a large sparse sheet).
  if (Current().Used() == 0) {
    // Row by row, its words ORed together.
    const std::uint8_t* bits = m_work.Data();
    bool empty = true;
    for (int row = 0; row < TileBitmap::kRows && empty; ++row) {
      std::uint64_t any = 0;
      for (int i = 0; i < TileBitmap::kRowWords; ++i) {
        std::uint64_t w;
        std::memcpy(&w, bits + row * TileBitmap::kRowBytes + 8 * i, 8);
        any |= w;
      }
      empty = any == 0;
    }
    if (empty) return;
  }
  m_inked = true;
  TransposeWork();
  // Handed-over strokes block the seed search in the overlap, so that a
  // stroke crossing the tile border is continued, not traced again.
  for (int at = 0; at < Current().Used(); at = Current().Next(at)) {
    StrokeRecord r = Current().At(at);
    if (r.Deleted() || r.IsResidue()) continue;
    DecodeStroke(r, m_chain, true);
    PaintTraced(m_chain);
  }
  SeedSearch(1);
  SeedSearch(2);
  CompactList();
  JoinTracedPieces();
  RemoveDoubleTraces();
  GrowEndsIntoTheBlack();
  LinkAcrossGaps();
  FinishAndCloseStrokes();
  // Residue.
  ReduceToResidue();
  TraceResidue();
  CompactList();
}

// What belongs together is joined: ends that face each other, then short or
// ragged ends, as long as links are made.
void TileEngine::JoinTracedPieces() {
  for (int i = 0; i < 2; ++i) {
    LinkEnds(LinkVariant::kFacingEnds);
    MergeLinkedStrokes();
  }
  for (int i = 0; i < 10; ++i) {
    LinkEnds(LinkVariant::kShortOrRaggedEnds);
    bool linked = m_linkMade;
    MergeLinkedStrokes();
    if (!linked) break;
  }
}

// Strokes traced twice go.
void TileEngine::RemoveDoubleTraces() {
  RemoveCovered(CoverPass::kListOrder);
  CompactList();
}

// Free ends grow into the black ahead of them, then into junctions.
void TileEngine::GrowEndsIntoTheBlack() {
  for (int i = 0; i < 2; ++i) {
    ExtendEnds(EndPass::kGrowFree);
    CompactList();
  }
  for (int i = 0; i < 2; ++i) {
    ExtendEnds(EndPass::kGrowAndPaint);
    CompactList();
  }
}

// Link, remove, extend, find short strokes, link again, with the scored
// decisions' threshold falling stage by stage, and the gaps traced.
void TileEngine::LinkAcrossGaps() {
  LinkEnds(LinkVariant::kScoredBridges);
  MergeLinkedStrokes();
  m_stage = 1;
  RemoveCovered(CoverPass::kPickOrder);
  CompactList();
  ExtendEnds(EndPass::kGrowAfterLinking);
  CompactList();
  ShortStrokeSearch();
  CompactList();
  LinkEnds(LinkVariant::kScoredBridges);
  MergeLinkedStrokes();
  m_stage = 2;
  CompactList();
  LinkEnds(LinkVariant::kTracedGaps);
  CompactList();
  // Joins may leave a broken ring as one stroke whose own ends now face each
  // other across its last break: linking again closes it.
  for (int i = 0; i < 3; ++i) {
    LinkEnds(LinkVariant::kScoredBridges);
    bool linked = m_linkMade;
    MergeLinkedStrokes();
    if (!linked) break;
  }
  m_stage = 3;
  CompactList();
}

// Trim, split over white, close rings, the final redundancy test.
void TileEngine::FinishAndCloseStrokes() {
  ExtendEnds(EndPass::kTrim);
  CompactList();
  FinishStrokes();
  CompactList();
  CloseRings();
  PlaceFreeEnds();
  RemoveCovered(CoverPass::kPickOrderEndsPulled);
  CompactList();
  PaintRingSeams();
  MoveClosedSeams();
}

int TileEngine::BuildStroke(Chain& chain, const BuildOptions& options, StrokeList& target) {
  if (chain.Size() == 0) return -1;
  ComputeCentres(chain);
  int serial = options.serial >= 0 ? options.serial : m_serial;
  if (!EncodeStroke(chain, options, serial, m_scratch)) {
    // Too many points for one record: build it as pieces of at most 8000
    // points, each starting with the last point of the one before.
    constexpr int kPiece = 8000;
    if (chain.Size() <= kPiece) return -1;
    BuildOptions piece = options;
    piece.closed = 0;
    int first = -1;
    for (int from = 0; from < chain.Size() - 1; from += kPiece - 1) {
      m_chain2.Clear();
      for (int i = from; i < std::min(chain.Size(), from + kPiece); ++i)
        m_chain2.PushBack(chain[i]);
      int at = BuildStroke(m_chain2, piece, target);
      if (first == -1) first = at;
      piece.startUnlinkable = false;
    }
    return first;
  }
  if (options.serial < 0) m_serial = (m_serial + 1) & 0xFFFF;
  const std::size_t bytes = m_scratch.bytes.size();
  if (!target.HasRoom(bytes)) {
    // The list is full: the stroke leaves the tile as it is, so that memory
    // stays fixed and nothing is lost.
    if (m_spill) m_spill(m_scratch.bytes.data(), bytes);
    return -2;
  }
  int at = target.Append(m_scratch.bytes.data(), bytes);
  StrokeRecord record = target.At(at);
  const bool closed = record.Closed();
  StrokeEnd end;
  end.record = at;
  ComputeEnd(chain, options.baseWidth, end, true);
  end.isStart = true;
  end.quality = options.quality;
  end.junction = options.junctionAtStart;
  end.mark = (closed || options.startUnlinkable) ? kMarkNoLink : 0;
  int startIndex = target.AddEnd(end);
  ComputeEnd(chain, options.baseWidth, end, false);
  end.isStart = false;
  end.junction = options.junctionAtFinish;
  end.mark = closed ? kMarkNoLink : 0;
  target.AddEnd(end);
  record.SetEnds(startIndex);
  return at;
}

void TileEngine::CompactList() {
  StrokeList& list = Current();
  // Records only move down, so the list compacts in place; end records are
  // renumbered in the same order.
  std::uint8_t* base = list.At(0).Bytes();
  int write = 0;
  int ends = 0;
  int records = 0;
  for (int at = 0; at < list.Used();) {
    StrokeRecord r = list.At(at);
    const int length = r.Length();
    if (length < StrokeRecord::kHeaderBytes) break;
    const std::uint32_t tag = r.Tag();
    const std::uint16_t state = r.State();
    const bool valid = (tag == StrokeRecord::kTagStroke || tag == StrokeRecord::kTagResidue) &&
                       (state == 0 || state == kMarkDeleted || state == kMarkHandled);
    if (!valid) m_internalError = true;
    if (valid && state != kMarkDeleted) {
      StrokeEnd startEnd = list.End(r.StartEnd());
      StrokeEnd finishEnd = list.End(r.FinishEnd());
      if (write != at) std::memmove(base + write, base + at, static_cast<std::size_t>(length));
      StrokeRecord moved = list.At(write);
      moved.SetState(0);
      startEnd.record = finishEnd.record = write;
      startEnd.partner = finishEnd.partner = -1;
      startEnd.strength = finishEnd.strength = 0;
      list.End(ends) = startEnd;
      list.End(ends + 1) = finishEnd;
      moved.SetEnds(ends);
      ends += 2;
      write += length;
      ++records;
    }
    at += length;
  }
  list.Reset(static_cast<std::size_t>(write), records, ends);
}

void TileEngine::SwapLists() { m_current = 1 - m_current; }

const std::vector<int>& TileEngine::PickOrder(StrokeList& list) {
  // The per-stroke passes take the strokes by falling L * 64 / base width,
  // the earlier record first among equals. The values do not change during
  // a pass, so the order is sorted once instead of searched for each pick.
  m_order.clear();
  m_orderValue.clear();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (r.State() != 0) continue;
    m_order.push_back(at);
    m_orderValue.push_back(long(r.Length()) * 64 / std::max(1, r.BaseWidth()));
  }
  m_orderIndex.resize(m_order.size());
  for (std::size_t i = 0; i < m_orderIndex.size(); ++i) m_orderIndex[i] = int(i);
  std::stable_sort(m_orderIndex.begin(), m_orderIndex.end(), [&](int a, int b) {
    return m_orderValue[static_cast<std::size_t>(a)] > m_orderValue[static_cast<std::size_t>(b)];
  });
  for (std::size_t i = 0; i < m_orderIndex.size(); ++i) {
    m_orderIndex[i] = m_order[static_cast<std::size_t>(m_orderIndex[i])];
  }
  return m_orderIndex;
}

void TileEngine::ResetStates(StrokeList& list) {
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (!r.Deleted()) r.SetState(0);
  }
}

bool TileEngine::Covered(const Chain& chain, int baseWidth) const {
  const int n = chain.Size();
  int free = 0;
  for (int i = 0; i < n; ++i) {
    if (!TracedAt(PixelOf(chain[i].cx), PixelOf(chain[i].cy)) && ++free > 1) return false;
  }
  for (int end = 0; end < 2; ++end) {
    const ChainPoint& p = chain[end == 0 ? 0 : n - 1];
    CrossResult cs =
        CrossSection(p.x1 >> 3, p.y1 >> 3, DirectionOf(p.x2 - p.x1, p.y2 - p.y1), 31, -1);
    if (cs.width - cs.traced >= 2) return false;
  }
  if (n < baseWidth / 8) return true;
  int probes = 0;
  for (int i = 0; i < n; ++i) {
    const ChainPoint& p = chain[i];
    int ax = p.cx + (3 * (p.x1 - p.cx)) / 4, ay = p.cy + (3 * (p.y1 - p.cy)) / 4;
    int bx = p.cx + (3 * (p.x2 - p.cx)) / 4, by = p.cy + (3 * (p.y2 - p.cy)) / 4;
    if (!TracedAt(PixelOf(ax), PixelOf(ay))) ++probes;
    if (!TracedAt(PixelOf(bx), PixelOf(by))) ++probes;
    if (probes > 16) return false;
  }
  return probes <= n / 4 + 1;
}

void TileEngine::RemoveCovered(CoverPass pass) {
  ClearTraced();
  StrokeList& list = Current();
  auto test = [&](int at) {
    StrokeRecord r = list.At(at);
    DecodeStroke(r, m_chain, true);
    if (r.IsResidue()) return;
    if (pass == CoverPass::kPickOrderEndsPulled) {
      // End adjustment: an end whose last points have left the black (a
      // trimmed or extended end that overshoots) is pulled back to black
      // before the test, so that such tips neither keep a covered stroke
      // alive nor paint white pixels.
      for (const bool atStart : {false, true}) {
        while (m_chain.Size() > 3) {
          const ChainPoint& p = m_chain.FromEnd(atStart, 0);
          if (Black(PixelOf(p.cx), PixelOf(p.cy))) break;
          m_chain.PopEnd(atStart);
        }
      }
      ComputeEndCentres(m_chain);
    }
    if (Covered(m_chain, r.BaseWidth())) {
      r.SetState(kMarkDeleted);
    } else {
      // The last pass paints what the residue stage takes as explained.
      PaintTraced(m_chain, pass == CoverPass::kPickOrderEndsPulled);
    }
  };
  if (pass == CoverPass::kListOrder) {
    for (int at = 0; at < list.Used(); at = list.Next(at)) {
      if (!list.At(at).Deleted()) test(at);
    }
    return;
  }
  for (int at : PickOrder(list)) {
    test(at);
    StrokeRecord r = list.At(at);
    if (!r.Deleted()) r.SetState(kMarkHandled);
  }
  ResetStates(list);
}

}  // namespace tracer
