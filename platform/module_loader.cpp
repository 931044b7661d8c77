#include "platform/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace platform {

namespace {

// The folder of the running program, with its trailing slash; empty when
// it cannot be told. (Plain POSIX calls: the path library would bring the
// C++ runtime's locale code into the converters, about a megabyte that each
// start maps and relocates.)
std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  const std::string program(buffer, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

}  // namespace

void* FindModuleEntry(const char* module, const char* entry) {
  const std::string folder = ProgramFolder();
  if (folder.empty()) return nullptr;
  const std::string name = module;
  // Beside the program, in lib/lumo beside its bin folder (as installed),
  // or in bin beside the build tree's test folder.
  for (const std::string& candidate :
       {folder + name, folder + "../lib/lumo/" + name, folder + "../bin/" + name}) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // Kept loaded for the life of the process: Qt cannot be unloaded.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    if (void* symbol = dlsym(handle, entry)) return symbol;
  }
  return nullptr;
}

}  // namespace platform
