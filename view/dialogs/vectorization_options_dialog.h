// The "Vectorization Options" dialog: whether the vectorizer works on the
// image doubled in both directions.
#pragma once

#include <QDialog>

class QCheckBox;

struct VectorizationOptionsValues {
  bool doubleSize = false;
  // A doubled image must still fit the RLC file's 16-bit sizes.
  bool doubleSizeAllowed = true;
};

class CVectorizationOptionsDialog final : public QDialog {
 public:
  // The largest side, in pixels, that can still be doubled.
  static constexpr unsigned kMaxDoubledSide = 16383;

  explicit CVectorizationOptionsDialog(const VectorizationOptionsValues& values,
                                       QWidget* parent = nullptr);
  VectorizationOptionsValues Values() const;

  // Shows the setting for a document of width × height pixels; OK stores
  // the check box in `doubleSize`, Cancel keeps it. true for OK.
  static bool Run(bool& doubleSize, unsigned width, unsigned height, QWidget* parent);

 private:
  QCheckBox* m_doubleSize = nullptr;
  bool m_allowed = true;
};
