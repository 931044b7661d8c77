// The tracer's run: start-up, tile loop, output buffer, rrr.vrt.
#include "converters/tracer/tracer_run.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "converters/frame/output_file.h"
#include "converters/frame/raw_vector_file.h"
#include "converters/frame/record_coding.h"
#include "converters/tracer/rlc_source.h"
#include "converters/tracer/tile_engine.h"
#include "platform/cores.h"
#include "platform/files.h"

namespace tracer {

int FileBaseWidth(int tracedBaseWidth) { return std::max(8, tracedBaseWidth - 8); }

void RecordBlock::Add(std::uint64_t id, const std::uint8_t* record, std::size_t length,
                      const RecordBox& box, bool residue) {
  m_items.push_back({id, m_bytes.size(), length, box, residue});
  m_bytes.insert(m_bytes.end(), record, record + length);
}

RecordBox BoxOf(const std::uint8_t* record, Chain& scratch) {
  DecodeStroke(StrokeRecord(const_cast<std::uint8_t*>(record)), scratch, true);
  RecordBox box;
  for (int i = 0; i < scratch.Size(); ++i) {
    double x = scratch[i].cx / 8.0, y = scratch[i].cy / 8.0;
    box.minX = std::min(box.minX, x);
    box.maxX = std::max(box.maxX, x);
    box.minY = std::min(box.minY, y);
    box.maxY = std::max(box.maxY, y);
  }
  return box;
}

namespace {

bool BoxMeetsTile(const RecordBox& box, int left, int top) {
  const int bottom = top - kTileHeight;
  return !(box.maxX < left || box.minX > left + kTileWidth || box.maxY < bottom || box.minY > top);
}

// Decodes a stroke relative to the tile and tells whether a centre point of
// it lies inside; builds it into the engine's current list when it does and
// an engine is given.
bool HandOver(const std::uint8_t* bytes, const RecordBox& box, int left, int top, Chain& chain,
              TileEngine* engine) {
  if (!BoxMeetsTile(box, left, top)) return false;
  const int bottom = top - kTileHeight;
  StrokeRecord r(const_cast<std::uint8_t*>(bytes));
  DecodeStroke(r, chain, true, left, bottom);
  bool inside = false;
  for (int k = 0; k < chain.Size() && !inside; ++k) {
    double x = chain[k].cx / 8.0, y = chain[k].cy / 8.0;
    inside = x >= 0 && x <= kTileWidth && y >= 0 && y <= kTileHeight;
  }
  if (!inside || engine == nullptr) return inside;
  BuildOptions options;
  options.baseWidth = r.BaseWidth();
  options.quality = r.Quality();
  options.serial = r.U16(28);
  options.startUnlinkable = r.StartMark() == converters::kStartUnlinkableMark;
  options.closed = r.Closed() ? 1 : 0;
  // A long stroke is handed over in two halves, so that strokes crossing
  // many tiles stay within the coordinate range of a record.
  const double spanX = box.maxX - box.minX, spanY = box.maxY - box.minY;
  if (chain.Size() >= 2956 && (spanX > 3000 || spanY > 3000)) {
    Chain& whole = chain;
    const int n = whole.Size();
    Chain& second = engine->WorkChain();
    second.Clear();
    second.PushBack(whole[n / 2 - 1]);
    for (int k = n / 2 + 1; k < n; ++k) second.PushBack(whole[k]);
    if (second.Size() >= 3) {
      ChainPoint& mid = second[1];
      const ChainPoint& a = second[0];
      const ChainPoint& b = second[2];
      mid.x1 = (a.x1 + b.x1) / 2;
      mid.y1 = (a.y1 + b.y1) / 2;
      mid.x2 = (a.x2 + b.x2) / 2;
      mid.y2 = (a.y2 + b.y2) / 2;
    }
    whole.Truncate(n / 2);
    options.closed = 0;
    engine->BuildStroke(whole, options, engine->Current());
    options.startUnlinkable = false;
    engine->BuildStroke(second, options, engine->Current());
    return true;
  }
  engine->BuildStroke(chain, options, engine->Current());
  return true;
}

}  // namespace

OutputBuffer::OutputBuffer(converters::RawVectorWriter& writer)
    : m_bytes(kBytes), m_writer(writer) {
  m_entries.reserve(kBytes / StrokeRecord::kHeaderBytes);
  m_fileRecord.reserve(converters::RecordLength(converters::kMaxRecordPoints));
}

void OutputBuffer::Write(Entry& e) {
  if (!e.live) return;
  m_fileRecord.assign(m_bytes.data() + e.offset, m_bytes.data() + e.offset + e.length);
  StrokeRecord r(m_fileRecord.data());
  r.SetState(0);
  if (!r.IsResidue()) r.Put16(6, std::uint16_t(FileBaseWidth(r.BaseWidth())));
  m_writer.WriteRecordBytes(m_fileRecord);
  e.live = false;
  m_deletedBytes += static_cast<std::size_t>(e.length);
}

void OutputBuffer::Compact() {
  std::size_t write = 0;
  std::size_t kept = 0;
  for (std::size_t i = m_firstLive; i < m_entries.size(); ++i) {
    Entry e = m_entries[i];
    if (!e.live) continue;
    if (static_cast<std::size_t>(e.offset) != write) {
      std::memmove(m_bytes.data() + write, m_bytes.data() + e.offset,
                   static_cast<std::size_t>(e.length));
    }
    e.offset = static_cast<int>(write);
    write += static_cast<std::size_t>(e.length);
    m_entries[kept++] = e;
  }
  m_entries.resize(kept);
  m_firstLive = 0;
  m_used = write;
  m_deletedBytes = 0;
}

void OutputBuffer::Append(const std::uint8_t* record, std::size_t bytes, const RecordBox& box,
                          std::uint64_t id) {
  if (m_used + bytes > kBytes || m_entries.size() == m_entries.capacity()) {
    // Full: the oldest records go to the file now, until a quarter of the
    // buffer is free. They can no longer be joined by a later tile; they
    // are written whole all the same.
    std::size_t target = kBytes / 4 + bytes;
    for (std::size_t i = m_firstLive;
         i < m_entries.size() && kBytes - (m_used - m_deletedBytes) < target; ++i) {
      Write(m_entries[i]);
    }
    Compact();
  }
  if (m_used + bytes > kBytes) return;  // cannot happen: a record is far below the buffer's size
  std::memcpy(m_bytes.data() + m_used, record, bytes);
  const bool residue = StrokeRecord(m_bytes.data() + m_used).IsResidue();
  m_entries.push_back({static_cast<int>(m_used), static_cast<int>(bytes), box, id, residue, true});
  m_used += bytes;
}

void OutputBuffer::FlushAndHandOver(bool firstInRow, int left, int top, RecordBlock& taken,
                                    TileEngine* engine) {
  for (std::size_t i = m_firstLive; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.live) continue;
    if (e.residue || (firstInRow && e.box.minY > top + 16)) Write(e);
  }
  while (m_firstLive < m_entries.size() && !m_entries[m_firstLive].live) ++m_firstLive;
  if (firstInRow || m_deletedBytes > m_used / 4) Compact();
  for (std::size_t i = m_firstLive; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.live || e.residue) continue;
    const std::uint8_t* bytes = m_bytes.data() + e.offset;
    if (!HandOver(bytes, e.box, left, top, m_chain, engine)) continue;
    e.live = false;
    m_deletedBytes += static_cast<std::size_t>(e.length);
    taken.Add(e.id, bytes, static_cast<std::size_t>(e.length), e.box, false);
  }
}

void OutputBuffer::StrokesNear(int left, int top, RecordBlock& near) const {
  for (std::size_t i = m_firstLive; i < m_entries.size(); ++i) {
    const Entry& e = m_entries[i];
    if (!e.live || e.residue || !BoxMeetsTile(e.box, left, top)) continue;
    near.Add(e.id, m_bytes.data() + e.offset, static_cast<std::size_t>(e.length), e.box, false);
  }
}

void OutputBuffer::WriteAll() {
  for (std::size_t i = m_firstLive; i < m_entries.size(); ++i) Write(m_entries[i]);
  Compact();
}

std::vector<TilePosition> TilePositions(const TracerJob& job) {
  std::vector<TilePosition> tiles;
  if (job.RegionEmpty()) return tiles;
  for (int top = job.y1; top > job.y0; top -= kTileStepY) {
    for (int left = job.x0; left < job.x1; left += kTileStepX)
      tiles.push_back({left, top, left == job.x0});
  }
  return tiles;
}

namespace {

bool ReadJob(const std::string& path, std::size_t bytes, TracerJob& job) {
  platform::UniqueFd fd = platform::OpenForReading(path);
  if (!fd) return false;
  std::vector<std::uint8_t> data(bytes, 0);
  long long got = platform::ReadFull(fd.Get(), data.data(), bytes);
  if (got < static_cast<long long>(TracerJob::kHeaderBytes)) return false;
  return ParseJob(data, job);
}

}  // namespace

namespace {

// The tile loop. Tiles are traced in rows; each is handed what the tiles
// before it in row order left in the output buffer, its neighbours' pixels,
// the claimed residue pixels and the next serial number, and its result is
// committed in that order: the file is the one a single loop makes.
//
// With several threads, each free worker takes the next row, and a tile is
// traced as soon as the tile above right of it is committed, from what it
// would be handed if nothing else changed until its turn (its own row's
// tiles before it being traced but maybe not yet committed). At its turn the commit
// compares that with what the buffer hands over then, with the neighbours,
// the claims in the tile and the serial numbers; when all agree the result
// is the one the loop would have made and is committed as it is (its new
// serial numbers renumbered), otherwise the tile is traced again at its turn.
// Only a stroke that runs along a row seam past the next tile makes a tile
// trace again; the rows of a sheet are otherwise traced side by side.
class RegionTracer {
 public:
  RegionTracer(const TracerJob& job, RlcSource& rlc, OutputBuffer& output, TracerHost& host)
      : m_job(job), m_output(output), m_host(host), m_tiles(TilePositions(job)), m_rlc(rlc) {
    m_columns = 0;
    while (m_columns < static_cast<int>(m_tiles.size()) && m_tiles[m_columns].top == m_tiles[0].top)
      ++m_columns;
    m_rows = m_columns == 0 ? 0 : static_cast<int>(m_tiles.size()) / m_columns;
    m_results.resize(m_tiles.size());
    m_pixels.resize(m_tiles.size());
    m_inked.assign(m_tiles.size(), 0);
    m_estimate = std::max<long>(1, RoundHalfEvenToInt(double(job.x1 - job.x0 + 512) *
                                                      double(job.y1 - job.y0 + 480) / 239616.0));
  }

  // False after an internal error.
  bool Run(int threads);
  int Retraced() const { return m_retraced; }

 private:
  using ClaimedPixel = TileEngine::ClaimedPixel;
  struct Result {
    RecordBlock records;               // spills, then the strokes left in the tile's list
    RecordBlock handed;                // the strokes handed over
    std::vector<ClaimedPixel> claims;  // the list after the tile
    std::size_t claimsBase = 0;
    std::size_t claimsPeak = 0;
    std::vector<ClaimedPixel> claimsInTile;
    int serialStart = 0;
    int serialsUsed = 0;
    // The new serial numbers of this tile and of the tiles of its row before
    // it that were not committed when it was traced: one run of numbers,
    // renumbered by one offset at commit.
    int serialRunStart = 0;
    bool Renumbered(int serial) const {
      return ((serial - serialRunStart) & 0xFFFF) <
             ((serialStart + serialsUsed - serialRunStart) & 0xFFFF);
    }
    TileEngine::NeighbourTiles neighbours;
    std::shared_ptr<const TileBitmap> left, above, aboveLeft;  // keep the neighbours alive
    bool inked = false;
    bool internalError = false;
    std::shared_ptr<const TileBitmap> pixels;  // as loaded, when inked
  };
  struct Worker {
    std::unique_ptr<TileEngine> engine = std::make_unique<TileEngine>();
    std::unique_ptr<RlcSource> ownRlc;
    RlcSource* rlc = nullptr;
    Chain chain;
    std::vector<std::uint8_t> record;
    RecordBlock near;
    RecordBlock taken;
  };

  int Index(int row, int column) const { return row * m_columns + column; }
  void Begin(Worker& w, int index, Result& res);
  void Finish(Worker& w, int index, Result& res);
  void AddRecord(Worker& w, int index, Result& res, const std::uint8_t* bytes, std::size_t length);
  void TrueNeighbours(int index, Result& res) const;
  void TraceAtTurn(Worker& w, int index, const RecordBlock* taken);
  bool StillHolds(int index, Result& res, const RecordBlock& taken);
  void Commit(int index, Result& res, bool atTurn);
  void CommitReady(Worker& w);
  void TraceRows(Worker& w, bool main);
  void ShowProgress();

  const TracerJob& m_job;
  OutputBuffer& m_output;
  TracerHost& m_host;
  std::vector<TilePosition> m_tiles;
  RlcSource& m_rlc;
  int m_columns = 0;
  int m_rows = 0;
  long m_estimate = 1;
  int m_shown = 0;
  int m_progressed = 0;

  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_committed = 0;
  bool m_failed = false;
  std::atomic<int> m_nextRow{0};
  int m_retraced = 0;
  std::vector<std::shared_ptr<Result>> m_results;
  std::vector<std::shared_ptr<const TileBitmap>> m_pixels;  // while a later tile may need them
  std::vector<char> m_inked;
  std::vector<ClaimedPixel> m_claims;
  int m_serial = 0;
};

// A tile is traced once the tile this many columns right of it in the row
// above is committed. A stroke along the row seam that a later tile of that
// row extends makes it trace again; with the serial numbers renumbered, no
// tile of the benchmark sheets traces again at 1, and 2 would start each row
// one tile later (the 8000 x 6000 sheet on two threads: 80 against 90 ms).
constexpr int kLag = 1;
// The claims a tile paints, in a fixed order.
std::vector<TileEngine::ClaimedPixel> ClaimsInTile(
    const std::vector<TileEngine::ClaimedPixel>& claims, int left, int bottom) {
  std::vector<TileEngine::ClaimedPixel> in;
  for (const TileEngine::ClaimedPixel& c : claims) {
    const int x = c.x - left, y = c.y - bottom;
    if (x >= 0 && x < kTileWidth && y >= 0 && y < kTileHeight) in.push_back(c);
  }
  std::sort(in.begin(), in.end(),
            [](const auto& a, const auto& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  in.erase(std::unique(in.begin(), in.end()), in.end());
  return in;
}

void RegionTracer::Begin(Worker& w, int index, Result& res) {
  const TilePosition& tile = m_tiles[static_cast<std::size_t>(index)];
  const int bottom = tile.top - kTileHeight;
  TileEngine& engine = *w.engine;
  w.rlc->LoadTile(engine.Work(), tile.left, tile.top, m_job.x1, m_job.y0);
  engine.BeginTile();
  engine.SetTileEdges(tile.left == m_job.x0, tile.top == m_job.y1,
                      tile.left + kTileStepX >= m_job.x1, tile.top - kTileStepY <= m_job.y0);
  engine.Claims().swap(res.claims);
  engine.SetTileOrigin(tile.left, bottom);
  engine.SetSerial(res.serialStart);
  engine.SetNeighbourTiles(res.neighbours);
  engine.SetSpill([this, &w, &res, index](const std::uint8_t* record, std::size_t bytes) {
    AddRecord(w, index, res, record, bytes);
  });
}

void RegionTracer::AddRecord(Worker& w, int index, Result& res, const std::uint8_t* bytes,
                             std::size_t length) {
  const TilePosition& tile = m_tiles[static_cast<std::size_t>(index)];
  w.record.assign(bytes, bytes + length);
  StrokeRecord r(w.record.data());
  r.SetState(0);
  r.SetOrigin(tile.left, tile.top - kTileHeight);
  const std::uint64_t id = (std::uint64_t(index) << 24) | res.records.Items().size();
  res.records.Add(id, w.record.data(), length, BoxOf(w.record.data(), w.chain), r.IsResidue());
}

void RegionTracer::Finish(Worker& w, int index, Result& res) {
  TileEngine& engine = *w.engine;
  engine.RunStages();
  res.internalError = engine.InternalError();
  StrokeList& list = engine.Current();
  for (int at = 0; at < list.Used(); at = list.Next(at)) {
    StrokeRecord r = list.At(at);
    if (!r.Deleted()) AddRecord(w, index, res, r.Bytes(), static_cast<std::size_t>(r.Length()));
  }
  res.inked = engine.Inked();
  if (res.inked) {
    auto pixels = std::make_shared<TileBitmap>();
    pixels->CopyFrom(engine.Initial());
    res.pixels = std::move(pixels);
  }
  res.serialsUsed = (engine.Serial() - res.serialStart) & 0xFFFF;
  res.claimsBase = engine.ClaimsAtStart();
  res.claimsPeak = engine.ClaimsPeak();
  engine.Claims().swap(res.claims);
  engine.SetSpill({});
}

void RegionTracer::TrueNeighbours(int index, Result& res) const {
  const int row = index / m_columns, column = index % m_columns;
  auto at = [&](int r, int c) { return static_cast<std::size_t>(Index(r, c)); };
  res.left = column > 0 && m_inked[at(row, column - 1)] ? m_pixels[at(row, column - 1)] : nullptr;
  res.above = row > 0 && m_inked[at(row - 1, column)] ? m_pixels[at(row - 1, column)] : nullptr;
  res.aboveLeft =
      row > 0 && column > 0 && m_inked[at(row - 1, column - 1)] && !m_inked[at(row, column - 1)]
          ? m_pixels[at(row - 1, column - 1)]
          : nullptr;
  res.neighbours = {res.left.get(), res.above.get(), res.aboveLeft.get()};
}

void RegionTracer::TraceAtTurn(Worker& w, int index, const RecordBlock* taken) {
  const TilePosition& tile = m_tiles[static_cast<std::size_t>(index)];
  auto res = std::make_shared<Result>();
  TrueNeighbours(index, *res);
  res->claims.swap(m_claims);
  res->serialStart = m_serial;
  res->serialRunStart = m_serial;
  Begin(w, index, *res);
  if (taken == nullptr) {
    m_output.FlushAndHandOver(tile.firstInRow, tile.left, tile.top, res->handed, w.engine.get());
  } else {
    for (const RecordBlock::Item& item : taken->Items())
      HandOver(taken->Bytes(item), item.box, tile.left, tile.top, w.chain, w.engine.get());
  }
  Finish(w, index, *res);
  Commit(index, *res, true);
}

bool RegionTracer::StillHolds(int index, Result& res, const RecordBlock& taken) {
  // The strokes handed over, the same but for the serial numbers of the
  // strokes of this row that were renumbered when committed.
  const int offset = (m_serial - res.serialStart) & 0xFFFF;
  if (offset != 0 && res.Renumbered(0)) return false;
  const auto& given = taken.Items();
  const auto& then = res.handed.Items();
  if (given.size() != then.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const std::uint8_t* a = taken.Bytes(given[i]);
    const std::uint8_t* b = res.handed.Bytes(then[i]);
    const std::size_t n = given[i].length;
    if (n != then[i].length || n < 30 || std::memcmp(a, b, 28) != 0 ||
        std::memcmp(a + 30, b + 30, n - 30) != 0)
      return false;
    int serial = b[28] | (b[29] << 8);
    if (res.Renumbered(serial)) serial = (serial + offset) & 0xFFFF;
    if ((a[28] | (a[29] << 8)) != serial) return false;
  }
  Result now;
  TrueNeighbours(index, now);
  if ((now.left != nullptr) != (res.left != nullptr) ||
      (now.above != nullptr) != (res.above != nullptr) ||
      (now.aboveLeft != nullptr) != (res.aboveLeft != nullptr))
    return false;
  const TilePosition& tile = m_tiles[static_cast<std::size_t>(index)];
  const int bottom = tile.top - kTileHeight;
  TileEngine::DropClaimsAbove(m_claims, bottom);
  if (ClaimsInTile(m_claims, tile.left, bottom) != res.claimsInTile) return false;
  // The limit of claims decides nothing unless a test came near it.
  const std::size_t base = m_claims.size(), limit = TileEngine::MaxClaims();
  if (base != res.claimsBase && res.claimsPeak > 0 &&
      (res.claimsPeak > limit || res.claimsPeak - res.claimsBase + base > limit))
    return false;
  return true;
}

void RegionTracer::Commit(int index, Result& res, bool atTurn) {
  const TilePosition& tile = m_tiles[static_cast<std::size_t>(index)];
  if (atTurn) {
    m_claims.swap(res.claims);
  } else {
    TileEngine::DropClaimsAbove(m_claims, tile.top - kTileHeight);
    m_claims.insert(m_claims.end(), res.claims.begin() + static_cast<long>(res.claimsBase),
                    res.claims.end());
    const int offset = (m_serial - res.serialStart) & 0xFFFF;
    if (offset != 0) {
      for (const RecordBlock::Item& item : res.records.Items()) {
        StrokeRecord r(res.records.Bytes(item));
        if (res.Renumbered(r.U16(28))) r.Put16(28, std::uint16_t((r.U16(28) + offset) & 0xFFFF));
      }
    }
  }
  m_serial = (m_serial + res.serialsUsed) & 0xFFFF;
  for (const RecordBlock::Item& item : res.records.Items())
    m_output.Append(res.records.Bytes(item), item.length, item.box, item.id);
  m_inked[static_cast<std::size_t>(index)] = res.inked ? 1 : 0;
  m_pixels[static_cast<std::size_t>(index)] = res.pixels;
  // No tile after this one needs the pixels of the tile above left of it
  // (nor, at a row's end, those of the tile above).
  const int row = index / m_columns, column = index % m_columns;
  if (row > 0 && column > 0) m_pixels[static_cast<std::size_t>(Index(row - 1, column - 1))].reset();
  if (row > 0 && column == m_columns - 1)
    m_pixels[static_cast<std::size_t>(Index(row - 1, column))].reset();
  if (res.internalError) m_failed = true;
  ++m_committed;
}

void RegionTracer::CommitReady(Worker& w) {
  while (!m_failed && m_committed < static_cast<int>(m_tiles.size()) &&
         m_results[static_cast<std::size_t>(m_committed)]) {
    const int index = m_committed;
    std::shared_ptr<Result> res = std::move(m_results[static_cast<std::size_t>(index)]);
    const TilePosition& tile = m_tiles[static_cast<std::size_t>(index)];
    w.taken.Clear();
    m_output.FlushAndHandOver(tile.firstInRow, tile.left, tile.top, w.taken, nullptr);
    if (StillHolds(index, *res, w.taken)) {
      Commit(index, *res, false);
    } else {
      ++m_retraced;
      TraceAtTurn(w, index, &w.taken);
    }
  }
}

void RegionTracer::ShowProgress() {
  int done;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    done = m_committed;
  }
  for (; m_progressed < done; ++m_progressed) {
    int percent =
        std::min<int>(99, RoundHalfEvenToInt(100.0 * double(m_progressed) / double(m_estimate)));
    if (percent != m_shown) {
      m_shown = percent;
      m_host.ShowPercent(percent);
    }
  }
  m_host.Pump();
}

void RegionTracer::TraceRows(Worker& w, bool main) {
  // This worker's results not yet committed, in order.
  std::vector<std::shared_ptr<Result>> pending;
  std::vector<int> pendingIndex;
  std::vector<std::uint64_t> takenIds;
  // Rows are taken in order by whichever worker is free, so that a row's
  // tiles wait only for rows that some worker is tracing.
  for (int row = m_nextRow++; row < m_rows; row = m_nextRow++) {
    std::shared_ptr<Result> previous;
    pending.clear();
    pendingIndex.clear();
    for (int column = 0; column < m_columns; ++column) {
      const int index = Index(row, column);
      const TilePosition& tile = m_tiles[static_cast<std::size_t>(index)];
      const int bottom = tile.top - kTileHeight;
      const int after = row == 0 ? -1 : Index(row - 1, std::min(column + kLag, m_columns - 1));
      auto res = std::make_shared<Result>();
      int committed, serial;
      std::shared_ptr<const TileBitmap> above, aboveLeft;
      bool aboveInked = false, aboveLeftInked = false;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_failed && m_committed <= after) {
          if (main) {
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
            lock.unlock();
            ShowProgress();
            lock.lock();
          } else {
            m_changed.wait(lock);
          }
        }
        if (m_failed) return;
        w.near.Clear();
        m_output.StrokesNear(tile.left, tile.top, w.near);
        res->claims = m_claims;
        committed = m_committed;
        serial = m_serial;
        if (row > 0) {
          const auto at = static_cast<std::size_t>(Index(row - 1, column));
          aboveInked = m_inked[at] != 0;
          above = m_pixels[at];
          if (column > 0) {
            aboveLeftInked = m_inked[at - 1] != 0;
            aboveLeft = m_pixels[at - 1];
          }
        }
      }
      // What the tiles of this row before it, not yet committed, left.
      std::size_t keep = 0;
      while (keep < pendingIndex.size() && pendingIndex[keep] < committed) ++keep;
      pending.erase(pending.begin(), pending.begin() + static_cast<long>(keep));
      pendingIndex.erase(pendingIndex.begin(), pendingIndex.begin() + static_cast<long>(keep));
      takenIds.clear();
      // New serial numbers follow on from this row's tiles not committed
      // yet, or start well above those given so far.
      int serialGuess = serial + 4096;
      int serialRun = -1;
      for (std::size_t k = 0; k < pending.size(); ++k) {
        const Result& p = *pending[k];
        for (const RecordBlock::Item& item : p.handed.Items()) takenIds.push_back(item.id);
        TileEngine::DropClaimsAbove(
            res->claims, m_tiles[static_cast<std::size_t>(pendingIndex[k])].top - kTileHeight);
        res->claims.insert(res->claims.end(), p.claims.begin() + static_cast<long>(p.claimsBase),
                           p.claims.end());
        if (k == 0) serialRun = p.serialRunStart;
        serialGuess = p.serialStart + p.serialsUsed;
      }
      std::sort(takenIds.begin(), takenIds.end());
      auto taken = [&](std::uint64_t id) {
        return std::binary_search(takenIds.begin(), takenIds.end(), id);
      };
      res->serialStart = serialGuess & 0xFFFF;
      res->serialRunStart = serialRun >= 0 ? serialRun : res->serialStart;
      const bool leftInked = previous && previous->inked;
      res->left = leftInked ? previous->pixels : nullptr;
      res->above = aboveInked ? above : nullptr;
      res->aboveLeft = aboveLeftInked && !leftInked ? aboveLeft : nullptr;
      res->neighbours = {res->left.get(), res->above.get(), res->aboveLeft.get()};
      Begin(w, index, *res);
      res->claimsInTile = ClaimsInTile(w.engine->Claims(), tile.left, bottom);
      auto offer = [&](const RecordBlock& block, const RecordBlock::Item& item) {
        if (item.residue || taken(item.id)) return;
        if (HandOver(block.Bytes(item), item.box, tile.left, tile.top, w.chain, w.engine.get()))
          res->handed.Add(item.id, block.Bytes(item), item.length, item.box, false);
      };
      for (const RecordBlock::Item& item : w.near.Items()) offer(w.near, item);
      for (const auto& p : pending) {
        for (const RecordBlock::Item& item : p->records.Items()) offer(p->records, item);
      }
      Finish(w, index, *res);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_results[static_cast<std::size_t>(index)] = res;
        CommitReady(w);
      }
      m_changed.notify_all();
      pending.push_back(res);
      pendingIndex.push_back(index);
      previous = res;
      if (main) ShowProgress();
    }
  }
}

bool RegionTracer::Run(int threads) {
  const int tiles = static_cast<int>(m_tiles.size());
  threads = std::clamp(threads, 1, std::max(1, m_rows));
  // The other workers' readers are opened here; their engines are made on
  // their own threads, beside the first tiles of the first row.
  std::vector<std::unique_ptr<RlcSource>> readers;
  for (int k = 1; k < threads; ++k) {
    auto reader = std::make_unique<RlcSource>();
    if (!reader->OpenLike(m_rlc)) break;
    readers.push_back(std::move(reader));
  }
  threads = static_cast<int>(readers.size()) + 1;
  Worker first;
  first.rlc = &m_rlc;
  if (threads == 1) {
    for (int index = 0; index < tiles && !m_failed; ++index) {
      TraceAtTurn(first, index, nullptr);
      ShowProgress();
    }
  } else {
    const int core = platform::CurrentCore();
    std::vector<std::unique_ptr<platform::WorkerThread>> others;
    for (int k = 1; k < threads; ++k) {
      auto thread = std::make_unique<platform::WorkerThread>(
          [this, &readers, k] {
            Worker w;
            w.rlc = readers[static_cast<std::size_t>(k - 1)].get();
            TraceRows(w, false);
          },
          core, k - 1);
      if (!thread->Started()) break;
      others.push_back(std::move(thread));
    }
    TraceRows(first, true);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      while (!m_failed && m_committed < tiles) {
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
        lock.unlock();
        ShowProgress();
        lock.lock();
      }
      m_failed = m_failed || m_committed < tiles;
    }
    m_changed.notify_all();
    others.clear();  // waits for the workers
  }
  return !m_failed;
}

}  // namespace

int RunTracer(TracerHost& host, const RunFiles& files, int threads) {
  auto job = std::make_unique<TracerJob>();
  if (!ReadJob(files.job, TracerJob::kHeaderBytes, *job)) {
    ::unlink(files.output.c_str());
    return 0;
  }
  host.OpenWindow(job->screenX, job->screenY);
  auto rlc = std::make_unique<RlcSource>();
  if (!ReadJob(files.job, TracerJob::kJobBytes, *job) || !rlc->Open(job->rlcPath)) {
    ::unlink(files.output.c_str());
    return 0;
  }
  ApplyImageSize(*job, rlc->HeightInFile(), rlc->WidthInFile());

  converters::OutputFile out;
  bool created = out.Create(files.output);
  converters::RawVectorWriter writer(created ? out.Fd() : -1);
  if (auto header = converters::RawVectorHeader::FromBytes(
          std::span<const std::uint8_t>(job->bytes.data(), TracerJob::kHeaderBytes))) {
    writer.WriteHeader(*header);
  }
  rlc->BuildRowIndex(job->height, job->width);

  if (threads <= 0) {
    threads = std::min<int>(kMostThreads, static_cast<int>(std::thread::hardware_concurrency()));
  }
  auto output = std::make_unique<OutputBuffer>(writer);
  RegionTracer region(*job, *rlc, *output, host);
  const bool ran = region.Run(threads);
  if (!ran) {
    host.ShowText("Err 03cnt1, strg 125$");
    out.Discard();
    ::unlink(files.output.c_str());  // no older rrr.vrt may pass for this run's
    return 0;
  }
  output->WriteAll();
  writer.Flush();
  if (!created) return 0;
  return out.Commit() ? 1 : 0;
}

}  // namespace tracer
