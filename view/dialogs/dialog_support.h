// What the dialogs share: controls named by their resource ids, the up-down
// control beside an edit field, the validation messages of dialog data, and
// the colour chooser that tests replace.
#pragma once

#include <QElapsedTimer>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "platform/dc.h"

class QToolButton;

namespace dialogs {

// Object name of a control with a resource id ("1018"), so that tests and
// accessibility tools find the control the system knows by that id.
QString IdName(int id);

// A dialog's text with the system's mnemonic markers ("Black && white")
// shown as a label without a buddy shows it ("Black & white").
QString PlainText(const char* text);

// The integer of an edit field, when the whole text is one within min … max.
std::optional<int> IntegerIn(const QLineEdit& edit, int min, int max);
// A number (as "%lg" reads it, the whole text) within min … max.
std::optional<double> NumberIn(const QLineEdit& edit, double min, double max);

// "Please enter an integer between 0 and 30." through the platform messages;
// the field gets the focus with its text selected.
void ShowIntegerRangeMessage(QLineEdit& edit, int min, int max);
void ShowNumberRangeMessage(QLineEdit& edit, double min, double max);

// The up-down control of an edit field: its arrows (and the Up and Down keys
// in the field) set the field to its integer plus or minus the step, within
// the range. Held arrows repeat, and after `accelerateAfterMs` they step by
// `fastStep` (0: never faster).
class CUpDown final : public QWidget {
 public:
  CUpDown(QLineEdit& buddy, int min, int max, QWidget* parent = nullptr);
  void SetAcceleration(int accelerateAfterMs, int fastStep);
  // One step up (+1) or down (−1), as a click on an arrow does.
  void Step(int direction);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Pressed();
  QLineEdit& m_buddy;
  int m_min;
  int m_max;
  int m_accelerateAfterMs = 0;
  int m_fastStep = 0;
  QElapsedTimer m_held;
  QToolButton* m_up = nullptr;
  QToolButton* m_down = nullptr;
};

// The system colour dialog: the chosen colour, or nothing after Cancel.
using ColorChooser =
    std::function<std::optional<platform::Color>(platform::Color initial, QWidget* parent)>;
std::optional<platform::Color> ChooseColor(platform::Color initial, QWidget* parent);
// Replaces the colour dialog (tests answer it); returns the previous chooser.
// An empty chooser restores the system dialog.
ColorChooser SetColorChooser(ColorChooser chooser);

}  // namespace dialogs
