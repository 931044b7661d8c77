#include "platform/module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace platform {

void* FindModuleEntry(const char* module, const char* entry) {
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return nullptr;
  const std::filesystem::path folder = program.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / module, folder / "../lib/lumo" / module, folder / "../bin" / module}) {
    if (!std::filesystem::exists(candidate, error)) continue;
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    if (void* symbol = dlsym(handle, entry)) return symbol;
  }
  return nullptr;
}

}  // namespace platform
