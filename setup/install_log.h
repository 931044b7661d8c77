// The installation's log, Uninst.inf in the installation folder: one line per
// action, in the order of the actions, from which a failed or cancelled
// installation is rolled back and a later uninstallation undoes everything.
//
//   "mdir <path>"          a folder was created
//   "copy <path>"          a file (or the launcher link) was written
//   "reg  HCR|HLM|HCU <key>"  a registry key was created, after its parent
//   "grp  <name>"          the program group's menu folder was created
//   "mime <root>"          the MIME database of <root> was updated
//
// Each line is written just before its action is made, so the log never
// misses an action, whatever happens after; undoing an action that did not
// happen (a missing file, a missing key) changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "setup/desktop_files.h"

namespace setup {

inline constexpr char kLogName[] = "Uninst.inf";
inline constexpr char kUninstallerName[] = "Uninst";

class InstallLog {
 public:
  // Opens the log for appending, creating it when missing: an installation
  // over an earlier one keeps the earlier lines, so that an uninstallation
  // still undoes both. False when it cannot be written.
  bool Open(const std::string& path);
  // Where this installation's lines begin (the size of the earlier log).
  std::uint64_t StartOffset() const { return m_startOffset; }
  bool IsOpen() const { return m_fd.Valid(); }
  const std::string& Path() const { return m_path; }
  // Writes "<tag><text>\n"; false when the line could not be written.
  bool Add(std::string_view tag, std::string_view text);
  void Close() { m_fd.Reset(); }

 private:
  platform::UniqueFd m_fd;
  std::string m_path;
  std::uint64_t m_startOffset = 0;
};

// Undoes the lines of a log from the last to the first. Only paths below the
// installation folder or one of the roots are touched, besides the empty
// parent folders that the destination dialog made for the installation
// folder; a line naming anything else is skipped, so a damaged log cannot
// remove the user's files. Folders are removed only when empty, registry keys
// outside the maker's key only when they have no subkeys left.
void UndoLog(std::string_view logText, const std::string& installFolder, const SetupRoots& roots);

// The uninstaller: reads the log, deletes it and undoes its lines. False
// (with a message) when the log cannot be read.
bool UninstallByLog(const std::string& logPath, const SetupRoots& roots);

}  // namespace setup
