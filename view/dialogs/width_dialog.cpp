// The Setting width dialog.
#include "view/dialogs/width_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "view/dialogs/dialog_support.h"

// Asks for a line width and hands it back only when it is a valid integer. Run shows the dialog
// modally; OK goes through the overridden accept, which checks the text and stores it in m_value
// before the dialog may close, and Run then copies that value to the caller.
CWidthDialog::CWidthDialog(int width, QWidget* parent) : QDialog(parent), m_value(width) {
  setWindowTitle(QStringLiteral("Setting width"));
  auto* label = new QLabel(QStringLiteral("Enter new current drawing width:"), this);
  m_edit = new QLineEdit(QString::number(width), this);
  m_edit->setObjectName(dialogs::IdName(1008));
  m_edit->setFixedWidth(48);
  auto* upDown = new dialogs::CUpDown(*m_edit, kMinWidth, kMaxWidth, this);
  upDown->setObjectName(dialogs::IdName(1009));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CWidthDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* field = new QHBoxLayout;
  field->addWidget(m_edit);
  field->addWidget(upDown);
  field->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addLayout(field);
  layout->addWidget(buttons);
  m_edit->selectAll();
}

void CWidthDialog::accept() {
  std::optional<int> value = dialogs::IntegerIn(*m_edit, kMinWidth, kMaxWidth);
  // Returning without QDialog::accept keeps the modal loop running, so 31 brings up the message
  // and the user can correct it; m_value still holds the earlier width.
  if (!value) {
    dialogs::ShowIntegerRangeMessage(*m_edit, kMinWidth, kMaxWidth);
    return;
  }
  m_value = *value;
  QDialog::accept();
}

bool CWidthDialog::Run(int& width, QWidget* parent) {
  CWidthDialog dialog(width, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  width = dialog.Value();
  return true;
}

// The lower bound is 1 rather than kMinWidth, because the dialog accepts 0: 0 becomes 1, 31
// becomes 30.
int ClampedDrawingWidth(int width) { return std::clamp(width, 1, CWidthDialog::kMaxWidth); }
