// The platform layer's answers inside the main program: message boxes and file
// dialogs as Qt dialogs, the beep, the held arrow keys, and the wait for a
// child program that keeps every window painted while it blocks user input.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Installs every handler below (call once a QApplication exists). Tests that
// script answers install their own responders over these.
void InstallWidgetPlatform();

// "Text (*.a;*.b)|*.a;*.b|…||" as the system writes filters → Qt's
// "Text (*.a *.b);;…" form, one entry per name and pattern pair.
std::string QtFileFilter(const std::string& systemFilter);

// Waits for child `pid` in a local event loop that excludes user input, so
// the windows keep painting (and the converter's own window stays in front)
// while nothing can be clicked; the cursor shows the wait. What waitpid
// returns; the status is filled.
int WaitForChildPainting(int pid, int& status);

}  // namespace platform
