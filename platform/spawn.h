// Starting a program and waiting for it to end, never through a shell.
#pragma once

#include <functional>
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

// How SpawnAndWait waits for the child it started: returns what waitpid
// returns for `pid` (the pid, or -1 with errno) and fills the status. The
// default blocks in waitpid; the GUI installs one that keeps its windows
// painted while it waits. Returns the previous waiter (empty: the default).
using ChildWaiter = std::function<int(int pid, int& status)>;
ChildWaiter SetChildWaiter(ChildWaiter waiter);

}  // namespace platform
