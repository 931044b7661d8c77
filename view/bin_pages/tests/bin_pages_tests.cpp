// The parameter sheet driven offscreen: sliders and edit boxes follow each
// other within their ranges, values survive page changes, and the default
// sets replace them only when one is selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include "view/bin_pages/bin_pages.h"

namespace view {
namespace {

// One application for the process, never destroyed: Qt's input devices
// must not go in the exit handlers after the platform plugin.
QApplication& App() {
  static int argc = 1;
  static char name[] = "bin_pages_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* application = new QApplication(argc, argv);
  return *application;
}

void Type(QLineEdit* edit, const QString& text) {
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

TEST(CBinParamControl, SliderAndEditBoxFollowEachOtherWithinTheRange) {
  App();
  CBinParamControl control(3, "Max. size of unconditionally removed spots", "0", "32");
  EXPECT_EQ(control.Value(), 5);
  EXPECT_EQ(control.Edit()->text(), "5");
  EXPECT_EQ(control.Slider()->maximum(), 32);
  control.Slider()->setValue(20);
  EXPECT_EQ(control.Edit()->text(), "20");
  Type(control.Edit(), "31");
  EXPECT_EQ(control.Value(), 31);
  // 40 is beyond the range: the slider stays at the last valid value, and
  // Enter puts that value back into the box.
  Type(control.Edit(), "40");
  EXPECT_EQ(control.Value(), 4);
  QTest::keyClick(control.Edit(), Qt::Key_Return);
  EXPECT_EQ(control.Edit()->text(), "4");
  // An empty box is no value: leaving it shows the slider's.
  control.Edit()->clear();
  QTest::keyClick(control.Edit(), Qt::Key_Return);
  EXPECT_EQ(control.Edit()->text(), "4");
}

TEST(CBinParamSheet, EditsSurvivePageChangesAndTheDefaultSetsReplaceThem) {
  App();
  sifter::SifterParams start = sifter::SifterParams::Defaults();
  start.p[13] = 80;
  CBinParamSheet sheet(start);
  sheet.show();
  EXPECT_EQ(sheet.windowTitle(), "Binarization parameters");
  QStringList titles;
  for (int i = 0; i < sheet.Tabs()->count(); ++i) titles << sheet.Tabs()->tabText(i);
  EXPECT_EQ(titles, (QStringList{"Thresholds", "Spots", "Edges", "Lines", "Default"}));

  auto* p0 = sheet.findChild<QLineEdit*>("P0Edit");
  ASSERT_NE(p0, nullptr);
  Type(p0, "200");
  sheet.Tabs()->setCurrentIndex(3);  // Lines
  EXPECT_EQ(sheet.findChild<QSlider*>("P13Slider")->value(), 80);
  sheet.findChild<QSlider*>("P10Slider")->setValue(90);
  sheet.Tabs()->setCurrentIndex(0);
  EXPECT_EQ(sheet.findChild<QSlider*>("P0Slider")->value(), 200);
  sifter::SifterParams edited = sheet.Params();
  EXPECT_EQ(edited.p[0], 200);
  EXPECT_EQ(edited.p[10], 90);
  EXPECT_EQ(edited.p[13], 80);

  CpageBinDefault* defaults = sheet.DefaultPage();
  sheet.Tabs()->setCurrentIndex(4);
  // No set selected: Select changes nothing.
  QTest::mouseClick(defaults->SelectButton(), Qt::LeftButton);
  EXPECT_EQ(sheet.Params(), edited);
  // "Bad-quality images": its description, then its values, which the
  // other pages show when next displayed.
  defaults->Sets()->setCurrentRow(2);
  EXPECT_FALSE(defaults->Description()->text().isEmpty());
  QTest::mouseClick(defaults->SelectButton(), Qt::LeftButton);
  EXPECT_EQ(sheet.Params(), sifter::SifterParams::Defaults());
  sheet.Tabs()->setCurrentIndex(0);
  EXPECT_EQ(p0->text(), "128");
}

}  // namespace
}  // namespace view
