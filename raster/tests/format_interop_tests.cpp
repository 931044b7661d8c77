// PCX, TIFF and JPEG against independent implementations: files this system
// writes must show the same pixels in libtiff's tools, netpbm and
// ImageMagick, and files those write must open here with the same pixels.
// A test is skipped when its tool is not installed (scripts/install-deps.sh
// installs them all).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/test_support.h"
#include "raster/jpeg_image.h"
#include "raster/jpeg_writer.h"
#include "raster/pcx_codec.h"
#include "raster/pcx_image.h"
#include "raster/pcx_writer.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_image.h"
#include "raster/tiff_writer.h"

// Compares pixels through a few helpers: RunTool starts an outside program, Through collects the
// program's output as a PNM picture, and Open reads a file with one of the image classes here.
// Lossless formats are compared with the drawn picture, while JPEG and the hand-made PCX file are
// compared between two decoders of the same file. The scratch files live in the fixture's
// directory and their names are reused from round to round, so each round has to write its file
// before reading it. The environment declared here is handed on to the programs.
extern char** environ;

namespace raster {
namespace {

using testing::Picture;

bool HasTool(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // Without a further colon, end becomes the length of the string and start then passes it, which
  // ends the loop. For "/a:/b", 5 characters long, start takes the values 0, 3 and 6.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// GTEST_SKIP returns from the function it stands in, so the macro has to be used in the test body
// itself; inside a helper it would leave only the helper and the test would run on.
#define REQUIRE_TOOLS(...)                                           \
  for (const char* tool : {__VA_ARGS__}) {                           \
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed"; \
  }

// Runs a program (found on PATH, never through a shell) with its standard
// output going to `stdoutPath` (or nowhere); true when it exits with 0.
bool RunTool(const std::vector<std::string>& args, const std::string& stdoutPath = "") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file actions take effect in the child only, so the test program's own output stays where
  // it is.
  posix_spawn_file_actions_addopen(&actions, 1,
                                   stdoutPath.empty() ? "/dev/null" : stdoutPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // posix_spawnp wants pointers to non-const characters but does not change them. They point into
  // args, which outlives the call.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // The argument array has to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number instead of setting errno, so anything but 0 means that no
  // child was started and there is nothing to wait for.
  if (started != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  // A program ended by a signal has no exit code and counts as failed.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Works on gray levels from 0 to 255, so a 1-bit or 4-bit picture must go through AsGray first: a
// raw 1 would become 254 instead of 0.
Picture Negative(const Picture& gray) {
  Picture negative = gray;
  for (std::uint8_t& v : negative.values) v = static_cast<std::uint8_t>(255 - v);
  return negative;
}

template <typename Image>
Picture Open(const std::string& path) {
  Image image;
  // Catches the message boxes of a failed Open, so that the first text can be put into the failure
  // report.
  platform::ScriptedResponder quiet;
  if (image.Open(path) != 1) {
    ADD_FAILURE() << "cannot open " << path << ": "
                  << (quiet.Texts().empty() ? "" : quiet.Texts()[0]);
    // The function returns a value, so it cannot stop the test with ASSERT; it records the failure
    // and hands back an empty picture.
    return {};
  }
  return testing::ReadBack(image);
}

class Interop : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return m_dir.File(name); }
  // What the other programs make of `path`, as gray levels.
  Picture Through(const std::vector<std::string>& command) {
    std::string out = File("tool.pnm");
    // The output name is the same for every command. Without the removal, a converter that wrote
    // nothing could leave the picture of an earlier call to be read as its own.
    std::remove(out.c_str());
    std::vector<std::string> args = command;
    bool ok = false;
    if (args[0] == "convert") {
      args.push_back("pgm:" + out);  // ImageMagick writes the named file itself
      ok = RunTool(args);
    } else {
      ok = RunTool(args, out);
    }
    EXPECT_TRUE(ok) << command[0] << " failed";
    std::optional<Picture> picture = testing::ReadPnm(out);
    EXPECT_TRUE(picture.has_value()) << command[0] << " gave no picture";
    return picture.value_or(Picture{});
  }

  platform::testing::ScopedDir m_dir;
};

// --- Files written here, read elsewhere ---------------------------------------

TEST_F(Interop, WrittenTiffShowsTheSamePixelsInLibtiffNetpbmAndImageMagick) {
  REQUIRE_TOOLS("tifftopnm", "tiffcp", "convert");
  const TiffCompressionChoice all[] = {
      TiffCompressionChoice::kUncompressed, TiffCompressionChoice::kLzw,
      TiffCompressionChoice::kPackBits,     TiffCompressionChoice::kG3OneD,
      TiffCompressionChoice::kG3TwoD,       TiffCompressionChoice::kG4};
  for (int bpp : {1, 4, 8}) {
    // Both widths leave a partly filled last byte: 517 pixels of 1 bit are 64 bytes and 5 bits,
    // and 203 pixels of 4 bits are 101 bytes and a half.
    Picture picture = testing::Drawing(bpp == 1 ? 517 : 203, 140, bpp);
    Picture gray = testing::AsGray(picture);
    for (TiffCompressionChoice choice : all) {
      // The Group 3 and Group 4 codes describe black and white runs only, so they are tried with
      // 1-bit pictures alone.
      if (bpp != 1 &&
          (choice == TiffCompressionChoice::kG3OneD || choice == TiffCompressionChoice::kG3TwoD ||
           choice == TiffCompressionChoice::kG4)) {
        continue;
      }
      for (bool inverted : {false, true}) {
        SCOPED_TRACE(::testing::Message() << bpp << " bits, " << TiffChoiceText(choice)
                                          << (inverted ? ", saved inverted" : ""));
        std::string path = File("ours.tif");
        ASSERT_EQ(WriteTiffFile(path, picture.Source(), {choice, 0, inverted}),
                  RasterWriteStatus::kDone);
        Picture expected = inverted ? Negative(gray) : gray;
        EXPECT_EQ(testing::FirstDifference(Through({"tifftopnm", path}), expected), "") << "netpbm";
        // ImageMagick shows 4-bit files with white as zero as if black were zero.
        if (!(bpp == 4 && inverted)) {
          EXPECT_EQ(testing::FirstDifference(Through({"convert", path}), expected), "")
              << "ImageMagick";
        }
        // libtiff's own decoder: the uncompressed copy is read here with plain reads.
        std::string plain = File("plain.tif");
        ASSERT_TRUE(RunTool({"tiffcp", "-c", "none", path, plain}));
        // This comparison stays in the picture's own depth, not in gray levels, so the inversion
        // subtracts from its white. With 15 as white, level 3 becomes 12, which matches gray 51
        // becoming 204 in Negative.
        Picture here = picture;
        if (inverted) {
          for (std::uint8_t& v : here.values) v = static_cast<std::uint8_t>(picture.White() - v);
        }
        EXPECT_EQ(testing::FirstDifference(Open<CTiffImage>(plain), here), "") << "tiffcp";
      }
    }
  }
}

TEST_F(Interop, WrittenPcxShowsTheSamePixelsInNetpbmAndImageMagick) {
  REQUIRE_TOOLS("pcxtoppm", "convert");
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE(::testing::Message() << bpp << " bits");
    Picture picture = testing::Drawing(bpp == 1 ? 333 : 151, 90, bpp);
    std::string path = File("ours.pcx");
    ASSERT_EQ(WritePcxFile(path, picture.Source()), RasterWriteStatus::kDone);
    Picture gray = testing::AsGray(picture);
    // The 4-bit gray ramp of the header makes pcxtoppm show the levels 17·v.
    EXPECT_EQ(testing::FirstDifference(Through({"pcxtoppm", path}), gray), "") << "netpbm";
    // ImageMagick takes 1-bit PCX files (netpbm's own as well) as white for
    // zero, and has no 4-bit single-plane form: only 8 bits compare.
    if (bpp == 8) {
      EXPECT_EQ(testing::FirstDifference(Through({"convert", path}), gray), "") << "ImageMagick";
    }
  }
}

TEST_F(Interop, WrittenJpegDecodesAsDjpegDecodesIt) {
  REQUIRE_TOOLS("djpeg", "convert");
  Picture picture = testing::Drawing(211, 130, 8);
  for (bool optimized : {false, true}) {
    SCOPED_TRACE(optimized ? "optimized" : "standard");
    std::string path = File("ours.jpg");
    ASSERT_EQ(WriteJpegFile(path, picture.Source(), {80, optimized}), RasterWriteStatus::kDone);
    // JPEG is lossy, so the drawing itself cannot be the expected picture. What has to agree
    // exactly is the decoding of the same file here and in the other programs.
    Picture ours = Open<CJpegImage>(path);
    EXPECT_EQ(testing::FirstDifference(Through({"djpeg", "-pnm", path}), ours), "") << "djpeg";
    EXPECT_EQ(testing::FirstDifference(Through({"convert", path}), ours), "") << "ImageMagick";
  }
}

// --- Files written elsewhere, read here ---------------------------------------

TEST_F(Interop, TiffFromNetpbmAndLibtiffOpensWithTheSamePixels) {
  REQUIRE_TOOLS("pnmtotiff", "tiffcp");
  struct Source {
    const char* name;
    Picture picture;
    std::vector<std::string> photometrics;  // pnmtotiff options
    std::vector<const char*> compressions;  // tiffcp -c values
  };
  const Source sources[] = {
      {"1 bit",
       testing::Drawing(2003, 300, 1),
       {"-miniswhite", "-minisblack"},
       {"none", "lzw", "packbits", "g3", "g3:2d", "g4"}},
      {"8 bits",
       testing::Drawing(333, 200, 8),
       {"-minisblack", "-miniswhite"},
       {"none", "lzw", "packbits"}},
      {"4 bits", testing::Drawing(333, 200, 4), {"-minisblack"}, {"none", "lzw", "packbits"}},
  };
  for (const Source& s : sources) {
    std::string pnm = File("in.pnm");
    ASSERT_TRUE(testing::WritePnm(pnm, s.picture));
    for (const std::string& photometric : s.photometrics) {
      std::string base = File("base.tif");
      // The base file is made once for each photometric option; tiffcp then encodes it anew for
      // every strip size and compression.
      ASSERT_TRUE(RunTool({"pnmtotiff", photometric, pnm}, base));
      // Strips of 8 rows fit the I/O buffer; one strip of all rows does not.
      for (const char* rows : {"8", "100000"}) {
        for (const char* compression : s.compressions) {
          SCOPED_TRACE(::testing::Message() << s.name << " " << photometric << ", " << compression
                                            << ", rows per strip " << rows);
          std::string path = File("theirs.tif");
          ASSERT_TRUE(RunTool({"tiffcp", "-c", compression, "-r", rows, base, path}));
          // The same picture is expected for both photometric options, because the reader has to
          // give 0 as black whichever way the file stores it.
          EXPECT_EQ(testing::FirstDifference(Open<CTiffImage>(path), s.picture), "");
        }
      }
    }
  }
}

TEST_F(Interop, TiffResolutionUnitsFromNetpbm) {
  REQUIRE_TOOLS("pnmtotiff");
  struct Case {
    const char* unit;
    double expected;
  };
  // The stored number is 118 in all three files. Per inch it is taken as it is, per centimetre it
  // becomes 118 · 2.54 = 299.72, and without a unit it is ignored and 300 is reported.
  const Case cases[] = {{"inch", 118.0}, {"centimeter", 299.72}, {"none", 300.0}};
  Picture picture = testing::Drawing(64, 64, 1);
  std::string pnm = File("in.pnm");
  ASSERT_TRUE(testing::WritePnm(pnm, picture));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    std::string path = File("res.tif");
    ASSERT_TRUE(RunTool(
        {"pnmtotiff", "-xresolution", "118", "-yresolution", "118", "-resolutionunit", c.unit, pnm},
        path));
    CTiffImage image;
    ASSERT_EQ(image.Open(path), 1);
    EXPECT_NEAR(image.Resolution(), c.expected, 1e-3);
  }
}

TEST_F(Interop, PcxFromNetpbmOpensWithTheSamePixels) {
  REQUIRE_TOOLS("ppmtopcx", "pgmtoppm");
  // 1 bit from a PBM; 8 bits with the gray ramp as palette, so that each
  // index is its gray level.
  Picture bw = testing::Drawing(301, 77, 1);
  std::string pbm = File("bw.pbm");
  ASSERT_TRUE(testing::WritePnm(pbm, bw));
  ASSERT_TRUE(RunTool({"ppmtopcx", pbm}, File("bw.pcx")));
  EXPECT_EQ(testing::FirstDifference(Open<CPcxImage>(File("bw.pcx")), bw), "");

  Picture gray = testing::Drawing(150, 60, 8);
  std::string ramp = File("ramp.ppm");
  std::string rampData = "P6\n256 1\n255\n";
  // Three equal bytes make entry i of the palette the gray i.
  for (int i = 0; i < 256; ++i) rampData.append(3, static_cast<char>(i));
  ASSERT_TRUE(platform::WriteFileAtomically(
      ramp, std::span(reinterpret_cast<const std::uint8_t*>(rampData.data()), rampData.size())));
  ASSERT_TRUE(testing::WritePnm(File("gray.pgm"), gray));
  // Tinting with white keeps red, green and blue equal to the gray level, so each colour of the
  // result is found in the ramp.
  ASSERT_TRUE(RunTool({"pgmtoppm", "white", File("gray.pgm")}, File("gray.ppm")));
  ASSERT_TRUE(
      RunTool({"ppmtopcx", "-8bit", "-palette=" + ramp, File("gray.ppm")}, File("gray.pcx")));
  EXPECT_EQ(testing::FirstDifference(Open<CPcxImage>(File("gray.pcx")), gray), "");
}

// Runs that continue into the next row and a count byte at the end of a
// read chunk, decoded here and by netpbm.
TEST_F(Interop, PcxRunsAcrossRowsAndChunksDecodeAsNetpbmDecodesThem) {
  REQUIRE_TOOLS("pcxtoppm");
  const std::uint16_t width = 1000;
  const std::uint16_t height = 70;
  std::vector<std::uint8_t> bytes(kPcxHeaderBytes, 0);
  bytes[0] = 10;
  bytes[1] = 5;
  bytes[2] = 1;
  bytes[3] = 8;
  // PCX stores the last column and row, not the size, low byte first: 999 is 0x3E7, giving 0xE7
  // and 0x03. The last row, 69, fits into one byte, and the high byte stays 0 from the
  // initialisation.
  bytes[8] = static_cast<std::uint8_t>((width - 1) & 0xFF);
  bytes[9] = static_cast<std::uint8_t>((width - 1) >> 8);
  bytes[10] = static_cast<std::uint8_t>(height - 1);
  bytes[65] = 1;
  bytes[66] = static_cast<std::uint8_t>(width & 0xFF);
  bytes[67] = static_cast<std::uint8_t>(width >> 8);
  bytes[68] = 2;
  std::size_t decoded = 0;
  std::size_t total = std::size_t{width} * height;
  while (decoded < total) {
    // The position in the coded data, counted from the end of the header. At kPcxChunkBytes - 1
    // the count byte is the last of the first chunk and its value byte opens the next.
    std::size_t coded = bytes.size() - kPcxHeaderBytes;
    if (coded == kPcxChunkBytes - 1 || decoded % width == width - 20) {
      // A run of 50: its count byte ends a chunk, or it straddles a row end.
      std::size_t run = std::min<std::size_t>(50, total - decoded);
      // The two top bits mark a count byte and the low six hold the length, so a run may not
      // exceed 63; 50 is written as 242.
      bytes.push_back(static_cast<std::uint8_t>(192 + run));
      // After a count byte any value is a pixel, even one from 192 up, and the remainder by 251
      // produces such values too.
      bytes.push_back(static_cast<std::uint8_t>(decoded % 251));
      decoded += run;
    } else {
      // A single pixel written without a count must stay below 192, or it would be read as a count
      // byte; the remainder by 187 is at most 186.
      bytes.push_back(static_cast<std::uint8_t>(decoded % 187));
      ++decoded;
    }
  }
  // The byte 12 announces the 256-colour palette at the end of the file. Its entries are a gray
  // ramp, so each pixel value is its own gray level.
  bytes.push_back(12);
  for (int i = 0; i < 256; ++i) bytes.insert(bytes.end(), 3, static_cast<std::uint8_t>(i));
  std::string path = File("runs.pcx");
  ASSERT_TRUE(platform::WriteFileAtomically(path, bytes));
  // Guards the test itself: with less than one chunk after the header, no chunk boundary would be
  // crossed.
  ASSERT_GT(bytes.size(), kPcxHeaderBytes + kPcxChunkBytes);
  EXPECT_EQ(testing::FirstDifference(Through({"pcxtoppm", path}), Open<CPcxImage>(path)), "");
}

TEST_F(Interop, JpegFromCjpegAndImageMagickWithEveryDensityUnit) {
  REQUIRE_TOOLS("cjpeg", "djpeg", "convert");
  Picture picture = testing::Drawing(180, 120, 8);
  std::string pgm = File("in.pgm");
  ASSERT_TRUE(testing::WritePnm(pgm, picture));
  struct Case {
    const char* name;
    std::vector<std::string> command;  // writes File("theirs.jpg")
    double expected;
  };
  // A density without a unit is reported as it stands, here 1, while 118 dots per centimetre
  // become 118 · 2.54 = 299.72 per inch.
  const Case cases[] = {
      {"cjpeg, unit 0", {"cjpeg", "-grayscale", "-outfile", File("theirs.jpg"), pgm}, 1.0},
      {"ImageMagick, dots per inch",
       {"convert", pgm, "-units", "PixelsPerInch", "-density", "200", File("theirs.jpg")},
       200.0},
      {"ImageMagick, dots per centimetre",
       {"convert", pgm, "-units", "PixelsPerCentimeter", "-density", "118", File("theirs.jpg")},
       299.72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RunTool(c.command));
    CJpegImage image;
    ASSERT_EQ(image.Open(File("theirs.jpg")), 1);
    EXPECT_NEAR(image.Resolution(), c.expected, 1e-6);
    // Compared with djpeg's decoding of the same file, since the lossy coding has already changed
    // the drawn pixels.
    EXPECT_EQ(testing::FirstDifference(testing::ReadBack(image),
                                       Through({"djpeg", "-pnm", File("theirs.jpg")})),
              "");
  }
}

}  // namespace
}  // namespace raster
