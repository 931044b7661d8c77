// The "Setting width" dialog: the current drawing width in an edit field
// with an up-down control.
#pragma once

#include <QDialog>

class QLineEdit;

class CWidthDialog final : public QDialog {
 public:
  static constexpr int kMinWidth = 0;
  static constexpr int kMaxWidth = 30;

  explicit CWidthDialog(int width, QWidget* parent = nullptr);
  // The accepted width, 0 … 30.
  int Value() const { return m_value; }

  // OK with a width of 0 … 30 (anything else shows "Please enter an integer
  // between 0 and 30." and keeps the dialog open) stores it in `width`.
  static bool Run(int& width, QWidget* parent);

  void accept() override;

 private:
  QLineEdit* m_edit = nullptr;
  int m_value = 1;
};

// What the width box keeps of an accepted width: 1 … 30 (0 becomes 1).
int ClampedDrawingWidth(int width);
