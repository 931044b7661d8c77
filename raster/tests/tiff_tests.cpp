// TIFF: the writer's tags and rows for every compression, strip size and
// inversion; reading both photometric conventions in both reading modes;
// resolutions; and files that must be refused without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/pcx_writer.h"
#include "raster/raster_factory.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_image.h"
#include "raster/tiff_reader.h"
#include "raster/tiff_writer.h"
#include "tiffio.h"

namespace raster {
namespace {

using testing::Picture;

// Checks the TIFF writer and reader against libtiff and against each other. Files from WriteTiff
// are examined twice, as raw tags through ReadTags and as pixels through CTiffImage, while
// WriteWithLibtiff makes input for the reader without using the writer under test. RawTiff builds
// files byte by byte for fields that libtiff would not write wrongly. Pixels are compared in the
// black-is-zero sense of Picture, so a file saved inverted is expected to read back as the
// complement computed here, White() minus the value: at 4 bits, 3 becomes 12.
Picture Complement(Picture picture) {
  for (std::uint8_t& v : picture.values) v = static_cast<std::uint8_t>(picture.White() - v);
  return picture;
}

// The zeros stay in place when the file can't be opened or a tag is absent, so a missing
// compression or resolution shows up as a failed comparison.
struct Tags {
  std::uint16_t compression = 0;
  std::uint16_t photometric = 0;
  std::uint32_t rowsPerStrip = 0;
  std::uint32_t group3Options = 0;
  float xResolution = 0;
  std::uint16_t resolutionUnit = 0;
};

Tags ReadTags(const std::string& path) {
  Tags tags;
  // "c": the tags as stored, without libtiff's chopping of a single strip.
  TIFF* tiff = TIFFOpen(path.c_str(), "rc");
  if (!tiff) return tags;
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &tags.compression);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &tags.photometric);
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &tags.rowsPerStrip);
  // This tag belongs to the Group 3 codec. For other compressions the field keeps its 0, which is
  // what the writer test's table expects for them.
  if (tags.compression == COMPRESSION_CCITTFAX3) {
    TIFFGetField(tiff, TIFFTAG_GROUP3OPTIONS, &tags.group3Options);
  }
  TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &tags.xResolution);
  TIFFGetField(tiff, TIFFTAG_RESOLUTIONUNIT, &tags.resolutionUnit);
  TIFFClose(tiff);
  return tags;
}

// A TIFF written with libtiff directly, showing `picture` (rows are
// complemented for PhotometricInterpretation 0, reversed for FillOrder 2).
struct TiffSpec {
  std::uint16_t compression = COMPRESSION_NONE;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint32_t rowsPerStrip = 8;
  std::uint16_t resolutionUnit = RESUNIT_INCH;
  // An empty value leaves out both resolution tags, which is different from storing a zero.
  std::optional<float> xResolution = 300.0f;
  std::uint16_t fillOrder = FILLORDER_MSB2LSB;
  std::uint16_t samples = 1;
  std::uint16_t bits = 0;  // 0: the picture's depth
  bool tiled = false;
};

// Returns false if the file can't be created or a row or tile fails. The picture's pixels are
// stored only in strips, with one sample and the picture's own depth; for other specs the content
// is filler, enough for files whose tags alone matter.
bool WriteWithLibtiff(const std::string& path, const Picture& picture, const TiffSpec& spec) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  std::uint16_t bits = spec.bits ? spec.bits : static_cast<std::uint16_t>(picture.bpp);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, spec.compression);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Rows are handed over with the highest bit first whatever the fill order; libtiff itself
  // reverses the bits for FillOrder 2.
  TIFFSetField(tiff, TIFFTAG_FILLORDER, spec.fillOrder);
  TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, spec.resolutionUnit);
  if (spec.xResolution) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<double>(*spec.xResolution));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<double>(*spec.xResolution));
  }
  // Rounds up to whole bytes: 333 pixels of 1 bit take 42 bytes, and 20 pixels of three 8-bit
  // samples take 60.
  std::size_t rowBytes = (std::size_t{picture.width} * bits * spec.samples + 7) / 8;
  std::vector<std::uint8_t> row(rowBytes + 16, 0);
  bool ok = true;
  if (spec.tiled) {
    TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
    // TIFFTileSize depends on the tile width and length, so those are set first. A 40 x 40 picture
    // needs 3 x 3 tiles of 16 x 16.
    std::vector<std::uint8_t> tile(TIFFTileSize(tiff), 0xFF);
    for (std::uint32_t t = 0; t < TIFFNumberOfTiles(tiff); ++t) {
      ok =
          ok && TIFFWriteEncodedTile(tiff, t, tile.data(), static_cast<tmsize_t>(tile.size())) >= 0;
    }
  } else {
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
    for (std::uint32_t y = 0; y < picture.height && ok; ++y) {
      // With another depth or more samples the packed picture would not fit the row layout, so the
      // row stays all zeros.
      if (spec.samples == 1 && bits == picture.bpp) {
        picture.PackRow(y, row.data());
        if (spec.photometric == PHOTOMETRIC_MINISWHITE) {
          // PackRow delivers black as zero; under PhotometricInterpretation 0 the same picture
          // needs the opposite bits.
          for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
        }
      }
      ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
  }
  // Closing also writes the directory with the tags, so it has to come before the file is read.
  // The returned flag covers the row and tile writes only.
  TIFFClose(tiff);
  return ok;
}

// The strip size counts bits and the quotient is cut down, then held between 1 and the height.
// 131072 / 2000 gives 65, but with 10 rows the result is 10; a row of 80000 bits against 65536
// would give 0 and is raised to 1.
TEST(TiffWriter, RowsPerStripFillTheChosenStripSize) {
  struct Case {
    std::uint32_t width, height;
    int bpp, stripChoice;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {2000, 3000, 1, 1, 65},  // 131072 / 2000
      {2000, 3000, 1, 0, 32},  // 65536 / 2000
      {2000, 3000, 8, 2, 16},  // 262144 / 16000
      {2000, 10, 1, 1, 10},    // never more than the height
      {10000, 500, 8, 0, 1},   // a row wider than the strip: one row per strip
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TiffRowsPerStrip(c.width, c.height, c.bpp, c.stripChoice), c.expected)
        << c.width << " x " << c.height << " at " << c.bpp << " bits, choice " << c.stripChoice;
  }
}

TEST(TiffWriter, EveryCompressionStripSizeAndInversionReadsBack) {
  platform::testing::ScopedDir dir;
  struct Expect {
    TiffCompressionChoice choice;
    std::uint16_t compression;
    std::uint32_t group3Options;
  };
  const Expect choices[] = {
      {TiffCompressionChoice::kUncompressed, COMPRESSION_NONE, 0},
      {TiffCompressionChoice::kLzw, COMPRESSION_LZW, 0},
      {TiffCompressionChoice::kPackBits, COMPRESSION_PACKBITS, 0},
      {TiffCompressionChoice::kG3OneD, COMPRESSION_CCITTFAX3, 0},
      {TiffCompressionChoice::kG3TwoD, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING},
      {TiffCompressionChoice::kG4, COMPRESSION_CCITTFAX4, 0},
  };
  for (int bpp : {1, 4, 8}) {
    // The odd widths leave unused bits at the end of a row: 603 pixels of 1 bit fill 75 bytes and
    // 3 bits, and 301 pixels of 4 bits end in half a byte.
    Picture picture = testing::Drawing(bpp == 1 ? 603 : 301, 150, bpp, static_cast<unsigned>(bpp));
    // Differs from the 300 that an image without a resolution opens with, so a lost tag can't pass
    // unnoticed.
    picture.resolution = 400.0;
    for (const Expect& e : choices) {
      bool ccitt = e.compression == COMPRESSION_CCITTFAX3 || e.compression == COMPRESSION_CCITTFAX4;
      // The CCITT codes describe black and white runs only; the refusal for deeper images has its
      // own test.
      if (ccitt && bpp != 1) continue;
      for (int strip = 0; strip < 3; ++strip) {
        for (bool inverted : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << bpp << " bits, " << TiffChoiceText(e.choice) << ", strip choice " << strip
                       << (inverted ? ", inverted" : ""));
          std::string path = dir.File("out.tif");
          platform::ScriptedResponder responder;
          ASSERT_EQ(WriteTiff(path, picture.Source(), {e.choice, strip, inverted}), 1);
          EXPECT_TRUE(responder.Texts().empty());

          Tags tags = ReadTags(path);
          EXPECT_EQ(tags.compression, e.compression);
          EXPECT_EQ(tags.group3Options, e.group3Options);
          // CCITT files are min-is-white; the others min-is-black unless inverted.
          EXPECT_EQ(tags.photometric,
                    ccitt || inverted ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
          // At 8 bits a row has 2408 bits, so the three choices give 27, 54 and 108 rows. At 1 bit
          // choices 1 and 2 are both cut to the height, 150.
          EXPECT_EQ(tags.rowsPerStrip, TiffRowsPerStrip(picture.width, picture.height, bpp, strip));
          EXPECT_EQ(tags.xResolution, 400.0f);
          EXPECT_EQ(tags.resolutionUnit, RESUNIT_INCH);

          // Saved inverted, every program (this one too) shows the negative.
          CTiffImage image;
          ASSERT_EQ(image.Open(path), 1);
          // For CCITT the photometric tag is the same with and without inversion, so the negative
          // has to come from the stored bits. For the other compressions the changed tag already
          // turns the picture round, and complementing the rows as well would cancel it.
          EXPECT_EQ(testing::FirstDifference(testing::ReadBack(image),
                                             inverted ? Complement(picture) : picture),
                    "");
          EXPECT_EQ(image.Resolution(), 400.0);
        }
      }
    }
  }
}

// An RLC image records no resolution; its TIFF copy opens with the default.
TEST(TiffWriter, SourceWithoutResolution) {
  platform::testing::ScopedDir dir;
  Picture picture = testing::Drawing(40, 40, 1);
  picture.resolution = 0.0;
  ASSERT_EQ(WriteTiffFile(dir.File("r.tif"), picture.Source(), {}), RasterWriteStatus::kDone);
  CTiffImage image;
  ASSERT_EQ(image.Open(dir.File("r.tif")), 1);
  EXPECT_EQ(image.Resolution(), 300.0);
}

// The refusal has to come as a return of 0 with exactly one message, and must leave no file
// behind.
TEST(TiffWriter, CcittNeedsABlackAndWhiteImage) {
  platform::testing::ScopedDir dir;
  Picture gray = testing::Drawing(40, 40, 8);
  platform::ScriptedResponder responder;
  EXPECT_EQ(WriteTiff(dir.File("g.tif"), gray.Source(), {TiffCompressionChoice::kG4, 1, false}), 0);
  EXPECT_EQ(responder.Texts(),
            std::vector<std::string>{platform::LoadString(platform::IDS_RASTER_FORMAT_UNFIT)});
  EXPECT_FALSE(platform::FileExists(dir.File("g.tif")));
}

TEST(TiffReader, BothConventionsInBothReadingModes) {
  platform::testing::ScopedDir dir;
  struct Case {
    const char* name;
    int bpp;
    std::uint32_t width;
    TiffSpec spec;
    // Expected reading mode. Small strips are read whole, such as 8 rows of 42 bytes, 336 in all;
    // large ones are read row by row, such as 25 rows of 3000 bytes, 75000 in all.
    bool wholeStrips;
  };
  const Case cases[] = {
      {"1 bit, white is zero, uncompressed", 1, 333, {.photometric = PHOTOMETRIC_MINISWHITE}, true},
      {"1 bit, black is zero, uncompressed", 1, 333, {}, true},
      {"1 bit, LSB first, uncompressed", 1, 333, {.fillOrder = FILLORDER_LSB2MSB}, true},
      {"1 bit Group 4, black is zero",
       1,
       333,
       {.compression = COMPRESSION_CCITTFAX4, .photometric = PHOTOMETRIC_MINISBLACK},
       true},
      {"1 bit Group 4, white is zero",
       1,
       333,
       {.compression = COMPRESSION_CCITTFAX4, .photometric = PHOTOMETRIC_MINISWHITE},
       true},
      {"1 bit Group 3, one strip larger than the buffer",
       1,
       16000,
       {.compression = COMPRESSION_CCITTFAX3,
        .photometric = PHOTOMETRIC_MINISWHITE,
        .rowsPerStrip = 100},
       false},
      {"4 bits, uncompressed", 4, 101, {}, true},
      {"8 bits, rows read one by one", 8, 3000, {.rowsPerStrip = 25}, false},
      {"8 bits white is zero, rows one by one",
       8,
       3000,
       {.photometric = PHOTOMETRIC_MINISWHITE, .rowsPerStrip = 25},
       false},
      {"8 bits LZW, rows one by one",
       8,
       3000,
       {.compression = COMPRESSION_LZW, .rowsPerStrip = 25},
       false},
      {"8 bits PackBits, whole strips", 8, 300, {.compression = COMPRESSION_PACKBITS}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture picture = testing::Drawing(c.width, 60, c.bpp);
    std::string path = dir.File("in.tif");
    ASSERT_TRUE(WriteWithLibtiff(path, picture, c.spec));

    TiffReader reader;
    ASSERT_EQ(reader.Open(path), TiffReader::OpenResult::kOk);
    EXPECT_EQ(reader.WholeStripMode(), c.wholeStrips);
    // Inverted reports the tag of the file, yet the rows are expected with black as zero in both
    // conventions, as the comparison with PackRow shows.
    EXPECT_EQ(reader.Inverted(), c.spec.photometric == PHOTOMETRIC_MINISWHITE);
    // Row 30 alone, then every row in order through the image.
    std::vector<std::uint8_t> row(reader.RowBytes());
    // Starting at row 30 tests a jump into the file. With 25 rows per strip it is the sixth row of
    // the second strip, and in an LZW strip the five rows before it have to be decoded first.
    ASSERT_TRUE(reader.ReadRow(30, row.data())) << reader.LibraryError();
    std::vector<std::uint8_t> expected(picture.RowBytes());
    picture.PackRow(30, expected.data());
    // Whole bytes are compared, so for 333 pixels the 3 spare bits of the last byte must match
    // PackRow too.
    EXPECT_EQ(row, expected);

    CTiffImage image;
    ASSERT_EQ(image.Open(path), 1);
    EXPECT_EQ(testing::FirstDifference(testing::ReadBack(image), picture), "");
  }
}

// A resolution counts only with a unit and a value above zero; a missing unit, a missing value and
// a zero each lead to the default of 300.
TEST(TiffReader, ResolutionFromUnitAndValue) {
  platform::testing::ScopedDir dir;
  struct Case {
    const char* name;
    std::uint16_t unit;
    std::optional<float> x;
    double expected;
  };
  const Case cases[] = {
      {"inch", RESUNIT_INCH, 200.0f, 200.0},
      {"centimetre", RESUNIT_CENTIMETER, 118.0f, 118.0 * 2.54},
      {"no unit", RESUNIT_NONE, 200.0f, 300.0},
      {"no value", RESUNIT_INCH, std::nullopt, 300.0},
      {"zero", RESUNIT_INCH, 0.0f, 300.0},
  };
  Picture picture = testing::Drawing(40, 40, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File("res.tif");
    ASSERT_TRUE(WriteWithLibtiff(path, picture, {.resolutionUnit = c.unit, .xResolution = c.x}));
    CTiffImage image;
    ASSERT_EQ(image.Open(path), 1);
    // 118 per centimetre gives 299.72 per inch. The tolerance absorbs float rounding but is far
    // too small to confuse that with the default of 300.
    EXPECT_NEAR(image.Resolution(), c.expected, 1e-4);
  }
}

// The Group 3 options choose between the 1-dim. and 2-dim. texts. A code without a text of its
// own, here 8, gets the bare format name.
TEST(TiffImage, DescribesItsCompression) {
  struct Case {
    std::uint16_t compression;
    std::uint32_t group3Options;
    const char* text;
  };
  const Case cases[] = {
      {1, 0, "TIFF format (No compression)"},
      {2, 0, "TIFF format (CCITT modified Huffman RLE)"},
      {3, 0, "TIFF format (CCITT Group 3 1-dim.)"},
      {3, 1, "TIFF format (CCITT Group 3 2-dim.)"},
      {4, 0, "TIFF format (CCITT Group 4)"},
      {5, 0, "TIFF format (LZW compression)"},
      {32773, 0, "TIFF format (PackBits compression)"},
      {8, 0, "TIFF format"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TiffCompressionDescription(c.compression, c.group3Options), c.text);
  }
}

// --- Hostile and damaged files -----------------------------------------------

// A little-endian TIFF made byte by byte: one IFD of single-valued entries
// and the data after it, so that every field can be made to lie.
class RawTiff {
 public:
  // Type 3 is a 16-bit value and type 4 a 32-bit one. Entries may be added in any order, because
  // Bytes sorts them.
  void Entry(std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
    m_entries.push_back({tag, type, value});
  }
  void Data(std::vector<std::uint8_t> data) { m_data = std::move(data); }
  // Changes the entry added most recently, so at least one must exist.
  void SetLast(std::uint32_t value) { m_entries.back().value = value; }
  // Offset of the data in the file (strip offsets point there).
  std::uint32_t DataOffset() const {
    // Header, entry count, 12 bytes per entry and the link to the next directory. The result grows
    // with each entry, so it is final only after the last one is added.
    return static_cast<std::uint32_t>(8 + 2 + 12 * m_entries.size() + 4);
  }
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&out](unsigned v) {
      out.push_back(static_cast<std::uint8_t>(v));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    auto put32 = [&](std::uint32_t v) {
      put16(v & 0xFFFF);
      put16(v >> 16);
    };
    // TIFF wants the entries in ascending tag order. Sorting a copy keeps the insertion order that
    // SetLast relies on.
    auto entries = m_entries;
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
    put16(static_cast<unsigned>(entries.size()));
    for (const auto& e : entries) {
      put16(e.tag);
      put16(e.type);
      put32(1);
      // A 16-bit value takes the first two bytes of the four-byte value field; the two zero bytes
      // keep the entry at 12 bytes, as DataOffset assumes.
      if (e.type == 3) {
        put16(e.value);
        put16(0);
      } else {
        put32(e.value);
      }
    }
    // A zero link marks this directory as the last one. These are the 4 bytes that DataOffset adds
    // at its end.
    put32(0);
    out.insert(out.end(), m_data.begin(), m_data.end());
    return out;
  }

 private:
  struct E {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  std::vector<E> m_entries;
  std::vector<std::uint8_t> m_data;
};

TEST(TiffImage, DamagedAndHostileFilesAreRefused) {
  platform::testing::ScopedDir dir;
  const std::string cantLoad = platform::LoadString(platform::IDS_CANT_LOAD_TIFF);
  const std::string colored = platform::LoadString(platform::IDS_COLORED_IMAGE);

  // Strip offset and byte count of a one-strip file, patched in afterwards.
  auto oneStrip = [](std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                     std::uint16_t compression, std::vector<std::uint8_t> data,
                     std::int64_t offsetShift = 0, std::uint32_t rowsPerStrip = 0) {
    RawTiff patched;
    patched.Entry(256, 4, width);
    patched.Entry(257, 4, height);
    patched.Entry(258, 3, bits);
    patched.Entry(259, 3, compression);
    patched.Entry(262, 3, 1);
    patched.Entry(273, 4, 0);  // the entry count fixes where the data goes
    // Six entries exist here, so DataOffset gives 86; the two still to come add 24, which puts the
    // data at 110. Another entry after this point would need the factor 2 changed. A nonzero shift
    // makes the offset point away from the data.
    std::uint32_t offset = static_cast<std::uint32_t>(patched.DataOffset() + 2 * 12 + offsetShift);
    patched.SetLast(offset);
    patched.Entry(278, 4, rowsPerStrip ? rowsPerStrip : height);
    // The size must be taken before the next statement moves the data away. It is the true length,
    // even when the other tags call for more.
    patched.Entry(279, 4, static_cast<std::uint32_t>(data.size()));
    patched.Data(std::move(data));
    return patched.Bytes();
  };

  Picture rgb = testing::Drawing(20, 20, 8);
  std::string rgbPath = dir.File("rgb.tif");
  ASSERT_TRUE(WriteWithLibtiff(rgbPath, rgb, {.photometric = PHOTOMETRIC_RGB, .samples = 3}));
  std::string deepPath = dir.File("deep.tif");
  // The rows hold only zeros here, because the depth differs from the picture's; the refusal
  // depends on the tag.
  ASSERT_TRUE(WriteWithLibtiff(deepPath, rgb, {.bits = 16}));
  std::string twoBitPath = dir.File("two.tif");
  ASSERT_TRUE(WriteWithLibtiff(twoBitPath, rgb, {.bits = 2}));
  std::string tiledPath = dir.File("tiled.tif");
  ASSERT_TRUE(WriteWithLibtiff(tiledPath, testing::Drawing(40, 40, 8), {.tiled = true}));

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;  // empty: the file at `path`
    std::string path;
    std::string message;  // empty: none
  };
  std::vector<std::uint8_t> tenRows(10 * 10, 0xAA);
  // Most cases break one thing. With the strip data missing, 80 x 10 pixels need 800 bytes and 300
  // are there; the row that is too wide has 500000 bits, 62500 bytes. Colour and 16 bits get a
  // message of their own, and the tiled file is refused without one.
  const Case cases[] = {
      {"not a TIFF", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "", cantLoad},
      {"empty", {}, "", cantLoad},
      {"header only", {'I', 'I', 42, 0, 8, 0, 0, 0}, "", cantLoad},
      {"RGB", {}, rgbPath, colored},
      {"16 bits", {}, deepPath, colored},
      {"2 bits", {}, twoBitPath, cantLoad},
      {"tiled", {}, tiledPath, ""},
      {"row wider than the buffer", oneStrip(500000, 1, 1, 1, std::vector<std::uint8_t>(62500, 0)),
       "", cantLoad},
      {"strip data missing", oneStrip(80, 10, 8, 1, std::vector<std::uint8_t>(300, 0)), "",
       cantLoad},
      {"strip offset past the end", oneStrip(10, 10, 8, 1, tenRows, 1 << 20), "", cantLoad},
      {"absurd height, uncompressed", oneStrip(1000, 0xFFFFFFF0u, 1, 1, tenRows, 0, 16), "",
       cantLoad},
      {"absurd height, Group 4", oneStrip(4000, 0x7FFFFFFFu, 1, 4, tenRows), "", cantLoad},
      {"LZW garbage", oneStrip(10, 10, 8, 5, tenRows), "", cantLoad},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    // The path decides, not the bytes: the case named "empty" has neither and so tests a file of
    // length zero.
    if (path.empty()) {
      path = dir.File("bad.tif");
      ASSERT_TRUE(platform::WriteFileAtomically(path, c.bytes));
    }
    platform::ScriptedResponder responder;
    CTiffImage image;
    EXPECT_EQ(image.Open(path), 0);
    std::vector<std::string> texts = responder.Texts();
    if (c.message.empty()) {
      EXPECT_TRUE(texts.empty());
    } else {
      // Must stop the test here, since back() on an empty vector is undefined. Only the last
      // message is compared; others may come before it.
      ASSERT_FALSE(texts.empty());
      EXPECT_EQ(texts.back(), c.message);
    }
  }
}

}  // namespace
}  // namespace raster

namespace raster {
namespace {

// Converting an A0 Group 4 scan took 3.4 times as long as copying it with
// libtiff: the file was decoded for the reduced copies and again for the
// rows. Opened for rows only, it builds no copies and reads the same rows.
TEST(TiffImage, OpenedForRowsOnlyBuildsNoCopiesAndReadsTheSameRows) {
  platform::testing::ScopedDir dir;
  testing::Picture picture = testing::Drawing(300, 200, 1);
  TiffWriteOptions options;
  options.compression = TiffCompressionChoice::kG4;
  ASSERT_EQ(WriteTiffFile(dir.File("g4.tif"), picture.Source(), options), RasterWriteStatus::kDone);
  CTiffImage full, rows;
  // The mode has to be set before Open, which is where the reduced copies would be built.
  rows.SetRowsOnly(true);
  ASSERT_EQ(full.Open(dir.File("g4.tif")), 1);
  ASSERT_EQ(rows.Open(dir.File("g4.tif")), 1);
  // The normal image serves as the control: it shows that this file does get a reduced-copy file
  // unless rows only is asked for.
  EXPECT_FALSE(full.ReducedCopyPath().empty());
  EXPECT_TRUE(rows.ReducedCopyPath().empty());
  EXPECT_EQ(testing::FirstDifference(testing::ReadBack(rows), picture), "");
  EXPECT_EQ(rows.Resolution(), full.Resolution());
}

}  // namespace
}  // namespace raster
