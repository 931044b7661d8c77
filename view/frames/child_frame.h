// CChildFrame: the MDI child window around one CVecView. Closing it by its
// close box, the system menu or Ctrl+F4 runs the document's Close command,
// which asks about unsaved work and closes every window of the document.
#pragma once

#include <QMdiSubWindow>

class CVecView;

class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  explicit CChildFrame(CVecView* view, QWidget* parent = nullptr);
  CVecView* View() const { return m_view; }
  // Lets the next close through: the document is closing its windows.
  void CloseForDocument();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CVecView* m_view;
  bool m_closingForDocument = false;
};
