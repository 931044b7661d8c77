// The splash picture shown while the program starts: an 8-bit palette TIFF
// from the program directory in a borderless window centred on the screen.
#pragma once

#include <QImage>
#include <QWidget>
#include <string>

namespace app {

// The picture of an 8-bit palette TIFF (the palette's 16-bit entries taken
// by their high byte); a null image when the file cannot be read as one.
QImage ReadSplashPicture(const std::string& path);

// "Start4.tif" on a screen of 8 bits per pixel or fewer, else "Start8.tif".
std::string SplashPictureName(int screenDepth);

class CSplashWindow final : public QWidget {
 public:
  explicit CSplashWindow(const QImage& picture);
  // Set by a key press or a left click on the window: the wait ends.
  bool Dismissed() const { return m_dismissed; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QImage m_picture;
  bool m_dismissed = false;
};

}  // namespace app
