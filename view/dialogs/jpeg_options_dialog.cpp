// The JPEG Options dialog.
#include "view/dialogs/jpeg_options_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

// Edits a JPEG quality and a choice of baseline format, with the quality on a slider and in a
// number field that follow each other. The slider holds the value that counts: valid text moves
// it, other text leaves it, and Values() reads it. Each handler sets m_updating while it changes
// the other control, so that the change does not echo back. Both signals are connected after the
// controls have their starting values.
CJpegOptionsDialog::CJpegOptionsDialog(const raster::JpegWriteOptions& options, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("JPEG Options"));
  // A stored quality outside the range is pulled to its nearest end, 150 to 100, so slider and
  // field start out equal.
  const int quality = std::clamp(options.quality, 0, 100);

  auto* qualityGroup = new QGroupBox(QStringLiteral("Quality Factor"), this);
  m_slider = new QSlider(Qt::Horizontal, qualityGroup);
  m_slider->setObjectName(QStringLiteral("qualitySlider"));
  m_slider->setRange(0, 100);
  m_slider->setTickInterval(10);
  m_slider->setTickPosition(QSlider::TicksBelow);
  m_slider->setPageStep(10);
  m_slider->setValue(quality);
  m_quality = new QLineEdit(QString::number(quality), qualityGroup);
  m_quality->setObjectName(QStringLiteral("quality"));
  // The validator restrains typing only. setText() goes past it and a field being edited can be
  // empty, so the textChanged handler checks the number itself.
  m_quality->setValidator(new QIntValidator(0, 100, m_quality));
  m_quality->setFixedWidth(48);
  auto* grid = new QGridLayout(qualityGroup);
  grid->addWidget(new QLabel(QStringLiteral("Low quality\n(Small file)"), qualityGroup), 0, 0);
  grid->addWidget(m_slider, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("High quality\n(Large file)"), qualityGroup), 0, 2);
  grid->addWidget(m_quality, 1, 1, Qt::AlignHCenter);

  auto* formatGroup = new QGroupBox(QStringLiteral("Format Options"), this);
  m_standard = new QRadioButton(QStringLiteral("Baseline Standard"), formatGroup);
  m_standard->setObjectName(QStringLiteral("baselineStandard"));
  m_optimized = new QRadioButton(QStringLiteral("Baseline Optimized"), formatGroup);
  m_optimized->setObjectName(QStringLiteral("baselineOptimized"));
  (options.optimized ? m_optimized : m_standard)->setChecked(true);
  auto* formats = new QVBoxLayout(formatGroup);
  formats->addWidget(m_standard);
  formats->addWidget(m_optimized);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(qualityGroup);
  layout->addWidget(formatGroup);
  layout->addWidget(buttons);

  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    // Set while the field is moving the slider. Without this return the field would be rewritten
    // during typing: "07" would turn into "7" under the cursor.
    if (m_updating) return;
    m_updating = true;
    m_quality->setText(QString::number(value));
    m_updating = false;
  });
  connect(m_quality, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool ok = false;
    int value = text.toInt(&ok);
    // Empty, non-numeric or out-of-range text leaves the slider at the last valid quality. After
    // 95, the text "950" still yields 95.
    if (m_updating || !ok || value < 0 || value > 100) return;
    m_updating = true;
    m_slider->setValue(value);
    m_updating = false;
  });
}

raster::JpegWriteOptions CJpegOptionsDialog::Values() const {
  raster::JpegWriteOptions options;
  options.quality = m_slider->value();
  // Radio buttons with the same parent exclude each other, so asking one of the two is enough.
  options.optimized = m_optimized->isChecked();
  return options;
}

bool CJpegOptionsDialog::Run(raster::JpegWriteOptions& settings) {
  CJpegOptionsDialog dialog(settings, QApplication::activeWindow());
  // Cancel returns before the assignment, so the caller's settings keep their values.
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.Values();
  return true;
}
