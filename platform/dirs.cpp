// Program, temporary and last directories, and private work directories.
#include "platform/dirs.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/cleanup.h"
#include "platform/files.h"

namespace platform {
namespace {

std::string& ProgramDirStorage() {
  static std::string dir;
  return dir;
}
std::string& TmpDirStorage() {
  static std::string dir;
  return dir;
}
std::string& LastDirStorage() {
  static std::string dir;
  return dir;
}

std::string DefaultTmpDir() {
  const char* base = std::getenv("TMPDIR");
  std::string root = (base && *base) ? base : "/tmp";
  return WithTrailingSlash(WithTrailingSlash(root) + "lumo-" + std::to_string(getuid()));
}

}  // namespace

std::string WithTrailingSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

const std::string& ProgramDir() {
  std::string& dir = ProgramDirStorage();
  if (dir.empty()) {
    if (const char* fromEnv = std::getenv("LUMO_BIN_DIR"); fromEnv && *fromEnv) {
      dir = WithTrailingSlash(fromEnv);
    } else {
      std::vector<char> buffer(4096);
      ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
      std::string exe =
          length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : "./";
      dir = exe.substr(0, exe.find_last_of('/') + 1);
    }
  }
  return dir;
}

void SetProgramDir(std::string dir) { ProgramDirStorage() = WithTrailingSlash(std::move(dir)); }

const std::string& TmpDir() {
  std::string& dir = TmpDirStorage();
  if (dir.empty()) {
    // The default directory is the user's own: made on first use, so that no
    // caller finds it missing (EnsureTmpDir still checks who owns it).
    dir = DefaultTmpDir();
    mkdir(dir.c_str(), 0700);
  }
  return dir;
}

void SetTmpDir(std::string dir) {
  TmpDirStorage() = dir.empty() ? std::string() : WithTrailingSlash(std::move(dir));
}

bool EnsureTmpDir() {
  const std::string& dir = TmpDir();
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  // The default directory is ours alone, and its name in a shared /tmp can
  // be taken first by anyone: the directory itself must be checked, never
  // what a link there points at (a trailing slash would make the kernel
  // follow one). A directory set by the user is taken as it is.
  if (dir == DefaultTmpDir()) {
    std::string name = dir.substr(0, dir.size() - 1);
    UniqueFd fd(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!fd || fstat(fd.Get(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 0777) != 0700)
      return false;
  } else {
    struct stat info {};
    if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  }
  return access(dir.c_str(), W_OK | X_OK) == 0;
}

const std::string& LastDir() { return LastDirStorage(); }
void SetLastDir(std::string dir) { LastDirStorage() = std::move(dir); }

std::optional<WorkDir> WorkDir::Create(const std::string& prefix) {
  if (!EnsureTmpDir()) return std::nullopt;
  // The pid in the name tells the sweep of a later run whose folder it is.
  std::string name = prefix;
  if (!name.empty() && name.back() != '-') name += '-';
  std::string pattern = TmpDir() + name + std::to_string(getpid()) + "-XXXXXX";
  StopsHeldOff held;  // made and recorded as one step
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  WorkDir work(WithTrailingSlash(pattern));
  work.m_cleanup = RegisterCleanupDir(pattern);
  work.m_lockFd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (work.m_lockFd >= 0) flock(work.m_lockFd, LOCK_SH);
  return work;
}

WorkDir::WorkDir(WorkDir&& other) noexcept
    : m_path(std::exchange(other.m_path, {})),
      m_cleanup(std::exchange(other.m_cleanup, -1)),
      m_lockFd(std::exchange(other.m_lockFd, -1)) {}

WorkDir& WorkDir::operator=(WorkDir&& other) noexcept {
  if (this != &other) {
    if (!m_path.empty()) RemoveTree(m_path);
    UnregisterCleanup(m_cleanup);
    if (m_lockFd >= 0) close(m_lockFd);
    m_path = std::exchange(other.m_path, {});
    m_cleanup = std::exchange(other.m_cleanup, -1);
    m_lockFd = std::exchange(other.m_lockFd, -1);
  }
  return *this;
}

WorkDir::~WorkDir() {
  if (!m_path.empty()) RemoveTree(m_path);
  UnregisterCleanup(m_cleanup);
  if (m_lockFd >= 0) close(m_lockFd);
}

bool RemoveTree(const std::string& path) {
  auto removeEntry = [](const char* entry, const struct stat*, int, struct FTW*) -> int {
    return (remove(entry) != 0 && errno != ENOENT) ? -1 : 0;
  };
  int result = nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
  return result == 0 || errno == ENOENT;
}

}  // namespace platform
