// Shared support of the test executables: every test process runs with its
// own temporary directory and registry root, removed at its end.
#pragma once

#include <string>

namespace platform::testing {

// A fresh private directory, removed with its contents on destruction.
class ScopedDir {
 public:
  ScopedDir();
  ~ScopedDir();
  ScopedDir(const ScopedDir&) = delete;
  ScopedDir& operator=(const ScopedDir&) = delete;
  // With a trailing '/'.
  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + name; }

 private:
  std::string m_path;
};

// The folder of the source tree (for checked-in samples and seeds).
std::string SourceDir();

}  // namespace platform::testing
