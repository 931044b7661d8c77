// CLumoApp: the main program's application object. It starts the program
// (program directory, the Sifter flag, the splash, the settings, the main
// frame, the files of the command line), owns the documents and their
// windows, the application-wide commands and the recent-file list, hands
// the files of a second start to the running one, and writes the last
// directory back at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/vec_doc.h"
#include "view/command_target.h"

class CMainFrame;
class QLocalServer;

namespace app {

inline constexpr char kSettingsKey[] = "Software\\Marlow Tessera Works\\LumoW32\\Settings";
inline constexpr char kRecentFilesKey[] =
    "Software\\Marlow Tessera Works\\LumoW32\\Recent File List";
inline constexpr char kSifterProgram[] = "Sifter";
inline constexpr std::size_t kRecentFileCount = 4;
// The splash stays at least this long after the start.
inline constexpr int kSplashMinimumMs = 3000;

// What the command line asks for.
struct CommandLine {
  bool embedding = false;   // "-Embedding" / "/Embedding"
  bool automation = false;  // "-Automation" / "/Automation"
  // Files to open, made absolute against the directory the program was started in.
  std::vector<std::string> files;
};
CommandLine ParseCommandLine(const std::vector<std::string>& args);

struct StartOptions {
  bool showSplash = true;
  // Hand the files to a running instance and listen for later starts.
  bool singleInstance = true;
  bool showMaximized = true;
};

// The embedding and automation servers' entry point. They are not offered
// yet: the hook returns at once, and a start for them ends without a window.
int RunAutomationServer(const CommandLine& commandLine);

// The name of the local socket through which a second start passes its files.
std::string InstanceSocketPath();

class CLumoApp final : public DocumentManager, public cmd::CommandTarget {
 public:
  CLumoApp();
  ~CLumoApp() override;

  // The start. Returns false when the program is to end at once (`exitCode`
  // says how): a start for embedding or automation, a second start that
  // handed its files on, or a file on the command line that failed to open.
  bool InitInstance(const std::vector<std::string>& args, const StartOptions& options,
                    int& exitCode);
  // The end: the last directory written back, the recent files kept.
  void ExitInstance();

  CMainFrame* MainFrame() const { return m_mainFrame.get(); }
  bool SifterPresent() const { return m_sifterPresent; }
  const std::vector<std::unique_ptr<CVecDoc>>& Documents() const { return m_documents; }
  const std::vector<std::string>& RecentFiles() const { return m_recentFiles; }

  // File New and File Open (the dialog), and opening a named file; the
  // document already holding that path (compared without regard to case) is
  // activated instead of opened twice.
  CVecDoc* FileNew();
  void FileOpen();
  CVecDoc* OpenDocumentFile(const std::string& path) override;
  void CloseDocument(CVecDoc& document) override;
  QWidget* DialogParent() override;
  // The close prompts of every document; false when one was cancelled.
  bool SaveAllModified();

  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, cmd::CmdUI& ui) override;

 private:
  void ReadSettings();
  void LoadRecentFiles();
  void AddRecentFile(const std::string& path);
  void StoreRecentFiles();
  void ShowDocument(CVecDoc& document);
  bool StartInstanceServer();
  void ReceiveFiles();
  CVecDoc* FindDocument(const std::string& path) const;

  std::unique_ptr<CMainFrame> m_mainFrame;
  std::vector<std::unique_ptr<CVecDoc>> m_documents;
  std::vector<std::string> m_recentFiles;
  QLocalServer* m_server = nullptr;
  bool m_sifterPresent = false;
  bool m_settingsKeyOpened = false;
};

// Hands `files` to a running instance through its socket; true when one
// took them.
bool HandFilesToRunningInstance(const std::vector<std::string>& files);

}  // namespace app
