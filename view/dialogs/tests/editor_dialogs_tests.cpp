// The editor's dialogs on real widgets: Setting width, Grid options and
// VEC image colors with its sample buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "platform/messages.h"
#include "vector/vec_image.h"
#include "view/dialogs/dialog_support.h"
#include "view/dialogs/grid_options_dialog.h"
#include "view/dialogs/tests/dialog_test_support.h"
#include "view/dialogs/vec_colors_dialog.h"
#include "view/dialogs/width_dialog.h"

namespace {

using dialogtest::Child;
using dialogtest::WhenModal;

// Every case starts from a width of 5, so the refused texts "31", "-1" and "" must leave Value()
// at 5 and show one message. The dialog itself takes 0; it is ClampedDrawingWidth that raises 0 to
// 1 and leaves 30 as it is.
TEST(WidthDialog, AcceptsZeroToThirtyAndTheBoxKeepsOneToThirty) {
  struct Case {
    const char* text;
    bool accepted;
    int width;
  };
  const Case cases[] = {{"0", true, 0},   {"30", true, 30}, {"7", true, 7},
                        {"31", false, 5}, {"-1", false, 5}, {"", false, 5}};
  platform::ScriptedResponder messages;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The responder outlives the loop body, so it is emptied here to let each case compare its own
    // messages only.
    messages.Clear();
    CWidthDialog dialog(5);
    Child<QLineEdit>(dialog, "1008")->setText(c.text);
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(dialog.Value(), c.width);
    EXPECT_EQ(messages.Texts(),
              c.accepted ? std::vector<std::string>{}
                         : std::vector<std::string>{"Please enter an integer between 0 and 30."});
  }
  EXPECT_EQ(ClampedDrawingWidth(0), 1);
  EXPECT_EQ(ClampedDrawingWidth(30), 30);
}

TEST(WidthDialog, UpDownStaysInItsRange) {
  CWidthDialog dialog(29);
  auto* edit = Child<QLineEdit>(dialog, "1008");
  auto* upDown = Child<dialogs::CUpDown>(dialog, "1009");
  // From 29 the first step reaches 30 and the second must stop there.
  upDown->Step(1);
  upDown->Step(1);
  EXPECT_EQ(edit->text(), "30");
  edit->setText("1");
  // The arrow keys go to the edit rather than to the up-down control, so stepping has to work from
  // the keyboard focus too. From "1" the first press gives 0 and the second must not go below it.
  QTest::keyClick(edit, Qt::Key_Down);
  QTest::keyClick(edit, Qt::Key_Down);
  EXPECT_EQ(edit->text(), "0");

  int width = 4;
  // The callback is handed over before Run, because Run does not return until the dialog is
  // closed. "12" is a valid width, so only the Cancel can explain that the width stays 4.
  WhenModal([](QDialog& d) {
    Child<QLineEdit>(d, "1008")->setText("12");
    d.reject();
  });
  EXPECT_FALSE(CWidthDialog::Run(width, nullptr));
  EXPECT_EQ(width, 4);
}

// At a resolution of 300, a step of 10 pixels reads 10 / 300 = 0.0333 in the unit at index 1 and
// 0.0333 * 25.4 = 0.8467 in millimeters. The Y step of 600 pixels reads exactly 2.
TEST(GridOptionsDialog, ChangingTheUnitsKeepsTheGridInPixels) {
  CGridOptionsDialog dialog(GridOptions{}, 300);
  auto* stepX = Child<QLineEdit>(dialog, "1035");
  auto* stepY = Child<QLineEdit>(dialog, "1036");
  auto* units = Child<QComboBox>(dialog, "1037");
  EXPECT_EQ(stepX->text(), "10");
  ASSERT_EQ(units->count(), 4);
  EXPECT_EQ(units->itemText(2), "millimeters");
  stepY->setText("600");
  units->setCurrentIndex(1);
  EXPECT_NEAR(stepX->text().toDouble(), 10.0 / 300, 1e-9);
  EXPECT_TRUE(stepX->text().startsWith("0.0333"));
  EXPECT_EQ(stepY->text(), "2");
  units->setCurrentIndex(2);
  EXPECT_TRUE(stepX->text().startsWith("0.846")) << stepX->text().toStdString();
  units->setCurrentIndex(0);
  // Back at index 0 the steps have been through several conversions, so they are compared with a
  // tolerance instead of as exact text.
  EXPECT_NEAR(stepX->text().toDouble(), 10.0, 1e-6);
  EXPECT_NEAR(stepY->text().toDouble(), 600.0, 1e-6);
}

// Each pass edits a fresh copy of the same options, so the checks at the start of the callback see
// an angle step of 3 and snapping on. The "1039" case clicks the button that is already checked
// and must still give 3.
TEST(GridOptionsDialog, OkStoresEveryControlAndCancelNothing) {
  GridOptions options;
  options.angleStep = 3;
  options.snapToGrid = true;
  struct AngleCase {
    const char* radio;
    int k;
  };
  for (const AngleCase& c : {AngleCase{"1038", 1}, AngleCase{"1039", 3}, AngleCase{"1040", 6}}) {
    SCOPED_TRACE(c.radio);
    GridOptions edited = options;
    WhenModal([&](QDialog& dialog) {
      EXPECT_TRUE(Child<QRadioButton>(dialog, "1039")->isChecked());
      EXPECT_TRUE(Child<QCheckBox>(dialog, "1041")->isChecked());
      Child<QRadioButton>(dialog, c.radio)->click();
      Child<QCheckBox>(dialog, "1041")->setChecked(false);
      Child<QCheckBox>(dialog, "1042")->setChecked(true);
      // Run gets a resolution of 200, so this change turns the default step of 10 pixels into 10 /
      // 200 = 0.05, the value that OK must store.
      Child<QComboBox>(dialog, "1037")->setCurrentIndex(1);
      dialog.accept();
    });
    ASSERT_TRUE(CGridOptionsDialog::Run(edited, 200, nullptr));
    EXPECT_EQ(edited.angleStep, c.k);
    EXPECT_FALSE(edited.snapToGrid);
    EXPECT_TRUE(edited.orthoMode);
    EXPECT_EQ(edited.units, 1);
    EXPECT_DOUBLE_EQ(edited.stepX, 0.05);
  }
  GridOptions kept = options;
  // "3" is a valid step, so keeping 10 shows that Cancel drops an edit that OK would have stored.
  WhenModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "1035")->setText("3");
    dialog.reject();
  });
  EXPECT_FALSE(CGridOptionsDialog::Run(kept, 300, nullptr));
  EXPECT_EQ(kept.stepX, 10.0);
}

// The texts are one above the upper limit, a value below zero and a word that is no number; all of
// them must lead to the same message.
TEST(GridOptionsDialog, StepsOutsideTheRangeKeepTheDialogOpen) {
  platform::ScriptedResponder messages;
  for (const char* text : {"1000001", "-0.5", "ten"}) {
    SCOPED_TRACE(text);
    messages.Clear();
    CGridOptionsDialog dialog(GridOptions{}, 300);
    Child<QLineEdit>(dialog, "1036")->setText(text);
    dialog.accept();
    // Rejected is also the result of a dialog that has not been finished, so this holds as long as
    // accept() refuses to close it.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Please enter a number between 0 and 1000000."});
  }
}

// The samples as they are painted: the mark's colour must appear, and only
// on the sample of that kind.
TEST(VecColorsDialog, ButtonsChooseColoursAndSamplesShowThem) {
  // The four colours differ from each other and from the picked one, so a sample painted with
  // another kind's colour does not match its own.
  const VecColors start = {platform::Rgb(0, 255, 0), platform::Rgb(0, 0, 255),
                           platform::Rgb(255, 0, 0), platform::Rgb(0, 0, 128)};
  const platform::Color picked = platform::Rgb(200, 100, 50);
  std::vector<platform::Color> offered;
  // The replacement chooser opens no window: it notes the colour it was offered and returns the
  // picked one. The earlier chooser is kept so that it can be put back.
  dialogs::ColorChooser previous = dialogs::SetColorChooser(
      [&](platform::Color initial, QWidget*) -> std::optional<platform::Color> {
        offered.push_back(initial);
        return picked;
      });
  CVecColorsDialog dialog(start);
  Child<QPushButton>(dialog, "1006")->click();
  // One click must ask once, starting from the arc's present colour.
  EXPECT_EQ(offered, std::vector<platform::Color>{start[CVecImage::kArcColor]});
  VecColors colors = dialog.Colors();
  EXPECT_EQ(colors[CVecImage::kArcColor], picked);
  EXPECT_EQ(colors[CVecImage::kLineColor], start[CVecImage::kLineColor]);

  for (const char* id : {"1001", "1002", "1003", "1004"}) {
    SCOPED_TRACE(id);
    auto* sample = Child<CColorSampleButton>(dialog, id);
    QImage painted = sample->grab().toImage();
    // The colours are read after the pick, so the arc sample is expected to show the picked colour
    // and the others their starting ones. The sample's kind serves as the index.
    const platform::Color expected = colors[static_cast<std::size_t>(sample->SampleKind())];
    long long matching = 0;
    for (int y = 0; y < painted.height(); ++y) {
      for (int x = 0; x < painted.width(); ++x) {
        QColor c = painted.pixelColor(x, y);
        matching +=
            platform::Rgb(static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
                          static_cast<std::uint8_t>(c.blue())) == expected;
      }
    }
    // Smoothed edges blend with the white ground and do not match exactly, so a minimum count of
    // pure pixels is asked for rather than a fixed number.
    EXPECT_GT(matching, 10);
    EXPECT_EQ(painted.pixelColor(0, 0), QColor(Qt::black));
  }
  // The chooser refers to this test's local variables, so it must be replaced before they go out
  // of scope.
  dialogs::SetColorChooser(previous);
}

// Both passes choose black for the lines through the image's own EditColors. The first then
// cancels, which must return 0 and leave colour and modified flag alone; the second accepts, which
// must return 1 and change both.
TEST(VecColorsDialog, CancelLeavesTheImageUnmodified) {
  InstallVecColorsDialog();
  dialogs::ColorChooser previous = dialogs::SetColorChooser(
      [](platform::Color, QWidget*) -> std::optional<platform::Color> { return platform::kBlack; });
  CVecImage image;
  ASSERT_EQ(image.Load(100, 100), 1);
  const platform::Color lines = image.GetColor(CVecImage::kLineColor);
  WhenModal([](QDialog& dialog) {
    Child<QPushButton>(dialog, "1005")->click();
    dialog.reject();
  });
  EXPECT_EQ(image.EditColors(), 0);
  EXPECT_EQ(image.GetColor(CVecImage::kLineColor), lines);
  EXPECT_FALSE(image.IsModified());

  WhenModal([](QDialog& dialog) {
    Child<QPushButton>(dialog, "1005")->click();
    dialog.accept();
  });
  EXPECT_EQ(image.EditColors(), 1);
  EXPECT_EQ(image.GetColor(CVecImage::kLineColor), platform::kBlack);
  EXPECT_TRUE(image.IsModified());
  dialogs::SetColorChooser(previous);
  // The installed dialog is static state of CVecImage and would otherwise carry over into later
  // tests.
  CVecImage::SetColorsDialog({});
}

}  // namespace
