// printf-style formatting of the short coordinate and measure texts of the
// status bar ("(%d,%d)", "R=%d", "w=%d" …).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace view {

[[gnu::format(printf, 1, 2)]] inline std::string Format(const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace view
