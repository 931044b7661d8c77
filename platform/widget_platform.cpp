// Qt implementations of the platform's messages, file dialogs, beep, key
// state and child wait for the main program.
#include "platform/widget_platform.h"

#include <sys/wait.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/beep.h"
#include "platform/file_dialog.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/spawn.h"

namespace platform {
namespace {

// How often the wait looks at the child: short enough that the end of a run
// is seen at once, long enough to cost nothing.
constexpr int kChildPollMs = 15;

QMessageBox::Icon QtIcon(Icon icon) {
  switch (icon) {
    case Icon::None:
      return QMessageBox::NoIcon;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Exclamation:
      return QMessageBox::Warning;
    case Icon::Error:
      return QMessageBox::Critical;
    case Icon::Question:
      return QMessageBox::Question;
  }
  // A value outside the cases above ends here and shows no icon.
  return QMessageBox::NoIcon;
}

// Runs the box modally and returns only once it has been answered. The button set chosen in the
// first switch decides which results the second one can see.
Answer ShowMessage(const MessageRequest& request) {
  QMessageBox box(QtIcon(request.icon), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  // Qt would otherwise get an empty title, so the application's name stands in for it.
  if (request.caption.empty()) box.setWindowTitle(QApplication::applicationName());
  switch (request.buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case Buttons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      break;
    case Buttons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case Buttons::RetryCancel:
      box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return Answer::Ok;
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Retry:
      return Answer::Retry;
    default:
      // Cancel has no case of its own and arrives here with any other result. A box that offered
      // only Ok has no Cancel to report, so it answers Ok.
      return request.buttons == Buttons::Ok ? Answer::Ok : Answer::Cancel;
  }
}

// Returns the chosen path, or nullopt when the dialog is cancelled; in that case `chosenFilter` is
// left as it was.
std::optional<std::string> ShowQtFileDialog(const FileDialogRequest& request) {
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.title));
  // The list keeps the order of the name and pattern pairs, so a position in it is also the
  // zero-based number of the pair, which is what `chosenFilter` receives below.
  const QStringList filters = QString::fromStdString(QtFileFilter(request.filter)).split(";;");
  dialog.setNameFilters(filters);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving must accept a name that does not exist yet; opening must not.
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (!request.defaultExtension.empty())
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  // Qt asks before overwriting unless told otherwise, so a request without the flag has to switch
  // the question off.
  if (!(request.flags & kOverwritePrompt)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // A name ending in '/' is the folder to start in; any other is the name offered.
  if (!request.initialName.empty() && request.initialName.back() == '/')
    dialog.setDirectory(QString::fromStdString(request.initialName));
  else if (!request.initialName.empty())
    dialog.selectFile(QString::fromStdString(request.initialName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  // The selected filter is found again by its text: with "Text (*.a)" and "All (*)", choosing the
  // second stores 1. indexOf gives -1 for a text not in the list, and max turns that into 0 before
  // the cast to an unsigned type.
  if (request.chosenFilter)
    *request.chosenFilter = static_cast<std::size_t>(
        std::max<qsizetype>(0, filters.indexOf(dialog.selectedNameFilter())));
  return dialog.selectedFiles().first().toStdString();
}

// Remembers which arrow keys are down anywhere in the application.
class ArrowKeyWatch : public QObject {
 public:
  // Installed on the application object, this sees the events of every receiver. It only observes:
  // the base class returns false, so the events go on to their targets.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      int code = key->key();
      if (code == Qt::Key_Left || code == Qt::Key_Right || code == Qt::Key_Up ||
          code == Qt::Key_Down) {
        // A held key can produce repeated release and press pairs. Only a release that is not an
        // auto-repeat removes the key, so it stays down throughout the hold, and the set makes
        // repeated presses harmless.
        if (event->type() == QEvent::KeyPress)
          m_down.insert(code);
        else if (!key->isAutoRepeat())
          m_down.erase(code);
      }
    } else if (event->type() == QEvent::ApplicationDeactivate) {
      // A key let go while another application is active sends no release here, so without this it
      // would count as held until pressed again.
      m_down.clear();
    }
    return QObject::eventFilter(watched, event);
  }
  bool AnyDown() const { return !m_down.empty(); }

 private:
  std::set<int> m_down;
};

}  // namespace

// Splits at each '|' and then joins the parts in twos. "Text (*.a;*.b)|*.a;*.b||" gives the parts
// "Text (*.a;*.b)", "*.a;*.b" and "", and from them "Text (*.a *.b)".
std::string QtFileFilter(const std::string& systemFilter) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : systemFilter) {
    if (c == '|') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // Keeps a last part that has no closing '|'.
  if (!part.empty()) parts.push_back(part);
  std::string result;
  // Needs both halves of a pair, so a name left without patterns at the end is dropped.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    // An empty name marks the end of the list; whatever follows it is ignored.
    if (parts[i].empty()) break;
    std::string name = parts[i];
    std::size_t paren = name.find(" (");
    // The patterns are added again below from the second half of the pair, so the copy inside the
    // name is cut off first.
    if (paren != std::string::npos) name.resize(paren);
    std::string patterns = parts[i + 1];
    for (char& c : patterns)
      if (c == ';') c = ' ';
    if (!result.empty()) result += ";;";
    result += name + " (" + patterns + ")";
  }
  return result;
}

int WaitForChildPainting(int pid, int& status) {
  // Without an application object there is no event loop to run, so this simply blocks.
  if (!QCoreApplication::instance()) return waitpid(pid, &status, 0);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QEventLoop loop;
  int result = 0;
  QTimer poll;
  // The lambda refers to locals of this function, which is sound because the loop runs to its end
  // within this call.
  QObject::connect(&poll, &QTimer::timeout, [&]() {
    int waited = waitpid(pid, &status, WNOHANG);
    // Zero means the child is still running, and an interrupted call is tried again at the next
    // tick. Any other failure, such as ECHILD, ends the wait and is returned as a negative result.
    if (waited == 0 || (waited < 0 && errno == EINTR)) return;
    result = waited;
    loop.quit();
  });
  poll.start(kChildPollMs);
  // Timer and paint events still run here, while user input is held back until the loop has ended.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  QApplication::restoreOverrideCursor();
  return result;
}

void InstallWidgetPlatform() {
  SetMessageResponder(ShowMessage);
  SetFileDialogResponder(ShowQtFileDialog);
  SetBeepHandler([](unsigned, unsigned) { QApplication::beep(); });
  // Static so that a second call installs no second filter, and so that the query lambda below can
  // read it without a capture.
  static ArrowKeyWatch* watch = nullptr;
  if (!watch) {
    watch = new ArrowKeyWatch;
    // The application object owns the watch and deletes it along with itself.
    watch->setParent(qApp);
    qApp->installEventFilter(watch);
  }
  SetArrowKeyQuery([] { return watch && watch->AnyDown(); });
  SetChildWaiter(WaitForChildPainting);
}

}  // namespace platform
