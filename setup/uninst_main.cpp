// Uninst: undoes the installation whose log lies beside this program, or
// the log named as its argument.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "setup/install_log.h"

int main(int argc, char** argv) {
  try {
    std::string log;
    if (argc == 2) {
      log = argv[1];
      // A relative name gets the current directory put in front, so "old.log" run from /tmp
      // becomes /tmp/old.log.
      if (log.empty() || log[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) log = std::string(cwd) + "/" + log;
      }
    } else if (argc == 1) {
      char path[4096];
      ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
      if (length <= 0) return 1;
      // readlink writes no terminating null, so the byte count it returned sets the string's end.
      std::string exe(path, static_cast<std::size_t>(length));
      // The slash is kept: /opt/app/Uninst gives /opt/app/ followed by the log's name.
      log = exe.substr(0, exe.find_last_of('/') + 1) + setup::kLogName;
    } else {
      std::fprintf(stderr, "usage: Uninst [LOG]\n");
      return 2;
    }
    return setup::UninstallByLog(log, setup::SetupRoots::FromEnvironment()) ? 0 : 1;
  } catch (...) {
    std::fprintf(stderr, "Not enough memory\n");
    return 1;
  }
}
