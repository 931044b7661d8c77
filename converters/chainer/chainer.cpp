// The Chainer run: header, records, the scrambled body, and the debug view.
#include "converters/chainer/chainer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <new>
#include <thread>

#include "converters/chainer/stroke_chainer.h"
#include "platform/cores.h"
#include "platform/files.h"
#include "vector/key_stream.h"

namespace chainer {
namespace {

// Lengths of 40 bytes or less mark records Chainer never converts.
constexpr std::size_t kSkippedLength = 40;

std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void Put16(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The debug view: the record's points, vertices, segments and fitted circle,
// scaled to fill the 640 × 512 window above its bottom text row.
void DrawRecord(converters::ConverterFrame& frame, const StrokeChainer& chainer,
                const ChainSummary& summary) {
  std::span<const WorkPoint> points = chainer.Points();
  if (points.empty()) return;
  std::int64_t minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const WorkPoint& p : points) {
    minX = std::min<std::int64_t>(minX, p.x);
    maxX = std::max<std::int64_t>(maxX, p.x);
    minY = std::min<std::int64_t>(minY, p.y);
    maxY = std::max<std::int64_t>(maxY, p.y);
  }
  double scale = std::min(600.0 / static_cast<double>(std::max<std::int64_t>(1, maxX - minX)),
                          420.0 / static_cast<double>(std::max<std::int64_t>(1, maxY - minY)));
  auto sx = [&](double x) {
    return static_cast<int>(std::lround(20.0 + (x - static_cast<double>(minX)) * scale));
  };
  auto sy = [&](double y) {
    return static_cast<int>(std::lround(40.0 + (y - static_cast<double>(minY)) * scale));
  };
  const platform::Color grey = platform::Rgb(128, 128, 128);
  const platform::Color green = platform::Rgb(0, 160, 0);
  const platform::Color blue = platform::Rgb(0, 0, 255);
  const platform::Color red = platform::Rgb(255, 0, 0);

  frame.ClearPicture();
  for (const WorkPoint& p : points) {
    int x = sx(p.x), y = sy(p.y);
    frame.Line(x - 1, y, x + 1, y, grey);
    frame.Line(x, y - 1, x, y + 1, grey);
  }
  if (summary.circle) {
    frame.Circle(sx(summary.fitted.x), sy(summary.fitted.y),
                 static_cast<int>(std::lround(static_cast<double>(summary.fitted.radius) * scale)),
                 red);
  } else {
    const WorkPoint* from = &points[0];
    const WorkPoint* interior = nullptr;
    for (std::size_t i = 1; i < points.size(); ++i) {
      const WorkPoint& p = points[i];
      if (p.interiorX != 0) interior = &p;
      bool vertex = p.mark == kVertexMark || p.arcFlags != 0 || i + 1 == points.size();
      if (!vertex) continue;
      if ((from->arcFlags & kArcStart) && interior) {
        frame.Line(sx(from->x), sy(from->y), sx(interior->interiorX), sy(interior->interiorY),
                   blue);
        frame.Line(sx(interior->interiorX), sy(interior->interiorY), sx(p.x), sy(p.y), blue);
      } else {
        frame.Line(sx(from->x), sy(from->y), sx(p.x), sy(p.y), green);
      }
      frame.Circle(sx(p.x), sy(p.y), 3, red);
      from = &p;
      interior = nullptr;
    }
  }
  frame.TextOut(0, 29,
                converters::FormatNumber("ScalePln =        $", 10,
                                         static_cast<std::int32_t>(std::lround(scale * 1000.0))));
  frame.TextOut(24, 29, converters::FormatNumber("NArc =     $", 6, summary.arcs));
  frame.TextOut(40, 29, converters::FormatNumber("NLine=     $", 6, summary.lines));
}

// A record to convert and its index in the file (for the progress shown).
struct PendingRecord {
  std::span<const std::uint8_t> bytes;
  std::size_t index;
};

// Each record is converted on its own, so the records can be shared out among
// threads. Measured on the benchmark sheets (Chainer alone, wall time, 8 KB
// batches): the 8000 × 6000 sheet, 835 KB of records, takes 18.5 ms on one
// thread, 9.9 on 2 and 7.2 on 4, each helper started on a processor of its
// own (as plain threads 17.2 on 2: the second mostly shared the first one's
// core), and 6.6 on 8; with 4 threads a 141 KB sheet takes 3.7 → 2.2 ms, a
// 44 KB one 2.5 → 1.8 and a 27 KB one 2.0 → 1.6, while a 39 KB sheet of
// straight lines stays at 1.4. Beyond 4 threads the gain is small, so a run
// takes at most 4 (a batch of several jobs gives each converter one).
// Batches of 8 KB balanced the threads better than 32 KB ones (7.9 against
// 8.6 to 10.4 ms) and as well as 4 KB ones; below three batches of work one
// thread does it all.
constexpr unsigned kMostThreads = 4;
constexpr std::size_t kChunkBytes = 8 * 1024;
constexpr std::size_t kThreadedBytes = 3 * kChunkBytes;

// `most` caps the count (0: kMostThreads).
unsigned ChosenThreads(std::size_t totalBytes, unsigned most) {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores <= 1 || totalBytes < kThreadedBytes) return 1;
  return std::min(cores, most != 0 ? std::min(most, kMostThreads) : kMostThreads);
}

// Consecutive records converted into a body of their own.
struct Chunk {
  std::size_t first = 0;
  std::size_t end = 0;
  std::vector<std::uint8_t> body;
};

// Cuts the records into runs of about `chunkBytes` each (at least one record).
std::vector<Chunk> ChunksOf(const std::vector<PendingRecord>& records, std::size_t chunkBytes) {
  std::vector<Chunk> chunks;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (chunks.empty() || bytes >= chunkBytes) {
      chunks.push_back({i, i, {}});
      bytes = 0;
    }
    chunks.back().end = i + 1;
    bytes += records[i].bytes.size();
  }
  return chunks;
}

// Converts the records on `threads` threads, this one among them: each takes
// the next chunk from a shared counter and converts it with a StrokeChainer of
// its own; the chunks' bodies are then joined in record order. Only this
// thread touches the frame, showing the progress before each chunk it takes.
// The first exception of any thread stops the others taking chunks and is
// rethrown here once all have ended.
std::vector<std::uint8_t> ConvertOnThreads(const std::vector<PendingRecord>& records,
                                           std::size_t count,
                                           const converters::CentreFrame& centreFrame,
                                           converters::ConverterFrame* frame, unsigned threads,
                                           std::size_t chunkBytes) {
  std::vector<Chunk> chunks = ChunksOf(records, chunkBytes);
  std::atomic<std::size_t> nextChunk{0};
  std::atomic<std::size_t> recordsDone{0};
  std::atomic<bool> failed{false};
  std::vector<std::exception_ptr> errors(threads);
  auto work = [&](unsigned worker) {
    try {
      StrokeChainer chainer;
      while (!failed.load(std::memory_order_relaxed)) {
        const std::size_t taken = nextChunk.fetch_add(1);
        if (taken >= chunks.size()) break;
        Chunk& chunk = chunks[taken];
        if (worker == 0 && frame) {
          const std::size_t done = recordsDone.load();
          frame->ShowRecordProgress(records[std::min(done, records.size() - 1)].index, count);
        }
        for (std::size_t i = chunk.first; i < chunk.end; ++i)
          chainer.Convert(records[i].bytes, centreFrame, chunk.body);
        recordsDone.fetch_add(chunk.end - chunk.first);
      }
    } catch (...) {
      errors[worker] = std::current_exception();
      failed = true;
    }
  };
  {
    // Each helper starts on a processor of its own (see platform/cores.h);
    // when no more threads are to be had, those started and this one do the
    // work.
    std::vector<std::unique_ptr<platform::WorkerThread>> helpers;
    const int core = platform::CurrentCore();
    for (unsigned worker = 1; worker < threads; ++worker) {
      auto helper = std::make_unique<platform::WorkerThread>([&work, worker] { work(worker); },
                                                             core, static_cast<int>(worker) - 1);
      if (!helper->Started()) break;
      helpers.push_back(std::move(helper));
    }
    work(0);
  }  // the helpers are waited for here
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
  std::size_t bodyBytes = 0;
  for (const Chunk& chunk : chunks) bodyBytes += chunk.body.size();
  std::vector<std::uint8_t> body;
  body.reserve(bodyBytes);
  for (const Chunk& chunk : chunks) body.insert(body.end(), chunk.body.begin(), chunk.body.end());
  return body;
}

}  // namespace

std::array<std::uint8_t, kVecHeaderBytes> VecHeaderFor(const converters::RawVectorHeader& header) {
  std::array<std::uint8_t, kVecHeaderBytes> bytes{};
  const char magic[] = "Lumo 4.5";
  std::copy(magic, magic + 8, bytes.begin());
  const int shift = header.DoubleSizeShift();
  Put16(&bytes[20], static_cast<std::uint16_t>(header.Width() >> shift));
  Put16(&bytes[22], static_cast<std::uint16_t>(header.Height() >> shift));
  // Resolution 0 at 24; the colours of lines, arcs, circles and vertices.
  const std::uint8_t colours[12] = {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00,
                                    0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF};
  std::copy(colours, colours + 12, bytes.begin() + 26);
  bytes[38] = 1;  // wide lines
  bytes[39] = 1;  // fill lines
  bytes[40] = 1;  // colour lines
  bytes[41] = 0;  // show vertices
  Put16(&bytes[42], static_cast<std::uint16_t>(header.Width() / 4));
  Put16(&bytes[44], static_cast<std::uint16_t>(header.Height() / 4));
  return bytes;
}

std::vector<std::uint8_t> ConvertRecords(const converters::RawVectorFile& file,
                                         std::uint32_t skipCount, converters::ConverterFrame* frame,
                                         RecordThreading threading) {
  const converters::CentreFrame centreFrame = converters::CentreFrame::FromHeader(file.Header());
  const std::size_t count = file.RecordCount();
  const bool debug = frame && frame->DebugMode();
  std::vector<PendingRecord> records;
  std::size_t totalBytes = 0;
  converters::RecordWalker walker = file.Walk();
  converters::RecordSlot slot;
  for (std::size_t index = 0; walker.Next(slot); ++index) {
    if (slot.length <= kSkippedLength || index < skipCount) continue;
    // A record without one whole point, or one cut off by the end of the
    // file, cannot be decoded; it is passed over like a short one.
    if (slot.status != converters::RecordStatus::kWhole) continue;
    records.push_back({slot.bytes, index});
    totalBytes += slot.bytes.size();
  }
  unsigned threads = 1;
  if (!debug) {
    threads = threading.threads != 0 ? threading.threads
                                     : ChosenThreads(totalBytes, threading.mostThreads);
  }
  if (threads > 1) {
    return ConvertOnThreads(records, count, centreFrame, frame, threads,
                            threading.chunkBytes ? threading.chunkBytes : kChunkBytes);
  }
  // The body is built in memory and grows with the objects: there is no
  // fixed buffer to overflow, so no stroke is ever dropped for room.
  std::vector<std::uint8_t> body;
  StrokeChainer chainer;
  for (const PendingRecord& record : records) {
    if (frame) frame->ShowRecordProgress(record.index, count);
    ChainSummary summary;
    chainer.Convert(record.bytes, centreFrame, body, &summary);
    if (debug) {
      DrawRecord(*frame, chainer, summary);
      if (chainer.Points().size() != 2) frame->WaitForKey(static_cast<std::uint32_t>(record.index));
    }
  }
  return body;
}

int RunChainer(const ChainerOptions& options) {
  converters::FrameOptions frameOptions;
  frameOptions.kind = converters::ConverterKind::kChainer;
  frameOptions.folder = options.folder;
  frameOptions.openWindow = options.openWindow;
  converters::ConverterFrame frame(std::move(frameOptions));

  std::optional<converters::RawVectorFile> file =
      converters::RawVectorFile::Read(InFolder(options.folder, converters::kRawVectorFileName));
  if (!file) return 1;
  frame.OpenWindow(file->Header().WindowX(), file->Header().WindowY());

  converters::OutputFile& output = frame.Output();
  if (!output.Create(InFolder(options.folder, kVecFileName))) return 1;
  try {
    const std::array<std::uint8_t, kVecHeaderBytes> header = VecHeaderFor(file->Header());
    if (!platform::WriteAll(output.Fd(), header.data(), header.size())) {
      output.Discard();
      return 1;
    }
    RecordThreading threading;
    threading.mostThreads = options.mostThreads;
    std::vector<std::uint8_t> body =
        ConvertRecords(*file, frame.ReadSkipCount(), &frame, threading);
    vec::ScrambleBody(body);
    if (!platform::WriteAll(output.Fd(), body.data(), body.size()) || !output.Commit()) {
      output.Discard();
      return 1;
    }
  } catch (const std::bad_alloc&) {
    output.Discard();
    return 1;
  }
  return 0;
}

}  // namespace chainer
