// Queries of the keyboard state that drawing code asks outside event handlers.
#pragma once

#include <functional>

namespace platform {

// True while an arrow key is held down (the view then draws coarsely while
// scrolling). The GUI installs the query; without one the answer is false.
bool IsArrowKeyHeld();
std::function<bool()> SetArrowKeyQuery(std::function<bool()> query);

}  // namespace platform
