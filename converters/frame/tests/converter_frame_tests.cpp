// The converter frame over a scripted window: the progress it shows, the
// stops and the pause at its pump, the debug key wait and the stop file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "converters/frame/converter_frame.h"
#include "converters/frame/tests/scripted_window.h"
#include "platform/files.h"
#include "platform/test_support.h"

namespace converters {
namespace {

using platform::ConverterMouse;
using testing::DrawnLine;
using testing::DrawnText;
using testing::ScriptedWindow;

// Drives a ConverterFrame against a window that plays back scripted input and logs what is drawn,
// then compares the log, the exit status or the files with the expected values. The harness must
// be built before the frame and outlive it, because the options' lambdas hold its address. Steps
// are queued before OpenWindow, which moves the whole script into the window; the log stays in the
// harness and can be read afterwards. Stops end the process, so they are run in a forked child and
// judged from outside. The last tests check the text and rounding helpers on their own.
struct Harness {
  ScriptedWindow::Log log;
  std::deque<std::function<void(ScriptedWindow&)>> script;
  platform::testing::ScopedDir dir;

  // Read through a lambda when the frame asks, so a test may still change it after building the
  // harness.
  bool anotherRunning = false;

  FrameOptions Options(ConverterKind kind) {
    FrameOptions options;
    options.kind = kind;
    options.anotherConverterRunning = [this] { return anotherRunning; };
    options.folder = dir.Path();
    options.openWindow = [this](const platform::ConverterWindowSpec& spec) {
      log.spec = spec;
      // The script is moved, not copied, so just the first window opened gets the steps.
      return std::make_unique<ScriptedWindow>(log, std::move(script));
    };
    return options;
  }
  // The values shown after "Done =".
  std::vector<int> ShownPercentages() const {
    std::vector<int> shown;
    for (const DrawnText& text : log.texts) {
      // Other texts, such as the "%" sign, are skipped. The prefix is six characters long, so
      // "Done =57" leaves "57" for stoi.
      if (text.text.rfind("Done =", 0) == 0) shown.push_back(std::stoi(text.text.substr(6)));
    }
    return shown;
  }
  bool EmptyBarDrawn() const {
    for (const DrawnLine& line : log.lines) {
      // The colour alone decides; one row in the empty colour is enough.
      if (line.colour == kBarEmptyColour) return true;
    }
    return false;
  }
};

// The index counts records already done, so of 7 records the last call gives 6/7 = 85.7 → 86. With
// 200 records the list is too long to spell out, so its row leaves `shown` empty and the loop
// checks just the first three values and the last.
TEST(ConverterFrame, ChainerShowsRoundedPercentagesOnlyWhenTheyChange) {
  struct Case {
    std::size_t count;
    std::vector<int> shown;
    bool emptyBar;
  } cases[] = {
      // 0 equals the initial value and 100 is never reached; no value is 1 or less.
      {7, {14, 29, 43, 57, 71, 86}, false},
      // 12.5 → 12, 37.5 → 38, 62.5 → 62, 87.5 → 88: ties go to even.
      {8, {12, 25, 38, 50, 62, 75, 88}, false},
      // 0.5 → 0 is not shown, 1 draws the empty bar, 1.5 → 2, 2.5 → 2 is not shown again.
      {200, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    Harness harness;
    ConverterFrame frame(harness.Options(ConverterKind::kChainer));
    frame.OpenWindow(400, 300);
    for (std::size_t i = 0; i < c.count; ++i) frame.ShowRecordProgress(i, c.count);
    std::vector<int> shown = harness.ShownPercentages();
    if (c.count == 200) {
      ASSERT_GE(shown.size(), 3u);
      EXPECT_EQ(std::vector<int>(shown.begin(), shown.begin() + 3), (std::vector<int>{1, 2, 3}));
      EXPECT_EQ(shown.back(), 100);  // 199.5 → 100 (ties to even)
    } else {
      EXPECT_EQ(shown, c.shown);
      // Chainer handles window input once per newly shown value. The call for record 0 shows
      // nothing and so must not pump either.
      EXPECT_EQ(harness.log.processCalls, static_cast<int>(c.shown.size()));
    }
    EXPECT_EQ(harness.EmptyBarDrawn(), c.emptyBar);
  }
}

TEST(ConverterFrame, DrawsTheBarAndTextInTheirCells) {
  Harness harness;
  ConverterFrame frame(harness.Options(ConverterKind::kChainer));
  frame.OpenWindow(400, 300);
  frame.ShowRecordProgress(57, 100);
  // 16 blue rows from the top of the client area, 120·57/100 = 68.4 → 68 pixels.
  std::vector<DrawnLine>& lines = harness.log.lines;
  // An ASSERT, since the loop below indexes all 16 rows.
  ASSERT_EQ(lines.size(), 16u);
  for (int row = 0; row < 16; ++row) {
    EXPECT_EQ(lines[static_cast<std::size_t>(row)].y0, row);
    EXPECT_EQ(lines[static_cast<std::size_t>(row)].x1, 68);
    EXPECT_EQ(lines[static_cast<std::size_t>(row)].colour, kBarFilledColour);
  }
  ASSERT_EQ(harness.log.texts.size(), 2u);
  // The sign is drawn first, at cell 24 of 8 pixels. The eight characters of "Done =57" start at
  // cell 16 (128) and end at 192, directly before it.
  EXPECT_EQ(harness.log.texts[0].x, 192);
  EXPECT_EQ(harness.log.texts[0].text, "%");
  EXPECT_EQ(harness.log.texts[1].x, 128);
  EXPECT_EQ(harness.log.texts[1].text, "Done =57");
}

TEST(ConverterFrame, TracerCapsAt99DrawsTheEmptyBarOnceAndDoesNotPump) {
  Harness harness;
  ConverterFrame frame(harness.Options(ConverterKind::kTracer));
  frame.OpenWindow(400, 300);
  // 0 shows no number and the second 20 is no change. 100 is capped to 99, and 120 is capped to
  // the same 99, so it is not shown again.
  for (int p : {0, 20, 20, 50, 100, 120}) frame.ShowPercent(p);
  EXPECT_EQ(harness.ShownPercentages(), (std::vector<int>{20, 50, 99}));
  int emptyRows = 0;
  // Each line of the empty colour adds one. A bar has 16 rows, so drawing it twice would give 32.
  for (const DrawnLine& line : harness.log.lines) emptyRows += line.colour == kBarEmptyColour;
  EXPECT_EQ(emptyRows, 16);
  EXPECT_EQ(harness.log.processCalls, 0);
  EXPECT_EQ(harness.log.spec.title, kTracerTitle);
  EXPECT_EQ(harness.log.spec.minWidth, 64);
}

TEST(ConverterFrame, TheSecondConverterSaysSoInItsTitle) {
  struct Case {
    ConverterKind kind;
    bool another;
    const char* title;
  } cases[] = {{ConverterKind::kChainer, false, "LumoW32: Generate Pline"},
               {ConverterKind::kChainer, true, "LumoW32: Generate Pline (Secondary)"},
               {ConverterKind::kTracer, true, "LumoW32: Raster to vector (Secondary)"}};
  for (const Case& c : cases) {
    Harness harness;
    harness.anotherRunning = c.another;
    ConverterFrame frame(harness.Options(c.kind));
    frame.OpenWindow(0, 0);
    EXPECT_EQ(harness.log.spec.title, c.title);
  }
}

TEST(ConverterFrame, PlacesTheWindowOverThePictureOrAtTheOriginInDebugMode) {
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    Harness harness;
    if (debug)
      platform::WriteFileAtomically(harness.dir.File("deb.$$$"), std::vector<std::uint8_t>{});
    ConverterFrame frame(harness.Options(ConverterKind::kChainer));
    EXPECT_EQ(frame.DebugMode(), debug);
    frame.OpenWindow(400, 300);
    const platform::ConverterWindowSpec& spec = harness.log.spec;
    EXPECT_EQ(spec.title, kChainerTitle);
    // 292 = 400 − 216/2, so the window is centred on the x passed to OpenWindow; 276 lies 24
    // pixels above the y of 300. Debug mode ignores both values.
    EXPECT_EQ(spec.x, debug ? 0 : 292);
    EXPECT_EQ(spec.y, debug ? 0 : 276);
    EXPECT_EQ(spec.width, debug ? 640 : 216);
    EXPECT_EQ(spec.height, debug ? 512 : 38);
    EXPECT_EQ(spec.minWidth, 180);
    EXPECT_EQ(spec.minHeight, 32);
  }
}

// Runs `body` in a child process; returns its wait status.
int InChild(const std::function<void()>& body) {
  // The child works on a copy of the memory, so changes to the harness log made there never reach
  // the parent. Only the exit status and files on disk do.
  pid_t child = fork();
  if (child == 0) {
    body();
    // _exit keeps the child from returning into the test and running the remaining ones a second
    // time.
    _exit(77);  // the body returned: no stop happened
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(ConverterFrame, StopsAtThePumpAndLeavesNoOutput) {
  using Step = std::function<void(ScriptedWindow&)>;
  struct Case {
    const char* name;
    ConverterKind kind;
    Step input;
    bool stops;
  } cases[] = {
      {"window closed", ConverterKind::kChainer, [](ScriptedWindow& w) { w.quit = true; }, true},
      {"left click", ConverterKind::kChainer,
       [](ScriptedWindow& w) { w.mouse = ConverterMouse::kLeftPressed; }, true},
      {"left click in Tracer", ConverterKind::kTracer,
       [](ScriptedWindow& w) { w.mouse = ConverterMouse::kLeftPressed; }, false},
      {"Tracer's window closed", ConverterKind::kTracer, [](ScriptedWindow& w) { w.quit = true; },
       true},
      {"closed while paused", ConverterKind::kChainer,
       [](ScriptedWindow& w) { w.mouse = ConverterMouse::kRightHeld; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness harness;
    harness.script.push_back(c.input);
    // Each process or wait call takes one step. The row "left click in Tracer" relies on this: its
    // pump makes one call, returns, and never meets this quit.
    harness.script.push_back([](ScriptedWindow& w) { w.quit = true; });  // only reached when paused
    std::string output = harness.dir.File("rrr.vec");
    int status = InChild([&] {
      ConverterFrame frame(harness.Options(c.kind));
      frame.OpenWindow(0, 0);
      // 90 and 91 mark a failed setup or commit, so neither can pass for a stop (0) or for a body
      // that returned (77).
      if (!frame.Output().Create(output)) _exit(90);
      frame.Pump();
      if (!frame.Output().Commit()) _exit(91);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.stops ? 0 : 77);
    // Commit runs only if the pump returned, so the file exists exactly in the rows that do not
    // stop.
    EXPECT_EQ(platform::FileExists(output), !c.stops);
  }
}

TEST(ConverterFrame, PausesWhileTheRightButtonIsHeld) {
  Harness harness;
  // The first step goes to the pump's process call and the other three to its waits. The two empty
  // steps leave the mouse state as it was, so the button still counts as held.
  harness.script = {
      [](ScriptedWindow& w) { w.mouse = ConverterMouse::kRightHeld; },
      [](ScriptedWindow&) {},
      [](ScriptedWindow&) {},
      [](ScriptedWindow& w) { w.mouse = ConverterMouse::kNone; },
  };
  ConverterFrame frame(harness.Options(ConverterKind::kChainer));
  frame.OpenWindow(0, 0);
  frame.Pump();
  EXPECT_EQ(harness.log.processCalls, 1);
  EXPECT_EQ(harness.log.waitCalls, 3);  // the pump returned only after the release
}

TEST(ConverterFrame, DebugKeyWaitAndTheStopFile) {
  Harness harness;
  harness.script = {
      [](ScriptedWindow& w) { w.typed = 'x'; },  // ignored
      [](ScriptedWindow& w) { w.typed = ' '; },  // goes on
      [](ScriptedWindow& w) { w.typed = '\x1b'; },
  };
  ConverterFrame frame(harness.Options(ConverterKind::kChainer));
  frame.OpenWindow(0, 0);
  // With no stop file there is nothing to skip.
  EXPECT_EQ(frame.ReadSkipCount(), 0u);
  frame.WaitForKey(5);
  EXPECT_EQ(harness.log.waitCalls, 2);
  EXPECT_FALSE(platform::FileExists(harness.dir.File("00stop.$$$")));
  // Escape stores the count and the call still returns. 70000 is 0x00011170, written low byte
  // first as 70 11 01 00; a count above 65535 shows that all four bytes are used.
  frame.WaitForKey(70000);
  EXPECT_EQ(platform::ReadWholeFile(harness.dir.File("00stop.$$$")),
            (std::vector<std::uint8_t>{0x70, 0x11, 0x01, 0x00}));
  EXPECT_EQ(frame.ReadSkipCount(), 70000u);

  struct Case {
    std::vector<std::uint8_t> bytes;
    // Three bytes are too few for a count and all ones also reads as 0. Bytes after the fourth are
    // ignored, so the last file gives 7.
    std::uint32_t skip;
  } files[] = {{{3, 0, 0}, 0}, {{0xFF, 0xFF, 0xFF, 0xFF}, 0}, {{7, 0, 0, 0, 9}, 7}};
  for (const Case& c : files) {
    platform::WriteFileAtomically(harness.dir.File("00stop.$$$"), c.bytes);
    EXPECT_EQ(frame.ReadSkipCount(), c.skip);
  }
}

TEST(ConverterFrame, RunsWithoutAWindow) {
  Harness harness;
  FrameOptions options = harness.Options(ConverterKind::kChainer);
  // A null window must be accepted by every call below. WaitForKey in particular has to return, as
  // no key can ever arrive.
  options.openWindow = [](const platform::ConverterWindowSpec&) { return nullptr; };
  ConverterFrame frame(std::move(options));
  frame.OpenWindow(0, 0);
  EXPECT_FALSE(frame.HasWindow());
  frame.Pump();
  frame.ShowRecordProgress(3, 7);
  frame.WaitForKey(1);
  frame.TextOut(0, 0, "x$");
  // The percentage is kept even though nothing is drawn: 3/7 = 42.86 → 43.
  EXPECT_EQ(frame.ShownPercent(), 43);
}

TEST(TextOutput, CutsAtTheDollarAndAt80Characters) {
  Harness harness;
  ConverterFrame frame(harness.Options(ConverterKind::kChainer));
  frame.OpenWindow(0, 0);
  // Column and row count cells of 8 by 16 pixels: 3·8 = 24 and 2·16 = 32. The "$" ends the text
  // and is not drawn itself.
  frame.TextOut(3, 2, "NArc =5$ trailing");
  frame.TextOut(0, 0, std::string(100, 'a'));
  ASSERT_EQ(harness.log.texts.size(), 2u);
  EXPECT_EQ(harness.log.texts[0].x, 24);
  EXPECT_EQ(harness.log.texts[0].y, 32);
  EXPECT_EQ(harness.log.texts[0].text, "NArc =5");
  EXPECT_EQ(harness.log.texts[1].text, std::string(80, 'a'));
}

// The position counts from 0, and the value is written there followed by "$" and a space, over
// what the template held. The text grows if they pass its end: "N=$" becomes "N=123456$ ". A
// leftover "$" further right does no harm, because TextOut stops at the first one.
TEST(TextOutput, FormatsNumbersIntoTemplates) {
  struct Case {
    const char* text;
    std::size_t position;
    std::int32_t value;
    const char* expected;
  } cases[] = {
      {"Done =       $", 6, 57, "Done =57$    $"},
      {"Done =       $", 6, 0, "Done =0$     $"},
      {"NArc =   $", 6, -12, "NArc =-12$ "},
      {"N=$", 2, 123456, "N=123456$ "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatNumber(c.text, c.position, c.value), c.expected);
  }
}

// The negative rows matter because C++ division truncates towards zero and leaves a negative
// remainder: −7/4 gives −1 remainder −3, which must still round to −2.
TEST(Rounding, HalvesGoToEven) {
  struct Case {
    std::int64_t numerator, denominator, expected;
  } cases[] = {{1, 2, 0},  {3, 2, 2},   {5, 2, 2},   {7, 2, 4},   {100, 7, 14}, {200, 7, 29},
               {-1, 2, 0}, {-3, 2, -2}, {-5, 4, -1}, {-7, 4, -2}, {0, 9, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(DivideRoundingHalfEven(c.numerator, c.denominator), c.expected)
        << c.numerator << "/" << c.denominator;
  }
}

}  // namespace
}  // namespace converters
