// Page Setup: the shared print settings and the dialog.
#include "view/print/page_setup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/beep.h"
#include "view/dialogs/dialog_support.h"

namespace {

// Millimetres as the margin fields show them.
constexpr double kHundredthsPerMm = 100.0;
// Free inches × 25.4 mm / 2 is the margin on one side, so multiplying by 12.7 converts and halves
// in one step.
constexpr double kMmPerInchHalf = 12.7;  // half of 25.4: half the free space, in millimetres
constexpr int kMaxScaleText = 128;
constexpr double kMaxMarginMm = 10000;

// The text that MarginOf reads back: 6500 gives "65mm", 1270 gives "12.7mm". Six significant
// digits are enough for every margin up to kMaxMarginMm without losing a hundredth (9999.99).
QString MarginText(int hundredths) {
  return QString::number(hundredths / kHundredthsPerMm, 'g', 6) + QStringLiteral("mm");
}

// The number a margin field starts with ("65mm", "12.5"), in hundredths of
// a millimetre; nothing when it starts with none or lies outside the paper's
// reach.
std::optional<int> MarginOf(const QLineEdit& edit) {
  std::string text = edit.text().trimmed().toStdString();
  char* end = nullptr;
  double mm = std::strtod(text.c_str(), &end);
  // strtod also accepts "inf" and "nan", hence the isfinite test. The upper limit keeps the
  // product at 1,000,000 at most, which fits an int.
  if (end == text.c_str() || !std::isfinite(mm) || mm < 0 || mm > kMaxMarginMm) {
    return std::nullopt;
  }
  // Adding 0.5 before floor rounds to the nearest hundredth, so a product that lands a hair under
  // 1270 for "12.7mm" still gives 1270.
  return static_cast<int>(std::floor(mm * kHundredthsPerMm + 0.5));
}

// The order here is the order in the paper list; the first entry is also the one selected when the
// layout has no valid page size.
const QPageSize::PageSizeId kOfferedSizes[] = {
    QPageSize::Letter, QPageSize::Legal, QPageSize::Tabloid, QPageSize::A5,
    QPageSize::A4,     QPageSize::A3,    QPageSize::A2,      QPageSize::A1,
    QPageSize::A0,     QPageSize::B5,    QPageSize::B4};

}  // namespace

// One object for the whole program, created at the first call. Callers get a reference, so a
// change made through it is seen by all later prints.
PrintSettings& AppPrintSettings() {
  static PrintSettings settings;
  return settings;
}

// Created at the first call, which must come after the application object exists, since QPrinter
// needs it. It is never deleted, so no QPrinter destructor runs during static destruction.
QPrinter& AppPrinter() {
  static QPrinter* printer = [] {
    auto* made = new QPrinter(QPrinter::HighResolution);
    made->setPageMargins(made->pageLayout().minimumMargins(), made->pageLayout().units());
    return made;
  }();
  return *printer;
}

PrintableArea PrintableAreaOf(const QPageLayout& layout) {
  QRectF paint = layout.paintRect(QPageLayout::Inch);
  return {paint.width(), paint.height()};
}

// The image prints W · s / R inches wide, so the width alone allows s = R · width / W, and the
// height likewise; the smaller one fits both. 3000 × 2000 pixels at 300 dpi on 8 × 10.5 inches:
// min(0.8, 1.575) = 0.8. An empty image gives 1.0 instead of a division by zero.
double FitToPageScale(const PrintImageGeometry& image, PrintableArea area) {
  if (image.width == 0 || image.height == 0) return 1.0;
  const double r = image.resolution;
  return std::min(r * area.widthInches / image.width, r * area.heightInches / image.height);
}

// For 2000 pixels at 300 dpi and scale 0.8 the image is 5.33 inches high; on 10.5 inches 5.17 stay
// free, × 12.7 = 65.6, cut to 65 mm. A side longer than the area gives 0, and a resolution of 0
// counts as 300.
CenteredMargins CenterImageMargins(const PrintImageGeometry& image, double scale,
                                   PrintableArea area) {
  const double r = image.resolution == 0 ? 300.0 : image.resolution;
  auto half = [&](double printable, unsigned pixels) {
    double mm = (printable - pixels / r * scale) * kMmPerInchHalf;
    return mm > 0 ? static_cast<int>(mm) : 0;
  };
  return {half(area.widthInches, image.width), half(area.heightInches, image.height)};
}

// The minimum size keeps width() - 8 and height() - 8 positive, which Layout needs for a usable
// scale.
CPageSample::CPageSample(QWidget* parent) : QWidget(parent) { setMinimumSize(120, 120); }

// The rectangles are computed at once, so FullPageRect, MarginRect and ImageRect are right before
// any painting has happened; update() only schedules the repaint.
void CPageSample::SetPage(const PageSetupValues& values, const PrintImageGeometry& image) {
  m_values = values;
  m_imageGeometry = image;
  Layout();
  update();
}

void CPageSample::Layout() {
  const QSizeF paperMm = m_values.layout.fullRect(QPageLayout::Millimeter).size();
  // A layout without a valid page size has an empty rectangle. Returning here avoids dividing by
  // zero and leaves the previous rectangles in place.
  if (paperMm.isEmpty()) return;
  // The paper as large as the sample allows, keeping its proportions.
  const double fit = std::min((width() - 8) / paperMm.width(), (height() - 8) / paperMm.height());
  const int pageWidth = std::max(1, static_cast<int>(paperMm.width() * fit));
  const int pageHeight = std::max(1, static_cast<int>(paperMm.height() * fit));
  // The 8 pixels taken off above leave about 4 around the centred paper, room for the shadow that
  // paintEvent shifts by 3.
  m_fullPage = QRect((width() - pageWidth) / 2, (height() - pageHeight) / 2, pageWidth, pageHeight);
  const PrintSettings& s = m_values.settings;
  const double perHundredth = fit / kHundredthsPerMm;
  // Margins in hundredths become sample pixels; right and bottom are negated because adjusted()
  // adds to the edges. At 0.65 pixels per millimetre a margin of 2540 (one inch) is 16 pixels.
  m_margins = m_fullPage.adjusted(static_cast<int>(s.marginLeft * perHundredth),
                                  static_cast<int>(s.marginTop * perHundredth),
                                  -static_cast<int>(s.marginRight * perHundredth),
                                  -static_cast<int>(s.marginBottom * perHundredth));
  // W · s / R inches of the paper's width (in hundredths of a millimetre),
  // in the sample's full-page width.
  const double r = m_imageGeometry.resolution == 0 ? 300.0 : m_imageGeometry.resolution;
  const double paperWidth = paperMm.width() * kHundredthsPerMm;
  const double paperHeight = paperMm.height() * kHundredthsPerMm;
  // Example: 3000 pixels at scale 0.8 and 300 dpi are 8 inches, or 20320 hundredths; on paper 8
  // inches wide the quotient is 1 and the image gets the page's width plus one pixel.
  const double imageWidth =
      m_imageGeometry.width * s.scale / r * 2540 / paperWidth * (m_fullPage.width() + 1);
  const double imageHeight =
      m_imageGeometry.height * s.scale / r * 2540 / paperHeight * (m_fullPage.height() + 1);
  // Any finite number can be typed as the scale, 1e300 for instance, and converting a double
  // beyond int's range is undefined. The clamp must therefore come before the cast.
  auto clampSide = [](double side) { return static_cast<int>(std::clamp(side, 0.0, 1.0e6)); };
  m_image = QRect(m_margins.topLeft(), QSize(clampSide(imageWidth), clampSide(imageHeight)));
}

void CPageSample::paintEvent(QPaintEvent*) {
  // Nothing handles resizing separately, so the rectangles are recomputed here for the widget's
  // present size.
  Layout();
  QPainter painter(this);
  painter.fillRect(m_fullPage.translated(3, 3), palette().shadow());
  painter.fillRect(m_fullPage, Qt::white);
  // The image may reach beyond the paper at a large scale; the clip cuts it at the paper's edge.
  // It is lifted again before the black border is drawn.
  painter.setClipRect(m_fullPage);
  painter.fillRect(m_image, QColor(128, 128, 128));
  painter.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
  // drawRect with a one-pixel pen covers one pixel more to the right and below than the
  // rectangle's size, so the rectangle is made smaller by one.
  painter.drawRect(m_margins.adjusted(0, 0, -1, -1));
  painter.setClipping(false);
  painter.setPen(Qt::black);
  painter.drawRect(m_fullPage.adjusted(0, 0, -1, -1));
}

CPageSetupDialog::CPageSetupDialog(const PageSetupValues& values, const PrintImageGeometry& image,
                                   QWidget* parent)
    : QDialog(parent), m_values(values), m_image(image) {
  setWindowTitle(QStringLiteral("Page Setup"));
  using dialogs::IdName;

  m_sample = new CPageSample(this);
  m_sample->setObjectName(IdName(1080));

  auto* paper = new QGroupBox(QStringLiteral("Paper"), this);
  paper->setObjectName(IdName(1073));
  m_size = new QComboBox(paper);
  m_size->setObjectName(IdName(1137));
  const QPageSize current = values.layout.pageSize();
  // m_sizes and the combo box items must keep the same order and count: CurrentLayout uses the
  // combo box index to look up m_sizes.
  for (QPageSize::PageSizeId id : kOfferedSizes) m_sizes.emplace_back(id);
  auto found = std::find_if(m_sizes.begin(), m_sizes.end(),
                            [&](const QPageSize& size) { return size.isEquivalentTo(current); });
  // A paper that is not among the offered ones is added at the end, so that opening the dialog and
  // pressing OK does not change it. push_back can move the elements, which is why the iterator is
  // set anew.
  if (found == m_sizes.end() && current.isValid()) {
    m_sizes.push_back(current);
    found = m_sizes.end() - 1;
  }
  for (const QPageSize& size : m_sizes) m_size->addItem(size.name());
  m_size->setCurrentIndex(found == m_sizes.end() ? 0 : static_cast<int>(found - m_sizes.begin()));
  auto* source = new QComboBox(paper);
  source->setObjectName(IdName(1138));
  source->addItem(QStringLiteral("Automatically Select"));
  source->setEnabled(false);
  auto* paperForm = new QFormLayout(paper);
  paperForm->addRow(QStringLiteral("Si&ze:"), m_size);
  paperForm->addRow(QStringLiteral("&Source:"), source);

  auto* orientation = new QGroupBox(QStringLiteral("Orientation"), this);
  orientation->setObjectName(IdName(1072));
  m_orientation = new QButtonGroup(this);
  auto* portrait = new QRadioButton(QStringLiteral("P&ortrait"), orientation);
  portrait->setObjectName(IdName(1056));
  auto* landscape = new QRadioButton(QStringLiteral("L&andscape"), orientation);
  landscape->setObjectName(IdName(1057));
  // The button ids are the QPageLayout orientation values themselves, so CurrentLayout can compare
  // checkedId() with them.
  m_orientation->addButton(portrait, QPageLayout::Portrait);
  m_orientation->addButton(landscape, QPageLayout::Landscape);
  (values.layout.orientation() == QPageLayout::Landscape ? landscape : portrait)->setChecked(true);
  auto* orientationLayout = new QVBoxLayout(orientation);
  orientationLayout->addWidget(portrait);
  orientationLayout->addWidget(landscape);

  auto* margins = new QGroupBox(QStringLiteral("Margins"), this);
  margins->setObjectName(IdName(1075));
  m_left = new QLineEdit(margins);
  m_left->setObjectName(IdName(1155));
  m_right = new QLineEdit(margins);
  m_right->setObjectName(IdName(1157));
  m_top = new QLineEdit(margins);
  m_top->setObjectName(IdName(1156));
  m_bottom = new QLineEdit(margins);
  m_bottom->setObjectName(IdName(1158));
  // The fields are filled before their signals are connected further down, so this triggers no
  // PaperChanged on a half-built dialog.
  ShowMargins(values.settings);
  auto* marginGrid = new QGridLayout(margins);
  const struct {
    const char* label;
    QLineEdit* edit;
  } marginFields[] = {
      {"&Left:", m_left}, {"&Right:", m_right}, {"&Top:", m_top}, {"&Bottom:", m_bottom}};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(QString::fromUtf8(marginFields[i].label), margins);
    label->setBuddy(marginFields[i].edit);
    // Two label and field pairs per row: i = 0 (left) goes to row 0, columns 0 and 1; i = 3
    // (bottom) to row 1, columns 2 and 3.
    marginGrid->addWidget(label, i / 2, i % 2 * 2);
    marginGrid->addWidget(marginFields[i].edit, i / 2, i % 2 * 2 + 1);
  }

  char scaleText[64];
  // Only the text is rounded: a scale of 0.83333 shows as "0.833", but m_values keeps 0.83333
  // until the field's text changes.
  std::snprintf(scaleText, sizeof scaleText, "%.3f", values.settings.scale);
  m_scale = new QLineEdit(QString::fromUtf8(scaleText), this);
  m_scale->setObjectName(IdName(1018));
  m_scale->setMaxLength(kMaxScaleText);
  auto* fit = new QPushButton(QStringLiteral("Fit to Page"), this);
  fit->setObjectName(IdName(1021));
  // Push buttons in a dialog are auto-default and would take Enter while focused; switched off,
  // Enter stays with the dialog's default button.
  fit->setAutoDefault(false);
  auto* center = new QPushButton(QStringLiteral("Center Image"), this);
  center->setObjectName(IdName(1022));
  center->setAutoDefault(false);
  auto* scaleRow = new QHBoxLayout;
  scaleRow->addWidget(new QLabel(QStringLiteral("Scale:"), this));
  scaleRow->addWidget(m_scale);
  scaleRow->addWidget(fit);
  scaleRow->addWidget(center);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* printerButton =
      buttons->addButton(QStringLiteral("&Printer..."), QDialogButtonBox::ActionRole);
  printerButton->setObjectName(IdName(1026));
  printerButton->setEnabled(false);
  m_printerButton = printerButton;
  connect(buttons, &QDialogButtonBox::accepted, this, &CPageSetupDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(printerButton, &QPushButton::clicked, this, [this] { ChoosePrinter(); });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_sample, 1);
  layout->addWidget(paper);
  auto* middle = new QHBoxLayout;
  middle->addWidget(orientation);
  middle->addWidget(margins, 1);
  layout->addLayout(middle);
  layout->addLayout(scaleRow);
  layout->addWidget(buttons);

  connect(m_scale, &QLineEdit::textChanged, this, [this] { ScaleChanged(); });
  connect(fit, &QPushButton::clicked, this, [this] { FitToPage(); });
  connect(center, &QPushButton::clicked, this, [this] { CenterImage(); });
  connect(m_size, &QComboBox::currentIndexChanged, this, [this] { PaperChanged(); });
  connect(m_orientation, &QButtonGroup::idClicked, this, [this] { PaperChanged(); });
  for (QLineEdit* edit : {m_left, m_right, m_top, m_bottom}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { PaperChanged(); });
  }
  // The controls got their starting values before the connections were made, so the sample needs
  // this first call to receive its page.
  PaperChanged();
}

void CPageSetupDialog::ShowMargins(const PrintSettings& settings) {
  m_left->setText(MarginText(settings.marginLeft));
  m_right->setText(MarginText(settings.marginRight));
  m_top->setText(MarginText(settings.marginTop));
  m_bottom->setText(MarginText(settings.marginBottom));
}

QPageLayout CPageSetupDialog::CurrentLayout() const {
  QPageLayout layout = m_values.layout;
  int index = m_size->currentIndex();
  if (index >= 0 && index < static_cast<int>(m_sizes.size())) {
    // setPageSize resets the minimum margins to zero unless they are passed, so the device's own
    // are handed on.
    layout.setPageSize(m_sizes[static_cast<std::size_t>(index)], layout.minimumMargins());
  }
  layout.setOrientation(m_orientation->checkedId() == QPageLayout::Landscape
                            ? QPageLayout::Landscape
                            : QPageLayout::Portrait);
  return layout;
}

// Margins are parsed from the fields at every call, while the scale comes from m_values, kept
// current by ScaleChanged. PaperChanged calls this during typing, so half-typed margins must be
// tolerated here; accept is what refuses them.
PageSetupValues CPageSetupDialog::Values() const {
  PageSetupValues values = m_values;
  values.layout = CurrentLayout();
  // Fields that cannot be read keep the margins they started with.
  const struct {
    QLineEdit* edit;
    int PrintSettings::*margin;
  } fields[] = {{m_left, &PrintSettings::marginLeft},
                {m_right, &PrintSettings::marginRight},
                {m_top, &PrintSettings::marginTop},
                {m_bottom, &PrintSettings::marginBottom}};
  for (const auto& field : fields) {
    if (std::optional<int> margin = MarginOf(*field.edit)) values.settings.*field.margin = *margin;
  }
  return values;
}

// The first unreadable margin gets a message and the dialog stays open, so after OK every margin
// comes from its field. The scale needs no check: m_values holds the last one that could be read.
void CPageSetupDialog::accept() {
  for (QLineEdit* edit : {m_left, m_right, m_top, m_bottom}) {
    if (!MarginOf(*edit)) {
      dialogs::ShowNumberRangeMessage(*edit, 0, kMaxMarginMm);
      return;
    }
  }
  QDialog::accept();
}

void CPageSetupDialog::ScaleChanged() {
  // The field is read as "%lg" reads it: a number at its start.
  std::string text = m_scale->text().left(kMaxScaleText).toStdString();
  char* end = nullptr;
  double scale = std::strtod(text.c_str(), &end);
  // Text without a number at its start, the empty field included, beeps and leaves the scale and
  // the sample as they were.
  if (end == text.c_str() || !std::isfinite(scale)) {
    platform::Beep(200, 100);
    return;
  }
  m_values.settings.scale = scale;
  PaperChanged();
}

void CPageSetupDialog::FitToPage() {
  double scale = FitToPageScale(m_image, PrintableAreaOf(CurrentLayout()));
  char text[64];
  std::snprintf(text, sizeof text, "%.3f", scale);
  // The field's change makes the scale what it shows (rounded to 0.001).
  m_scale->setText(QString::fromUtf8(text));
  // Must follow setText: the change signal runs ScaleChanged before setText returns, and
  // CenterImage then works with the new scale rather than the old one.
  CenterImage();
}

// Only left and top are set, since they alone place the image. Each changed field refreshes the
// sample through its own signal.
void CPageSetupDialog::CenterImage() {
  CenteredMargins margins =
      CenterImageMargins(m_image, m_values.settings.scale, PrintableAreaOf(CurrentLayout()));
  m_left->setText(QStringLiteral("%1mm").arg(margins.leftMm));
  m_top->setText(QStringLiteral("%1mm").arg(margins.topMm));
}

void CPageSetupDialog::PaperChanged() {
  if (!m_sample) return;
  m_sample->SetPage(Values(), m_image);
}

// The pointer is not owned and has to outlive the dialog's use of it.
void CPageSetupDialog::SetPrinter(QPrinter* printer) {
  m_printer = printer;
  m_printerButton->setEnabled(printer != nullptr);
}

void CPageSetupDialog::ChoosePrinter() {
  if (!m_printer) return;
  QPrintDialog dialog(m_printer, this);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  if (dialog.exec() != QDialog::Accepted) return;
  m_values.layout = m_printer->pageLayout();
  // Margins in this layout are always the device's minimum; the user's own stay in the fields and
  // in PrintSettings.
  m_values.layout.setMargins(m_values.layout.minimumMargins());
  PaperChanged();
}

bool CPageSetupDialog::Run(QPrinter& printer, PrintSettings& settings,
                           const PrintImageGeometry& image, QWidget* parent) {
  CPageSetupDialog dialog({settings, printer.pageLayout()}, image, parent);
  dialog.SetPrinter(&printer);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  PageSetupValues values = dialog.Values();
  // Stored before the test for OK, which is how a typed scale outlasts Cancel. The margins and the
  // printer are touched only after it.
  settings.scale = values.settings.scale;
  if (!accepted) return false;
  settings = values.settings;
  QPageLayout layout = values.layout;
  layout.setMargins(layout.minimumMargins());
  printer.setPageLayout(layout);
  return true;
}
