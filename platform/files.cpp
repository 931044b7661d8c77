// File descriptors, exclusive temporary files and atomic replacement.
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/cleanup.h"

namespace platform {
namespace {

struct FaultState {
  int openWriteError = 0;
  int openReadError = 0;
  bool writeLimited = false;
  std::size_t writeBudget = 0;
  int writeError = 0;
};

FaultState& Faults() {
  static FaultState state;
  return state;
}

// Applies the write seam: how many of `size` bytes may be written now.
bool TakeWriteBudget(std::size_t& size) {
  FaultState& state = Faults();
  if (!state.writeLimited) return true;
  if (state.writeBudget == 0) {
    errno = state.writeError;
    return false;
  }
  if (size > state.writeBudget) size = state.writeBudget;
  state.writeBudget -= size;
  return true;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

int UniqueFd::Release() { return std::exchange(m_fd, -1); }

void UniqueFd::Reset(int fd) {
  if (m_fd >= 0) close(m_fd);
  m_fd = fd;
}

UniqueFd OpenForReading(const std::string& path) {
  if (Faults().openReadError != 0) {
    errno = Faults().openReadError;
    return UniqueFd();
  }
  return UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

std::optional<std::uint64_t> FileSize(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

long long ReadFull(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, bytes + done, size - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

long long ReadFullAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<long long>(done);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    std::size_t chunk = size;
    if (!TakeWriteBudget(chunk)) return false;
    ssize_t put = write(fd, bytes, chunk);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    std::size_t chunk = size;
    if (!TakeWriteBudget(chunk)) return false;
    ssize_t put = pwrite(fd, bytes, chunk, static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += put;
    offset += static_cast<std::uint64_t>(put);
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Read straight into one buffer of the size the file has when it is opened,
// grown by doubling should it be longer by then (or a pipe): appending
// chunks to a growing buffer copied a large file about twice and touched
// the pages of every buffer on the way. The size only sizes the first
// buffer, and at most kFirstReadCap: a sparse or lying file gets no
// allocation beyond what it really delivers.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path) {
  constexpr std::uint64_t kFirstReadCap = 64u << 20;
  UniqueFd fd = OpenForReading(path);
  if (!fd) return std::nullopt;
  const std::uint64_t expected = std::min(FileSize(fd.Get()).value_or(0), kFirstReadCap);
  // One byte beyond the expected end tells that the end was reached.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(expected) + 1);
  std::size_t used = 0;
  for (;;) {
    const long long got = ReadFull(fd.Get(), data.data() + used, data.size() - used);
    if (got < 0) return std::nullopt;
    used += static_cast<std::size_t>(got);
    if (used < data.size()) break;
    data.resize(2 * data.size());
  }
  data.resize(used);
  return data;
}

std::optional<TempFile> TempFile::Create(const std::string& dir,
                                         const std::function<std::string(unsigned)>& nameForCounter,
                                         unsigned maxTries) {
  if (Faults().openWriteError != 0) {
    errno = Faults().openWriteError;
    return std::nullopt;
  }
  std::string folder = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  for (unsigned counter = 0; counter < maxTries; ++counter) {
    std::string path = folder + nameForCounter(counter);
    StopsHeldOff held;  // made and recorded as one step
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      int cleanup = RegisterCleanupFile(path);
      return TempFile(UniqueFd(fd), std::move(path), cleanup);
    }
    if (errno != EEXIST) return std::nullopt;
  }
  errno = EEXIST;
  return std::nullopt;
}

TempFile::TempFile(TempFile&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_path(std::exchange(other.m_path, {})),
      m_cleanup(std::exchange(other.m_cleanup, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    if (!m_path.empty()) unlink(m_path.c_str());
    UnregisterCleanup(m_cleanup);
    m_fd = std::move(other.m_fd);
    m_path = std::exchange(other.m_path, {});
    m_cleanup = std::exchange(other.m_cleanup, -1);
  }
  return *this;
}

TempFile::~TempFile() {
  m_fd.Reset();
  if (!m_path.empty()) unlink(m_path.c_str());
  UnregisterCleanup(m_cleanup);
}

std::string TempFile::Release() {
  m_fd.Reset();
  // Kept (or renamed into place, as a commit does before releasing): a
  // signal from now on leaves it alone.
  UnregisterCleanup(std::exchange(m_cleanup, -1));
  return std::exchange(m_path, {});
}

bool AtomicFileWriter::Open(const std::string& targetPath, Durability durability) {
  m_target = targetPath;
  m_failed = false;
  m_durability = durability;
  std::string folder = FolderOf(targetPath);
  // The name after the last slash: a bare name has no folder part to cut
  // (FolderOf gives "./" for it, which is not a prefix of the name).
  std::size_t slash = targetPath.find_last_of('/');
  std::string base = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
  SweepDeadPartFiles(targetPath);
  unsigned pid = static_cast<unsigned>(getpid());
  m_temp = TempFile::Create(folder, [&](unsigned counter) {
    return "." + base + "." + std::to_string(pid) + "." + std::to_string(counter) + ".part";
  });
  return m_temp.has_value();
}

bool AtomicFileWriter::Write(const void* data, std::size_t size) {
  if (!m_temp || m_failed) return false;
  if (!WriteAll(m_temp->Fd(), data, size)) m_failed = true;
  return !m_failed;
}

bool AtomicFileWriter::Commit() {
  if (!m_temp || m_failed) return false;
  const bool flushed = m_durability == Durability::kFlushed;
  if (flushed && fsync(m_temp->Fd()) != 0) return false;
  // Keep the permissions an ordinary new file would get, not the 0600 of the temporary.
  mode_t mask = umask(0);
  umask(mask);
  fchmod(m_temp->Fd(), 0666 & ~mask);
  if (rename(m_temp->Path().c_str(), m_target.c_str()) != 0) return false;
  m_temp->Release();
  m_temp.reset();
  if (!flushed) return true;
  UniqueFd folder(open(FolderOf(m_target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) fsync(folder.Get());
  return true;
}

bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         Durability durability) {
  AtomicFileWriter writer;
  return writer.Open(path, durability) && writer.Write(bytes) && writer.Commit();
}

namespace faults {
void FailOpensForWriting(int error) { Faults().openWriteError = error; }
void FailWritesAfter(std::size_t bytesAllowed, int error) {
  Faults().writeLimited = true;
  Faults().writeBudget = bytesAllowed;
  Faults().writeError = error;
}
void FailOpensForReading(int error) { Faults().openReadError = error; }
void Clear() { Faults() = FaultState{}; }
int OpenForWritingFault() { return Faults().openWriteError; }
}  // namespace faults

}  // namespace platform
