// Low-level file access for the system's readers and writers: descriptors
// owned by RAII, exclusive temporary files, writes that replace a file only
// when complete, and seams through which tests make opens and writes fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

// An owned file descriptor; closes on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return m_fd; }
  bool Valid() const { return m_fd >= 0; }
  explicit operator bool() const { return Valid(); }
  int Release();
  void Reset(int fd = -1);

 private:
  int m_fd = -1;
};

// Opens an existing file for reading (O_CLOEXEC). Fails through the open seam.
UniqueFd OpenForReading(const std::string& path);

// Size of an open file, or nullopt.
std::optional<std::uint64_t> FileSize(int fd);
std::optional<std::uint64_t> FileSize(const std::string& path);
bool FileExists(const std::string& path);

// Reads up to `size` bytes, retrying short reads; returns the count read
// (less than `size` only at the end of the file) or -1 on error.
long long ReadFull(int fd, void* data, std::size_t size);
// Positional variant.
long long ReadFullAt(int fd, void* data, std::size_t size, std::uint64_t offset);
// Writes all bytes or fails (the write seam can make it fail). errno is set.
bool WriteAll(int fd, const void* data, std::size_t size);
bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset);

// Reads a whole file into memory; nullopt on error.
std::optional<std::vector<std::uint8_t>> ReadWholeFile(const std::string& path);

// A file created exclusively (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) and
// deleted when the object goes, unless released; a signal that ends the
// process deletes it too (platform/cleanup.h).
class TempFile {
 public:
  // Tries nameForCounter(0), (1), … in `dir` until a name is free (the name's
  // counter moves on when a name is taken). nullopt when none can be made.
  static std::optional<TempFile> Create(const std::string& dir,
                                        const std::function<std::string(unsigned)>& nameForCounter,
                                        unsigned maxTries = 10000);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  int Fd() const { return m_fd.Get(); }
  const std::string& Path() const { return m_path; }
  // Keeps the file on disk; returns its path.
  std::string Release();

 private:
  TempFile(UniqueFd fd, std::string path, int cleanup)
      : m_fd(std::move(fd)), m_path(std::move(path)), m_cleanup(cleanup) {}
  UniqueFd m_fd;
  std::string m_path;
  int m_cleanup = -1;  // its entry among the files a signal removes
};

// Whether a committed file is flushed to the disk before it replaces the
// target: a user's file is; a scratch file of a work directory, which goes
// with the run and is never read after a crash, is not (flushing it only
// waits on the disk).
enum class Durability { kFlushed, kScratch };

// Writes a file so that the previous file of that name survives every failure:
// the data goes to an exclusive temporary file in the target's folder, which
// is flushed and renamed over the target only by Commit. Destruction without
// Commit removes the temporary file.
class AtomicFileWriter {
 public:
  // Opens the temporary file; false (errno set) when it cannot be created.
  bool Open(const std::string& targetPath, Durability durability = Durability::kFlushed);
  int Fd() const { return m_temp ? m_temp->Fd() : -1; }
  bool Write(const void* data, std::size_t size);
  bool Write(std::span<const std::uint8_t> bytes) { return Write(bytes.data(), bytes.size()); }
  // fsync, rename over the target, fsync of the folder (a scratch file:
  // the rename alone). False leaves the target as it was.
  bool Commit();
  const std::string& TargetPath() const { return m_target; }

 private:
  std::optional<TempFile> m_temp;
  std::string m_target;
  bool m_failed = false;
  Durability m_durability = Durability::kFlushed;
};

// Writes `bytes` to `path` through an AtomicFileWriter.
bool WriteFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes,
                         Durability durability = Durability::kFlushed);

// Test seams. A fault, once set, applies until cleared.
namespace faults {
// Opens for writing (temporary, atomic, exclusive) fail with `error`.
void FailOpensForWriting(int error);
// Writes fail with `error` once `bytesAllowed` more bytes have been written.
void FailWritesAfter(std::size_t bytesAllowed, int error);
// Opens for reading fail with `error`.
void FailOpensForReading(int error);
void Clear();
// Consulted by every open for writing made outside this file (e.g. through
// a library that opens by path); returns the error to fail with, or 0.
int OpenForWritingFault();
}  // namespace faults

}  // namespace platform
