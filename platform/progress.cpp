// Forwarding of status and progress calls to the registered sink.
#include "platform/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace platform {
namespace {
ProgressSink* g_sink = nullptr;
}

// Handing back the old sink lets a caller install its own for a while and then restore the old
// one.
ProgressSink* SetProgressSink(ProgressSink* sink) { return std::exchange(g_sink, sink); }

void ShowStatusText(const char* text) {
  if (g_sink) g_sink->ShowStatusText(text);
}
void BeginProgress(int low, int high) {
  if (g_sink) g_sink->BeginProgress(low, high);
}
void SetProgress(int position) {
  if (g_sink) g_sink->SetProgress(position);
}
void EndProgress() {
  if (g_sink) g_sink->EndProgress();
}

// isatty is asked once, here; with any other descriptor the sink keeps its state but writes
// nothing.
TerminalProgressSink::TerminalProgressSink(int fd) : m_fd(fd), m_isTerminal(isatty(fd) == 1) {}

TerminalProgressSink::~TerminalProgressSink() {
  if (m_active) EndProgress();
}

void TerminalProgressSink::ShowStatusText(const char* text) {
  if (!text) {
    m_text[0] = '\0';
    return;
  }
  // Status texts carry their own percentage ("Reading TIFF file: 45%"); the
  // bar shows the text with leading blanks removed.
  while (*text == ' ') ++text;
  // Longer texts are cut to 127 bytes plus the terminating NUL.
  std::snprintf(m_text, sizeof m_text, "%s", text);
  if (m_active) Redraw();
}

void TerminalProgressSink::BeginProgress(int low, int high) {
  m_low = low;
  m_high = high;
  m_position = low;
  m_active = true;
  // No percentage is -1, so the first Redraw is drawn even at 0%.
  m_lastPercent = -1;
  Redraw();
}

void TerminalProgressSink::SetProgress(int position) {
  m_position = position;
  if (m_active) Redraw();
}

void TerminalProgressSink::EndProgress() {
  if (m_active && m_isTerminal) {
    static const char kClear[] = "\r\033[K";
    [[maybe_unused]] ssize_t written = write(m_fd, kClear, sizeof kClear - 1);
  }
  m_active = false;
}

void TerminalProgressSink::Redraw() {
  if (!m_isTerminal) return;
  // An empty or reversed range counts as 1, which avoids a division by zero.
  int span = std::max(1, m_high - m_low);
  // With low 0, high 200 and position 50 this gives 25, and 25 * 30 / 100 fills 7 of the 30 cells.
  int percent = std::clamp((m_position - m_low) * 100 / span, 0, 100);
  if (percent == m_lastPercent) return;
  m_lastPercent = percent;
  constexpr int kBarWidth = 30;
  char bar[kBarWidth + 1];
  int filled = percent * kBarWidth / 100;
  std::memset(bar, '#', static_cast<std::size_t>(filled));
  std::memset(bar + filled, '.', static_cast<std::size_t>(kBarWidth - filled));
  bar[kBarWidth] = '\0';
  char line[256];
  int length = std::snprintf(line, sizeof line, "\r\033[K[%s] %3d%% %s", bar, percent, m_text);
  if (length > 0) {
    // snprintf returns the length the full line would have had, so it is capped at the bytes
    // really in the buffer.
    [[maybe_unused]] ssize_t written =
        write(m_fd, line, std::min(static_cast<std::size_t>(length), sizeof line - 1));
  }
}

}  // namespace platform
