// A converter window driven by a script, for tests of the converter frame
// and of the programs built on it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/converter_window.h"

namespace converters::testing {

using platform::ConverterMouse;

// Stands in for a real window: input comes from a list of functions and some drawing is recorded
// for the test to inspect. Each event call of the program under test runs one function, which sets
// the public fields that the program then reads through the interface. Texts, lines and call
// counts go to a Log supplied by the test.
struct DrawnText {
  int x, y;
  std::string text;
};
struct DrawnLine {
  int x0, y0, x1, y1;
  platform::Color colour;
};

// A window whose input comes from a script: each call of ProcessEvents or
// WaitForEvents delivers the next scripted step.
class ScriptedWindow final : public platform::ConverterWindow {
 public:
  // Held by reference, so it must outlive the window; a test can still read it after the window is
  // gone.
  struct Log {
    platform::ConverterWindowSpec spec;
    std::vector<DrawnText> texts;
    std::vector<DrawnLine> lines;
    int processCalls = 0;
    int waitCalls = 0;
  };
  ScriptedWindow(Log& log, std::deque<std::function<void(ScriptedWindow&)>> script)
      : m_log(log), m_script(std::move(script)) {}

  void ProcessEvents() override {
    ++m_log.processCalls;
    Step();
  }
  void WaitForEvents(int) override {
    ++m_log.waitCalls;
    Step();
  }
  bool QuitRequested() const override { return quit; }
  ConverterMouse Mouse() const override { return mouse; }
  void SetMouse(ConverterMouse state) override { mouse = state; }
  // Hands the character over once and empties the field, so one scripted key is not read twice.
  std::optional<char> TakeChar() override { return std::exchange(typed, std::nullopt); }
  std::optional<int> TakeScanCode() override { return std::nullopt; }
  std::optional<platform::Point> TakeMouseMove() override {
    return std::exchange(moved, std::nullopt);
  }
  int ClientWidth() const override { return 210; }
  int ClientHeight() const override { return 16; }
  void Clear(platform::Color) override {}
  void DrawLine(int x0, int y0, int x1, int y1, platform::Color colour) override {
    m_log.lines.push_back({x0, y0, x1, y1, colour});
  }
  void DrawEllipse(int, int, int, int, platform::Color) override {}
  void DrawText(int x, int y, std::string_view text) override {
    m_log.texts.push_back({x, y, std::string(text)});
  }
  std::string Title() const override { return m_log.spec.title; }

  bool quit = false;
  ConverterMouse mouse = ConverterMouse::kNone;
  std::optional<char> typed;
  std::optional<platform::Point> moved;

 private:
  void Step() {
    // A finished script makes even a wait return at once, so a program that loops until it quits
    // needs a step that sets quit.
    if (m_script.empty()) return;
    auto step = std::move(m_script.front());
    // Removed before it runs, so a step that itself asks for events gets the next one and not
    // itself again.
    m_script.pop_front();
    step(*this);
  }
  Log& m_log;
  std::deque<std::function<void(ScriptedWindow&)>> m_script;
};

}  // namespace converters::testing
