// The converter program frame.
#include "converters/frame/converter_frame.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "converters/frame/record_coding.h"
#include "platform/files.h"

namespace converters {
namespace {

// TextOut cuts longer strings here, even when they hold no '$'.
constexpr std::size_t kMaxTextCharacters = 80;
constexpr int kWaitSliceMs = 100;

// Window geometry: the small window stands over the middle of the picture;
// the debug window fills the top-left of the screen.
constexpr int kNormalWidth = 216;
constexpr int kNormalHeight = 38;
constexpr int kDebugWidth = 640;
constexpr int kDebugHeight = 512;

// An empty folder gives the bare name, which resolves against the current directory. A slash is
// added only when the folder lacks one.
std::string InFolder(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

// Expects a positive denominator. A tie goes to the even neighbour: 5/2 gives 2, 7/2 gives 4 and
// -5/2 gives -2.
std::int64_t DivideRoundingHalfEven(std::int64_t numerator, std::int64_t denominator) {
  std::int64_t quotient = numerator / denominator;
  std::int64_t remainder = numerator % denominator;
  // C++ division truncates toward zero, so a negative remainder is shifted to make the quotient a
  // floor and the remainder non-negative. For -5/2 that turns -2 and -1 into -3 and 1, and the tie
  // test below then works for both signs.
  if (remainder < 0) {
    quotient -= 1;
    remainder += denominator;
  }
  if (2 * remainder > denominator || (2 * remainder == denominator && (quotient & 1) != 0)) {
    ++quotient;
  }
  return quotient;
}

// Overwrites the text from `position` with the digits and a '$', the mark at which TextOut stops.
// "Done =       $" with position 6 and value 42 becomes "Done =42$    $", drawn as "Done =42".
std::string FormatNumber(std::string_view text, std::size_t position, std::int32_t value) {
  std::string digits = std::to_string(value) + "$ ";
  std::string result(text);
  // Padding first keeps replace() from throwing when `position` lies past the end of the text.
  if (result.size() < position + digits.size()) result.resize(position + digits.size(), ' ');
  result.replace(position, digits.size(), digits);
  return result;
}

ConverterFrame::ConverterFrame(FrameOptions options)
    : m_kind(options.kind),
      m_folder(std::move(options.folder)),
      m_openWindow(std::move(options.openWindow)),
      m_anotherConverterRunning(std::move(options.anotherConverterRunning)) {
  // Callbacks left unset in the options fall back to the platform's own functions.
  if (!m_openWindow) m_openWindow = platform::OpenConverterWindow;
  if (!m_anotherConverterRunning) m_anotherConverterRunning = platform::AnotherConverterRunning;
  // The marker's content is not read: its presence is the switch.
  m_debug = platform::FileExists(InFolder(m_folder, kDebugMarkerFileName));
  InstallStopSignals();
}

void ConverterFrame::OpenWindow(int centreX, int centreY) {
  platform::ConverterWindowSpec spec;
  spec.title = m_kind == ConverterKind::kChainer ? kChainerTitle : kTracerTitle;
  if (m_anotherConverterRunning()) spec.title += kSecondarySuffix;
  if (m_debug) {
    spec.x = 0;
    spec.y = 0;
    spec.width = kDebugWidth;
    spec.height = kDebugHeight;
  } else {
    // 108 is half of kNormalWidth, but 24 is 5 more than half of kNormalHeight, so the window's
    // middle lies at centreY - 5.
    spec.x = centreX - 108;
    spec.y = centreY - 24;
    spec.width = kNormalWidth;
    spec.height = kNormalHeight;
  }
  if (m_kind == ConverterKind::kChainer) {
    spec.minWidth = 180;
    spec.minHeight = 32;
  } else {
    spec.minWidth = 64;
    spec.minHeight = 20;
  }
  m_window = m_openWindow(spec);
  // The window may be null. Drawing and event methods test for that, so a conversion can run
  // without one.
  if (m_window) m_window->Clear(platform::kWhite);
}

void ConverterFrame::StopIfQuit() {
  if (m_window && m_window->QuitRequested()) StopConversion(0);
}

// Needs a window; Pump checks for it before calling.
void ConverterFrame::PumpEvents() {
  m_window->ProcessEvents();
  StopIfQuit();
  if (m_kind == ConverterKind::kTracer) {
    // Tracer shows where the mouse is (its debug mode works with clicks).
    if (std::optional<platform::Point> at = m_window->TakeMouseMove()) {
      std::string text = FormatNumber("X =      Y =      $", 3, at->x);
      text = FormatNumber(text, 12, kDrawingBaseLine - at->y);
      TextOut(0, 29, text);
    }
  }
}

void ConverterFrame::Pump() {
  if (!m_window) return;
  PumpEvents();
  // Only Chainer ends on a left press; holding the right button pauses either converter.
  if (m_kind == ConverterKind::kChainer &&
      m_window->Mouse() == platform::ConverterMouse::kLeftPressed) {
    StopConversion(0);
  }
  while (m_window->Mouse() == platform::ConverterMouse::kRightHeld) {
    m_window->WaitForEvents(kWaitSliceMs);
    // Checked in each slice, so a quit request also ends a paused conversion.
    StopIfQuit();
  }
}

void ConverterFrame::DrawBarRows(int right, platform::Color colour) {
  // The top 16 pixel rows of the client area: y = 480 down to 465.
  for (int y = kDrawingBaseLine; y > kDrawingBaseLine - kCellHeight; --y) {
    Line(0, y, right, y, colour);
  }
}

// The bar goes first so that the text lands on top of it. The number starts at column 16 + 6 = 22,
// which leaves two digits before the percent sign at column 24.
void ConverterFrame::ShowDone(int percent) {
  DrawBarRows(static_cast<int>(DivideRoundingHalfEven(kBarWidth * percent, 100)), kBarFilledColour);
  TextOut(24, 0, "%$");
  TextOut(16, 0, FormatNumber("Done =       $", 6, percent));
}

// Outside debug mode, events are pumped only when the rounded percentage changes: with 400
// records, index 2 (0.5) still shows 0 and index 3 (0.75) shows 1.
void ConverterFrame::ShowRecordProgress(std::size_t index, std::size_t count) {
  if (count == 0) return;
  if (m_debug) {
    Pump();
    TextOut(64, 29, FormatNumber("Npln =       $", 6, static_cast<std::int32_t>(index)));
    return;
  }
  int percent = static_cast<int>(DivideRoundingHalfEven(100 * static_cast<std::int64_t>(index),
                                                        static_cast<std::int64_t>(count)));
  if (percent == m_shownPercent) return;
  m_shownPercent = percent;
  Pump();
  // Must precede ShowDone, whose filled part would otherwise be painted over.
  if (percent <= 1) DrawBarRows(kBarWidth, kBarEmptyColour);
  ShowDone(percent);
}

void ConverterFrame::ShowPercent(int percent) {
  // Keeps the number to the two columns ShowDone has for it.
  percent = std::min(percent, 99);
  if (percent == m_shownPercent) return;
  m_shownPercent = percent;
  // The empty bar is painted once, at whatever percentage comes first, since later calls only
  // extend the filled part.
  if (!m_emptyBarDrawn) {
    DrawBarRows(kBarWidth, kBarEmptyColour);
    m_emptyBarDrawn = true;
  }
  ShowDone(percent);
}

void ConverterFrame::TextOut(int column, int row, std::string_view text) {
  if (!m_window) return;
  // find() returns npos when there is no '$', so the minimum falls to the length or the cap.
  std::size_t end = std::min({text.find('$'), text.size(), kMaxTextCharacters});
  m_window->DrawText(kCellWidth * column, kCellHeight * row, text.substr(0, end));
}

void ConverterFrame::Line(int x0, int y0, int x1, int y1, platform::Color colour) {
  if (!m_window) return;
  // Drawing coordinates grow upward and window rows downward, hence the flip: y = 480 is row 0.
  m_window->DrawLine(x0, kDrawingBaseLine - y0, x1, kDrawingBaseLine - y1, colour);
}

void ConverterFrame::Circle(int centreX, int centreY, int radius, platform::Color colour) {
  if (!m_window) return;
  m_window->DrawEllipse(centreX, kDrawingBaseLine - centreY, radius, radius, colour);
}

void ConverterFrame::ClearPicture() {
  if (m_window) m_window->Clear(platform::kWhite);
}

// Space continues; Escape first stores the record index in the stop file that ReadSkipCount reads,
// then returns too. Without a window there is no wait.
void ConverterFrame::WaitForKey(std::uint32_t recordIndex) {
  if (!m_window) return;
  m_window->TakeChar();  // only keys typed from now on count
  for (;;) {
    m_window->WaitForEvents(kWaitSliceMs);
    std::optional<char> typed = m_window->TakeChar();
    if (typed == ' ') return;
    if (typed == '\x1b') {
      std::uint8_t bytes[4];
      // Lowest byte first: 300 is stored as 2C 01 00 00.
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(recordIndex >> (8 * i));
      platform::WriteFileAtomically(InFolder(m_folder, kStopFileName), bytes);
      return;
    }
    StopIfQuit();
  }
}

// A missing or short file counts as nothing to skip.
std::uint32_t ConverterFrame::ReadSkipCount() const {
  platform::UniqueFd fd = platform::OpenForReading(InFolder(m_folder, kStopFileName));
  if (!fd) return 0;
  std::uint8_t bytes[4];
  if (platform::ReadFull(fd.Get(), bytes, 4) != 4) return 0;
  std::int32_t index = static_cast<std::int32_t>(ReadU32(bytes));
  // An index of 2^31 or more turns negative in the cast above and also yields 0.
  return index > 0 ? static_cast<std::uint32_t>(index) : 0;
}

}  // namespace converters
