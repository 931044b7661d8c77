// The progress window over Qt Widgets. All state is module-wide: there is one
// window per process, used from the thread that created it.
#include "gauge/gauge.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>

#include "gauge/gauge_percent.h"
#include "platform/version_note.h"

LUMO_VERSION_NOTE(4, 5, 0, 0);

#define GAUGE_EXPORT extern "C" [[gnu::visibility("default")]]

namespace {

// Control ids of the window, kept as object names.
constexpr const char* kDialogName = "102";
constexpr const char* kStatusName = "1005";
constexpr const char* kPercentName = "1004";
constexpr const char* kBarName = "1003";
constexpr const char* kCancelName = "2";

struct GaugeState {
  QPointer<QDialog> dialog;
  char* caption = nullptr;
  int low = 0;
  int high = 100;
  int step = 10;
  int cancel = 0;
  QPointer<QWidget> parent;
  // The library re-enables only a parent that it disabled itself.
  bool disabledParent = false;
};

// Defined before the unload guard below, so that it is destroyed after it.
GaugeState g_state;

GaugeState& State() { return g_state; }

// Cancel, Esc and the window's close button set the cancel flag; the window
// stays open until the caller frees it.
class ProgressDialog : public QDialog {
 public:
  explicit ProgressDialog(QWidget* owner) : QDialog(owner) {
    setObjectName(kDialogName);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    auto* status = new QLabel(this);
    status->setObjectName(kStatusName);
    status->setMinimumWidth(240);
    auto* percent = new QLabel(QStringLiteral(" 0 %"), this);
    percent->setObjectName(kPercentName);
    percent->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(this);
    bar->setObjectName(kBarName);
    bar->setTextVisible(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(kCancelName);
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [] { State().cancel = 1; });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(status);
    layout->addWidget(percent);
    layout->addWidget(bar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }

  QProgressBar* Bar() const { return findChild<QProgressBar*>(kBarName); }
  QLabel* Label(const char* name) const { return findChild<QLabel*>(name); }

  void reject() override { State().cancel = 1; }

 protected:
  void closeEvent(QCloseEvent* event) override {
    State().cancel = 1;
    event->ignore();
  }
};

ProgressDialog* Dialog() { return static_cast<ProgressDialog*>(State().dialog.data()); }

// Centres the window in the work area of its screen, moved back inside the
// work area where it would stick out; position only.
void CentreInWorkArea(QDialog& dialog) {
  QScreen* screen =
      dialog.parentWidget() ? dialog.parentWidget()->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect work = screen->availableGeometry();
  const QSize size = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
  auto place = [](int low, int high, int extent) {
    int at = (low + high) / 2 - extent / 2;
    if (at < low) return low;
    if (at + extent > high) return high - extent;
    return at;
  };
  dialog.move(place(work.left(), work.left() + work.width(), size.width()),
              place(work.top(), work.top() + work.height(), size.height()));
}

void InitialiseDialog(ProgressDialog& dialog) {
  GaugeState& state = State();
  QProgressBar* bar = dialog.Bar();
  bar->setRange(state.low, state.high);
  bar->setProperty("step", state.step);
  bar->setValue(state.low);
  dialog.setWindowTitle(QString::fromLocal8Bit(state.caption ? state.caption : ""));
  CentreInWorkArea(dialog);
}

void PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void ReleaseWindow() {
  GaugeState& state = State();
  if (state.dialog) {
    if (state.disabledParent && state.parent) state.parent->setEnabled(true);
    state.disabledParent = false;
    delete state.dialog.data();
  }
  std::free(state.caption);
  state.caption = nullptr;
}

// A window still shown when the library is unloaded goes with it, provided
// the application object still exists (widgets cannot outlive it).
struct UnloadGuard {
  ~UnloadGuard() {
    if (QCoreApplication::instance()) {
      ReleaseWindow();
    } else {
      std::free(State().caption);
      State().caption = nullptr;
    }
  }
} unloadGuard;

}  // namespace

GAUGE_EXPORT int init_progr_dlg(const char* caption, void* parent) {
  GaugeState& state = State();
  if (state.dialog) return 0;
  char* copy = nullptr;
  if (caption) {
    copy = strdup(caption);
    if (!copy) return 0;
  }
  std::free(state.caption);
  state.caption = copy;
  state.cancel = 0;
  state.low = 0;
  state.high = 100;
  state.step = 10;

  auto* owner = static_cast<QWidget*>(parent);
  state.parent = owner;
  state.disabledParent = false;
  if (owner && owner->isEnabled()) {
    owner->setEnabled(false);
    state.disabledParent = true;
  }
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    if (state.disabledParent) owner->setEnabled(true);
    state.disabledParent = false;
    return 0;
  }
  auto* dialog = new ProgressDialog(owner);
  // A child window of a disabled owner would be disabled with it.
  dialog->setEnabled(true);
  state.dialog = dialog;
  InitialiseDialog(*dialog);
  dialog->show();
  return 1;
}

GAUGE_EXPORT void free_progr_dlg(void) { ReleaseWindow(); }

GAUGE_EXPORT int progr_setstatus(const char* text) {
  ProgressDialog* dialog = Dialog();
  if (!dialog) return 0;
  QLabel* status = dialog->Label(kStatusName);
  status->setText(QString::fromLocal8Bit(text ? text : ""));
  status->repaint();
  return 1;
}

GAUGE_EXPORT void progr_setrange(int low, int high) {
  GaugeState& state = State();
  state.low = low;
  state.high = high;
  if (ProgressDialog* dialog = Dialog()) dialog->Bar()->setRange(low, high);
}

GAUGE_EXPORT int progr_setpos(int pos) {
  if (!Dialog()) return 0;
  PumpMessages();
  // The pump may have run the caller's code, which may have freed the window.
  ProgressDialog* dialog = Dialog();
  if (!dialog) return 0;
  dialog->Bar()->setValue(pos);
  const GaugeState& state = State();
  QLabel* percent = dialog->Label(kPercentName);
  percent->setText(QString::asprintf("%d%%", gauge::PercentOf(pos, state.low, state.high)));
  percent->repaint();
  return 1;
}

GAUGE_EXPORT void progr_setstep(int step) {
  State().step = step;
  if (ProgressDialog* dialog = Dialog()) dialog->Bar()->setProperty("step", step);
}

GAUGE_EXPORT int progr_checkcancel(void) {
  PumpMessages();
  GaugeState& state = State();
  int cancel = state.cancel;
  state.cancel = 0;
  return cancel;
}
