// Printing and page setup: the page as a PDF file measured with poppler's
// tools, the figures of Fit to Page and Center Image, the Page Setup
// dialog and the print preview.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/beep.h"
#include "platform/test_support.h"
#include "raster/tiff_image.h"
#include "raster/tiff_writer.h"
#include "vector/tests/vec_test_support.h"
#include "view/dialogs/tests/dialog_test_support.h"
#include "view/print/page_setup.h"
#include "view/print/vec_print.h"

namespace {

using dialogtest::Child;
using dialogtest::WhenModal;

// At scale 1 this is 10 × 6.67 inches; the expected figures below are derived from that size.
constexpr PrintImageGeometry kDrawing{3000, 2000, 300};

// Returns the command's standard output. A command that cannot be started gives an empty string
// and the exit status is dropped, so callers have to judge by the text or by the files written.
std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
  }
  return output;
}

// The value of a "Name:   value" line of pdfinfo's output.
std::string PdfInfoField(const std::string& info, const std::string& name) {
  std::istringstream lines(info);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 matches only at the line's start, so the name must begin the line and
    // be followed directly by the colon.
    if (line.rfind(name + ":", 0) != 0) continue;
    // Skips the padding that aligns the values: "Pages:          1" gives "1". A field without a
    // value gives an empty string, as does one that is not found.
    std::size_t value = line.find_first_not_of(' ', name.size() + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return {};
}

bool HavePoppler() { return !RunCommand("command -v pdftoppm pdfinfo").empty(); }

// A PNM raster of the PDF's page at `dpi` (pdftoppm -gray: PGM, else PPM).
struct PageRaster {
  int width = 0;
  int height = 0;
  int channels = 1;
  std::vector<unsigned char> pixels;
  // Rows lie from the top down without padding, with `channels` bytes per pixel. There is no
  // bounds check: x and y must be inside the page.
  const unsigned char* At(int x, int y) const {
    return &pixels[(static_cast<std::size_t>(y) * width + x) * channels];
  }
};

// With -singlefile pdftoppm adds only the extension to the prefix, no page number, so the name to
// open is known. If no file was written, width and height stay 0 and the callers' size checks
// fail.
PageRaster RasterizePage(const std::string& pdf, int dpi, bool gray, const std::string& prefix) {
  RunCommand("pdftoppm -r " + std::to_string(dpi) + (gray ? " -gray" : "") + " -singlefile '" +
             pdf + "' '" + prefix + "'");
  std::ifstream file(prefix + (gray ? ".pgm" : ".ppm"), std::ios::binary);
  PageRaster page;
  std::string magic;
  int maxValue = 0;
  file >> magic >> page.width >> page.height >> maxValue;
  // Exactly one whitespace byte separates the maximum value from the pixels. Without skipping it,
  // every pixel would be read one byte off.
  file.get();
  page.channels = magic == "P6" ? 3 : 1;
  page.pixels.resize(static_cast<std::size_t>(page.width) * page.height * page.channels);
  file.read(reinterpret_cast<char*>(page.pixels.data()),
            static_cast<std::streamsize>(page.pixels.size()));
  return page;
}

// The starting values lie beyond any pixel, so the first dark pixel sets all four sides. With no
// dark pixel, right and bottom stay -1.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive
};
// Looks only at the first channel, which is the brightness in a gray raster; a pixel below 128
// counts as dark.
Box DarkBox(const PageRaster& page) {
  Box box;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (page.At(x, y)[0] < 128) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
      }
    }
  }
  return box;
}

// A black 1-bit Group 4 scan of width × height pixels at 300 dpi.
std::unique_ptr<raster::CTiffImage> BlackScan(const std::string& path, unsigned width,
                                              unsigned height) {
  raster::RasterRowSource source;
  source.width = width;
  source.height = height;
  source.bpp = 1;
  source.resolution = 300;
  // The callback refers to the local `source`, which lives until WriteTiff below has finished. The
  // row number is ignored because all rows are alike.
  source.readRow = [&source](std::uint32_t, std::uint8_t* row) {
    std::fill(row, row + source.RowBytes(), 0x00);
    return true;
  };
  EXPECT_EQ(raster::WriteTiff(path, source, {raster::TiffCompressionChoice::kG4, 1, false}), 1);
  auto image = std::make_unique<raster::CTiffImage>();
  EXPECT_EQ(image->Open(path), 1);
  return image;
}

// With zero margins the printable area is the whole page, so positions measured in the PDF count
// from the paper's corner and only the PrintSettings margins shift the image.
void PdfPrinter(QPrinter& printer, const std::string& path, QSizeF inches) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setPageSize(QPageSize(inches, QPageSize::Inch));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(0, 0, 0, 0));
}

TEST(Print, ScaleOneMeasuresTheImagesInchesFromTheMarginsCorner) {
  if (!HavePoppler()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftoppm) not installed";
  platform::testing::ScopedDir dir;
  auto scan = BlackScan(dir.File("scan.tif"), 3000, 2000);
  CVecImage vec;
  ASSERT_EQ(vec.Load(3000, 2000), 1);
  vec.SetResolution(300);
  PrintContent content = PrintContentOf(scan.get(), vec, true, true);
  EXPECT_EQ(content.geometry.width, 3000u);
  EXPECT_EQ(content.geometry.resolution, 300u);

  QPrinter printer(QPrinter::HighResolution);
  const std::string pdf = dir.File("page.pdf");
  PdfPrinter(printer, pdf, QSizeF(12, 9));
  PrintSettings settings;
  settings.marginLeft = 1270;  // 0.5 inch
  settings.marginTop = 2540;   // 1 inch
  ASSERT_EQ(PrintToPrinter(printer, content, settings), 1);

  std::string info = RunCommand("pdfinfo '" + pdf + "'");
  EXPECT_EQ(PdfInfoField(info, "Pages"), "1") << info;
  // PDF points are 1/72 inch: 12 × 72 = 864 and 9 × 72 = 648.
  EXPECT_EQ(PdfInfoField(info, "Page size"), "864 x 648 pts") << info;

  // At 60 dpi the image covers 600 × 400 pixels from (30, 60).
  PageRaster page = RasterizePage(pdf, 60, true, dir.File("page"));
  // 12 × 9 inches at 60 dpi. The test stops here on a wrong size, before any pixel is addressed.
  ASSERT_EQ(page.width, 720);
  ASSERT_EQ(page.height, 540);
  Box box = DarkBox(page);
  EXPECT_NEAR(box.left, 30, 1);
  EXPECT_NEAR(box.top, 60, 1);
  // The box is inclusive, hence the + 1 for its width and height. One pixel of tolerance allows
  // for rounding at the edges.
  EXPECT_NEAR(box.right + 1 - box.left, 600, 1);  // 10 inches
  EXPECT_NEAR(box.bottom + 1 - box.top, 400, 1);  // 6.67 inches
  // A pixel at the image's centre: the box alone would also fit a mere outline.
  EXPECT_LT(page.At(box.left + 300, box.top + 200)[0], 64);
}

// The VEC image prints in its colours over the page, at the print scale.
TEST(Print, VecImageAloneAtHalfScale) {
  if (!HavePoppler()) GTEST_SKIP() << "poppler-utils (pdfinfo, pdftoppm) not installed";
  platform::testing::ScopedDir dir;
  CVecImage vec;
  ASSERT_EQ(vec.Load(1200, 600), 1);
  vec.SetResolution(100);
  // A wide horizontal line across the image, 20 pixels below its top.
  const int y = 2 * 600 - 2 - 40;
  // Record coordinates are half pixels with y growing upward: the top row is 2 · 600 - 2 = 1198,
  // and 1158 is 40 half pixels, or 20 pixels, below it. x runs from 0 to 2398, the full width.
  vectest::AddRecord(vec, vectest::LineRecord(0, y, 2 * 1199, y, 8));
  PrintContent content = PrintContentOf(nullptr, vec, true, true);
  EXPECT_EQ(content.geometry.width, 1200u);

  QPrinter printer(QPrinter::HighResolution);
  const std::string pdf = dir.File("vec.pdf");
  PdfPrinter(printer, pdf, QSizeF(8, 4));
  PrintSettings settings;
  settings.scale = 0.5;
  ASSERT_EQ(PrintToPrinter(printer, content, settings), 1);

  // Rasterized in colour, since the check below tells green from the other channels.
  PageRaster page = RasterizePage(pdf, 50, false, dir.File("vec"));
  ASSERT_EQ(page.width, 400);
  // The line: 1200 px at 100 dpi × 0.5 = 6 inches = 300 raster pixels, green.
  int greenFrom = -1, greenTo = -1;
  const int row = 5;  // 20 image pixels = 0.1 inch = 5 raster pixels
  for (int x = 0; x < page.width; ++x) {
    const unsigned char* p = page.At(x, row);
    // The limits leave room for blended shades of green. The first and last matching columns give
    // the line's extent; if none matches, greenTo stays -1 and the last check fails.
    if (p[1] > 160 && p[0] < 100 && p[2] < 100) {
      if (greenFrom < 0) greenFrom = x;
      greenTo = x;
    }
  }
  EXPECT_NEAR(greenFrom, 0, 1);
  EXPECT_NEAR(greenTo + 1, 300, 2);
}

TEST(Print, PreviewShowsOnePage) {
  platform::testing::ScopedDir dir;
  auto scan = BlackScan(dir.File("preview.tif"), 300, 200);
  CVecImage vec;
  ASSERT_EQ(vec.Load(300, 200), 1);
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  // Stays -1 when the dialog holds no preview widget, so the final check fails in that case too.
  int pages = -1;
  // Has to be set up before RunPrintPreview, which returns only once the dialog is closed; the
  // reject() at the end closes it.
  WhenModal([&](QDialog& dialog) {
    if (auto* preview = dialog.findChild<QPrintPreviewWidget*>()) {
      preview->updatePreview();
      pages = preview->pageCount();
    }
    dialog.reject();
  });
  // The result is true although the dialog was rejected: closing the preview does not count as a
  // failure.
  EXPECT_TRUE(RunPrintPreview(printer, PrintContentOf(scan.get(), vec, true, true), PrintSettings{},
                              nullptr));
  EXPECT_EQ(pages, 1);
}

TEST(PageSetup, FitToPageAndCenterImageFigures) {
  struct Case {
    const char* name;
    PrintableArea area;
    double scale;
    CenteredMargins margins;
  };
  const Case cases[] = {
      {"8 x 10.5 in", {8, 10.5}, 0.8, {0, 65}},   // (10.5 − 6.67 × 0.8) / 2 in = 65.6 mm
      {"10.5 x 8 in", {10.5, 8}, 1.05, {0, 12}},  // (8 − 7) / 2 in = 12.7 mm
      {"20 x 20 in", {20, 20}, 2.0, {0, 84}},     // (20 − 13.33) / 2 in = 84.7 mm
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Second case: min(300 × 10.5 / 3000, 300 × 8 / 2000) = min(1.05, 1.2) = 1.05, so the image
    // fills the width and only the top gets a margin.
    double scale = FitToPageScale(kDrawing, c.area);
    EXPECT_NEAR(scale, c.scale, 1e-9);
    CenteredMargins margins = CenterImageMargins(kDrawing, scale, c.area);
    EXPECT_EQ(margins.leftMm, c.margins.leftMm);
    EXPECT_EQ(margins.topMm, c.margins.topMm);
  }
  // An image larger than the page at the scale gets no negative margin.
  CenteredMargins over = CenterImageMargins(kDrawing, 2.0, {8, 10.5});
  // At scale 2 the image is 20 × 13.33 inches on 8 × 10.5, so the free space is negative both ways
  // and each side is held at 0.
  EXPECT_EQ(over.leftMm, 0);
  EXPECT_EQ(over.topMm, 0);
}

// Zero margins make the printable area exactly `inches`, while the settings keep their defaults:
// scale 1 and no margins.
PageSetupValues PrintableAreaPage(QSizeF inches) {
  PageSetupValues values;
  values.layout =
      QPageLayout(QPageSize(inches, QPageSize::Inch), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  return values;
}

TEST(PageSetup, DialogFitsTheImageToAnEightByTenAndAHalfInchArea) {
  CPageSetupDialog dialog(PrintableAreaPage(QSizeF(8, 10.5)), kDrawing);
  dialog.resize(400, 500);
  EXPECT_EQ(Child<QLineEdit>(dialog, "1018")->text(), "1.000");
  // One click sets the scale and then centres the image, so the margin fields below change as
  // well.
  Child<QPushButton>(dialog, "1021")->click();
  EXPECT_EQ(Child<QLineEdit>(dialog, "1018")->text(), "0.800");
  EXPECT_EQ(Child<QLineEdit>(dialog, "1155")->text(), "0mm");
  EXPECT_EQ(Child<QLineEdit>(dialog, "1156")->text(), "65mm");
  PageSetupValues values = dialog.Values();
  EXPECT_DOUBLE_EQ(values.settings.scale, 0.8);
  EXPECT_EQ(values.settings.marginLeft, 0);
  // 65.6 mm is cut to whole millimetres by the centring, and "65mm" is read back as 6500
  // hundredths.
  EXPECT_EQ(values.settings.marginTop, 6500);

  // The sample: the image spans the page's width from the margins' corner.
  auto* sample = Child<CPageSample>(dialog, "1080");
  QRect page = sample->FullPageRect();
  QRect image = sample->ImageRect();
  EXPECT_EQ(image.topLeft(), sample->MarginRect().topLeft());
  EXPECT_NEAR(image.width(), page.width() + 1, 1);
  // 5.333 inches is the printed height, 2000 / 300 × 0.8, on paper 10.5 inches high. The tolerance
  // covers the cut to whole pixels.
  EXPECT_NEAR(image.height(), (page.height() + 1) * 5.333 / 10.5, 1.5);

  // Landscape: the area is 10.5 × 8 inches.
  Child<QRadioButton>(dialog, "1057")->click();
  // Changing the orientation only refreshes the sample; the scale and margins follow when the
  // button is clicked again.
  Child<QPushButton>(dialog, "1021")->click();
  EXPECT_EQ(Child<QLineEdit>(dialog, "1018")->text(), "1.050");
  EXPECT_EQ(Child<QLineEdit>(dialog, "1156")->text(), "12mm");
}

TEST(PageSetup, ScaleFieldReadsANumberAtItsStartOrBeeps) {
  std::vector<unsigned> beeps;
  // Packs each beep into one number: 200 Hz for 100 ms becomes 200 × 1000 + 100 = 200100, the
  // value expected below.
  platform::BeepHandler previous =
      platform::SetBeepHandler([&](unsigned hz, unsigned ms) { beeps.push_back(hz * 1000 + ms); });
  CPageSetupDialog dialog(PrintableAreaPage(QSizeF(8, 10.5)), kDrawing);
  auto* scale = Child<QLineEdit>(dialog, "1018");
  scale->setText("1.5x");
  EXPECT_DOUBLE_EQ(dialog.Values().settings.scale, 1.5);
  EXPECT_TRUE(beeps.empty());
  scale->setText("x");
  // The unreadable text leaves the 1.5 read before it in force and causes a single beep.
  EXPECT_DOUBLE_EQ(dialog.Values().settings.scale, 1.5);
  EXPECT_EQ(beeps, std::vector<unsigned>{200100});
  // The handler refers to the local `beeps`, so the previous one must be back before this function
  // ends.
  platform::SetBeepHandler(previous);
}

TEST(PageSetup, CancelKeepsTheTypedScaleButNotTheMargins) {
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setPageSize(QPageSize(QPageSize::A4));
  PrintSettings settings;
  settings.marginLeft = 1000;
  WhenModal([](QDialog& dialog) {
    Child<QLineEdit>(dialog, "1018")->setText("0.25");
    Child<QLineEdit>(dialog, "1155")->setText("40mm");
    Child<QRadioButton>(dialog, "1057")->click();
    dialog.reject();
  });
  EXPECT_FALSE(CPageSetupDialog::Run(printer, settings, kDrawing, nullptr));
  EXPECT_DOUBLE_EQ(settings.scale, 0.25);
  // Still the 10 mm it started with: the 40 mm typed before Cancel is dropped, while the scale
  // typed in the same dialog is kept.
  EXPECT_EQ(settings.marginLeft, 1000);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Portrait);

  WhenModal([](QDialog& dialog) {
    // The second dialog is filled from `settings`, which the cancelled one left at 1000
    // hundredths.
    EXPECT_EQ(Child<QLineEdit>(dialog, "1155")->text(), "10mm");
    Child<QLineEdit>(dialog, "1155")->setText("40mm");
    Child<QRadioButton>(dialog, "1057")->click();
    dialog.accept();
  });
  EXPECT_TRUE(CPageSetupDialog::Run(printer, settings, kDrawing, nullptr));
  EXPECT_EQ(settings.marginLeft, 4000);
  EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
  // Only the orientation was changed, so the paper must come through the dialog's size list as A4
  // again.
  EXPECT_TRUE(printer.pageLayout().pageSize().isEquivalentTo(QPageSize(QPageSize::A4)));
}

}  // namespace
