// The "TIFF Options" dialog of Save Raster As: strip size, compression and
// "Save inverted".
#pragma once

#include <QDialog>

#include "raster/save_raster.h"
#include "raster/tiff_writer.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;

class CTiffOptionsDialog final : public QDialog {
 public:
  // A grayscale image (`bpp` > 1) is offered the first two compressions only;
  // a choice the list does not hold shows as the first.
  CTiffOptionsDialog(const raster::TiffWriteOptions& options, int bpp, QWidget* parent = nullptr);

  raster::TiffWriteOptions Values() const;

  // Edits `settings` (OK) or leaves them (Cancel: false), over the active window.
  static bool Run(raster::TiffWriteOptions& settings, int bpp);

 private:
  QButtonGroup* m_strips = nullptr;
  QComboBox* m_compression = nullptr;
  QCheckBox* m_inverted = nullptr;
};

// Both options dialogs for WriteRasterAs.
raster::SaveRasterDialogs SaveRasterDialogsForGui();
