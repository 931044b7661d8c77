// Status text and progress reporting of long operations (reading a file,
// writing an RLC copy, binarizing). Calls go to the registered sink: the main
// frame's status bar, the terminal in `lumo`, or nowhere when none is set.
#pragma once

namespace platform {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // A null text empties the first status pane.
  virtual void ShowStatusText(const char* text) = 0;
  virtual void BeginProgress(int low, int high) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void EndProgress() = 0;
};

// Registers the sink (not owned); null removes it. Returns the previous one.
ProgressSink* SetProgressSink(ProgressSink* sink);

void ShowStatusText(const char* text);
void BeginProgress(int low, int high);
void SetProgress(int position);
void EndProgress();

// Draws a progress bar with the status text on a terminal (stderr) when it is
// one; prints nothing otherwise.
class TerminalProgressSink final : public ProgressSink {
 public:
  explicit TerminalProgressSink(int fd = 2);
  ~TerminalProgressSink() override;
  void ShowStatusText(const char* text) override;
  void BeginProgress(int low, int high) override;
  void SetProgress(int position) override;
  void EndProgress() override;

 private:
  void Redraw();
  int m_fd;
  bool m_isTerminal;
  bool m_active = false;
  int m_low = 0;
  int m_high = 0;
  int m_position = 0;
  int m_lastPercent = -1;
  char m_text[128] = {};
};

}  // namespace platform
