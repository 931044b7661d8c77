// CMainFrame: the MDI main window with the menus, the main toolbar, the Edit
// Toolbar with its width box and the status bar, whose first pane shows the
// prompts and the readers' progress.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/progress.h"
#include "view/command_target.h"

class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolBar;
class CChildFrame;
class CVecView;

class CMainFrame : public QMainWindow, public platform::ProgressSink, public cmd::CommandTarget {
  Q_OBJECT

 public:
  static constexpr int kWidthBoxEntries = 30;

  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  QMdiArea* MdiArea() const { return m_mdiArea; }
  // The action of a command id (menus, toolbars and accelerators share it),
  // null for an unknown id. Each action also carries its id in the
  // "commandId" property.
  QAction* Action(unsigned id) const;
  static unsigned CommandIdOf(const QAction* action);

  // Where commands go that no view, document or this frame handles.
  void SetAppTarget(cmd::CommandTarget* target) { m_appTarget = target; }
  // Routes a command: active view, its document, this frame, the application.
  void Dispatch(unsigned id);
  // Runs every update handler and sets the actions' enabled and checked states.
  void UpdateCommandUI();

  CChildFrame* AddChild(CVecView* view);
  CChildFrame* ActiveChild() const;
  // "Lumo - " and the active document window's title.
  void UpdateTitle();
  CVecView* ActiveView() const;

  // The recent-file list shown in the File menu (at most four paths).
  void SetRecentFiles(const std::vector<std::string>& paths);

  // Called when files are dropped on the window, and when the window is
  // asked to close (false keeps it open).
  std::function<void(const std::vector<std::string>&)> onFilesDropped;
  // Data other than file names that a drop may bring (a drawing dragged out
  // of a view): whether it is taken, and what is done with it.
  std::function<bool(const QMimeData&)> acceptsData;
  std::function<void(const QMimeData&)> onDataDropped;
  std::function<bool()> onCloseRequested;

  // ---- Status bar and progress (the registered progress sink) -------------
  void ShowStatusText(const char* text) override;
  void BeginProgress(int low, int high) override;
  void SetProgress(int position) override;
  void EndProgress() override;
  QString StatusText() const;
  QProgressBar* ProgressControl() const { return m_progress; }

  // ---- The width box -----------------------------------------------------
  QComboBox* WidthBox() const { return m_widthBox; }
  QToolBar* EditToolBar() const { return m_editBar; }
  QToolBar* MainToolBar() const { return m_mainBar; }
  // The current drawing width from the box (selection + 1), and back
  // (clamped to 1 … 30).
  int ReadWidthBox() const;
  void WriteWidthBox(int width);

  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, cmd::CmdUI& ui) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateToolBars();
  void CreateStatusBar();
  // The Window menu ends with one numbered entry for each document window.
  void FillWindowList(QMenu* menu);
  QAction* MakeAction(unsigned id, const char* text, const char* shortcut, bool checkable);
  QIcon CommandIcon(unsigned id) const;

  QMdiArea* m_mdiArea = nullptr;
  std::map<unsigned, QAction*> m_actions;
  QToolBar* m_mainBar = nullptr;
  QToolBar* m_editBar = nullptr;
  QComboBox* m_widthBox = nullptr;
  QLabel* m_messagePane = nullptr;
  QProgressBar* m_progress = nullptr;
  cmd::CommandTarget* m_appTarget = nullptr;
  std::vector<std::string> m_recentFiles;
  std::vector<QAction*> m_windowList;
};

// The main frame of the running program (null before it exists). The free
// functions of the width box pick it, as the editor's tools expect.
CMainFrame* MainFrame();
int ReadWidthBox();
void WriteWidthBox(int width);
