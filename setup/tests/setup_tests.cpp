// The installer into temporary roots: installation folder, XDG data and
// config homes, registry root and home all live below one test folder, so
// a snapshot of that folder shows everything setup wrote.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/pending_replace.h"
#include "platform/registry.h"
#include "platform/test_support.h"
#include "setup/install_log.h"
#include "setup/installer.h"
#include "setup/setup_inf.h"
#include "setup/setup_window.h"

// Runs the installer and its log-driven uninstaller end to end with scripted answers in place of a
// user, then compares what is left on disk. The fixture builds a small fake media folder and a set
// of roots; a test adjusts the scripted answers, the media or the point of cancelling, calls
// Install(), and checks the outcome, the log, the message boxes and the registry. Rollback and
// uninstallation are checked by taking a snapshot before and after and demanding equality. Changes
// to media, answers or roots must come before Install(), which reads them at the call. The
// QApplication and the environment variables belong to the whole process and outlive a single
// test.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::Hive;

// An unreadable file gives the marker text instead of an error, so a comparison fails with a
// readable difference and Snapshot can go on.
std::string ReadText(const std::string& path) {
  auto bytes = platform::ReadWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Creates the missing parent folders first, since an ofstream does not, and replaces earlier
// contents. A failed open is silent; the caller notices it only through later checks.
void WriteText(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The folder macro is joined without a separator, so it has to end in a slash. Fixture("4_5")
// names libversion_fixture_4_5.so in that folder.
std::string Fixture(const char* version) {
  return std::string(LUMO_FIXTURE_DIR) + "libversion_fixture_" + version + ".so";
}

// Splits at newlines without making an empty last entry for a final newline: "a\n\nb\n" gives "a",
// "" and "b". Empty lines in the middle are kept, so a stray one in the log would show up.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Every entry below `root`: folders, file contents and link targets.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  // Keyed by the path without the root, and sorted by the map, so two snapshots compare equal
  // whatever order the file system lists its entries in. Permissions and times are not recorded;
  // tests that care about modes call stat themselves.
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string name = it->path().string().substr(root.size());
    // Must be tested before is_directory, which follows links: a link to a folder would otherwise
    // be recorded as a plain folder and its target lost.
    if (it->is_symlink()) {
      tree[name] = "link " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "folder";
    } else {
      tree[name] = ReadText(it->path().string());
    }
  }
  return tree;
}

// Runs a program (no shell) and returns its exit status and standard output.
struct ProgramRun {
  // Stays -1 when the program could not be started or was ended by a signal, so neither can be
  // mistaken for exit status 0.
  int status = -1;
  std::string out;
};
// Sends the child's standard output to outFile, waits for the child to end and then reads the
// file, so the output is complete. Standard error is not redirected and goes where the tests' own
// goes. Trailing newlines are cut so that callers can compare with a bare word. argv needs at
// least the program name.
ProgramRun RunProgram(const std::vector<std::string>& argv, const std::string& outFile) {
  std::vector<char*> args;
  // The pointers refer to the strings in argv, which outlive the call. The cast is needed because
  // the spawn interface takes char* although it leaves the strings alone.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  ProgramRun run;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = ReadText(outFile);
  while (!run.out.empty() && run.out.back() == '\n') run.out.pop_back();
  return run;
}

// Looks for an executable of this name in each PATH entry, so that tests depending on desktop
// tools can skip themselves where the tools are absent.
bool OnPath(const char* program) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  std::size_t start = 0;
  // The last entry has no colon after it; end then becomes path.size() and start moves one past
  // that, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    if (access((path.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Answers the installer's dialogs from a script and records what was shown.
class ScriptedUi : public setup::SetupUi {
 public:
  // The defaults describe a user who agrees to everything. A test changes one of them to make the
  // user leave at that dialog.
  bool welcome = true;
  bool userInformation = true;
  std::string userName = "Ada", userOrg = "Drawing Office";
  // Each OK of the destination dialog in turn; when they run out, Cancel.
  std::vector<setup::DestinationChoice> destinations;
  // No value stands for Cancel in the program group dialog, which is different from an empty name.
  std::optional<std::string> group = "Lumo Works";
  // The dialogs in the order they were opened, by number. It is not cleared between installations
  // in one test.
  std::vector<std::string> shown;
  setup::DestinationChoice offered;

  bool Welcome() override {
    shown.push_back("105");
    return welcome;
  }
  // Both strings must arrive empty, on a repeated installation too. They are filled in even when
  // the answer is Cancel, so the installer has to go by the return value.
  bool UserInformation(std::string& name, std::string& organization) override {
    shown.push_back("106");
    EXPECT_EQ(name, "");
    EXPECT_EQ(organization, "");
    name = userName;
    organization = userOrg;
    return userInformation;
  }
  bool Destination(setup::DestinationChoice& choice,
                   const std::function<bool(const setup::DestinationChoice&)>& accept) override {
    shown.push_back("100");
    // Saved before any answer is tried, so a test can check the defaults setup proposed and not
    // the user's choice.
    offered = choice;
    // Imitates a dialog that stays open: a refused answer leads to the next one, and the caller's
    // choice is changed only once accept agrees. An empty list means Cancel without accept being
    // called.
    for (const setup::DestinationChoice& answer : destinations) {
      if (accept(answer)) {
        choice = answer;
        return true;
      }
    }
    return false;
  }
  bool ProgramGroup(std::string& name) override {
    shown.push_back("101");
    EXPECT_EQ(name, "Lumo Works");
    if (!group) return false;
    name = *group;
    return true;
  }
  void Finished() override { shown.push_back("102"); }
};

// The real progress window, watched: positions and texts are recorded, and
// Cancel can be clicked when a given position is reached.
class WatchedProgress : public setup::Progress {
 public:
  std::vector<int> positions;
  std::vector<std::string> statuses;
  // -1 is not among the positions setup reports, so by default nothing is cancelled.
  int cancelAt = -1;

  int SetPos(int pos) override {
    positions.push_back(pos);
    // The click is posted before the base class runs, so it is already waiting in the queue when
    // events are next processed.
    if (pos == cancelAt) ClickCancel();
    return setup::Progress::SetPos(pos);
  }
  int SetStatus(const char* text) override {
    statuses.push_back(text);
    return setup::Progress::SetStatus(text);
  }

 private:
  // Finds the progress window by its object name among the top-level widgets, and its Cancel
  // button by the name "2". Without such a window nothing happens, and the installation would run
  // on to its end.
  static void ClickCancel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() != "102") continue;
      if (auto* button = widget->findChild<QPushButton*>("2")) {
        // Queued, so that the click arrives through the library's pump.
        QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
      }
    }
  }
};

// Gives each test its own roots, media and scripted user. The usual pattern is snapshot,
// Install(), then a check of outcome and tree.
class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv for its whole life, so they have to be
    // static. Only one application object may exist in a process, hence the check before creating
    // it; it is kept for later tests.
    static int argc = 1;
    static char name[] = "setup_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    m_base = m_dir.Path();
    m_home = m_base + "home";
    // The last root, .local/bin, is deliberately not created below, while the data and config
    // homes are. That is why the log of a full installation has an "mdir" line for .local/bin but
    // none for the other two.
    m_roots = {m_home, m_home + "/.local/share", m_home + "/.config", m_home + "/.local/bin"};
    fs::create_directories(m_roots.dataHome);
    fs::create_directories(m_roots.configHome);
    fs::create_directories(m_base + "registry");
    // Has to be set before anything touches the registry. As the registry folder lies under
    // m_base, registry changes show up in Snapshot like other files.
    setenv("LUMO_REGISTRY_ROOT", (m_base + "registry").c_str(), 1);
    m_media = m_base + "media/";
    m_folder = m_roots.dataHome + "/Lumo Works";
    MakeMedia();
    m_ui.destinations = {{m_folder, true}};
  }

  // Three program files, two samples, Uninst and both libraries.
  void MakeMedia(const std::string& inf =
                     "[Program files]\nLumoW32=LumoW32\nTracer=Tracer\n"
                     "dxf.h=dxf.h\n\n[Samples]\nscan.tif\nsample.vec\n\n") {
    WriteText(m_media + "setup.inf", inf);
    // Each file's contents name the file, so a copy that landed under the wrong name is noticed.
    // On a second call LumoW32 is already read-only and may refuse to be reopened, which does no
    // harm because its contents do not change.
    for (const char* name : {"LumoW32", "Tracer", "dxf.h", "Uninst", "scan.tif", "sample.vec"}) {
      WriteText(m_media + name, std::string("contents of ") + name);
    }
    chmod((m_media + "LumoW32").c_str(), 0555);  // read-only on the media
    // Real shared libraries are needed here because setup compares version information.
    // Overwriting is allowed since some tests call MakeMedia again with another setup.inf.
    for (const char* library : setup::kSuiteLibraries) {
      fs::copy_file(Fixture("4_5"), m_media + library, fs::copy_options::overwrite_existing);
    }
  }

  // Passes the current media and roots each time, so a test may redirect m_media or change m_ui
  // between two calls. m_progress and m_ui.shown keep what earlier calls recorded.
  setup::SetupOutcome Install() { return setup::RunSetup({m_media, m_roots}, m_ui, m_progress); }

  std::string InRoots() const { return m_base; }
  // Reads from m_folder, so a test that installs elsewhere must point m_folder there first.
  std::string Log() const { return ReadText(m_folder + "/Uninst.inf"); }

  platform::testing::ScopedDir m_dir;
  std::string m_base, m_home, m_media, m_folder;
  setup::SetupRoots m_roots;
  ScriptedUi m_ui;
  WatchedProgress m_progress;
};

// Starts from empty roots, which is why even the outermost registry keys and the applications
// folder are logged as created. On a populated system such lines would be missing.
TEST_F(InstallTest, AFullInstallationLogsEveryActionInOrder) {
  platform::ScriptedResponder messages;
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  EXPECT_TRUE(messages.Texts().empty());
  EXPECT_EQ(m_ui.shown, (std::vector<std::string>{"105", "106", "100", "101", "102"}));
  EXPECT_EQ(m_ui.offered.folder, m_folder);
  EXPECT_TRUE(m_ui.offered.copySamples);

  const std::string f = m_folder, d = m_roots.dataHome, c = m_roots.configHome;
  // Each line is an action word padded to four characters, a space and its object, hence two
  // spaces after "grp" and "reg". A folder or key comes before the things inside it, so reading
  // the log backwards meets the contents before their container.
  const std::vector<std::string> expected = {
      "mdir " + f,
      "copy " + f + "/LumoW32",
      "copy " + f + "/Tracer",
      "copy " + f + "/dxf.h",
      "copy " + f + "/Uninst",
      "mdir " + f + "/Samples",
      "mdir " + f + "/TMP",
      "copy " + f + "/Samples/scan.tif",
      "copy " + f + "/Samples/sample.vec",
      "copy " + f + "/libgauge.so",
      "copy " + f + "/libkeystream.so",
      "mdir " + d + "/applications",
      "mdir " + d + "/desktop-directories",
      "mdir " + c + "/menus",
      "mdir " + c + "/menus/applications-merged",
      "grp  Lumo Works",
      "copy " + d + "/applications/lumo-lumow32.desktop",
      "copy " + d + "/applications/lumo-lumow32-help.desktop",
      "reg  HLM SOFTWARE",
      "reg  HLM SOFTWARE\\Marlow Tessera Works",
      "reg  HLM SOFTWARE\\Marlow Tessera Works\\LumoW32",
      "reg  HLM SOFTWARE\\Marlow Tessera Works\\LumoW32\\4.5",
      "reg  HLM SOFTWARE\\Marlow Tessera Works\\Uninstall",
      "reg  HLM SOFTWARE\\Marlow Tessera Works\\Uninstall\\LumoW32",
      "reg  HCU Software",
      "reg  HCU Software\\Marlow Tessera Works",
      "reg  HCU Software\\Marlow Tessera Works\\LumoW32",
      "reg  HCU Software\\Marlow Tessera Works\\LumoW32\\Recent File List",
      "reg  HCU Software\\Marlow Tessera Works\\LumoW32\\Settings",
      "mdir " + d + "/mime",
      "mdir " + d + "/mime/packages",
      "mime " + d + "/mime",
      "copy " + d + "/mime/packages/lumo-vec.xml",
      "mdir " + d + "/dbus-1",
      "mdir " + d + "/dbus-1/services",
      "copy " + d + "/dbus-1/services/com.marlowtessera.Lumo.VecTransformer.service",
      "mdir " + m_home + "/.local/bin",
      "copy " + m_home + "/.local/bin/LumoW32",
  };
  EXPECT_EQ(Lines(Log()), expected);

  // What the log names is there.
  EXPECT_EQ(ReadText(f + "/Samples/scan.tif"), "contents of scan.tif");
  struct stat info {};
  ASSERT_EQ(stat((f + "/LumoW32").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);  // read-only cleared, executable kept
  // The folder for temporary files is open to its owner only.
  ASSERT_EQ(stat((f + "/TMP").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The launcher is a symbolic link to the installed program, although the log records it with the
  // same "copy" word as a real file.
  EXPECT_EQ(fs::read_symlink(m_home + "/.local/bin/LumoW32"), f + "/LumoW32");
  EXPECT_EQ(platform::ReadFileVersion(f + "/libgauge.so"),
            platform::ReadFileVersion(Fixture("4_5")));
  const std::string settings = "Software\\Marlow Tessera Works\\LumoW32\\Settings";
  EXPECT_EQ(platform::RegGetString(Hive::CurrentUser, settings, "LastDir"), f + "/Samples");
  EXPECT_EQ(platform::RegGetString(Hive::CurrentUser, settings, "TmpDir"), f + "/TMP");
  const std::string version = "SOFTWARE\\Marlow Tessera Works\\LumoW32\\4.5";
  EXPECT_EQ(platform::RegGetString(Hive::LocalMachine, version, "UserName"), "Ada");
  EXPECT_EQ(platform::RegGetString(Hive::LocalMachine, version, "UserOrg"), "Drawing Office");
  const std::string uninstall = "SOFTWARE\\Marlow Tessera Works\\Uninstall\\LumoW32";
  EXPECT_EQ(platform::RegGetString(Hive::LocalMachine, uninstall, "DisplayName"), "Lumo Works 4.5");
  EXPECT_EQ(platform::RegGetString(Hive::LocalMachine, uninstall, "UninstallString"),
            "\"" + f + "/Uninst\"");
  // The program path is in quotes because the folder name has a space in it; %f is where the
  // desktop puts the file being opened.
  EXPECT_NE(
      ReadText(d + "/applications/lumo-lumow32.desktop").find("Exec=\"" + f + "/LumoW32\" %f\n"),
      std::string::npos);
  // The space in "Lumo Works" becomes _20, its hexadecimal code, in the file names. These two
  // files have no "copy" lines of their own: the "grp" line stands for them.
  EXPECT_TRUE(platform::FileExists(d + "/desktop-directories/lumo-Lumo_20Works.directory"));
  EXPECT_TRUE(platform::FileExists(c + "/menus/applications-merged/lumo-Lumo_20Works.menu"));
}

// The copies share the first 90 points: with six, each is worth 90 / 6 = 15. The positions 95 and
// 98 belong to the libraries and the registry, whatever the number of files.
TEST_F(InstallTest, ProgressRunsThroughTheCopiesToTheRegistrations) {
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  // Three program files, Uninst and two samples: six copies of total 6.
  EXPECT_EQ(m_progress.positions, (std::vector<int>{15, 30, 45, 60, 75, 90, 95, 98}));
  EXPECT_EQ(m_progress.statuses,
            (std::vector<std::string>{
                "Copying program files...", "Copying program files...      LumoW32",
                "Copying program files...      Tracer", "Copying program files...      dxf.h",
                "Copying program files...      Uninst", "Copying program files...      scan.tif",
                "Copying program files...      sample.vec", "Updating system libraries...",
                "Updating Windows registry..."}));
}

TEST_F(InstallTest, WithoutSamplesTheSampleListIsNotReadAndLastDirIsTheFolder) {
  // The absolute sample path would make setup refuse the file if the list were read, as the test
  // of hostile files shows. A successful installation therefore proves that the list was left
  // alone.
  MakeMedia("[Program files]\nLumoW32=LumoW32\n\n[Samples]\n/etc/hostname\n\n");
  m_ui.destinations = {{m_folder, false}};
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  EXPECT_FALSE(fs::exists(m_folder + "/Samples"));
  // Two copies remain, LumoW32 and Uninst, so each is worth 90 / 2 = 45.
  EXPECT_EQ(m_progress.positions, (std::vector<int>{45, 90, 95, 98}));
  EXPECT_EQ(platform::RegGetString(Hive::CurrentUser,
                                   "Software\\Marlow Tessera Works\\LumoW32\\Settings", "LastDir"),
            m_folder);
  // The sizes are those of the real suite and do not follow the tiny files of the test media.
  EXPECT_EQ(setup::NecessarySpaceText(false), "1.38 MB");
  EXPECT_EQ(setup::NecessarySpaceText(true), "1.74 MB");
}

TEST_F(InstallTest, UninstallingByTheLogLeavesTheRootsAsTheyWere) {
  // Things of others in the same roots stay.
  WriteText(m_roots.dataHome + "/applications/other.desktop", "[Desktop Entry]\n");
  // The bin folder now exists before setup runs, so setup must neither log nor later remove it.
  WriteText(m_home + "/.local/bin/other", "#!/bin/sh\n");
  ASSERT_TRUE(platform::RegSetString(Hive::CurrentUser, "Software\\Other", "v", "kept"));
  const auto before = Snapshot(m_base);
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  // Guards against an empty success: if the installation had written nothing, the comparison after
  // the uninstallation would pass without proving anything.
  ASSERT_NE(Snapshot(m_base), before);

  platform::ScriptedResponder messages;
  ASSERT_TRUE(setup::UninstallByLog(m_folder + "/Uninst.inf", m_roots));
  // Equality also means that the installation folder is gone, along with the log that guided the
  // removal.
  EXPECT_EQ(Snapshot(m_base), before);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(InstallTest, AnInstallationOverAnotherKeepsTheEarlierLog) {
  const auto before = Snapshot(m_base);
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  const std::string firstLog = Log();
  const auto installed = Snapshot(m_base);

  // A cancelled second installation leaves the first one as it was.
  m_ui.group = std::nullopt;
  // In the order of the log, files and libraries are in place before the group is made, so this
  // Cancel comes after the first installation's files have been copied over. The snapshot includes
  // Uninst.inf, so lines added by the cancelled run must be gone as well.
  EXPECT_EQ(Install(), setup::SetupOutcome::kRolledBack);
  EXPECT_EQ(Snapshot(m_base), installed);

  // A completed one adds its lines, and the uninstallation undoes both.
  m_ui.group = "Lumo Works";
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  // The earlier log must remain as an exact prefix. If it were rewritten, items that already
  // existed in the second run would not be logged again and would be left behind by the
  // uninstallation.
  EXPECT_EQ(Log().substr(0, firstLog.size()), firstLog);
  EXPECT_GT(Log().size(), firstLog.size());
  ASSERT_TRUE(setup::UninstallByLog(m_folder + "/Uninst.inf", m_roots));
  EXPECT_EQ(Snapshot(m_base), before);
}

TEST_F(InstallTest, CancelAfterTheDestinationDialogRollsEverythingBack) {
  // The positions follow from six copies at 15 points each: Uninst is the fourth, 4 * 15 = 60, and
  // the last sample the sixth, 90. The last case uses -1 so that the progress window is left alone
  // and the group dialog alone stops the run.
  struct Case {
    const char* name;
    int cancelAtPosition;  // Cancel in the progress window
    bool groupDialogOk;
  } cases[] = {
      {"progress, first copy", 15, true},  {"progress, Uninst", 60, true},
      {"progress, last sample", 90, true}, {"progress, libraries", 95, true},
      {"group dialog", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = Snapshot(m_base);
    // A fresh object drops the positions and the cancel point of the previous case. The tree needs
    // no such reset, because each case has to end where it began.
    m_progress = WatchedProgress();
    m_progress.cancelAt = c.cancelAtPosition;
    m_ui.group = c.groupDialogOk ? std::optional<std::string>("Lumo Works") : std::nullopt;
    platform::ScriptedResponder messages;
    EXPECT_EQ(Install(), setup::SetupOutcome::kRolledBack);
    EXPECT_TRUE(messages.Texts().empty());  // a user's stop is no failure
    EXPECT_EQ(Snapshot(m_base), before);
  }
}

TEST_F(InstallTest, ExitOrCancelBeforeTheCopyingChangesNothing) {
  const auto before = Snapshot(m_base);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    m_ui.welcome = step != 0;
    m_ui.userInformation = step != 1;
    // In the last step the empty list makes the scripted dialog answer Cancel. All three steps
    // give kExited and not kRolledBack, since there is nothing to undo yet.
    m_ui.destinations = step == 2 ? std::vector<setup::DestinationChoice>{}
                                  : std::vector<setup::DestinationChoice>{{m_folder, true}};
    EXPECT_EQ(Install(), setup::SetupOutcome::kExited);
    EXPECT_EQ(Snapshot(m_base), before);
  }
}

TEST_F(InstallTest, TheDestinationDialogStaysOpenUntilTheFolderCanBeMade) {
  WriteText(m_base + "afile", "x");
  const std::string deep = m_base + "new/folder/Lumo Works";
  // Three presses of OK in one dialog: the first path is not absolute, the second would need a
  // folder inside a regular file, and the third is accepted although two of its parents do not
  // exist yet.
  m_ui.destinations = {{"relative/folder", true}, {m_base + "afile/sub", true}, {deep, true}};
  platform::ScriptedResponder messages;
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  EXPECT_EQ(messages.Texts(),
            (std::vector<std::string>{"Enter the full path of the folder, beginning with '/'.",
                                      "The folder '" + m_base + "afile/sub' can't be created."}));
  // Log() looks in m_folder, which still names the default folder until this line.
  m_folder = deep;
  std::vector<std::string> lines = Lines(Log());
  ASSERT_GE(lines.size(), 3u);
  // Each missing level gets its own line, outermost first. With only the last one logged, "new"
  // and "new/folder" would outlive the uninstallation.
  EXPECT_EQ(lines[0], "mdir " + m_base + "new");
  EXPECT_EQ(lines[1], "mdir " + m_base + "new/folder");
  EXPECT_EQ(lines[2], "mdir " + deep);

  // The uninstallation removes the folders the dialog made as well.
  ASSERT_TRUE(setup::UninstallByLog(deep + "/Uninst.inf", m_roots));
  EXPECT_FALSE(fs::exists(m_base + "new"));
}

TEST_F(InstallTest, HostileSetupInfFilesAreRefusedAndRolledBack) {
  const std::string outside = m_base + "outside";
  struct Case {
    const char* name;
    std::string inf;
    std::string message;
  } cases[] = {
      {"absolute destination", "[P]\nLumoW32=LumoW32\nTracer=" + outside + "\n\n",
       "The file '" + outside + "' in 'setup.inf' is outside the installation folder."},
      {"destination with ..", "[P]\nLumoW32=LumoW32\nTracer=../../../outside\n\n",
       "The file '../../../outside' in 'setup.inf' is outside the installation folder."},
      {"source with ..", "[P]\n../../etc/hostname=hostname\n\n",
       "The file '../../etc/hostname' in 'setup.inf' is outside the setup folder."},
      {"absolute sample", "[P]\nLumoW32=LumoW32\n\n[S]\n/etc/hostname\n\n",
       "The file '/etc/hostname' in 'setup.inf' is outside the setup folder."},
      {"long line", "[P]\nLumoW32=" + std::string(250, 'x') + "\n\n",
       "Line 2 of the file 'setup.inf' is longer than 255 characters."},
      {"missing source", "[P]\nLumoW32=LumoW32\nMissing=Missing\n\n",
       "Error when copying the file 'Missing'."},
      {"missing setup.inf", "", "The file 'setup.inf' is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeMedia(c.inf);
    if (c.inf.empty()) fs::remove(m_media + "setup.inf");
    // Taken after MakeMedia, because the media lies under the same base and its changed setup.inf
    // must not count as a difference.
    const auto before = Snapshot(m_base);
    platform::ScriptedResponder messages;
    EXPECT_EQ(Install(), setup::SetupOutcome::kRolledBack);
    // Comparing the whole list also demands exactly one message: the rollback that follows must
    // not add a second.
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(Snapshot(m_base), before);
    EXPECT_FALSE(fs::exists(outside));
  }
}

TEST_F(InstallTest, ListsWithoutTheirEmptyLinesEndAtTheEndOfTheFile) {
  MakeMedia("[Program files]\nLumoW32=LumoW32\nTracer");
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  EXPECT_TRUE(fs::exists(m_folder + "/Tracer"));  // a line without '=' keeps its name
  // The sample folder is made because samples were asked for, even though the file has no sample
  // section.
  EXPECT_TRUE(fs::is_empty(m_folder + "/Samples"));

  auto parsed = setup::ParseSetupInf("[P]\nA=B\n\n[S]\none\ntwo", true);
  // Stops the test before the next line reads through an empty result.
  ASSERT_TRUE(parsed.inf);
  EXPECT_EQ(parsed.inf->samples, (std::vector<std::string>{"one", "two"}));
  // The longest line still accepted, at exactly 255 characters without its newline.
  EXPECT_TRUE(setup::ParseSetupInf(std::string(255, 'h') + "\n", true).inf);
}

TEST_F(InstallTest, LibrariesAreReplacedOnlyByNewerVersions) {
  struct Case {
    const char* name;
    const char* installed;
    const char* offered;
    const char* expected;
    // False in all these cases because a library was there beforehand: even a replaced one is not
    // logged, so the uninstallation leaves it. In a fresh folder the same library does get its
    // "copy" line.
    bool logged;
  } cases[] = {
      {"newer installed stays", "4_6", "4_5", "4_6", false},
      {"same version stays", "4_5", "4_5", "4_5", false},
      {"older replaced now", "4_4", "4_5", "4_5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(m_folder);
    fs::copy_file(Fixture(c.installed), m_folder + "/libgauge.so",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(Fixture(c.offered), m_media + "libgauge.so",
                  fs::copy_options::overwrite_existing);
    platform::ScriptedResponder messages;
    ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_EQ(platform::ReadFileVersion(m_folder + "/libgauge.so"),
              platform::ReadFileVersion(Fixture(c.expected)));
    // The newline in the searched text makes sure the path ends there, so a longer name with the
    // same beginning does not match.
    EXPECT_EQ(Log().find("copy " + m_folder + "/libgauge.so\n") != std::string::npos, c.logged);
    // A library that is not loaded is replaced at once, so nothing may be left pending for the
    // next start.
    EXPECT_FALSE(fs::exists(m_folder + "/rename.ini"));
    ASSERT_TRUE(setup::UninstallByLog(m_folder + "/Uninst.inf", m_roots));
    // A library that was there before the installation stays after it.
    EXPECT_TRUE(fs::exists(m_folder + "/libgauge.so"));
    // The folder survives the uninstallation because libgauge.so is still in it. It has to go, or
    // the next case would begin with this one's leftovers.
    fs::remove_all(m_folder);
  }
}

TEST_F(InstallTest, ALibraryInUseIsReplacedAtTheNextStart) {
  fs::create_directories(m_folder);
  fs::copy_file(Fixture("4_4"), m_folder + "/libgauge.so");
  // Loading the older library into the test process is what makes it count as in use. The handle
  // must stay open until Install() has returned, otherwise the replacement would happen at once.
  void* running = dlopen((m_folder + "/libgauge.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(running, nullptr) << dlerror();

  platform::ScriptedResponder messages;
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  EXPECT_EQ(messages.Texts(),
            (std::vector<std::string>{"To finish the program installation, LumoW32 should be "
                                      "restarted: the updated libraries are used from its next "
                                      "start."}));
  // The old version stays under its own name for now, so the running program is not disturbed.
  EXPECT_EQ(platform::ReadFileVersion(m_folder + "/libgauge.so"),
            platform::ReadFileVersion(Fixture("4_4")));
  // Each entry gives the final name first and then the waiting file: libgauge.$$$ is to become
  // libgauge.so.
  EXPECT_EQ(ReadText(m_folder + "/rename.ini"), "[rename]\nlibgauge.so=libgauge.$$$\n");
  dlclose(running);

  // The main program's start.
  EXPECT_EQ(platform::ApplyPendingReplacements(m_folder), 1);
  // The single pending entry has been carried out: the new version is under the final name, and
  // both the waiting file and the list are gone, so a further start would not repeat it.
  EXPECT_EQ(platform::ReadFileVersion(m_folder + "/libgauge.so"),
            platform::ReadFileVersion(Fixture("4_5")));
  EXPECT_FALSE(fs::exists(m_folder + "/libgauge.$$$"));
  EXPECT_FALSE(fs::exists(m_folder + "/rename.ini"));
}

TEST_F(InstallTest, ACancelledInstallationLeavesNoPendingReplacement) {
  fs::create_directories(m_folder);
  fs::copy_file(Fixture("4_4"), m_folder + "/libgauge.so");
  void* running = dlopen((m_folder + "/libgauge.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(running, nullptr) << dlerror();
  // Includes the folder and the old library, which existed before setup and must survive the
  // rollback.
  const auto before = Snapshot(m_base);
  m_ui.group = std::nullopt;
  EXPECT_EQ(Install(), setup::SetupOutcome::kRolledBack);
  dlclose(running);
  // Equality rules out a leftover libgauge.$$$ or rename.ini. Either could make the next start
  // replace a library for an installation that was called off.
  EXPECT_EQ(Snapshot(m_base), before);
  // Zero replacements: the main program's next start finds nothing to do.
  EXPECT_EQ(platform::ApplyPendingReplacements(m_folder), 0);
}

TEST_F(InstallTest, AnExistingGroupIsShownNotCreatedAndOutlivesTheUninstallation) {
  // These names must be the ones setup derives from "Lumo Works", or the group would not be
  // recognised as existing.
  const std::string directory =
      m_roots.dataHome + "/desktop-directories/lumo-Lumo_20Works.directory";
  const std::string menu = m_roots.configHome + "/menus/applications-merged/lumo-Lumo_20Works.menu";
  WriteText(directory, "[Desktop Entry]\nType=Directory\nName=Lumo Works\n");
  WriteText(menu, "<Menu/>\n");
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  // Without a "grp" line the uninstallation has no reason to touch the group, which is how the
  // files of its earlier owner survive.
  EXPECT_EQ(Log().find("grp  "), std::string::npos);
  ASSERT_TRUE(setup::UninstallByLog(m_folder + "/Uninst.inf", m_roots));
  EXPECT_EQ(ReadText(menu), "<Menu/>\n");
  EXPECT_TRUE(fs::exists(directory));

  // Group names differ by case: another name gets its own menu folder.
  m_ui.group = "lumo works";
  // The uninstallation above removed the old log, so the "grp" line found next can only come from
  // this run.
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  EXPECT_NE(Log().find("grp  lumo works\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(m_roots.dataHome + "/desktop-directories/lumo-lumo_20works.directory"));
}

TEST_F(InstallTest, ADamagedLogRemovesNothingOutsideTheSuitesPlaces) {
  WriteText(m_roots.dataHome + "/keep.txt", "mine");
  WriteText(m_base + "elsewhere/keep.txt", "mine");
  // The folder is empty on purpose: an attempt to remove "elsewhere" would fail anyway because of
  // the file in it, while this one would really disappear.
  fs::create_directories(m_base + "empty");
  // The lines try, in turn, a stranger's file in a shared root, a file outside the roots, a path
  // that starts in the installation folder but climbs out of it, a full and an empty folder
  // outside, a registry key that climbs upwards, and the mime action on the root folder.
  WriteText(m_folder + "/Uninst.inf",
            "copy " + m_roots.dataHome + "/keep.txt\ncopy " + m_base + "elsewhere/keep.txt\n" +
                "copy " + m_folder + "/../elsewhere/keep.txt\nmdir " + m_base + "elsewhere\n" +
                "mdir " + m_base + "empty\nreg  HCU ..\\..\\..\nmime /\n");
  // Refused lines do not make the call fail; it still reports success.
  ASSERT_TRUE(setup::UninstallByLog(m_folder + "/Uninst.inf", m_roots));
  EXPECT_EQ(ReadText(m_roots.dataHome + "/keep.txt"), "mine");
  EXPECT_EQ(ReadText(m_base + "elsewhere/keep.txt"), "mine");
  EXPECT_TRUE(fs::exists(m_base + "empty"));
}

TEST_F(InstallTest, TheDestinationDialogShowsTheSpaceAndStaysOpenWhenRefused) {
  // The dialog works without a main window as its parent.
  setup::QtSetupUi ui(nullptr);
  setup::DestinationChoice choice{m_folder, true};
  std::vector<setup::DestinationChoice> offered;
  // Stands in for the installer's check and records what each OK hands over, so the number of
  // calls can be verified afterwards.
  auto accept = [&](const setup::DestinationChoice& chosen) {
    offered.push_back(chosen);
    return offered.size() > 1;  // the first OK is refused
  };
  bool checked = false;
  // Destination() does not return until the dialog closes, so the steps are queued beforehand and
  // run inside the dialog's own event loop. A failed ASSERT leaves only this function, not the
  // test; the checked flag reveals that the steps did not reach their end.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), "100");
    auto* needed = dialog->findChild<QLineEdit*>("1004");
    auto* folder = dialog->findChild<QLineEdit*>("200");
    auto* list = dialog->findChild<QListWidget*>("1002");
    EXPECT_EQ(folder->text().toStdString(), m_folder);
    EXPECT_EQ(needed->text(), "1.74 MB");
    // The box starts ticked, so this click switches the samples off and the needed space has to
    // follow at once.
    dialog->findChild<QCheckBox*>("1001")->click();
    EXPECT_EQ(needed->text(), "1.38 MB");
    ASSERT_GE(list->count(), 1);
    EXPECT_EQ(list->currentRow(), 0);
    // The entry ends with a unit in Cyrillic letters, unlike the "MB" of the needed space. The
    // escapes keep the test independent of the source file's encoding.
    EXPECT_TRUE(list->item(0)->text().endsWith(QString::fromUtf8(" \u041C\u0431")));
    auto* ok = dialog->findChild<QPushButton*>("1");
    // click() runs the handlers before it returns, so the refusal has already happened when
    // visibility is checked.
    ok->click();
    EXPECT_TRUE(dialog->isVisible());  // refused: the dialog stays
    ok->click();
    checked = true;
  });
  EXPECT_TRUE(ui.Destination(choice, accept));
  EXPECT_TRUE(checked);
  ASSERT_EQ(offered.size(), 2u);
  // The box that was switched off in the dialog has come back through the caller's choice, while
  // the folder was not touched.
  EXPECT_FALSE(choice.copySamples);
  EXPECT_EQ(choice.folder, m_folder);
}

TEST(DestinationFolder, ChoosingAFileSystemMovesTheFolderOntoIt) {
  // /srv/data lies within /srv, so a folder can be below several mount points at once. The second
  // member is left empty, as only the mount points matter here.
  const std::vector<setup::FreeSpaceLine> lines = {{"/", ""}, {"/srv", ""}, {"/srv/data", ""}};
  // The mount point holding the folder is cut off and the chosen one put in front. For
  // "/srv/data/Lumo" the longest match, /srv/data, counts, giving "/srv/Lumo"; matching /srv would
  // leave the path unchanged. "/srvx/Lumo" is not below /srv, since whole path components are
  // compared. Moving onto "/" must not double the slash.
  struct Case {
    const char* folder;
    const char* mount;
    const char* moved;
  } cases[] = {
      {"/home/u/Lumo Works", "/srv", "/srv/home/u/Lumo Works"},
      {"/srv/apps/Lumo", "/", "/apps/Lumo"},
      {"/srv/data/Lumo", "/srv", "/srv/Lumo"},
      {"/srvx/Lumo", "/srv/data", "/srv/data/srvx/Lumo"},
      {"/srv", "/", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(setup::MoveToMountPoint(c.folder, lines, c.mount), c.moved);
  }
}

// The desktop's own tools read what setup wrote.
TEST_F(InstallTest, DesktopToolsAcceptTheEntriesAndFindTheVecType) {
  // Skips the test at the first tool that is absent, before anything is installed.
  for (const char* tool : {"desktop-file-validate", "update-mime-database", "xdg-mime"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
  }
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  const std::string out = m_base + "out.txt";
  for (const std::string& entry :
       {m_roots.dataHome + "/applications/lumo-lumow32.desktop",
        m_roots.dataHome + "/applications/lumo-lumow32-help.desktop",
        m_roots.dataHome + "/desktop-directories/lumo-Lumo_20Works.directory"}) {
    SCOPED_TRACE(entry);
    ProgramRun validate = RunProgram({"desktop-file-validate", entry}, out);
    // The validator is silent about a correct entry, so both the status and the empty output are
    // checked.
    EXPECT_EQ(validate.status, 0);
    EXPECT_EQ(validate.out, "");
  }

  // The child programs inherit this process's environment, so these values lead them to the test's
  // roots instead of the real user's.
  setenv("HOME", m_home.c_str(), 1);
  setenv("XDG_DATA_HOME", m_roots.dataHome.c_str(), 1);
  setenv("XDG_CONFIG_HOME", m_roots.configHome.c_str(), 1);
  // Without these variables xdg-mime does not hand the question to a particular desktop's own
  // tools, which keeps the answers the same on different machines.
  unsetenv("XDG_CURRENT_DESKTOP");
  unsetenv("DESKTOP_SESSION");
  // The installed XML package only takes effect once the database is rebuilt, so this has to come
  // before the queries.
  ASSERT_EQ(RunProgram({"update-mime-database", m_roots.dataHome + "/mime"}, out).status, 0);
  const std::string drawing = m_base + "x.vec";
  // The contents are ordinary text, so the type can only be recognised by the .vec ending.
  WriteText(drawing, "drawing");
  EXPECT_EQ(RunProgram({"xdg-mime", "query", "filetype", drawing}, out).out,
            "application/x-lumo-vec");
  EXPECT_EQ(RunProgram({"xdg-mime", "query", "default", "application/x-lumo-vec"}, out).out,
            "lumo-lumow32.desktop");
}

// The installed main program, started from the launcher on a real X server,
// opens the drawing it is given.
TEST_F(InstallTest, TheInstalledProgramStartsFromTheLauncherAndOpensADrawing) {
  // Joined with file names without a separator, so the macro has to end in a slash.
  const std::string media = LUMO_MEDIA_DIR;
  if (!fs::exists(media + "LumoW32")) {
    GTEST_SKIP() << "LumoW32 is not built in this tree, so the media has no main program";
  }
  for (const char* tool : {"xvfb-run", "xdotool"}) {
    if (!OnPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh)";
  }
  // Replaces the generated media with the built one; Install() picks it up at the call.
  m_media = media;
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  const std::string launcher = m_home + "/.local/bin/LumoW32";
  const std::string drawing = m_folder + "/Samples/sample.vec";
  // The script takes the launcher as its first argument and the drawing as its second. It exits
  // with 0 once the window is found, 2 if the program ends before that, and 1 after 100 tries with
  // pauses of 0.1 seconds, roughly ten seconds.
  const std::string script = m_base + "start.sh";
  // The program is started through the launcher and its window looked for
  // by the drawing's name while it runs.
  WriteText(script,
            "#!/bin/sh\n"
            "\"$1\" \"$2\" & pid=$!\n"
            "for i in $(seq 1 100); do\n"
            "  if xdotool search --name 'sample' >/dev/null 2>&1; then kill $pid; exit 0; fi\n"
            "  kill -0 $pid 2>/dev/null || exit 2\n"
            "  sleep 0.1\n"
            "done\n"
            "kill $pid; exit 1\n");
  chmod(script.c_str(), 0700);
  // The started program inherits the environment and must open a real X window, as xdotool could
  // not find an offscreen one. The next statements run the script on a free display, and then the
  // offscreen setting returns for the Qt windows of later tests.
  unsetenv("QT_QPA_PLATFORM");
  ProgramRun run =
      RunProgram({"xvfb-run", "-a", "/bin/sh", script, launcher, drawing}, m_base + "o");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  EXPECT_EQ(run.status, 0) << run.out;
}

// lumo draws its pictures with a module it loads from beside itself: the
// module travels on the media, and the installed lumo renders the sample.
TEST_F(InstallTest, TheInstalledCommandLineProgramRendersAPicture) {
  const std::string media = LUMO_MEDIA_DIR;
  if (!fs::exists(media + "lumo")) GTEST_SKIP() << "lumo is not built in this tree";
  m_media = media;
  ASSERT_EQ(Install(), setup::SetupOutcome::kInstalled);
  const std::string picture = m_base + "sample.png";
  // The arguments go to the program without a shell, so the space in the installation folder needs
  // no quoting.
  ProgramRun run =
      RunProgram({m_folder + "/lumo", "render", m_folder + "/Samples/sample.vec", "-o", picture},
                 m_base + "o");
  EXPECT_EQ(run.status, 0) << run.out;
  // A picture that was not written counts as size 0 and fails here, even if the program reported
  // success.
  EXPECT_GT(platform::FileSize(picture).value_or(0), 0u);
}

}  // namespace
