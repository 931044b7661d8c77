// Save Raster As: offered formats and the file-type list, the writer by
// extension, options dialogs, and writes that fail without losing the file
// that was there before.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/jpeg_image.h"
#include "raster/pcx_image.h"
#include "raster/pcx_writer.h"
#include "raster/rlc_image.h"
#include "raster/save_raster.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_image.h"

namespace raster {
namespace {

using testing::Picture;

// Runs generated drawings through SaveRasterAsFile and WriteRasterAs in a temporary folder, then
// checks the result, the messages raised and what is left on disk. A ScriptedResponder created
// before a save collects its message texts. Files that were written are opened again with the
// image class of their format and compared with the drawing. The settings behind
// TiffWriterSettings and the injected file faults outlive a single call, so the tests that change
// them also reset them. The folder listing made here shows that a failed save left no temporary
// file.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir returns names in no set order, so they are sorted to compare with a fixed vector. A
  // folder that can't be opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

// One-bit images are offered RLC but not JPEG, 4 and 8 bit images JPEG but not RLC. An entry is a
// label and a pattern with a bar between them, and a doubled bar ends the list.
TEST(SaveRaster, FileTypeListFollowsTheDepth) {
  EXPECT_EQ(SaveRasterFilter(8),
            "JPG files (*.jpg)|*.jpg|PCX files (*.pcx)|*.pcx|TIFF files (*.tif)|*.tif||");
  EXPECT_EQ(SaveRasterFilter(4), SaveRasterFilter(8));
  EXPECT_EQ(SaveRasterFilter(1),
            "PCX files (*.pcx)|*.pcx|RLC files (*.rlc)|*.rlc|TIFF files (*.tif)|*.tif||");
}

// The writer comes from the extension, whatever the case; the file written
// opens with the class of its format and shows the same picture.
TEST(SaveRaster, WriterChosenByExtension) {
  // The cases share this folder, so the check that a.rlc doesn't exist relies on a file system
  // that tells it from the a.Rlc written earlier.
  platform::testing::ScopedDir dir;
  Picture bw = testing::Drawing(90, 70, 1);
  Picture gray = testing::Drawing(90, 70, 8);
  struct Case {
    const char* name;
    const Picture* picture;
    std::string file;
    RasterKind kind;  // kNoRaster: refused
    unsigned refusal;
  };
  const Case cases[] = {
      {"1 bit as TIFF", &bw, "a.TIF", kTiffRaster, 0},
      {"1 bit as PCX", &bw, "a.pcx", kPcxRaster, 0},
      {"1 bit as RLC", &bw, "a.Rlc", kRlcRaster, 0},
      {"gray as JPEG", &gray, "a.jpg", kJpegRaster, 0},
      {"gray as PCX", &gray, "a.PCX", kPcxRaster, 0},
      {"gray as TIFF", &gray, "a.tif", kTiffRaster, 0},
      {"gray as RLC", &gray, "a.rlc", kNoRaster, platform::IDS_RASTER_FORMAT_UNFIT},
      {"bitmap", &bw, "a.bmp", kNoRaster, platform::IDS_UNKNOWN_RASTER_TYPE},
      {"no extension", &bw, "a", kNoRaster, platform::IDS_UNKNOWN_RASTER_TYPE},
      {"dot in a folder name", &bw, "", kNoRaster, platform::IDS_UNKNOWN_RASTER_TYPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty name stands for a path ending in x.tif/b. Its last dot lies in the folder part, so
    // it must not be taken for an extension.
    std::string path = c.file.empty() ? dir.File("x.tif") + "/" + "b" : dir.File(c.file);
    platform::ScriptedResponder responder;
    int written = SaveRasterAsFile(c.picture->Source(), path, SaveRasterOptions{});
    if (c.kind == kNoRaster) {
      EXPECT_EQ(written, 0);
      EXPECT_EQ(responder.Texts(), std::vector<std::string>{platform::LoadString(c.refusal)});
      EXPECT_FALSE(platform::FileExists(path));
      continue;
    }
    ASSERT_EQ(written, 1);
    EXPECT_TRUE(responder.Texts().empty());
    std::unique_ptr<CRasterImage> image;
    switch (c.kind) {
      case kTiffRaster:
        image = std::make_unique<CTiffImage>();
        break;
      case kPcxRaster:
        image = std::make_unique<CPcxImage>();
        break;
      case kRlcRaster:
        image = std::make_unique<CRlcImage>();
        break;
      default:
        image = std::make_unique<CJpegImage>();
        break;
    }
    ASSERT_EQ(image->Open(path), 1);
    Picture read = testing::ReadBack(*image);
    // JPEG is lossy, so exact pixels can't be expected; the width is compared instead.
    if (c.kind == kJpegRaster) {
      EXPECT_EQ(read.width, c.picture->width);
    } else {
      EXPECT_EQ(testing::FirstDifference(read, *c.picture), "");
    }
  }
}

TEST(SaveRaster, OptionsDialogsAndTheImagesOwnFile) {
  platform::testing::ScopedDir dir;
  Picture bw = testing::Drawing(64, 40, 1);
  std::string source = dir.File("scan.tif");
  ASSERT_EQ(WriteTiffFile(source, bw.Source(), {}), RasterWriteStatus::kDone);
  CTiffImage image;
  ASSERT_EQ(image.Open(source), 1);

  int asked = 0;
  bool answer = true;
  SaveRasterDialogs dialogs;
  dialogs.tiffOptions = [&](TiffWriteOptions& settings, int bpp) {
    ++asked;
    EXPECT_EQ(bpp, 1);
    // The choice is stored before the answer is returned, even for Cancel. That lets the cancel
    // step prove that edits made in a cancelled dialog don't reach the kept settings.
    settings.compression = TiffCompressionChoice::kG4;
    return answer;
  };
  // The settings persist between saves. Without this reset, the check for kUncompressed after
  // Cancel would depend on what ran before.
  TiffWriterSettings() = {};

  // The image's own file: nothing written, no dialog.
  EXPECT_EQ(WriteRasterAs(image, source, dialogs), SaveRasterOutcome::kSameFile);
  EXPECT_EQ(asked, 0);

  // Cancel in the dialog: nothing written, the settings stay.
  answer = false;
  EXPECT_EQ(WriteRasterAs(image, dir.File("out.tif"), dialogs), SaveRasterOutcome::kCancelled);
  EXPECT_FALSE(platform::FileExists(dir.File("out.tif")));
  EXPECT_EQ(TiffWriterSettings().compression, TiffCompressionChoice::kUncompressed);

  // OK: the choice is written and kept for the next save.
  answer = true;
  EXPECT_EQ(WriteRasterAs(image, dir.File("out.tif"), dialogs), SaveRasterOutcome::kWritten);
  EXPECT_EQ(TiffWriterSettings().compression, TiffCompressionChoice::kG4);
  CTiffImage saved;
  ASSERT_EQ(saved.Open(dir.File("out.tif")), 1);
  EXPECT_EQ(saved.Compression(), COMPRESSION_CCITTFAX4);
  EXPECT_EQ(testing::FirstDifference(testing::ReadBack(saved), bw), "");

  platform::ScriptedResponder responder;
  EXPECT_EQ(WriteRasterAs(image, dir.File("image.bmp"), dialogs), SaveRasterOutcome::kRefused);
  // The two calls are the cancelled and the accepted save; neither the image's own file nor the
  // .bmp name may open the dialog.
  EXPECT_EQ(asked, 2);
  TiffWriterSettings() = {};
}

// A disk that fills up, or a folder where nothing can be created: the
// message of the writer, the previous file unchanged, no temporary left.
TEST(SaveRaster, FailedWritesKeepThePreviousFile) {
  platform::testing::ScopedDir dir;
  Picture gray = testing::Drawing(120, 80, 8);
  const std::string diskFull = platform::LoadString(platform::IDS_NO_DISK_SPACE);
  const std::vector<std::uint8_t> previous = {'o', 'l', 'd'};
  for (const char* name : {"a.tif", "a.pcx", "a.jpg"}) {
    for (bool failOpen : {false, true}) {
      SCOPED_TRACE(::testing::Message() << name << (failOpen ? ", open fails" : ", write fails"));
      std::string path = dir.File(name);
      // The old file has to be in place before a fault is armed, since the fault is meant for the
      // save alone.
      ASSERT_TRUE(platform::WriteFileAtomically(path, previous));
      platform::ScriptedResponder responder;
      if (failOpen) {
        platform::faults::FailOpensForWriting(EACCES);
      } else {
        platform::faults::FailWritesAfter(300, ENOSPC);
      }
      EXPECT_EQ(SaveRasterAsFile(gray.Source(), path, SaveRasterOptions{}), 0);
      platform::faults::Clear();
      // Both errors, EACCES on open and ENOSPC on write, must end in the same disk space message,
      // shown once.
      EXPECT_EQ(responder.Texts(), std::vector<std::string>{diskFull});
      EXPECT_EQ(platform::ReadWholeFile(path), previous);
      EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{name});
      // Without this removal the folder listing for the next name would hold two files.
      std::remove(path.c_str());
    }
  }
}

TEST(SaveRaster, UnreadableSourceRowsStopTheWrite) {
  platform::testing::ScopedDir dir;
  Picture bw = testing::Drawing(50, 50, 1);
  RasterRowSource source = bw.Source();
  // Rows 0 to 19 succeed and row 20 is the first to fail. The buffer is filled either way, so only
  // the return value tells the writer to stop.
  source.readRow = [&bw](std::uint32_t y, std::uint8_t* row) {
    bw.PackRow(y, row);
    return y < 20;
  };
  for (const char* name : {"r.tif", "r.pcx", "r.jpg", "r.rlc"}) {
    SCOPED_TRACE(name);
    platform::ScriptedResponder responder;
    EXPECT_EQ(SaveRasterAsFile(source, dir.File(name), SaveRasterOptions{}), 0);
    EXPECT_FALSE(platform::FileExists(dir.File(name)));
    // Just the number of messages is fixed, not the text: JPEG isn't offered for 1 bit, so r.jpg
    // may be refused for another reason than its rows.
    ASSERT_EQ(responder.Texts().size(), 1u);
  }
}

}  // namespace
}  // namespace raster
