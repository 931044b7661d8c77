/*
 * Passes drawing and PNG encoding on to functions looked up in a separately loaded module, and
 * itself writes the encoded bytes to disk.
 */
#include "platform/rendering.h"

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "platform/module_loader.h"
#include "platform/render_module.h"

namespace platform {
namespace {

const RenderModule* Module() {
  // The lookup runs once, at the first call; a failure is kept too, so later calls get null
  // without trying again.
  static const RenderModule* const module = [] {
    auto entry =
        reinterpret_cast<RenderModuleEntry>(FindModuleEntry(kRenderModuleFile, kRenderModuleEntry));
    return entry ? entry() : nullptr;
  }();
  return module;
}

}  // namespace

std::unique_ptr<Dc> OpenBitmapDc(Bitmap& target) {
  const RenderModule* module = Module();
  return std::unique_ptr<Dc>(module ? module->openImageDc(&target) : nullptr);
}

bool SaveBitmapPng(const Bitmap& bitmap, const std::string& path) {
  const RenderModule* module = Module();
  std::vector<std::uint8_t> bytes;
  if (!module || !module->encodePng(&bitmap, &bytes)) return false;
  return WriteFileAtomically(path, bytes);
}

}  // namespace platform
