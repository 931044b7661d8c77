// Tones through the installed handler.
#include "platform/beep.h"

#include <utility>

namespace platform {
namespace {
// Keeps the process's one tone handler in a function-local static, built on first use;
// SetBeepHandler swaps it and Beep skips an empty one.
BeepHandler& Handler() {
  static BeepHandler handler;
  return handler;
}
}  // namespace

void Beep(unsigned frequencyHz, unsigned durationMs) {
  if (Handler()) Handler()(frequencyHz, durationMs);
}

BeepHandler SetBeepHandler(BeepHandler handler) {
  return std::exchange(Handler(), std::move(handler));
}

}  // namespace platform
