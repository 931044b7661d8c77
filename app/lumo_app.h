// CLumoApp: the main program's application object. It starts the program
// (program directory, the Sifter flag, the splash, the settings, the main
// frame, the files of the command line), owns the documents and their
// windows, the application-wide commands and the recent-file list, hands
// the files of a second start to the running one, and writes the last
// directory back at the end.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/acquisition.h"
#include "app/intel_bin.h"
#include "app/vec_doc.h"
#include "view/command_target.h"

class CMainFrame;
class QLocalServer;
class QMimeData;

namespace app {

inline constexpr char kSettingsKey[] = "Software\\Marlow Tessera Works\\LumoW32\\Settings";
inline constexpr char kRecentFilesKey[] =
    "Software\\Marlow Tessera Works\\LumoW32\\Recent File List";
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
  // What a start for embedding or automation runs instead of the window:
  // empty for the automation object on the session bus, which serves until
  // its last client has released it. Tests put a stand-in here.
  std::function<int()> runServer;
};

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
  // A raster file that exists only in the temporary directory (a scan, a
  // matrix) opened as a new document that asks to be saved when it closes.
  CVecDoc* OpenUnsavedRaster(const std::string& path);
  std::optional<sifter::SifterParams> EditBinParams(const sifter::SifterParams& current) override;
  void CloseDocument(CVecDoc& document) override;
  QWidget* DialogParent() override;
  // The close prompts of every document; false when one was cancelled.
  bool SaveAllModified();

  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, cmd::CmdUI& ui) override;

  // Paste and drop: a drawing carried as VEC data opened as a new document.
  CVecDoc* OpenVecData(const QMimeData& data);

  // The dialogs that stand for a scanner's own: the source chosen from a
  // list, the kind of scan (the SANE sources have no dialog of their own).
  // Tests put scripted ones here.
  using ScanPixelsChooser = std::function<std::optional<platform::ScanPixels>()>;
  void SetScanChoosers(ScanSourceChooser chooseSource, ScanPixelsChooser choosePixels);
  // The Intel/Bin Options sheet; tests put a scripted one here.
  void SetBinParamSheet(BinParamSheet sheet) { m_binParamSheet = std::move(sheet); }

 private:
  void ReadSettings();
  void SelectSource();
  void Acquire();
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
  ScanSourceChooser m_chooseSource;
  ScanPixelsChooser m_choosePixels;
  BinParamSheet m_binParamSheet;
  // Whether the clipboard holds a drawing, kept up to date by the
  // clipboard's own signal: asking another program's clipboard at every
  // menu update would wait on that program.
  bool m_clipboardHasVec = false;
  bool m_settingsKeyOpened = false;
};

// Hands `files` to a running instance through its socket; true when one
// took them.
bool HandFilesToRunningInstance(const std::vector<std::string>& files);

}  // namespace app
