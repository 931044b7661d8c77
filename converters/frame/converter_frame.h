// The program frame shared by the two converter programs: the progress window
// serviced only at progress points, the user's stop that removes the output,
// the pause while the right button is held, the debug mode switched on by a
// marker file, and `$`-terminated text at fixed character cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "converters/frame/output_file.h"
#include "platform/converter_window.h"

namespace converters {

enum class ConverterKind : std::uint8_t { kChainer, kTracer };

inline constexpr char kDebugMarkerFileName[] = "deb.$$$";
inline constexpr char kStopFileName[] = "00stop.$$$";
inline constexpr char kChainerTitle[] = "LumoW32: Generate Pline";
inline constexpr char kTracerTitle[] = "LumoW32: Raster to vector";
inline constexpr char kSecondarySuffix[] = " (Secondary)";

// Text cells are 8 × 16 pixels; the drawing primitives have y growing upwards
// from a base line 480 pixels below the top of the client area.
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
inline constexpr int kDrawingBaseLine = 480;

inline constexpr platform::Color kBarEmptyColour = platform::Rgb(255, 255, 0);
inline constexpr platform::Color kBarFilledColour = platform::Rgb(0, 0, 255);
inline constexpr int kBarWidth = 120;

using WindowOpener =
    std::function<std::unique_ptr<platform::ConverterWindow>(const platform::ConverterWindowSpec&)>;

struct FrameOptions {
  ConverterKind kind = ConverterKind::kChainer;
  // Folder of the marker files deb.$$$ and 00stop.$$$ ("" = the current
  // directory, where the converters run).
  std::string folder;
  // Opens the window; platform::OpenConverterWindow unless a test gives its own.
  WindowOpener openWindow;
  // Tells whether another converter runs; platform::AnotherConverterRunning
  // unless a test gives its own.
  std::function<bool()> anotherConverterRunning;
};

class ConverterFrame {
 public:
  // Start-up: the debug check, then the stop signals (SIGINT and SIGTERM
  // act as the user's stop from here on).
  explicit ConverterFrame(FrameOptions options);
  ConverterFrame(const ConverterFrame&) = delete;
  ConverterFrame& operator=(const ConverterFrame&) = delete;

  bool DebugMode() const { return m_debug; }
  ConverterKind Kind() const { return m_kind; }

  // Opens and shows the window: in normal mode 216 × 38 with its top-left
  // corner at (centreX − 108, centreY − 24), over the middle of the picture
  // being converted; in debug mode 640 × 512 at the screen origin. The title
  // gets " (Secondary)" when another converter is running. Without a display
  // the frame runs without a window.
  void OpenWindow(int centreX, int centreY);
  bool HasWindow() const { return m_window != nullptr; }
  platform::ConverterWindow* Window() { return m_window.get(); }

  // The output that a stop removes.
  OutputFile& Output() { return m_output; }

  // The message pump of a progress point: dispatches waiting events; a
  // closed window (q, Esc, the close button) removes the output and ends the
  // process with code 0, and so does a left click in Chainer's window; while
  // the right button is held it goes on pumping, which pauses the conversion.
  void Pump();

  // Chainer's progress before record `index` of `count`: p = rnd(100·index /
  // count) with ties to even; when p differs from the value last shown
  // (initially 0) the pump runs and the bar and "Done =p%" are drawn (in
  // debug mode "Npln =index" instead, at every record).
  void ShowRecordProgress(std::size_t index, std::size_t count);
  // Tracer's progress: p capped at 99; when it differs from the value last
  // shown, the bar (its empty part drawn once per run) and "Done =p%". It
  // does not pump: Tracer pumps between its tiles.
  void ShowPercent(int percent);
  // The last percentage shown (0 before any).
  int ShownPercent() const { return m_shownPercent; }

  // Draws the characters before the first `$` (at most 80) at text cell
  // (column, row), opaque.
  void TextOut(int column, int row, std::string_view text);
  // Drawing primitives, y up from the base line.
  void Line(int x0, int y0, int x1, int y1, platform::Color colour);
  void Circle(int centreX, int centreY, int radius, platform::Color colour);
  void ClearPicture();

  // The debug mode's wait after a record: pumps until Space (go on) or Esc,
  // which writes `recordIndex` (4 bytes, little-endian) to 00stop.$$$; Esc
  // also closes the window, so the run ends at the next wait or pump. Other
  // keys are ignored. Returns at once without a window.
  void WaitForKey(std::uint32_t recordIndex);

  // The skip count of 00stop.$$$: its first 4 bytes as a signed index;
  // 0 when the file is missing, shorter or negative.
  std::uint32_t ReadSkipCount() const;

 private:
  void PumpEvents();
  void StopIfQuit();
  void DrawBarRows(int right, platform::Color colour);
  void ShowDone(int percent);

  ConverterKind m_kind;
  std::string m_folder;
  WindowOpener m_openWindow;
  std::function<bool()> m_anotherConverterRunning;
  bool m_debug = false;
  std::unique_ptr<platform::ConverterWindow> m_window;
  OutputFile m_output;
  int m_shownPercent = 0;
  bool m_emptyBarDrawn = false;
};

// Writes `value` as decimal digits without leading zeros (a minus sign first
// when negative), then `$` and a blank, into `text` from `position` on, so
// that one text output shows label and value: "Done =       $" with 57 at 6
// shows "Done =57". The text grows when the number does not fit.
std::string FormatNumber(std::string_view text, std::size_t position, std::int32_t value);

// rnd(numerator / denominator) with ties to even, exactly, for a positive
// denominator.
std::int64_t DivideRoundingHalfEven(std::int64_t numerator, std::int64_t denominator);

}  // namespace converters
