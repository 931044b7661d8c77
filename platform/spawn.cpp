// Spawn-and-wait over posix_spawn: the child gets its own current directory
// through the file actions, so the parent never changes its own.
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/cleanup.h"

extern char** environ;

namespace platform {

SpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                         const std::string& currentDir) {
  SpawnResult result;
  std::vector<char*> argv;
  std::string arg0 = program;
  argv.push_back(arg0.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!currentDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, currentDir.c_str());
  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    result.startError = error;
    return result;
  }
  // Recorded while it runs, so that a signal ending this process ends it too.
  RegisterChild(pid);
  int status = 0;
  pid_t waited = 0;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  UnregisterChild(pid);
  if (waited < 0) {
    result.startError = errno;
    return result;
  }
  // glibc's posix_spawn reports exec failures as exit code 127 of the child.
  result.started = true;
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signaled = true;
    result.termSignal = WTERMSIG(status);
  }
  return result;
}

}  // namespace platform
