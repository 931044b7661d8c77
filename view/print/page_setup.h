// Page Setup: the print scale and margins shared by every print, the
// figures of "Fit to Page" and "Center Image", and the Page Setup dialog
// with its page sample showing where the image lands.
#pragma once

#include <QDialog>
#include <QPageLayout>
#include <QWidget>
#include <vector>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPrinter;
class QPushButton;

// For the run of the program, not stored.
struct PrintSettings {
  double scale = 1.0;
  // Hundredths of a millimetre; printing offsets the image by left and top
  // from the corner of the printable area.
  int marginLeft = 0;
  int marginTop = 0;
  int marginRight = 0;
  int marginBottom = 0;
};
PrintSettings& AppPrintSettings();

// The application's printer. Its page layout keeps only the device's own
// unprintable margins, so that the painter's origin is the corner of the
// printable area; the user's margins are PrintSettings'.
QPrinter& AppPrinter();

// The image as it prints: W × H pixels at R dots per inch (the VEC image's
// resolution). One image pixel prints as scale / R inches.
struct PrintImageGeometry {
  unsigned width = 0;
  unsigned height = 0;
  unsigned resolution = 300;
};

struct PrintableArea {
  double widthInches = 0;
  double heightInches = 0;
};
// The printable part of a page layout (the paper less its margins).
PrintableArea PrintableAreaOf(const QPageLayout& layout);

// The scale at which the image fills the printable area:
// min(R · width / W, R · height / H).
double FitToPageScale(const PrintImageGeometry& image, PrintableArea area);

struct CenteredMargins {
  int leftMm = 0;
  int topMm = 0;
};
// Half the free printable width and height at `scale`, in whole
// millimetres (truncated, never negative).
CenteredMargins CenterImageMargins(const PrintImageGeometry& image, double scale,
                                   PrintableArea area);

struct PageSetupValues {
  PrintSettings settings;
  // Paper and orientation, with the device's unprintable margins.
  QPageLayout layout;
};

// The page sample: the paper, its margins, and the image's extent at the
// scale painted as a gray rectangle from the margins' top left corner.
class CPageSample final : public QWidget {
 public:
  explicit CPageSample(QWidget* parent = nullptr);
  void SetPage(const PageSetupValues& values, const PrintImageGeometry& image);
  // The rectangles of the last painting, in the sample's pixels.
  QRect FullPageRect() const { return m_fullPage; }
  QRect MarginRect() const { return m_margins; }
  QRect ImageRect() const { return m_image; }
  QSize sizeHint() const override { return {200, 200}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void Layout();
  PageSetupValues m_values;
  PrintImageGeometry m_imageGeometry;
  QRect m_fullPage;
  QRect m_margins;
  QRect m_image;
};

class CPageSetupDialog final : public QDialog {
 public:
  CPageSetupDialog(const PageSetupValues& values, const PrintImageGeometry& image,
                   QWidget* parent = nullptr);
  // The values as the controls hold them; the scale is the last one read
  // from the scale field.
  PageSetupValues Values() const;
  void accept() override;
  // The printer that "Printer..." sets up (none: the button is disabled).
  void SetPrinter(QPrinter* printer);

  // Shows the dialog for `printer` and `settings`. The scale keeps every
  // value typed into its field, also after Cancel; OK stores the margins
  // and gives the printer the chosen paper and orientation. true for OK.
  static bool Run(QPrinter& printer, PrintSettings& settings, const PrintImageGeometry& image,
                  QWidget* parent);

 private:
  void ScaleChanged();
  void FitToPage();
  void CenterImage();
  void PaperChanged();
  void ChoosePrinter();
  QPageLayout CurrentLayout() const;
  void ShowMargins(const PrintSettings& settings);

  PageSetupValues m_values;
  PrintImageGeometry m_image;
  QPrinter* m_printer = nullptr;
  QPushButton* m_printerButton = nullptr;
  std::vector<QPageSize> m_sizes;
  QComboBox* m_size = nullptr;
  QButtonGroup* m_orientation = nullptr;
  QLineEdit* m_left = nullptr;
  QLineEdit* m_right = nullptr;
  QLineEdit* m_top = nullptr;
  QLineEdit* m_bottom = nullptr;
  QLineEdit* m_scale = nullptr;
  CPageSample* m_sample = nullptr;
};
