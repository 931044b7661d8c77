// The short tone with which searches that find nothing answer a click.
#pragma once

#include <functional>

namespace platform {

// Sounds a tone of `frequencyHz` for `durationMs`. The GUI installs the
// handler that makes the sound; without one (the command line, tests that
// do not listen) nothing happens.
void Beep(unsigned frequencyHz, unsigned durationMs);

using BeepHandler = std::function<void(unsigned frequencyHz, unsigned durationMs)>;
// Installs the handler; returns the previous one.
BeepHandler SetBeepHandler(BeepHandler handler);

}  // namespace platform
