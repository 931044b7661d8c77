// The installer's main window and dialogs.
#include "setup/setup_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/messages.h"
#include "setup/setup_texts.h"

namespace setup {
namespace {

// The main window's vertical ramp: black at the bottom row, bright blue at
// the top, one of 256 blue levels per band of rows.
class MainWindow : public QWidget {
 public:
  MainWindow() {
    setObjectName("LumoSetup");
    setWindowTitle(texts::kCaption);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The height is a divisor below, so it must not be zero.
    const int height = std::max(1, this->height());
    // The ramp is one pixel wide; drawImage stretches it over the whole window width.
    QImage ramp(1, height, QImage::Format_RGB32);
    for (int row = 0; row < height; ++row) {
      int above = height - 1 - row;  // rows above the bottom edge
      // With a height of 512 the bottom row gives 0. The top row gives 511 * 256 / 512 = 255,
      // which the next line lowers to 254.
      int level = above * 256 / height;
      if (level != 0) level -= 1;
      ramp.setPixel(0, row, qRgb(0, 0, level));
    }
    QPainter painter(this);
    painter.drawImage(rect(), ramp);
    QFont title("Arial");
    title.setItalic(true);
    title.setPointSize(40);
    painter.setFont(title);
    painter.setPen(QColor(255, 255, 0));
    // drawText takes the baseline, so adding the ascent puts the top of the font 4 pixels below
    // the window's edge.
    painter.drawText(QPoint(8, QFontMetrics(title).ascent() + 4), "Lumo Works 4.5");
  }
};

// Dialogs are centred in the work area of the screen, as the progress
// window is, whether or not a window manager places them.
int RunCentred(QDialog& dialog) {
  // The size must be settled before centring, since the position is worked out from it. On a work
  // area 1920 wide starting at 0, a dialog 400 wide goes to x = 760.
  dialog.adjustSize();
  if (QScreen* screen = dialog.screen()) {
    const QRect work = screen->availableGeometry();
    dialog.move(work.x() + (work.width() - dialog.width()) / 2,
                work.y() + (work.height() - dialog.height()) / 2);
  }
  return dialog.exec();
}

// The caller owns the returned dialog and puts it in a unique_ptr. The owner is also its Qt
// parent, but deleting the dialog first removes it from that parent, so it is not deleted twice.
QDialog* NewDialog(QWidget* owner, const char* id, const char* caption) {
  auto* dialog = new QDialog(owner);
  dialog->setObjectName(id);
  dialog->setWindowTitle(caption);
  // The dialog must survive closing: its edit fields are read after exec returns, and the
  // unique_ptr deletes it later.
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  return dialog;
}

QDialogButtonBox* Buttons(QDialog* dialog, const char* rejectText) {
  auto* box = new QDialogButtonBox(dialog);
  QPushButton* ok = box->addButton(QDialogButtonBox::Ok);
  ok->setObjectName("1");
  ok->setDefault(true);
  QPushButton* reject = box->addButton(rejectText, QDialogButtonBox::RejectRole);
  reject->setObjectName("2");
  // accept is virtual, so for the destination dialog this connection reaches its own override,
  // which may refuse to close.
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

// The box has a single button, so the answer is Ok however the user closes it.
platform::Answer ShowQtMessage(const platform::MessageRequest& request) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(request.caption));
  box.setText(QString::fromStdString(request.text));
  switch (request.icon) {
    case platform::Icon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case platform::Icon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case platform::Icon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case platform::Icon::Exclamation:
      box.setIcon(QMessageBox::Warning);
      break;
    case platform::Icon::None:
      break;
  }
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
  return platform::Answer::Ok;
}

}  // namespace

// The window is returned hidden, and the caller shows it. QApplication must already exist, as for
// every widget.
std::unique_ptr<QWidget> CreateMainWindow() {
  auto window = std::make_unique<MainWindow>();
  // Without a window manager a maximised window keeps its size, so it is
  // given the work area first.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    window->setGeometry(screen->availableGeometry());
  }
  return window;
}

void QtSetupUi::Repaint() {
  // repaint draws at once instead of waiting for the event loop, so the window is refreshed even
  // while a long step keeps the loop from running.
  if (m_main) m_main->repaint();
}

bool QtSetupUi::Welcome() {
  std::unique_ptr<QDialog> dialog(NewDialog(m_main, "105", texts::kCaption));
  auto* layout = new QVBoxLayout(dialog.get());
  auto* icon = new QLabel(dialog.get());
  icon->setPixmap(dialog->style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32));
  layout->addWidget(icon);
  layout->addWidget(
      new QLabel("Welcome to the Setup of Lumo Works 4.5, the vectorizer of scanned line drawings.",
                 dialog.get()));
  layout->addWidget(
      new QLabel("Attention! It is strongly recommended that you exit all Windows "
                 "programs before running this Setup program.",
                 dialog.get()));
  layout->addWidget(Buttons(dialog.get(), "Exit"));
  // Closing the dialog with Esc or from its title bar rejects it too, so it counts as Exit.
  return RunCentred(*dialog) == QDialog::Accepted;
}

// The passed texts fill the fields at the start and are overwritten only on OK; after Exit both
// keep their old values.
bool QtSetupUi::UserInformation(std::string& name, std::string& organization) {
  std::unique_ptr<QDialog> dialog(NewDialog(m_main, "106", "User Information"));
  auto* layout = new QVBoxLayout(dialog.get());
  auto* nameEdit = new QLineEdit(QString::fromStdString(name), dialog.get());
  nameEdit->setObjectName("1005");
  // The limit counts QString's UTF-16 units, so the UTF-8 text handed back can be longer than 128
  // bytes.
  nameEdit->setMaxLength(128);
  auto* orgEdit = new QLineEdit(QString::fromStdString(organization), dialog.get());
  orgEdit->setObjectName("1006");
  orgEdit->setMaxLength(128);
  layout->addWidget(new QLabel("Your Name:", dialog.get()));
  layout->addWidget(nameEdit);
  layout->addWidget(new QLabel("Organization:", dialog.get()));
  layout->addWidget(orgEdit);
  layout->addWidget(Buttons(dialog.get(), "Exit"));
  if (RunCentred(*dialog) != QDialog::Accepted) return false;
  name = nameEdit->text().toStdString();
  organization = orgEdit->text().toStdString();
  return true;
}

namespace {

// Dialog 100, which creates the folder on OK and stays open when it cannot.
class DestinationDialog : public QDialog {
 public:
  // The choice and the callback are kept as references, so both must outlive the dialog.
  // Destination ensures this by running the dialog on its own stack.
  DestinationDialog(QWidget* owner, DestinationChoice& choice,
                    const std::function<bool(const DestinationChoice&)>& accept)
      : QDialog(owner), m_choice(choice), m_accept(accept) {
    setObjectName("100");
    setWindowTitle(texts::kCaption);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Enter the folder where LumoW32 program files will be placed:", this));
    m_folder = new QLineEdit(QString::fromStdString(choice.folder), this);
    m_folder->setObjectName("200");
    m_folder->setMaxLength(255);
    layout->addWidget(m_folder);
    m_samples = new QCheckBox("Copy Samples", this);
    m_samples->setObjectName("1001");
    m_samples->setChecked(choice.copySamples);
    layout->addWidget(m_samples);
    auto* space = new QGroupBox("Disk Free Space", this);
    auto* spaceLayout = new QVBoxLayout(space);
    // The file systems are read once, for the folder the dialog opens with. List rows and m_lines
    // share the same order, so a row number serves as an index into both.
    m_lines = FreeSpaceLines(choice.folder);
    m_list = new QListWidget(space);
    m_list->setObjectName("1002");
    for (const FreeSpaceLine& line : m_lines) m_list->addItem(QString::fromStdString(line.text));
    // Row 0 is the file system that holds the starting folder. Selecting it here emits no
    // itemClicked, so the folder text stays untouched.
    if (!m_lines.empty()) m_list->setCurrentRow(0);
    spaceLayout->addWidget(m_list);
    layout->addWidget(space);
    auto* needed = new QHBoxLayout;
    needed->addWidget(new QLabel("Necessary for setup:", this));
    m_needed = new QLineEdit(QString::fromStdString(NecessarySpaceText(choice.copySamples)), this);
    m_needed->setObjectName("1004");
    m_needed->setReadOnly(true);
    needed->addWidget(m_needed);
    layout->addLayout(needed);
    layout->addWidget(Buttons(this, "Cancel"));

    connect(m_samples, &QCheckBox::toggled, this,
            [this](bool on) { m_needed->setText(QString::fromStdString(NecessarySpaceText(on))); });
    // A click moves the folder as currently typed, not the one the dialog opened with, to the
    // clicked file system. Only the text changes; nothing is created before OK.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
      int row = m_list->row(item);
      if (row < 0 || row >= static_cast<int>(m_lines.size())) return;
      m_folder->setText(QString::fromStdString(
          MoveToMountPoint(m_folder->text().toStdString(), m_lines, m_lines[row].mountPoint)));
    });
  }

  // The callback runs before anything is stored. If it returns false, the dialog stays open with
  // the user's entries and m_choice is unchanged; otherwise the choice is stored first and the
  // dialog then closes as accepted.
  void accept() override {
    DestinationChoice chosen{m_folder->text().toStdString(), m_samples->isChecked()};
    if (!m_accept(chosen)) return;
    m_choice = chosen;
    QDialog::accept();
  }

 private:
  DestinationChoice& m_choice;
  const std::function<bool(const DestinationChoice&)>& m_accept;
  std::vector<FreeSpaceLine> m_lines;
  // These widgets are children of the dialog, which deletes them; the pointers only give the
  // handlers access.
  QLineEdit* m_folder;
  QCheckBox* m_samples;
  QListWidget* m_list;
  QLineEdit* m_needed;
};

}  // namespace

bool QtSetupUi::Destination(DestinationChoice& choice,
                            const std::function<bool(const DestinationChoice&)>& accept) {
  DestinationDialog dialog(m_main, choice, accept);
  return RunCentred(dialog) == QDialog::Accepted;
}

// The name comes in as the suggestion and is replaced only on OK. An empty entry is passed on as
// it is, so the caller has to deal with it.
bool QtSetupUi::ProgramGroup(std::string& name) {
  std::unique_ptr<QDialog> dialog(NewDialog(m_main, "101", texts::kCaption));
  auto* layout = new QVBoxLayout(dialog.get());
  layout->addWidget(new QLabel("Enter the name of the LumoW32", dialog.get()));
  layout->addWidget(new QLabel("program group:", dialog.get()));
  auto* edit = new QLineEdit(QString::fromStdString(name), dialog.get());
  edit->setObjectName("201");
  edit->setMaxLength(63);
  layout->addWidget(edit);
  layout->addWidget(Buttons(dialog.get(), "Cancel"));
  if (RunCentred(*dialog) != QDialog::Accepted) return false;
  name = edit->text().toStdString();
  return true;
}

void QtSetupUi::Finished() {
  // The main window is brought to the front first, so that the closing message appears over it.
  // Without a main window the dialog is still shown, with no parent.
  if (m_main) {
    m_main->raise();
    m_main->activateWindow();
  }
  std::unique_ptr<QDialog> dialog(NewDialog(m_main, "102", texts::kCaption));
  auto* layout = new QVBoxLayout(dialog.get());
  layout->addWidget(new QLabel("The program setup is", dialog.get()));
  layout->addWidget(new QLabel("successfully finished.", dialog.get()));
  auto* ok = new QPushButton("OK", dialog.get());
  ok->setObjectName("101");
  ok->setDefault(true);
  QObject::connect(ok, &QPushButton::clicked, dialog.get(), &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignCenter);
  // The result is ignored, because OK and closing the dialog mean the same here.
  RunCentred(*dialog);
}

// From this call on, ShowQtMessage answers the platform's message requests. It opens a
// QMessageBox, so QApplication must exist before the first message; main creates it just before
// calling this.
void InstallQtMessageBoxes() { platform::SetMessageResponder(ShowQtMessage); }

}  // namespace setup
