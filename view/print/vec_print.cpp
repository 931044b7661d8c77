// Printing the raster image and the VEC image on one page.
#include "view/print/vec_print.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "platform/bitmap.h"
#include "platform/image_dc.h"
#include "platform/messages.h"
#include "platform/offset_dc.h"
#include "platform/string_table.h"
#include "vector/vec_image.h"

namespace {

// The page is drawn in bands of image rows, each rendered at one device
// pixel per image pixel and scaled onto the page: 4 M pixels (16 MB) a band
// keep an A0 scan's print within the memory of an ordinary view.
constexpr long long kBandPixels = 4LL << 20;

// Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair to a
// scope restores the cursor on an early return or an exception too, and copying is deleted because
// a copy would pop twice.
class WaitCursor {
 public:
  WaitCursor() {
    if (qGuiApp) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~WaitCursor() {
    if (qGuiApp) QGuiApplication::restoreOverrideCursor();
  }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// Converting an out-of-range double to int is undefined, so values are clamped first. The negated
// comparisons also catch NaN, which becomes the minimum; as a viewport size that is then turned
// away by the <= 0 test in PaintPrintPage.
int TruncToInt(double value) {
  if (!(value > std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  if (!(value < std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

// A band of only black and white goes to the page as a 1-bit image, which a
// PDF stores at a thirty-second of the size.
QImage PageImage(const QImage& band) {
  for (int y = 0; y < band.height(); ++y) {
    const auto* pixels = reinterpret_cast<const QRgb*>(band.constScanLine(y));
    for (int x = 0; x < band.width(); ++x) {
      // The mask drops the unused top byte of a 32-bit pixel, which would otherwise spoil the
      // comparison. The first pixel of another colour ends the scan and the band is returned as it
      // is.
      QRgb rgb = pixels[x] & 0xFFFFFFu;
      if (rgb != 0 && rgb != 0xFFFFFFu) return band;
    }
  }
  return band.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
}

}  // namespace

PrintContent PrintContentOf(raster::CRasterImage* raster, CVecImage& vec, bool showImage,
                            bool showVec) {
  PrintContent content;
  content.raster = raster;
  content.vec = &vec;
  content.showImage = showImage;
  content.showVec = showVec;
  // A negative vector size becomes 0 before the cast; -1 would otherwise turn into a huge unsigned
  // width. PaintPrintPage treats a zero size as nothing to paint.
  content.geometry.width =
      raster ? raster->Width() : static_cast<unsigned>(std::max(0, vec.Width()));
  content.geometry.height =
      raster ? raster->Height() : static_cast<unsigned>(std::max(0, vec.Height()));
  content.geometry.resolution = vec.Resolution() == 0 ? 300 : vec.Resolution();
  return content;
}

int PaintPrintPage(QPainter& painter, int dpiX, int dpiY, const PrintContent& content,
                   const PrintSettings& settings) {
  const int width = static_cast<int>(std::min<unsigned>(content.geometry.width, 65535));
  const int height = static_cast<int>(std::min<unsigned>(content.geometry.height, 65535));
  const double r = content.geometry.resolution == 0 ? 300.0 : content.geometry.resolution;
  const double s = settings.scale;
  // One image pixel on s / R inches, from the margins' corner.
  const int viewportWidth = TruncToInt(s * dpiX * width / r);
  // For example, 3000 rows at 300 per inch and scale 1 on a 600 dpi device give 1 * 600 * 3000 /
  // 300 = 6000 dots, or 10 inches.
  const int viewportHeight = TruncToInt(s * dpiY * height / r);
  // Margins count in hundredths of a millimetre, 2540 to the inch: 1000 at 600 dpi is 236.2, cut
  // to 236 dots.
  const int originX = TruncToInt(settings.marginLeft * static_cast<double>(dpiX) / 2540);
  const int originY = TruncToInt(settings.marginTop * static_cast<double>(dpiY) / 2540);
  // An empty page counts as painted. Leaving here also protects the division by width below.
  if (width <= 0 || height <= 0 || viewportWidth <= 0 || viewportHeight <= 0) return 1;

  WaitCursor wait;
  painter.save();
  // Window and viewport together map image pixels to device dots, so the loop can place bands in
  // plain image coordinates.
  painter.setWindow(0, 0, width, height);
  painter.setViewport(originX, originY, viewportWidth, viewportHeight);
  // A width of 10000 gives 4194304 / 10000 = 419 rows a band; a small image gets one band of its
  // full height.
  const int bandRows = static_cast<int>(std::clamp<long long>(kBandPixels / width, 1, height));
  int result = 1;
  try {
    platform::Bitmap band(width, bandRows);
    for (int top = 0; top < height; top += bandRows) {
      const int rows = std::min(bandRows, height - top);
      // The one bitmap serves all bands, so the previous band's pixels must be wiped first.
      band.Fill(platform::kWhite);
      platform::ImageDc dc(band);
      if (content.showImage && content.raster) {
        platform::OffsetDc shifted(dc, 0, top);
        int fullQuality = 1;
        content.raster->Draw(shifted, 0, 0, top, width - 1, top + rows - 1, fullQuality);
      }
      if (content.showVec && content.vec) {
        // The offset of -top brings image row `top` to row 0 of the band.
        content.vec->DrawAll(dc, 0, -top, 1.0, platform::Rect{0, 0, width, rows});
      }
      // The QImage wraps the bitmap's memory without copying it, so it must not outlive the band.
      // Its height is `rows`, which leaves out the stale tail of a shorter last band.
      QImage image(reinterpret_cast<const uchar*>(band.Data()), width, rows,
                   static_cast<qsizetype>(width) * 4, QImage::Format_RGB32);
      painter.drawImage(QRect(0, top, width, rows), PageImage(image));
    }
  } catch (const std::bad_alloc&) {
    // Bands drawn before the failure stay on the page; the painter's state is still restored
    // below.
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
    result = 0;
  }
  painter.restore();
  return result;
}

int PrintToPrinter(QPrinter& printer, const PrintContent& content, const PrintSettings& settings) {
  QPainter painter;
  if (!painter.begin(&printer)) return 0;
  int result =
      PaintPrintPage(painter, printer.logicalDpiX(), printer.logicalDpiY(), content, settings);
  painter.end();
  return result;
}

bool RunPrintDialog(QPrinter& printer, const PrintContent& content, const PrintSettings& settings,
                    QWidget* parent) {
  printer.setFromTo(1, 1);
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(1, 1);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  // Cancelling and a failed print both return false, so the caller can't tell them apart.
  if (dialog.exec() != QDialog::Accepted) return false;
  return PrintToPrinter(printer, content, settings) == 1;
}

bool RunPrintSetup(QPrinter& printer, QWidget* parent) {
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle(QStringLiteral("Print Setup"));
  return dialog.exec() == QDialog::Accepted;
}

bool RunPrintPreview(QPrinter& printer, const PrintContent& content, const PrintSettings& settings,
                     QWidget* parent) {
  QPrintPreviewDialog dialog(&printer, parent);
  // The signal can come several times, as the preview redraws its page after a change of settings.
  // Capturing by reference works because exec() blocks until the dialog closes, while the
  // arguments are still alive.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&](QPrinter* target) { PrintToPrinter(*target, content, settings); });
  dialog.exec();
  return true;
}
