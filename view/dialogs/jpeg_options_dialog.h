// The "JPEG Options" dialog of Save Raster As: the quality factor on a
// slider and in a number field, and the baseline format option.
#pragma once

#include <QDialog>

#include "raster/jpeg_writer.h"

class QLineEdit;
class QRadioButton;
class QSlider;

class CJpegOptionsDialog final : public QDialog {
 public:
  explicit CJpegOptionsDialog(const raster::JpegWriteOptions& options, QWidget* parent = nullptr);

  raster::JpegWriteOptions Values() const;

  // Edits `settings` (OK) or leaves them (Cancel: false), over the active window.
  static bool Run(raster::JpegWriteOptions& settings);

 private:
  QSlider* m_slider = nullptr;
  QLineEdit* m_quality = nullptr;
  QRadioButton* m_standard = nullptr;
  QRadioButton* m_optimized = nullptr;
  bool m_updating = false;
};
