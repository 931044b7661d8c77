// The small progress window of the converter programs: one top-level window
// without a message loop of its own, serviced only when the conversion lets
// it breathe. It remembers the user's input (a click, a held right button, a
// key, closing it) for the converter to act on at its next progress point.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dc.h"

namespace platform {

// The converter's mouse state: 0 none, 1 left button pressed, 2 right button held.
enum class ConverterMouse : std::uint8_t { kNone = 0, kLeftPressed = 1, kRightHeld = 2 };

struct ConverterWindowSpec {
  std::string title;
  // Outer geometry on the screen, caption and border included.
  int x = 0, y = 0, width = 216, height = 38;
  // Minimum tracking size of the outer window.
  int minWidth = 180, minHeight = 32;
};

// What a converter needs of its window. The window given by
// OpenConverterWindow is a Qt one; tests of the converters use their own.
class ConverterWindow {
 public:
  virtual ~ConverterWindow() = default;

  // Dispatches the events waiting for the window.
  virtual void ProcessEvents() = 0;
  // Waits until an event arrives (at most `timeoutMs`) and dispatches it.
  virtual void WaitForEvents(int timeoutMs) = 0;

  // Set once the window is closed: by its close button, or by `q` or Esc
  // typed into it. The quit code is always 0.
  virtual bool QuitRequested() const = 0;
  virtual ConverterMouse Mouse() const = 0;
  virtual void SetMouse(ConverterMouse state) = 0;
  // The last character typed and the last key's scan code, each taken once
  // (nullopt when none came since the last call).
  virtual std::optional<char> TakeChar() = 0;
  virtual std::optional<int> TakeScanCode() = 0;
  // The latest mouse position over the client area since the last call.
  virtual std::optional<Point> TakeMouseMove() = 0;

  // Drawing in client pixels, y down from the top of the client area; the
  // picture is kept and repainted by the window whenever it is exposed.
  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  virtual void Clear(Color color) = 0;
  virtual void DrawLine(int x0, int y0, int x1, int y1, Color color) = 0;
  virtual void DrawEllipse(int centreX, int centreY, int radiusX, int radiusY, Color color) = 0;
  // Text in the default font, opaque, its top-left corner at (x, y).
  virtual void DrawText(int x, int y, std::string_view text) = 0;
  virtual std::string Title() const = 0;
};

// Opens and shows a converter window. Null when no Qt platform can be had
// (no display and no usable platform plugin): the converter then runs
// without a window. QT_QPA_PLATFORM=offscreen gives a window that exists
// only in memory, for tests.
std::unique_ptr<ConverterWindow> OpenConverterWindow(const ConverterWindowSpec& spec);

// True when another converter program is running. Every converter takes a
// shared lock in the per-user runtime directory ($XDG_RUNTIME_DIR, else the
// temporary directory) for its whole life; the first call decides.
bool AnotherConverterRunning();

// Input for tests, delivered through the window's ordinary event handling
// at its next ProcessEvents or WaitForEvents. `window` must come from
// OpenConverterWindow. A positive delay posts the event that much later.
namespace converter_input {
enum class Button { kLeft, kRight };
void PostPress(ConverterWindow& window, Button button, int x = 10, int y = 8);
void PostRelease(ConverterWindow& window, Button button, int delayMs = 0);
void PostMove(ConverterWindow& window, int x, int y);
// A key by its character ('q', ' ', '\x1b' for Esc).
void PostKey(ConverterWindow& window, char key);
void PostClose(ConverterWindow& window);
// Pixel of the client area picture (tests).
Color PixelAt(const ConverterWindow& window, int x, int y);
}  // namespace converter_input

}  // namespace platform
