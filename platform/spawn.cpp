// Spawn-and-wait over posix_spawn: the child gets its own current directory
// through the file actions, so the parent never changes its own.
#include "platform/spawn.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <utility>

#include "platform/cleanup.h"

// Starts a program with posix_spawn, waits for it and reports how it ended. SpawnAndWait builds
// the arguments and the directory action, SpawnRecorded starts and registers the child, and the
// installed waiter or waitpid collects its status. The waiter is shared by the whole process.
extern char** environ;

namespace platform {
namespace {
ChildWaiter& Waiter() {
  static ChildWaiter waiter;
  return waiter;
}
}  // namespace

ChildWaiter SetChildWaiter(ChildWaiter waiter) {
  return std::exchange(Waiter(), std::move(waiter));
}

int SpawnRecorded(pid_t& pid, const std::string& program, char* const argv[],
                  const posix_spawn_file_actions_t* actions) {
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  // On a refusal nothing has been started, so only the signal mask is restored and EndSpawn is not
  // called.
  if (!BeginSpawn()) {
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ECANCELED;
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The child starts with the mask this thread had, and the default actions.
  posix_spawnattr_setsigmask(&attributes, &previous);
  // Without this, a signal ignored in the parent would stay ignored in the child across the exec.
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int error = posix_spawn(&pid, program.c_str(), actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error == 0) RegisterChild(pid);
  EndSpawn();
  // Comes last: a stop signal that arrived meanwhile is delivered here, when the child is already
  // registered.
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return error;
}

SpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& args,
                         const std::string& currentDir) {
  SpawnResult result;
  std::vector<char*> argv;
  std::string arg0 = program;
  argv.push_back(arg0.data());
  // argv needs writable pointers, so it points into these copies, which must live until the spawn
  // returns.
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!currentDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, currentDir.c_str());
  pid_t pid = 0;
  int error = SpawnRecorded(pid, program, argv.data(), &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    result.startError = error;
    return result;
  }
  int status = 0;
  pid_t waited = 0;
  if (Waiter()) {
    waited = Waiter()(pid, status);
  } else {
    // A signal handler can interrupt waitpid while the child still runs, so EINTR means waiting
    // again.
    do {
      waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
  }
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
