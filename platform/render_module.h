// The interface between the programs that draw pictures without linking Qt
// (lumo) and the module that holds the Qt code of drawing into a Bitmap and
// encoding it as PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/bitmap.h"
#include "platform/dc.h"

namespace platform {

struct RenderModule {
  // A new image Dc over `target`, owned by the caller (null when out of memory).
  Dc* (*openImageDc)(Bitmap* target);
  // The bitmap as a PNG file's bytes in `out`; false when it cannot be encoded.
  bool (*encodePng)(const Bitmap* bitmap, std::vector<std::uint8_t>* out);
};

// The module's file name and its one entry point, which gives its functions.
inline constexpr const char* kRenderModuleFile = "liblumo_render_qt.so";
inline constexpr const char* kRenderModuleEntry = "LumoRenderModule";
using RenderModuleEntry = const RenderModule* (*)();

}  // namespace platform
