// The child frame's close behaviour.
#include "view/frames/child_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>

#include "view/command_ids.h"
#include "view/vec_view.h"
#include "view/view_document.h"

CChildFrame::CChildFrame(CVecView* view, QWidget* parent) : QMdiSubWindow(parent), m_view(view) {
  setWidget(view);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QString::fromStdString(view->Document().Title()));
  // The system menu's Close takes the desktop's close key, which on most
  // Linux desktops is Ctrl+W alone; Ctrl+F4, the close key of document
  // windows, is added to the same entry so that the two never compete.
  const QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
  const QKeySequence ctrlF4(Qt::CTRL | Qt::Key_F4);
  for (QAction* action : systemMenu()->actions()) {
    if (closeKeys.isEmpty() || action->shortcuts() != closeKeys || closeKeys.contains(ctrlF4))
      continue;
    action->setShortcuts(QList<QKeySequence>{ctrlF4} + closeKeys);
  }
}

void CChildFrame::CloseForDocument() {
  m_closingForDocument = true;
  close();
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  if (m_closingForDocument) {
    QMdiSubWindow::closeEvent(event);
    return;
  }
  // The document decides: its Close command closes this window (through
  // CloseForDocument) when the user does not cancel.
  event->ignore();
  m_view->Document().OnCommand(cmd::kFileClose);
}
