// The "Binarization" dialog of the Binarize command: the threshold in an
// edit field with an up-down control and a slider, and a reduced picture of
// the image as the threshold makes it, redrawn at every change.
#pragma once

#include <QDialog>
#include <QImage>
#include <functional>

#include "raster/raster_image.h"

class QLabel;
class QLineEdit;
class QSlider;

struct BinarizeValues {
  int threshold = 128;  // 0 … 255: a gray value below it becomes black
};

class CBinarizeDialog final : public QDialog {
 public:
  // The longest side of the reduced picture, in pixels.
  static constexpr int kPreviewSide = 320;

  // `image` may be null (no picture is shown); it must outlive the dialog.
  CBinarizeDialog(const BinarizeValues& values, raster::CRasterImage* image,
                  QWidget* parent = nullptr);

  BinarizeValues Values() const { return m_values; }
  // Called after every accepted change of the threshold.
  void SetThresholdChanged(std::function<void(int threshold)> changed) {
    m_changed = std::move(changed);
  }
  // The reduced picture as thresholded last (8-bit gray, 0 or 255).
  const QImage& Preview() const { return m_preview; }

  // The Binarize command's dialog: starts with the program's threshold,
  // switches the view's threshold preview on for as long as it is open,
  // makes every valid value the program's threshold at once (it stays after
  // Cancel too) and calls `repaintView` after each change and after closing.
  // true for OK.
  static bool Run(raster::CRasterImage* image, QWidget* parent,
                  const std::function<void()>& repaintView);

 private:
  void EditChanged();
  void SetThreshold(int threshold);
  void RedrawPreview();

  BinarizeValues m_values;
  raster::CRasterImage* m_image = nullptr;
  QImage m_preview;
  QLineEdit* m_edit = nullptr;
  QSlider* m_slider = nullptr;
  QLabel* m_picture = nullptr;
  std::function<void(int)> m_changed;
  bool m_updating = false;
};

// The image thresholded as the view's preview shows it (a gray value below
// `threshold` black), drawn from the largest reduced copy whose longer side
// fits `maxSide`, so that it costs a few hundred short rows of the
// reduced-copy file whatever the scan's size. An image without such a copy
// is drawn whole and reduced in blocks of which any black pixel makes the
// block black, so that thin lines stay. 8-bit gray, 0 or 255; null when the
// image cannot be drawn.
QImage ThresholdedPicture(raster::CRasterImage& image, int maxSide, int threshold);
