// Stroke record coding: the delta bytes, the step limit, and records coded
// against bytes laid out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "converters/frame/record_coding.h"

namespace converters {
namespace {

// Checks how a stroke's points become record bytes and come back. ApplyStepLimit splits long moves
// until each fits a delta entry, AppendRecord codes the points and refuses moves that do not fit,
// and DecodeRecord rebuilds them by adding up the deltas. TwoPointBytes and TwoPointRecord hold
// the same stroke in both forms, so each direction is compared with bytes written by hand and not
// merely with the other direction. Side makes points that differ from the defaults in their
// coordinates only.
StrokePoint Side(int x1, int y1, int x2, int y2) {
  StrokePoint point;
  point.x1 = x1;
  point.y1 = y1;
  point.x2 = x2;
  point.y2 = y2;
  return point;
}

// Each nibble holds the step plus 8, with x in the high one: (3, -7) gives 11 and 1, hence 0xB1.
// The range is therefore -8 to +7.
TEST(StepByte, CodesSignedNibbles) {
  struct Case {
    int dx, dy;
    std::uint8_t byte;
  } cases[] = {{0, 0, 0x88}, {-8, 7, 0x0F}, {7, -8, 0xF0}, {-1, 1, 0x79}, {3, -7, 0xB1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    EXPECT_EQ(EncodeStepByte(c.dx, c.dy), c.byte);
    EXPECT_EQ(StepX(c.byte), c.dx);
    EXPECT_EQ(StepY(c.byte), c.dy);
  }
}

// A midpoint is (a + b + 1) >> 1 for each of the four coordinates, and one coordinate that moves
// too far splits all of them. In the last case y2 goes from 0 to -15: the midpoint -7 is near
// enough to 0 but 8 away from -15, so -11 goes in between.
TEST(StepLimit, InsertsRoundedUpMidpointsUntilEveryStepFits) {
  struct Case {
    const char* name;
    std::vector<StrokePoint> in;
    std::vector<StrokePoint> out;  // side points only
  } cases[] = {
      {"6 half pixels: none",
       {Side(0, 0, 0, 0), Side(6, -6, 6, 0)},
       {Side(0, 0, 0, 0), Side(6, -6, 6, 0)}},
      {"8 half pixels: one",
       {Side(0, 0, 0, 0), Side(8, 0, 0, 0)},
       {Side(0, 0, 0, 0), Side(4, 0, 0, 0), Side(8, 0, 0, 0)}},
      // (0 + -8 + 1) >> 1 = -4 (arithmetic shift rounds down), (0 + -9 + 1) >> 1 = -4.
      {"negative steps round up",
       {Side(0, 0, 0, 0), Side(-8, -9, 0, 0)},
       {Side(0, 0, 0, 0), Side(-4, -4, 0, 0), Side(-8, -9, 0, 0)}},
      // 0 → 20: mid 10 is still 10 away, so 5 goes in first, then 15 between 10 and 20.
      {"steps are tested again",
       {Side(0, 0, 0, 0), Side(20, 0, 0, 0)},
       {Side(0, 0, 0, 0), Side(5, 0, 0, 0), Side(10, 0, 0, 0), Side(15, 0, 0, 0),
        Side(20, 0, 0, 0)}},
      {"any side coordinate",
       {Side(0, 0, 0, 0), Side(1, 2, 3, -15)},
       {Side(0, 0, 0, 0), Side(1, 1, 2, -7), Side(1, 2, 3, -11), Side(1, 2, 3, -15)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StrokePoint> points = c.in;
    // The second argument caps the number of points; 1000 is far above what these cases need.
    ASSERT_TRUE(ApplyStepLimit(points, 1000));
    // Asserted, not expected, because the loop indexes both vectors by the same i.
    ASSERT_EQ(points.size(), c.out.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      EXPECT_EQ(points[i].x1, c.out[i].x1) << i;
      EXPECT_EQ(points[i].y1, c.out[i].y1) << i;
      EXPECT_EQ(points[i].x2, c.out[i].x2) << i;
      EXPECT_EQ(points[i].y2, c.out[i].y2) << i;
    }
  }
}

TEST(StepLimit, InsertedPointsTakeTheLaterNeighboursFieldsAndLimitHolds) {
  StrokePoint a = Side(0, 0, 0, 0);
  a.widthDelta = 1;
  a.mark = 7;
  StrokePoint b = Side(30, 30, 0, 0);
  b.widthDelta = 5;
  b.workWidthDelta = 4;
  b.mark = 9;
  std::vector<StrokePoint> points{a, b};
  ASSERT_TRUE(ApplyStepLimit(points, 1000));
  // 30 splits at 15, then 15 at 8 and 8 at 4. The step from 8 to 15 is 7 and stays whole, while 15
  // to 30 splits at 23 and again at 19.
  ASSERT_EQ(points.size(), 7u);  // 0, 4, 8, 15, 19, 23, 30
  // Starts at 1 because the first point keeps its own fields; the inserted points and the last
  // carry those of b.
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_LE(points[i].x1 - points[i - 1].x1, kStepLimit);
    EXPECT_EQ(points[i].widthDelta, 5);
    EXPECT_EQ(points[i].workWidthDelta, 4);
    EXPECT_EQ(points[i].mark, 9);
  }
}

TEST(StepLimit, RefusesToGrowBeyondTheLimitAndLeavesPointsAlone) {
  std::vector<StrokePoint> points{Side(0, 0, 0, 0), Side(1000, 0, 0, 0)};
  EXPECT_FALSE(ApplyStepLimit(points, 100));
  EXPECT_EQ(points.size(), 2u);
  EXPECT_TRUE(ApplyStepLimit(points, 1000));
  // Three halvings cut 1000 into 8 stretches of 125. Each needs 29 steps, since 63 takes 15 and 62
  // takes 14, so there are 232 steps and 233 points. That is also why the limit of 100 was
  // refused.
  EXPECT_EQ(points.size(), 233u);
}

// A two-point record laid out byte by byte.
std::vector<std::uint8_t> TwoPointBytes() {
  // Fields of 16 bits stand low byte first: 0x10, 0x27 is 0x2710, or 10000, and 0xF0, 0xFF is -16.
  // The length 52 is 48 bytes plus one delta entry of 4.
  return {
      'P',  'P',  'P',  'P',  52,   0,    16,   0,     // tag, L = 52, base width 16
      0,    0,    's',  's',  'C',  'C',  0,    0,     // 0, start mark, closure mark, state
      0x10, 0x20, 0,    0,    0x60, 0x20, 0,    0,     // end references
      0,    0,    0,    0,    42,   0,    0x10, 0x27,  // 0, serial 42, quality 10000
      100,  0,    40,   0,    104,  0,    0xFF, 0xFF,  // x1 100, y1 40, x2 104, y2 -1
      0xFE, 0xFF, 3,    0,    0,    2,    0xF0, 0xFF,  // width -2, work width 3, origin (512, -16)
      0x0F, 0x88, 0xFC, 0x5A,  // dx1 -8 dy1 +7, side 2 still, width -4, mark
  };
}

StrokeRecord TwoPointRecord() {
  StrokeRecord record;
  record.baseWidth = 16;
  record.startMark = kStartUnlinkableMark;
  record.closureMark = kClosedMark;
  record.startEndRef = 0x2010;
  record.finishEndRef = 0x2060;
  record.serial = 42;
  record.quality = 10000;
  record.originX = 512;
  record.originY = -16;
  StrokePoint first = Side(100, 40, 104, -1);
  first.widthDelta = -2;
  first.workWidthDelta = 3;
  // The first point plus the coded step: 100 - 8 = 92 and 40 + 7 = 47, with side 2 unchanged.
  StrokePoint second = Side(92, 47, 104, -1);
  second.widthDelta = -4;
  // A delta entry has a single width byte, here 0xFC, and decoding fills both width fields from
  // it. They must be equal for the record to survive both ways; the first point has a separate
  // field for each.
  second.workWidthDelta = -4;
  second.mark = 0x5A;
  record.points = {first, second};
  return record;
}

TEST(RecordCoding, CodesTheLayoutByteForByteBothWays) {
  std::vector<std::uint8_t> coded;
  ASSERT_TRUE(AppendRecord(TwoPointRecord(), coded));
  EXPECT_EQ(coded, TwoPointBytes());

  StrokeRecord decoded;
  ASSERT_TRUE(DecodeRecord(TwoPointBytes(), decoded));
  EXPECT_EQ(decoded, TwoPointRecord());

  std::vector<std::uint8_t> residue = TwoPointBytes();
  // Only the tag tells a residue stroke from the other kind; the rest of the layout is the same.
  std::fill_n(residue.begin(), 4, 'p');
  ASSERT_TRUE(DecodeRecord(residue, decoded));
  EXPECT_EQ(decoded.kind, StrokeKind::kResidue);
  // AppendRecord adds to the end of the vector, so the earlier bytes must go first.
  coded.clear();
  ASSERT_TRUE(AppendRecord(decoded, coded));
  EXPECT_EQ(coded, residue);
}

TEST(RecordCoding, LengthFollowsThePointCount) {
  // The largest count is included to show that its length still fits the 16-bit field.
  for (std::size_t n : {1u, 2u, 200u, static_cast<unsigned>(kMaxRecordPoints)}) {
    SCOPED_TRACE(n);
    StrokeRecord record;
    record.points.assign(n, Side(1, 2, 3, 4));
    std::vector<std::uint8_t> coded;
    ASSERT_TRUE(AppendRecord(record, coded));
    EXPECT_EQ(coded.size(), 48 + 4 * (n - 1));
    EXPECT_EQ(coded[4] | (coded[5] << 8), static_cast<int>(coded.size()));
    StrokeRecord decoded;
    ASSERT_TRUE(DecodeRecord(coded, decoded));
    EXPECT_EQ(decoded.points.size(), n);
  }
  EXPECT_EQ(RecordLength(200), 844u);
}

TEST(RecordCoding, RefusesWhatTheLayoutCannotHold) {
  struct Case {
    const char* name;
    std::vector<StrokePoint> points;
  } cases[] = {
      {"no points", {}},
      {"step of +8", {Side(0, 0, 0, 0), Side(0, 8, 0, 0)}},
      {"step of -9", {Side(0, 0, 0, 0), Side(0, 0, -9, 0)}},
      {"first point beyond 16 bits", {Side(32768, 0, 0, 0)}},
      {"too many points", std::vector<StrokePoint>(kMaxRecordPoints + 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrokeRecord record;
    record.points = c.points;
    // Starts with content so that a refusal can be seen to leave the output untouched, with no
    // half-written record behind the old bytes.
    std::vector<std::uint8_t> coded{1, 2, 3};
    EXPECT_FALSE(AppendRecord(record, coded));
    EXPECT_EQ(coded, (std::vector<std::uint8_t>{1, 2, 3}));
  }
  // A step of -8 is codable, though Tracer never writes one.
  StrokeRecord record;
  // The nibble reaches -8, one further down than the +7 it reaches upwards.
  record.points = {Side(0, 0, 0, 0), Side(-8, 0, 0, 0)};
  std::vector<std::uint8_t> coded;
  EXPECT_TRUE(AppendRecord(record, coded));
}

TEST(RecordCoding, ClampsWidthsThatDoNotFitTheByte) {
  StrokeRecord record;
  record.points = {Side(0, 0, 0, 0), Side(0, 0, 0, 0), Side(0, 0, 0, 0)};
  // The width byte of a delta entry is taken from workWidthDelta; widthDelta stays 0 here and
  // would give 0.
  record.points[1].workWidthDelta = 300;
  record.points[2].workWidthDelta = -300;
  std::vector<std::uint8_t> coded;
  ASSERT_TRUE(AppendRecord(record, coded));
  // Entries start at byte 48 and take 4 bytes each, with the width third, after the two step
  // bytes. 300 is held at 127 and -300 at -128, which is 0x80.
  EXPECT_EQ(coded[48 + 2], 127);
  EXPECT_EQ(coded[52 + 2], 0x80);
}

TEST(RecordCoding, DecodingRefusesTruncatedRecordsAndIgnoresPartialEntries) {
  std::vector<std::uint8_t> bytes = TwoPointBytes();
  StrokeRecord decoded;
  EXPECT_FALSE(DecodeRecord(std::span(bytes).first(51), decoded));
  // All 52 bytes are there, but a stated length below 48 cannot hold even the first point.
  bytes[4] = 47;
  EXPECT_FALSE(DecodeRecord(bytes, decoded));
  // L = 51: one whole point and three bytes of a delta entry.
  bytes[4] = 51;
  // The stated length decides: (51 - 48) / 4 gives no whole entry, and the byte beyond the length
  // is ignored.
  ASSERT_TRUE(DecodeRecord(bytes, decoded));
  EXPECT_EQ(decoded.points.size(), 1u);
}

}  // namespace
}  // namespace converters
