// Stroke records (the byte layout of an rrr.vrt record), their end records,
// the two alternating stroke lists of a tile, and building a record from a
// chain and decoding it back.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "converters/frame/record_coding.h"
#include "converters/tracer/chain.h"
#include "converters/tracer/zeroed_buffer.h"

namespace tracer {

// Marks of records and ends (little-endian words).
constexpr std::uint16_t kMarkDeleted = converters::kDeletedState;  // "xx"
constexpr std::uint16_t kMarkHandled = converters::kHandledState;  // "11"
constexpr std::uint16_t kMarkClosed = converters::kClosedMark;     // "CC"
constexpr std::uint16_t kMarkNoLink = 0x4e4e;                      // "NN"
constexpr std::uint16_t kMarkNoLinkLow = 0x6e6e;                   // "nn"

// Field access of a record in a byte buffer (offsets of the record layout).
class StrokeRecord {
 public:
  static constexpr int kHeaderBytes = 48;  // 32-byte header and the first point
  static constexpr int kPointBytes = 4;
  static constexpr std::uint32_t kTagStroke = 0x50505050;   // "PPPP"
  static constexpr std::uint32_t kTagResidue = 0x70707070;  // "pppp"

  explicit StrokeRecord(std::uint8_t* at) : m_p(at) {}
  std::uint8_t* Bytes() const { return m_p; }

  std::uint32_t Tag() const { return U32(0); }
  bool IsResidue() const { return Tag() == kTagResidue; }
  int Length() const { return U16(4); }
  int PointCount() const { return (Length() - kHeaderBytes) / kPointBytes + 1; }
  int BaseWidth() const { return U16(6); }
  std::uint16_t StartMark() const { return U16(10); }
  bool Closed() const { return U16(12) == kMarkClosed; }
  std::uint16_t State() const { return U16(14); }
  void SetState(std::uint16_t v) { Put16(14, v); }
  bool Deleted() const { return State() == kMarkDeleted; }
  int StartEnd() const { return int(U32(16) / 80); }
  // The end references count in units of an end record (80 bytes), the
  // finish end being the one after the start end.
  int FinishEnd() const { return int(U32(20) / 80); }
  void SetEnds(int startIndex) {
    Put32(16, std::uint32_t(startIndex) * 80u);
    Put32(20, std::uint32_t(startIndex + 1) * 80u);
  }
  int Quality() const { return U16(30); }
  int OriginX() const { return static_cast<std::int16_t>(U16(44)); }
  int OriginY() const { return static_cast<std::int16_t>(U16(46)); }
  void SetOrigin(int x, int y) {
    Put16(44, std::uint16_t(x));
    Put16(46, std::uint16_t(y));
  }

  std::uint16_t U16(int at) const { return std::uint16_t(m_p[at] | (m_p[at + 1] << 8)); }
  std::uint32_t U32(int at) const {
    return std::uint32_t(U16(at)) | (std::uint32_t(U16(at + 2)) << 16);
  }
  void Put16(int at, std::uint16_t v) {
    m_p[at] = std::uint8_t(v & 0xFF);
    m_p[at + 1] = std::uint8_t(v >> 8);
  }
  void Put32(int at, std::uint32_t v) {
    Put16(at, std::uint16_t(v & 0xFFFF));
    Put16(at + 2, std::uint16_t(v >> 16));
  }

 private:
  std::uint8_t* m_p;
};

// Centre of a chain point, eighths.
struct Point8 {
  int x = 0;
  int y = 0;
};

// Radii of end circles and bridges, eighths of a pixel. An end that no
// circle through its last points fits (or whose circle is wider than this)
// carries kStraightEndRadius; linking and bridging take every radius from
// kStraightFromRadius (2000 pixels) up as a straight line.
constexpr double kStraightEndRadius = 320000;
constexpr double kStraightFromRadius = 16000;

// One end of a stroke: where it is, where it points and how it curves, and
// the link that the linking passes record for it.
struct StrokeEnd {
  int record = -1;  // byte offset of the owning record in its list
  int pointCount = 0;
  int baseWidth = 8;
  bool isStart = false;
  int direction = 0;  // code pointing out of the stroke
  int k1 = 3, k2 = 3, k3 = 3;
  int elongation = 0;  // 8 n / base width
  int partner = -1;    // linked end (index in the same list)
  int strength = 0;
  int bridge = 0;  // 1 straight, 2 arc
  Point8 end;      // end point, corrected onto the end circle
  Point8 back1;    // centre of the point k1 back
  Point8 back2;    // centre of the point k2 back
  Point8 back16;   // the point n/16 + 1 back, projected onto the end circle
  Point8 back3Half;
  Point8 back3;
  double radius = kStraightEndRadius;  // of the end circle
  Point8 circleCentre;
  Point8 bridgeCentre;       // of an arc bridge chosen by linking
  int irregularityK3 = 512;  // width irregularity over the last k3 points
  int irregularityK1 = 512;  // the same over the last k1 points
  int quality = 0;
  int trim = 0;            // points to cut from this end before a join
  std::uint16_t mark = 0;  // "NN"/"nn": never link
  bool junction = false;   // the end stops at a junction
};

// A tile's stroke list: packed records with 32 zero bytes behind the last,
// and the end records of the strokes (two per stroke, start then finish).
class StrokeList {
 public:
  static constexpr std::size_t kRecordBytes = 1280000;
  static constexpr int kMaxEnds = 3200;

  StrokeList();
  void Clear();
  // True when a record of `bytes` bytes and its two ends fit.
  bool HasRoom(std::size_t bytes) const {
    return m_used + bytes + 32 <= kRecordBytes && m_endCount + 2 <= kMaxEnds;
  }
  // Appends a finished record (without ends); returns its offset, or -1 when
  // it does not fit.
  int Append(const std::uint8_t* record, std::size_t bytes);
  StrokeRecord At(int offset) { return StrokeRecord(m_bytes.data() + offset); }
  int Used() const { return static_cast<int>(m_used); }
  // Offset of the record after the one at `offset`.
  int Next(int offset) { return offset + At(offset).Length(); }
  int Records() const { return m_recordCount; }

  // After an in-place compaction: the bytes, records and ends kept.
  void Reset(std::size_t used, int records, int ends) {
    m_used = used;
    m_recordCount = records;
    m_endCount = ends;
    std::memset(m_bytes.data() + m_used, 0, 32);
  }

  StrokeEnd& End(int i) { return m_ends[static_cast<std::size_t>(i)]; }
  int EndCount() const { return m_endCount; }
  int AddEnd(const StrokeEnd& e);

 private:
  ZeroedBuffer<std::uint8_t> m_bytes;
  std::size_t m_used = 0;
  int m_recordCount = 0;
  // Written by AddEnd and compaction before they are read: zeroed memory
  // that costs nothing until a tile fills it.
  ZeroedBuffer<StrokeEnd> m_ends;
  int m_endCount = 0;
};

// A record built from a chain, before it is placed into a list or the output.
struct RecordScratch {
  converters::StrokeRecord record;  // the header; the points of a chain with a long step
  std::vector<std::uint8_t> bytes;  // the coded record
  RecordScratch() {
    record.points.reserve(converters::kMaxRecordPoints + 1);
    bytes.reserve(converters::RecordLength(converters::kMaxRecordPoints));
  }
};

struct BuildOptions {
  int baseWidth = 8;
  int quality = 0;
  bool residue = false;
  bool startUnlinkable = false;  // the start end gets the "ss" mark
  bool junctionAtStart = false;
  bool junctionAtFinish = false;
  int serial = -1;  // -1: take the next serial number; 0 for merged records
  int closed = -1;  // -1: the closed test decides
};

// Codes the chain as a record into `scratch` (converting to half pixels and
// inserting points where a side would move more than 7 half pixels). False
// when the record would exceed the points a record can hold. The chain is
// left as it was.
bool EncodeStroke(const Chain& chain, const BuildOptions& options, int serial,
                  RecordScratch& scratch);

// Reads a record into the chain (eighths, relative to the record's origin
// shifted by (-originShiftX, -originShiftY) pixels); reversed unless
// `storedOrder`. Centres are computed.
void DecodeStroke(StrokeRecord record, Chain& chain, bool storedOrder, int originShiftX = 0,
                  int originShiftY = 0);

// Points 0 ... k - 1 into `head` and n - k ... n - 1 into `tail` of a record
// as DecodeStroke in stored order gives them, centres computed, without
// decoding the points between (k at most kMaxEndPoints; a record shorter
// than k repeats its end points). Returns n, the number of points
// DecodeStroke gives.
constexpr int kMaxEndPoints = 5;
int DecodeEnds(StrokeRecord record, int k, ChainPoint* head, ChainPoint* tail);

// Computes one end record from the chain's last point, or from its first
// with `atStart` (as the reversed chain's last); centres computed.
void ComputeEnd(const Chain& chain, int baseWidth, StrokeEnd& end, bool atStart = false);

}  // namespace tracer
