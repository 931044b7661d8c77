// The progress window through its seven exported functions, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <climits>

#include "gauge/gauge.h"

namespace {

// Drives the library as a caller would and reads the results from the live Qt widgets, which it
// finds by object name. One QApplication serves the whole suite, while each test opens its own
// window and TearDown closes it, since a window left open would make the next init_progr_dlg
// return 0. The lookups of labels, bar and button dereference Window(), so they may be used only
// while a window exists. Input is queued rather than delivered directly, so it takes effect only
// when a library call pumps events.
class GaugeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so neither may
    // be a local that ends with this function.
    static int argc = 1;
    static char name[] = "gauge_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void TearDown() override { free_progr_dlg(); }

  static QWidget* Window() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == "102") return widget;
    }
    return nullptr;
  }
  static QString Text(const char* id) { return Window()->findChild<QLabel*>(id)->text(); }
  static QProgressBar* Bar() { return Window()->findChild<QProgressBar*>("1003"); }
  static QPushButton* CancelButton() { return Window()->findChild<QPushButton*>("2"); }

  // A click that waits in the queue until the library pumps it.
  static void PostClick(QWidget* widget) {
    QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QPointF global = widget->mapToGlobal(at);
    // The queue takes ownership of a posted event, so it must come from new. The button counts a
    // click only when the release follows the press inside it.
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(
        widget, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier));
  }
};

TEST_F(GaugeTest, EveryFunctionDrivesTheWindowAndIsHarmlessWithoutIt) {
  QWidget parent;
  parent.show();
  ASSERT_EQ(init_progr_dlg("Progress Info", &parent), 1);
  ASSERT_NE(Window(), nullptr);
  EXPECT_EQ(Window()->windowTitle(), "Progress Info");
  // The text set by init has its own spacing; progr_setpos later writes "0%" without spaces.
  EXPECT_EQ(Text("1004"), " 0 %");
  EXPECT_EQ(init_progr_dlg("Second", nullptr), 0);  // one window per process
  EXPECT_EQ(Window()->windowTitle(), "Progress Info");

  EXPECT_EQ(progr_setstatus("Copying program files..."), 1);
  EXPECT_EQ(Text("1005"), "Copying program files...");
  progr_setrange(10, 20);
  progr_setstep(5);
  EXPECT_NE(progr_setpos(15), 0);
  EXPECT_EQ(Bar()->minimum(), 10);
  EXPECT_EQ(Bar()->maximum(), 20);
  EXPECT_EQ(Bar()->value(), 15);
  EXPECT_EQ(Bar()->property("step").toInt(), 5);
  EXPECT_EQ(Text("1004"), "50%");
  EXPECT_EQ(progr_checkcancel(), 0);

  free_progr_dlg();
  // Hidden top-level widgets are listed too, so this holds only if the window has been destroyed
  // by the time free_progr_dlg returns.
  EXPECT_EQ(Window(), nullptr);
  EXPECT_EQ(progr_setstatus("x"), 0);
  EXPECT_EQ(progr_setpos(1), 0);
  progr_setrange(0, 5);
  progr_setstep(1);
  EXPECT_EQ(progr_checkcancel(), 0);
  free_progr_dlg();

  // init resets what was set before it.
  ASSERT_EQ(init_progr_dlg(nullptr, nullptr), 1);
  EXPECT_EQ(Window()->windowTitle(), "");
  EXPECT_EQ(Bar()->minimum(), 0);
  EXPECT_EQ(Bar()->maximum(), 100);
  EXPECT_EQ(Bar()->property("step").toInt(), 10);
}

// The range is set before each position because the percentage is worked out in progr_setpos: 1 of
// 0 … 3 gives 100 / 3 = 33, and 150 of 0 … 100 gives 150 modulo 100 = 50.
TEST_F(GaugeTest, ThePercentageFollowsThePositionInTheRange) {
  struct Case {
    int low, high, pos;
    const char* shown;
  } cases[] = {
      {0, 100, 0, "0%"},
      {0, 100, 50, "50%"},
      {0, 100, 100, "100%"},
      {0, 100, 150, "50%"},
      {0, 100, 200, "0%"},
      {0, 100, 99, "99%"},
      {10, 20, 15, "50%"},
      {0, 100, -30, "-30%"},
      {5, 5, 5, "0%"},
      {5, 5, 9, "0%"},
      {INT_MIN, INT_MAX, INT_MAX, "100%"},
      {0, 3, 1, "33%"},
  };
  ASSERT_EQ(init_progr_dlg("Progress Info", nullptr), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.low << " … " << c.high << " at " << c.pos);
    progr_setrange(c.low, c.high);
    ASSERT_NE(progr_setpos(c.pos), 0);
    EXPECT_EQ(Text("1004").toStdString(), c.shown);
  }
}

TEST_F(GaugeTest, CancelPressedBetweenCallsIsReportedOnceAndKeepsTheWindow) {
  ASSERT_EQ(init_progr_dlg("Progress Info", nullptr), 1);
  PostClick(CancelButton());
  EXPECT_NE(progr_setpos(10), 0);  // the click runs in this call's pump
  EXPECT_EQ(progr_checkcancel(), 1);
  EXPECT_EQ(progr_checkcancel(), 0);

  PostClick(CancelButton());
  PostClick(CancelButton());
  // No other library call follows the two clicks, so progr_checkcancel must run the queue before
  // it reads the flag. Both clicks set the same flag, hence a single 1.
  EXPECT_EQ(progr_checkcancel(), 1);
  EXPECT_EQ(progr_checkcancel(), 0);

  // Closing the window asks to cancel as well, and the window stays.
  QCoreApplication::postEvent(Window(), new QCloseEvent);
  EXPECT_EQ(progr_checkcancel(), 1);
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
}

TEST_F(GaugeTest, TheParentIsReenabledOnlyWhenTheLibraryDisabledIt) {
  QWidget parent;
  parent.show();
  ASSERT_EQ(init_progr_dlg("Progress Info", &parent), 1);
  EXPECT_FALSE(parent.isEnabled());
  EXPECT_TRUE(CancelButton()->isEnabled());  // the owned window stays usable
  free_progr_dlg();
  EXPECT_TRUE(parent.isEnabled());

  // A parent that the caller had already disabled must stay so after the window closes.
  parent.setEnabled(false);
  ASSERT_EQ(init_progr_dlg("Progress Info", &parent), 1);
  EXPECT_TRUE(CancelButton()->isEnabled());
  free_progr_dlg();
  EXPECT_FALSE(parent.isEnabled());
}

TEST_F(GaugeTest, CallerCodeThatFreesTheWindowInsideThePumpIsSafe) {
  ASSERT_EQ(init_progr_dlg("Progress Info", nullptr), 1);
  QTimer::singleShot(0, [] { free_progr_dlg(); });
  // The timer fires in this call's pump and destroys the window while progr_setpos is still
  // running, so it has to notice the loss and return 0.
  EXPECT_EQ(progr_setpos(50), 0);
  EXPECT_EQ(Window(), nullptr);
}

TEST_F(GaugeTest, TheWindowIsCentredInTheWorkArea) {
  ASSERT_EQ(init_progr_dlg("Progress Info", nullptr), 1);
  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  const QWidget* window = Window();
  // The tolerance absorbs integer rounding: an area 800 wide from 0 has its QRect centre at 399,
  // not 400.
  EXPECT_NEAR(window->x() + window->width() / 2, work.center().x(), 2);
  EXPECT_NEAR(window->y() + window->height() / 2, work.center().y(), 2);
}

}  // namespace
