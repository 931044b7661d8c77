// The main program driven through its actions as a user drives it, with
// scripted answers to its messages and file dialogs: opening every kind of
// file, the attached VEC file, New, the VEC file commands and their close
// prompts, Binarize, Save Raster As, Vectorize with the real converters,
// Image Info, hostile files, the start-up's settings and the hand-over of
// files from a second start.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <fstream>

#include "app/lumo_app.h"
#include "app/splash.h"
#include "app/tests/program_test.h"
#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/progress.h"
#include "platform/registry.h"
#include "platform/spawn.h"
#include "platform/string_table.h"
#include "platform/test_support.h"
#include "platform/widget_platform.h"
#include "raster/threshold.h"
#include "raster/tiff_image.h"
#include "view/command_ids.h"
#include "view/dialogs/new_image_dialog.h"
#include "view/dialogs/tests/dialog_test_support.h"
#include "view/frames/main_frame.h"
#include "view/tests/test_images.h"
#include "view/vec_view.h"

namespace {

using platform::Answer;

// Adds file-writing helpers to the shared fixture. The tests open documents, run menu commands
// through Run and then look at m_app and Frame() for the result.
class LumoW32Test : public apptest::ProgramTest {
 protected:
  // Dereferences the active view without a check, so call it only while a document window is open
  // and active.
  CVecView& View() { return *Frame().ActiveView(); }
  // Saves a VEC file of the given size with nothing drawn in it and returns its full path. EXPECT
  // is used rather than ASSERT because a gtest ASSERT cannot return from a function that has a
  // value to return.
  std::string EmptyVec(const std::string& name, int width, int height) {
    CVecImage image;
    image.Load(width, height);
    std::string path = m_dir.File(name);
    EXPECT_EQ(image.SaveToPath(path), 1);
    return path;
  }
  void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a reader opens it. Binary mode keeps the bytes as they are given.
    std::ofstream(path, std::ios::binary) << bytes;
  }
};

// Compares a prefix only, since the titles go on after " (" with text that the tests do not fix. A
// text shorter than start compares unequal instead of throwing.
bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The documents of the loop stay open on purpose: the end of the test reopens the first of them
// and expects its window to become active while the counts stay the same.
TEST_F(LumoW32Test, OpensEveryRasterFormatAndVecFilesOnce) {
  struct Case {
    const char* name;
    int bpp;
    raster::RasterKind kind;
  } cases[] = {
      {"a.tif", 1, raster::kTiffRaster}, {"b.tif", 8, raster::kTiffRaster},
      {"c.pcx", 1, raster::kPcxRaster},  {"d.pcx", 4, raster::kPcxRaster},
      {"e.rlc", 1, raster::kRlcRaster},  {"f.jpg", 8, raster::kJpegRaster},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::CVecDoc* document = Open(Image(c.name, 120, 90, c.bpp));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->RasterKind(), c.kind);
    EXPECT_EQ(document->ImageWidth(), 120);
    // No VEC file lies beside these images, so the document gets an untitled VEC image as wide as
    // the raster.
    EXPECT_EQ(document->Vec().Width(), 120);
    // Anything above one bit per pixel counts as grayscale, the 4-bit PCX included.
    EXPECT_EQ(document->IsGrayscale(), c.bpp > 1);
    EXPECT_TRUE(StartsWith(document->Title(), std::string(c.name) + " - Untitled ("))
        << document->Title();
    // The two commands exclude each other: Vectorize takes only black-and-white rasters, Binarize
    // only those with more than one bit per pixel.
    EXPECT_EQ(Enabled(cmd::kVectorize), c.bpp == 1);
    EXPECT_EQ(Enabled(cmd::kBinarize), c.bpp > 1);
  }
  app::CVecDoc* vector = Open(EmptyVec("g.vec", 300, 200));
  ASSERT_NE(vector, nullptr);
  EXPECT_TRUE(vector->IsVectorOnly());
  EXPECT_EQ(vector->ImageWidth(), 300);
  EXPECT_TRUE(StartsWith(vector->Title(), "g.vec (")) << vector->Title();
  // These commands need a raster. The VEC file was opened last, so the enabled state asked for
  // here is that of a document without one.
  for (unsigned id : {cmd::kAttachVec, cmd::kDetachVec, cmd::kSaveRasterAs, cmd::kShowImage})
    EXPECT_FALSE(Enabled(id)) << id;
  // The same file again: no second window.
  std::size_t count = m_app.Documents().size();
  // The name differs from a.tif only in its case and must still match the open document. The null
  // result means that no document was added; the next line shows that the first one was activated
  // instead.
  EXPECT_EQ(Open(m_dir.File("A.TIF")), nullptr);
  EXPECT_EQ(&View().Document(), m_app.Documents()[0].get());
  EXPECT_EQ(m_app.Documents().size(), count);
  EXPECT_EQ(Frame().MdiArea()->subWindowList().size(), static_cast<qsizetype>(count));
}

// Goes through three VEC images for one raster: the one found by name at opening, one attached by
// command, and the untitled one left by Detach.
TEST_F(LumoW32Test, TheSameNameVecIsAttachedAndAttachWarnsOfAnotherSize) {
  std::string scan = Image("scan.tif", 200, 100);
  // The VEC file has to exist before the raster is opened, because the search for the same base
  // name happens during Open.
  EmptyVec("scan.vec", 200, 100);
  std::string other = EmptyVec("other.vec", 50, 50);
  app::CVecDoc* document = Open(scan);
  ASSERT_NE(document, nullptr);
  EXPECT_TRUE(StartsWith(document->Title(), "scan.tif - scan.vec (")) << document->Title();

  platform::ScriptedResponder messages;
  // Answers the file dialog of the Attach command with other.vec, which is 50 × 50 against a
  // raster of 200 × 100.
  platform::ScriptedFileDialog dialog({other});
  Run(cmd::kAttachVec);
  ASSERT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(messages.Texts()[0], platform::LoadString(platform::IDS_SIZES_DIFFER));
  // The message is only a warning: the smaller VEC image has been attached all the same.
  EXPECT_EQ(document->Vec().Width(), 50);
  EXPECT_TRUE(StartsWith(document->Title(), "scan.tif - other.vec (")) << document->Title();
  Run(cmd::kDetachVec);
  // Detach does not bring scan.vec back. The width alone could not tell, since scan.vec is 200
  // wide too; the "Untitled" in the title does.
  EXPECT_EQ(document->Vec().Width(), 200);
  EXPECT_TRUE(StartsWith(document->Title(), "scan.tif - Untitled (")) << document->Title();
}

TEST_F(LumoW32Test, NewTakesItsUnitsResolutionAndColours) {
  // Centimeters are turned into pixels through the resolution and rounded to the nearest: 10 /
  // 2.54 × 300 = 1181.1 gives 1181, and 5 / 2.54 × 300 = 590.6 gives 591. Sizes in pixels are
  // taken as typed, and a resolution of 5 is raised to 10.
  struct Case {
    const char* width;
    const char* height;
    int units;
    const char* resolution;
    int pixelsWide, pixelsHigh;
    unsigned dpi;
  } cases[] = {{"10", "5", NewImageValues::kCentimeters, "300", 1181, 591, 300},
               {"640", "480", NewImageValues::kPixels, "5", 640, 480, 10}};
  // Four different colours, so that one taken from the wrong place would show. The check below
  // expects the third of them for circles.
  NewImageDefaults().colors = {platform::Rgb(1, 2, 3), platform::Rgb(4, 5, 6),
                               platform::Rgb(7, 8, 9), platform::Rgb(10, 11, 12)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    // The handler has to be set before the command runs, because Run does not return until the
    // modal dialog is closed. It works on c by reference, which is fine as it is called inside
    // this pass of the loop.
    dialogtest::WhenModal([&](QDialog& dialog) {
      dialogtest::Type(*dialogtest::Child<QLineEdit>(dialog, "width"), c.width);
      dialogtest::Type(*dialogtest::Child<QLineEdit>(dialog, "height"), c.height);
      dialogtest::Child<QComboBox>(dialog, "units")->setCurrentIndex(c.units);
      dialogtest::Type(*dialogtest::Child<QLineEdit>(dialog, "resolution"), c.resolution);
      dialog.accept();
    });
    std::size_t before = m_app.Documents().size();
    Run(cmd::kFileNew);
    ASSERT_EQ(m_app.Documents().size(), before + 1);
    app::CVecDoc& document = *m_app.Documents().back();
    EXPECT_TRUE(document.IsVectorOnly());
    EXPECT_EQ(document.ImageWidth(), c.pixelsWide);
    EXPECT_EQ(document.ImageHeight(), c.pixelsHigh);
    EXPECT_EQ(document.Vec().Resolution(), c.dpi);
    EXPECT_EQ(document.Vec().GetColor(CVecImage::kCircleColor), platform::Rgb(7, 8, 9));
    // A new image counts as unmodified although it was never saved.
    EXPECT_FALSE(document.Vec().IsModified());
  }
  // Cancel in the dialog must leave the list of documents as it was.
  dialogtest::WhenModal([](QDialog& dialog) { dialog.reject(); });
  std::size_t before = m_app.Documents().size();
  Run(cmd::kFileNew);
  EXPECT_EQ(m_app.Documents().size(), before);
}

// Follows one drawing through its whole life, each step resting on the state the one before left:
// unsaved, saved as draw.vec, renamed to copy.vec, reverted, and saved once more while closing.
// The scripted responders and dialogs live in their own blocks, so that each records just its own
// step.
TEST_F(LumoW32Test, SaveSaveAsRevertAndTheClosePrompts) {
  std::string scan = Image("draw.tif", 200, 100);
  app::CVecDoc* document = Open(scan);
  ASSERT_NE(document, nullptr);
  // Revert with a VEC image that was never saved does nothing.
  Run(cmd::kVecShowVertices);
  Run(cmd::kRevertVec);
  // The flag is still set, so the drawing was neither reloaded nor replaced.
  EXPECT_TRUE(document->Vec().IsModified());

  // Close asks; Cancel keeps the document.
  {
    platform::ScriptedResponder messages({Answer::Cancel});
    Run(cmd::kFileClose);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], "Attached VEC image has been modified - save changes?");
    // The VEC image has no path yet, so the prompt carries the raster's path as its caption.
    EXPECT_EQ(messages.Seen()[0].caption, scan);
    EXPECT_EQ(m_app.Documents().size(), 1u);
  }
  // Save offers the raster's name with .vec.
  {
    platform::ScriptedFileDialog dialog({m_dir.File("draw.vec")});
    Run(cmd::kFileSave);
    ASSERT_EQ(dialog.Seen().size(), 1u);
    EXPECT_EQ(dialog.Seen()[0].initialName, m_dir.File("draw.vec"));
    EXPECT_FALSE(document->Vec().IsModified());
    EXPECT_TRUE(platform::FileExists(m_dir.File("draw.vec")));
  }
  // Save As renames in the title.
  {
    platform::ScriptedFileDialog dialog({m_dir.File("copy.vec")});
    Run(cmd::kFileSaveAs);
    EXPECT_TRUE(StartsWith(document->Title(), "draw.tif - copy.vec (")) << document->Title();
    // The VEC image now belongs to copy.vec, and the Revert and the save on closing below work
    // with that file, not with draw.vec.
    EXPECT_EQ(document->Vec().Path(), m_dir.File("copy.vec"));
  }
  // Revert reloads the saved file without asking.
  Run(cmd::kVecShowVertices);
  EXPECT_TRUE(document->Vec().IsModified());
  {
    platform::ScriptedResponder messages;
    Run(cmd::kRevertVec);
    EXPECT_TRUE(messages.Texts().empty());
  }
  EXPECT_FALSE(document->Vec().IsModified());
  // Yes saves, then the document closes with its window.
  Run(cmd::kVecShowVertices);
  {
    // Only the question is scripted and no file dialog, since the VEC image already has a path to
    // be saved to.
    platform::ScriptedResponder messages({Answer::Yes});
    Run(cmd::kFileClose);
    EXPECT_EQ(messages.Texts().size(), 1u);
  }
  EXPECT_TRUE(m_app.Documents().empty());
  // The child window is deleted later through a posted event, and no event loop runs here to
  // deliver it. Without this call the window could still be in the list checked next.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Frame().MdiArea()->subWindowList().isEmpty());
}

// Tries both ways out of a modified drawing, the main window and the child window. Each has to
// ask, and each has to stop on Cancel.
TEST_F(LumoW32Test, ClosingTheChildWindowOrTheProgramAsksAboutTheModifiedVecImage) {
  ASSERT_NE(Open(Image("child.tif", 100, 100)), nullptr);
  // Changes the VEC image so that closing has something to ask about.
  Run(cmd::kVecWideLines);
  // Exit asks too; Cancel keeps the program.
  {
    platform::ScriptedResponder messages({Answer::Cancel});
    // QWidget::close returns false when the window refused to close, which is how Cancel reaches
    // the caller.
    EXPECT_FALSE(Frame().close());
    EXPECT_EQ(messages.Texts().size(), 1u);
    EXPECT_TRUE(Frame().isVisible());
  }
  // The answers are used up in order: the first close gets Cancel and keeps the document, the
  // second gets No and drops the changes.
  platform::ScriptedResponder messages({Answer::Cancel, Answer::No});
  Frame().MdiArea()->activeSubWindow()->close();
  EXPECT_EQ(m_app.Documents().size(), 1u);
  Frame().MdiArea()->activeSubWindow()->close();
  EXPECT_EQ(messages.Texts().size(), 2u);
  EXPECT_TRUE(m_app.Documents().empty());
}

// Alt+F, A stopped saving under a new name: Save Copy As took the same
// letter as Save VEC Image As, so the key only moved between the two and the
// next keys typed went to the menu. The program's own entries have letters
// of their own.
TEST_F(LumoW32Test, MenuLettersOfTheProgramsOwnEntriesLeadToOneCommand) {
  // Gives the character after the first '&' in lower case, as menu letters ignore case. A text
  // without '&', or with one at its very end, gives a null QChar.
  auto letter = [](const QString& text) {
    qsizetype amp = text.indexOf('&');
    return amp < 0 || amp + 1 >= text.size() ? QChar() : text.at(amp + 1).toLower();
  };
  for (unsigned id :
       {cmd::kFileSaveAs, cmd::kSaveCopyAs, cmd::kExportDxf, cmd::kExportSvg,
        cmd::kFilePrintPreview, cmd::kDetachVec, cmd::kVectorizeOptions, cmd::kMatrixOutput}) {
    QAction* action = Frame().Action(id);
    ASSERT_NE(action, nullptr) << id;
    QChar key = letter(action->text());
    ASSERT_FALSE(key.isNull()) << id;
    for (QAction* item : Frame().menuBar()->actions()) {
      // Only menus that hold the action matter, as the same letter may be used freely in different
      // menus.
      if (!item->menu() || !item->menu()->actions().contains(action)) continue;
      // The count includes the action itself, so 1 means that no other entry of the menu has its
      // letter.
      int sharing = 0;
      for (QAction* other : item->menu()->actions())
        if (!other->isSeparator() && letter(other->text()) == key) ++sharing;
      EXPECT_EQ(sharing, 1) << action->text().toStdString();
    }
  }
}

// The Window menu offered no way to pick one of several open documents: it
// held only Cascade, Tile and Arrange Icons. It now ends with a numbered
// entry for each document window, the active one checked.
TEST_F(LumoW32Test, TheWindowMenuListsTheDocumentWindowsAndActivatesThem) {
  // The order of opening matters: it gives the numbers 1 and 2 below and leaves second.tif as the
  // active window.
  ASSERT_NE(Open(Image("first.tif", 100, 100)), nullptr);
  ASSERT_NE(Open(Image("second.tif", 120, 80)), nullptr);
  // The menu is found by the Cascade command it contains, so the test does not depend on its
  // title.
  QMenu* windowMenu = nullptr;
  for (QAction* item : Frame().menuBar()->actions())
    if (item->menu() && item->menu()->actions().contains(Frame().Action(cmd::kWindowCascade)))
      windowMenu = item->menu();
  ASSERT_NE(windowMenu, nullptr);
  auto entries = [&] {
    // The window entries are brought up to date when the menu is about to open. Emitting the
    // signal does this without showing the menu, and for the same reason the list is fetched again
    // after a window was activated.
    emit windowMenu->aboutToShow();
    QList<QAction*> list;
    // Keeps the entries whose text starts with '&' and a digit, such as "&1 first.tif". An entry
    // whose '&' stands before a letter does not pass.
    for (QAction* action : windowMenu->actions())
      if (action->text().startsWith('&') && action->text().size() > 1 &&
          action->text().at(1).isDigit())
        list.push_back(action);
    return list;
  };
  QList<QAction*> list = entries();
  ASSERT_EQ(list.size(), 2);
  EXPECT_TRUE(list[0]->text().startsWith("&1 first.tif")) << list[0]->text().toStdString();
  EXPECT_TRUE(list[1]->text().startsWith("&2 second.tif")) << list[1]->text().toStdString();
  EXPECT_FALSE(list[0]->isChecked());
  EXPECT_TRUE(list[1]->isChecked());
  list[0]->trigger();
  // rfind with position 0 can match only at the start, so this is a test for the prefix.
  EXPECT_EQ(View().Document().Title().rfind("first.tif", 0), 0u) << View().Document().Title();
  list = entries();
  ASSERT_EQ(list.size(), 2);
  EXPECT_TRUE(list[0]->isChecked());
}

// Document windows showed the toolkit's logo in their title bars: neither
// they nor the program had an icon. Both now carry the program's own.
TEST_F(LumoW32Test, TheWindowsCarryTheProgramsIcon) {
  ASSERT_NE(Open(Image("icon.tif", 60, 60)), nullptr);
  EXPECT_FALSE(Frame().windowIcon().isNull());
  QMdiSubWindow* child = Frame().MdiArea()->activeSubWindow();
  ASSERT_NE(child, nullptr);
  // Asks for a real 16 × 16 picture, the size of a small title bar icon, rather than only for an
  // icon object.
  EXPECT_FALSE(child->windowIcon().pixmap(16, 16).isNull());
}

// Ctrl+F4 did nothing: the document window's own close key is the desktop's
// (Ctrl+W), so the key that closes a document window everywhere else was
// lost. It now asks about the modified drawing and closes the document.
TEST_F(LumoW32Test, CtrlF4ClosesTheDocumentWindowThroughItsPrompt) {
  ASSERT_NE(Open(Image("keys.tif", 100, 100)), nullptr);
  // Modifies the drawing, as an unmodified one would close without the prompt this test is about.
  Run(cmd::kVecWideLines);
  Frame().show();
  Frame().activateWindow();
  // Keyboard focus and shortcuts belong to the active window, so the test stops here if the
  // desktop does not activate the frame.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
  View().setFocus();
  platform::ScriptedResponder messages({Answer::Cancel, Answer::No});
  // The key goes to the top-level window, as the desktop would deliver it, and not straight to the
  // view or to an action. This way the shortcut itself is tested.
  QTest::keyClick(Frame().windowHandle(), Qt::Key_F4, Qt::ControlModifier);
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(m_app.Documents().size(), 1u);
  QTest::keyClick(Frame().windowHandle(), Qt::Key_F4, Qt::ControlModifier);
  EXPECT_EQ(messages.Texts().size(), 2u);
  EXPECT_TRUE(m_app.Documents().empty());
}

// Draws a cross, selects the part left of its upright bar with the mouse and converts that. On the
// way it checks the question asked without a selection and the state of the waiting message during
// each converter's run.
TEST_F(LumoW32Test, VectorizesTheSelectionWithTheConverters) {
  // Black bars on white: a level one over columns 50 to 349 in rows 100 to 105, and an upright one
  // over columns 200 to 205 in rows 40 to 259.
  std::string scan = Image("lines.tif", 400, 300, 1, [](std::uint32_t x, std::uint32_t y) {
    bool bar =
        (y >= 100 && y < 106 && x >= 50 && x < 350) || (x >= 200 && x < 206 && y >= 40 && y < 260);
    return bar ? 0 : 255;
  });
  app::CVecDoc* document = Open(scan);
  ASSERT_NE(document, nullptr);
  // Without a selection the question comes; No ends the command.
  {
    platform::ScriptedResponder messages({Answer::No});
    Run(cmd::kVectorize);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], platform::LoadString(platform::IDS_CONVERT_WHOLE_IMAGE));
    EXPECT_EQ(document->Vec().CountObjects().polylines, 0);
  }
  // A marquee dragged with the mouse over the left half.
  Run(cmd::kSelectRectangle);
  QWidget* port = View().viewport();
  // Turns image coordinates into viewport coordinates by scaling and then taking off the scroll
  // position. The cut to whole pixels loses a fraction, hence the tolerance of 2 when the
  // selection is checked.
  auto client = [&](int x, int y) {
    return QPoint(static_cast<int>(x * View().Scale()) - View().ScrollX(),
                  static_cast<int>(y * View().Scale()) - View().ScrollY());
  };
  // The marquee runs from (20, 20) to (190, 280). It takes in the left arm of the level bar, from
  // column 50 on, and ends before the upright bar at column 200.
  QTest::mousePress(port, Qt::LeftButton, {}, client(20, 20));
  QTest::mouseMove(port, client(100, 100));
  QTest::mouseMove(port, client(190, 280));
  QTest::mouseRelease(port, Qt::LeftButton, {}, client(190, 280));
  auto selection = View().GetSelection();
  ASSERT_TRUE(selection);
  EXPECT_NEAR(selection->x1, 190, 2);
  platform::ScriptedResponder messages;
  // "Prepare vectorization..." was up and is gone when each converter starts.
  int waits = 0;
  bool prepareHidden = true;
  // The waiter is called once for each child process, which makes it the place to count the
  // converters and look at the windows. It hands over to the real wait, so the conversion goes on
  // as usual.
  platform::ChildWaiter previous = platform::SetChildWaiter([&](int pid, int& status) {
    ++waits;
    bool found = false;
    for (QWidget* widget : QApplication::allWidgets())
      if (widget->objectName() == "prepareVectorization") {
        found = true;
        prepareHidden = prepareHidden && !widget->isVisible();
      }
    // The message window must also exist. Otherwise a renamed or missing widget would pass as a
    // hidden one.
    prepareHidden = prepareHidden && found;
    return platform::WaitForChildPainting(pid, status);
  });
  Run(cmd::kVectorize);
  // The waiter holds references to local variables of this test, so the previous one has to be
  // back before they go. Keep ASSERT lines, which return early, out of the part between.
  platform::SetChildWaiter(previous);
  // One vectorization starts two converters, one after the other.
  EXPECT_EQ(waits, 2);
  EXPECT_TRUE(prepareHidden);
  EXPECT_TRUE(messages.Texts().empty()) << messages.Texts()[0];
  VecObjectCounts counts = document->Vec().CountObjects();
  EXPECT_GE(counts.polylines, 1);
  // The result replaces the VEC image in memory only: it has no path and counts as modified, so
  // the user still has to save it.
  EXPECT_TRUE(document->Vec().Path().empty());
  EXPECT_TRUE(document->Vec().IsModified());
  EXPECT_TRUE(StartsWith(document->Title(), "lines.tif - Untitled (")) << document->Title();
}

TEST_F(LumoW32Test, BinarizeShowsItsPreviewAndOpensTheGroup4Result) {
  // Each column has one gray value, 4 times its number, from 0 at the left to 252 in column 63.
  // The place of the threshold can then be read from a single row.
  std::string gray = Image("gray.tif", 64, 32, 8,
                           [](std::uint32_t x, std::uint32_t) { return static_cast<int>(x * 4); });
  ASSERT_NE(Open(gray), nullptr);
  bool previewWhileOpen = false;
  dialogtest::WhenModal([&](QDialog& dialog) {
    dialogtest::Type(*dialogtest::Child<QLineEdit>(dialog, "threshold"), "100");
    // Read after the threshold was typed and before the dialog closes, the only time when the
    // preview should be on.
    previewWhileOpen = raster::ThresholdPreviewOn();
    dialog.accept();
  });
  std::string output = m_dir.File("grayb.tif");
  platform::ScriptedFileDialog dialog({output});
  Run(cmd::kBinarize);
  EXPECT_TRUE(previewWhileOpen);
  EXPECT_FALSE(raster::ThresholdPreviewOn());
  ASSERT_EQ(dialog.Seen().size(), 1u);
  // The name offered is the raster's own with a "b" before the extension, so gray.tif leads to
  // grayb.tif.
  EXPECT_EQ(dialog.Seen()[0].initialName, output);
  EXPECT_EQ(dialog.Seen()[0].filter, "TIFF files (*.tif)|*.tif||");
  ASSERT_EQ(m_app.Documents().size(), 2u);
  app::CVecDoc& result = *m_app.Documents().back();
  EXPECT_EQ(result.Bpp(), 1);
  auto* tiff = dynamic_cast<raster::CTiffImage*>(result.Raster());
  ASSERT_NE(tiff, nullptr);
  EXPECT_EQ(tiff->Compression(), 4);
  // Gray 4·x < 100 is black: columns 0 … 24.
  std::vector<std::uint8_t> row(result.Raster()->RowBufferBytes());
  ASSERT_EQ(result.Raster()->ReadRow(0, row.data()), 1);
  EXPECT_EQ(row[0], 0x00);
  EXPECT_EQ(row[3], 0x7F);
  EXPECT_EQ(row[4], 0xFF);
}

// Each save makes the document switch to the file just written, so the cases form a chain: the RLC
// file is written from the PCX and the TIFF from the RLC. An error in one format would carry on
// into the next.
TEST_F(LumoW32Test, SaveRasterAsWritesEachFormatAndSwitchesToTheNewFile) {
  std::string original = Image("raster.tif", 80, 40, 1, viewtest::Bar(10, 10, 60, 12));
  app::CVecDoc* document = Open(original);
  ASSERT_NE(document, nullptr);
  struct Case {
    const char* name;
    bool dialog;  // the format's options dialog comes up
    raster::RasterKind kind;
  } cases[] = {{"out.pcx", false, raster::kPcxRaster},
               {"out.rlc", false, raster::kRlcRaster},
               {"out.tif", true, raster::kTiffRaster}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool dialogShown = false;
    // A handler is set only where a dialog is expected. For the other formats dialogShown simply
    // stays false.
    if (c.dialog)
      dialogtest::WhenModal([&](QDialog& dialog) {
        dialogShown = true;
        // CCITT Group 4, the last choice for a black-and-white image.
        auto* compression = dialog.findChild<QComboBox*>("compression");
        if (compression) compression->setCurrentIndex(compression->count() - 1);
        dialog.accept();
      });
    platform::ScriptedFileDialog files({m_dir.File(c.name)});
    Run(cmd::kSaveRasterAs);
    // The formats offered depend on the image: a black-and-white one gets RLC but no JPG, and the
    // grayscale image at the end of the test the other way round.
    EXPECT_EQ(files.Seen()[0].filter,
              "PCX files (*.pcx)|*.pcx|RLC files (*.rlc)|*.rlc|TIFF files (*.tif)|*.tif||");
    EXPECT_EQ(dialogShown, c.dialog);
    EXPECT_EQ(document->RasterKind(), c.kind);
    EXPECT_EQ(document->PathName(), m_dir.File(c.name));
    EXPECT_TRUE(StartsWith(document->Title(), std::string(c.name) + " - Untitled ("))
        << document->Title();
    // The buffer is sized after the save, because the document's raster is now another one whose
    // rows may need a different number of bytes.
    std::vector<std::uint8_t> row(document->Raster()->RowBufferBytes());
    ASSERT_EQ(document->Raster()->ReadRow(11, row.data()), 1);
    // Byte 2 holds columns 16 to 23, which lie inside the bar, so the picture has come through the
    // change of format.
    EXPECT_EQ(row[2], 0x00);
    if (auto* tiff = dynamic_cast<raster::CTiffImage*>(document->Raster())) {
      EXPECT_EQ(tiff->Compression(), 4);
    }
  }
  // An unknown extension writes nothing and keeps the image.
  platform::ScriptedResponder messages;
  platform::ScriptedFileDialog files({m_dir.File("image.bmp")});
  Run(cmd::kSaveRasterAs);
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_FALSE(platform::FileExists(m_dir.File("image.bmp")));
  // Still the TIFF written by the last case of the loop.
  EXPECT_EQ(document->RasterKind(), raster::kTiffRaster);

  // A grayscale image is offered JPG, and the JPEG options come up.
  app::CVecDoc* gray = Open(Image("gray.pcx", 40, 40, 8));
  ASSERT_NE(gray, nullptr);
  bool jpegDialog = false;
  dialogtest::WhenModal([&](QDialog& dialog) {
    // The quality field tells the JPEG options from any other dialog that might come up.
    jpegDialog = dialog.findChild<QLineEdit*>("quality") != nullptr;
    dialog.accept();
  });
  platform::ScriptedFileDialog jpegFiles({m_dir.File("gray.jpg")});
  Run(cmd::kSaveRasterAs);
  EXPECT_EQ(jpegFiles.Seen()[0].filter,
            "JPG files (*.jpg)|*.jpg|PCX files (*.pcx)|*.pcx|TIFF files (*.tif)|*.tif||");
  EXPECT_TRUE(jpegDialog);
  EXPECT_EQ(gray->RasterKind(), raster::kJpegRaster);
}

TEST_F(LumoW32Test, ImageInfoShowsTheDocumentsValues) {
  ASSERT_NE(Open(Image("info.tif", 123, 45)), nullptr);
  // Both stay empty if a page or label is not found, and the comparisons at the end then fail.
  QString rasterWidth, vectorHeight;
  dialogtest::WhenModal([&](QDialog& dialog) {
    // The labels are looked up inside their own page, so a label of the same name on the other
    // page cannot be taken by mistake.
    if (auto* page = dialog.findChild<QWidget*>("CRasterInfoPage"))
      if (auto* label = page->findChild<QLabel*>("Width")) rasterWidth = label->text();
    if (auto* page = dialog.findChild<QWidget*>("CVectorInfoPage"))
      if (auto* label = page->findChild<QLabel*>("Height")) vectorHeight = label->text();
    dialog.accept();
  });
  Run(cmd::kImageInfo);
  EXPECT_EQ(rasterWidth, "123 Pixels");
  // The raster has no VEC file beside it, so the untitled VEC image has the raster's height of 45.
  EXPECT_EQ(vectorHeight, "45 Pixels");
}

// Hostile files of each reader: the reader's message, no window, and the
// program opens the next good file as before.
TEST_F(LumoW32Test, HostileFilesEndWithTheMessageAndAWorkingProgram) {
  std::string good = Image("good.tif", 64, 64);
  std::vector<std::uint8_t> tiffBytes = *platform::ReadWholeFile(good);
  // Keeps the 8-byte TIFF header and little more, so the reader recognizes the format and then
  // runs out of data.
  std::string truncated(tiffBytes.begin(), tiffBytes.begin() + 40);
  // A PCX header of 65535 × 65535 pixels with nothing after it.
  std::string hugePcx(128, '\0');
  hugePcx[0] = 10, hugePcx[1] = 5, hugePcx[2] = 1, hugePcx[3] = 1;
  // These four bytes are the right and bottom edges, 0xFFFF each, while the left and top edges
  // stay 0. Bytes 66 and 67 give the length of a line, low byte first: 0x1FFF = 8191.
  hugePcx[8] = hugePcx[9] = hugePcx[10] = hugePcx[11] = '\xFF';
  hugePcx[65] = 1, hugePcx[66] = '\xFF', hugePcx[67] = '\x1F';
  struct Case {
    const char* name;
    // A std::string, not a C string, because the PCX header contains zero bytes that would end it
    // early.
    std::string bytes;
  } cases[] = {
      {"truncated.tif", truncated},           {"magic.tif", "not a tiff file at all, just text"},
      {"magic.jpg", "GIF89a and not a JPEG"}, {"huge.pcx", hugePcx},
      {"magic.rlc", std::string(64, 'x')},    {"magic.vec", "garbage that is no VEC image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = m_dir.File(c.name);
    Write(path, c.bytes);
    // A new responder for each file, so a message left from the file before cannot satisfy the
    // check.
    platform::ScriptedResponder messages;
    EXPECT_EQ(Open(path), nullptr);
    EXPECT_FALSE(messages.Texts().empty());
    EXPECT_TRUE(m_app.Documents().empty());
  }
  EXPECT_NE(Open(good), nullptr);
}

TEST(LumoW32Start, AHostileFileOnTheCommandLineEndsTheStartWithItsMessage) {
  platform::testing::ScopedDir dir;
  std::string path = dir.File("bad.tif");
  std::ofstream(path) << "II*\0garbage";
  // Has to be in place before the start, which would otherwise put up a real message box and wait
  // for a user.
  platform::ScriptedResponder messages;
  app::CLumoApp lumo;
  int code = 0;
  app::StartOptions options;
  options.showSplash = false;
  // Keeps this start on its own, so that the file is opened here and not handed to another
  // instance.
  options.singleInstance = false;
  // False means that the program must not go on to its event loop; code then holds the exit code.
  // The first argument is the program's name, as in argv.
  EXPECT_FALSE(lumo.InitInstance({"LumoW32", path}, options, code));
  EXPECT_EQ(code, 1);
  EXPECT_EQ(messages.Texts().size(), 1u);
}

TEST(LumoW32Start, EmbeddingAndAutomationStartWithoutAWindow) {
  for (const char* flag : {"-Embedding", "/Automation"}) {
    app::CLumoApp lumo;
    // Starts at -1 so that the 0 expected below must have been set by InitInstance.
    int code = -1;
    int served = 0;
    app::StartOptions options;
    // Stands in for the real server loop, which would not return to the test, and counts how often
    // it was entered.
    options.runServer = [&] {
      ++served;
      return 0;
    };
    EXPECT_FALSE(lumo.InitInstance({"LumoW32", flag}, options, code));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(served, 1);
    // The main frame is created even for a start as a server; it is just not shown.
    ASSERT_NE(lumo.MainFrame(), nullptr);
    EXPECT_FALSE(lumo.MainFrame()->isVisible());
  }
}

TEST(LumoW32Start, SettingsAreReadAtStartAndTheLastDirectoryWrittenAtExit) {
  platform::testing::ScopedDir dir;
  using platform::Hive;
  // The setting is written before the program object exists, as it would be left by an earlier
  // run. Path() ends with a separator, so a name can be added directly.
  ASSERT_TRUE(
      platform::RegSetString(Hive::CurrentUser, app::kSettingsKey, "LastDir", dir.Path() + "."));
  {
    app::CLumoApp lumo;
    int code = 0;
    app::StartOptions options;
    options.showSplash = false;
    options.singleInstance = false;
    ASSERT_TRUE(lumo.InitInstance({"LumoW32"}, options, code));
    EXPECT_EQ(platform::LastDir(), dir.Path() + ".");
    // Changes the directory in memory only. The registry is expected to follow when ExitInstance
    // is called.
    platform::SetLastDir(dir.Path() + "later");
    lumo.ExitInstance();
  }
  EXPECT_EQ(platform::RegGetString(Hive::CurrentUser, app::kSettingsKey, "LastDir"),
            dir.Path() + "later");
  // Leaves for the root before dir goes out of scope, so that the process does not stay in a
  // temporary directory that the start may have made the current one.
  ASSERT_EQ(chdir("/"), 0);
}

TEST(LumoW32Start, ASecondStartHandsItsFilesToTheRunningOne) {
  platform::testing::ScopedDir dir;
  std::string first = dir.File("first.tif");
  std::string second = dir.File("second.tif");
  viewtest::WriteImage(first, 40, 40, 1, viewtest::White());
  viewtest::WriteImage(second, 40, 40, 1, viewtest::White());
  app::CLumoApp lumo;
  int code = 0;
  app::StartOptions options;
  // Unlike the other start tests, this one leaves singleInstance as it is, since the running
  // instance must be ready to receive files.
  options.showSplash = false;
  ASSERT_TRUE(lumo.InitInstance({"LumoW32", first}, options, code));
  ASSERT_EQ(lumo.Documents().size(), 1u);
  // What a second LumoW32 does before it would open a window.
  ASSERT_TRUE(app::HandFilesToRunningInstance({second}));
  // Both sides live in this one process, so the files are opened only when events are processed.
  // qWaitFor does that for up to 3 seconds and stops as soon as the second document is there.
  EXPECT_TRUE(QTest::qWaitFor([&] { return lumo.Documents().size() == 2; }, 3000));
  EXPECT_EQ(lumo.Documents().back()->PathName(), second);
  ASSERT_EQ(chdir("/"), 0);
}

TEST_F(LumoW32Test, TheBarsTheWidthBoxAndTheStatusBarProgress) {
  QToolBar* editBar = Frame().EditToolBar();
  EXPECT_EQ(Frame().toolBarArea(editBar), Qt::LeftToolBarArea);
  Run(cmd::kEditBar);
  // isHidden tells whether the bar itself was hidden, while isVisible would also be false whenever
  // the main window is not shown.
  EXPECT_TRUE(editBar->isHidden());
  EXPECT_FALSE(Frame().Action(cmd::kEditBar)->isChecked());
  Run(cmd::kEditBar);
  EXPECT_FALSE(editBar->isHidden());
  EXPECT_TRUE(Frame().Action(cmd::kEditBar)->isChecked());

  // The box offers the widths 1 to 30. Values written outside that range are brought to the
  // nearest end: 40 becomes 30 and 0 becomes 1.
  EXPECT_EQ(Frame().WidthBox()->count(), 30);
  WriteWidthBox(40);
  EXPECT_EQ(Frame().WidthBox()->currentText(), "30");
  EXPECT_EQ(ReadWidthBox(), 30);
  WriteWidthBox(0);
  EXPECT_EQ(ReadWidthBox(), 1);

  // The readers' progress goes to the status bar, and nowhere while it is hidden.
  platform::ShowStatusText("Reading TIFF file: 00%");
  EXPECT_EQ(Frame().StatusText(), "Reading TIFF file: 00%");
  platform::BeginProgress(0, 100);
  ASSERT_NE(Frame().ProgressControl(), nullptr);
  platform::SetProgress(40);
  EXPECT_EQ(Frame().ProgressControl()->value(), 40);
  // The progress bar does not start at the left edge, which leaves room for the status text.
  EXPECT_GT(Frame().ProgressControl()->x(), 0);
  platform::EndProgress();
  // The control exists only between BeginProgress and EndProgress, so do not keep its pointer.
  EXPECT_EQ(Frame().ProgressControl(), nullptr);
  Frame().statusBar()->hide();
  platform::BeginProgress(0, 100);
  EXPECT_EQ(Frame().ProgressControl(), nullptr);
  Frame().statusBar()->show();
  // A null text clears the status line.
  platform::ShowStatusText(nullptr);
  EXPECT_TRUE(Frame().StatusText().isEmpty());

  // Every command is reachable through a menu, and prompts come from the table.
  QAction* zoomAll = Frame().Action(cmd::kZoomAll);
  EXPECT_EQ(zoomAll->statusTip(), "Fit scale to view all image");
  EXPECT_EQ(zoomAll->toolTip(), "Zoom All");
  // The way back from an action to its command number has to give the number it was found by.
  EXPECT_EQ(CMainFrame::CommandIdOf(zoomAll), cmd::kZoomAll);
  EXPECT_EQ(Frame().Action(cmd::kVectorize)->shortcut(), QKeySequence("F4"));
}

TEST_F(LumoW32Test, TheRecentFileListReopensAndForgetsWhatIsGone) {
  std::string first = Image("first.tif", 40, 40);
  std::string second = Image("second.tif", 40, 40);
  ASSERT_NE(Open(first), nullptr);
  ASSERT_NE(Open(second), nullptr);
  // The list has the newest file first.
  EXPECT_EQ(m_app.RecentFiles(), (std::vector<std::string>{second, first}));
  EXPECT_TRUE(Frame().Action(cmd::kFileMru1 + 1)->text().endsWith("first.tif"));
  // Two files fill the entries +0 and +1; the entries without a file are hidden.
  EXPECT_FALSE(Frame().Action(cmd::kFileMru1 + 2)->isVisible());
  Run(cmd::kFileClose);
  Run(cmd::kFileClose);
  ASSERT_TRUE(m_app.Documents().empty());
  // Entry +1 is first.tif. Opening it moves it to the front, so the list becomes first, second,
  // and the same entry +1 below means second.tif.
  Run(cmd::kFileMru1 + 1);
  ASSERT_EQ(m_app.Documents().size(), 1u);
  EXPECT_EQ(m_app.Documents()[0]->PathName(), first);
  // A file that is gone: its message, and it leaves the list.
  ASSERT_EQ(unlink(second.c_str()), 0);
  platform::ScriptedResponder messages;
  Run(cmd::kFileMru1 + 1);
  EXPECT_EQ(messages.Texts().size(), 1u);
  EXPECT_EQ(m_app.RecentFiles(), std::vector<std::string>{first});
}

TEST_F(LumoW32Test, FilesDroppedOnTheWindowOpen) {
  std::string path = Image("dropped.tif", 50, 50);
  // The events keep only a pointer to this object, so it has to outlive both of them.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
  // A drag enters before it drops: a window that refuses the first event would get no drop from
  // the desktop, so its acceptance is checked first. Sending the events directly avoids the need
  // for a real drag.
  QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Frame(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&Frame(), &drop);
  ASSERT_TRUE(drop.isAccepted());
  ASSERT_EQ(m_app.Documents().size(), 1u);
  EXPECT_EQ(m_app.Documents()[0]->PathName(), path);
  // A dropped file goes into the recent list like one opened through the menu.
  EXPECT_EQ(m_app.RecentFiles().front(), path);
}

TEST(LumoW32Start, TheSplashPicturesReadAsPalettePictures) {
  for (int depth : {8, 24}) {
    std::string name = app::SplashPictureName(depth);
    SCOPED_TRACE(name);
    // The name is added without a separator, so ProgramDir() has to end with one.
    QImage picture = app::ReadSplashPicture(platform::ProgramDir() + name);
    ASSERT_FALSE(picture.isNull());
    // The picture for 24-bit screens is a palette picture as well; the depth only selects the
    // file.
    EXPECT_EQ(picture.format(), QImage::Format_Indexed8);
    EXPECT_GT(picture.width(), 100);
  }
  EXPECT_EQ(app::SplashPictureName(8), "Start4.tif");
  // A picture that is not an 8-bit palette TIFF gives no splash.
  platform::testing::ScopedDir dir;
  // This file has 8 bits per pixel too, but as a grayscale image without a palette, so the depth
  // alone must not be enough.
  viewtest::WriteImage(dir.File("gray.tif"), 20, 20, 8, viewtest::White());
  EXPECT_TRUE(app::ReadSplashPicture(dir.File("gray.tif")).isNull());
  EXPECT_TRUE(app::ReadSplashPicture(dir.File("missing.tif")).isNull());
}

// The source format is pairs of label and patterns split by '|' and ended by "||". Qt wants the
// patterns in brackets after the label, split by spaces, and ";;" between filters. A label that
// already shows its pattern does not get it a second time.
TEST(WidgetPlatform, FiltersBecomeQtFilters) {
  EXPECT_EQ(platform::QtFileFilter("TIFF files (*.tif)|*.tif||"), "TIFF files (*.tif)");
  EXPECT_EQ(platform::QtFileFilter("Image files|*.tif;*.jpg|VEC files (*.vec)|*.vec||"),
            "Image files (*.tif *.jpg);;VEC files (*.vec)");
}

// The wait for a converter keeps the event loop running (the windows paint)
// while it blocks only user input.
TEST(WidgetPlatform, WaitingForAChildKeepsTheEventLoopRunning) {
  platform::ChildWaiter previous = platform::SetChildWaiter(platform::WaitForChildPainting);
  // The timer fires in this thread, so it can tick during the wait only if the wait processes
  // events. At 10 ms a tick, 0.3 seconds allow about 30; asking for 5 leaves room for a slow
  // machine.
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(10);
  platform::SpawnResult result = platform::SpawnAndWait("/bin/sleep", {"0.3"}, "/");
  // Put back before the checks, so that later tests get the waiter they expect whatever the
  // result.
  platform::SetChildWaiter(previous);
  EXPECT_TRUE(result.exited);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_GE(ticks, 5);
}

}  // namespace
