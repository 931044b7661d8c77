// The three directories every part of the system reads: the program directory
// (programs, converters, dxf.h), the temporary directory (reduced copies,
// region clearing, vectorization work directories) and the last directory.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Directory of the running executable, with a trailing '/'. `LUMO_BIN_DIR`
// or SetProgramDir overrides it (tests run from their own folder).
const std::string& ProgramDir();
void SetProgramDir(std::string dir);

// The temporary directory with a trailing '/'. Default: a per-user
// `lumo-<uid>` under $TMPDIR (else /tmp), created with mode 0700 on first use.
// SetTmpDir sets it from the setting; the directory is not created then.
const std::string& TmpDir();
void SetTmpDir(std::string dir);
// Creates the default temporary directory if needed and checks the directory
// itself (not a link in its place): a directory owned by the user with mode
// 0700; false otherwise, and nothing is changed then.
bool EnsureTmpDir();

const std::string& LastDir();
void SetLastDir(std::string dir);

// A fresh private directory (mode 0700) under the temporary directory, named
// "<prefix>-<pid>-XXXXXX"; removed with everything in it when the object
// goes, or when a signal ends the process (platform/cleanup.h). The folder
// is locked while the object lives, so that the sweep of another run (on
// another machine sharing the directory too) never takes it.
class WorkDir {
 public:
  static std::optional<WorkDir> Create(const std::string& prefix);
  WorkDir(WorkDir&& other) noexcept;
  WorkDir& operator=(WorkDir&& other) noexcept;
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  ~WorkDir();

  // With a trailing '/'.
  const std::string& Path() const { return m_path; }

 private:
  explicit WorkDir(std::string path) : m_path(std::move(path)) {}
  std::string m_path;
  int m_cleanup = -1;  // its entry among the folders a signal removes
  int m_lockFd = -1;   // the folder itself, locked (shared) while it is in use
};

// Removes a directory tree; missing entries are not an error.
bool RemoveTree(const std::string& path);

std::string WithTrailingSlash(std::string dir);

}  // namespace platform
