// The main frame: actions from the menu tables, command routing, bars, the
// status bar's progress control and the width box.
#include "view/frames/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <algorithm>

#include "platform/messages.h"
#include "platform/string_table.h"
#include "view/command_ids.h"
#include "view/frames/child_frame.h"
#include "view/frames/menus.h"
#include "view/vec_view.h"
#include "view/view_document.h"

namespace {

// Ties the window's menus, bars and status line to the code that carries out commands. One QAction
// is made per command id and shared by menus, toolbars and shortcuts; triggering it enters
// Dispatch, which offers the id to the active view, its document, this frame and the application
// target in turn. UpdateCommandUI asks the same chain for enabled and checked states, on a timer,
// when a menu opens and when the active window changes. The first frame constructed also registers
// itself here, so that the free functions and the views can reach its width box.
CMainFrame* g_mainFrame = nullptr;

// The toolbars' enabled and checked states follow the documents; menus are
// brought up to date when they open, the bars this often.
constexpr int kIdleUpdateMs = 200;
constexpr int kProgressWidth = 150;

// "prompt\ntooltip" of a command from the string table.
std::pair<QString, QString> PromptAndTip(unsigned id) {
  QString text = QString::fromUtf8(platform::LoadString(id));
  // Without a newline the whole text is the prompt and the tooltip stays empty. "Opens a
  // file\nOpen" gives the prompt "Opens a file" and the tip "Open".
  qsizetype newline = text.indexOf('\n');
  if (newline < 0) return {text, QString()};
  return {text.left(newline), text.mid(newline + 1)};
}

}  // namespace

// The fallback icons live in this static library's resources, which a
// program linking it has to register once.
static void InitIconResources() { Q_INIT_RESOURCE(icons); }

CMainFrame* MainFrame() { return g_mainFrame; }

// Falls back to width 1, the smallest the box offers, while no frame is registered.
int ReadWidthBox() { return g_mainFrame ? g_mainFrame->ReadWidthBox() : 1; }

void WriteWidthBox(int width) {
  if (g_mainFrame) g_mainFrame->WriteWidthBox(width);
}

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent) {
  // Has to run before the first ":/icons/" path is used, since the next line already loads one.
  InitIconResources();
  QApplication::setWindowIcon(QIcon(":/icons/lumo.svg"));
  setObjectName("128");
  setWindowTitle("Lumo");
  setAcceptDrops(true);
  m_mdiArea = new QMdiArea(this);
  m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(m_mdiArea);
  // Actions come first: the menus and toolbars look them up with m_actions.at, which throws for an
  // id that has no action yet.
  CreateActions();
  CreateMenus();
  CreateToolBars();
  CreateStatusBar();
  connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this] {
    UpdateCommandUI();
    UpdateTitle();
  });
  auto* idle = new QTimer(this);
  connect(idle, &QTimer::timeout, this, [this] {
    // The periodic refresh is skipped while another window is active; menus still refresh
    // themselves on opening.
    if (isActiveWindow()) UpdateCommandUI();
  });
  idle->start(kIdleUpdateMs);
  resize(1024, 768);
  // Only the first frame registers. The callbacks capture this, so the destructor has to withdraw
  // them.
  if (!g_mainFrame) {
    g_mainFrame = this;
    CVecView::SetWidthBoxAccess([this] { return ReadWidthBox(); },
                                [this](int width) { WriteWidthBox(width); });
  }
}

CMainFrame::~CMainFrame() {
  // The MDI area is a child and outlives this destructor's body. Cutting its signals now keeps a
  // late subWindowActivated from running the lambda on members that are already destroyed.
  m_mdiArea->disconnect(this);
  if (platform::SetProgressSink(nullptr) != this) {
    // Another sink was registered: leave it.
  }
  // A frame that never registered must not clear the registration of the one that did.
  if (g_mainFrame == this) {
    g_mainFrame = nullptr;
    CVecView::SetWidthBoxAccess(nullptr, nullptr);
  }
}

QAction* CMainFrame::MakeAction(unsigned id, const char* text, const char* shortcut,
                                bool checkable) {
  auto found = m_actions.find(id);
  // The first call for an id fixes its text, shortcut and checkability; later calls get the same
  // action back. This is why CreateActions can pass empty text for toolbar ids that a menu has
  // already named.
  if (found != m_actions.end()) return found->second;
  auto* action = new QAction(QString::fromUtf8(text ? text : ""), this);
  action->setProperty("commandId", id);
  action->setObjectName(QString::number(id));
  auto [prompt, tip] = PromptAndTip(id);
  if (!prompt.isEmpty()) action->setStatusTip(prompt);
  if (!tip.isEmpty()) action->setToolTip(tip);
  if (shortcut) action->setShortcut(QKeySequence(QString::fromUtf8(shortcut)));
  // Replaces the single shortcut from the menu table, so Ctrl+Z must be repeated here beside
  // Alt+Backspace.
  if (id == cmd::kEditUndo)
    action->setShortcuts({QKeySequence("Ctrl+Z"), QKeySequence("Alt+Backspace")});
  action->setCheckable(checkable);
  action->setIcon(CommandIcon(id));
  action->setIconVisibleInMenu(false);
  connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
  // Adding the action to the frame itself keeps its shortcut working independently of the menus
  // and bars it is placed in.
  addAction(action);
  m_actions[id] = action;
  return action;
}

QIcon CMainFrame::CommandIcon(unsigned id) const {
  const char* theme = frames::ThemeIconName(id);
  const char* fallback = frames::FallbackIconName(id);
  QIcon own = fallback ? QIcon(QString(":/icons/") + fallback) : QIcon();
  // The desktop theme's icon wins; the bundled one is used when the theme lacks that name. With
  // neither name the icon is null.
  if (theme) return QIcon::fromTheme(theme, own);
  return own;
}

void CMainFrame::CreateActions() {
  for (const frames::MenuDefinition& menu : frames::MainMenus())
    for (const frames::MenuEntry& entry : menu.entries)
      if (entry.id != 0) MakeAction(entry.id, entry.text, entry.shortcut, entry.checkable);
  // This command is on the main toolbar but in no menu table, so it needs its own line. Main
  // toolbar ids are not swept as the Edit Toolbar's are below: a new one that is in no menu must
  // be made here too, or CreateToolBars throws.
  MakeAction(cmd::kHelpUsing, "&Help Topics", nullptr, false);
  for (unsigned id : frames::EditToolbarButtons())
    if (id != 0) MakeAction(id, "", nullptr, false);
}

QAction* CMainFrame::Action(unsigned id) const {
  auto found = m_actions.find(id);
  return found == m_actions.end() ? nullptr : found->second;
}

unsigned CMainFrame::CommandIdOf(const QAction* action) {
  return action ? action->property("commandId").toUInt() : 0;
}

void CMainFrame::CreateMenus() {
  for (const frames::MenuDefinition& definition : frames::MainMenus()) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(definition.title));
    for (const frames::MenuEntry& entry : definition.entries) {
      if (entry.id == 0)
        menu->addSeparator();
      else
        menu->addAction(m_actions.at(entry.id));
    }
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateCommandUI(); });
    // The Window menu is recognised by its Cascade entry, not by title or position, and only that
    // menu gets the window list.
    if (menu->actions().contains(m_actions.at(cmd::kWindowCascade)))
      connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillWindowList(menu); });
  }
  // Hides the four "Recent File" placeholders until real paths arrive.
  SetRecentFiles({});
}

void CMainFrame::FillWindowList(QMenu* menu) {
  // The list is rebuilt at each opening. The separator is stored in it as well, so entries and
  // separator disappear together and none pile up.
  for (QAction* action : m_windowList) {
    menu->removeAction(action);
    delete action;
  }
  m_windowList.clear();
  const QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList();
  if (windows.isEmpty()) return;
  m_windowList.push_back(menu->addSeparator());
  int number = 0;
  for (QMdiSubWindow* window : windows) {
    ++number;
    // A lone & would be taken as a mnemonic marker: "A&B" has to become "A&&B" to be shown as
    // written.
    QString title = window->windowTitle().replace('&', "&&");
    // Only 1 to 9 get a digit mnemonic; from 10 on the number is plain text.
    QString text = number < 10 ? QString("&%1 %2").arg(number).arg(title)
                               : QString("%1 %2").arg(number).arg(title);
    QAction* action = menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(window == m_mdiArea->activeSubWindow());
    // The entries stay until the menu next opens, and a window may be deleted in between. QPointer
    // then turns null and the click does nothing.
    connect(action, &QAction::triggered, this, [this, target = QPointer<QMdiSubWindow>(window)] {
      if (target) m_mdiArea->setActiveSubWindow(target);
    });
    m_windowList.push_back(action);
  }
}

void CMainFrame::CreateToolBars() {
  m_mainBar = addToolBar("Standard");
  m_mainBar->setObjectName(QString::number(0xE800));
  for (unsigned id : frames::MainToolbarButtons()) {
    if (id == 0)
      m_mainBar->addSeparator();
    else
      m_mainBar->addAction(m_actions.at(id));
  }
  m_editBar = new QToolBar("Edit Toolbar", this);
  m_editBar->setObjectName(QString::number(cmd::kEditBar));
  addToolBar(Qt::LeftToolBarArea, m_editBar);
  m_widthBox = new QComboBox(m_editBar);
  m_widthBox->setObjectName(QString::number(cmd::kWidthBox));
  // Entry i holds width i + 1, the relation that ReadWidthBox and WriteWidthBox depend on.
  for (int width = 1; width <= kWidthBoxEntries; ++width)
    m_widthBox->addItem(QString::number(width));
  m_widthBox->setCurrentIndex(0);
  m_widthBox->setMaxVisibleItems(kWidthBoxEntries);
  auto [prompt, tip] = PromptAndTip(cmd::kWidthBox);
  m_widthBox->setStatusTip(prompt);
  m_widthBox->setToolTip(tip);
  m_editBar->addWidget(m_widthBox);
  m_editBar->addSeparator();
  for (unsigned id : frames::EditToolbarButtons()) {
    // There is no separator case here, unlike the main bar: a 0 in this table would make at()
    // throw.
    QAction* action = m_actions.at(id);
    if (action->icon().isNull() && action->text().isEmpty()) action->setText(QString::number(id));
    m_editBar->addAction(action);
  }
}

void CMainFrame::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QString::number(0xE801));
  m_messagePane = new QLabel(bar);
  m_messagePane->setObjectName("pane0");
  bar->addWidget(m_messagePane, 1);
  for (unsigned id : {59137u, 59138u, 59139u}) {
    auto* indicator = new QLabel(QString::fromUtf8(platform::LoadString(id)), bar);
    indicator->setObjectName(QString::number(id));
    indicator->setFrameShape(QFrame::Panel);
    indicator->setFrameShadow(QFrame::Sunken);
    // Qt cannot tell the lock keys' states on every platform: the
    // indicators stay as labels.
    indicator->setEnabled(false);
    bar->addPermanentWidget(indicator);
  }
}

void CMainFrame::SetRecentFiles(const std::vector<std::string>& paths) {
  m_recentFiles = paths;
  // The four ids are consecutive from kFileMru1, so path 0 is shown as "&1 ..." on the first of
  // them. Surplus paths are stored but not shown, and slots without a path are hidden.
  for (unsigned i = 0; i < 4; ++i) {
    QAction* action = Action(cmd::kFileMru1 + i);
    if (!action) continue;
    bool present = i < paths.size();
    action->setVisible(present);
    if (present) {
      QString name = QString::fromStdString(paths[i]);
      action->setText(QString("&%1 %2").arg(i + 1).arg(name));
    }
  }
}

// ---- Command routing ---------------------------------------------------------

void CMainFrame::Dispatch(unsigned id) {
  cmd::CmdUI ui;
  CVecView* view = ActiveView();
  bool owned = false;
  // The first target that recognises the id settles its state, and the short-circuit keeps later
  // ones from overwriting it. State is asked again here because the action's own may be up to a
  // timer tick old.
  if (view) owned = view->OnUpdateCommand(id, ui) || view->Document().OnUpdateCommand(id, ui);
  if (!owned)
    owned = OnUpdateCommand(id, ui) || (m_appTarget && m_appTarget->OnUpdateCommand(id, ui));
  if (!owned || !ui.enabled) return;
  try {
    if (view && view->OnCommand(id)) return;
    // Fetched again because the view's handler may have changed or closed the active window even
    // though it returned false.
    view = ActiveView();
    if (view && view->Document().OnCommand(id)) return;
    if (OnCommand(id)) return;
    if (m_appTarget) m_appTarget->OnCommand(id);
  } catch (const std::bad_alloc&) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
  }
}

void CMainFrame::UpdateCommandUI() {
  CVecView* view = ActiveView();
  for (auto& [id, action] : m_actions) {
    cmd::CmdUI ui;
    bool owned = false;
    if (view) owned = view->OnUpdateCommand(id, ui) || view->Document().OnUpdateCommand(id, ui);
    if (!owned)
      owned = OnUpdateCommand(id, ui) || (m_appTarget && m_appTarget->OnUpdateCommand(id, ui));
    // A command that nobody owns is greyed, whatever ui.enabled says.
    action->setEnabled(owned && ui.enabled);
    // Tests whether a check state was reported at all, not whether it is true; a reported false
    // still lands here and unchecks the action.
    if (ui.checked) {
      action->setCheckable(true);
      action->setChecked(*ui.checked);
    } else if (action->isCheckable()) {
      // Qt flips a checkable action by itself when clicked. With no state reported, that flip is
      // undone.
      action->setChecked(false);
    }
  }
}

bool CMainFrame::OnCommand(unsigned id) {
  switch (id) {
    case cmd::kEditBar:
      m_editBar->setVisible(!m_editBar->isVisible());
      return true;
    case cmd::kWindowCascade:
      m_mdiArea->cascadeSubWindows();
      return true;
    case cmd::kWindowTile:
      m_mdiArea->tileSubWindows();
      return true;
    case cmd::kWindowArrange:
      m_mdiArea->tileSubWindows();
      return true;
    case cmd::kAppExit:
      // Goes through closeEvent, so onCloseRequested can still refuse.
      close();
      return true;
    default:
      return false;
  }
}

bool CMainFrame::OnUpdateCommand(unsigned id, cmd::CmdUI& ui) {
  switch (id) {
    case cmd::kEditBar:
      // isHidden reflects only an explicit hide, so the entry is already checked before the frame
      // itself is on screen, when isVisible would be false.
      ui.SetCheck(!m_editBar->isHidden());
      return true;
    case cmd::kWindowCascade:
    case cmd::kWindowTile:
    case cmd::kWindowArrange:
      ui.Enable(ActiveChild() != nullptr);
      return true;
    case cmd::kAppExit:
      return true;
    default:
      return false;
  }
}

CChildFrame* CMainFrame::AddChild(CVecView* view) {
  auto* child = new CChildFrame(view);
  m_mdiArea->addSubWindow(child);
  connect(child, &QWidget::windowTitleChanged, this, [this] { UpdateTitle(); });
  child->show();
  m_mdiArea->setActiveSubWindow(child);
  view->setFocus();
  return child;
}

void CMainFrame::UpdateTitle() {
  CChildFrame* child = ActiveChild();
  setWindowTitle(child ? "Lumo - " + child->windowTitle() : QString("Lumo"));
}

CChildFrame* CMainFrame::ActiveChild() const {
  QMdiSubWindow* active = m_mdiArea->activeSubWindow();
  if (!active) active = m_mdiArea->currentSubWindow();
  // A window its document has just closed waits hidden for its deletion:
  // the one above the others of the rest is the active one then.
  if (!active || active->isHidden()) {
    active = nullptr;
    // Stacking order runs from bottom to top, so the reverse walk meets the topmost visible window
    // first.
    QList<QMdiSubWindow*> windows = m_mdiArea->subWindowList(QMdiArea::StackingOrder);
    for (auto it = windows.rbegin(); it != windows.rend() && !active; ++it)
      if (!(*it)->isHidden()) active = *it;
  }
  return qobject_cast<CChildFrame*>(active);
}

CVecView* CMainFrame::ActiveView() const {
  CChildFrame* child = ActiveChild();
  return child ? child->View() : nullptr;
}

// ---- Status bar ------------------------------------------------------------------

void CMainFrame::ShowStatusText(const char* text) {
  statusBar()->clearMessage();
  m_messagePane->setText(text ? QString::fromUtf8(text) : QString());
  // repaint draws at once instead of waiting for the event loop, so the text appears even while
  // the caller is busy with a long read.
  m_messagePane->repaint();
  statusBar()->repaint();
}

QString CMainFrame::StatusText() const { return m_messagePane->text(); }

void CMainFrame::BeginProgress(int low, int high) {
  // A second call while a bar exists is ignored and the first range stays. With the status bar
  // hidden no bar is made, and SetProgress and EndProgress then do nothing.
  if (m_progress || !statusBar()->isVisible()) return;
  QFontMetrics metrics(m_messagePane->font());
  QString text = m_messagePane->text();
  if (text.isEmpty()) text = "Reading XXXX file: 00%";
  QRect pane = m_messagePane->geometry();
  // The bar starts just after the text, with a gap two letters wide; if the pane is empty, a
  // sample message reserves the room.
  int left = pane.left() + metrics.horizontalAdvance(text) + metrics.horizontalAdvance("xx");
  int right = left + kProgressWidth;
  if (right > pane.right() - 5) right = pane.right() - 5;
  m_progress = new QProgressBar(statusBar());
  m_progress->setObjectName(QString::number(cmd::kProgressControl));
  m_progress->setTextVisible(false);
  m_progress->setRange(low, high);
  // The bar is placed by hand over the pane, outside the status bar's layout. With left 300 and
  // the pane ending at 400, right is cut from 450 to 395 and the bar is 95 wide; the minimum of 10
  // covers a pane nearly filled by text.
  m_progress->setGeometry(left, pane.top() + 1, std::max(10, right - left),
                          std::max(4, pane.height() - 2));
  m_progress->show();
  m_progress->repaint();
}

void CMainFrame::SetProgress(int position) {
  if (!m_progress) return;
  m_progress->setValue(position);
  m_progress->repaint();
}

void CMainFrame::EndProgress() {
  delete m_progress;
  m_progress = nullptr;
}

int CMainFrame::ReadWidthBox() const { return m_widthBox->currentIndex() + 1; }

void CMainFrame::WriteWidthBox(int width) {
  // 0 selects index 0 (width 1) and 45 selects index 29 (width 30).
  width = std::clamp(width, 1, kWidthBoxEntries);
  m_widthBox->setCurrentIndex(width - 1);
  m_widthBox->repaint();
}

// ---- Window events ----------------------------------------------------------------

void CMainFrame::closeEvent(QCloseEvent* event) {
  if (onCloseRequested && !onCloseRequested()) {
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Any URL is let in here; dropEvent later keeps only local files, and a drop with none of them
  // is left unaccepted.
  if (event->mimeData()->hasUrls() || (acceptsData && acceptsData(*event->mimeData())))
    event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  // A drawing carried as data (from a view of ours or another program)
  // comes before the file names that may travel with it.
  if (acceptsData && acceptsData(*event->mimeData()) && onDataDropped) {
    activateWindow();
    onDataDropped(*event->mimeData());
    event->acceptProposedAction();
    return;
  }
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  if (!paths.empty() && onFilesDropped) {
    activateWindow();
    onFilesDropped(paths);
    event->acceptProposedAction();
  }
}
