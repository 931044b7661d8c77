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
// without it (job or RLC file missing, internal error).
int RunTracer(TracerHost& host, const RunFiles& files = {});

// The output buffer: finished records in the order their tiles emitted
// them, each with its centre line's bounding box in image pixels, so that
// the flush and the hand-over decode only the records near a tile. When a
// record does not fit, the oldest records are written to the file early;
// memory stays fixed and no stroke is lost.
class OutputBuffer {
 public:
  static constexpr std::size_t kBytes = 6000000;

  explicit OutputBuffer(converters::RawVectorWriter& writer);
  // Appends a record (origin fields set to the tile's left column and
  // bottom row).
  void Append(const std::uint8_t* record, std::size_t bytes, int originX, int originY);
  // Start of a tile: writes out what is final and hands over to the tile
  // every stroke with a centre point inside it.
  void FlushAndHandOver(bool firstInRow, int left, int top, TileEngine& engine);
  // Writes every live record, in buffer order.
  void WriteAll();
  std::size_t Used() const { return m_used; }

 private:
  struct Entry {
    int offset;
    int length;
    double minX, maxX, minY, maxY;  // centre points, image pixels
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
