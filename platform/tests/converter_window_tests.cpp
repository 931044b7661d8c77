// The converters' progress window on the offscreen platform: the input it
// remembers for the converter, its picture, and the lock that tells a
// second converter apart.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "platform/converter_window.h"
#include "platform/dirs.h"
#include "platform/test_support.h"

namespace platform {
namespace {

using converter_input::Button;

// A function that returns a value cannot use ASSERT_TRUE, so a failed open is only recorded here
// and the null pointer is returned; callers assert on the result before they use it.
std::unique_ptr<ConverterWindow> Open(const char* title = "Window") {
  ConverterWindowSpec spec;
  spec.title = title;
  spec.x = 100;
  spec.y = 200;
  std::unique_ptr<ConverterWindow> window = OpenConverterWindow(spec);
  EXPECT_TRUE(window) << "the offscreen platform must give a window";
  return window;
}

TEST(ConverterWindow, OpensWithItsTitleAndAClientAreaForOneTextRow) {
  std::unique_ptr<ConverterWindow> window = Open("LumoW32: Generate Pline");
  ASSERT_TRUE(window);
  EXPECT_EQ(window->Title(), "LumoW32: Generate Pline");
  EXPECT_GE(window->ClientWidth(), 200);
  EXPECT_GE(window->ClientHeight(), 16);
  EXPECT_FALSE(window->QuitRequested());
  EXPECT_EQ(window->Mouse(), ConverterMouse::kNone);
}

// Each case posts its input, services the window once and compares the state left behind. The keys
// q and Esc request the end and are still delivered as characters, while closing the window
// requests it without a character.
TEST(ConverterWindow, RemembersTheUsersInputUntilTheConverterLooks) {
  struct Case {
    const char* name;
    std::function<void(ConverterWindow&)> input;
    ConverterMouse mouse;
    bool quit;
    std::optional<char> typed;
  } cases[] = {
      {"left click", [](ConverterWindow& w) { converter_input::PostPress(w, Button::kLeft); },
       ConverterMouse::kLeftPressed, false, std::nullopt},
      {"right button held",
       [](ConverterWindow& w) { converter_input::PostPress(w, Button::kRight); },
       ConverterMouse::kRightHeld, false, std::nullopt},
      {"right button released",
       [](ConverterWindow& w) {
         // Both events are waiting when the single ProcessEvents call runs, so the state after the
         // release is what counts and no held button remains.
         converter_input::PostPress(w, Button::kRight);
         converter_input::PostRelease(w, Button::kRight);
       },
       ConverterMouse::kNone, false, std::nullopt},
      {"other key", [](ConverterWindow& w) { converter_input::PostKey(w, 'x'); },
       ConverterMouse::kNone, false, 'x'},
      {"q", [](ConverterWindow& w) { converter_input::PostKey(w, 'q'); }, ConverterMouse::kNone,
       true, 'q'},
      {"Esc", [](ConverterWindow& w) { converter_input::PostKey(w, '\x1b'); },
       ConverterMouse::kNone, true, '\x1b'},
      {"closed", [](ConverterWindow& w) { converter_input::PostClose(w); }, ConverterMouse::kNone,
       true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case keeps a quit request or a held button from leaking into the next
    // one.
    std::unique_ptr<ConverterWindow> window = Open();
    ASSERT_TRUE(window);
    c.input(*window);
    EXPECT_FALSE(window->QuitRequested());  // nothing happens before the window is serviced
    window->ProcessEvents();
    EXPECT_EQ(window->Mouse(), c.mouse);
    EXPECT_EQ(window->QuitRequested(), c.quit);
    EXPECT_EQ(window->TakeChar(), c.typed);
    // Taking the character also removes it, so a second look finds nothing.
    EXPECT_EQ(window->TakeChar(), std::nullopt);
  }
}

TEST(ConverterWindow, ReportsMouseMovesAndWaitsForADelayedRelease) {
  std::unique_ptr<ConverterWindow> window = Open();
  ASSERT_TRUE(window);
  converter_input::PostMove(*window, 30, 5);
  window->ProcessEvents();
  EXPECT_EQ(window->TakeMouseMove(), (Point{30, 5}));
  EXPECT_EQ(window->TakeMouseMove(), std::nullopt);

  converter_input::PostPress(*window, Button::kRight);
  // The delay keeps the release out of the ProcessEvents call that follows, which must see the
  // press alone.
  converter_input::PostRelease(*window, Button::kRight, 30);
  window->ProcessEvents();
  ASSERT_EQ(window->Mouse(), ConverterMouse::kRightHeld);
  // The number of waits is bounded, so a release that never arrives fails the check below instead
  // of hanging the test.
  for (int i = 0; i < 200 && window->Mouse() == ConverterMouse::kRightHeld; ++i) {
    window->WaitForEvents(100);
  }
  EXPECT_EQ(window->Mouse(), ConverterMouse::kNone);
}

TEST(ConverterWindow, KeepsWhatIsDrawn) {
  std::unique_ptr<ConverterWindow> window = Open();
  ASSERT_TRUE(window);
  const Color yellow = Rgb(255, 255, 0);
  window->DrawLine(0, 3, 120, 3, yellow);
  window->DrawEllipse(150, 8, 4, 4, kBlack);
  window->ProcessEvents();
  EXPECT_EQ(converter_input::PixelAt(*window, 0, 3), yellow);
  // Both end points belong to the line: x = 120 is coloured and x = 121 stays white.
  EXPECT_EQ(converter_input::PixelAt(*window, 120, 3), yellow);
  EXPECT_EQ(converter_input::PixelAt(*window, 121, 3), kWhite);
  // The rightmost point of the outline: centre 150 plus radius 4 gives x = 154, at the centre's
  // height of 8.
  EXPECT_EQ(converter_input::PixelAt(*window, 154, 8), kBlack);
  window->DrawText(128, 0, "Done =57");
  bool inked = false;
  for (int x = 128; x < 200; ++x) {
    for (int y = 0; y < 16; ++y) inked = inked || converter_input::PixelAt(*window, x, y) == kBlack;
  }
  EXPECT_TRUE(inked);
  window->Clear(kWhite);
  EXPECT_EQ(converter_input::PixelAt(*window, 0, 3), kWhite);
}

TEST(AnotherConverterRunning, TheSecondConverterSeesTheFirst) {
  testing::ScopedDir runtime;
  // Set before the forks so that all the children inherit it; a fresh directory keeps converters
  // running outside the test from changing the result.
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  int ready[2];
  int done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // The answer travels as the exit status, 1 for another converter seen. _exit skips destructors
  // and exit handlers, so a child does not remove the parent's directories or go on to run tests.
  auto report = [](bool another) { _exit(another ? 1 : 0); };
  pid_t first = fork();
  if (first == 0) {
    bool another = AnotherConverterRunning();
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    (void)!read(done[0], &byte, 1);  // keeps running until the second one has looked
    report(another);
  }
  char byte = 0;
  // Blocks until the first child has made its check; without this the second could get there first
  // and the expected results would swap.
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  pid_t second = fork();
  if (second == 0) report(AnotherConverterRunning());
  int secondStatus = 0;
  // The second child is reaped before the first is released, so the first is certain to be still
  // running during the second one's check.
  waitpid(second, &secondStatus, 0);
  (void)!write(done[1], &byte, 1);
  int firstStatus = 0;
  waitpid(first, &firstStatus, 0);
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0) << "the first converter is alone";
  EXPECT_EQ(WEXITSTATUS(secondStatus), 1) << "the second converter sees the first";

  // Both earlier children have been reaped, so a 0 here shows that nothing they left behind counts
  // as a running converter.
  pid_t later = fork();
  if (later == 0) report(AnotherConverterRunning());
  int laterStatus = 0;
  waitpid(later, &laterStatus, 0);
  EXPECT_EQ(WEXITSTATUS(laterStatus), 0) << "both have ended";
  // The directory goes away with runtime at the end of this scope, so the variable must not keep
  // naming it for later tests.
  unsetenv("XDG_RUNTIME_DIR");
}

// Without a runtime directory the lock goes into the temporary directory; a
// link planted in its place was followed and the lock made in the planted
// directory, whatever the directory check said.
TEST(AnotherConverterRunning, MakesNoLockInATemporaryDirectoryThatFailsItsCheck) {
  testing::ScopedDir root;
  const std::string planted = root.File("planted");
  ASSERT_EQ(mkdir(planted.c_str(), 0755), 0);
  // For user id 1000 this makes root/lumo-1000 a link to the planted directory.
  ASSERT_EQ(symlink(planted.c_str(), root.File("lumo-" + std::to_string(getuid())).c_str()), 0);
  pid_t child = fork();
  // The environment is changed in the child only, which leaves the test process with its own
  // temporary directory.
  if (child == 0) {
    unsetenv("XDG_RUNTIME_DIR");
    setenv("TMPDIR", root.Path().c_str(), 1);
    SetTmpDir("");
    _exit(AnotherConverterRunning() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  struct stat info {};
  // The exit status alone cannot tell the cases apart, since a lock made through the link would
  // also report no other converter; the absent file settles it.
  EXPECT_NE(stat((planted + "/lumo-converters.lock").c_str(), &info), 0);
}

}  // namespace
}  // namespace platform
