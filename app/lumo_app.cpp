// The application object: start-up, documents, recent files and the hand-over
// of files from a second start.
#include "app/lumo_app.h"

#include <strings.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QInputDialog>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMdiArea>
#include <QMimeData>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <optional>

#include "app/automation_server.h"
#include "app/intel_bin.h"
#include "app/matrix_file.h"
#include "app/splash.h"
#include "app/srvr_item.h"
#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/progress.h"
#include "platform/registry.h"
#include "platform/string_table.h"
#include "view/bin_pages/bin_pages.h"
#include "view/command_ids.h"
#include "view/dialogs/about_dialog.h"
#include "view/dialogs/vec_colors_dialog.h"
#include "view/frames/child_frame.h"
#include "view/frames/main_frame.h"
#include "view/print/page_setup.h"
#include "view/print/vec_print.h"
#include "view/vec_view.h"

namespace app {
namespace {

// Carries the program from its command line to its shutdown. InitInstance parses the arguments,
// may pass the files to a running instance and end there, and otherwise builds the main frame,
// reads the settings, starts listening for later starts and opens the files. Files from the
// command line, the dialog, the recent list, a drop or another start all go through
// OpenDocumentFile, which keeps one document per path; pasted and dropped VEC data goes through
// OpenVecData. Documents belong to m_documents, while their views sit in the main frame and refer
// back to them, so views have to go before documents.
constexpr int kSplashSleepMs = 30;
// A second start sends a few paths; anything longer is not one of ours.
constexpr qint64 kMaxHandOverBytes = 1 << 20;
// Bounds each wait by itself. Connecting, writing and disconnecting can each use it up, so a
// hand-over to an instance that hangs can hold the new start for about six seconds.
constexpr int kHandOverTimeoutMs = 2000;

// The whole rest of the argument must equal the name, ignoring case. "/Embedding" is therefore a
// switch, while an absolute path such as "/home/a.tif" is not, although it starts with the same
// character.
bool SameSwitch(const std::string& arg, const char* name) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  return strcasecmp(arg.c_str() + 1, name) == 0;
}

// Stops at one character so that the root stays "/"; "/opt/x//" becomes "/opt/x".
std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// A directory setting, read as the program always read it: at most 260 bytes.
constexpr std::size_t kMaxSettingBytes = 260;

// An empty result means that there is no such value, and the caller then keeps its default.
std::optional<std::string> ReadSettingString(const char* name) {
  auto value = platform::RegGetString(platform::Hive::CurrentUser, kSettingsKey, name);
  if (value && value->size() > kMaxSettingBytes) value->resize(kMaxSettingBytes);
  return value;
}

}  // namespace

// Skips args[0], the program itself. Paths are made absolute here because ReadSettings later
// changes the working directory, after which a relative name would point somewhere else. An
// argument that matches none of the switches counts as a file, even if it starts with a dash.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (SameSwitch(arg, "Embedding")) {
      result.embedding = true;
    } else if (SameSwitch(arg, "Automation")) {
      result.automation = true;
    } else if (SameSwitch(arg, "dde")) {
      // Shell open comes through the instance socket here.
    } else if (!arg.empty()) {
      result.files.push_back(
          QFileInfo(QString::fromStdString(arg)).absoluteFilePath().toStdString());
    }
  }
  return result;
}

std::string InstanceSocketPath() { return platform::TmpDir() + "LumoW32.instance"; }

// Sends one path per line and then closes the connection; the closing marks the end of the
// message, since ReceiveFiles evaluates it only on disconnection. False means that nobody answered
// or the write timed out, and InitInstance then goes on as a normal start.
bool HandFilesToRunningInstance(const std::vector<std::string>& files) {
  platform::EnsureTmpDir();
  QLocalSocket socket;
  socket.connectToServer(QString::fromStdString(InstanceSocketPath()));
  if (!socket.waitForConnected(kHandOverTimeoutMs)) return false;
  QByteArray message;
  for (const std::string& file : files) message += QByteArray::fromStdString(file) + '\n';
  socket.write(message);
  if (!socket.waitForBytesWritten(kHandOverTimeoutMs)) return false;
  socket.disconnectFromServer();
  // The disconnection may already be complete here, and waiting on an unconnected socket would
  // only fail.
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kHandOverTimeoutMs);
  return true;
}

CLumoApp::CLumoApp() = default;

CLumoApp::~CLumoApp() {
  // The progress sink is the main frame itself, so it has to be unset before the frame is
  // destroyed. ExitInstance does this too, but it does not run when InitInstance returned false.
  if (m_mainFrame) platform::SetProgressSink(nullptr);
  // The windows go first: their views refer to the documents.
  m_mainFrame.reset();
  m_documents.clear();
}

bool CLumoApp::InitInstance(const std::vector<std::string>& args, const StartOptions& options,
                            int& exitCode) {
  exitCode = 0;
  QElapsedTimer started;
  started.start();
  const std::string& programDir = platform::ProgramDir();
  // Set before any early return, so the flag also holds for an automation start.
  m_sifterPresent = platform::FileExists(programDir + kSifterProgram);
  CommandLine commandLine = ParseCommandLine(args);
  bool server = commandLine.embedding || commandLine.automation;

  // A start without files does not look for a running instance; it opens a window of its own.
  // Automation and embedding starts are not handed over either.
  if (!server && options.singleInstance && !commandLine.files.empty() &&
      HandFilesToRunningInstance(commandLine.files))
    return false;

  std::unique_ptr<CSplashWindow> splash;
  if (!server && options.showSplash) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage picture =
        ReadSplashPicture(programDir + SplashPictureName(screen ? screen->depth() : 24));
    // A picture that could not be read just means no splash; the start goes on without it.
    if (!picture.isNull()) {
      splash = std::make_unique<CSplashWindow>(picture);
      splash->show();
      // The event loop is not running yet, so the splash gets its first paint through this call.
      QApplication::processEvents();
    }
  }

  InstallVecColorsDialog();
  LoadRecentFiles();
  m_mainFrame = std::make_unique<CMainFrame>();
  m_mainFrame->SetAppTarget(this);
  m_mainFrame->SetRecentFiles(m_recentFiles);
  // The callbacks capture this object, which owns the frame and destroys it in its own destructor,
  // so they cannot outlive what they point to.
  m_mainFrame->onFilesDropped = [this](const std::vector<std::string>& files) {
    for (const std::string& file : files) OpenDocumentFile(file);
  };
  m_mainFrame->onCloseRequested = [this] { return SaveAllModified(); };
  m_mainFrame->acceptsData = [](const QMimeData& data) { return HasVecData(data); };
  m_mainFrame->onDataDropped = [this](const QMimeData& data) { OpenVecData(data); };
  auto clipboardChanged = [this] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    m_clipboardHasVec = data && HasVecData(*data);
  };
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, m_mainFrame.get(),
                   clipboardChanged);
  // The signal reports only later changes, so the first state is taken by hand.
  clipboardChanged();
  platform::SetProgressSink(m_mainFrame.get());

  // The frame exists by now but is not shown. Returning false makes main end with the server's
  // exit code, without entering its own event loop.
  if (server) {
    // There is no window to embed into on this desktop: both starts serve
    // the automation object and end with its last client.
    exitCode = options.runServer ? options.runServer() : RunAutomationServer();
    return false;
  }
  ReadSettings();
  if (options.singleInstance) StartInstanceServer();
  if (splash) {
    // Time is counted from the top of InitInstance, so loading counts towards the minimum: after
    // 1200 ms of start-up the splash stays about 1800 ms more. Dismissing or hiding it ends the
    // wait early.
    while (started.elapsed() < kSplashMinimumMs && !splash->Dismissed() && splash->isVisible()) {
      QApplication::processEvents(QEventLoop::AllEvents, kSplashSleepMs);
      QThread::msleep(kSplashSleepMs);
    }
    splash.reset();
  }
  if (options.showMaximized)
    m_mainFrame->showMaximized();
  else
    m_mainFrame->show();
  // Lets the frame appear before the files are loaded, which can take a while.
  QApplication::processEvents();
  for (const std::string& file : commandLine.files) {
    // The first file that fails ends the start; the files after it are not tried. main then
    // returns 1 without calling ExitInstance, so neither the last directory nor the recent list is
    // written.
    if (!OpenDocumentFile(file)) {
      exitCode = 1;
      return false;
    }
  }
  return true;
}

// Called after the event loop has ended, while the frame still exists. Changes to the recent list
// stay in memory until they are stored here.
void CLumoApp::ExitInstance() {
  // The key must already exist (the installer makes it): the program never
  // creates its settings key, and one opened at start may be gone by now.
  if (m_settingsKeyOpened && platform::RegKeyExists(platform::Hive::CurrentUser, kSettingsKey))
    platform::RegSetString(platform::Hive::CurrentUser, kSettingsKey, "LastDir",
                           platform::LastDir());
  StoreRecentFiles();
  platform::SetProgressSink(nullptr);
}

void CLumoApp::ReadSettings() {
  std::string programDir = WithoutTrailingSlash(platform::ProgramDir());
  // The program directory is the default when the key or its LastDir value is missing.
  std::string lastDir = programDir;
  m_settingsKeyOpened = platform::RegKeyExists(platform::Hive::CurrentUser, kSettingsKey);
  if (m_settingsKeyOpened) {
    // A missing TmpDir keeps the per-user temporary directory.
    if (auto tmp = ReadSettingString("TmpDir")) platform::SetTmpDir(*tmp);
    if (auto last = ReadSettingString("LastDir")) lastDir = *last;
  }
  platform::SetLastDir(lastDir);
  if (chdir(lastDir.c_str()) != 0) {
    // A last directory that is gone leaves the current directory as it is.
  }
}

// Reads File1 to File4 in order and closes gaps: with File2 empty, File3 becomes the second entry.
void CLumoApp::LoadRecentFiles() {
  m_recentFiles.clear();
  for (std::size_t i = 1; i <= kRecentFileCount; ++i) {
    auto value = platform::RegGetString(platform::Hive::CurrentUser, kRecentFilesKey,
                                        "File" + std::to_string(i));
    if (value && !value->empty()) m_recentFiles.push_back(*value);
  }
}

// Writes all four values, with an empty string past the end of the list, so that old entries do
// not come back; LoadRecentFiles skips the empty ones. The first write that fails ends the loop.
void CLumoApp::StoreRecentFiles() {
  for (std::size_t i = 0; i < kRecentFileCount; ++i)
    if (!platform::RegSetString(platform::Hive::CurrentUser, kRecentFilesKey,
                                "File" + std::to_string(i + 1),
                                i < m_recentFiles.size() ? m_recentFiles[i] : std::string()))
      return;
}

// Moves the path to the front, dropping an older entry that differs at most in case: A, B, C, D
// becomes C, A, B, D after C is opened, and E, A, B, C after E. The argument must not refer to an
// element of m_recentFiles, because the erase would change it before it is inserted.
void CLumoApp::AddRecentFile(const std::string& path) {
  std::erase_if(m_recentFiles, [&](const std::string& other) {
    return strcasecmp(other.c_str(), path.c_str()) == 0;
  });
  m_recentFiles.insert(m_recentFiles.begin(), path);
  if (m_recentFiles.size() > kRecentFileCount) m_recentFiles.resize(kRecentFileCount);
  if (m_mainFrame) m_mainFrame->SetRecentFiles(m_recentFiles);
}

// Returns false when another instance answers on the socket or listening fails. InitInstance
// ignores the result, so the program then runs without receiving files.
bool CLumoApp::StartInstanceServer() {
  if (!platform::EnsureTmpDir()) return false;
  auto* server = new QLocalServer(m_mainFrame.get());
  // Has to be set before listen, which creates the socket with these access rights.
  server->setSocketOptions(QLocalServer::UserAccessOption);
  QString name = QString::fromStdString(InstanceSocketPath());
  if (!server->listen(name)) {
    // A socket left by a program that ended without closing it answers nobody.
    QLocalSocket probe;
    probe.connectToServer(name);
    // An answer means that a live instance owns the name, and its socket must stay. Only when
    // nobody answers within 200 ms is the name removed and tried once more.
    if (probe.waitForConnected(200)) {
      delete server;
      return false;
    }
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
      delete server;
      return false;
    }
  }
  // Only borrowed: the frame is the server's Qt parent and deletes it.
  m_server = server;
  QObject::connect(server, &QLocalServer::newConnection, m_mainFrame.get(),
                   [this] { ReceiveFiles(); });
  return true;
}

void CLumoApp::ReceiveFiles() {
  // One signal may stand for several waiting connections, so the loop runs until none is left.
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    // Each connection gathers its bytes in its own buffer, because a message may arrive in pieces.
    // Both handlers share it, and the disconnect handler deletes it.
    auto* buffer = new QByteArray;
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
      *buffer += socket->readAll();
      // Cuts off a sender that goes over the limit. The disconnect handler then sees the oversized
      // buffer and opens nothing.
      if (buffer->size() > kMaxHandOverBytes) socket->abort();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, m_mainFrame.get(),
                     [this, socket, buffer] {
                       *buffer += socket->readAll();
                       // Takes only absolute paths, which is what ParseCommandLine produces.
                       // "/a.tif\n/b.tif\n" splits into two paths and an empty piece after the
                       // last newline, which is skipped.
                       std::vector<std::string> files;
                       if (buffer->size() <= kMaxHandOverBytes)
                         for (const QByteArray& line : buffer->split('\n'))
                           if (!line.isEmpty() && line.startsWith('/'))
                             files.push_back(line.toStdString());
                       delete buffer;
                       // The socket is still emitting its signal, so it must not be deleted
                       // directly here.
                       socket->deleteLater();
                       if (m_mainFrame) {
                         m_mainFrame->raise();
                         m_mainFrame->activateWindow();
                       }
                       for (const std::string& file : files) OpenDocumentFile(file);
                     });
  }
}

// ---- Documents ----------------------------------------------------------------------

CVecDoc* CLumoApp::FindDocument(const std::string& path) const {
  // Documents with an empty path name are passed over, so an empty path matches nothing.
  for (const auto& document : m_documents)
    if (!document->PathName().empty() &&
        strcasecmp(document->PathName().c_str(), path.c_str()) == 0)
      return document.get();
  return nullptr;
}

// The callers put the document into m_documents first, so it has an owner before its view starts
// to refer to it.
void CLumoApp::ShowDocument(CVecDoc& document) {
  document.SetTitle(document.InitialTitle());
  auto* view = new CVecView(document);
  m_mainFrame->AddChild(view);
}

// The document joins the list only once it has been set up; on failure the local pointer destroys
// it and the list is unchanged.
CVecDoc* CLumoApp::FileNew() {
  auto document = std::make_unique<CVecDoc>(*this);
  if (!document->OnNewDocument()) return nullptr;
  CVecDoc* result = document.get();
  m_documents.push_back(std::move(document));
  ShowDocument(*result);
  return result;
}

void CLumoApp::FileOpen() {
  platform::FileDialogRequest request;
  request.title = platform::LoadString(platform::IDS_OPEN_TITLE);
  request.filter = platform::LoadString(platform::IDS_OPEN_FILTER);
  request.flags = platform::kFileMustExist | platform::kPathMustExist;
  // The dialog starts where the last image was opened.
  if (!platform::LastDir().empty())
    request.initialName = platform::WithTrailingSlash(platform::LastDir());
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (chosen) OpenDocumentFile(*chosen);
}

// Returns null when the file could not be opened, which InitInstance and the recent-file commands
// rely on. The path is made absolute first because FindDocument and the recent list compare plain
// strings.
CVecDoc* CLumoApp::OpenDocumentFile(const std::string& path) {
  std::string absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
  // An open document is brought to the front and returned as it is: it is not read again, and its
  // place in the recent list does not change.
  if (CVecDoc* open = FindDocument(absolute)) {
    if (CVecView* view = open->FirstView())
      if (auto* frame = qobject_cast<CChildFrame*>(view->parentWidget()))
        m_mainFrame->MdiArea()->setActiveSubWindow(frame);
    return open;
  }
  auto document = std::make_unique<CVecDoc>(*this);
  try {
    if (!document->OnOpenDocument(absolute)) return nullptr;
  } catch (const std::bad_alloc&) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
    return nullptr;
  }
  CVecDoc* result = document.get();
  m_documents.push_back(std::move(document));
  AddRecentFile(absolute);
  ShowDocument(*result);
  return result;
}

CVecDoc* CLumoApp::OpenUnsavedRaster(const std::string& path) {
  CVecDoc* document = OpenDocumentFile(path);
  if (document) document->SetRasterNotSaved(true);
  return document;
}

// The new document is not looked up by path or added to the recent files, so pasting the same
// drawing twice gives two documents.
CVecDoc* CLumoApp::OpenVecData(const QMimeData& data) {
  if (!HasVecData(data)) return nullptr;
  // The span below points into this array, which therefore has to live until OnOpenVecBytes
  // returns.
  const QByteArray bytes = data.data(kVecMimeType);
  auto document = std::make_unique<CVecDoc>(*this);
  try {
    if (!document->OnOpenVecBytes(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                      static_cast<std::size_t>(bytes.size()))))
      return nullptr;
  } catch (const std::bad_alloc&) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
    return nullptr;
  }
  CVecDoc* result = document.get();
  m_documents.push_back(std::move(document));
  ShowDocument(*result);
  return result;
}

std::optional<sifter::SifterParams> CLumoApp::EditBinParams(const sifter::SifterParams& current) {
  if (m_binParamSheet) return m_binParamSheet(current);
  return view::ShowBinParamSheet(m_mainFrame.get(), current);
}

// Passing empty functions brings the built-in dialogs back, since SelectSource and Acquire test
// for them on each call.
void CLumoApp::SetScanChoosers(ScanSourceChooser chooseSource, ScanPixelsChooser choosePixels) {
  m_chooseSource = std::move(chooseSource);
  m_choosePixels = std::move(choosePixels);
}

namespace {

QString Text(platform::StringId id) { return QString::fromStdString(platform::LoadString(id)); }

// The labels are built in the order of the sources, so the position of the chosen label is also
// the index of its source. Cancelling gives no value.
std::optional<std::size_t> ChooseScanSource(QWidget* parent,
                                            const std::vector<platform::ScanSource>& sources) {
  QStringList items;
  for (const platform::ScanSource& source : sources)
    items << QString::fromStdString(source.name + " (" + source.vendor + " " + source.model + ")");
  bool accepted = false;
  QString chosen =
      QInputDialog::getItem(parent, Text(platform::IDS_SCAN_SOURCE_TITLE),
                            Text(platform::IDS_SCAN_SOURCE_PROMPT), items, 0, false, &accepted);
  if (!accepted) return std::nullopt;
  qsizetype index = items.indexOf(chosen);
  if (index < 0) return std::nullopt;
  return static_cast<std::size_t>(index);
}

// Gray is preselected as the first item, and cancelling gives no value.
std::optional<platform::ScanPixels> ChooseScanPixels(QWidget* parent) {
  const QStringList items = {Text(platform::IDS_SCAN_GRAY),
                             Text(platform::IDS_SCAN_BLACK_AND_WHITE)};
  bool accepted = false;
  QString chosen =
      QInputDialog::getItem(parent, Text(platform::IDS_SCAN_SOURCE_TITLE),
                            Text(platform::IDS_SCAN_MODE_PROMPT), items, 0, false, &accepted);
  if (!accepted) return std::nullopt;
  return chosen == items[1] ? platform::ScanPixels::kBlackAndWhite : platform::ScanPixels::kGray;
}

}  // namespace

void CLumoApp::SelectSource() {
  if (m_chooseSource) {
    SelectSourceCommand(m_chooseSource);
    return;
  }
  SelectSourceCommand([this](const std::vector<platform::ScanSource>& sources) {
    return ChooseScanSource(m_mainFrame.get(), sources);
  });
}

// The kind of scan is asked for first, so cancelling that dialog starts no scan. Without a path
// from the scan nothing is opened.
void CLumoApp::Acquire() {
  std::optional<platform::ScanPixels> pixels =
      m_choosePixels ? m_choosePixels() : ChooseScanPixels(m_mainFrame.get());
  if (!pixels) return;
  if (std::optional<std::string> path = AcquireCommand(*pixels)) OpenUnsavedRaster(*path);
}

// A document that is not in the list is ignored. Once this returns, the caller must not count on
// the reference: a document without views is destroyed right here.
void CLumoApp::CloseDocument(CVecDoc& document) {
  auto found = std::find_if(m_documents.begin(), m_documents.end(),
                            [&](const auto& owned) { return owned.get() == &document; });
  if (found == m_documents.end()) return;
  // The views refer to their document until they are destroyed; the
  // document goes with the last of them.
  std::shared_ptr<CVecDoc> keep(std::move(*found));
  // From here on FindDocument no longer sees the document, so opening the same path again reads
  // the file anew.
  m_documents.erase(found);
  std::vector<CVecView*> views = keep->Views();
  for (CVecView* view : views) {
    // The empty handler exists for its capture: each view's connection holds a share of the
    // document, and the last view to be destroyed lets it go. deleteLater leaves a view alive that
    // is still running the command that closed it.
    QObject::connect(view, &QObject::destroyed, [keep] {});
    if (auto* frame = qobject_cast<CChildFrame*>(view->parentWidget())) {
      frame->CloseForDocument();
      frame->deleteLater();
    } else {
      view->deleteLater();
    }
  }
}

QWidget* CLumoApp::DialogParent() { return m_mainFrame.get(); }

// Stops at the first cancelled prompt; documents asked before it may already have been saved. The
// frame asks this before it closes.
bool CLumoApp::SaveAllModified() {
  for (const auto& document : m_documents)
    if (!document->SaveModified()) return false;
  return true;
}

// ---- Commands ---------------------------------------------------------------------------

bool CLumoApp::OnCommand(unsigned id) {
  // True means that the command belongs here, even if its dialog was cancelled or nothing
  // happened; false is for ids not handled here.
  switch (id) {
    case cmd::kFileNew:
      FileNew();
      return true;
    case cmd::kFileOpen:
      FileOpen();
      return true;
    case cmd::kAppAbout: {
      CAboutDialog about(m_mainFrame.get());
      about.exec();
      return true;
    }
    case cmd::kFilePrintSetup:
      RunPrintSetup(AppPrinter(), m_mainFrame.get());
      return true;
    case cmd::kEditPaste:
      // Looks at the clipboard afresh instead of trusting m_clipboardHasVec, and OpenVecData
      // checks the format again.
      if (const QMimeData* data = QGuiApplication::clipboard()->mimeData()) OpenVecData(*data);
      return true;
    case cmd::kMatrixInput:
      if (std::optional<std::string> path = MatrixInputCommand()) OpenUnsavedRaster(*path);
      return true;
    case cmd::kSelectSource:
      SelectSource();
      return true;
    case cmd::kAcquire:
      Acquire();
      return true;
    default:
      break;
  }
  if (id >= cmd::kFileMru1 && id < cmd::kFileMru1 + kRecentFileCount) {
    std::size_t index = id - cmd::kFileMru1;
    // An id past the end of the list counts as handled but does nothing.
    if (index < m_recentFiles.size()) {
      // A copy, because a successful open reorders m_recentFiles and a failed one erases this
      // entry.
      std::string path = m_recentFiles[index];
      if (!OpenDocumentFile(path)) {
        std::erase(m_recentFiles, path);
        m_mainFrame->SetRecentFiles(m_recentFiles);
      }
    }
    return true;
  }
  return false;
}

bool CLumoApp::OnUpdateCommand(unsigned id, cmd::CmdUI& ui) {
  // These commands stay available at all times, so the ui object is left untouched.
  switch (id) {
    case cmd::kFileNew:
    case cmd::kFileOpen:
    case cmd::kAppAbout:
    case cmd::kFilePrintSetup:
    case cmd::kMatrixInput:
    case cmd::kSelectSource:
    case cmd::kAcquire:
      return true;
    case cmd::kEditPaste:
      ui.Enable(m_clipboardHasVec);
      return true;
    default:
      break;
  }
  if (id >= cmd::kFileMru1 && id < cmd::kFileMru1 + kRecentFileCount) {
    // With two recent files, indexes 0 and 1 are enabled and 2 and 3 are disabled.
    ui.Enable(id - cmd::kFileMru1 < m_recentFiles.size());
    return true;
  }
  return false;
}

}  // namespace app
