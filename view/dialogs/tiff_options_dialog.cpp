// The TIFF Options dialog.
#include "view/dialogs/tiff_options_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "view/dialogs/jpeg_options_dialog.h"

// Shows the TIFF write options in a modal dialog and hands them back once the user presses OK. The
// constructor fills the controls, Values() reads them into a new options object, and Run joins the
// two, overwriting the caller's settings only after OK. Radio button ids and list rows equal the
// stored numbers, so both directions work without a lookup table.
CTiffOptionsDialog::CTiffOptionsDialog(const raster::TiffWriteOptions& options, int bpp,
                                       QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("TIFF Options"));
  m_strips = new QButtonGroup(this);
  auto* strips = new QHBoxLayout;
  const char* stripTexts[] = {"8 K", "16 K", "32 K"};
  for (int i = 0; i < 3; ++i) {
    auto* radio = new QRadioButton(QString::fromUtf8(stripTexts[i]), this);
    // Shifting 8 by 0, 1 and 2 gives the names strip8K, strip16K and strip32K.
    radio->setObjectName(QStringLiteral("strip%1K").arg(8 << i));
    m_strips->addButton(radio, i);
    strips->addWidget(radio);
  }
  // button() returns null for an id outside 0 to 2; the 16 K button, id 1, is then checked
  // instead.
  QAbstractButton* strip = m_strips->button(options.stripChoice);
  (strip ? strip : m_strips->button(1))->setChecked(true);

  m_compression = new QComboBox(this);
  m_compression->setObjectName(QStringLiteral("compression"));
  const int choices = bpp > 1 ? raster::kTiffGrayChoiceCount : raster::kTiffChoiceCount;
  // Rows are added in the order of the enum values from 0, which lets Values() cast the row
  // straight back.
  for (int i = 0; i < choices; ++i) {
    m_compression->addItem(
        QString::fromUtf8(raster::TiffChoiceText(static_cast<raster::TiffCompressionChoice>(i))));
  }
  const int current = static_cast<int>(options.compression);
  // A choice beyond a grayscale image's shorter list falls back to row 0, and OK then stores that
  // row in place of the earlier choice.
  m_compression->setCurrentIndex(current >= 0 && current < choices ? current : 0);

  m_inverted = new QCheckBox(this);
  m_inverted->setObjectName(QStringLiteral("saveInverted"));
  m_inverted->setChecked(options.saveInverted);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Strip size:"), strips);
  form->addRow(QStringLiteral("Compression:"), m_compression);
  form->addRow(QStringLiteral("Save inverted:"), m_inverted);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

raster::TiffWriteOptions CTiffOptionsDialog::Values() const {
  raster::TiffWriteOptions options;
  // checkedId() is -1 when no button is checked, which maps to the same 16 K default as in the
  // constructor.
  options.stripChoice = m_strips->checkedId() < 0 ? 1 : m_strips->checkedId();
  options.compression = static_cast<raster::TiffCompressionChoice>(m_compression->currentIndex());
  options.saveInverted = m_inverted->isChecked();
  return options;
}

bool CTiffOptionsDialog::Run(raster::TiffWriteOptions& settings, int bpp) {
  CTiffOptionsDialog dialog(settings, bpp, QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.Values();
  return true;
}

raster::SaveRasterDialogs SaveRasterDialogsForGui() {
  // The entries are matched by position: TIFF first, then JPEG.
  return {&CTiffOptionsDialog::Run, &CJpegOptionsDialog::Run};
}
