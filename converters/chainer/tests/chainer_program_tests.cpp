// The Chainer program as the main program runs it: in a work directory, no
// arguments, success told by rrr.vec alone; and every way of stopping it,
// after which no rrr.vec and no partial file remain.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "converters/chainer/chainer.h"
#include "converters/chainer/tests/vrt_bytes.h"
#include "converters/frame/tests/scripted_window.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/spawn.h"
#include "platform/test_support.h"
#include "vector/key_stream.h"

extern char** environ;

namespace chainer {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FileBytes;
using testing::RecordBytes;

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  DIR* handle = opendir(dir.c_str());
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  closedir(handle);
  return names;
}

std::string ChainerProgram() { return platform::ProgramDir() + "Chainer"; }

// Seven one-point records at (0, 0), (4, 4), … half pixels: centres 16·i units,
// less the origin 4·⌊W/4⌋ = 800 and 4·⌊H/4⌋ = 600 of the 800 × 600 image.
Bytes SevenRecords() {
  std::vector<Bytes> records;
  for (int i = 0; i < 7; ++i)
    records.push_back(RecordBytes("PPPP", 8, 0, 0, {{4 * i, 4 * i, 4 * i, 4 * i}}));
  return FileBytes(800, 600, false, records);
}

// The VEC object of record i of SevenRecords.
Bytes ObjectOfRecord(int i) {
  int x = (16 * i - 800) / 4;
  int y = (16 * i - 600) / 4;
  return {'P',
          2,
          'S',
          static_cast<std::uint8_t>(x & 0xFF),
          static_cast<std::uint8_t>((x >> 8) & 0xFF),
          static_cast<std::uint8_t>(y & 0xFF),
          static_cast<std::uint8_t>((y >> 8) & 0xFF),
          'e'};
}

// A run without any display: QT_QPA_PLATFORM removed for the child.
class Headless {
 public:
  Headless() {
    if (const char* value = std::getenv("QT_QPA_PLATFORM")) m_saved = value;
    unsetenv("QT_QPA_PLATFORM");
  }
  ~Headless() {
    if (!m_saved.empty()) setenv("QT_QPA_PLATFORM", m_saved.c_str(), 1);
  }

 private:
  std::string m_saved;
};

TEST(ChainerProgram, WritesTheVecFileOnlyFromAReadableInput) {
  Headless headless;
  struct Case {
    const char* name;
    std::optional<Bytes> input;
    int exitCode;
    std::optional<Bytes> body;  // plain body of rrr.vec; nullopt: no rrr.vec
  } cases[] = {
      {"no rrr.vrt", std::nullopt, 1, std::nullopt},
      {"shorter than its header", Bytes(511, 0), 1, std::nullopt},
      {"header only", FileBytes(800, 600, false, {}), 0, Bytes{}},
      {"records", SevenRecords(), 0,
       [] {
         Bytes body;
         for (int i = 0; i < 7; ++i) {
           Bytes object = ObjectOfRecord(i);
           body.insert(body.end(), object.begin(), object.end());
         }
         return body;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ScopedDir work;
    if (c.input) {
      ASSERT_TRUE(platform::WriteFileAtomically(work.File("rrr.vrt"), *c.input));
    }
    platform::SpawnResult result = platform::SpawnAndWait(ChainerProgram(), {}, work.Path());
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitCode, c.exitCode);
    std::set<std::string> expected;
    if (c.input) expected.insert("rrr.vrt");
    if (c.body) expected.insert("rrr.vec");
    EXPECT_EQ(Entries(work.Path()), expected);
    if (!c.body) continue;
    std::optional<Bytes> vec = platform::ReadWholeFile(work.File("rrr.vec"));
    ASSERT_TRUE(vec);
    ASSERT_EQ(vec->size(), 256 + c.body->size());
    std::array<std::uint8_t, 256> header =
        VecHeaderFor(*converters::RawVectorHeader::FromBytes(*c.input));
    EXPECT_TRUE(std::equal(header.begin(), header.end(), vec->begin()));
    Bytes body(vec->begin() + 256, vec->end());
    vec::UnscrambleBody(body);
    EXPECT_EQ(body, *c.body);
  }
}

TEST(ChainerProgram, PassesOverRecordsBelowTheSkipCount) {
  Headless headless;
  platform::testing::ScopedDir work;
  ASSERT_TRUE(platform::WriteFileAtomically(work.File("rrr.vrt"), SevenRecords()));
  ASSERT_TRUE(platform::WriteFileAtomically(work.File("00stop.$$$"), Bytes{5, 0, 0, 0}));
  platform::SpawnResult result = platform::SpawnAndWait(ChainerProgram(), {}, work.Path());
  ASSERT_TRUE(result.exited);
  std::optional<Bytes> vec = platform::ReadWholeFile(work.File("rrr.vec"));
  ASSERT_TRUE(vec);
  Bytes body(vec->begin() + 256, vec->end());
  vec::UnscrambleBody(body);
  Bytes expected = ObjectOfRecord(5);
  Bytes last = ObjectOfRecord(6);
  expected.insert(expected.end(), last.begin(), last.end());
  EXPECT_EQ(body, expected);
}

// Starts Chainer without waiting; returns its pid.
pid_t StartChainer(const std::string& workDir) {
  std::string program = ChainerProgram();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// Waits until the work directory holds Chainer's partial output, i.e. the
// conversion is under way.
bool WaitForPartialOutput(const std::string& dir) {
  for (int i = 0; i < 2000; ++i) {
    for (const std::string& name : Entries(dir)) {
      if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

TEST(ChainerProgram, SigtermStopsItAndLeavesNoOutput) {
  struct Case {
    const char* name;
    bool debugWindow;  // debug mode in an offscreen window: it waits for a key after each record
  } cases[] = {{"headless, while converting", false}, {"in the debug window's key wait", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Headless> headless;
    if (!c.debugWindow) headless.emplace();
    platform::testing::ScopedDir work;
    // Long curved strokes keep a headless run busy for a good while after it has opened
    // its output: enough of them that a run on a loaded machine is still converting when the
    // signal comes.
    std::vector<Bytes> records;
    std::vector<testing::Side> arc = testing::RingSides(600, 0.9, 1000, 1000, 300);
    for (int i = 0; i < (c.debugWindow ? 3 : 3000); ++i)
      records.push_back(RecordBytes("PPPP", 8, 0, 0, arc));
    ASSERT_TRUE(
        platform::WriteFileAtomically(work.File("rrr.vrt"), FileBytes(8000, 8000, false, records)));
    if (c.debugWindow) {
      ASSERT_TRUE(platform::WriteFileAtomically(work.File("deb.$$$"), Bytes{}));
    }
    pid_t pid = StartChainer(work.Path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitForPartialOutput(work.Path()));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    std::set<std::string> left = Entries(work.Path());
    left.erase("rrr.vrt");
    left.erase("deb.$$$");
    EXPECT_TRUE(left.empty()) << *left.begin();
  }
}

// Runs Chainer in a child process over `input` with a real (offscreen) window
// into which `input` is given once it is open; returns the wait status.
int RunWithWindowInput(const std::string& dir,
                       const std::function<void(platform::ConverterWindow&)>& userInput) {
  pid_t child = fork();
  if (child == 0) {
    ChainerOptions options;
    options.folder = dir;
    options.openWindow = [&](const platform::ConverterWindowSpec& spec) {
      std::unique_ptr<platform::ConverterWindow> window = platform::OpenConverterWindow(spec);
      if (!window) _exit(90);
      userInput(*window);
      return window;
    };
    _exit(RunChainer(options) == 0 ? 77 : 78);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(ChainerProgram, TheUserStopsItInItsWindow) {
  using platform::converter_input::Button;
  struct Case {
    const char* name;
    std::function<void(platform::ConverterWindow&)> input;
    bool stops;
  } cases[] = {
      {"a click",
       [](platform::ConverterWindow& w) { platform::converter_input::PostPress(w, Button::kLeft); },
       true},
      {"q", [](platform::ConverterWindow& w) { platform::converter_input::PostKey(w, 'q'); }, true},
      {"Esc", [](platform::ConverterWindow& w) { platform::converter_input::PostKey(w, '\x1b'); },
       true},
      {"closing it", [](platform::ConverterWindow& w) { platform::converter_input::PostClose(w); },
       true},
      {"another key",
       [](platform::ConverterWindow& w) { platform::converter_input::PostKey(w, 'x'); }, false},
      {"a right click released",
       [](platform::ConverterWindow& w) {
         platform::converter_input::PostPress(w, Button::kRight);
         platform::converter_input::PostRelease(w, Button::kRight, 20);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ScopedDir work;
    ASSERT_TRUE(platform::WriteFileAtomically(work.File("rrr.vrt"), SevenRecords()));
    int status = RunWithWindowInput(work.Path(), c.input);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.stops ? 0 : 77);
    std::set<std::string> expected{"rrr.vrt"};
    if (!c.stops) expected.insert("rrr.vec");
    EXPECT_EQ(Entries(work.Path()), expected);
  }
}

// A real window into which the user types the next key of `keys` each time
// the converter waits and has taken the key before.
class TypingWindow final : public platform::ConverterWindow {
 public:
  TypingWindow(std::unique_ptr<platform::ConverterWindow> window, std::string keys)
      : m_window(std::move(window)), m_keys(std::move(keys)) {}
  void ProcessEvents() override { m_window->ProcessEvents(); }
  void WaitForEvents(int timeoutMs) override {
    if (m_taken && m_next < m_keys.size()) {
      platform::converter_input::PostKey(*m_window, m_keys[m_next++]);
      m_taken = false;
    }
    m_window->WaitForEvents(timeoutMs);
  }
  bool QuitRequested() const override { return m_window->QuitRequested(); }
  platform::ConverterMouse Mouse() const override { return m_window->Mouse(); }
  void SetMouse(platform::ConverterMouse state) override { m_window->SetMouse(state); }
  std::optional<char> TakeChar() override {
    std::optional<char> typed = m_window->TakeChar();
    if (typed) m_taken = true;
    return typed;
  }
  std::optional<int> TakeScanCode() override { return m_window->TakeScanCode(); }
  std::optional<platform::Point> TakeMouseMove() override { return m_window->TakeMouseMove(); }
  int ClientWidth() const override { return m_window->ClientWidth(); }
  int ClientHeight() const override { return m_window->ClientHeight(); }
  void Clear(platform::Color color) override { m_window->Clear(color); }
  void DrawLine(int x0, int y0, int x1, int y1, platform::Color color) override {
    m_window->DrawLine(x0, y0, x1, y1, color);
  }
  void DrawEllipse(int cx, int cy, int rx, int ry, platform::Color color) override {
    m_window->DrawEllipse(cx, cy, rx, ry, color);
  }
  void DrawText(int x, int y, std::string_view text) override { m_window->DrawText(x, y, text); }
  std::string Title() const override { return m_window->Title(); }

 private:
  std::unique_ptr<platform::ConverterWindow> m_window;
  std::string m_keys;
  std::size_t m_next = 0;
  bool m_taken = true;
};

TEST(ChainerProgram, EscInTheDebugViewKeepsTheRecordToResumeFrom) {
  // Debug mode: after each record the run waits for a key. Space goes on; Esc writes the
  // record's index to 00stop.$$$ and closes the window, so the run ends at the next pump
  // without rrr.vec. A later run passes over the records before that index.
  platform::testing::ScopedDir work;
  ASSERT_TRUE(platform::WriteFileAtomically(work.File("rrr.vrt"), SevenRecords()));
  ASSERT_TRUE(platform::WriteFileAtomically(work.File("deb.$$$"), Bytes{}));
  pid_t child = fork();
  if (child == 0) {
    ChainerOptions options;
    options.folder = work.Path();
    options.openWindow = [](const platform::ConverterWindowSpec& spec)
        -> std::unique_ptr<platform::ConverterWindow> {
      std::unique_ptr<platform::ConverterWindow> window = platform::OpenConverterWindow(spec);
      if (!window) _exit(90);
      return std::make_unique<TypingWindow>(std::move(window), std::string("x   \x1b"));
    };
    _exit(RunChainer(options) == 0 ? 77 : 78);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(platform::FileExists(work.File("rrr.vec")));
  EXPECT_EQ(platform::ReadWholeFile(work.File("00stop.$$$")), (Bytes{3, 0, 0, 0}));

  unlink(work.File("deb.$$$").c_str());
  ASSERT_EQ(RunWithWindowInput(work.Path(), [](platform::ConverterWindow&) {}) >> 8, 77);
  std::optional<Bytes> vec = platform::ReadWholeFile(work.File("rrr.vec"));
  ASSERT_TRUE(vec);
  Bytes body(vec->begin() + 256, vec->end());
  vec::UnscrambleBody(body);
  Bytes expected;
  for (int i = 3; i < 7; ++i) {
    Bytes object = ObjectOfRecord(i);
    expected.insert(expected.end(), object.begin(), object.end());
  }
  EXPECT_EQ(body, expected);
}

TEST(ChainerProgram, ShowsItsProgressBeforeEachRecord) {
  platform::testing::ScopedDir work;
  ASSERT_TRUE(platform::WriteFileAtomically(work.File("rrr.vrt"), SevenRecords()));
  converters::testing::ScriptedWindow::Log log;
  ChainerOptions options;
  options.folder = work.Path();
  options.openWindow = [&](const platform::ConverterWindowSpec& spec) {
    log.spec = spec;
    return std::make_unique<converters::testing::ScriptedWindow>(
        log, std::deque<std::function<void(converters::testing::ScriptedWindow&)>>{});
  };
  ASSERT_EQ(RunChainer(options), 0);
  std::vector<int> shown;
  for (const converters::testing::DrawnText& text : log.texts) {
    if (text.text.rfind("Done =", 0) == 0) shown.push_back(std::stoi(text.text.substr(6)));
  }
  EXPECT_EQ(shown, (std::vector<int>{14, 29, 43, 57, 71, 86}));
  // The window stands over the point the header names: (400, 300) from FileBytes.
  EXPECT_EQ(log.spec.x, 292);
  EXPECT_EQ(log.spec.y, 276);
  EXPECT_TRUE(platform::FileExists(work.File("rrr.vec")));
}

}  // namespace
}  // namespace chainer
