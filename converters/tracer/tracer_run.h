// One run of the tracer: the job, the tile loop with its hand-over of
// strokes between tiles, the output buffer and the writing of rrr.vrt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "converters/tracer/chain.h"
#include "converters/tracer/job.h"
#include "converters/tracer/zeroed_buffer.h"

namespace converters {
class RawVectorWriter;
}

namespace tracer {

class TileEngine;

// What the program's frame offers the run: the progress window and the
// message pump. The default does nothing (a run without a window).
class TracerHost {
 public:
  virtual ~TracerHost() = default;
  virtual void OpenWindow(int /*screenX*/, int /*screenY*/) {}
  // The percentage shown, 0 ... 99; called when it changes.
  virtual void ShowPercent(int /*percent*/) {}
  // Between tiles; the user's stop ends the process from here.
  virtual void Pump() {}
  // A `$`-terminated text in the window (the internal error).
  virtual void ShowText(const char* /*text*/) {}
};

// One tile of the region: left column and top row (exclusive, counted
// upwards), pixels.
struct TilePosition {
  int left;
  int top;
  bool firstInRow;
};
// The tiles of the job's region in the order they are visited: rows from
// the region's top, left to right within a row.
std::vector<TilePosition> TilePositions(const TracerJob& job);

struct RunFiles {
  std::string job = "vec_cfg.$$$";
  std::string output = "rrr.vrt";
};

// Runs a job. Returns 1 when rrr.vrt was written, 0 when the run ended
// without it (job or RLC file missing, internal error). `threads` is the
// number of tile rows traced at once (0: as many as the machine's cores
// allow, at most kMostThreads); the file is the same for every count. On
// the 8000 x 6000 benchmark sheet one thread took 130 ms, two 80-92, three
// 86 and four 87-95 (median of 6): beyond two the threads wait for each
// other and for memory.
inline constexpr int kMostThreads = 2;
int RunTracer(TracerHost& host, const RunFiles& files = {}, int threads = 0);

// A record's centre line's bounding box, image pixels.
struct RecordBox {
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
};

// Records in one block of bytes, each with its identity (the tile that made
// it and its place among the tile's records), its box and whether it is a
// residue outline; in the order they were added.
class RecordBlock {
 public:
  struct Item {
    std::uint64_t id;
    std::size_t offset;
    std::size_t length;
    RecordBox box;
    bool residue;
  };
  void Clear() {
    m_bytes.clear();
    m_items.clear();
  }
  void Add(std::uint64_t id, const std::uint8_t* record, std::size_t length, const RecordBox& box,
           bool residue);
  const std::vector<Item>& Items() const { return m_items; }
  std::uint8_t* Bytes(const Item& item) { return m_bytes.data() + item.offset; }
  const std::uint8_t* Bytes(const Item& item) const { return m_bytes.data() + item.offset; }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::vector<Item> m_items;
};

// The box of a record whose origin fields are set.
RecordBox BoxOf(const std::uint8_t* record, Chain& scratch);

// The output buffer: finished records in the order their tiles emitted
// them, each with its centre line's bounding box in image pixels, so that
// the flush and the hand-over decode only the records near a tile. When a
// record does not fit, the oldest records are written to the file early;
// memory stays fixed and no stroke is lost.
class OutputBuffer {
 public:
  static constexpr std::size_t kBytes = 6000000;

  explicit OutputBuffer(converters::RawVectorWriter& writer);
  // Appends a record whose state is 0 and whose origin fields hold its
  // tile's left column and bottom row.
  void Append(const std::uint8_t* record, std::size_t bytes, const RecordBox& box,
              std::uint64_t id);
  // Start of a tile: writes out what is final, then takes out of the buffer
  // every stroke with a centre point inside the tile, into `taken`, and
  // builds each into the engine's current list when an engine is given.
  void FlushAndHandOver(bool firstInRow, int left, int top, RecordBlock& taken, TileEngine* engine);
  // The live strokes whose boxes meet the tile, in buffer order, copied into
  // `near` (taking none).
  void StrokesNear(int left, int top, RecordBlock& near) const;
  // Writes every live record, in buffer order.
  void WriteAll();
  std::size_t Used() const { return m_used; }

 private:
  struct Entry {
    int offset;
    int length;
    RecordBox box;
    std::uint64_t id;
    bool residue;
    bool live;
  };
  void Write(Entry& e);
  void Compact();
  ZeroedBuffer<std::uint8_t> m_bytes;
  std::size_t m_used = 0;
  std::size_t m_deletedBytes = 0;
  std::vector<Entry> m_entries;
  std::size_t m_firstLive = 0;
  converters::RawVectorWriter& m_writer;
  Chain m_chain;
  std::vector<std::uint8_t> m_fileRecord;
};

// The rrr.vrt base width of an ordinary stroke: the tracer measures widths
// between the white pixels on either side of a line, one pixel more than
// the line's black width; the file holds the black width.
int FileBaseWidth(int tracedBaseWidth);

}  // namespace tracer
