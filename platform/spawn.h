// Starting a program and waiting for it to end, never through a shell.
#pragma once

#include <spawn.h>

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

// posix_spawn of `program`, recorded among the children that a signal ending
// this process ends too (platform/cleanup.h). The signals are held off from
// before the start until the child is recorded, so that no stop falls
// between the two and leaves the child running. 0, or the error number.
int SpawnRecorded(pid_t& pid, const std::string& program, char* const argv[],
                  const posix_spawn_file_actions_t* actions);

}  // namespace platform
