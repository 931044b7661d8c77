// Writing and undoing the installation's log.
#include "setup/install_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/messages.h"
#include "platform/registry.h"

namespace setup {
namespace {

// Appends an installation's actions to a log file as tagged lines and later works through such
// lines backwards to remove what they name. InstallLog owns the open file and remembers where the
// present run's lines begin. UndoLog splits a text into lines and hands them to an Undoer, which
// chooses the action by tag and checks logged file and folder paths before it deletes.
// UninstallByLog does this for a whole log file, while a caller that wants only some lines undone
// passes just that part to UndoLog. The constant marks the registry keys that may go without a
// look at their subkeys.
constexpr std::string_view kCompanyKey = "Marlow Tessera Works";

// The lines are views into the text, which must outlive them. "a\r\nb\n" gives "a" and "b": the
// carriage return is dropped, and a final line break does not add an empty line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Compares whole steps, so "/a/../b" is caught and "/a/..b" is not. IsInside compares text only,
// and without this check "/root/../x" would pass as lying inside "/root".
bool HasParentStep(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The path must be longer than the root and go on with a slash: "/opt/Lumo2" is not inside
// "/opt/Lumo", and neither is "/opt/Lumo" itself. An empty root contains nothing.
bool IsInside(std::string_view path, const std::string& root) {
  return !root.empty() && path.size() > root.size() && path.substr(0, root.size()) == root &&
         (root.back() == '/' || path[root.size()] == '/');
}

// Undoes one line at a time and relies on the caller for the order. It keeps only a reference to
// the roots, which must therefore outlive it.
class Undoer {
 public:
  // The trailing slashes go so that the comparison with m_folder in Allowed matches the folder as
  // the log writes it.
  Undoer(std::string installFolder, const SetupRoots& roots)
      : m_folder(std::move(installFolder)), m_roots(roots) {
    while (m_folder.size() > 1 && m_folder.back() == '/') m_folder.pop_back();
  }

  void Undo(std::string_view line) {
    // Each tag is padded to five characters, so substr(5) yields the text in every branch. A line
    // with another tag is ignored.
    if (line.starts_with("mdir ")) {
      std::string path(line.substr(5));
      if (Allowed(path, true)) rmdir(path.c_str());
    } else if (line.starts_with("copy ")) {
      std::string path(line.substr(5));
      if (Allowed(path, false)) unlink(path.c_str());
    } else if (line.starts_with("reg  ")) {
      UndoKey(line.substr(5));
    } else if (line.starts_with("grp  ")) {
      std::string_view name = line.substr(5);
      // Both paths are rebuilt from the group name and the roots, so this branch takes no path
      // from the log and needs no Allowed check.
      unlink(GroupMenuPath(m_roots, name).c_str());
      unlink(GroupDirectoryPath(m_roots, name).c_str());
    } else if (line.starts_with("mime ")) {
      std::string root(line.substr(5));
      // Any other root is ignored, because RefreshMimeDatabase may remove whole trees below the
      // folder it is given.
      if (root == MimeRoot(m_roots)) RefreshMimeDatabase(root);
    }
  }

 private:
  // Decides whether a logged path may be removed. Folders get wider limits than files, since rmdir
  // fails on a folder that still has entries, while unlink would take a file at once.
  bool Allowed(const std::string& path, bool folder) const {
    if (path.empty() || path[0] != '/' || HasParentStep(path)) return false;
    if (path == m_folder || IsInside(path, m_folder)) return true;
    // The destination dialog's folders above the installation folder.
    if (folder && IsInside(m_folder, path)) return true;
    bool inRoot = false;
    bool rootOrAbove = false;
    // With dataHome at /home/u/.local/share, the folder /home/u/.local counts as above a root and
    // inside home, but /home/u does not, because IsInside excludes the home folder itself.
    for (const std::string& root : {m_roots.dataHome, m_roots.configHome, m_roots.binHome}) {
      inRoot = inRoot || IsInside(path, root);
      rootOrAbove =
          rootOrAbove || path == root || (IsInside(root, path) && IsInside(path, m_roots.home));
    }
    // Folders go only when empty: those in the roots, the roots themselves
    // and the folders above them in the home folder that setup made.
    if (folder) return inRoot || rootOrAbove;
    if (!inRoot) return false;
    // Of the files in the roots only the suite's own registrations.
    std::string_view name = std::string_view(path).substr(path.find_last_of('/') + 1);
    return name.starts_with("lumo-") || name == std::string(kBusName) + ".service" ||
           path == m_roots.binHome + "/" + kProgramName;
  }

  void UndoKey(std::string_view rest) {
    platform::Hive hive;
    if (rest.starts_with("HCR ")) {
      hive = platform::Hive::ClassesRoot;
    } else if (rest.starts_with("HLM ")) {
      hive = platform::Hive::LocalMachine;
    } else if (rest.starts_with("HCU ")) {
      hive = platform::Hive::CurrentUser;
    } else {
      return;
    }
    std::string_view key = rest.substr(4);
    // Below the maker's key everything is the suite's own; a shared key
    // such as Software goes only when nothing is left in it.
    bool ours = key.find(kCompanyKey) != std::string_view::npos;
    // Lines are undone last to first, so a shared parent is looked at only after the subkeys
    // logged below it have had their turn.
    if (!ours && !platform::RegSubKeys(hive, key).empty()) return;
    platform::RegDeleteKey(hive, key);
    // The hive folder itself, once empty, goes too.
    if (auto folder = platform::RegKeyFolder(hive, "x")) {
      // The path asked for ends in a separator and the one-letter key name, so cutting two
      // characters leaves the hive's folder. The rmdir fails while other keys remain there.
      std::string hiveFolder = folder->substr(0, folder->size() - 2);
      rmdir(hiveFolder.c_str());
    }
  }

  std::string m_folder;
  const SetupRoots& m_roots;
};

}  // namespace

bool InstallLog::Open(const std::string& path) {
  m_path = path;
  // O_APPEND keeps the lines of an earlier log, and O_NOFOLLOW makes the open fail when the log's
  // name is a symbolic link.
  m_fd.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!m_fd.Valid()) return false;
  struct stat info {};
  if (fstat(m_fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    m_fd.Reset();
    return false;
  }
  m_startOffset = static_cast<std::uint64_t>(info.st_size);
  // An earlier log that lost its last line break gets it back first.
  char last = '\n';
  if (m_startOffset > 0 && pread(m_fd.Get(), &last, 1, info.st_size - 1) == 1 && last != '\n') {
    if (!platform::WriteAll(m_fd.Get(), "\n", 1)) return false;
    ++m_startOffset;
  }
  return true;
}

bool InstallLog::Add(std::string_view tag, std::string_view text) {
  if (!m_fd.Valid()) return false;
  std::string line = std::string(tag) + std::string(text) + "\n";
  return platform::WriteAll(m_fd.Get(), line.data(), line.size());
}

void UndoLog(std::string_view logText, const std::string& installFolder, const SetupRoots& roots) {
  Undoer undoer(installFolder, roots);
  std::vector<std::string_view> lines = Lines(logText);
  // Going backwards empties a folder before its own line comes up, which rmdir depends on.
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) undoer.Undo(*line);
}

bool UninstallByLog(const std::string& logPath, const SetupRoots& roots) {
  auto bytes = platform::ReadWholeFile(logPath);
  if (!bytes) {
    platform::MessageBox("The file '" + logPath + "' can't be read.", "Error",
                         platform::Buttons::Ok, platform::Icon::Error);
    return false;
  }
  // The log is in memory by now and must go before the undoing starts: it lies in the installation
  // folder, which could not be removed with the log still in it.
  unlink(logPath.c_str());
  std::size_t slash = logPath.find_last_of('/');
  // The installation folder is not read from the log but taken to be the folder that holds it.
  std::string folder = slash == std::string::npos ? "." : logPath.substr(0, slash);
  if (folder.empty()) folder = "/";
  UndoLog(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), folder,
          roots);
  return true;
}

}  // namespace setup
