// Reading and showing the splash picture.
#include "app/splash.h"

#include <tiffio.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <vector>

namespace app {
namespace {

// Large enough for any splash, small enough that a hostile header cannot
// make the start allocate much.
constexpr std::uint32_t kMaxSplashSide = 4096;

// Discards what libtiff reports, which its default handlers would print to stderr; a failed read
// shows only as a null image.
void QuietTiffHandler(const char*, const char*, va_list) {}

}  // namespace

std::string SplashPictureName(int screenDepth) {
  return screenDepth <= 8 ? "Start4.tif" : "Start8.tif";
}

QImage ReadSplashPicture(const std::string& path) {
  // libtiff's handlers are process-wide, so the previous ones are kept and put back at the single
  // return below. A return in between would leave other TIFF code silent.
  TIFFErrorHandler oldError = TIFFSetErrorHandler(QuietTiffHandler);
  TIFFErrorHandler oldWarning = TIFFSetWarningHandler(QuietTiffHandler);
  QImage picture;
  if (TIFF* tiff = TIFFOpen(path.c_str(), "r")) {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 1, photometric = 0;
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    // The tests run in order: the colour map is fetched only once 8 bits are confirmed, because it
    // has 2^bits entries and the loop below reads 256. The scanline test keeps the copy of `width`
    // bytes inside `row`.
    bool fits = width > 0 && height > 0 && width <= kMaxSplashSide && height <= kMaxSplashSide &&
                bits == 8 && samples == 1 && photometric == PHOTOMETRIC_PALETTE &&
                TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1 &&
                TIFFScanlineSize(tiff) >= static_cast<tmsize_t>(width);
    if (fits) {
      QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_Indexed8);
      QList<QRgb> table;
      for (int i = 0; i < 256; ++i) table.push_back(qRgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8));
      image.setColorTable(table);
      std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tiff)));
      bool ok = true;
      for (std::uint32_t y = 0; y < height && ok; ++y) {
        ok = TIFFReadScanline(tiff, row.data(), y) == 1;
        // Copied row by row because QImage pads each line to 4 bytes: a width of 5 takes 8.
        if (ok) std::copy_n(row.data(), width, image.scanLine(static_cast<int>(y)));
      }
      // Assigned only after every row was read, so a truncated file gives no partial picture.
      if (ok) picture = image;
    }
    TIFFClose(tiff);
  }
  TIFFSetErrorHandler(oldError);
  TIFFSetWarningHandler(oldWarning);
  return picture;
}

CSplashWindow::CSplashWindow(const QImage& picture)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picture(picture) {
  setObjectName("splash");
  setFixedSize(picture.size());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->geometry();
    // On a 1920 × 1080 screen at (0, 0) the centre is (959, 539), so a 400 × 300 picture goes to
    // (759, 389).
    move(area.center() - QPoint(picture.width() / 2, picture.height() / 2));
  }
}

void CSplashWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, m_picture);
}

// Only the flag changes; the window stays open until its owner, seeing Dismissed(), closes it.
void CSplashWindow::keyPressEvent(QKeyEvent*) { m_dismissed = true; }

void CSplashWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_dismissed = true;
}

}  // namespace app
