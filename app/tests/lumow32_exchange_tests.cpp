// The main program's exchanges with other programs, driven through its
// actions with scripted dialogs: Intel/Bin with the real Sifter, its Options
// sheet, Matrix output and input, Copy, Paste and drop of the drawing, Save
// Copy As, the DXF 2000 and view-coloured SVG exports, and Acquire from
// SANE's test backend.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/intel_bin.h"
#include "app/lumo_app.h"
#include "app/matrix_file.h"
#include "app/srvr_item.h"
#include "app/tests/program_test.h"
#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/scanner.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "sifter/sifter_method.h"
#include "vector/tests/vec_test_support.h"
#include "view/command_ids.h"
#include "view/dialogs/tests/dialog_test_support.h"
#include "view/frames/main_frame.h"
#include "view/frames/menus.h"
#include "view/tests/test_images.h"
#include "view/vec_view.h"

namespace {

using platform::Answer;

// A file that cannot be opened reads as an empty string, not as an error, so a test that only
// compares two files should also check that they are not empty.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A gray scan: a dark horizontal and a dark vertical bar on paper that
// darkens from left to right, as under a lamp at one side.
int ShadedScan(std::uint32_t x, std::uint32_t y) {
  // The horizontal bar covers columns 10 to 109 of rows 30 to 33, the vertical one columns 60 to
  // 63 of rows 5 to 74. On a sheet 120 wide the paper falls from 240 to 181, and ink is a quarter
  // of the paper around it: 58 at column 10, 46 at column 109.
  bool ink = (y >= 30 && y < 34 && x >= 10 && x < 110) || (x >= 60 && x < 64 && y >= 5 && y < 75);
  int paper = 240 - static_cast<int>(x) / 2;
  return ink ? paper / 4 : paper;
}

class ExchangeTest : public apptest::ProgramTest {
 protected:
  void SetUp() override {
    // Set before the base class sets up the program, so that nothing read at the start comes from
    // the user's own settings.
    app::SetSettingsDir(m_dir.File("settings/"));
    ProgramTest::SetUp();
  }
  void TearDown() override { app::SetSettingsDir(""); }

  // A VEC image of 600 × 300 pixels at 300 dpi with one polyline.
  std::string Drawing(const std::string& name) {
    CVecImage image;
    image.Load(600, 300);
    image.SetResolution(300);
    vectest::AddRecord(image, vectest::LineRecord(100, 298, 1100, 298, 8));
    std::string path = m_dir.File(name);
    EXPECT_EQ(image.SaveToPath(path), 1);
    return path;
  }
  // The newest document is the last in the list. There must be one, so tests check the count with
  // ASSERT before they call this.
  app::CVecDoc& Last() { return *m_app.Documents().back(); }
  // For 1-bit documents only: a clear bit is black, with the leftmost pixel in the highest bit.
  // Pixel 15 is byte 1, mask 0x01.
  bool Black(app::CVecDoc& document, int x, int y) {
    std::vector<std::uint8_t> row(document.Raster()->RowBufferBytes());
    EXPECT_EQ(document.Raster()->ReadRow(static_cast<std::uint32_t>(y), row.data()), 1);
    return (row[static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) == 0;
  }
};

// Two items of one menu with the same mnemonic make Alt+letter only
// highlight them in turn: Save Copy As once took the 'A' of Save VEC Image
// As, and Alt+F A no longer saved.
TEST(LumoW32Menus, TheAddedCommandsTakeNoOtherItemsMnemonic) {
  // Gives the letter after the first '&' in lower case, or '\0' when there is none. The cast to
  // unsigned char is needed because tolower is undefined for negative values, which a plain char
  // may hold.
  auto mnemonic = [](const char* text) {
    const char* at = std::strchr(text, '&');
    return at && at[1] ? static_cast<char>(std::tolower(static_cast<unsigned char>(at[1]))) : '\0';
  };
  for (unsigned id : {cmd::kSaveCopyAs, cmd::kEditPaste, cmd::kMatrixInput, cmd::kMatrixOutput}) {
    SCOPED_TRACE(id);
    bool found = false;
    for (const frames::MenuDefinition& menu : frames::MainMenus()) {
      auto added = std::find_if(menu.entries.begin(), menu.entries.end(),
                                [&](const frames::MenuEntry& entry) { return entry.id == id; });
      if (added == menu.entries.end()) continue;
      found = true;
      char letter = mnemonic(added->text);
      ASSERT_NE(letter, '\0') << added->text;
      // Entries without a text have no mnemonic to compare and would be a null pointer for strchr.
      for (const frames::MenuEntry& other : menu.entries)
        if (other.text && other.id != id) {
          EXPECT_NE(mnemonic(other.text), letter) << other.text;
        }
    }
    // Without this a command that had dropped out of the menus would pass, as no comparison would
    // ever be made for it.
    EXPECT_TRUE(found);
  }
}

// ---- Intel/Bin ---------------------------------------------------------------------------

TEST_F(ExchangeTest, IntelBinRunsSifterOnTheWholeScanAndOpensTheRlcResult) {
  std::string scan = Image("shaded.tif", 120, 80, 8, ShadedScan);
  ASSERT_NE(Open(scan), nullptr);
  EXPECT_TRUE(Enabled(cmd::kIntelBin));
  EXPECT_TRUE(Enabled(cmd::kIntelBinOptions));

  std::string result = m_dir.File("shaded.rlc");
  // The scripted dialog and responder must exist before the command runs, because the command asks
  // its questions while Run is still working.
  platform::ScriptedFileDialog dialog({result});
  platform::ScriptedResponder messages;
  Run(cmd::kIntelBin);
  // The first text is only evaluated when the check fails, and then there is at least one, so
  // indexing the list here cannot run past its end.
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
  ASSERT_EQ(dialog.Seen().size(), 1u);
  EXPECT_EQ(dialog.Seen()[0].title, "Save As");
  EXPECT_EQ(dialog.Seen()[0].filter, app::IntelBinFilter());
  EXPECT_EQ(dialog.Seen()[0].initialName, m_dir.File("shaded"));

  // No selection: the whole scan, as a new RLC document.
  ASSERT_EQ(m_app.Documents().size(), 2u);
  app::CVecDoc& binarized = Last();
  // The kind follows from the extension chosen in the dialog, not from the TIFF scan it was made
  // from.
  EXPECT_EQ(binarized.RasterKind(), raster::kRlcRaster);
  EXPECT_EQ(binarized.ImageWidth(), 120);
  EXPECT_EQ(binarized.ImageHeight(), 80);
  // The bars are ink on both the light and the dark side; the paper is not.
  EXPECT_TRUE(Black(binarized, 15, 31));
  EXPECT_TRUE(Black(binarized, 105, 32));
  EXPECT_TRUE(Black(binarized, 61, 70));
  EXPECT_FALSE(Black(binarized, 15, 60));
  EXPECT_FALSE(Black(binarized, 110, 60));
  // The run made the parameter file with the defaults.
  std::string error;
  std::optional<sifter::SifterParams> saved = sifter::ReadBinCfg(app::BinCfgPath(), &error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved->p, sifter::SifterParams::Defaults().p);
  // A black-and-white document has neither command.
  Open(m_dir.File("shaded.rlc"));
  EXPECT_FALSE(Enabled(cmd::kIntelBin));
  EXPECT_FALSE(Enabled(cmd::kIntelBinOptions));
}

TEST_F(ExchangeTest, IntelBinTakesTheSelectionAndNeverTheDocumentsOwnName) {
  std::string scan = Image("shaded.tif", 120, 80, 8, ShadedScan);
  app::CVecDoc* document = Open(scan);
  ASSERT_NE(document, nullptr);
  // The arguments are twice the pixel numbers: 20 / 2 = 10 to 138 / 2 = 69 across and 40 / 2 = 20
  // to 98 / 2 = 49 down. Both ends count, which gives the 60 × 30 pixels expected below.
  document->FirstView()->SelectRectangle(20, 40, 138, 98);  // pixels (10, 20) … (69, 49)
  {
    // The document's own name, in other letters, writes nothing.
    platform::ScriptedFileDialog dialog({m_dir.File("Shaded.TIF")});
    Run(cmd::kIntelBin);
    // Still one document: no result was opened, and the inner block ends the first scripted dialog
    // before the next one takes over.
    EXPECT_EQ(m_app.Documents().size(), 1u);
  }
  platform::ScriptedFileDialog dialog({m_dir.File("part.pcx")});
  Run(cmd::kIntelBin);
  ASSERT_EQ(m_app.Documents().size(), 2u);
  EXPECT_EQ(Last().RasterKind(), raster::kPcxRaster);
  EXPECT_EQ(Last().ImageWidth(), 60);
  EXPECT_EQ(Last().ImageHeight(), 30);
  // Adding the selection's corner (10, 20) leads to (15, 31), which lies in the horizontal bar. A
  // result taken from the scan's own corner would have paper there, at (5, 11).
  EXPECT_TRUE(Black(Last(), 5, 11));  // (15, 31) of the scan
}

TEST_F(ExchangeTest, IntelBinNeedsSifterAndSaysWhenItWillNotStart) {
  std::string scan = Image("shaded.tif", 40, 30, 8, ShadedScan);
  ASSERT_NE(Open(scan), nullptr);
  // The program directory is shared by the whole process and has to be put back by this test
  // itself.
  std::string programDir = platform::ProgramDir();
  platform::testing::ScopedDir other;
  platform::SetProgramDir(other.Path());
  EXPECT_FALSE(Enabled(cmd::kIntelBin));
  EXPECT_FALSE(Enabled(cmd::kIntelBinOptions));
  // A Sifter that is there but cannot be run.
  std::ofstream(other.File("Sifter")) << "not a program";
  // The command is enabled by the presence of the file alone; whether it runs shows only at the
  // start.
  EXPECT_TRUE(Enabled(cmd::kIntelBin));
  platform::ScriptedFileDialog dialog;
  platform::ScriptedResponder messages;
  Run(cmd::kIntelBin);
  // Restored before the first ASSERT after the run, since a failing ASSERT leaves the test at once
  // and would pass the wrong directory on to later tests.
  platform::SetProgramDir(programDir);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(messages.Texts()[0], "Error when launching the binarization program");
  EXPECT_TRUE(dialog.Seen().empty());
  EXPECT_EQ(m_app.Documents().size(), 1u);
}

TEST_F(ExchangeTest, IntelBinOptionsEditTheParameterFileThroughTheSheet) {
  ASSERT_NE(Open(Image("shaded.tif", 40, 30, 8, ShadedScan)), nullptr);
  // The real sheet: a changed slider, then "Bad-quality images" selected
  // and taken, which brings back the defaults; OK writes them.
  bool shown = false;
  // Registered before the command because the modal sheet holds Run until it is closed. The
  // handler therefore has to end with accept, or the test would hang.
  dialogtest::WhenModal([&](QDialog& sheet) {
    shown = true;
    auto* sets = dialogtest::Child<QListWidget>(sheet, "Sets");
    // Rows count from 0, so this is the third set.
    sets->setCurrentRow(2);
    dialogtest::Child<QPushButton>(sheet, "SelectSet")->click();
    sheet.accept();
  });
  Run(cmd::kIntelBinOptions);
  // Defaults in the file are not enough to prove that the sheet appeared, hence the flag.
  EXPECT_TRUE(shown);
  std::string error;
  std::optional<sifter::SifterParams> saved = sifter::ReadBinCfg(app::BinCfgPath(), &error);
  ASSERT_TRUE(saved) << error;
  EXPECT_EQ(saved->p, sifter::SifterParams::Defaults().p);

  // The sheet starts from the file; Cancel leaves it as it is.
  std::optional<sifter::SifterParams> seen;
  // Replaces the real sheet by a function: a returned value stands for OK, an empty optional for
  // Cancel. This one stores 100, which the second run below must be given as its starting point.
  m_app.SetBinParamSheet([&](const sifter::SifterParams& current) {
    seen = current;
    sifter::SifterParams edited = current;
    edited.p[0] = 100;
    return std::optional(edited);
  });
  Run(cmd::kIntelBinOptions);
  m_app.SetBinParamSheet([&](const sifter::SifterParams& current) {
    seen = current;
    return std::optional<sifter::SifterParams>();
  });
  Run(cmd::kIntelBinOptions);
  ASSERT_TRUE(seen);
  // The value comes from the second, cancelled run, so it was read back from the file the first
  // run wrote.
  EXPECT_EQ(seen->p[0], 100);
  EXPECT_EQ(sifter::ReadBinCfg(app::BinCfgPath(), &error)->p[0], 100);
}

// ---- Matrix files --------------------------------------------------------------------------

TEST_F(ExchangeTest, MatrixOutputOfTheSelectionReadsBackThroughMatrixInput) {
  // The level changes by 7 per column and by 1 per row, so a matrix that is shifted by a pixel or
  // has its axes swapped does not match. Values wrap at 256: the last pixel (39, 29) is 302 - 256
  // = 46.
  auto level = [](std::uint32_t x, std::uint32_t y) { return static_cast<int>((x * 7 + y) % 256); };
  app::CVecDoc* document = Open(Image("levels.tif", 40, 30, 8, level));
  ASSERT_NE(document, nullptr);
  document->FirstView()->SelectRectangle(6, 8, 44, 26);  // pixels (3, 4) … (22, 13)
  std::string matrix = m_dir.File("part.$$$");
  {
    platform::ScriptedFileDialog dialog({matrix});
    Run(cmd::kMatrixOutput);
    ASSERT_EQ(dialog.Seen().size(), 1u);
    EXPECT_EQ(dialog.Seen()[0].title, "Save As");
    EXPECT_EQ(dialog.Seen()[0].initialName, "1$.$$$");
    EXPECT_EQ(dialog.Seen()[0].filter, "All files (*.*)|*.*||");
  }
  // One byte per pixel after the header, for 20 columns (3 to 22) by 10 rows (4 to 13).
  EXPECT_EQ(ReadAll(matrix).size(), app::kMatrixHeaderBytes + 20 * 10);

  platform::ScriptedFileDialog dialog({matrix});
  Run(cmd::kMatrixInput);
  ASSERT_EQ(dialog.Seen().size(), 1u);
  EXPECT_EQ(dialog.Seen()[0].title, "Open Matrix");
  ASSERT_EQ(m_app.Documents().size(), 2u);
  app::CVecDoc& input = Last();
  EXPECT_EQ(input.Bpp(), 8);
  EXPECT_EQ(input.ImageWidth(), 20);
  EXPECT_EQ(input.ImageHeight(), 10);
  EXPECT_TRUE(input.RasterNotSaved());
  // rfind with position 0 only tests the beginning of the string: the new document's file lies in
  // the temporary directory, which is why it counts as not saved.
  EXPECT_EQ(input.PathName().rfind(platform::TmpDir(), 0), 0u) << input.PathName();
  std::vector<std::uint8_t> row(input.Raster()->RowBufferBytes());
  ASSERT_EQ(input.Raster()->ReadRow(2, row.data()), 1);
  // Column 5 of row 2 is pixel (8, 6) of the scan, with the level 7 × 8 + 6 = 62.
  EXPECT_EQ(row[5], level(3 + 5, 4 + 2));
  // Closing it asks for the raster first.
  platform::ScriptedResponder messages({Answer::No, Answer::No});
  Run(cmd::kFileClose);
  ASSERT_FALSE(messages.Texts().empty());
  EXPECT_EQ(messages.Texts()[0], "Raster image is not saved - save it?");
  EXPECT_EQ(m_app.Documents().size(), 1u);
}

TEST_F(ExchangeTest, MatrixCommandsRefuseWhatTheyCannotTake) {
  // Matrix output needs a grayscale image; Matrix input is always there.
  ASSERT_NE(Open(Image("ink.tif", 40, 30, 1, viewtest::White())), nullptr);
  EXPECT_FALSE(Enabled(cmd::kMatrixOutput));
  EXPECT_TRUE(Enabled(cmd::kMatrixInput));
  std::string shortFile = m_dir.File("short.$$$");
  // Two bytes cannot hold a matrix. The file exists and opens, so the refusal has to come from its
  // contents.
  std::ofstream(shortFile) << "ab";
  platform::ScriptedFileDialog dialog({shortFile});
  platform::ScriptedResponder messages;
  Run(cmd::kMatrixInput);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(messages.Texts()[0], "Can't open matrix file");
  EXPECT_EQ(m_app.Documents().size(), 1u);
}

// ---- The drawing on the clipboard and in drag and drop ----------------------------------------

TEST_F(ExchangeTest, CopyOffersThreeTypesAndPasteOpensTheDrawing) {
  std::string drawing = Drawing("drawing.vec");
  app::CVecDoc* document = Open(drawing);
  ASSERT_NE(document, nullptr);
  // Puts something else on the clipboard first, so that a drawing left there by an earlier test
  // cannot enable Paste.
  QGuiApplication::clipboard()->setText("not a drawing");
  // Lets a pending notice of the clipboard change arrive before the command's state is asked for.
  QApplication::processEvents();
  EXPECT_FALSE(Enabled(cmd::kEditPaste));

  Run(cmd::kEditCopy);
  const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(copied, nullptr);
  for (const char* type : {app::kVecMimeType, "image/svg+xml", "image/png"})
    EXPECT_TRUE(copied->hasFormat(type)) << type;
  // The clipboard carries the same bytes as the saved file, so another program can store them
  // unchanged as a VEC file.
  EXPECT_EQ(copied->data(app::kVecMimeType).toStdString(), ReadAll(drawing));
  EXPECT_TRUE(Enabled(cmd::kEditPaste));

  Run(cmd::kEditPaste);
  ASSERT_EQ(m_app.Documents().size(), 2u);
  app::CVecDoc& pasted = Last();
  EXPECT_TRUE(pasted.IsVectorOnly());
  EXPECT_EQ(pasted.ImageWidth(), 600);
  EXPECT_EQ(pasted.ImageHeight(), 300);
  EXPECT_EQ(pasted.Vec().CountObjects().polylines, 1);
  // A new drawing that no file holds yet: closing asks to save it, and Yes
  // asks for a name; nothing was left in the temporary directory.
  EXPECT_TRUE(pasted.PathName().empty());
  EXPECT_EQ(pasted.Title().rfind("Untitled", 0), 0u) << pasted.Title();
  for (const auto& entry : std::filesystem::directory_iterator(platform::TmpDir()))
    EXPECT_NE(entry.path().extension(), ".vec") << entry.path();
  std::string saved = m_dir.File("pasted.vec");
  platform::ScriptedResponder messages({Answer::Yes});
  // The pasted drawing has no path, so Yes leads on to a name dialog. Both answers must be in
  // place before the close begins.
  platform::ScriptedFileDialog names({saved});
  Run(cmd::kFileClose);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(messages.Texts()[0], "VEC image has been modified - save changes?");
  ASSERT_EQ(names.Seen().size(), 1u);
  EXPECT_EQ(m_app.Documents().size(), 1u);
  // Reads the file with a separate image object, so the result depends on what was written and not
  // on the closed document.
  CVecImage reread;
  ASSERT_EQ(reread.Load(saved), 1);
  EXPECT_EQ(reread.CountObjects().polylines, 1);
}

TEST_F(ExchangeTest, DroppedVecDataOpensAndBrokenDataIsRefused) {
  std::string drawing = Drawing("drawing.vec");
  // Sends by hand what Qt sends for a real drag: the enter event, then the drop. Both are handled
  // before sendEvent returns, so the data may live on the caller's stack. The drop follows even
  // when the enter was not accepted; the result tells which it was.
  auto drop = [&](QMimeData& data) {
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&Frame(), &enter);
    QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&Frame(), &dropped);
    return enter.isAccepted();
  };
  QMimeData good;
  good.setData(app::kVecMimeType, QByteArray::fromStdString(ReadAll(drawing)));
  EXPECT_TRUE(drop(good));
  ASSERT_EQ(m_app.Documents().size(), 1u);
  EXPECT_EQ(Last().Vec().CountObjects().polylines, 1);

  QMimeData broken;
  // The type is right, so the offer alone gives no reason to refuse; the contents are found wrong
  // only on reading. The drawing dropped before must stay open and exactly one message must
  // appear.
  broken.setData(app::kVecMimeType, "VEC? no");
  platform::ScriptedResponder messages;
  drop(broken);
  EXPECT_EQ(m_app.Documents().size(), 1u);
  EXPECT_EQ(messages.Texts().size(), 1u);
}

TEST_F(ExchangeTest, SaveCopyAsWritesTheDrawingAsItStands) {
  app::CVecDoc* document = Open(Drawing("drawing.vec"));
  ASSERT_NE(document, nullptr);
  // Added in memory only, so the file on disk still has one polyline. Two in the copy show that it
  // was written from the open document and not copied from its file.
  vectest::AddRecord(document->Vec(), vectest::LineRecord(50, 50, 400, 50, 2));
  document->Vec().SetModified(true);
  std::string copy = m_dir.File("copy.vec");
  platform::ScriptedFileDialog dialog({copy});
  Run(cmd::kSaveCopyAs);
  ASSERT_EQ(dialog.Seen().size(), 1u);
  EXPECT_EQ(dialog.Seen()[0].title, "Save Copy As");
  // The document keeps its own file and its unsaved change.
  EXPECT_EQ(document->Vec().Path(), m_dir.File("drawing.vec"));
  EXPECT_TRUE(document->Vec().IsModified());
  app::CVecDoc* reopened = Open(copy);
  ASSERT_NE(reopened, nullptr);
  EXPECT_EQ(reopened->Vec().CountObjects().polylines, 2);
}

TEST_F(ExchangeTest, UpdateStoresAnEmbeddedDrawingWithoutReloadingIt) {
  std::string stored = Drawing("embedded.vec");
  app::CVecDoc* document = Open(stored);
  ASSERT_NE(document, nullptr);
  vectest::AddRecord(document->Vec(), vectest::LineRecord(50, 50, 400, 50, 2));
  // Only an embedded drawing has Update.
  Frame().Dispatch(cmd::kServerUpdate);
  CVecImage before;
  // Reads the stored file afresh: it still has one polyline, because Update did nothing while the
  // document was not embedded.
  ASSERT_EQ(before.Load(platform::OpenForReading(stored).Get(), stored), 1);
  EXPECT_EQ(before.CountObjects().polylines, 1);
  // From here on the same command has to write. Both flags are set by hand, as no embedding client
  // takes part in the test.
  document->SetEmbedding(true);
  document->SetModifiedFlag(true);
  Frame().Dispatch(cmd::kServerUpdate);
  CVecImage after;
  ASSERT_EQ(after.Load(platform::OpenForReading(stored).Get(), stored), 1);
  EXPECT_EQ(after.CountObjects().polylines, 2);
  // The stored drawing now equals the open one, so the document no longer counts as changed.
  EXPECT_FALSE(document->IsModified());
}

TEST_F(ExchangeTest, TheExportDialogsSecondEntriesWriteDxf2000AndTheViewsColours) {
  ASSERT_NE(Open(Drawing("drawing.vec")), nullptr);
  platform::ScriptedFileDialog dialog;
  dialog.Push(m_dir.File("r12.dxf"));
  // The second argument picks the entry in the list of file types, counted from 0; without it the
  // first entry is taken. Answers are used up in the order they are pushed, one for each command
  // below.
  dialog.Push(m_dir.File("r2000.dxf"), 1);
  dialog.Push(m_dir.File("ink.svg"));
  dialog.Push(m_dir.File("view.svg"), 1);
  Run(cmd::kExportDxf);
  Run(cmd::kExportDxf);
  Run(cmd::kExportSvg);
  Run(cmd::kExportSvg);
  // AC1009 is the version mark of DXF R12 and AC1015 that of DXF 2000. LWPOLYLINE came after R12,
  // so finding it shows that the newer format is really used and not just announced.
  EXPECT_NE(ReadAll(m_dir.File("r12.dxf")).find("AC1009"), std::string::npos);
  EXPECT_NE(ReadAll(m_dir.File("r2000.dxf")).find("AC1015"), std::string::npos);
  EXPECT_NE(ReadAll(m_dir.File("r2000.dxf")).find("LWPOLYLINE"), std::string::npos);
  std::string ink = ReadAll(m_dir.File("ink.svg"));
  std::string view = ReadAll(m_dir.File("view.svg"));
  // Missing files read as empty strings; without this check an absent first export would still
  // differ from the second and pass.
  EXPECT_FALSE(ink.empty());
  EXPECT_NE(ink, view);
}

// ---- Scanning ----------------------------------------------------------------------------------

class ScanTest : public ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    // Names the test backend as the only one to load, so no scanner attached to the machine can
    // appear in the list.
    std::ofstream(m_config.File("dll.conf")) << "test\n";
    // Two devices give the sources test:0 and test:1, and the scan area is 21 × 9 mm at 75 dpi.
    std::ofstream(m_config.File("test.conf"))
        << "number_of_devices 2\nresolution 75\ntest-picture \"Grid\"\n"
           "tl_x 0.0\ntl_y 0.0\nbr_x 21.0\nbr_y 9.0\n";
    // Must be in place before a test first loads the library, which takes its configuration
    // directory from this variable.
    setenv("SANE_CONFIG_DIR", m_config.Path().c_str(), 1);
    platform::SetScannerLibraryPath("libsane.so.1");
    // The selected source and the library path outlive a single test, so each test sets them to a
    // known start.
    app::SetSelectedScanSource("");
  }
  void TearDown() override {
    unsetenv("SANE_CONFIG_DIR");
    platform::SetScannerLibraryPath("libsane.so.1");
    ExchangeTest::TearDown();
  }
  platform::testing::ScopedDir m_config;
};

TEST_F(ScanTest, SelectSourceThenAcquireOpensTheScanAsAnUnsavedDocument) {
  std::vector<std::string> offered;
  // Captured by reference below, so changing it between two runs of Acquire changes the answer
  // without installing new choosers.
  platform::ScanPixels pixels = platform::ScanPixels::kBlackAndWhite;
  m_app.SetScanChoosers(
      [&](const std::vector<platform::ScanSource>& sources) {
        for (const platform::ScanSource& source : sources) offered.push_back(source.name);
        // Index 1 picks the second source, so a program that just took the first would be noticed
        // in the name it remembers.
        return std::optional<std::size_t>(1);
      },
      [&] { return std::optional(pixels); });
  EXPECT_TRUE(Enabled(cmd::kSelectSource));
  EXPECT_TRUE(Enabled(cmd::kAcquire));
  platform::ScriptedResponder messages;
  Run(cmd::kSelectSource);
  EXPECT_EQ(offered, (std::vector<std::string>{"test:0", "test:1"}));
  EXPECT_EQ(app::SelectedScanSource(), "test:1");

  Run(cmd::kAcquire);
  pixels = platform::ScanPixels::kGray;
  Run(cmd::kAcquire);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
  ASSERT_EQ(m_app.Documents().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    app::CVecDoc& scan = *m_app.Documents()[static_cast<std::size_t>(i)];
    SCOPED_TRACE(i);
    EXPECT_EQ(scan.RasterKind(), raster::kTiffRaster);
    // The documents stand in the order they were scanned: first black and white with 1 bit per
    // pixel, then gray with 8.
    EXPECT_EQ(scan.Bpp(), i == 0 ? 1 : 8);
    // 21 / 25.4 × 75 = 62.007, of which 62 whole pixels remain.
    EXPECT_EQ(scan.ImageWidth(), 62);  // 21 mm at 75 dpi
    EXPECT_TRUE(scan.RasterNotSaved());
    EXPECT_NE(scan.PathName().find("/Untitled"), std::string::npos) << scan.PathName();
  }
}

TEST_F(ScanTest, AcquireShowsTheMessagesOfAMissingLibraryASourceThatWillNotOpenAndAnOfflineDevice) {
  // No source chooser is given, because this test sets the source directly; only the pixel type is
  // asked for.
  m_app.SetScanChoosers({}, [] { return std::optional(platform::ScanPixels::kGray); });
  platform::ScriptedResponder messages;
  platform::SetScannerLibraryPath(m_dir.File("no-such-library.so"));
  Run(cmd::kAcquire);
  // The good library comes back before the next step, so that the second failure can come only
  // from the source. The configuration has two devices, and test:9 is not one of them.
  platform::SetScannerLibraryPath("libsane.so.1");
  app::SetSelectedScanSource("test:9");
  Run(cmd::kAcquire);
  // A device that does not answer (the stand-in library's reports it busy).
  app::SetSelectedScanSource("");
  platform::SetScannerLibraryPath(platform::ProgramDir() + "../tests/libfake_scanner_library.so");
  setenv("FAKE_SCANNER_START_STATUS", "3", 1);
  Run(cmd::kAcquire);
  unsetenv("FAKE_SCANNER_START_STATUS");
  // One message for each attempt, in the order of the steps: loading the library, opening the
  // source, starting the scan.
  ASSERT_EQ(messages.Texts().size(), 3u);
  EXPECT_EQ(messages.Texts()[0], "Error in TWAIN library initialization");
  EXPECT_EQ(messages.Texts()[1], "Error in scanner driver initialization");
  EXPECT_EQ(messages.Texts()[2],
            "Scanner is switched off or not connected to the computer.\nScanning can not be "
            "performed.");
  EXPECT_TRUE(m_app.Documents().empty());
}

}  // namespace
