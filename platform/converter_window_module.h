// The interface between the converters and the module that holds their
// progress window's Qt code.
#pragma once

#include "platform/converter_window.h"

namespace platform {

// The module's file name and its one entry point, which opens a window
// (null when no Qt platform can be had). The caller owns the window.
inline constexpr const char* kConverterWindowModule = "liblumo_converter_window_qt.so";
inline constexpr const char* kConverterWindowOpener = "LumoOpenConverterWindow";
using WindowOpener = ConverterWindow* (*)(const ConverterWindowSpec* spec);

}  // namespace platform
