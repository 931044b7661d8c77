// Starting a program and waiting for it to end, never through a shell.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct SpawnResult {
  bool started = false;  // false: the program could not be started (startError says why)
  int startError = 0;    // errno of the failed start
  bool exited = false;   // ended normally with exitCode
  int exitCode = 0;
  bool signaled = false;  // killed by termSignal
  int termSignal = 0;
};

// Runs `program` with `args` (argv[1] …) in `currentDir` and waits for it.
SpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                         const std::string& currentDir);

}  // namespace platform
