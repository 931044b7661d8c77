// The "Create a New VEC Image" dialog of File New: the size in a unit, the
// resolution and the four colours of the new image.
#pragma once

#include <QDialog>

#include "view/dialogs/vec_colors_dialog.h"

class QComboBox;
class QLineEdit;

struct NewImageValues {
  enum Units { kPixels, kInches, kMillimeters, kCentimeters };
  double width = 1000;  // in `units`
  double height = 1000;
  int units = kPixels;
  int resolution = 300;  // dots per inch, at least kMinResolution once accepted
  VecColors colors{};
};

// The values last accepted, the dialog's start for the next New (for the run
// of the program); at first 1000 × 1000 pixels, 300 dpi, the default colours.
NewImageValues& NewImageDefaults();

// Image pixels per unit at `dpi`: 1, dpi, dpi / 25.4, dpi / 2.54.
double PixelsPerUnit(int units, double dpi);

struct NewImagePixelSize {
  int width = 0;
  int height = 0;
};
// The new image's size in pixels: rnd(f × width) by rnd(f × height).
NewImagePixelSize NewImagePixels(const NewImageValues& values);

class CNewImageDialog final : public QDialog {
 public:
  static constexpr int kMinResolution = 10;

  explicit CNewImageDialog(const NewImageValues& values, QWidget* parent = nullptr);
  // The accepted values (a resolution below 10 raised to 10).
  NewImageValues Values() const { return m_values; }

  void accept() override;

  // Edits `values` (OK) or leaves them (Cancel: false).
  static bool Run(NewImageValues& values, QWidget* parent);

 private:
  NewImageValues m_values;
  QLineEdit* m_width = nullptr;
  QLineEdit* m_height = nullptr;
  QComboBox* m_units = nullptr;
  QLineEdit* m_resolution = nullptr;
};

// File New's dialog: starts from NewImageDefaults(); OK makes the values the
// new defaults, the colours the default colours of new VEC images, and
// stores them in `accepted`. false for Cancel.
bool RunNewImageDialog(QWidget* parent, NewImageValues* accepted);
