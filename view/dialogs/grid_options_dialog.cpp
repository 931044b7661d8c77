// The Grid options dialog.
#include "view/dialogs/grid_options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "view/dialogs/dialog_support.h"
#include "view/dialogs/new_image_dialog.h"

namespace {

// The up-downs step the edits' integers in 0 … 32767; held for 3 seconds
// they step by 10.
constexpr int kUpDownMax = 32767;
constexpr int kAccelerateAfterMs = 3000;
constexpr int kFastStep = 10;

// Keeps up to ten significant digits and no trailing zeros: 10.0 shows as 10, a third as
// 0.3333333333. OK and a change of units read the text back, not the double, so digits beyond the
// tenth are lost.
QString StepText(double step) { return QString::number(step, 'g', 10); }

}  // namespace

// A resolution of 0 becomes 300, because UnitsChanged divides by a factor made from it. The units
// signal is connected last, so filling the controls here does not run the conversion.
CGridOptionsDialog::CGridOptionsDialog(const GridOptions& options, unsigned dpi, QWidget* parent)
    : QDialog(parent), m_values(options), m_dpi(dpi == 0 ? 300 : dpi) {
  setWindowTitle(QStringLiteral("Grid options"));
  auto* steps = new QGroupBox(QStringLiteral("Grid Steps"), this);
  m_stepX = new QLineEdit(steps);
  m_stepX->setObjectName(dialogs::IdName(1035));
  m_stepY = new QLineEdit(steps);
  m_stepY->setObjectName(dialogs::IdName(1036));
  auto* upDownX = new dialogs::CUpDown(*m_stepX, 0, kUpDownMax, steps);
  upDownX->setObjectName(dialogs::IdName(1001));
  upDownX->SetAcceleration(kAccelerateAfterMs, kFastStep);
  auto* upDownY = new dialogs::CUpDown(*m_stepY, 0, kUpDownMax, steps);
  upDownY->setObjectName(dialogs::IdName(1003));
  upDownY->SetAcceleration(kAccelerateAfterMs, kFastStep);
  m_units = new QComboBox(steps);
  m_units->setObjectName(dialogs::IdName(1037));
  m_units->addItems({QStringLiteral("pixels"), QStringLiteral("inches"),
                     QStringLiteral("millimeters"), QStringLiteral("centimeters")});
  // m_shownUnits is the unit the texts stand in, from which UnitsChanged converts. An index
  // outside 0 … 3, such as 7, shows as pixels with the step numbers unchanged.
  m_shownUnits = options.units >= 0 && options.units < 4 ? options.units : 0;
  m_units->setCurrentIndex(m_shownUnits);
  ShowSteps(options.stepX, options.stepY);
  auto* stepGrid = new QGridLayout(steps);
  stepGrid->addWidget(new QLabel(QStringLiteral("Horizontal:"), steps), 0, 0);
  stepGrid->addWidget(m_stepX, 0, 1);
  stepGrid->addWidget(upDownX, 0, 2);
  stepGrid->addWidget(new QLabel(QStringLiteral("Vertical:"), steps), 1, 0);
  stepGrid->addWidget(m_stepY, 1, 1);
  stepGrid->addWidget(upDownY, 1, 2);
  stepGrid->addWidget(m_units, 2, 0, 1, 3);

  auto* angles = new QGroupBox(QStringLiteral("Angle Step"), this);
  m_angles = new QButtonGroup(this);
  auto* angleLayout = new QVBoxLayout(angles);
  const struct {
    int id;
    const char* text;
    int k;
  } angleButtons[] = {{1038, "15\u00B0", 1}, {1039, "45\u00B0", 3}, {1040, "90\u00B0", 6}};
  // A button's id in the group is the angle step itself, in multiples of 15° (3 × 15° = 45°), so
  // accept() can store checkedId() directly.
  for (const auto& button : angleButtons) {
    auto* radio = new QRadioButton(QString::fromUtf8(button.text), angles);
    radio->setObjectName(dialogs::IdName(button.id));
    m_angles->addButton(radio, button.k);
    angleLayout->addWidget(radio);
  }
  // A step other than 1 or 3 selects 90°, so 2 becomes 6. That also keeps the lookup below on an
  // id that was added; button() returns null for an unknown one.
  const int k = options.angleStep == 1 ? 1 : options.angleStep == 3 ? 3 : 6;
  m_angles->button(k)->setChecked(true);

  m_snap = new QCheckBox(QStringLiteral("Snap to Grid"), this);
  m_snap->setObjectName(dialogs::IdName(1041));
  m_snap->setChecked(options.snapToGrid);
  m_ortho = new QCheckBox(QStringLiteral("Ortho Mode"), this);
  m_ortho->setObjectName(dialogs::IdName(1042));
  m_ortho->setChecked(options.orthoMode);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CGridOptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* checks = new QVBoxLayout;
  checks->addWidget(angles);
  checks->addWidget(m_snap);
  checks->addWidget(m_ortho);
  auto* row = new QHBoxLayout;
  row->addWidget(steps);
  row->addLayout(checks);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);

  connect(m_units, &QComboBox::currentIndexChanged, this, [this](int units) {
    // Qt reports index -1 when a combo box has no current item, which is not a unit to convert to.
    if (units >= 0) UnitsChanged(units);
  });
}

void CGridOptionsDialog::ShowSteps(double stepX, double stepY) {
  m_stepX->setText(StepText(stepX));
  m_stepY->setText(StepText(stepY));
}

// Multiplies each text by the old unit's pixels over the new unit's. At 300 dpi, 2 inches become
// 600 pixels (300 / 1), and those become 5.08 centimeters (1 / 118.11).
void CGridOptionsDialog::UnitsChanged(int units) {
  // The grid stays the same in image pixels. Steps that cannot be read are
  // left as they stand for OK to refuse.
  const double factor = PixelsPerUnit(m_shownUnits, m_dpi) / PixelsPerUnit(units, m_dpi);
  for (QLineEdit* edit : {m_stepX, m_stepY}) {
    std::optional<double> step = dialogs::NumberIn(*edit, 0, kMaxStep);
    if (step) edit->setText(StepText(*step * factor));
  }
  // Set only after the conversion, whose factor needs the unit the texts had before.
  m_shownUnits = units;
}

// Collects into a copy and assigns m_values only when both steps are valid. A refused step returns
// without QDialog::accept(), so the dialog stays open and Values() is unchanged.
void CGridOptionsDialog::accept() {
  GridOptions values = m_values;
  // The horizontal step is checked first and the first bad field ends the check, so one message
  // shows at a time. A step of 0 is in range.
  for (QLineEdit* edit : {m_stepX, m_stepY}) {
    std::optional<double> step = dialogs::NumberIn(*edit, 0, kMaxStep);
    if (!step) {
      dialogs::ShowNumberRangeMessage(*edit, 0, kMaxStep);
      return;
    }
    (edit == m_stepX ? values.stepX : values.stepY) = *step;
  }
  // The index is the unit because the items were added in the order of GridOptions::units.
  values.units = m_units->currentIndex();
  values.angleStep = m_angles->checkedId();
  values.snapToGrid = m_snap->isChecked();
  values.orthoMode = m_ortho->isChecked();
  m_values = values;
  QDialog::accept();
}

bool CGridOptionsDialog::Run(GridOptions& options, unsigned dpi, QWidget* parent) {
  CGridOptionsDialog dialog(options, dpi, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  options = dialog.Values();
  return true;
}
