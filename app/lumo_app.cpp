// The application object: start-up, documents, recent files and the hand-over
// of files from a second start.
#include "app/lumo_app.h"

#include <strings.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMdiArea>
#include <QScreen>
#include <QThread>
#include <algorithm>

#include "app/splash.h"
#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/progress.h"
#include "platform/registry.h"
#include "platform/string_table.h"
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

constexpr int kSplashSleepMs = 30;
// A second start sends a few paths; anything longer is not one of ours.
constexpr qint64 kMaxHandOverBytes = 1 << 20;
constexpr int kHandOverTimeoutMs = 2000;

bool SameSwitch(const std::string& arg, const char* name) {
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  return strcasecmp(arg.c_str() + 1, name) == 0;
}

std::string WithoutTrailingSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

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

int RunAutomationServer(const CommandLine&) { return 0; }

std::string InstanceSocketPath() { return platform::TmpDir() + "LumoW32.instance"; }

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
  if (socket.state() != QLocalSocket::UnconnectedState)
    socket.waitForDisconnected(kHandOverTimeoutMs);
  return true;
}

CLumoApp::CLumoApp() = default;

CLumoApp::~CLumoApp() {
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
  m_sifterPresent = platform::FileExists(programDir + kSifterProgram);
  CommandLine commandLine = ParseCommandLine(args);
  bool server = commandLine.embedding || commandLine.automation;

  if (!server && options.singleInstance && !commandLine.files.empty() &&
      HandFilesToRunningInstance(commandLine.files))
    return false;

  std::unique_ptr<CSplashWindow> splash;
  if (!server && options.showSplash) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage picture =
        ReadSplashPicture(programDir + SplashPictureName(screen ? screen->depth() : 24));
    if (!picture.isNull()) {
      splash = std::make_unique<CSplashWindow>(picture);
      splash->show();
      QApplication::processEvents();
    }
  }

  InstallVecColorsDialog();
  LoadRecentFiles();
  m_mainFrame = std::make_unique<CMainFrame>();
  m_mainFrame->SetAppTarget(this);
  m_mainFrame->SetRecentFiles(m_recentFiles);
  m_mainFrame->onFilesDropped = [this](const std::vector<std::string>& files) {
    for (const std::string& file : files) OpenDocumentFile(file);
  };
  m_mainFrame->onCloseRequested = [this] { return SaveAllModified(); };
  platform::SetProgressSink(m_mainFrame.get());

  if (server) {
    exitCode = RunAutomationServer(commandLine);
    return false;
  }
  ReadSettings();
  if (options.singleInstance) StartInstanceServer();
  if (splash) {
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
  QApplication::processEvents();
  for (const std::string& file : commandLine.files) {
    if (!OpenDocumentFile(file)) {
      exitCode = 1;
      return false;
    }
  }
  return true;
}

void CLumoApp::ExitInstance() {
  if (m_settingsKeyOpened)
    platform::WriteString(platform::Hive::kCurrentUser, kSettingsKey, "LastDir",
                          platform::LastDir());
  StoreRecentFiles();
  platform::SetProgressSink(nullptr);
}

void CLumoApp::ReadSettings() {
  std::string programDir = WithoutTrailingSlash(platform::ProgramDir());
  std::string lastDir = programDir;
  m_settingsKeyOpened = platform::KeyExists(platform::Hive::kCurrentUser, kSettingsKey);
  if (m_settingsKeyOpened) {
    // A missing TmpDir keeps the per-user temporary directory.
    if (auto tmp = platform::ReadString(platform::Hive::kCurrentUser, kSettingsKey, "TmpDir"))
      platform::SetTmpDir(*tmp);
    if (auto last = platform::ReadString(platform::Hive::kCurrentUser, kSettingsKey, "LastDir"))
      lastDir = *last;
  }
  platform::SetLastDir(lastDir);
  if (chdir(lastDir.c_str()) != 0) {
    // A last directory that is gone leaves the current directory as it is.
  }
}

void CLumoApp::LoadRecentFiles() {
  m_recentFiles.clear();
  for (std::size_t i = 1; i <= kRecentFileCount; ++i) {
    auto value = platform::ReadString(platform::Hive::kCurrentUser, kRecentFilesKey,
                                      "File" + std::to_string(i), 4096);
    if (value && !value->empty()) m_recentFiles.push_back(*value);
  }
}

void CLumoApp::StoreRecentFiles() {
  if (!platform::CreateKey(platform::Hive::kCurrentUser, kRecentFilesKey)) return;
  for (std::size_t i = 0; i < kRecentFileCount; ++i)
    platform::WriteString(platform::Hive::kCurrentUser, kRecentFilesKey,
                          "File" + std::to_string(i + 1),
                          i < m_recentFiles.size() ? m_recentFiles[i] : std::string());
}

void CLumoApp::AddRecentFile(const std::string& path) {
  std::erase_if(m_recentFiles, [&](const std::string& other) {
    return strcasecmp(other.c_str(), path.c_str()) == 0;
  });
  m_recentFiles.insert(m_recentFiles.begin(), path);
  if (m_recentFiles.size() > kRecentFileCount) m_recentFiles.resize(kRecentFileCount);
  if (m_mainFrame) m_mainFrame->SetRecentFiles(m_recentFiles);
}

bool CLumoApp::StartInstanceServer() {
  if (!platform::EnsureTmpDir()) return false;
  auto* server = new QLocalServer(m_mainFrame.get());
  server->setSocketOptions(QLocalServer::UserAccessOption);
  QString name = QString::fromStdString(InstanceSocketPath());
  if (!server->listen(name)) {
    // A socket left by a program that ended without closing it answers nobody.
    QLocalSocket probe;
    probe.connectToServer(name);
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
  m_server = server;
  QObject::connect(server, &QLocalServer::newConnection, m_mainFrame.get(),
                   [this] { ReceiveFiles(); });
  return true;
}

void CLumoApp::ReceiveFiles() {
  while (QLocalSocket* socket = m_server->nextPendingConnection()) {
    auto* buffer = new QByteArray;
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
      *buffer += socket->readAll();
      if (buffer->size() > kMaxHandOverBytes) socket->abort();
    });
    QObject::connect(socket, &QLocalSocket::disconnected, m_mainFrame.get(),
                     [this, socket, buffer] {
                       *buffer += socket->readAll();
                       std::vector<std::string> files;
                       if (buffer->size() <= kMaxHandOverBytes)
                         for (const QByteArray& line : buffer->split('\n'))
                           if (!line.isEmpty() && line.startsWith('/'))
                             files.push_back(line.toStdString());
                       delete buffer;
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
  for (const auto& document : m_documents)
    if (!document->PathName().empty() &&
        strcasecmp(document->PathName().c_str(), path.c_str()) == 0)
      return document.get();
  return nullptr;
}

void CLumoApp::ShowDocument(CVecDoc& document) {
  document.SetTitle(document.InitialTitle());
  auto* view = new CVecView(document);
  m_mainFrame->AddChild(view);
}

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

CVecDoc* CLumoApp::OpenDocumentFile(const std::string& path) {
  std::string absolute = QFileInfo(QString::fromStdString(path)).absoluteFilePath().toStdString();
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

void CLumoApp::CloseDocument(CVecDoc& document) {
  auto found = std::find_if(m_documents.begin(), m_documents.end(),
                            [&](const auto& owned) { return owned.get() == &document; });
  if (found == m_documents.end()) return;
  // The views refer to their document until they are destroyed; the
  // document goes with the last of them.
  std::shared_ptr<CVecDoc> keep(std::move(*found));
  m_documents.erase(found);
  std::vector<CVecView*> views = keep->Views();
  for (CVecView* view : views) {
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

bool CLumoApp::SaveAllModified() {
  for (const auto& document : m_documents)
    if (!document->SaveModified()) return false;
  return true;
}

// ---- Commands ---------------------------------------------------------------------------

bool CLumoApp::OnCommand(unsigned id) {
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
    default:
      break;
  }
  if (id >= cmd::kFileMru1 && id < cmd::kFileMru1 + kRecentFileCount) {
    std::size_t index = id - cmd::kFileMru1;
    if (index < m_recentFiles.size()) {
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
  switch (id) {
    case cmd::kFileNew:
    case cmd::kFileOpen:
    case cmd::kAppAbout:
    case cmd::kFilePrintSetup:
      return true;
    default:
      break;
  }
  if (id >= cmd::kFileMru1 && id < cmd::kFileMru1 + kRecentFileCount) {
    ui.Enable(id - cmd::kFileMru1 < m_recentFiles.size());
    return true;
  }
  return false;
}

}  // namespace app
