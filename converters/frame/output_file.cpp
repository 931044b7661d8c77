// The converters' output file and stop.
#include "converters/frame/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace converters {
namespace {

// The open output as the signal handler sees it: fixed buffers, filled before
// the flag is raised, so the handler never touches a string being changed.
char g_tempPath[PATH_MAX];
char g_finalPath[PATH_MAX];
volatile std::sig_atomic_t g_registered = 0;

void Register(const std::string& tempPath, const std::string& finalPath) {
  g_registered = 0;
  if (tempPath.size() >= PATH_MAX || finalPath.size() >= PATH_MAX) return;
  std::memcpy(g_tempPath, tempPath.c_str(), tempPath.size() + 1);
  std::memcpy(g_finalPath, finalPath.c_str(), finalPath.size() + 1);
  g_registered = 1;
}

void Unregister() { g_registered = 0; }

// Async-signal-safe: unlink only.
void RemoveRegisteredOutput() {
  if (!g_registered) return;
  unlink(g_tempPath);
  unlink(g_finalPath);
}

void OnStopSignal(int signalNumber) {
  RemoveRegisteredOutput();
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

OutputFile::~OutputFile() {
  if (m_fd >= 0 || !m_tempPath.empty()) Discard();
  Unregister();
}

bool OutputFile::Create(const std::string& finalPath) {
  Discard();
  std::string folder = FolderOf(finalPath);
  std::string base = finalPath.substr(folder.size());
  std::string pid = std::to_string(getpid());
  // A stop that fell between the open and the registration would leave the
  // new file behind: the stop signals wait until the handler knows the file.
  sigset_t stops, previous;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &previous);
  bool created = false;
  for (unsigned counter = 0; counter < 1000; ++counter) {
    std::string temp = folder + "." + base + "." + pid + "." + std::to_string(counter) + ".part";
    int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      m_fd = fd;
      m_tempPath = std::move(temp);
      m_finalPath = finalPath;
      Register(m_tempPath, m_finalPath);
      created = true;
      break;
    }
    if (errno != EEXIST) break;
  }
  int error = errno;
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return created;
}

bool OutputFile::Commit() {
  if (m_fd < 0) return false;
  bool closed = close(m_fd) == 0;
  m_fd = -1;
  if (!closed || rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
    int error = errno;
    Discard();
    errno = error;
    return false;
  }
  // Still registered: a stop that arrives before the process ends removes
  // the finished file too, so a stopped converter never leaves output.
  m_tempPath.clear();
  return true;
}

void OutputFile::Discard() {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  if (!m_tempPath.empty()) unlink(m_tempPath.c_str());
  m_tempPath.clear();
}

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void StopConversion(int exitCode) {
  RemoveRegisteredOutput();
  std::_Exit(exitCode);
}

}  // namespace converters
