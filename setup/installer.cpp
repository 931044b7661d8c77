// The installation's stages, from the welcome dialog to the finished one.
#include "setup/installer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <new>

#include "gauge/gauge.h"
#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/pending_replace.h"
#include "platform/registry.h"
#include "setup/install_log.h"
#include "setup/setup_inf.h"
#include "setup/setup_texts.h"

namespace setup {

// Runs an installation from the first dialog to the last and takes its logged actions back when it
// stops midway. RunSetup makes one Installation, whose Run asks the user and then lets Install
// copy the files and libraries, create the program group and write the registry and desktop
// registrations. A step that returns false ends Install, and Run calls Rollback, which passes this
// run's log lines to UndoLog; new items therefore have to be logged before they are made. Progress
// forwards to the gauge functions, and the free functions at the end serve the choice of a
// destination.
int Progress::Init(const char* caption, void* parent) { return init_progr_dlg(caption, parent); }
void Progress::Free() { free_progr_dlg(); }
int Progress::SetStatus(const char* text) { return progr_setstatus(text); }
void Progress::SetRange(int low, int high) { progr_setrange(low, high); }
int Progress::SetPos(int pos) { return progr_setpos(pos); }
int Progress::CheckCancel() { return progr_checkcancel(); }

namespace {

using platform::Hive;

// Progress positions: the copies share 0 … 90, the libraries end at 95,
// the registrations start at 98.
constexpr int kCopyShare = 90;
constexpr int kLibrariesDone = 95;
constexpr int kRegistering = 98;
constexpr std::size_t kCopyBufferBytes = 64 * 1024;
constexpr char kStatusGap[] = "      ";

// Puts the name in place of the first %s as plain text, so percent signs within the name have no
// effect. A text without %s comes back unchanged.
std::string Format(const char* text, const std::string& name) {
  std::string result = text;
  std::size_t at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, name);
  return result;
}

void ShowError(const std::string& text) {
  platform::MessageBox(text, texts::kErrorCaption, platform::Buttons::Ok, platform::Icon::Error);
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Gives an empty string when the path cannot be resolved, for instance because it does not exist;
// callers have to treat that as a failure. realpath allocates the result, and freeing its null
// result does nothing.
std::string RealPath(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  std::string result = resolved ? resolved : "";
  free(resolved);
  return result;
}

// Looks for ".." as a whole step: "/a/../b" and "/a/.." are caught, while "/a/..b" passes.
bool HasParentStep(const std::string& path) {
  return path == ".." || path.find("/../") != std::string::npos || path.ends_with("/..") ||
         path.starts_with("../");
}

// Makes the folder and every missing folder above it, calling `made` for
// each new one just before it is made.
bool MakeFolderPath(const std::string& path, const std::function<bool(const std::string&)>& made,
                    mode_t mode = 0755) {
  // The search starts behind the leading slash, so "/a/b" is handled as "/a" and then "/a/b",
  // parents first. The round without a further slash takes the whole path and ends the loop.
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
    if (!IsFolder(prefix)) {
      if (!made(prefix)) return false;
      // Someone else may make the folder between the check and this call, so EEXIST is accepted as
      // long as a folder is what stands there now.
      if (mkdir(prefix.c_str(), mode) != 0 && !(errno == EEXIST && IsFolder(prefix))) {
        return false;
      }
    }
    if (slash == std::string::npos) return true;
  }
}

// Copies a regular file to `target` through a temporary file in the
// target's folder, so a link planted at the target is replaced, not
// followed. The copy is writable by its owner and keeps the other bits.
bool CopyRegularFile(const std::string& source, const std::string& target) {
  platform::UniqueFd in = platform::OpenForReading(source);
  if (!in) return false;
  struct stat info {};
  // Folders, devices and the like are refused. The mode read here is applied again after the
  // commit: 0555 becomes 0755 through the added write bit, and the 0777 mask drops the
  // set-user-ID, set-group-ID and sticky bits.
  if (fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  platform::AtomicFileWriter out;
  if (!out.Open(target)) return false;
  std::vector<char> buffer(kCopyBufferBytes);
  while (true) {
    // A negative count is a read error and zero is the end of the file, so an empty source still
    // reaches the commit and gives an empty copy.
    long long count = platform::ReadFull(in.Get(), buffer.data(), buffer.size());
    if (count < 0) return false;
    if (count == 0) break;
    if (!out.Write(buffer.data(), static_cast<std::size_t>(count))) return false;
  }
  // The writer gives the copy an ordinary new file's permissions.
  return out.Commit() && chmod(target.c_str(), (info.st_mode & 0777) | S_IWUSR) == 0;
}

bool WriteTextFile(const std::string& target, const std::string& text) {
  platform::AtomicFileWriter out;
  return out.Open(target) && out.Write(text.data(), text.size()) && out.Commit();
}

// Cuts at the last dot only: "a.so.1" gives "a.so". A name without a dot, or with its only dot at
// the front, stays whole.
std::string StemOf(const std::string& name) {
  std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Holds the state of a single run, from the user's answers to the counters of the copies, and is
// meant to be run once. It keeps references to the environment, the dialogs and the progress,
// which must outlive it.
class Installation {
 public:
  Installation(const SetupEnv& env, SetupUi& ui, Progress& progress)
      : m_env(env), m_ui(ui), m_progress(progress) {}

  SetupOutcome Run() {
    // Up to the choice of the destination no log is open, so leaving returns kExited without a
    // rollback. From Install on, every failure goes through Rollback.
    if (!m_ui.Welcome()) return SetupOutcome::kExited;
    if (!m_ui.UserInformation(m_userName, m_userOrg)) return SetupOutcome::kExited;
    m_ui.Repaint();
    if (!ChooseDestination()) return SetupOutcome::kExited;
    m_ui.Repaint();

    bool installed = false;
    // Running out of memory leaves installed false and so takes the same way out as a failed step,
    // including the rollback.
    try {
      installed = Install();
    } catch (const std::bad_alloc&) {
      ShowError(texts::kNoMemory);
    }
    if (!installed) {
      Rollback();
      return SetupOutcome::kRolledBack;
    }
    m_log.Close();
    CloseProgress();
    m_ui.Finished();
    if (m_restartNeeded) {
      platform::MessageBox(texts::kRestartProgram, texts::kCaption, platform::Buttons::Ok,
                           platform::Icon::Information);
    }
    return SetupOutcome::kInstalled;
  }

 private:
  bool ChooseDestination() {
    DestinationChoice choice{DefaultInstallFolder(m_env.roots), true};
    // The dialog receives this as its check of a choice. It returns true only once the folder
    // exists and m_folder and m_copySamples are set, and m_folder then has no trailing slash, as
    // the path building further down expects.
    auto accept = [this](const DestinationChoice& chosen) {
      std::string folder = chosen.folder;
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      // Paths that are relative or contain ".." are turned down here, and the undoing skips such
      // paths as well, so a folder of that kind could not be cleaned up by the log.
      if (folder.empty() || folder[0] != '/' || HasParentStep(folder)) {
        ShowError(texts::kFolderNotFull);
        return false;
      }
      if (!IsFolder(folder)) {
        bool made = MakeFolderPath(folder, [this](const std::string& path) {
          // The log will lie in the very folder being made and cannot be open yet, so new folders
          // are noted here and logged later by Install.
          m_dialogFolders.push_back(path);
          return true;
        });
        if (!made) {
          // Only what was really made is removed again at a rollback.
          std::erase_if(m_dialogFolders, [](const std::string& path) { return !IsFolder(path); });
          ShowError(Format(texts::kFolderError, folder));
          return false;
        }
      }
      m_folder = folder;
      m_copySamples = chosen.copySamples;
      return true;
    };
    return m_ui.Destination(choice, accept);
  }

  bool Install() {
    if (!m_log.Open(m_folder + "/" + kLogName)) {
      ShowError(texts::kWriteError);
      return false;
    }
    // The folders the destination dialog made go first, so they are the
    // last to be removed.
    for (const std::string& folder : m_dialogFolders) {
      if (!Log("mdir ", folder)) return false;
    }
    // Only a result of 1 counts as a shown dialog, and CloseProgress frees the dialog only in that
    // case.
    m_progressShown = m_progress.Init(texts::kProgressCaption, m_ui.ProgressParent()) == 1;
    m_progress.SetStatus(texts::kCopying);
    m_progress.SetRange(0, 100);

    if (!CopyProgramFiles()) return false;
    m_progress.SetStatus(texts::kUpdatingLibraries);
    if (!InstallLibraries()) return false;
    m_progress.SetPos(kLibrariesDone);
    // InstallLibraries does not ask for a cancel itself, so one pressed during that stage takes
    // effect here.
    if (Cancelled()) return false;
    m_ui.Repaint();

    m_groupName = texts::kDefaultGroup;
    // A false answer from the group dialog ends the installation like a cancel: the files copied
    // so far are rolled back.
    if (!m_ui.ProgramGroup(m_groupName)) return false;
    if (!CreateProgramGroup()) return false;

    m_progress.SetStatus(texts::kUpdatingRegistry);
    m_progress.SetPos(kRegistering);
    return WriteRegistry() && RegisterOnDesktop();
  }

  // A failed log line fails the installation: an action the log does not
  // know could not be undone.
  bool Log(const char* tag, const std::string& text) {
    if (m_log.Add(tag, text)) return true;
    ShowError(texts::kWriteError);
    return false;
  }

  // A file that is there already is not logged: it belongs to an earlier
  // installation, whose log lines stay and name it, and a rollback of this
  // one must not delete it.
  bool LogNewFile(const std::string& path) {
    // True means that the caller may go on, either because the file was there already or because
    // its line is now in the log. It has to be called before the file is written; afterwards the
    // file would exist and never be logged.
    return platform::FileExists(path) || Log("copy ", path);
  }

  bool Cancelled() { return m_progress.CheckCancel() == 1; }

  // --- Program files, Uninst and samples.

  bool CopyProgramFiles() {
    auto infText = platform::ReadWholeFile(m_env.setupFolder + "setup.inf");
    if (!infText) {
      ShowError(texts::kInfMissing);
      return false;
    }
    SetupInfResult parsed = ParseSetupInf(
        std::string_view(reinterpret_cast<const char*>(infText->data()), infText->size()),
        m_copySamples);
    if (!parsed.inf) {
      ShowError(parsed.error);
      return false;
    }
    const SetupInf& inf = *parsed.inf;
    // The extra one is the uninstaller, which is copied in addition to the listed files. It also
    // keeps the total above zero for the division in CopyOne.
    m_total = static_cast<int>(inf.programs.size() + 1 + inf.samples.size());

    for (const ProgramFile& file : inf.programs) {
      if (!CopyOne(file.source, file.destination, file.destination, true)) return false;
    }
    if (!CopyOne(kUninstallerName, kUninstallerName, kUninstallerName, true)) return false;
    // The folder has to exist before the samples are copied, because TargetStaysInside refuses a
    // target whose parent cannot be resolved.
    if (m_copySamples && !MakeFolder(m_folder + "/Samples", 0755)) return false;
    // Mode 0700 keeps the temporary files from other users of the machine.
    if (!MakeFolder(m_folder + "/TMP", 0700)) return false;
    for (const std::string& sample : inf.samples) {
      if (!CopyOne(sample, "Samples/" + sample, sample, true)) return false;
    }
    return true;
  }

  bool CopyOne(const std::string& source, const std::string& destination,
               const std::string& shownName, bool logIt) {
    m_progress.SetStatus((std::string(texts::kCopying) + kStatusGap + shownName).c_str());
    const std::string target = m_folder + "/" + destination;
    // The order matters: a target that leads outside is refused before it gets a log line, and the
    // line is written before the copy puts a file there.
    if (!TargetStaysInside(target) || (logIt && !LogNewFile(target)) ||
        !CopyRegularFile(m_env.setupFolder + source, target)) {
      ShowError(Format(texts::kCopyError, source));
      return false;
    }
    ++m_copied;
    // Multiplying first keeps the integer division from dropping to zero: with 10 files the third
    // copy gives 3 * 90 / 10 = 27, and the last one reaches 90.
    m_progress.SetPos(m_copied * kCopyShare / m_total);
    // A cancel is noticed after each file and returned as a failure without an error message; the
    // file just copied is in the log by then, unless it was there before.
    return !Cancelled();
  }

  // Links inside the installation folder must not lead a copy elsewhere.
  bool TargetStaysInside(const std::string& target) const {
    // Both sides are resolved through their links before they are compared. The file itself need
    // not exist, as only its parent is resolved.
    std::string parent = RealPath(target.substr(0, target.find_last_of('/')));
    std::string folder = RealPath(m_folder);
    return !parent.empty() && !folder.empty() &&
           (parent == folder || parent.starts_with(folder + "/"));
  }

  // Makes one level only, so the parent must exist. A folder that is already there gets no log
  // line, and the undoing therefore leaves it alone.
  bool MakeFolder(const std::string& path, mode_t mode) {
    if (IsFolder(path)) return true;
    if (!Log("mdir ", path)) return false;
    if (mkdir(path.c_str(), mode) == 0) return true;
    ShowError(Format(texts::kFolderError, path));
    return false;
  }

  // Every missing level gets its own line, parents first, so the undoing can remove them again
  // from the deepest upwards.
  bool MakeFolders(const std::string& path) {
    return MakeFolderPath(path, [this](const std::string& made) { return Log("mdir ", made); });
  }

  // --- The suite's shared libraries.

  bool InstallLibraries() {
    for (const char* library : kSuiteLibraries) {
      if (!InstallLibrary(library)) return false;
    }
    return true;
  }

  // A missing library is logged and copied, one that is at least as new as the offered one stays,
  // and an older one is replaced at once or at the next start. If either version cannot be read,
  // the installation fails, because the two cannot be compared.
  bool InstallLibrary(const std::string& name) {
    const std::string source = m_env.setupFolder + name;
    const std::string target = m_folder + "/" + name;
    if (!platform::FileExists(target)) {
      if (!Log("copy ", target) || !CopyRegularFile(source, target)) {
        ShowError(Format(texts::kCopyError, name));
        return false;
      }
      return true;
    }
    auto installed = platform::ReadFileVersion(target);
    auto offered = platform::ReadFileVersion(source);
    if (!installed || !offered) {
      ShowError(Format(texts::kVersionError, name));
      return false;
    }
    // Equal versions count as up to date, so installing the same release again does not touch its
    // libraries.
    if (*installed >= *offered) return true;
    // When the library is in use, or the direct copy fails, control falls through to the delayed
    // replacement below.
    if (!platform::FileInUse(target)) {
      // Not logged: the library was there before and stays, now newer.
      if (CopyRegularFile(source, target)) return true;
    }
    return ReplaceAtNextStart(name, source);
  }

  // The new copy waits beside the library until the main program's next start.
  bool ReplaceAtNextStart(const std::string& name, const std::string& source) {
    // The waiting copy takes the library's stem, so "name.so" waits as "name.$$$" in the same
    // folder.
    const std::string pendingName = StemOf(name) + ".$$$";
    const std::string pending = m_folder + "/" + pendingName;
    if (!LogNewFile(pending) || !CopyRegularFile(source, pending)) {
      ShowError(Format(texts::kCopyError, name));
      return false;
    }
    const std::string list = m_folder + "/" + platform::kPendingReplacementsFile;
    // The list is logged only by the run that creates it. A second library waiting in the same run
    // finds the file there and just adds its entry.
    if (!platform::FileExists(list) && !Log("copy ", list)) return false;
    if (!platform::AddPendingReplacement(m_folder, {name, pendingName})) {
      ShowError(texts::kWriteError);
      return false;
    }
    // Set only after the copy and its entry are both in place; Run then asks for a restart of the
    // program once the installation has finished.
    m_restartNeeded = true;
    return true;
  }

  // --- The program group: a menu folder with the program and its help.

  bool CreateProgramGroup() {
    const SetupRoots& roots = m_env.roots;
    const std::string directory = GroupDirectoryPath(roots, m_groupName);
    const std::string menu = GroupMenuPath(roots, m_groupName);
    // The three folders must exist before anything is written into them, and each level made here
    // gets its own log line.
    if (!MakeFolders(ApplicationsFolder(roots)) || !MakeFolders(DirectoriesFolder(roots)) ||
        !MakeFolders(MergedMenusFolder(roots))) {
      return false;
    }
    // A group that exists already is shown (its items written again), not
    // created, and so not removed by an uninstallation either.
    bool exists = platform::FileExists(directory);
    bool written = true;
    if (!exists) {
      // One line covers both files, because the undoing derives both paths from the group name.
      if (!Log("grp  ", m_groupName)) return false;
      written = WriteTextFile(directory, GroupDirectoryText(m_groupName)) &&
                WriteTextFile(menu, GroupMenuText(m_groupName));
    } else if (!platform::FileExists(menu)) {
      // Here only the menu file is new, so it is logged as a single file. A "grp" line would make
      // the undoing delete the older .directory file as well.
      if (!Log("copy ", menu)) return false;
      written = WriteTextFile(menu, GroupMenuText(m_groupName));
    }
    // A group file that cannot be written is reported but does not stop the installation, whereas
    // a line that cannot be logged does.
    if (!written) ShowError(Format(texts::kGroupError, m_groupName));
    // The items: failures are shown and do not stop the installation.
    for (const auto& [id, text] : {std::pair{kProgramEntryId, ProgramEntryText(m_folder)},
                                   std::pair{kHelpEntryId, HelpEntryText(m_folder)}}) {
      const std::string path = ApplicationsFolder(roots) + "/" + id;
      // The items' file names do not depend on the group, so a second group rewrites the same two
      // files, and they are logged only the first time.
      if (!LogNewFile(path)) return false;
      if (!WriteTextFile(path, text)) ShowError(Format(texts::kGroupError, m_groupName));
    }
    return true;
  }

  // --- Registry and desktop registrations.

  bool CreateKey(Hive hive, const char* tag, const std::string& key) {
    // Every missing key is logged after its parent.
    for (std::size_t at = key.find('\\');; at = key.find('\\', at + 1)) {
      // For "A\B\C" the prefixes are "A", "A\B" and "A\B\C"; keys that exist already are passed
      // over without a log line.
      std::string prefix = at == std::string::npos ? key : key.substr(0, at);
      if (!platform::RegKeyExists(hive, prefix)) {
        // The tag must name the same hive as the hive argument, since the undoing has only the tag
        // to find the hive by. A line reads "reg  HCU Software", for example.
        if (!Log("reg  ", std::string(tag) + " " + prefix)) return false;
        if (!platform::RegCreateKey(hive, prefix)) {
          ShowError(texts::kWriteError);
          return false;
        }
      }
      if (at == std::string::npos) return true;
    }
  }

  // The value gets no log line of its own; it disappears together with its key when that key is
  // deleted.
  bool SetString(Hive hive, const char* tag, const std::string& key, const char* name,
                 const std::string& value) {
    if (!CreateKey(hive, tag, key)) return false;
    if (platform::RegSetString(hive, key, name, value)) return true;
    ShowError(texts::kWriteError);
    return false;
  }

  bool WriteRegistry() {
    const std::string maker = "SOFTWARE\\Marlow Tessera Works";
    const std::string version = maker + "\\LumoW32\\4.5";
    const std::string uninstall = maker + "\\Uninstall\\LumoW32";
    const std::string user = "Software\\Marlow Tessera Works\\LumoW32";
    // The program's first file dialog folder depends on whether the samples were chosen, as the
    // Samples folder is made only then.
    const std::string lastDir = m_copySamples ? m_folder + "/Samples" : m_folder;
    // The chain stops at the first entry that fails, and Rollback then removes the keys logged so
    // far. The uninstall command is put in quotes because the default folder name contains a
    // blank.
    return SetString(Hive::LocalMachine, "HLM", version, "UserName", m_userName) &&
           SetString(Hive::LocalMachine, "HLM", version, "UserOrg", m_userOrg) &&
           SetString(Hive::LocalMachine, "HLM", uninstall, "DisplayName",
                     std::string(kProductName) + " " + kProductVersion) &&
           SetString(Hive::LocalMachine, "HLM", uninstall, "UninstallString",
                     "\"" + m_folder + "/" + kUninstallerName + "\"") &&
           CreateKey(Hive::CurrentUser, "HCU", user) &&
           CreateKey(Hive::CurrentUser, "HCU", user + "\\Recent File List") &&
           SetString(Hive::CurrentUser, "HCU", user + "\\Settings", "LastDir", lastDir) &&
           SetString(Hive::CurrentUser, "HCU", user + "\\Settings", "TmpDir", m_folder + "/TMP");
  }

  bool WriteLogged(const std::string& path, const std::string& text) {
    if (!LogNewFile(path)) return false;
    if (WriteTextFile(path, text)) return true;
    ShowError(texts::kWriteError);
    return false;
  }

  bool RegisterOnDesktop() {
    const SetupRoots& roots = m_env.roots;
    const std::string mimeRoot = MimeRoot(roots);
    // The "mime" line has to stand between the folders and the package file. Undone backwards, the
    // package goes first, the refresh then finds no package left and clears the generated files,
    // and only after that can the folders be removed as empty.
    if (!MakeFolders(mimeRoot + "/packages") || !Log("mime ", mimeRoot) ||
        !WriteLogged(mimeRoot + "/packages/" + kMimePackageName, MimePackageText())) {
      return false;
    }
    // Runs after the package is written, since the update tool builds the database from the files
    // in the packages folder.
    RefreshMimeDatabase(mimeRoot);
    if (!MakeFolders(BusServicesFolder(roots)) ||
        !WriteLogged(BusServicesFolder(roots) + "/" + kBusName + ".service",
                     BusServiceText(m_folder))) {
      return false;
    }
    return InstallLauncher();
  }

  // The application path: a link in the user's bin folder. A file of that
  // name that is not a link is the user's and stays.
  bool InstallLauncher() {
    const std::string launcher = m_env.roots.binHome + "/" + kProgramName;
    if (!MakeFolders(m_env.roots.binHome)) return false;
    struct stat info {};
    // lstat looks at the link itself, so a link whose target is gone is still found and replaced.
    if (lstat(launcher.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) return true;
      // symlink fails on a name that exists, so an old link has to go first. It is not logged
      // again, just as LogNewFile leaves out files that were there before.
      if (unlink(launcher.c_str()) != 0) return false;
    } else if (!Log("copy ", launcher)) {
      return false;
    }
    if (symlink((m_folder + "/" + kProgramName).c_str(), launcher.c_str()) == 0) return true;
    ShowError(texts::kWriteError);
    return false;
  }

  // --- Ending.

  void CloseProgress() {
    // The flag lets both Run and Rollback call this without freeing the dialog twice or freeing
    // one that was never shown.
    if (m_progressShown) m_progress.Free();
    m_progressShown = false;
  }

  void Rollback() {
    CloseProgress();
    if (!m_log.IsOpen()) {
      // Without an open log nothing has been copied yet, so only the folders from the destination
      // dialog can remain. They were noted parents first and are removed children first.
      for (auto folder = m_dialogFolders.rbegin(); folder != m_dialogFolders.rend(); ++folder) {
        rmdir(folder->c_str());
      }
      return;
    }
    m_log.Close();
    // Only this installation's lines are undone; an earlier installation's
    // log is left as it was.
    auto text = platform::ReadWholeFile(m_log.Path());
    const std::uint64_t start = m_log.StartOffset();
    // An offset of zero means that the log holds only this run's lines, so the whole file goes.
    // The text has been read before this point, and the file must be gone before the undoing tries
    // to remove the folder it lies in.
    if (start == 0) {
      unlink(m_log.Path().c_str());
    } else if (truncate(m_log.Path().c_str(), static_cast<off_t>(start)) != 0) {
      ShowError(texts::kWriteError);
    }
    // substr throws when the start lies beyond the end, so a log that has become shorter than its
    // earlier part is not undone at all.
    if (text && text->size() >= start) {
      std::string_view lines(reinterpret_cast<const char*>(text->data()), text->size());
      UndoLog(lines.substr(start), m_folder, m_env.roots);
    }
  }

  const SetupEnv& m_env;
  SetupUi& m_ui;
  Progress& m_progress;
  std::string m_userName, m_userOrg, m_groupName;
  std::string m_folder;
  bool m_copySamples = true;
  // Folders made by the destination dialog, parents before children. Install copies them into the
  // log, and Rollback reads them directly only when no log could be opened.
  std::vector<std::string> m_dialogFolders;
  InstallLog m_log;
  bool m_progressShown = false;
  bool m_restartNeeded = false;
  int m_total = 1;
  int m_copied = 0;
};

}  // namespace

SetupOutcome RunSetup(const SetupEnv& env, SetupUi& ui, Progress& progress) {
  Installation installation(env, ui, progress);
  return installation.Run();
}

// With the usual data folder this is ~/.local/share/Lumo Works; the blank in it is why commands
// built from the folder need quoting.
std::string DefaultInstallFolder(const SetupRoots& roots) {
  return roots.dataHome + "/" + kProductName;
}

std::string NecessarySpaceText(bool copySamples) {
  return copySamples ? texts::kSpaceWithSamples : texts::kSpaceWithoutSamples;
}

std::vector<FreeSpaceLine> FreeSpaceLines(const std::string& folder) {
  // The file system of the folder (or of its nearest existing parent)
  // first, then every other file system on a block device.
  std::vector<std::string> mounts;
  std::string existing = folder;
  // Cuts one step at a time from the end: if only /home/u exists, "/home/u/new/x" becomes
  // "/home/u/new" and then "/home/u".
  while (!existing.empty() && !IsFolder(existing))
    existing = existing.substr(0, existing.rfind('/'));
  if (existing.empty()) existing = "/";
  std::string best = "/";
  std::vector<std::string> devices;
  std::ifstream table("/proc/self/mounts");
  std::string source, mountPoint, rest;
  // Each line begins with the device and the mount point; the type and options after them are read
  // only to get to the next line.
  while (table >> source >> mountPoint && std::getline(table, rest)) {
    // The longest mount point that contains the folder wins: for /home/u, "/home" beats "/". The
    // added slash keeps "/home" from matching "/home2".
    if (existing == mountPoint ||
        existing.starts_with(mountPoint == "/" ? "/" : mountPoint + "/")) {
      if (mountPoint.size() >= best.size()) best = mountPoint;
    }
    if (source.starts_with("/dev/")) devices.push_back(mountPoint);
  }
  mounts.push_back(best);
  for (const std::string& mount : devices) {
    // The folder's own file system heads the list already, and a mount point that the table names
    // twice is shown once.
    if (std::find(mounts.begin(), mounts.end(), mount) == mounts.end()) mounts.push_back(mount);
  }
  std::vector<FreeSpaceLine> lines;
  for (const std::string& mount : mounts) {
    struct statvfs space {};
    // A file system that cannot be queried is left out, so the first line need not belong to the
    // folder itself.
    if (statvfs(mount.c_str(), &space) != 0) continue;
    // Rounded to the nearest megabyte in 64 bits.
    unsigned long long bytes = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    // Adding half a megabyte before the shift does the rounding: 1.5 MB, or 1572864 bytes, becomes
    // 2097152 and gives 2, while 1.4 MB gives 1.
    unsigned long long megabytes = (bytes + (1ull << 19)) >> 20;
    lines.push_back({mount, mount + "  " + std::to_string(megabytes) + " " + texts::kMegabytes});
  }
  return lines;
}

// Carries the folder over to another file system by exchanging its mount point. With "/home" among
// the lines, "/home/u/Lumo Works" moved to "/mnt/d" becomes "/mnt/d/u/Lumo Works".
std::string MoveToMountPoint(const std::string& folder, const std::vector<FreeSpaceLine>& lines,
                             const std::string& mountPoint) {
  std::string from = "/";
  for (const FreeSpaceLine& line : lines) {
    const std::string& mount = line.mountPoint;
    bool holds = folder == mount || folder.starts_with(mount == "/" ? mount : mount + "/");
    // The longest match is kept, as in FreeSpaceLines; when no line matches, the folder is taken
    // to lie below "/".
    if (holds && mount.size() > from.size()) from = mount;
  }
  // The limit matters for an empty folder name, where starting at position 1 would make substr
  // throw.
  std::string rest = folder.substr(std::min(folder.size(), from.size()));
  while (!rest.empty() && rest.front() == '/') rest.erase(rest.begin());
  std::string base = mountPoint;
  // No second slash is added when the new mount point is "/". A folder that was itself the old
  // mount point leaves no rest and gives the new mount point unchanged.
  if (base.empty() || base.back() != '/') base += '/';
  return rest.empty() ? mountPoint : base + rest;
}

}  // namespace setup
