// The VEC image colors dialog and its sample buttons.
#include "view/dialogs/vec_colors_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "vector/vec_image.h"
#include "view/dialogs/dialog_support.h"

namespace {

QColor ToQColor(platform::Color color) {
  return QColor(platform::RedOf(color), platform::GreenOf(color), platform::BlueOf(color));
}

constexpr int kSampleSide = 48;

}  // namespace

CColorSampleButton::CColorSampleButton(Kind kind, platform::Color color, QWidget* parent)
    : QPushButton(parent), m_kind(kind), m_color(color) {
  setFixedSize(kSampleSide, kSampleSide);
}

void CColorSampleButton::SetSampleColor(platform::Color color) {
  m_color = color;
  update();
}

// Replaces the push button's own painting completely, so no pressed or focused look is drawn: just
// a white box with a black frame and the mark in the sample's colour.
void CColorSampleButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const int l = 0;
  const int t = 0;
  const int r = width();
  const int b = height();
  const int w = r - l;
  const int h = b - t;
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::white);
  // A one pixel pen draws a rectangle one pixel wider and higher than its size, so w - 1 keeps the
  // right and bottom edges inside the button. Smoothing is turned on only afterwards, which keeps
  // the frame sharp.
  painter.drawRect(l, t, w - 1, h - 1);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ToQColor(m_color), 3));
  painter.setBrush(Qt::NoBrush);
  switch (m_kind) {
    case kLine:
      // With a side of 48 this runs from (9, 38) up to (38, 9).
      painter.drawLine(l + w / 5, t + 4 * h / 5, l + 4 * w / 5, t + h / 5);
      break;
    case kArc: {
      // The quarter of the ellipse (l + 5, t + 5, 2r − l − 15, 2b − t − 15)
      // between the top point (r − 5, t) and the left point (l, b − 5),
      // counter-clockwise.
      QRect box(QPoint(l + 5, t + 5), QPoint(2 * r - l - 15, 2 * b - t - 15));
      // Angles count in sixteenths of a degree, from three o'clock counter-clockwise. With a side
      // of 48 the box spans 5 to 81 and is centred on 43, so the arc goes from (43, 5) to (5, 43).
      painter.drawArc(box, 90 * 16, 90 * 16);
      break;
    }
    case kCircle:
      painter.drawEllipse(QRect(QPoint(l + 5, t + 5), QPoint(r - 5, b - 5)));
      break;
    case kVertex: {
      const int cx = (l + r) / 2;
      const int cy = (t + b) / 2;
      painter.drawLine(cx - 3, cy - 3, cx + 4, cy + 4);
      painter.drawLine(cx + 3, cy - 3, cx - 4, cy + 4);
      break;
    }
  }
}

CVecColorsDialog::CVecColorsDialog(const VecColors& colors, QWidget* parent)
    : QDialog(parent), m_colors(colors) {
  setWindowTitle(QStringLiteral("VEC image colors"));
  struct Control {
    CColorSampleButton::Kind kind;
    int sampleId;
    int buttonId;
    const char* text;
    int row;
    int column;
  };
  // The order of the rows must follow the colour indices: the loop index picks the colour, the
  // sample and the argument of Choose. Samples sit in columns 0 and 2, each with its text button
  // one column to the right.
  const Control controls[4] = {
      {CColorSampleButton::kLine, 1001, 1005, "Color of lines...", 0, 0},
      {CColorSampleButton::kArc, 1002, 1006, "Color of arcs...", 1, 0},
      {CColorSampleButton::kCircle, 1003, 1007, "Color of circles...", 0, 2},
      {CColorSampleButton::kVertex, 1004, 1008, "Color of vertices...", 1, 2},
  };
  auto* grid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    const Control& control = controls[i];
    auto* sample =
        new CColorSampleButton(control.kind, m_colors[static_cast<std::size_t>(i)], this);
    sample->setObjectName(dialogs::IdName(control.sampleId));
    m_samples[static_cast<std::size_t>(i)] = sample;
    auto* button = new QPushButton(QString::fromUtf8(control.text), this);
    button->setObjectName(dialogs::IdName(control.buttonId));
    // Push buttons in a dialog take the Enter key while focused unless this is turned off.
    button->setAutoDefault(false);
    grid->addWidget(sample, control.row, control.column);
    grid->addWidget(button, control.row, control.column + 1);
    // A click on the sample chooses its colour too.
    connect(sample, &QPushButton::clicked, this, [this, i] { Choose(i); });
    // The index is captured by value, because the click comes long after the loop has ended.
    connect(button, &QPushButton::clicked, this, [this, i] { Choose(i); });
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(buttons);
}

// Changes the dialog's own copy and its sample together, so Colors() matches what is shown. If the
// chooser returns no colour, both stay as they were.
void CVecColorsDialog::Choose(int index) {
  auto i = static_cast<std::size_t>(index);
  std::optional<platform::Color> chosen = dialogs::ChooseColor(m_colors[i], this);
  if (!chosen) return;
  m_colors[i] = *chosen;
  m_samples[i]->SetSampleColor(*chosen);
}

bool CVecColorsDialog::Run(VecColors& colors, QWidget* parent) {
  CVecColorsDialog dialog(colors, parent);
  if (dialog.exec() != QDialog::Accepted) return false;
  // The caller's colours are written here only, so any picks made before a Cancel are lost with
  // the dialog.
  colors = dialog.Colors();
  return true;
}

// Has to run before an image can open this dialog through EditColors. The parent window is looked
// up at each call, not when the function is installed.
void InstallVecColorsDialog() {
  CVecImage::SetColorsDialog([](VecColors& colors) {
    return CVecColorsDialog::Run(colors, QApplication::activeWindow());
  });
}
