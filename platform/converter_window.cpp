// Opening the converters' progress window, and the lock through which a
// converter finds another one running. The window's code is a module of its
// own (Qt Widgets and everything they pull in): it is loaded only when a
// display, or a platform chosen by QT_QPA_PLATFORM, can be had, so that a
// converter started on a server costs what a plain program does.
#include "platform/converter_window.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "platform/converter_window_module.h"
#include "platform/dirs.h"

// Present when a program links the window's code in (its tests do); the
// converter programs load it from the module instead.
extern "C" platform::ConverterWindow* LumoOpenConverterWindow(
    const platform::ConverterWindowSpec* spec) __attribute__((weak));

namespace platform {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

bool DisplayPossible() {
  return Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY") || Set("DISPLAY");
}

// The folder of the running program, with its trailing slash; empty when
// it cannot be told. (Plain POSIX calls: the path library would bring the
// C++ runtime's locale code into both converters, about a megabyte that
// each start maps and relocates.)
std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  const std::string program(buffer, static_cast<std::size_t>(length));
  const std::size_t slash = program.rfind('/');
  return slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
}

// The module's opener: from the program itself when linked in, else from
// the module beside the program (or in lib/lumo beside its bin folder, as
// installed; the build tree's tests sit in a folder beside bin).
WindowOpener FindOpener() {
  if (LumoOpenConverterWindow) return LumoOpenConverterWindow;
  const std::string folder = ProgramFolder();
  if (folder.empty()) return nullptr;
  const std::string module = kConverterWindowModule;
  for (const std::string& candidate :
       {folder + module, folder + "../lib/lumo/" + module, folder + "../bin/" + module}) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // Kept loaded for the life of the process: Qt cannot be unloaded.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) continue;
    if (void* symbol = dlsym(handle, kConverterWindowOpener)) {
      return reinterpret_cast<WindowOpener>(symbol);
    }
  }
  return nullptr;
}

std::string RuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime && *runtime && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == getuid()) {
    return WithTrailingSlash(runtime);
  }
  // No lock in a temporary directory that fails its check: it may be
  // someone else's.
  return EnsureTmpDir() ? TmpDir() : std::string();
}

}  // namespace

std::unique_ptr<ConverterWindow> OpenConverterWindow(const ConverterWindowSpec& spec) {
  if (!DisplayPossible()) return nullptr;
  static const WindowOpener opener = FindOpener();
  if (!opener) return nullptr;
  return std::unique_ptr<ConverterWindow>(opener(&spec));
}

bool AnotherConverterRunning() {
  // Decided once: the lock is held until the process ends.
  static const bool another = [] {
    std::string dir = RuntimeDir();
    if (dir.empty()) return false;
    std::string path = dir + "lumo-converters.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Nobody else holds the lock when an exclusive one can be had at once;
    // everybody then keeps a shared one, which denies later converters the
    // exclusive lock for as long as this one runs.
    bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) break;
      usleep(1000);  // another converter is between its two lock calls
    }
    return !alone;
  }();
  return another;
}

}  // namespace platform
