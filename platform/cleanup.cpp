// Removal of a process's temporary files and directories and the ending of
// its converters when a signal ends it, and the sweep of dead runs' leftovers.
#include "platform/cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dirs.h"

namespace platform {
namespace {

// Everything the signal handler touches is a fixed table of atomics: it may
// run at any point of any thread, so it allocates nothing and takes no lock.
// A path belongs to whoever takes it out of its slot (exchange to null): the
// owner frees it on Unregister, the handler only uses it.
constexpr int kPathSlots = 512;
constexpr int kChildSlots = 64;

// A path is a file or a directory tree; the handler tells which by trying.
std::atomic<char*> g_paths[kPathSlots];
std::atomic<pid_t> g_children[kChildSlots];
// Set when a signal begins to end the process; other threads may still be
// starting children (a batch), which must not outlive it.
std::atomic<bool> g_stopping{false};
std::atomic<int> g_spawning{0};

int Register(const std::string& path) {
  char* copy = strdup(path.c_str());
  if (!copy) return -1;
  for (int i = 0; i < kPathSlots; ++i) {
    char* expected = nullptr;
    if (g_paths[i].compare_exchange_strong(expected, copy)) return i;
  }
  std::free(copy);
  return -1;
}

// Removes the entries of the open directory `fd` and their subtrees (a few
// levels deep, enough for a work directory), without following links.
void RemoveEntriesAt(int fd, int depth) {
  alignas(8) char buffer[4096];
  for (;;) {
    long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got <= 0) return;
    bool removedAny = false;
    for (long at = 0; at < got;) {
      struct Entry {
        ino64_t inode;
        off64_t next;
        unsigned short length;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      at += entry->length;
      const char* name = entry->name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (unlinkat(fd, name, 0) == 0) {
        removedAny = true;
        continue;
      }
      if ((errno == EISDIR || errno == EPERM) && depth > 0) {
        int child = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          RemoveEntriesAt(child, depth - 1);
          close(child);
        }
        if (unlinkat(fd, name, AT_REMOVEDIR) == 0) removedAny = true;
      }
    }
    // Entries removed while reading: read the directory again from its start.
    if (removedAny) lseek(fd, 0, SEEK_SET);
  }
}

void RemoveTreeNow(const char* path) {
  int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  RemoveEntriesAt(fd, 4);
  close(fd);
  rmdir(path);
}

void EndChildren() {
  g_stopping.store(true);
  // The converters stop at their next progress point; one that does not
  // within two seconds is killed, so that nothing writes into the folders
  // about to be removed. Every round signals the children recorded by then:
  // a start that was in progress records its child late.
  const timespec step{0, 10 * 1000 * 1000};
  for (int round = 0; round <= 200; ++round) {
    bool running = g_spawning.load() > 0;
    for (std::atomic<pid_t>& slot : g_children) {
      pid_t pid = slot.load();
      if (pid <= 0) continue;
      kill(pid, round == 200 ? SIGKILL : SIGTERM);
      pid_t waited = waitpid(pid, nullptr, round == 200 ? 0 : WNOHANG);
      // Gone, or reaped by the thread that started it.
      if (waited == pid || (waited < 0 && errno == ECHILD)) {
        slot.store(0);
      } else {
        running = true;
      }
    }
    if (!running) return;
    nanosleep(&step, nullptr);
  }
}

void OnSignal(int signal) {
  const int savedErrno = errno;
  EndChildren();
  for (std::atomic<char*>& slot : g_paths) {
    char* path = slot.exchange(nullptr);
    if (path && unlink(path) != 0 && (errno == EISDIR || errno == EPERM)) RemoveTreeNow(path);
  }
  errno = savedErrno;
  // Die by the same signal, so that the parent sees why.
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  sigaction(signal, &dflt, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

// "<name>-<pid>-XXXXXX": the pid of a work directory's name, or 0.
pid_t WorkDirPid(const char* name) {
  const char* dash = std::strchr(name, '-');
  if (!dash || dash == name) return 0;
  char* end = nullptr;
  long pid = std::strtol(dash + 1, &end, 10);
  if (end == dash + 1 || *end != '-' || std::strlen(end + 1) != 6 || pid <= 0) return 0;
  return static_cast<pid_t>(pid);
}

bool IsCopyFileName(const char* name) {
  if (std::strncmp(name, "scl", 3) != 0) return false;
  const char* p = name + 3;
  if (*p < '0' || *p > '9') return false;
  while (*p >= '0' && *p <= '9') ++p;
  return std::strcmp(p, ".~~~") == 0;
}

}  // namespace

int RegisterCleanupFile(const std::string& path) { return Register(path); }
int RegisterCleanupDir(const std::string& path) { return Register(path); }

void UnregisterCleanup(int handle) {
  if (handle < 0 || handle >= kPathSlots) return;
  std::free(g_paths[handle].exchange(nullptr));
}

bool BeginSpawn() {
  g_spawning.fetch_add(1);
  if (!g_stopping.load()) return true;
  g_spawning.fetch_sub(1);
  return false;
}

void EndSpawn() { g_spawning.fetch_sub(1); }

void RegisterChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_children) {
    pid_t expected = 0;
    if (slot.compare_exchange_strong(expected, pid)) return;
  }
}

void UnregisterChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void RemoveLeftoversOnSignals() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // One handler at a time: a second signal waits until the first has cleaned up.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

StopsHeldOff::StopsHeldOff() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &m_previous);
}

StopsHeldOff::~StopsHeldOff() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }

bool ProcessGone(pid_t pid) { return kill(pid, 0) != 0 && errno == ESRCH; }

int SweepDeadRuns() {
  if (!EnsureTmpDir()) return 0;
  const std::string dir = TmpDir();
  DIR* listing = opendir(dir.c_str());
  if (!listing) return 0;
  int removed = 0;
  const uid_t user = getuid();
  while (dirent* entry = readdir(listing)) {
    const std::string path = dir + entry->d_name;
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || info.st_uid != user) continue;
    if (S_ISDIR(info.st_mode)) {
      // Its process is gone here, and nobody (on another machine sharing the
      // directory either) holds the folder's lock.
      pid_t pid = WorkDirPid(entry->d_name);
      if (pid <= 0 || pid == getpid() || !ProcessGone(pid)) continue;
      int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0 && RemoveTree(path)) ++removed;
      close(fd);
    } else if (S_ISREG(info.st_mode) && IsCopyFileName(entry->d_name)) {
      // A living image holds its copy file locked from before its first
      // byte is written: a file that can be locked and has bytes belongs to
      // nobody. (An empty one may be between its creation and its lock.)
      int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat opened {};
      if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &opened) == 0 && opened.st_size > 0 &&
          unlink(path.c_str()) == 0)
        ++removed;
      close(fd);
    }
  }
  closedir(listing);
  return removed;
}

int SweepDeadPartFiles(const std::string& targetPath) {
  std::size_t slash = targetPath.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : targetPath.substr(0, slash);
  if (folder.empty()) folder = "/";
  std::string prefix = "." + targetPath.substr(slash == std::string::npos ? 0 : slash + 1) + ".";
  DIR* listing = opendir(folder.c_str());
  if (!listing) return 0;
  int removed = 0;
  while (dirent* entry = readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
    char* end = nullptr;
    long pid = std::strtol(name + prefix.size(), &end, 10);
    if (end == name + prefix.size() || *end != '.' || pid <= 0) continue;
    char* counterEnd = nullptr;
    std::strtoul(end + 1, &counterEnd, 10);
    if (counterEnd == end + 1 || std::strcmp(counterEnd, ".part") != 0) continue;
    if (pid == getpid() || !ProcessGone(static_cast<pid_t>(pid))) continue;
    std::string path = folder + "/" + name;
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == getuid() &&
        unlink(path.c_str()) == 0)
      ++removed;
  }
  closedir(listing);
  return removed;
}

}  // namespace platform
