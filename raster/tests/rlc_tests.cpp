// RLC files: the run encoder, reading back bit for bit, hostile and
// truncated files, the vectorizer's single and double-size copies, and the
// run drawing at a scale.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/files.h"
#include "platform/image_dc.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/rlc_codec.h"
#include "raster/rlc_image.h"

namespace raster {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 1-bit picture written in rows of '#' (black) and '.' (white).
struct Picture {
  // In pixels. The byte rows alone cannot give it back, since widths 9 to 16 all pack into two
  // bytes.
  std::uint32_t width = 0;
  // Packed with the leftmost pixel in the top bit of byte 0; a clear bit is black and a set bit is
  // white.
  std::vector<Bytes> rows;

  // The first line sets the width, so there must be at least one line, and later lines must be at
  // least as long because line[x] is not range-checked.
  static Picture FromText(const std::vector<std::string>& text) {
    Picture picture;
    picture.width = static_cast<std::uint32_t>(text.at(0).size());
    for (const std::string& line : text) {
      // Rows start all white, padding included, and black pixels are then cleared bit by bit. With
      // width 10, column 9 is bit 0x40 of byte 1, and the low six bits of that byte stay 1.
      Bytes row((picture.width + 7) / 8, 0xFF);
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        if (line[x] == '#') row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
      }
      picture.rows.push_back(row);
    }
    return picture;
  }
  bool Black(std::uint32_t x, std::uint32_t y) const {
    return (rows[y][x / 8] & (0x80u >> (x % 8))) == 0;
  }
  // The callback captures this, so the picture must stay alive, at the same address, for as long
  // as the returned source is in use.
  RasterRowSource Source() const {
    RasterRowSource source;
    source.width = width;
    source.height = static_cast<std::uint32_t>(rows.size());
    source.bpp = 1;
    source.readRow = [this](std::uint32_t y, std::uint8_t* row) {
      std::copy(rows[y].begin(), rows[y].end(), row);
      return true;
    };
    return source;
  }
};

Bytes Encode(const Picture& picture, std::size_t row, bool doubleSize = false) {
  Bytes out;
  EncodeRlcRow(picture.rows[row].data(), picture.width, out, doubleSize);
  return out;
}

// Puts the high byte first, as RLC files store their words: 300 becomes 01 2C. Values above 65535
// would lose their upper bits.
Bytes Words(std::initializer_list<unsigned> words) {
  Bytes bytes;
  for (unsigned word : words) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word));
  }
  return bytes;
}

// A record is a run count followed by one pair per run, going left to right but measured from the
// right edge: a = width - 1 - last column, b = width - 1 - first column. Doubling turns a into 2a
// and b into 2b + 1, so both halves of the end pixels are covered.
TEST(RlcEncoder, RowRecords) {
  struct Case {
    const char* name;
    std::string row;
    Bytes single;
    Bytes doubled;
  };
  // Traced for the first row, width 10: columns 0-2 give a = 9 - 2 = 7 and b = 9 - 0 = 9, and
  // column 7 gives 2, 2. Doubled, these become 14, 19 and 4, 5.
  const Case cases[] = {
      {"runs at 0-2 and 7", "###....#..", Words({2, 7, 9, 2, 2}), Words({2, 14, 19, 4, 5})},
      {"all white", "..........", Words({0}), Words({0})},
      {"all black", "##########", Words({1, 0, 9}), Words({1, 0, 19})},
      {"last column", ".........#", Words({1, 0, 0}), Words({1, 0, 1})},
      {"across whole bytes", ".##################.", Words({1, 1, 18}), Words({1, 2, 37})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = Picture::FromText({c.row});
    EXPECT_EQ(Encode(picture, 0), c.single);
    EXPECT_EQ(Encode(picture, 0, true), c.doubled);
  }
}

TEST(RlcEncoder, PaddingBitsBeyondTheWidthAreIgnored) {
  Picture picture = Picture::FromText({"#........."});
  picture.rows[0][1] = 0x00;  // columns 8, 9 black, padding 10 … 15 black too
  // Column 0 gives 9, 9 and columns 8-9 give 0, 1. A run followed into the padding would end past
  // column 9, where a = width - 1 - last column drops below zero.
  EXPECT_EQ(Encode(picture, 0), Words({2, 9, 9, 0, 1}));
}

// Rows of every width around the 8- and 64-pixel words the encoder reads,
// sparse, dense and random, with garbage in the padding bits: the records
// are the runs of black pixels found one pixel at a time.
TEST(RlcEncoder, RecordsAreTheRunsOfBlackPixels) {
  // The fixed seed gives the same rows on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (std::uint32_t width : {1u, 2u, 7u, 8u, 9u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 2480u}) {
    for (unsigned density : {0u, 3u, 50u, 97u, 100u}) {
      SCOPED_TRACE(std::to_string(width) + " px, " + std::to_string(density) + " % black");
      Bytes row((width + 7) / 8, 0xFF);
      for (std::uint32_t x = 0; x < width; ++x) {
        if (random() % 100 < density) row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
      }
      if (width % 8 != 0) {
        // The unused low bits of the last byte: at width 9 this is 0xFF >> 1 = 0x7F, leaving the
        // top bit for column 8. The pixel bits keep their value and the rest become random.
        const unsigned padding = 0xFFu >> (width % 8);
        row.back() = static_cast<std::uint8_t>((row.back() & ~padding) | (random() & padding));
      }
      // Holds the place of the run count, which is known only after the scan and is filled in
      // below.
      Bytes expected = Words({0});
      unsigned runs = 0;
      // No increment in the header: a white pixel steps x by one, and a black one lets the inner
      // loop carry x to the column just past the run.
      for (std::uint32_t x = 0; x < width;) {
        if ((row[x / 8] & (0x80u >> (x % 8))) != 0) {
          ++x;
          continue;
        }
        std::uint32_t first = x;
        while (x < width && (row[x / 8] & (0x80u >> (x % 8))) == 0) ++x;
        // x is one past the run, so width - x equals width - 1 - last column. At width 8, a run at
        // 2-4 leaves x = 5 and gives 3, 5.
        Bytes pair = Words({width - x, width - 1 - first});
        expected.insert(expected.end(), pair.begin(), pair.end());
        ++runs;
      }
      expected[0] = static_cast<std::uint8_t>(runs >> 8);
      expected[1] = static_cast<std::uint8_t>(runs);
      Bytes out = {0xAB};  // appended to what the record buffer holds
      EncodeRlcRow(row.data(), width, out);
      ASSERT_EQ(out[0], 0xAB);
      EXPECT_EQ(Bytes(out.begin() + 1, out.end()), expected);
    }
  }
}

class RlcFileTest : public ::testing::Test {
 protected:
  // Writing again under the default name replaces the earlier file, so a test that needs two files
  // at once passes its own names. A failed write is recorded but does not stop the test; the path
  // is returned all the same.
  std::string Write(const Picture& picture, const std::string& name = "p.rlc") {
    std::string path = m_dir.File(name);
    EXPECT_EQ(WriteRlcFile(path, picture.Source()), RasterWriteStatus::kDone);
    return path;
  }
  std::string WriteBytes(const Bytes& bytes, const std::string& name = "raw.rlc") {
    std::string path = m_dir.File(name);
    EXPECT_TRUE(platform::WriteFileAtomically(path, bytes));
    return path;
  }
  // Compares pixel by pixel, so the padding bits are not checked here. A failed ASSERT returns
  // from this helper only, and the calling test goes on.
  static void ExpectRowsEqual(CRlcImage& image, const Picture& picture) {
    ASSERT_EQ(image.Width(), picture.width);
    ASSERT_EQ(image.Height(), picture.rows.size());
    Bytes row(image.RowBytes());
    for (std::uint32_t y = 0; y < image.Height(); ++y) {
      ASSERT_EQ(image.ReadRow(y, row.data()), 1);
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        ASSERT_EQ((row[x / 8] & (0x80u >> (x % 8))) == 0, picture.Black(x, y)) << x << "," << y;
      }
    }
  }
  platform::testing::ScopedDir m_dir;
};

// The density is the percentage of black pixels. Equal arguments give equal pictures, and the
// padding bits stay white.
Picture RandomPicture(std::uint32_t width, std::uint32_t height, unsigned seed, unsigned density) {
  std::mt19937 random(seed);
  Picture picture;
  picture.width = width;
  for (std::uint32_t y = 0; y < height; ++y) {
    Bytes row((width + 7) / 8, 0xFF);
    for (std::uint32_t x = 0; x < width; ++x) {
      if (random() % 100 < density) row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
    }
    picture.rows.push_back(row);
  }
  return picture;
}

TEST_F(RlcFileTest, ReadsBackExactlyThePixelsWritten) {
  struct Case {
    std::uint32_t width, height;
    unsigned density;
  };
  // The widths lie on both sides of a byte boundary. At 333x700 and 45 % black, a row has about
  // 333 * 0.45 * 0.55 = 82 runs, or some 330 bytes, so the whole file is far larger than the row
  // window.
  for (const Case& c : {Case{1, 3, 50}, Case{7, 5, 50}, Case{8, 9, 30}, Case{9, 4, 80},
                        Case{1000, 300, 2}, Case{333, 700, 45}, Case{20000, 3, 50}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Picture picture = RandomPicture(c.width, c.height, c.width + c.height, c.density);
    CRlcImage image;
    ASSERT_EQ(image.Open(Write(picture)), 1);
    ExpectRowsEqual(image, picture);
    // And again backwards, which moves the row window at every row.
    Bytes row(image.RowBytes());
    // The test comes before the decrement, so the body sees Height() - 1 down to 0 and the
    // unsigned counter never indexes a row after wrapping.
    for (std::uint32_t y = image.Height(); y-- > 0;) {
      ASSERT_EQ(image.ReadRow(y, row.data()), 1);
      // Whole bytes are compared here, so the reader must also deliver the padding bits as white
      // and RowBytes() must equal (width + 7) / 8.
      ASSERT_EQ(row, picture.rows[y]) << y;
    }
  }
}

TEST_F(RlcFileTest, AlternatingRowLongerThanTheWindowReads) {
  // 10000 runs: a record of 40002 bytes, more than the 32766-byte window.
  Picture picture;
  picture.width = 20000;
  // 0x55 has its even columns black and 0xAA its odd ones, four runs a byte: 2500 * 4 = 10000 runs
  // and 2 + 4 * 10000 = 40002 bytes. The white row between them, a bare count of zero, shows that
  // the reader finds its place again after an oversized record.
  picture.rows = {Bytes(2500, 0xFF), Bytes(2500, 0x55), Bytes(2500, 0xFF), Bytes(2500, 0xAA)};
  CRlcImage image;
  ASSERT_EQ(image.Open(Write(picture)), 1);
  EXPECT_EQ(image.RunCount(1), 10000);
  ExpectRowsEqual(image, picture);
}

TEST_F(RlcFileTest, TruncatedFileOpensWithTheRemainingRowsWhite) {
  Picture picture = Picture::FromText({"#..#", "####", ".##.", "#..."});
  auto bytes = platform::ReadWholeFile(Write(picture));
  ASSERT_TRUE(bytes);
  // 4 header bytes, then records of 10, 6, 6 and 6 bytes. Cut inside row 2's
  // pair, inside its count, and just before it.
  for (std::size_t cut :
       {std::size_t{4 + 10 + 6 + 3}, std::size_t{4 + 10 + 6 + 1}, std::size_t{4 + 10 + 6}}) {
    SCOPED_TRACE(cut);
    CRlcImage image;
    ASSERT_EQ(
        image.Open(WriteBytes(Bytes(bytes->begin(), bytes->begin() + static_cast<long>(cut)))), 1);
    EXPECT_TRUE(image.Truncated());
    // A row whose record is incomplete comes out wholly white, even when its count or part of its
    // pair is present. The rows before it are untouched.
    Picture expected = Picture::FromText({"#..#", "####", "....", "...."});
    ExpectRowsEqual(image, expected);
  }
  // A header promising far more rows than the data holds.
  Bytes many = Words({65535, 4});
  // One run with a = 0 and b = 3 fills all four columns of row 0, the only row with data.
  Bytes rows = Words({1, 0, 3});
  many.insert(many.end(), rows.begin(), rows.end());
  CRlcImage image;
  ASSERT_EQ(image.Open(WriteBytes(many)), 1);
  EXPECT_EQ(image.Height(), 65535u);
  Bytes row(1);
  ASSERT_EQ(image.ReadRow(0, row.data()), 1);
  // The four pixels clear the high bits and the low four are white padding, hence 0x0F. The last
  // row has no record and reads as white.
  EXPECT_EQ(row[0], 0x0F);
  ASSERT_EQ(image.ReadRow(65534, row.data()), 1);
  EXPECT_EQ(row[0], 0xFF);
}

// Unlike a file that ends early among its records, a file with a short header, a zero dimension or
// impossible runs must not open at all.
TEST_F(RlcFileTest, HostileFilesAreRefusedWithTheOpenMessage) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The words are height, width, then the record. At width 8 the largest b is 7, so 8 is out of
  // range. Pairs must fall from left to right: 0, 1 before 4, 5 is the wrong order, and 3, 5
  // before 1, 3 claims the same column twice.
  const Case cases[] = {
      {"empty file", {}},
      {"header cut", {0, 1, 0}},
      {"no rows", Words({0, 8})},
      {"no columns", Words({1, 0, 0})},
      {"pair beyond the width", Words({1, 8, 1, 0, 8})},
      {"a above b", Words({1, 8, 1, 5, 3})},
      {"pairs out of order", Words({1, 8, 2, 0, 1, 4, 5})},
      {"overlapping pairs", Words({1, 8, 2, 3, 5, 1, 3})},
      {"more runs than pixels", Words({1, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new responder for each case starts with an empty list, so the check below demands exactly
    // one message per refused file.
    platform::ScriptedResponder responder;
    CRlcImage image;
    EXPECT_EQ(image.Open(WriteBytes(c.bytes)), 0);
    EXPECT_EQ(responder.Texts(),
              std::vector<std::string>{platform::LoadString(platform::IDS_CANT_OPEN_FILE)});
  }
  platform::ScriptedResponder responder;
  CRlcImage missing;
  EXPECT_EQ(missing.Open(m_dir.File("missing.rlc")), 0);
  EXPECT_EQ(responder.Texts(),
            std::vector<std::string>{platform::LoadString(platform::IDS_CANT_OPEN_FILE)});
}

TEST_F(RlcFileTest, SingleSizeCopyIsTheFileAndDoubleSizeCoversTheDoubledPixels) {
  Picture picture = RandomPicture(77, 40, 5, 30);
  std::string source = Write(picture);
  CRlcImage image;
  ASSERT_EQ(image.Open(source), 1);

  ASSERT_EQ(image.WriteRlc(m_dir.File("single.rlc"), false), 1);
  EXPECT_EQ(platform::ReadWholeFile(m_dir.File("single.rlc")), platform::ReadWholeFile(source));

  ASSERT_EQ(image.WriteRlc(m_dir.File("double.rlc"), true), 1);
  auto doubled = platform::ReadWholeFile(m_dir.File("double.rlc"));
  ASSERT_TRUE(doubled);
  // The header keeps H and W; 2·H records of a picture 2·W wide follow.
  ASSERT_EQ(Bytes(doubled->begin(), doubled->begin() + 4), Words({40, 77}));
  // With the file's own width of 77, columns up to 153 would be refused as beyond the width.
  // Putting 80 and 154 in front lets the ordinary reader check the doubled records.
  Bytes withDoubledHeader = Words({80, 154});
  withDoubledHeader.insert(withDoubledHeader.end(), doubled->begin() + 4, doubled->end());
  CRlcImage big;
  ASSERT_EQ(big.Open(WriteBytes(withDoubledHeader, "big.rlc")), 1);
  Bytes row(big.RowBytes());
  for (std::uint32_t y = 0; y < 80; ++y) {
    ASSERT_EQ(big.ReadRow(y, row.data()), 1);
    for (std::uint32_t x = 0; x < 154; ++x) {
      // Each source pixel must fill a 2x2 block: doubled pixels (152, 78) to (153, 79) all answer
      // to source pixel (76, 39).
      ASSERT_EQ((row[x / 8] & (0x80u >> (x % 8))) == 0, picture.Black(x / 2, y / 2))
          << x << "," << y;
    }
  }
}

TEST_F(RlcFileTest, CopyOfATruncatedFileIsComplete) {
  Picture picture = Picture::FromText({"#..#", "####", ".##."});
  auto bytes = platform::ReadWholeFile(Write(picture));
  CRlcImage image;
  // Dropping two bytes removes the b of row 2's single pair, so that row's count and a are still
  // there but the row reads as white.
  ASSERT_EQ(image.Open(WriteBytes(Bytes(bytes->begin(), bytes->end() - 2))), 1);
  ASSERT_EQ(image.WriteRlc(m_dir.File("copy.rlc"), false), 1);
  CRlcImage copy;
  ASSERT_EQ(copy.Open(m_dir.File("copy.rlc")), 1);
  // The copy has a full record for the lost row too, an empty one, so it opens as an intact file
  // with the row white.
  EXPECT_FALSE(copy.Truncated());
  ExpectRowsEqual(copy, Picture::FromText({"#..#", "####", "...."}));
}

TEST_F(RlcFileTest, FailedWriteReportsAndLeavesNoFile) {
  Picture picture = RandomPicture(500, 200, 9, 20);
  CRlcImage image;
  ASSERT_EQ(image.Open(Write(picture)), 1);
  for (bool doubleSize : {false, true}) {
    platform::ScriptedResponder responder;
    // Armed after the source picture is written and opened, so that the fault hits the copy alone,
    // and cleared before the checks so that it does not reach the next pass or a later test.
    platform::faults::FailWritesAfter(100, ENOSPC);
    EXPECT_EQ(image.WriteRlc(m_dir.File("full.rlc"), doubleSize), 0);
    platform::faults::Clear();
    EXPECT_EQ(responder.Texts(),
              std::vector<std::string>{platform::LoadString(platform::IDS_NO_DISK_SPACE)});
    EXPECT_FALSE(platform::FileExists(m_dir.File("full.rlc")));
  }
}

// The drawn band as text, '#' for black, for the scale tests below.
std::vector<std::string> DrawText(CRlcImage& image, double scale, int width, int height) {
  // The fill is neither black nor white. Pixels count as '#' only when exactly black, so the fill
  // and drawn white both read as '.'.
  platform::Bitmap bitmap(width, height, platform::Rgb(255, 0, 255));
  {
    // The inner block ends the drawing context before the bitmap's pixels are read.
    platform::ImageDc dc(bitmap);
    // The last two arguments are the inclusive right and bottom edges, hence the - 1.
    image.Draw(dc, scale, 0, 0, width - 1, height - 1);
  }
  std::vector<std::string> text;
  for (int y = 0; y < height; ++y) {
    std::string line;
    for (int x = 0; x < width; ++x) line += bitmap.PixelAt(x, y) == platform::kBlack ? '#' : '.';
    text.push_back(line);
  }
  return text;
}

// Magnified views used to draw a run from its first block's left edge to its
// last block's left edge, with the rows centred on e·u: a two-pixel run was
// one pixel at 1:1, a dot a one-pixel sliver at 3:1, a row above TIFF's.
TEST_F(RlcFileTest, DrawingFromOneToOneUpCoversEachPixelsBlock) {
  const std::vector<std::string> text = {
      "...####..#.##...",
      "................",
      "##...........###",
  };
  CRlcImage image;
  ASSERT_EQ(image.Open(Write(Picture::FromText(text))), 1);
  EXPECT_EQ(DrawText(image, 1.0, 16, 3), text);
  std::vector<std::string> tripled = DrawText(image, 3.0, 48, 9);
  for (std::size_t y = 0; y < 9; ++y) {
    SCOPED_TRACE(y);
    std::string expected;
    // Source column c covers columns 3c to 3c + 2, and source row y / 3 repeats for three lines:
    // the dot at column 9 of row 0 becomes a 3x3 block at columns 27-29.
    for (char c : text[y / 3]) expected += std::string(3, c);
    EXPECT_EQ(tripled[y], expected);
  }
}

TEST_F(RlcFileTest, QuarterScaleSkipsRowsButKeepsLongRuns) {
  // Scale 0.25: p = 3, short runs (length ≤ 2) as single pixels, runs longer
  // than 8 on every row.
  std::vector<std::string> text(12, std::string(64, '.'));
  text[1].replace(0, 40, 40, '#');   // long, on a skipped row: kept, 0 … rnd(9.75)
  text[2].replace(0, 6, 6, '#');     // 6 pixels on a skipped row: dropped
  text[3].replace(20, 2, 2, '#');    // short, on a sampled row: one pixel at 5
  text[6].replace(32, 20, 20, '#');  // sampled row: 8 … rnd(12.75)
  CRlcImage image;
  ASSERT_EQ(image.Open(Write(Picture::FromText(text))), 1);
  EXPECT_EQ(DrawText(image, 0.25, 16, 3), (std::vector<std::string>{
                                              "###########.....",
                                              ".....#..........",
                                              "........######..",
                                          }));
}

}  // namespace
}  // namespace raster
