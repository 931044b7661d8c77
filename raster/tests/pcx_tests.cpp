// PCX: header checks, the run coding of rows (runs that continue into the
// next row, a count byte at the end of a read chunk), writing and reading
// back every depth, and files that must be refused.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/pcx_codec.h"
#include "raster/pcx_image.h"
#include "raster/pcx_writer.h"
#include "raster/tests/save_raster_fixtures.h"

namespace raster {
namespace {

using testing::Picture;

// The defaults describe an 8-bit, one-plane, run-length coded header, so a case names just the
// fields it changes. The limits are inclusive: xMin 10 and xMax 109 give 100 columns.
struct HeaderFields {
  std::uint8_t manufacturer = 10;
  std::uint8_t encoding = 1;
  std::uint8_t bpp = 8;
  std::uint8_t planes = 1;
  std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::uint16_t resolution = 200;
  std::uint16_t bytesPerLine = 0;
};

// Lays the fields out by hand, 16-bit values low byte first: xMax 300 (0x012C) puts 0x2C at offset
// 8 and 0x01 at offset 9. Bytes not set here stay 0. Nothing is checked, so that contradictory
// headers can be built for the refusal tests.
std::vector<std::uint8_t> PcxHeaderBytes(const HeaderFields& f) {
  std::vector<std::uint8_t> h(kPcxHeaderBytes, 0);
  auto put16 = [&h](std::size_t at, unsigned v) {
    h[at] = static_cast<std::uint8_t>(v);
    h[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  h[0] = f.manufacturer;
  h[1] = 5;
  h[2] = f.encoding;
  h[3] = f.bpp;
  put16(4, f.xMin);
  put16(6, f.yMin);
  put16(8, f.xMax);
  put16(10, f.yMax);
  put16(12, f.resolution);
  put16(14, f.resolution);
  h[65] = f.planes;
  put16(66, f.bytesPerLine);
  return h;
}

// An 8-bit PCX file of the given header and coded data.
std::string WriteCodedPcx(const platform::testing::ScopedDir& dir, const std::string& name,
                          const HeaderFields& fields, const std::vector<std::uint8_t>& coded) {
  // The coded data follows the header directly and no palette is added after it, so these files
  // end with their last coded byte.
  std::vector<std::uint8_t> bytes = PcxHeaderBytes(fields);
  bytes.insert(bytes.end(), coded.begin(), coded.end());
  std::string path = dir.File(name);
  // EXPECT_TRUE, because the ASSERT_ macros return without a value and do not compile in a
  // function that returns a string.
  EXPECT_TRUE(platform::WriteFileAtomically(path, bytes));
  return path;
}

TEST(PcxHeader, ChecksWhatTheReaderNeeds) {
  struct Case {
    const char* name;
    HeaderFields fields;
    PcxHeaderCheck expected;
  };
  // The offset origin has 109 - 10 + 1 = 100 columns, which need 13 bytes at 1 bit, so 14 is
  // enough. In the refused cases, xMax 65535 makes 65536 columns, one more than 16 bits hold,
  // although 8192 bytes would fit them; and 100 pixels of 4 bits need 50 bytes where the header
  // gives 49.
  const Case cases[] = {
      {"8-bit 100 x 50",
       {.bpp = 8, .xMax = 99, .yMax = 49, .bytesPerLine = 100},
       PcxHeaderCheck::kOk},
      {"offset origin",
       {.bpp = 1, .xMin = 10, .yMin = 5, .xMax = 109, .yMax = 54, .bytesPerLine = 14},
       PcxHeaderCheck::kOk},
      {"not a PCX",
       {.manufacturer = 9, .xMax = 9, .yMax = 9, .bytesPerLine = 10},
       PcxHeaderCheck::kMalformed},
      {"not run-length",
       {.encoding = 0, .xMax = 9, .yMax = 9, .bytesPerLine = 10},
       PcxHeaderCheck::kMalformed},
      {"three planes",
       {.planes = 3, .xMax = 9, .yMax = 9, .bytesPerLine = 10},
       PcxHeaderCheck::kColored},
      {"24 bits", {.bpp = 24, .xMax = 9, .yMax = 9, .bytesPerLine = 30}, PcxHeaderCheck::kColored},
      {"2 bits", {.bpp = 2, .xMax = 9, .yMax = 9, .bytesPerLine = 4}, PcxHeaderCheck::kMalformed},
      {"no planes",
       {.planes = 0, .xMax = 9, .yMax = 9, .bytesPerLine = 10},
       PcxHeaderCheck::kMalformed},
      {"Xmax below Xmin",
       {.xMin = 20, .xMax = 10, .yMax = 9, .bytesPerLine = 10},
       PcxHeaderCheck::kMalformed},
      {"Ymax below Ymin",
       {.yMin = 20, .xMax = 9, .yMax = 10, .bytesPerLine = 10},
       PcxHeaderCheck::kMalformed},
      {"width beyond 16 bits",
       {.bpp = 1, .xMax = 65535, .yMax = 9, .bytesPerLine = 8192},
       PcxHeaderCheck::kMalformed},
      {"bytes per line too small",
       {.bpp = 4, .xMax = 99, .yMax = 9, .bytesPerLine = 49},
       PcxHeaderCheck::kMalformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcxHeader header;
    EXPECT_EQ(ParsePcxHeader(PcxHeaderBytes(c.fields), header), c.expected);
  }
  PcxHeader header;
  // These fields make an acceptable header, so with just its first 100 bytes passed on, the
  // refusal can come from the length alone.
  auto bytes = PcxHeaderBytes({.xMax = 9, .yMax = 9, .bytesPerLine = 10});
  EXPECT_EQ(ParsePcxHeader(std::span(bytes).first(100), header), PcxHeaderCheck::kMalformed);
}

TEST(PcxCoding, EncodesRunsWithinTheRow) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> coded;
  };
  // A count byte is 0xC0 plus the run length, at most 63. So 100 splits into 63 (0xFF) and 37
  // (0xE5), and 64 into 63 and 1; that last byte is coded as a run of one (0xC1) even though 5
  // could stand alone. Values from 192 up must have a count byte, or they would be taken for one.
  std::vector<std::uint8_t> hundred(100, 0x42);
  std::vector<std::uint8_t> sixtyFour(64, 5);
  const Case cases[] = {
      {"a single byte from 192 up", {200}, {0xC1, 0xC8}},
      {"a single byte below 192", {191}, {191}},
      {"three equal bytes", {7, 7, 7}, {0xC3, 0x07}},
      {"a run of 100", hundred, {0xFF, 0x42, 0xE5, 0x42}},
      {"a run of 64", sixtyFour, {0xFF, 5, 0xC1, 5}},
      {"mixed", {1, 2, 2, 255, 3}, {1, 0xC2, 2, 0xC1, 255, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out;
    EncodePcxRow(c.row, out);
    EXPECT_EQ(out, c.coded);
  }
}

// Coded streams whose runs do not stop at the row end, decoded by the scan
// and by random row reads.
TEST(PcxCoding, RunsContinueIntoTheNextRows) {
  platform::testing::ScopedDir dir;
  struct Case {
    const char* name;
    std::uint16_t bytesPerLine;
    std::uint16_t height;
    std::vector<std::uint8_t> coded;
    std::vector<std::uint8_t> decoded;  // all rows, one after the other
    // Per row, how many bytes of the run at the row's start were already used up by earlier rows;
    // 0 when the row starts with a fresh code.
    std::vector<std::uint16_t> carry;
  };
  std::vector<Case> cases;
  {
    // Rows of 50 bytes; a run of 40 white bytes starts 10 bytes before the end
    // of row 5, so row 6 begins at its count byte with carry 10.
    Case c{"run of 40 over rows 5 and 6", 50, 8, {}, {}, std::vector<std::uint16_t>(8, 0)};
    // The values stay below 190 and neighbours differ, so each is its own code and the coded and
    // decoded bytes agree. 290 bytes are five full rows and 40 bytes of row 5.
    for (int i = 0; i < 290; ++i) {
      c.coded.push_back(static_cast<std::uint8_t>(i % 190));
      c.decoded.push_back(static_cast<std::uint8_t>(i % 190));
    }
    // 0xE8 is 0xC0 + 40. The run fills bytes 290 to 329, and row 6 starts at byte 300, so 30 of
    // its bytes are left for that row.
    c.coded.insert(c.coded.end(), {0xE8, 0xFF});
    c.decoded.insert(c.decoded.end(), 40, 0xFF);
    // The last 70 bytes complete the picture: 290 + 40 + 70 = 400 = 8 rows of 50.
    for (int i = 0; i < 70; ++i) {
      c.coded.push_back(static_cast<std::uint8_t>(i + 1));
      c.decoded.push_back(static_cast<std::uint8_t>(i + 1));
    }
    c.carry[6] = 10;
    cases.push_back(c);
  }
  {
    // Rows of 2 bytes: one run of 63 covers 31 rows and a half.
    Case c{"run of 63 over 32 rows", 2, 33, {0xFF, 0x11, 0x01, 0x02, 0x03}, {}, {}};
    // 63 bytes of the run and 3 single ones make 66, or 33 rows of 2. Row 31 takes the last 0x11
    // together with 0x01.
    c.decoded.assign(63, 0x11);
    c.decoded.insert(c.decoded.end(), {0x01, 0x02, 0x03});
    // Row y starts 2 * y bytes into the run. Row 31 still starts inside it, at 62; row 32 starts
    // at the code 0x02 and carries nothing.
    for (int y = 0; y < 33; ++y) c.carry.push_back(static_cast<std::uint16_t>(y < 32 ? 2 * y : 0));
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limits are inclusive, hence the - 1. The subtraction yields an int, which braces refuse
    // to narrow without the cast.
    HeaderFields fields{.bpp = 8,
                        .xMax = static_cast<std::uint16_t>(c.bytesPerLine - 1),
                        .yMax = static_cast<std::uint16_t>(c.height - 1),
                        .bytesPerLine = c.bytesPerLine};
    std::string path = WriteCodedPcx(dir, "runs.pcx", fields, c.coded);
    platform::UniqueFd fd = platform::OpenForReading(path);
    PcxHeader header;
    ASSERT_EQ(ParsePcxHeader(PcxHeaderBytes(fields), header), PcxHeaderCheck::kOk);
    PcxRowIndex index;
    std::vector<std::uint8_t> scanned;
    // Rows are appended as they arrive, so the comparison below checks their order and number as
    // well as their bytes.
    ASSERT_TRUE(ScanPcxRows(fd.Get(), header, index, [&](std::uint32_t, const std::uint8_t* row) {
      scanned.insert(scanned.end(), row, row + c.bytesPerLine);
      return true;
    }));
    EXPECT_EQ(scanned, c.decoded);
    EXPECT_EQ(index.carry, c.carry);

    CPcxImage image;
    ASSERT_EQ(image.Open(path), 1);
    // Backwards, so that every row starts from its index entry.
    std::vector<std::uint8_t> row(c.bytesPerLine);
    // The test reads y before the decrement, so the body sees height - 1 down to 0. A condition of
    // y >= 0 would not end the loop, as y is unsigned.
    for (std::uint32_t y = c.height; y-- > 0;) {
      ASSERT_EQ(image.ReadRow(y, row.data()), 1);
      std::vector<std::uint8_t> expected(c.decoded.begin() + y * c.bytesPerLine,
                                         c.decoded.begin() + (y + 1) * c.bytesPerLine);
      EXPECT_EQ(row, expected) << "row " << y;
    }
  }
}

TEST(PcxCoding, CountByteAtTheEndOfAReadChunk) {
  // The coded data starts at offset 128 and is read in chunks of 61440
  // bytes: the count byte of a run is the chunk's last byte, its value the
  // first byte of the next chunk.
  platform::testing::ScopedDir dir;
  const std::uint16_t width = 1000;
  const std::uint16_t height = 62;
  std::vector<std::uint8_t> coded;
  std::vector<std::uint8_t> decoded;
  // Single-byte codes, all below 192, fill the chunk up to its last byte but one.
  for (std::size_t i = 0; i < kPcxChunkBytes - 1; ++i) {
    coded.push_back(static_cast<std::uint8_t>(i % 191));
    decoded.push_back(static_cast<std::uint8_t>(i % 191));
  }
  // A run of five. Its value 0xF0 would itself pass for a count byte (a run of 48), so a reader
  // that lost its place at the chunk border would give different pixels.
  coded.insert(coded.end(), {0xC5, 0xF0});
  decoded.insert(decoded.end(), 5, 0xF0);
  // 61439 + 5 bytes are decoded so far; 556 more complete the 62 rows of 1000. Values below 7 need
  // no count byte.
  while (decoded.size() < std::size_t{width} * height) {
    coded.push_back(static_cast<std::uint8_t>(decoded.size() % 7));
    decoded.push_back(static_cast<std::uint8_t>(decoded.size() % 7));
  }
  // With bytesPerLine equal to the width the rows have no pad bytes, so the pixels read back can
  // be compared with the decoded bytes one for one.
  HeaderFields fields{.bpp = 8, .xMax = width - 1, .yMax = height - 1, .bytesPerLine = width};
  std::string path = WriteCodedPcx(dir, "chunk.pcx", fields, coded);

  CPcxImage image;
  ASSERT_EQ(image.Open(path), 1);
  Picture read = testing::ReadBack(image);
  ASSERT_EQ(read.values.size(), decoded.size());
  EXPECT_EQ(read.values, decoded);
}

TEST(PcxFile, WrittenImagesReadBackExactly) {
  platform::testing::ScopedDir dir;
  struct Case {
    const char* name;
    std::uint32_t width, height;
    int bpp;
    std::uint16_t bytesPerLine;
  };
  // bytesPerLine is the row's bytes rounded up to an even number: 75 pixels of 4 bits take 37.5
  // bytes and so 38, and 301 bytes become 302.
  const Case cases[] = {
      {"1 bit, width 100 (13 data bytes and a pad byte)", 100, 37, 1, 14},
      {"1 bit, whole bytes", 64, 30, 1, 8},
      {"4 bits, odd width", 75, 40, 4, 38},
      {"8 bits, odd width", 301, 33, 8, 302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = testing::Drawing(c.width, c.height, c.bpp);
    picture.resolution = 299.5;
    std::string path = dir.File("out.pcx");
    // Must exist before the write, so that a message shown during it would be recorded.
    platform::ScriptedResponder responder;
    ASSERT_EQ(WritePcx(path, picture.Source()), 1);
    EXPECT_TRUE(responder.Texts().empty());

    CPcxImage image;
    ASSERT_EQ(image.Open(path), 1);
    EXPECT_EQ(image.Header().bytesPerLine, c.bytesPerLine);
    EXPECT_EQ(image.Header().horizontalResolution, 300);  // rounded half up
    EXPECT_EQ(image.Header().paletteInfo, c.bpp == 1 ? 1 : 2);
    EXPECT_EQ(testing::FirstDifference(testing::ReadBack(image), picture), "");
    EXPECT_EQ(image.GetFileSize(), platform::FileSize(path).value_or(0));

    // The palette: white as entry 1 of a 1-bit file, a gray ramp otherwise.
    auto bytes = platform::ReadWholeFile(path).value();
    if (c.bpp == 1) {
      // The header palette starts at offset 16 with three bytes per entry, so entry 0 is at 16 and
      // entry 1 at 19.
      EXPECT_EQ(bytes[19], 0xFF);
      EXPECT_EQ(bytes[16], 0x00);
    } else {
      // Has to stop the test before the subtraction, which would wrap around for a shorter file.
      // The 769 bytes are the marker 12 and 256 entries of three bytes; entry 200 begins 1 + 600
      // bytes in.
      ASSERT_GE(bytes.size(), 769u);
      std::size_t palette = bytes.size() - 769;
      EXPECT_EQ(bytes[palette], 12);
      EXPECT_EQ(bytes[palette + 1 + 3 * 200], 200);
      if (c.bpp == 4) {
        EXPECT_EQ(bytes[16 + 3 * 15], 255);  // header entry 15 = 17 * 15
      }
    }
  }
}

TEST(PcxFile, BadFilesAreRefusedWithTheirMessage) {
  platform::testing::ScopedDir dir;
  const std::string cantLoad = platform::LoadString(platform::IDS_CANT_LOAD_PCX);
  const std::string colored = platform::LoadString(platform::IDS_COLORED_IMAGE);
  // 0x11 is below 0xC0, so these are 200 single bytes: two rows of 100 where the "rows missing"
  // header announces ten.
  std::vector<std::uint8_t> someRows(200, 0x11);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string message;  // empty: no message
  };
  auto withData = [](HeaderFields f, std::vector<std::uint8_t> data) {
    std::vector<std::uint8_t> bytes = PcxHeaderBytes(f);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
  };
  // 0xC2 announces two equal bytes, but the file ends before their value. The tall case announces
  // 65535 rows of 100 bytes with nothing after the header.
  const Case cases[] = {
      {"shorter than a header", std::vector<std::uint8_t>(60, 10), cantLoad},
      {"rows missing at the end", withData({.xMax = 99, .yMax = 9, .bytesPerLine = 100}, someRows),
       cantLoad},
      {"a run's value byte missing", withData({.xMax = 1, .yMax = 0, .bytesPerLine = 2}, {0xC2}),
       cantLoad},
      {"Xmax below Xmin", withData({.xMin = 5, .xMax = 4, .yMax = 1, .bytesPerLine = 2}, someRows),
       cantLoad},
      {"bytes per line too small", withData({.xMax = 99, .yMax = 1, .bytesPerLine = 10}, someRows),
       cantLoad},
      {"hostile height, no data", withData({.xMax = 99, .yMax = 65534, .bytesPerLine = 100}, {}),
       cantLoad},
      {"colour planes", withData({.planes = 3, .xMax = 9, .yMax = 1, .bytesPerLine = 10}, someRows),
       colored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File("bad.pcx");
    ASSERT_TRUE(platform::WriteFileAtomically(path, c.bytes));
    platform::ScriptedResponder responder;
    CPcxImage image;
    EXPECT_EQ(image.Open(path), 0);
    // The whole list is compared, so a second message for the same file would fail as well.
    EXPECT_EQ(responder.Texts(), std::vector<std::string>{c.message});
  }
  // A file that does not exist is refused too, but without a message.
  platform::ScriptedResponder responder;
  CPcxImage missing;
  EXPECT_EQ(missing.Open(dir.File("none.pcx")), 0);
  EXPECT_TRUE(responder.Texts().empty());
}

}  // namespace
}  // namespace raster
