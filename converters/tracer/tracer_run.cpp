// The tracer's run: start-up, tile loop, output buffer, rrr.vrt.
#include "converters/tracer/tracer_run.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "converters/frame/output_file.h"
#include "converters/frame/raw_vector_file.h"
#include "converters/frame/record_coding.h"
#include "converters/tracer/rlc_source.h"
#include "converters/tracer/tile_engine.h"
#include "platform/files.h"

namespace tracer {

int FileBaseWidth(int tracedBaseWidth) { return std::max(8, tracedBaseWidth - 8); }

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

void OutputBuffer::Append(const std::uint8_t* record, std::size_t bytes, int originX, int originY) {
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
  std::uint8_t* at = m_bytes.data() + m_used;
  std::memcpy(at, record, bytes);
  StrokeRecord r(at);
  r.SetState(0);
  r.SetOrigin(originX, originY);
  Entry e{
      static_cast<int>(m_used), static_cast<int>(bytes), 1e9, -1e9, 1e9, -1e9, r.IsResidue(), true};
  DecodeStroke(r, m_chain, true);
  for (int i = 0; i < m_chain.Size(); ++i) {
    double x = m_chain[i].cx / 8.0, y = m_chain[i].cy / 8.0;
    e.minX = std::min(e.minX, x);
    e.maxX = std::max(e.maxX, x);
    e.minY = std::min(e.minY, y);
    e.maxY = std::max(e.maxY, y);
  }
  m_used += bytes;
  m_entries.push_back(e);
}

void OutputBuffer::FlushAndHandOver(bool firstInRow, int left, int top, TileEngine& engine) {
  const int bottom = top - kTileHeight;
  for (std::size_t i = m_firstLive; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.live) continue;
    if (e.residue || (firstInRow && e.minY > top + 16)) Write(e);
  }
  while (m_firstLive < m_entries.size() && !m_entries[m_firstLive].live) ++m_firstLive;
  if (firstInRow || m_deletedBytes > m_used / 4) Compact();
  for (std::size_t i = m_firstLive; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    if (!e.live || e.residue) continue;
    if (e.maxX < left || e.minX > left + kTileWidth || e.maxY < bottom || e.minY > top) continue;
    StrokeRecord r(m_bytes.data() + e.offset);
    DecodeStroke(r, m_chain, true, left, bottom);
    bool inside = false;
    for (int k = 0; k < m_chain.Size() && !inside; ++k) {
      double x = m_chain[k].cx / 8.0, y = m_chain[k].cy / 8.0;
      inside = x >= 0 && x <= kTileWidth && y >= 0 && y <= kTileHeight;
    }
    if (!inside) continue;
    e.live = false;
    m_deletedBytes += static_cast<std::size_t>(e.length);
    BuildOptions options;
    options.baseWidth = r.BaseWidth();
    options.quality = r.Quality();
    options.serial = r.U16(28);
    options.startUnlinkable = r.StartMark() == converters::kStartUnlinkableMark;
    options.closed = r.Closed() ? 1 : 0;
    // A long stroke is handed over in two halves, so that strokes crossing
    // many tiles stay within the coordinate range of a record.
    const double spanX = e.maxX - e.minX, spanY = e.maxY - e.minY;
    if (m_chain.Size() >= 2956 && (spanX > 3000 || spanY > 3000)) {
      Chain& whole = m_chain;
      const int n = whole.Size();
      Chain& second = engine.WorkChain();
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
      engine.BuildStroke(whole, options, engine.Current());
      options.startUnlinkable = false;
      engine.BuildStroke(second, options, engine.Current());
      continue;
    }
    engine.BuildStroke(m_chain, options, engine.Current());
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

int RunTracer(TracerHost& host, const RunFiles& files) {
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

  const long estimate =
      std::max<long>(1, RoundHalfEvenToInt(double(job->x1 - job->x0 + 512) *
                                           double(job->y1 - job->y0 + 480) / 239616.0));
  auto engine = std::make_unique<TileEngine>();
  auto output = std::make_unique<OutputBuffer>(writer);
  int tileLeft = 0, tileBottom = 0;
  engine->SetSpill([&](const std::uint8_t* record, std::size_t bytes) {
    output->Append(record, bytes, tileLeft, tileBottom);
  });
  long done = 0;
  int shown = 0;
  for (const TilePosition& tile : TilePositions(*job)) {
    const int left = tile.left;
    const int top = tile.top;
    tileLeft = left;
    tileBottom = top - kTileHeight;
    rlc->LoadTile(engine->Work(), left, top, job->x1, job->y0);
    engine->BeginTile();
    engine->SetTileEdges(left == job->x0, top == job->y1, left + kTileStepX >= job->x1,
                         top - kTileStepY <= job->y0);
    engine->SetTileOrigin(left, tileBottom);
    output->FlushAndHandOver(tile.firstInRow, left, top, *engine);
    engine->RunStages();
    if (engine->InternalError()) {
      host.ShowText("Err 03cnt1, strg 125$");
      out.Discard();
      ::unlink(files.output.c_str());  // no older rrr.vrt may pass for this run's
      return 0;
    }
    StrokeList& list = engine->Current();
    for (int at = 0; at < list.Used(); at = list.Next(at)) {
      StrokeRecord r = list.At(at);
      if (!r.Deleted())
        output->Append(r.Bytes(), static_cast<std::size_t>(r.Length()), left, tileBottom);
    }
    int percent = std::min<int>(99, RoundHalfEvenToInt(100.0 * double(done) / double(estimate)));
    ++done;
    if (percent != shown) {
      shown = percent;
      host.ShowPercent(percent);
    }
    host.Pump();
  }
  output->WriteAll();
  writer.Flush();
  if (!created) return 0;
  return out.Commit() ? 1 : 0;
}

}  // namespace tracer
