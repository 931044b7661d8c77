// The raw vector file: header fields, the record walk over untrusted lengths,
// centre decoding, and the writer against the reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "converters/frame/raw_vector_file.h"
#include "platform/files.h"
#include "platform/test_support.h"

namespace converters {
namespace {

// Builds raw vector files byte by byte and checks that the walker, the decoders and the writer
// agree on them. Put16 places the 16-bit fields, FileOfLengths strings records together by their
// length fields alone, and OnePoint lays out one decodable record. Walk turns what a RecordWalker
// yields into plain values that a test can compare with a list. The writer is tested through real
// files: records go out through its buffer, are flushed, and are then read back, walked and
// decoded.
void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  // The low byte comes first, and a negative value is stored in two's complement: -5 becomes 0xFB,
  // 0xFF.
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A file of a zero header and records of the given length fields, each
// record starting where the one before ends (tags are left zero: the walk
// reads lengths only, and a record of 4 bytes ends inside its own length field).
std::vector<std::uint8_t> FileOfLengths(const std::vector<int>& lengths) {
  std::vector<std::uint8_t> bytes(512, 0);
  std::size_t offset = bytes.size();
  for (int length : lengths) {
    // At least 6 bytes are made available from the record's start, so that the length field at
    // offset 4 fits even when the length itself is smaller.
    bytes.resize(std::max(bytes.size(), offset + static_cast<std::size_t>(std::max(length, 6))), 0);
    Put16(bytes, offset + 4, length);
    // The offset moves by the stated length, not by the bytes reserved. After a record of 4 at 552
    // the next starts at 556, so the length field of the first lies in the tag of the second.
    offset += static_cast<std::size_t>(length);
  }
  return bytes;
}

// One visited slot without its byte span, so that whole walks compare with ==.
struct Walked {
  std::size_t offset, length;
  RecordStatus status;
  bool operator==(const Walked&) const = default;
};

std::vector<Walked> Walk(const std::vector<std::uint8_t>& bytes) {
  std::vector<Walked> walked;
  RecordWalker walker(bytes);
  RecordSlot slot;
  while (walker.Next(slot)) {
    // Holds for every status: even a record whose length runs past the end may only hand out bytes
    // that are there.
    EXPECT_LE(slot.bytes.size(), bytes.size() - slot.offset);
    walked.push_back({slot.offset, slot.length, slot.status});
    // A walker that stopped advancing would loop here for ever. More slots than bytes ends the
    // loop, and the comparison in the test then fails.
    if (walked.size() > bytes.size()) break;
  }
  return walked;
}

TEST(RawVectorHeader, ReadsTheFieldsWhereTheyStand) {
  std::vector<std::uint8_t> bytes(600, 0);
  std::string path = "/work/$$$.rlc";
  std::copy(path.begin(), path.end(), bytes.begin());
  Put16(bytes, 0x100, 10);
  // The region fields are read as signed, while the window field set to 0xFFFF below must come
  // back as 65535.
  Put16(bytes, 0x102, -5);
  Put16(bytes, 0x104, 111);
  Put16(bytes, 0x106, 980);
  bytes[0x109] = 1;
  Put16(bytes, 0x10a, 640);
  Put16(bytes, 0x10c, 0xFFFF);
  Put16(bytes, 0x10e, 2000);
  Put16(bytes, 0x110, 3001);
  // The last header byte has no getter in this test; it is set so that the comparison after the
  // setters shows that it survives.
  bytes[0x1ff] = 0xAB;
  std::optional<RawVectorHeader> header = RawVectorHeader::FromBytes(bytes);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->RlcPath(), path);
  EXPECT_EQ(header->RegionLeft(), 10);
  EXPECT_EQ(header->RegionBottom(), -5);
  EXPECT_EQ(header->RegionRight(), 111);
  EXPECT_EQ(header->RegionTop(), 980);
  EXPECT_EQ(header->DoubleSizeShift(), 1);
  EXPECT_EQ(header->WindowX(), 640);
  EXPECT_EQ(header->WindowY(), 0xFFFF);
  EXPECT_EQ(header->Height(), 2000);
  EXPECT_EQ(header->Width(), 3001);

  // The setters write the same places and keep the other bytes.
  RawVectorHeader built = *header;
  built.SetRlcPath(path);
  built.SetRegion(10, -5, 111, 980);
  built.SetDoubleSize(true);
  built.SetWindowCentre(640, 0xFFFF);
  // The arguments are width, then height, but the file holds the height first, at 0x10e, and the
  // width at 0x110.
  built.SetImageSize(3001, 2000);
  // The copy already held these values, so setting them again must leave its bytes as they were.
  EXPECT_TRUE(std::equal(built.Bytes().begin(), built.Bytes().end(), bytes.begin()));

  EXPECT_FALSE(RawVectorHeader::FromBytes(std::span(bytes).first(511)));
}

// Writing cuts the path to 255 characters, while reading accepts a field with no zero in it and
// returns all 256.
TEST(RawVectorHeader, PathWithoutTerminatorAndOverlongPath) {
  RawVectorHeader header;
  header.SetRlcPath(std::string(300, 'a'));
  EXPECT_EQ(header.RlcPath(), std::string(255, 'a'));
  std::vector<std::uint8_t> bytes(512, 'b');
  EXPECT_EQ(RawVectorHeader::FromBytes(bytes)->RlcPath(), std::string(256, 'b'));
}

TEST(RecordWalker, WalksUntrustedLengthsWithoutLoopingOrOverreading) {
  using S = RecordStatus;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    std::vector<Walked> expected;
  } cases[] = {
      {"header only", FileOfLengths({}), {}},
      {"whole records", FileOfLengths({48, 52}), {{512, 48, S::kWhole}, {560, 52, S::kWhole}}},
      {"short records are walked over",
       FileOfLengths({40, 4, 47, 48}),
       {{512, 40, S::kTooShort},
        {552, 4, S::kTooShort},
        {556, 47, S::kTooShort},
        {603, 48, S::kWhole}}},
      {"a length below 4 ends the walk", FileOfLengths({48, 3, 48}), {{512, 48, S::kWhole}}},
      {"a zero length ends the walk",
       [] {
         auto f = FileOfLengths({0});
         auto more = FileOfLengths({48});
         // The second file's header is left out, so a whole record follows the zero length
         // directly; the walk must still stop before it.
         f.insert(f.end(), more.begin() + 512, more.end());
         return f;
       }(),
       {}},
      {"past the end ends the walk",
       [] {
         auto f = FileOfLengths({48, 100});
         // The second record claims 560 to 660 but the file now ends at 650. The slot is still
         // reported, with its stated length of 100, and is the last.
         f.resize(f.size() - 10);
         return f;
       }(),
       {{512, 48, S::kWhole}, {560, 100, S::kPastEnd}}},
      {"a tail too short for a length is no record",
       [] {
         auto f = FileOfLengths({48});
         // Four tag bytes and one byte of the length: a slot needs six bytes before its length can
         // be read.
         f.insert(f.end(), {'P', 'P', 'P', 'P', 48});
         return f;
       }(),
       {{512, 48, S::kWhole}}},
      {"shorter than the header", std::vector<std::uint8_t>(100, 0), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.file), c.expected);
  }
}

TEST(RawVectorFile, CountsEveryWalkedRecordAndRefusesAShortHeader) {
  // The records of 20 and 44 bytes are below the 48 of a whole record, yet they count, as the walk
  // steps over them.
  std::optional<RawVectorFile> file = RawVectorFile::FromBytes(FileOfLengths({48, 20, 44, 60}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->RecordCount(), 4u);
  EXPECT_FALSE(RawVectorFile::FromBytes(std::vector<std::uint8_t>(511, 0)));
  EXPECT_FALSE(RawVectorFile::Read("/nonexistent/rrr.vrt"));
}

TEST(RawVectorFile, ReadsAFileWhoseSizeIsNotKnownBeforehand) {
  // A pipe has no size when it is opened: the reader grows its buffer until
  // the writer's end, and gets every byte in order.
  platform::testing::ScopedDir dir;
  const std::string path = dir.File("rrr.vrt");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::vector<std::uint8_t> bytes = FileOfLengths(std::vector<int>(3000, 52));
  // Gives the repeated records varying content, so that lost or swapped pieces show up. It also
  // scrambles the length fields, which is harmless here because only the raw bytes are compared.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= static_cast<std::uint8_t>(i * 7);
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  // The reader sees the end of the data only when this descriptor is closed.
  std::thread writer([&] {
    platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CLOEXEC));
    platform::WriteAll(fd.Get(), bytes.data(), bytes.size());
  });
  std::optional<RawVectorFile> file = RawVectorFile::Read(path);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable would terminate the program.
  writer.join();
  ASSERT_TRUE(file);
  EXPECT_TRUE(std::equal(file->Bytes().begin(), file->Bytes().end(), bytes.begin(), bytes.end()));
}

// A record of one point laid out by hand, side points (x1, y1), (x2, y2), origin (ox, oy).
std::vector<std::uint8_t> OnePoint(int x1, int y1, int x2, int y2, int ox, int oy) {
  std::vector<std::uint8_t> record(48, 0);
  record[0] = 'P';
  Put16(record, 4, 48);
  Put16(record, 6, 8);
  Put16(record, 32, x1);
  Put16(record, 34, y1);
  Put16(record, 36, x2);
  Put16(record, 38, y2);
  Put16(record, 44, ox);
  Put16(record, 46, oy);
  return record;
}

// With double size the sum is halved but the origin shift comes off in full: 4504 halves to 2252,
// and 2252 - 1000 = 1252; likewise 160 halves to 80, and 80 - 8 = 72.
TEST(DecodeCentres, PlacesCentresInEighthsOfTheSingleSizeImage) {
  struct Case {
    const char* name;
    int shift, width, height;
    std::vector<std::uint8_t> record;
    CentrePoint expected;
  } cases[] = {
      // 2·(100 + 104) + 8·512 = 4504 eighths (563 pixels).
      {"single size", 0, 0, 0, OnePoint(100, 40, 104, 40, 512, 0), {4504, 160}},
      {"double size halves", 1, 0, 0, OnePoint(100, 40, 104, 40, 512, 0), {2252, 80}},
      // 4·⌊W/4⌋ = 4·250 = 1000 and 4·⌊H/4⌋ = 4·2 = 8 come off.
      {"origin shift", 0, 1003, 11, OnePoint(100, 40, 104, 40, 512, 0), {3504, 152}},
      {"halving after the shift", 1, 1003, 11, OnePoint(100, 40, 104, 40, 512, 0), {1252, 72}},
      // 2·(-1 + -1) = -4 halves to -2, 2·(-2 + -1) = -6 to -3.
      {"negative coordinates", 1, 0, 0, OnePoint(-1, -2, -1, -1, 0, 0), {-2, -3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawVectorHeader header;
    header.SetDoubleSize(c.shift == 1);
    header.SetImageSize(static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height));
    std::vector<CentrePoint> centres;
    ASSERT_TRUE(DecodeCentres(c.record, CentreFrame::FromHeader(header), centres));
    ASSERT_EQ(centres.size(), 1u);
    EXPECT_EQ(centres[0], c.expected);
  }
}

TEST(DecodeCentres, AddsTheNibblesOfEachDeltaEntry) {
  std::vector<std::uint8_t> record = OnePoint(10, 10, 20, 10, 0, 0);
  // 48 bytes for the first point and two delta entries of 4 bytes each.
  Put16(record, 4, 56);
  record.insert(record.end(), {0x0F, 0x88, 0, 0, 0xF8, 0x97, 0, 0});
  std::vector<CentrePoint> centres;
  ASSERT_TRUE(DecodeCentres(record, CentreFrame{}, centres));
  // Point 1: side 1 moves by (-8, +7); point 2: side 1 by (+7, 0), side 2 by (+1, -1).
  EXPECT_EQ(centres, (std::vector<CentrePoint>{{60, 40}, {44, 54}, {60, 52}}));
  // One byte less than the length field states, so the record is refused.
  EXPECT_FALSE(DecodeCentres(std::span(record).first(55), CentreFrame{}, centres));
}

TEST(RawVectorWriter, WritesWhatTheReaderReads) {
  platform::testing::ScopedDir dir;
  std::string path = dir.File("rrr.vrt");
  RawVectorHeader header;
  header.SetImageSize(800, 600);
  header.SetWindowCentre(300, 200);
  StrokeRecord stroke;
  stroke.kind = StrokeKind::kResidue;
  // Two points make a record of 52 bytes, and steps of 1 fit the delta nibbles.
  stroke.points = {StrokePoint{}, StrokePoint{1, 1, 1, 1, 0, 0, 3}};
  {
    platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    RawVectorWriter writer(fd.Get());
    ASSERT_TRUE(writer.WriteHeader(header));
    // Enough records to pass through the buffer several times.
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(writer.WriteRecord(stroke));
    std::vector<std::uint8_t> coded;
    ASSERT_TRUE(AppendRecord(stroke, coded));
    ASSERT_TRUE(writer.WriteRecordBytes(coded));
    // The length 52 fits in the low byte, so clearing that byte makes the field 0. The refusal
    // must neither write anything nor fail the writer: the flush below succeeds and the file holds
    // exactly 3001 records.
    coded[4] = 0;  // a length field that disagrees with the bytes
    EXPECT_FALSE(writer.WriteRecordBytes(coded));
    ASSERT_TRUE(writer.Flush());
  }
  std::optional<RawVectorFile> file = RawVectorFile::Read(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Header().Width(), 800);
  EXPECT_EQ(file->Header().WindowY(), 200);
  EXPECT_EQ(file->Bytes().size(), 512u + 3001u * 52u);
  RecordWalker walker = file->Walk();
  RecordSlot slot;
  std::size_t count = 0;
  StrokeRecord decoded;
  while (walker.Next(slot)) {
    ASSERT_EQ(slot.status, RecordStatus::kWhole);
    ASSERT_TRUE(DecodeRecord(slot.bytes, decoded));
    // The same object is decoded into each time, so equality also requires that no points pile up
    // from the record before.
    ASSERT_EQ(decoded, stroke);
    ++count;
  }
  EXPECT_EQ(count, 3001u);
}

TEST(RawVectorWriter, AFailedWriteFailsEveryLaterCall) {
  platform::testing::ScopedDir dir;
  std::string path = dir.File("rrr.vrt");
  platform::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  RawVectorWriter writer(fd.Get());
  // The limit of 100 is below the 512 bytes of the header, so the first flush cannot complete.
  platform::faults::FailWritesAfter(100, ENOSPC);
  ASSERT_TRUE(writer.WriteHeader(RawVectorHeader{}));  // buffered
  EXPECT_FALSE(writer.Flush());
  // With the fault removed, the failures below can come only from the state that the writer keeps.
  platform::faults::Clear();
  EXPECT_TRUE(writer.Failed());
  EXPECT_FALSE(writer.WriteHeader(RawVectorHeader{}));
  EXPECT_FALSE(writer.Flush());
}

}  // namespace
}  // namespace converters
