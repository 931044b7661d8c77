// The Vectorization Options dialog.
#include "view/dialogs/vectorization_options_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

// Lets the user switch doubling on or off through one check box. Run measures the document, builds
// the dialog from the result and shows it modally; the caller's flag is written only after OK, so
// Cancel leaves it untouched. Values pairs the box's state with the permission given at
// construction.
CVectorizationOptionsDialog::CVectorizationOptionsDialog(const VectorizationOptionsValues& values,
                                                         QWidget* parent)
    : QDialog(parent), m_allowed(values.doubleSizeAllowed) {
  setWindowTitle(QStringLiteral("Vectorization Options"));
  m_doubleSize = new QCheckBox(QStringLiteral("Using double-size image"), this);
  m_doubleSize->setObjectName(QStringLiteral("doubleSize"));
  m_doubleSize->setChecked(values.doubleSize);
  m_doubleSize->setEnabled(values.doubleSizeAllowed);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_doubleSize);
  layout->addWidget(buttons);
}

VectorizationOptionsValues CVectorizationOptionsDialog::Values() const {
  return {m_doubleSize->isChecked(), m_allowed};
}

bool CVectorizationOptionsDialog::Run(bool& doubleSize, unsigned width, unsigned height,
                                      QWidget* parent) {
  // Both sides must pass the limit. 16383 doubles to 32766, while 16384 would give 32768, one past
  // the largest signed 16-bit value, so the box is then greyed.
  CVectorizationOptionsDialog dialog(
      {doubleSize, width <= kMaxDoubledSide && height <= kMaxDoubledSide}, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  doubleSize = dialog.Values().doubleSize;
  return true;
}
