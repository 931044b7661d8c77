// The Binarization dialog.
#include "view/dialogs/binarize_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "raster/threshold.h"
#include "view/dialogs/dialog_support.h"

QImage ReducedGrayPicture(raster::CRasterImage& image, int maxSide) {
  const std::uint32_t width = image.Width();
  const std::uint32_t height = image.Height();
  if (width == 0 || height == 0 || maxSide <= 0) return {};
  const std::uint32_t side = static_cast<std::uint32_t>(maxSide);
  const std::uint32_t step =
      std::max<std::uint32_t>(1, std::max((width + side - 1) / side, (height + side - 1) / side));
  const int columns = static_cast<int>((width + step - 1) / step);
  const int rows = static_cast<int>((height + step - 1) / step);
  QImage picture(columns, rows, QImage::Format_Grayscale8);
  std::vector<std::uint8_t> row(std::max(image.RowBufferBytes(), image.RowBytes()) + 1);
  const int bpp = image.Bpp();
  for (int r = 0; r < rows; ++r) {
    if (!image.ReadRow(static_cast<std::uint32_t>(r) * step, row.data())) return {};
    std::uint8_t* out = picture.scanLine(r);
    for (int c = 0; c < columns; ++c) {
      std::size_t x = static_cast<std::size_t>(c) * step;
      std::uint8_t value;
      if (bpp == 8) {
        value = row[x];
      } else if (bpp == 4) {
        int level = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
        value = static_cast<std::uint8_t>(17 * level);
      } else {
        value = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
      }
      out[c] = value;
    }
  }
  return picture;
}

CBinarizeDialog::CBinarizeDialog(const BinarizeValues& values, raster::CRasterImage* image,
                                 QWidget* parent)
    : QDialog(parent), m_values(values) {
  setWindowTitle(QStringLiteral("Binarization"));
  m_values.threshold = std::clamp(m_values.threshold, 0, 255);
  if (image) m_gray = ReducedGrayPicture(*image, kPreviewSide);

  auto* label = new QLabel(QStringLiteral("Binarization threshold:"), this);
  m_edit = new QLineEdit(QString::number(m_values.threshold), this);
  m_edit->setObjectName(QStringLiteral("threshold"));
  m_edit->setMaxLength(3);
  m_edit->setFixedWidth(48);
  auto* upDown = new dialogs::CUpDown(*m_edit, 0, 255, this);
  upDown->setObjectName(QStringLiteral("thresholdUpDown"));
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setObjectName(QStringLiteral("thresholdSlider"));
  m_slider->setRange(0, 255);
  m_slider->setPageStep(16);
  m_slider->setValue(m_values.threshold);
  m_picture = new QLabel(this);
  m_picture->setObjectName(QStringLiteral("preview"));
  m_picture->setAlignment(Qt::AlignCenter);
  m_picture->setMinimumSize(m_gray.isNull() ? QSize(0, 0) : m_gray.size());
  m_picture->setVisible(!m_gray.isNull());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

  auto* field = new QHBoxLayout;
  field->addWidget(label);
  field->addWidget(m_edit);
  field->addWidget(upDown);
  field->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(field);
  layout->addWidget(m_slider);
  layout->addWidget(m_picture, 1);
  layout->addWidget(buttons);

  connect(m_edit, &QLineEdit::textChanged, this, [this] { EditChanged(); });
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    if (!m_updating) m_edit->setText(QString::number(value));
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  RedrawPreview();
}

void CBinarizeDialog::EditChanged() {
  if (m_updating) return;
  // An empty field is a value still being typed; anything else that is not
  // an integer of the range is refused and the threshold stays.
  if (m_edit->text().trimmed().isEmpty()) return;
  std::optional<int> value = dialogs::IntegerIn(*m_edit, 0, 255);
  if (!value) {
    dialogs::ShowIntegerRangeMessage(*m_edit, 0, 255);
    return;
  }
  SetThreshold(*value);
}

void CBinarizeDialog::SetThreshold(int threshold) {
  m_values.threshold = threshold;
  m_updating = true;
  m_slider->setValue(threshold);
  m_updating = false;
  RedrawPreview();
  if (m_changed) m_changed(threshold);
}

void CBinarizeDialog::RedrawPreview() {
  if (m_gray.isNull()) return;
  m_preview = QImage(m_gray.size(), QImage::Format_Grayscale8);
  const int threshold = m_values.threshold;
  for (int y = 0; y < m_gray.height(); ++y) {
    const std::uint8_t* in = m_gray.constScanLine(y);
    std::uint8_t* out = m_preview.scanLine(y);
    for (int x = 0; x < m_gray.width(); ++x) out[x] = in[x] < threshold ? 0 : 255;
  }
  m_picture->setPixmap(QPixmap::fromImage(m_preview));
}

bool CBinarizeDialog::Run(raster::CRasterImage* image, QWidget* parent,
                          const std::function<void()>& repaintView) {
  CBinarizeDialog dialog({raster::BinThreshold()}, image, parent);
  dialog.SetThresholdChanged([&repaintView](int threshold) {
    raster::SetBinThreshold(static_cast<std::uint8_t>(threshold));
    if (repaintView) repaintView();
  });
  raster::SetThresholdPreview(true);
  if (repaintView) repaintView();
  const bool accepted = dialog.exec() == QDialog::Accepted;
  raster::SetThresholdPreview(false);
  if (repaintView) repaintView();
  return accepted;
}
