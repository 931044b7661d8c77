// The "Grid options" dialog: the grid steps in a unit, the angle step of
// ortho mode, snapping to the grid and ortho mode.
#pragma once

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;

struct GridOptions {
  double stepX = 10.0;  // in `units`
  double stepY = 10.0;
  int units = 0;      // 0 pixels, 1 inches, 2 millimeters, 3 centimeters
  int angleStep = 1;  // k: 1, 3 or 6 for 15°, 45° or 90°
  bool snapToGrid = false;
  bool orthoMode = false;
};

class CGridOptionsDialog final : public QDialog {
 public:
  static constexpr double kMaxStep = 1000000;

  // `dpi`: the VEC image's resolution, for changing the units.
  CGridOptionsDialog(const GridOptions& options, unsigned dpi, QWidget* parent = nullptr);
  GridOptions Values() const { return m_values; }

  void accept() override;

  // Edits `options` (OK) or leaves them (Cancel: false).
  static bool Run(GridOptions& options, unsigned dpi, QWidget* parent);

 private:
  void UnitsChanged(int units);
  void ShowSteps(double stepX, double stepY);

  GridOptions m_values;
  double m_dpi;
  int m_shownUnits = 0;
  QLineEdit* m_stepX = nullptr;
  QLineEdit* m_stepY = nullptr;
  QComboBox* m_units = nullptr;
  QButtonGroup* m_angles = nullptr;
  QCheckBox* m_snap = nullptr;
  QCheckBox* m_ortho = nullptr;
};
