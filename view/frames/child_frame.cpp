// The child frame's close behaviour.
#include "view/frames/child_frame.h"

#include <QCloseEvent>

#include "view/command_ids.h"
#include "view/vec_view.h"
#include "view/view_document.h"

CChildFrame::CChildFrame(CVecView* view, QWidget* parent) : QMdiSubWindow(parent), m_view(view) {
  setWidget(view);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(QString::fromStdString(view->Document().Title()));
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
