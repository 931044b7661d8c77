// The Create a New VEC Image dialog.
#include "view/dialogs/new_image_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "vector/vec_image.h"
#include "view/dialogs/dialog_support.h"

namespace {

// The document keeps its size in 16 bits; a larger size would wrap.
constexpr double kMaxSide = 65535;
constexpr int kMaxResolution = 65535;

// Halves go up: 480.5 gives 481. Values beyond int are held at its limits, because converting them
// directly would be undefined.
int RoundHalfUp(double value) {
  double rounded = std::floor(value + 0.5);
  // The negated comparison also catches NaN, for which every ordering test is false; it gives the
  // smallest int.
  if (!(rounded > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(rounded < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(rounded);
}

}  // namespace

// The start values are built on the first call, so the default colours are those in force at that
// moment. Callers get the one shared object and may assign to it.
NewImageValues& NewImageDefaults() {
  static NewImageValues defaults = [] {
    NewImageValues values;
    values.colors = CVecImage::DefaultColors();
    return values;
  }();
  return defaults;
}

// The factors are 1 / 25.4 and 1 / 2.54. At 300 dpi a millimeter is 11.81 pixels and a centimeter
// 118.11. An unknown unit counts as pixels. A dpi of 0 gives 0 for the other units, so callers
// that divide by the result must exclude it.
double PixelsPerUnit(int units, double dpi) {
  switch (units) {
    case NewImageValues::kInches:
      return dpi;
    case NewImageValues::kMillimeters:
      return dpi * 0.03937007874015748;
    case NewImageValues::kCentimeters:
      return dpi * 0.39370078740157477;
    default:
      return 1;
  }
}

NewImagePixelSize NewImagePixels(const NewImageValues& values) {
  double f = PixelsPerUnit(values.units, values.resolution);
  return {RoundHalfUp(f * values.width), RoundHalfUp(f * values.height)};
}

CNewImageDialog::CNewImageDialog(const NewImageValues& values, QWidget* parent)
    : QDialog(parent), m_values(values) {
  setWindowTitle(QStringLiteral("Create a New VEC Image"));
  m_width = new QLineEdit(QString::number(values.width, 'g', 10), this);
  m_width->setObjectName(QStringLiteral("width"));
  m_height = new QLineEdit(QString::number(values.height, 'g', 10), this);
  m_height->setObjectName(QStringLiteral("height"));
  m_units = new QComboBox(this);
  m_units->setObjectName(QStringLiteral("units"));
  m_units->addItems({QStringLiteral("pixels"), QStringLiteral("inches"),
                     QStringLiteral("millimeters"), QStringLiteral("centimeters")});
  m_units->setCurrentIndex(values.units >= 0 && values.units < 4 ? values.units : 0);
  m_resolution = new QLineEdit(QString::number(values.resolution), this);
  m_resolution->setObjectName(QStringLiteral("resolution"));
  auto* colors = new QPushButton(QStringLiteral("VEC Colors..."), this);
  colors->setObjectName(QStringLiteral("vecColors"));
  // Otherwise this button could become the default while it has the focus, and Enter would open
  // the colours instead of pressing OK.
  colors->setAutoDefault(false);
  // The colours go straight into m_values, unlike the fields, which are read only on OK. They
  // reach the caller only if this dialog is accepted too.
  connect(colors, &QPushButton::clicked, this,
          [this] { CVecColorsDialog::Run(m_values.colors, this); });

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Width:"), m_width);
  form->addRow(QStringLiteral("Height:"), m_height);
  form->addRow(QStringLiteral("Units:"), m_units);
  form->addRow(QStringLiteral("Resolution (dpi):"), m_resolution);
  form->addRow(QString(), colors);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CNewImageDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void CNewImageDialog::accept() {
  // The resolution is checked before the sizes because their limit in inches or millimeters
  // depends on it.
  std::optional<int> resolution = dialogs::IntegerIn(*m_resolution, 0, kMaxResolution);
  if (!resolution) {
    dialogs::ShowIntegerRangeMessage(*m_resolution, 0, kMaxResolution);
    return;
  }
  // This copy brings along the colours already chosen; m_values itself changes only once all
  // checks have passed.
  NewImageValues values = m_values;
  values.units = m_units->currentIndex();
  // An entry of 0 … 9 is raised to 10 without a message. This also keeps the divisor of the size
  // limit above zero.
  values.resolution = std::max(*resolution, kMinResolution);
  // The size must give an image of 1 … 65535 pixels a side; the limit is
  // told in the chosen unit.
  const double maxInUnits = kMaxSide / PixelsPerUnit(values.units, values.resolution);
  for (QLineEdit* edit : {m_width, m_height}) {
    std::optional<double> size = dialogs::NumberIn(*edit, 0, maxInUnits);
    if (!size) {
      // The limit is cut to thousandths so that the number shown is not above the real one. For
      // centimeters at 200 dpi, 832.2945 is told as 832.294.
      dialogs::ShowNumberRangeMessage(*edit, 0, std::floor(maxInUnits * 1000) / 1000);
      return;
    }
    (edit == m_width ? values.width : values.height) = *size;
  }
  NewImagePixelSize pixels = NewImagePixels(values);
  // A size above zero can still round to no pixels: 0.2 pixels give 0, while 0.5 give 1. The
  // message then names one pixel in the chosen unit as the lower limit, and width comes first if
  // both are too small.
  if (pixels.width < 1 || pixels.height < 1) {
    QLineEdit* edit = pixels.width < 1 ? m_width : m_height;
    dialogs::ShowNumberRangeMessage(*edit, 1 / PixelsPerUnit(values.units, values.resolution),
                                    std::floor(maxInUnits * 1000) / 1000);
    return;
  }
  m_values = values;
  QDialog::accept();
}

bool CNewImageDialog::Run(NewImageValues& values, QWidget* parent) {
  CNewImageDialog dialog(values, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  values = dialog.Values();
  return true;
}

bool RunNewImageDialog(QWidget* parent, NewImageValues* accepted) {
  // Works on a copy, so Cancel leaves both the defaults and the default colours of new images as
  // they were.
  NewImageValues values = NewImageDefaults();
  if (!CNewImageDialog::Run(values, parent)) return false;
  NewImageDefaults() = values;
  CVecImage::SetDefaultColors(values.colors);
  if (accepted) *accepted = values;
  return true;
}
