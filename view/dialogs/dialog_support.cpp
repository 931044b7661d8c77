// Shared pieces of the dialogs.
#include "view/dialogs/dialog_support.h"

#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/messages.h"
#include "platform/string_table.h"

namespace dialogs {
namespace {

// Reads numbers typed into dialogs, reports those out of range, steps them with arrow buttons and
// asks for colours. The readers only return nullopt for bad text; the calling dialog decides
// whether to follow with the matching message, which leaves the text selected for retyping.
// Stepping writes into the edit field, so the owner learns of it through the field's own signals.
// The colour chooser is one object shared by the process, empty until SetColorChooser fills it,
// and ChooseColor consults it first.
ColorChooser& InstalledChooser() {
  static ColorChooser chooser;
  return chooser;
}

std::string FillRange(unsigned id, const QString& min, const QString& max) {
  QString text = QString::fromUtf8(platform::LoadString(id));
  return text.replace(QStringLiteral("%1"), min).replace(QStringLiteral("%2"), max).toStdString();
}

void ShowRangeMessage(QLineEdit& edit, const std::string& text) {
  platform::AfxMessageBox(text, platform::Buttons::Ok, platform::Icon::Exclamation);
  // Done after the message box has closed, so that the next keystroke replaces the refused text.
  edit.setFocus();
  edit.selectAll();
}

}  // namespace

QString IdName(int id) { return QString::number(id); }

QString PlainText(const char* text) {
  // Undoes the doubling that shows an ampersand in a label: "A&&B" becomes "A&B", while a single
  // one stays.
  return QString::fromUtf8(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

std::optional<int> IntegerIn(const QLineEdit& edit, int min, int max) {
  bool ok = false;
  int value = edit.text().trimmed().toInt(&ok);
  if (!ok || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> NumberIn(const QLineEdit& edit, double min, double max) {
  std::string text = edit.text().trimmed().toStdString();
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "12mm" stops at the m and is refused. strtod also reads "inf"
  // and "nan", and a NaN would pass both range comparisons, hence the finiteness test.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < min || value > max) {
    return std::nullopt;
  }
  return value;
}

void ShowIntegerRangeMessage(QLineEdit& edit, int min, int max) {
  ShowRangeMessage(
      edit, FillRange(platform::IDS_INTEGER_RANGE, QString::number(min), QString::number(max)));
}

// Limits are printed with up to 12 significant digits and no trailing zeros, so 0.5 reads "0.5".
void ShowNumberRangeMessage(QLineEdit& edit, double min, double max) {
  ShowRangeMessage(edit, FillRange(platform::IDS_NUMBER_RANGE, QString::number(min, 'g', 12),
                                   QString::number(max, 'g', 12)));
}

// The buddy is kept by reference and must exist for as long as this control can step it. The event
// filter on it makes the Up and Down keys work while the typing focus is in the field.
CUpDown::CUpDown(QLineEdit& buddy, int min, int max, QWidget* parent)
    : QWidget(parent), m_buddy(buddy), m_min(min), m_max(max) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_up = new QToolButton(this);
  m_down = new QToolButton(this);
  m_up->setArrowType(Qt::UpArrow);
  m_down->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {m_up, m_down}) {
    button->setAutoRepeat(true);
    // Clicking an arrow leaves the focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(16, 11);
    layout->addWidget(button);
    connect(button, &QToolButton::pressed, this, [this] { Pressed(); });
  }
  connect(m_up, &QToolButton::clicked, this, [this] { Step(1); });
  connect(m_down, &QToolButton::clicked, this, [this] { Step(-1); });
  m_buddy.installEventFilter(this);
}

void CUpDown::SetAcceleration(int accelerateAfterMs, int fastStep) {
  m_accelerateAfterMs = accelerateAfterMs;
  m_fastStep = fastStep;
}

void CUpDown::Pressed() { m_held.start(); }

void CUpDown::Step(int direction) {
  int step = 1;
  bool held = m_up->isDown() || m_down->isDown();
  if (held && m_fastStep > 0 && m_held.isValid() && m_held.elapsed() >= m_accelerateAfterMs) {
    step = m_fastStep;
  }
  // The buddy's integer: a number with decimals steps from its whole part,
  // anything unreadable from the bottom of the range.
  std::string text = m_buddy.text().trimmed().toStdString();
  char* end = nullptr;
  double current = std::strtod(text.c_str(), &end);
  // "12.7" counts as 12, so Up gives 13. The clamp to a billion comes before the cast because
  // converting a double beyond the integer's range is undefined.
  long long value = end == text.c_str() || !std::isfinite(current)
                        ? m_min
                        : static_cast<long long>(std::clamp(current, -1e9, 1e9));
  // Clamped after the step: in 0 to 255, Up at 255 stays there, and Down from a typed 900 lands on
  // 255. An empty field counts as 0, so Up gives 1 and Down gives 0.
  value = std::clamp<long long>(value + static_cast<long long>(direction) * step, m_min, m_max);
  m_buddy.setText(QString::number(value));
}

bool CUpDown::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &m_buddy && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      Step(key->key() == Qt::Key_Up ? 1 : -1);
      // The key is consumed here, so the field does not act on it as well; other keys go on to it.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

std::optional<platform::Color> ChooseColor(platform::Color initial, QWidget* parent) {
  // An installed chooser takes the place of the colour dialog and its answer is returned as it is.
  if (InstalledChooser()) return InstalledChooser()(initial, parent);
  QColor chosen = QColorDialog::getColor(
      QColor(platform::RedOf(initial), platform::GreenOf(initial), platform::BlueOf(initial)),
      parent);
  // QColorDialog reports Cancel as an invalid colour.
  if (!chosen.isValid()) return std::nullopt;
  return platform::Rgb(static_cast<std::uint8_t>(chosen.red()),
                       static_cast<std::uint8_t>(chosen.green()),
                       static_cast<std::uint8_t>(chosen.blue()));
}

// Hands back the chooser that was installed, so a caller can restore it later. Installing an empty
// one brings the standard dialog back.
ColorChooser SetColorChooser(ColorChooser chooser) {
  ColorChooser previous = std::move(InstalledChooser());
  InstalledChooser() = std::move(chooser);
  return previous;
}

}  // namespace dialogs
