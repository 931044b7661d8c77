// The About box.
#include "view/dialogs/about_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

// Builds the whole box in its constructor: icon and texts side by side, the button below. Nothing
// is kept in members; the widgets belong to the dialog through their parent, and OK closes it
// through accept.
CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("About Lumo"));
  auto* icon = new QLabel(this);
  QIcon appIcon = QApplication::windowIcon();
  if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(48, 48));
  // The version set on the application wins; the compiled-in one fills in only when that is empty,
  // so the line is not left without a number for want of the application's setting.
  const QString version = QApplication::applicationVersion().isEmpty()
                              ? QStringLiteral(LUMO_VERSION)
                              : QApplication::applicationVersion();
  auto* name = new QLabel(QStringLiteral("Lumo Version %1").arg(version), this);
  name->setObjectName(QStringLiteral("version"));
  auto* text = new QLabel(QStringLiteral("Raster to vector conversion of scanned line drawings\n"
                                         "Copyright \u00A9 Marlow Tessera Works"),
                          this);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* texts = new QVBoxLayout;
  texts->addWidget(name);
  texts->addWidget(text);
  auto* row = new QHBoxLayout;
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}
