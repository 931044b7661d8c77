// Intel/Bin end to end with our Sifter on a gray scan, its edge cases, the
// hostile results a foreign Sifter could leave, and the parameter file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "app/intel_bin.h"
#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "raster/raster_factory.h"
#include "raster/tiff_writer.h"
#include "sifter/sifter_job.h"

namespace app {
namespace {

constexpr std::uint32_t kWidth = 400, kHeight = 60;

// A sheet lit 3:1 from right to left with vertical strokes every 20 columns;
// `Ink` says where they are.
bool Ink(std::uint32_t x, std::uint32_t y) {
  // Strokes are 3 columns wide (10 to 12 of every 20) and run from row 6 to row 54, which leaves
  // blank paper along all four edges of the sheet.
  return x % 20 >= 10 && x % 20 < 13 && y > 5 && y + 5 < kHeight;
}
std::uint8_t Gray(std::uint32_t x, std::uint32_t y) {
  // The light rises from 85 in column 0 to 255 in column 399. Paper therefore runs from 82 to 247
  // and ink from 18 (column 10) to 50 (column 392), so neither has one fixed level that a test
  // could look for.
  const double light = 85.0 + 170.0 * x / (kWidth - 1);
  return static_cast<std::uint8_t>(std::lround(light * (Ink(x, y) ? 0.2 : 0.97)));
}

// Every test starts from the same scan, written to gray.tif and opened again through the raster
// reader, with an empty settings directory of its own. Settings and program directory are
// process-wide, so TearDown puts both back.
class IntelBin : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSettingsDir(m_settings.Path());
    raster::RasterRowSource source;
    source.width = kWidth;
    source.height = kHeight;
    source.bpp = 8;
    source.resolution = 300.0;
    source.readRow = [](std::uint32_t y, std::uint8_t* row) {
      for (std::uint32_t x = 0; x < kWidth; ++x) row[x] = Gray(x, y);
      return true;
    };
    m_documentPath = File("gray.tif");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use m_image
    // without checking it.
    ASSERT_EQ(raster::WriteTiffFile(m_documentPath, source, {}), raster::RasterWriteStatus::kDone);
    m_image = raster::CreateRasterImage("tif");
    ASSERT_EQ(m_image->Open(m_documentPath), 1);
    m_job.documentPath = m_documentPath;
    // The screen point takes no part in the binarization; it is only handed on in the job. One
    // coordinate is negative so that a lost sign would show.
    m_job.screenX = 640;
    m_job.screenY = -3;
    m_savedProgramDir = platform::ProgramDir();
  }
  void TearDown() override {
    SetSettingsDir("");
    platform::SetProgramDir(m_savedProgramDir);
  }
  std::string File(const std::string& name) const { return m_dir.File(name); }

  // Ink of a written 1-bit file read back through the system's reader.
  static std::vector<bool> InkOf(const std::string& path, std::uint32_t& width,
                                 std::uint32_t& height) {
    // The reader is chosen by the file's extension, so this also checks that the written format
    // agrees with the name the dialog gave.
    auto image = raster::CreateRasterImage(raster::RasterExtension(path));
    EXPECT_EQ(image->Open(path), 1);
    width = image->Width();
    height = image->Height();
    std::vector<bool> ink;
    std::vector<std::uint8_t> row(image->RowBufferBytes() + 8);
    for (std::uint32_t y = 0; y < height; ++y) {
      EXPECT_EQ(image->ReadRow(y, row.data()), 1);
      // A clear bit is ink, and the highest bit of a byte is its leftmost pixel: column 10 is byte
      // 1, mask 0x20. Pixels are collected row by row, the same order as in Truth, so the two
      // vectors compare directly.
      for (std::uint32_t x = 0; x < width; ++x) ink.push_back(!(row[x / 8] & (0x80 >> (x % 8))));
    }
    return ink;
  }
  // Both corners belong to the region, hence the <= in the loops: columns 21 to 140 are 120
  // pixels.
  static std::vector<bool> Truth(const PixelRegion& r) {
    std::vector<bool> ink;
    for (std::uint32_t y = r.y0; y <= r.y1; ++y)
      for (std::uint32_t x = r.x0; x <= r.x1; ++x) ink.push_back(Ink(x, y));
    return ink;
  }
  // Looks only at the names directly in the temporary directory; any entry with this prefix
  // counts, whichever run made it.
  bool WorkDirsLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(platform::TmpDir()))
      if (entry.path().filename().string().rfind("intelbin-", 0) == 0) return true;
    return false;
  }
  // A program directory whose Sifter is the stand-in, leaving `result`.
  void UseStandIn(const std::optional<std::vector<std::uint8_t>>& result) {
    // The link carries the name the program looks for. It is removed first because symlink fails
    // when the name exists, and one test calls this several times.
    const std::string sifter = m_programs.File(kSifterProgram);
    unlink(sifter.c_str());
    ASSERT_EQ(symlink((m_savedProgramDir + "../tests/sifter_stand_in").c_str(), sifter.c_str()), 0);
    // The result of an earlier call must go, or a case without a result would be served the
    // previous one.
    unlink((sifter + ".out").c_str());
    if (result) {
      ASSERT_TRUE(platform::WriteFileAtomically(sifter + ".out", *result));
    }
    platform::SetProgramDir(m_programs.Path());
  }

  // Members are destroyed in reverse order, so the image goes before the directory that holds its
  // file.
  platform::testing::ScopedDir m_dir, m_settings, m_programs;
  std::string m_documentPath, m_savedProgramDir;
  std::unique_ptr<raster::CRasterImage> m_image;
  IntelBinJob m_job;
  platform::ScriptedResponder m_messages;
};

TEST_F(IntelBin, RunsOurSifterOnTheWholeScanAndSavesTheResult) {
  platform::ScriptedFileDialog dialog({File("result.tif")});
  int shown = 0, hidden = 0;
  // The two callbacks bracket the run; each has to be called exactly once, so that whatever the
  // first one shows is also taken away.
  std::optional<std::string> path =
      RunIntelBin(*m_image, m_job, {[&] { ++shown; }, [&] { ++hidden; }});
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, File("result.tif"));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(hidden, 1);
  std::uint32_t width = 0, height = 0;
  // Pixel for pixel over the whole sheet: a single speck or a frayed stroke fails it. The height
  // needs no check of its own, since 24 000 flags at width 400 make 60 rows.
  EXPECT_EQ(InkOf(*path, width, height), Truth({0, 0, kWidth - 1, kHeight - 1}));
  EXPECT_EQ(width, kWidth);
  EXPECT_TRUE(m_messages.Texts().empty());
  // The Save dialog as the command asks.
  ASSERT_EQ(dialog.Seen().size(), 1u);
  const platform::FileDialogRequest& request = dialog.Seen()[0];
  EXPECT_TRUE(request.save);
  EXPECT_EQ(request.title, "Save As");
  EXPECT_EQ(request.filter,
            "PCX files (*.pcx)|*.pcx|RLC files (*.rlc)|*.rlc|TIFF files (*.tif)|*.tif||");
  EXPECT_EQ(request.defaultExtension, "tif");
  // The proposed name is the document's path without its extension; the default extension supplies
  // the missing one.
  EXPECT_EQ(request.initialName, File("gray"));
  EXPECT_EQ(request.flags, platform::kOverwritePrompt | platform::kPathMustExist);
  // Without a bin_cfg.$$$ the run left one with the defaults; no work directory stays.
  std::string error;
  EXPECT_EQ(sifter::ReadBinCfg(BinCfgPath(), &error), sifter::SifterParams::Defaults()) << error;
  EXPECT_FALSE(WorkDirsLeft());
}

TEST_F(IntelBin, TheSelectionSavedAsRlcOpensAsAnRlcImage) {
  // The capital letters are deliberate: the extension must select the format whatever its case.
  platform::ScriptedFileDialog dialog({File("part.RLC")});
  m_job.selection = PixelRegion{21, 3, 140, 42};
  std::optional<std::string> path = RunIntelBin(*m_image, m_job);
  ASSERT_TRUE(path);
  std::uint32_t width = 0, height = 0;
  EXPECT_EQ(InkOf(*path, width, height), Truth(*m_job.selection));
  // The corners are inclusive: 140 - 21 + 1 = 120 columns and 42 - 3 + 1 = 40 rows.
  EXPECT_EQ(width, 120u);
  EXPECT_EQ(height, 40u);
}

TEST_F(IntelBin, EndsWithoutAFileForCancelTheDocumentsOwnNameOrAnotherType) {
  // In order: Cancel, the document's name in other letters, its exact path, and an extension that
  // is none of the three offered types. The second must be refused although the file system may
  // tell the two names apart.
  const std::optional<std::string> answers[] = {std::nullopt, File("GRAY.TIF"), m_documentPath,
                                                File("result.bmp")};
  for (const auto& answer : answers) {
    SCOPED_TRACE(answer.value_or("cancel"));
    platform::ScriptedFileDialog dialog({answer});
    EXPECT_FALSE(RunIntelBin(*m_image, m_job));
    // A refused name ends the command; the dialog does not come back for another.
    EXPECT_EQ(dialog.Seen().size(), 1u);
  }
  EXPECT_TRUE(m_messages.Texts().empty());
  EXPECT_FALSE(platform::FileExists(File("result.bmp")));
  EXPECT_FALSE(WorkDirsLeft());
}

TEST_F(IntelBin, RefusesResultsThatAreMissingTruncatedOrOfAnotherSize) {
  std::vector<std::uint8_t> mask(std::size_t{kWidth} * kHeight, 255);
  std::vector<std::uint8_t> good = sifter::EncodeResultMatrix(kWidth, kHeight, mask);
  std::vector<std::uint8_t> truncated(good.begin(), good.end() - 1);
  // A well-formed matrix, so only the comparison with the 400 × 60 scan can reject it.
  std::vector<std::uint8_t> small =
      sifter::EncodeResultMatrix(10, 10, std::vector<std::uint8_t>(100, 0));
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> result;
    // Whether the user is told: a result that is absent ends the command silently, while one that
    // is present but unusable gives the read error.
    bool message;
  } const cases[] = {
      {"none", std::nullopt, false}, {"truncated", truncated, true}, {"another size", small, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseStandIn(c.result);
    platform::ScriptedFileDialog dialog({File("x.tif")});
    m_messages.Clear();
    EXPECT_FALSE(RunIntelBin(*m_image, m_job));
    EXPECT_TRUE(dialog.Seen().empty());  // no name is asked for a result that is not there
    EXPECT_EQ(m_messages.Texts(), c.message
                                      ? std::vector<std::string>{"Error while reading input file"}
                                      : std::vector<std::string>{});
    EXPECT_FALSE(platform::FileExists(File("x.tif")));
  }
  // A good result from the stand-in goes through, and the job it saw holds
  // the settings' parameters as they stand and the screen point.
  sifter::SifterParams params = sifter::SifterParams::Defaults();
  // Changes one parameter in the file, so the job can be checked against the file's own contents.
  params.p[0] = 100;
  ASSERT_TRUE(platform::WriteFileAtomically(BinCfgPath(), sifter::EncodeBinCfg(params)));
  UseStandIn(good);
  platform::ScriptedFileDialog dialog({File("x.pcx")});
  EXPECT_TRUE(RunIntelBin(*m_image, m_job));
  std::optional<std::vector<std::uint8_t>> seen =
      platform::ReadWholeFile(m_programs.File("Sifter.seen-job"));
  ASSERT_TRUE(seen);
  // The job has the layout of the parameter file, with the screen point from SetUp filled in.
  auto expected = sifter::EncodeBinCfg(params, 640, -3);
  EXPECT_EQ(*seen, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

TEST_F(IntelBin, ASifterThatCannotBeStartedIsReportedAndAvailabilityFollowsIt) {
  EXPECT_TRUE(IntelBinAvailable(m_image.get()));
  platform::SetProgramDir(m_programs.Path());  // no Sifter there
  EXPECT_FALSE(IntelBinAvailable(m_image.get()));
  EXPECT_FALSE(IntelBinAvailable(nullptr));
  platform::ScriptedFileDialog dialog({File("x.tif")});
  // The command is run although it is not available, as a program that vanishes after the check
  // would have it: the failed start must give one message and leave no work directory.
  EXPECT_FALSE(RunIntelBin(*m_image, m_job));
  ASSERT_EQ(m_messages.Seen().size(), 1u);
  EXPECT_EQ(m_messages.Seen()[0].text, "Error when launching the binarization program");
  EXPECT_EQ(m_messages.Seen()[0].icon, platform::Icon::Information);
  EXPECT_FALSE(WorkDirsLeft());
}

TEST_F(IntelBin, OptionsReadDefaultsOrTheFileAndWriteOnlyOnOk) {
  std::vector<std::uint8_t> full;
  {
    sifter::SifterParams wide = sifter::SifterParams::Defaults();
    wide.p[3] = 99;  // beyond 32
    wide.p[10] = 70;
    auto bytes = sifter::EncodeBinCfg(wide, 5, 5);
    full.assign(bytes.begin(), bytes.end());
  }
  // What the sheet must show for the full file: 99 is brought down to the limit of 32, while the
  // valid 70 beside it is kept. One bad value does not discard the rest.
  sifter::SifterParams fromFile = sifter::SifterParams::Defaults();
  fromFile.p[3] = 32;
  fromFile.p[10] = 70;
  struct Case {
    const char* name;
    std::optional<std::vector<std::uint8_t>> file;
    sifter::SifterParams shown;
  } const cases[] = {
      {"no file", std::nullopt, sifter::SifterParams::Defaults()},
      {"short file", std::vector<std::uint8_t>(full.begin(), full.begin() + 91),
       sifter::SifterParams::Defaults()},
      {"file, one value out of range", full, fromFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(BinCfgPath().c_str());
    if (c.file) {
      ASSERT_TRUE(platform::WriteFileAtomically(BinCfgPath(), *c.file));
    }
    // Stays empty unless the sheet is called, so the comparison below also proves that it was.
    std::optional<sifter::SifterParams> seen;
    EXPECT_EQ(IntelBinOptionsCommand([&seen](const sifter::SifterParams& current) {
                seen = current;
                return std::optional<sifter::SifterParams>();  // Cancel
              }),
              0);
    EXPECT_EQ(seen, c.shown);
    // With no file beforehand both sides are empty, which means that Cancel must not create one.
    EXPECT_EQ(platform::ReadWholeFile(BinCfgPath()), c.file);  // Cancel writes nothing
  }
  sifter::SifterParams edited = sifter::SifterParams::Defaults();
  edited.p[2] = 64;
  // The return value tells the outcomes apart: 1 when the sheet gave parameters and they were
  // written, 0 for Cancel.
  EXPECT_EQ(IntelBinOptionsCommand([&edited](const sifter::SifterParams&) {
              return std::optional<sifter::SifterParams>(edited);
            }),
            1);
  auto expected = sifter::EncodeBinCfg(edited);
  EXPECT_EQ(platform::ReadWholeFile(BinCfgPath()),
            std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

TEST(BinDefaultSets, AllThreeHoldTheDefaultsUnderTheirNames) {
  const auto& sets = BinDefaultSets();
  EXPECT_STREQ(sets[0].name, "Good-quality images");
  EXPECT_STREQ(sets[1].name, "Medium-quality images");
  EXPECT_STREQ(sets[2].name, "Bad-quality images");
  // The sets differ in name only; a change to the parameters of one of them has to be made here
  // too.
  for (const BinDefaultSet& set : sets) {
    EXPECT_EQ(set.params, sifter::SifterParams::Defaults()) << set.name;
    EXPECT_STRNE(platform::LoadString(set.descriptionId), "");
  }
}

}  // namespace
}  // namespace app
