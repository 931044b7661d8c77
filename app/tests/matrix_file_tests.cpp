// Matrix files: input into an 8-bit TIFF in the temporary directory, the
// matrix writer, refusals, and the two commands' dialogs.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/matrix_file.h"
#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_image.h"
#include "raster/tiff_writer.h"

namespace app {
namespace {

using Bytes = std::vector<std::uint8_t>;
using raster::testing::Picture;

// Builds matrix files byte by byte, sends them through MatrixToTiff, WriteMatrix and the two
// commands, and compares what comes out with the bytes or pixels that went in. A matrix is a
// header of kMatrixHeaderBytes, with width and height as 16-bit numbers, low byte first, followed
// by one byte per pixel. Inputs and saved matrices lie in the fixture's own directory, but
// MatrixToTiff puts its TIFFs into the shared temporary directory, so tests that get one remove it
// themselves. Scripted responders and dialogs have to exist before the call whose messages or
// questions they take.
Bytes Matrix(std::uint32_t width, std::uint32_t height, std::size_t pixels) {
  // The pixel count is separate from width × height so that a file can hold less than its header
  // claims.
  Bytes bytes(kMatrixHeaderBytes + pixels, 0);
  bytes[0] = static_cast<std::uint8_t>(width);
  bytes[1] = static_cast<std::uint8_t>(width >> 8);
  bytes[2] = static_cast<std::uint8_t>(height);
  bytes[3] = static_cast<std::uint8_t>(height >> 8);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Adding the row number makes the step across a row end 38 instead of 37, so rows that are
    // shifted or swapped show up. With width 1000, pixel 1 is 37 and pixel 1000 is 37001 % 256 =
    // 137. A width of 0 must come with 0 pixels, or this divides by zero.
    bytes[kMatrixHeaderBytes + i] = static_cast<std::uint8_t>((i * 37 + i / width) % 256);
  }
  return bytes;
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
// returned.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

class MatrixTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const Bytes& bytes) {
    std::string path = m_dir.File(name);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(platform::WriteFileAtomically(path, bytes));
    return path;
  }
  platform::testing::ScopedDir m_dir;
};

TEST_F(MatrixTest, InputBecomesAnEightBitTiffWithTheMatrixPixels) {
  Bytes matrix = Matrix(1000, 20, 1000 * 20);
  std::optional<std::string> tiffPath = MatrixToTiff(Write("m.$$$", matrix));
  ASSERT_TRUE(tiffPath);
  EXPECT_EQ(tiffPath->substr(0, platform::TmpDir().size()), platform::TmpDir());
  EXPECT_EQ(NameOf(*tiffPath).substr(0, 8), "Untitled");

  raster::CTiffImage image;
  ASSERT_EQ(image.Open(*tiffPath), 1);
  ASSERT_EQ(image.Bpp(), 8);
  ASSERT_EQ(image.Width(), 1000u);
  ASSERT_EQ(image.Height(), 20u);
  EXPECT_DOUBLE_EQ(image.Resolution(), 300.0);
  Picture picture = raster::testing::ReadBack(image);
  // The three-iterator form of std::equal takes its length from the picture alone; the size checks
  // above keep it within the 20000 matrix pixels.
  EXPECT_TRUE(std::equal(picture.values.begin(), picture.values.end(),
                         matrix.begin() + kMatrixHeaderBytes));
  // "c": the strips as stored, not chopped into smaller ones by the library.
  TIFF* tiff = TIFFOpen(tiffPath->c_str(), "rc");
  ASSERT_NE(tiff, nullptr);
  std::uint32_t rowsPerStrip = 0;
  // TIFFGetField leaves the variable alone when a tag is absent, so the start values are ones that
  // the checks below would reject.
  std::uint16_t photometric = 9, compression = 0;
  TIFFGetField(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFClose(tiff);
  // Equal to the height: the whole picture is stored as one strip.
  EXPECT_EQ(rowsPerStrip, 20u);
  EXPECT_EQ(photometric, PHOTOMETRIC_MINISBLACK);
  EXPECT_EQ(compression, COMPRESSION_NONE);
  unlink(tiffPath->c_str());
}

TEST_F(MatrixTest, EachInputTakesTheNextFreeUntitledName) {
  std::string matrix = Write("m.$$$", Matrix(40, 30, 40 * 30));
  std::optional<std::string> first = MatrixToTiff(matrix);
  ASSERT_TRUE(first);
  // Someone else's file under the next name is neither opened nor replaced.
  unsigned number = static_cast<unsigned>(std::stoul(NameOf(*first).substr(8)));
  // If the first input became Untitled3.tif, this takes Untitled4.tif and the second input has to
  // skip to Untitled5.tif.
  std::string taken = platform::TmpDir() + "Untitled" + std::to_string(number + 1) + ".tif";
  ASSERT_TRUE(platform::WriteFileAtomically(taken, Bytes{'x'}));
  std::optional<std::string> second = MatrixToTiff(matrix);
  ASSERT_TRUE(second);
  EXPECT_EQ(NameOf(*second), "Untitled" + std::to_string(number + 2) + ".tif");
  EXPECT_EQ(platform::ReadWholeFile(taken), Bytes{'x'});
  for (const std::string& path : {*first, *second, taken}) unlink(path.c_str());
}

TEST_F(MatrixTest, UnreadableShortOrEmptyMatricesAreRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    unsigned message;
  };
  // The cases separate a header that cannot be used from one that promises more pixels than
  // follow. 50 × 40 needs 2000 pixels and gets 1999. 65535 × 65535 is 4294836225, beyond a signed
  // 32-bit number, so a size computed in one would go wrong before it could be compared with the
  // file.
  const Case cases[] = {
      {"header cut", Bytes(100, 0), platform::IDS_CANT_OPEN_MATRIX},
      {"no pixels named", Matrix(0, 10, 0), platform::IDS_CANT_OPEN_MATRIX},
      {"one pixel short", Matrix(50, 40, 50 * 40 - 1), platform::IDS_MATRIX_TOO_SHORT},
      {"largest header, few pixels", Matrix(65535, 65535, 10), platform::IDS_MATRIX_TOO_SHORT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new responder for each case, so that the list holds this case's message alone.
    platform::ScriptedResponder responder;
    EXPECT_FALSE(MatrixToTiff(Write("bad.$$$", c.bytes)));
    EXPECT_EQ(responder.Texts(), std::vector<std::string>{platform::LoadString(c.message)});
  }
  platform::ScriptedResponder responder;
  EXPECT_FALSE(MatrixToTiff(m_dir.File("missing.$$$")));
  EXPECT_EQ(responder.Texts(),
            std::vector<std::string>{platform::LoadString(platform::IDS_CANT_OPEN_MATRIX)});
}

TEST_F(MatrixTest, WriterSavesTheRegionOfEightAndFourBitImages) {
  for (int bpp : {8, 4}) {
    SCOPED_TRACE(bpp);
    Picture picture = raster::testing::Drawing(90, 60, bpp);
    // Both rounds reuse this name, so the 4-bit picture replaces the 8-bit one.
    std::string tiffPath = m_dir.File("gray.tif");
    ASSERT_EQ(raster::WriteTiffFile(tiffPath, picture.Source(), {}),
              raster::RasterWriteStatus::kDone);
    raster::CTiffImage image;
    ASSERT_EQ(image.Open(tiffPath), 1);
    // An odd left edge, and an older, larger file in the way.
    const std::string path = m_dir.File("1$.$$$");
    ASSERT_TRUE(platform::WriteFileAtomically(path, Bytes(100000, 7)));
    // Both corners belong to the region: columns 13 to 70 are 58 pixels and rows 5 to 44 are 40.
    const PixelRegion region{13, 5, 70, 44};
    ASSERT_EQ(WriteMatrix(path, image, region), 1);
    auto bytes = platform::ReadWholeFile(path);
    ASSERT_TRUE(bytes);
    const std::uint32_t w = 58, h = 40;
    // The file in the way had 100000 bytes; an exact size here shows that nothing of it is left
    // behind the 2320 pixels.
    ASSERT_EQ(bytes->size(), kMatrixHeaderBytes + w * h);
    EXPECT_EQ((*bytes)[0] | ((*bytes)[1] << 8), 58);
    EXPECT_EQ((*bytes)[2] | ((*bytes)[3] << 8), 40);
    // Past the four size bytes the rest of the header has to be zero.
    EXPECT_TRUE(std::all_of(bytes->begin() + 4, bytes->begin() + kMatrixHeaderBytes,
                            [](std::uint8_t b) { return b == 0; }));
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        // Each pixel takes a full byte at either depth, so the index is the same for the 4-bit
        // image, and rows follow each other without padding.
        ASSERT_EQ((*bytes)[kMatrixHeaderBytes + y * w + x], picture.At(13 + x, 5 + y))
            << x << "," << y;
      }
    }
  }
}

TEST_F(MatrixTest, WriterThenInputGivesTheRegionBack) {
  Picture picture = raster::testing::Drawing(300, 250, 8);
  ASSERT_EQ(raster::WriteTiffFile(m_dir.File("g.tif"), picture.Source(), {}),
            raster::RasterWriteStatus::kDone);
  raster::CTiffImage image;
  ASSERT_EQ(image.Open(m_dir.File("g.tif")), 1);
  // The corners are inclusive, so the last column and row are 299 and 249 for the whole 300 × 250
  // picture.
  ASSERT_EQ(WriteMatrix(m_dir.File("r.$$$"), image, {0, 0, 299, 249}), 1);
  std::optional<std::string> back = MatrixToTiff(m_dir.File("r.$$$"));
  ASSERT_TRUE(back);
  raster::CTiffImage reread;
  ASSERT_EQ(reread.Open(*back), 1);
  EXPECT_EQ(raster::testing::FirstDifference(raster::testing::ReadBack(reread), picture), "");
  unlink(back->c_str());
}

TEST_F(MatrixTest, FailedWriteKeepsTheOldFileAndSaysSo) {
  Picture picture = raster::testing::Drawing(200, 200, 8);
  ASSERT_EQ(raster::WriteTiffFile(m_dir.File("g.tif"), picture.Source(), {}),
            raster::RasterWriteStatus::kDone);
  raster::CTiffImage image;
  ASSERT_EQ(image.Open(m_dir.File("g.tif")), 1);
  const std::string path = Write("old.$$$", Bytes{1, 2, 3});
  platform::ScriptedResponder responder;
  // Set only after the TIFF and the old file are written, so that the fault meets WriteMatrix and
  // not the preparation.
  platform::faults::FailWritesAfter(1000, ENOSPC);
  EXPECT_EQ(WriteMatrix(path, image, {0, 0, 199, 199}), 0);
  // Cleared straight after the call, so that the fault does not outlast what it is meant for.
  platform::faults::Clear();
  EXPECT_EQ(responder.Texts(),
            std::vector<std::string>{platform::LoadString(platform::IDS_NO_DISK_SPACE)});
  // The three old bytes must still be there in full, which rules out writing straight into the
  // target.
  EXPECT_EQ(platform::ReadWholeFile(path), (Bytes{1, 2, 3}));
}

TEST_F(MatrixTest, CommandsAskWithTheirDialogs) {
  Picture picture = raster::testing::Drawing(64, 48, 8);
  ASSERT_EQ(raster::WriteTiffFile(m_dir.File("g.tif"), picture.Source(), {}),
            raster::RasterWriteStatus::kDone);
  raster::CTiffImage image;
  ASSERT_EQ(image.Open(m_dir.File("g.tif")), 1);

  // One answer for each dialog, in the order of the calls: a name to save to, a cancel, and the
  // saved file again as input.
  platform::ScriptedFileDialog dialogs(
      {m_dir.File("whole.$$$"), std::nullopt, m_dir.File("whole.$$$")});
  ASSERT_EQ(MatrixOutputCommand(image, std::nullopt), 1);
  // No region means the whole image: 64 × 48 = 3072 pixels behind the header.
  EXPECT_EQ(platform::FileSize(m_dir.File("whole.$$$")), kMatrixHeaderBytes + 64 * 48);
  EXPECT_EQ(MatrixOutputCommand(image, PixelRegion{1, 1, 2, 2}), 0);  // cancelled
  // Reads the matrix that the first command saved, so the order of the commands matters.
  std::optional<std::string> input = MatrixInputCommand();
  ASSERT_TRUE(input);
  unlink(input->c_str());

  // The cancelled dialog counts too, which is why the open dialog is at index 2.
  ASSERT_EQ(dialogs.Seen().size(), 3u);
  const platform::FileDialogRequest& output = dialogs.Seen()[0];
  EXPECT_TRUE(output.save);
  EXPECT_EQ(output.title, "Save As");
  EXPECT_EQ(output.initialName, "1$.$$$");
  EXPECT_EQ(output.filter, "All files (*.*)|*.*||");
  EXPECT_EQ(output.flags, platform::kOverwritePrompt | platform::kPathMustExist);
  const platform::FileDialogRequest& open = dialogs.Seen()[2];
  EXPECT_FALSE(open.save);
  EXPECT_EQ(open.title, "Open Matrix");
  EXPECT_EQ(open.filter, "Matrix files (*.$$$)|*.$$$||");
}

}  // namespace
}  // namespace app
