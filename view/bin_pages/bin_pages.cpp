// The Intel/Bin parameter sheet.
#include "view/bin_pages/bin_pages.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/intel_bin.h"
#include "platform/string_table.h"

namespace view {

// Builds a dialog with tabs for editing a set of binarization parameters. Each control ties a
// slider and an edit box to one index of the parameter array, and the slider holds the value that
// counts. The sheet keeps one working set: on a change of tab the page left stores its values
// there and the page shown loads from it, so a hidden page may show old values. A ready-made set
// from the last tab replaces the whole working set. The caller gets the result only if the dialog
// is accepted.
CBinParamControl::CBinParamControl(int index, const QString& label, const QString& lowText,
                                   const QString& highText, QWidget* parent)
    : QWidget(parent), m_index(index) {
  // The index is used unchecked, here and in the parameter array, so it must be valid for both.
  const sifter::ParamRange& range = sifter::kParamRanges[static_cast<std::size_t>(index)];
  m_slider = new QSlider(Qt::Horizontal, this);
  // The name carries the index, such as P3Slider. No index appears on two pages, so the names are
  // unique within the sheet.
  m_slider->setObjectName(QStringLiteral("P%1Slider").arg(index));
  m_slider->setRange(range.low, range.high);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QStringLiteral("P%1Edit").arg(index));
  m_edit->setValidator(new QIntValidator(range.low, range.high, m_edit));
  // QLineEdit also cuts text set from code to this length, so values in the range must fit in
  // three characters.
  m_edit->setMaxLength(3);
  m_edit->setFixedWidth(m_edit->fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 12);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(label, this), 0, 0, 1, 3);
  layout->addWidget(new QLabel(lowText, this), 1, 0);
  layout->addWidget(m_slider, 1, 1);
  layout->addWidget(new QLabel(highText, this), 1, 2);
  layout->addWidget(m_edit, 1, 3);
  // Moving the slider writes the edit box; typing a valid value moves the slider.
  connect(m_slider, &QSlider::valueChanged, this, [this](int value) {
    // The comparison leaves the box alone while the user types: typing 12 moves the slider to 12,
    // and its signal finds that text already there. Typing 012 gets rewritten as 12.
    if (m_edit->text() != QString::number(value)) m_edit->setText(QString::number(value));
  });
  // Qt sends textEdited for the user's changes but not for setText, so the two handlers do not
  // call each other in a circle.
  connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Empty or unfinished text leaves the slider at the last valid value.
    if (!m_edit->hasAcceptableInput()) return;
    m_slider->setValue(text.toInt());
  });
  // Leaving the box or pressing Enter in it with no valid value in it (empty,
  // or beyond the range) shows the slider's value again.
  m_edit->installEventFilter(this);
  SetValue(range.defaultValue);
}

// The edit box outlives this part of the object: it must not call the
// filter while the children go.
CBinParamControl::~CBinParamControl() { m_edit->removeEventFilter(this); }

bool CBinParamControl::eventFilter(QObject* watched, QEvent* event) {
  // The type is tested first because the casts are valid only for a key event. Key_Enter is the
  // one on the keypad.
  const bool enter = event->type() == QEvent::KeyPress &&
                     (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter);
  if (watched == m_edit && (enter || event->type() == QEvent::FocusOut) &&
      !m_edit->hasAcceptableInput())
    m_edit->setText(QString::number(m_slider->value()));
  // The event is not consumed, so the edit box still handles the key or the loss of focus after
  // its text has been replaced.
  return QWidget::eventFilter(watched, event);
}

// Taken from the slider, so invalid text in the box never reaches the parameters.
int CBinParamControl::Value() const { return m_slider->value(); }

void CBinParamControl::SetValue(int value) {
  m_slider->setValue(value);
  // The slider sends no signal when its value stays the same, yet the box may hold something else,
  // so the text is set here as well. Reading the value back shows what the slider accepted: it
  // limits values to its range.
  m_edit->setText(QString::number(m_slider->value()));
}

void CBinParamPage::Add(CBinParamControl* control) {
  // The first control added creates the layout. Controls are created with the page as parent and
  // deleted by Qt with it; the list only points to them.
  if (!layout()) new QVBoxLayout(this);
  layout()->addWidget(control);
  m_controls.push_back(control);
}

void CBinParamPage::Load(const sifter::SifterParams& params) {
  for (CBinParamControl* control : m_controls)
    control->SetValue(params.p[static_cast<std::size_t>(control->Index())]);
}

// Only the indexes of this page's own controls are written, so storing one page leaves the values
// of the others alone.
void CBinParamPage::Store(sifter::SifterParams& params) const {
  for (const CBinParamControl* control : m_controls)
    params.p[static_cast<std::size_t>(control->Index())] = control->Value();
}

CpageBinThresh::CpageBinThresh(QWidget* parent) : CBinParamPage(parent) {
  Add(new CBinParamControl(0, "Absolute threshold of binarization", "Lighter", "Darker", this));
  // The end labels are the other way round from those of parameter 0: here the low end is the
  // darker one.
  Add(new CBinParamControl(
      1, "Shift of the floating binarization threshold\nin respect to the averaged level", "Darker",
      "Lighter", this));
  // The end texts are labels only; the limits come from the range table, so a change there needs a
  // matching change here.
  Add(new CBinParamControl(2, "Size of the background averaging region (in pixels)", "0", "255",
                           this));
}

// Takes indexes 3 to 6. If two pages shared an index, the one stored last would win.
CpageBinSpot::CpageBinSpot(QWidget* parent) : CBinParamPage(parent) {
  Add(new CBinParamControl(3, "Max. size of unconditionally removed spots", "0", "32", this));
  Add(new CBinParamControl(4, "Max. size of isolated spots to be removed", "0", "32", this));
  Add(new CBinParamControl(
      5, "Minimum distance from the center of an isolated spot\nto the neighbouring objects", "0",
      "64", this));
  Add(new CBinParamControl(6, "Spot removal coefficient", "0 %", "100 %", this));
}

// The percent signs are only in the labels; the slider's number is stored as it is.
CpageBinEdge::CpageBinEdge(QWidget* parent) : CBinParamPage(parent) {
  Add(new CBinParamControl(7, "Small objects (of size less than 10 pixels)", "0 %", "100 %", this));
  Add(new CBinParamControl(8, "Medium object (from 10 to 40 pixels)", "0 %", "100 %", this));
  Add(new CBinParamControl(9, "Large objects (more than 40 pixels)", "0 %", "100 %", this));
}

CpageBinLine::CpageBinLine(QWidget* parent) : CBinParamPage(parent) {
  Add(new CBinParamControl(10, "Short lines (of length less than 10 pixels)", "0 %", "100 %",
                           this));
  Add(new CBinParamControl(11, "Medium lines (from 10 to 30 pixels)", "0 %", "100 %", this));
  Add(new CBinParamControl(12, "Long lines (from 30 to 60 pixels)", "0 %", "100 %", this));
  Add(new CBinParamControl(13, "Very long lines (longer than 60 pixels)", "0 %", "100 %", this));
}

CpageBinDefault::CpageBinDefault(QWidget* parent) : QWidget(parent) {
  m_sets = new QListWidget(this);
  m_sets->setObjectName("Sets");
  // Sets are added in their own order, so a row number is also the index of its set in the two
  // handlers below.
  for (const app::BinDefaultSet& set : app::BinDefaultSets()) m_sets->addItem(set.name);
  m_description = new QLabel(this);
  m_description->setObjectName("Description");
  m_description->setWordWrap(true);
  m_select = new QPushButton("Select the set", this);
  m_select->setObjectName("SelectSet");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_sets);
  layout->addWidget(m_description);
  layout->addWidget(m_select);
  // Qt reports row -1 when no row is current, which clears the description.
  connect(m_sets, &QListWidget::currentRowChanged, this, [this](int row) {
    m_description->setText(
        row < 0 ? QString()
                : platform::LoadString(
                      app::BinDefaultSets()[static_cast<std::size_t>(row)].descriptionId));
  });
  connect(m_select, &QPushButton::clicked, this, [this] {
    const int row = m_sets->currentRow();
    // A row can be current without being selected, so both are tested before a set is sent. The
    // button does not close the dialog.
    if (row < 0 || m_sets->selectedItems().isEmpty()) return;
    emit SetChosen(app::BinDefaultSets()[static_cast<std::size_t>(row)].params);
  });
}

CBinParamSheet::CBinParamSheet(const sifter::SifterParams& params, QWidget* parent)
    : QDialog(parent), m_params(params.Clamped()) {
  setWindowTitle(platform::LoadString(platform::IDS_BIN_SHEET_TITLE));
  m_tabs = new QTabWidget(this);
  m_pages = {new CpageBinThresh(m_tabs), new CpageBinSpot(m_tabs), new CpageBinEdge(m_tabs),
             new CpageBinLine(m_tabs)};
  // The titles go with the pages by position, so both lists need the same order and length.
  const char* titles[] = {"Thresholds", "Spots", "Edges", "Lines"};
  for (std::size_t i = 0; i < m_pages.size(); ++i) m_tabs->addTab(m_pages[i], titles[i]);
  m_default = new CpageBinDefault(m_tabs);
  // Added after the four parameter pages, this tab gets index 4, equal to the number of pages.
  // PageChanged and Params rely on that to leave it out.
  m_tabs->addTab(m_default, "Default");
  // The first tab is already current and the signal is connected only further down, so this page
  // has to be loaded by hand.
  m_pages[0]->Load(m_params);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_tabs, &QTabWidget::currentChanged, this, &CBinParamSheet::PageChanged);
  // A chosen set shows on the other pages when they are next displayed.
  connect(m_default, &CpageBinDefault::SetChosen, this,
          [this](const sifter::SifterParams& set) { m_params = set; });
}

// Storing comes before loading, so the page shown starts from a complete set. Going from tab 0 to
// tab 2 stores parameters 0 to 2 and loads 7 to 9. The Default tab stores nothing when left, which
// keeps a set just chosen there from being overwritten.
void CBinParamSheet::PageChanged(int index) {
  // The page left gives its values to the sheet; the page shown takes them.
  if (m_current < static_cast<int>(m_pages.size()))
    m_pages[static_cast<std::size_t>(m_current)]->Store(m_params);
  // QTabWidget gives index -1 when there is no current tab.
  if (index >= 0 && index < static_cast<int>(m_pages.size()))
    m_pages[static_cast<std::size_t>(index)]->Load(m_params);
  m_current = index;
}

// Changes on the page in view reach the working set only when the tab changes, so they are added
// to a copy here. The sheet itself stays as it was.
sifter::SifterParams CBinParamSheet::Params() const {
  sifter::SifterParams params = m_params;
  if (m_current >= 0 && m_current < static_cast<int>(m_pages.size()))
    m_pages[static_cast<std::size_t>(m_current)]->Store(params);
  return params;
}

std::optional<sifter::SifterParams> ShowBinParamSheet(QWidget* parent,
                                                      const sifter::SifterParams& params) {
  CBinParamSheet sheet(params, parent);
  // Cancelling or closing the dialog gives no value, so the caller can tell it from accepting
  // unchanged parameters.
  if (sheet.exec() != QDialog::Accepted) return std::nullopt;
  return sheet.Params();
}

}  // namespace view
