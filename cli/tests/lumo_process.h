// Runs the built `lumo` program as a child process for the tests that need a
// process of its own: signals, batches over several processes, stdin lists.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"

namespace cli::testing {

inline std::string LumoProgram() {
  const char* dir = std::getenv("LUMO_BIN_DIR");
  return std::string(dir && *dir ? dir : ".") + "/lumo";
}

struct LumoProcess {
  pid_t pid = -1;
  std::string outPath, errPath;

  // Waits for the end; the raw wait status.
  int Wait() const {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  }
  std::string Out() const { return Text(outPath); }
  std::string Err() const { return Text(errPath); }
  static std::string Text(const std::string& path) {
    auto bytes = platform::ReadWholeFile(path).value_or(std::vector<std::uint8_t>{});
    return std::string(bytes.begin(), bytes.end());
  }
};

// The names in `dir`, sorted, without "." and ".." and without the
// converters' lock, which stays by design and marks no run.
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* listing = opendir(dir.c_str());
  while (dirent* entry = listing ? readdir(listing) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != ".." && name != "lumo-converters.lock") names.push_back(name);
  }
  if (listing) closedir(listing);
  std::sort(names.begin(), names.end());
  return names;
}

// Starts lumo with `args`, the variables of `env` set on top of this
// process's environment, `input` on stdin, and stdout and stderr into files
// of `dir`.
inline LumoProcess StartLumo(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& env, const std::string& dir,
                             const std::string& input = "") {
  LumoProcess process;
  process.outPath = dir + "lumo.out";
  process.errPath = dir + "lumo.err";
  const std::string inPath = dir + "lumo.in";
  platform::WriteFileAtomically(
      inPath, {reinterpret_cast<const std::uint8_t*>(input.data()), input.size()});
  const std::string program = LumoProgram();
  process.pid = fork();
  if (process.pid == 0) {
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(process.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(process.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    std::vector<std::string> copies = args;
    copies.insert(copies.begin(), program);
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return process;
}

}  // namespace cli::testing
