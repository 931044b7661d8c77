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

#include "platform/bitmap.h"
#include "platform/image_dc.h"
#include "raster/threshold.h"
#include "view/dialogs/dialog_support.h"

namespace {

// The zoom index of the largest reduced copy whose longer side fits
// `maxSide`: −k draws copy k, 0 the image itself; the smallest copy when none fits.
int PreviewZoom(const raster::CRasterImage& image, std::uint32_t maxSide) {
  // Walks from the image itself (k = 0) towards the smaller copies and stops at the first that
  // fits. With longer sides of 2000, 700 and 250 and a maxSide of 320, copy 2 fits and the result
  // is −2.
  for (int k = 0; k <= image.CopyCount(); ++k) {
    const raster::ReducedCopy& copy = image.Copy(k);
    if (std::max(copy.columns, copy.rows) <= maxSide) return -k;
  }
  return -image.CopyCount();
}

// Blocks of step × step pixels, each black when any of its pixels is.
QImage DarkestOfBlocks(const QImage& picture, int step) {
  // Rounded up so that a partial block at the right or bottom edge still gets a pixel: 10 pixels
  // in steps of 4 make (10 + 3) / 4 = 3 columns, the last covering two.
  const int columns = (picture.width() + step - 1) / step;
  const int rows = (picture.height() + step - 1) / step;
  QImage reduced(columns, rows, QImage::Format_Grayscale8);
  // White is the neutral start for the minimum taken below; a new QImage's pixels are
  // uninitialised.
  reduced.fill(255);
  for (int y = 0; y < picture.height(); ++y) {
    const std::uint8_t* in = picture.constScanLine(y);
    std::uint8_t* out = reduced.scanLine(y / step);
    for (int x = 0; x < picture.width(); ++x) {
      out[x / step] = std::min(out[x / step], in[x]);
    }
  }
  return reduced;
}

}  // namespace

QImage ThresholdedPicture(raster::CRasterImage& image, int maxSide, int threshold) {
  // A maxSide of 0 would divide by zero in the block reduction, and a negative one would turn into
  // a huge unsigned limit that every copy fits.
  if (image.Width() == 0 || image.Height() == 0 || maxSide <= 0) return {};
  const int zoom = PreviewZoom(image, static_cast<std::uint32_t>(maxSide));
  const int width = static_cast<int>(image.ScaledWidth(zoom));
  const int height = static_cast<int>(image.ScaledHeight(zoom));
  platform::Bitmap drawn(width, height);
  {
    // The view's own preview mapping, for this threshold, just for this drawing.
    const bool previewWasOn = raster::ThresholdPreviewOn();
    // The preview flag and the threshold are program-wide and the view draws with them too, so
    // both are saved here and put back right after the drawing, before the failure return, which
    // therefore leaves them unchanged as well.
    const std::uint8_t thresholdWas = raster::BinThreshold();
    raster::SetThresholdPreview(true);
    raster::SetBinThreshold(static_cast<std::uint8_t>(std::clamp(threshold, 0, 255)));
    platform::ImageDc dc(drawn);
    int fullQuality = 1;
    const int drawnAny = image.Draw(dc, zoom, 0, 0, width - 1, height - 1, fullQuality);
    raster::SetBinThreshold(thresholdWas);
    raster::SetThresholdPreview(previewWasOn);
    if (!drawnAny) return {};
  }
  QImage picture(width, height, QImage::Format_Grayscale8);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* out = picture.scanLine(y);
    const std::uint32_t* in = drawn.Data() + static_cast<std::size_t>(y) * width;
    // Only the low byte of each 32-bit pixel is tested, and splitting at 128 leaves nothing but 0
    // and 255 in the result.
    for (int x = 0; x < width; ++x) out[x] = (in[x] & 0xFF) < 128 ? 0 : 255;
  }
  const int longer = std::max(width, height);
  if (longer <= maxSide) return picture;
  // The step is rounded up so the result surely fits: for 1000 pixels and a maxSide of 320 it is
  // 1319 / 320 = 4, giving 250 pixels, where a step of 3 would give 334.
  return DarkestOfBlocks(picture, (longer + maxSide - 1) / maxSide);
}

// The starting value is clamped first, so edit, slider and picture agree from the outset. Signals
// are connected only after the widgets have their values, so building the dialog reports no
// change. The edit is the one entry point for changes: the slider and the up-down control write
// text into it, and EditChanged takes it from there.
CBinarizeDialog::CBinarizeDialog(const BinarizeValues& values, raster::CRasterImage* image,
                                 QWidget* parent)
    : QDialog(parent), m_values(values), m_image(image) {
  setWindowTitle(QStringLiteral("Binarization"));
  m_values.threshold = std::clamp(m_values.threshold, 0, 255);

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
  m_picture->setVisible(m_image != nullptr);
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
    // While SetThreshold moves the slider, the text must not be written back, or typing "007"
    // would be rewritten to "7" under the cursor.
    if (!m_updating) m_edit->setText(QString::number(value));
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  RedrawPreview();
}

// Runs at every keystroke. Typing 300 accepts 3, then 30, and refuses 300 with a message; the
// threshold, slider and picture stay at 30, and so does Values() if OK follows.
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

// The picture is redrawn before the callback runs. That works although the callback is what
// updates the program's threshold in Run, because the picture is drawn with the dialog's own
// value.
void CBinarizeDialog::SetThreshold(int threshold) {
  m_values.threshold = threshold;
  m_updating = true;
  m_slider->setValue(threshold);
  m_updating = false;
  RedrawPreview();
  if (m_changed) m_changed(threshold);
}

void CBinarizeDialog::RedrawPreview() {
  if (!m_image) return;
  m_preview = ThresholdedPicture(*m_image, kPreviewSide, m_values.threshold);
  m_picture->setPixmap(QPixmap::fromImage(m_preview));
  // The label may not shrink below the picture, so the layout cannot crop it.
  m_picture->setMinimumSize(m_preview.size());
}

bool CBinarizeDialog::Run(raster::CRasterImage* image, QWidget* parent,
                          const std::function<void()>& repaintView) {
  CBinarizeDialog dialog({raster::BinThreshold()}, image, parent);
  // Set after construction, so it hears only later changes. Capturing repaintView by reference is
  // sound because exec returns before this function does.
  dialog.SetThresholdChanged([&repaintView](int threshold) {
    raster::SetBinThreshold(static_cast<std::uint8_t>(threshold));
    if (repaintView) repaintView();
  });
  raster::SetThresholdPreview(true);
  if (repaintView) repaintView();
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // The flag goes off before the last repaint, so that the view is drawn without the preview
  // mapping, after OK and Cancel alike.
  raster::SetThresholdPreview(false);
  if (repaintView) repaintView();
  return accepted;
}
