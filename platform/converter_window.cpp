// The converters' progress window over Qt Widgets, and the lock through
// which a converter finds another one running.
#include "platform/converter_window.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "platform/dirs.h"

namespace platform {
namespace {

// The outer frame of a window with a caption and a thin border, as the
// converters' geometry counts it: the client area is what remains.
constexpr int kBorderPixels = 3;
constexpr int kCaptionPixels = 19;

QColor ToQColor(Color color) { return QColor(RedOf(color), GreenOf(color), BlueOf(color)); }

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool PluginInstalled(const std::string& name) {
  std::vector<std::string> folders;
  if (const char* extra = std::getenv("QT_PLUGIN_PATH")) {
    for (const std::string& folder : Split(extra, ':')) folders.push_back(folder);
  }
  folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString());
  std::error_code error;
  for (const std::string& folder : folders) {
    if (std::filesystem::exists(folder + "/platforms/libq" + name + ".so", error)) return true;
  }
  return false;
}

// The platform plugins to try, in order. Qt ends the process when every
// plugin of its list fails, so only installed plugins are named, and a list
// for a real display ends with the offscreen plugin, which cannot fail.
// Without any display and without QT_QPA_PLATFORM the list is empty: the
// converter runs without a window.
std::string PlatformList() {
  std::vector<std::string> candidates;
  const char* requested = std::getenv("QT_QPA_PLATFORM");
  if (requested && *requested) {
    candidates = Split(requested, ';');
  } else {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (wayland && *wayland) candidates.push_back("wayland");
    if (x11 && *x11) candidates.push_back("xcb");
    if (candidates.empty()) return {};
    candidates.push_back("offscreen");
  }
  std::string list;
  for (const std::string& name : candidates) {
    std::string base = name.substr(0, name.find(':'));  // "offscreen:option" names the plugin too
    if (!PluginInstalled(base)) continue;
    if (!list.empty()) list += ';';
    list += name;
  }
  return list;
}

// Whether a QApplication exists or could be made; makes it on first use.
bool EnsureApplication() {
  if (QCoreApplication::instance()) {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
  }
  static std::string platforms = PlatformList();
  if (platforms.empty()) return false;
  static int argc = 3;
  static char name[] = "converter";
  static char option[] = "-platform";
  static char* argv[] = {name, option, platforms.data(), nullptr};
  static QApplication* application = new QApplication(argc, argv);  // lives as long as the process
  return application != nullptr;
}

class CanvasWidget final : public QWidget {
 public:
  CanvasWidget(int clientWidth, int clientHeight)
      : m_canvas(clientWidth, clientHeight, QImage::Format_RGB32) {
    m_canvas.fill(Qt::white);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

  QImage& Canvas() { return m_canvas; }
  const QImage& Canvas() const { return m_canvas; }

  bool quit = false;
  ConverterMouse mouse = ConverterMouse::kNone;
  std::optional<char> lastChar;
  std::optional<int> lastScanCode;
  std::optional<Point> lastMove;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawImage(0, 0, m_canvas);
  }
  void closeEvent(QCloseEvent* event) override {
    quit = true;
    event->accept();
  }
  void keyPressEvent(QKeyEvent* event) override {
    lastScanCode = static_cast<int>(event->nativeScanCode());
    char typed = 0;
    if (event->key() == Qt::Key_Escape) {
      typed = '\x1b';
    } else if (!event->text().isEmpty()) {
      typed = event->text().at(0).toLatin1();
    }
    if (typed != 0) lastChar = typed;
    if (typed == 'q' || typed == '\x1b') {
      close();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) mouse = ConverterMouse::kLeftPressed;
    if (event->button() == Qt::RightButton) mouse = ConverterMouse::kRightHeld;
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) mouse = ConverterMouse::kNone;
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    lastMove = Point{event->position().toPoint().x(), event->position().toPoint().y()};
  }

 private:
  QImage m_canvas;
};

class QtConverterWindow final : public ConverterWindow {
 public:
  explicit QtConverterWindow(const ConverterWindowSpec& spec) {
    int clientWidth = std::max(1, spec.width - 2 * kBorderPixels);
    int clientHeight = std::max(16, spec.height - kCaptionPixels - 2 * kBorderPixels);
    m_widget = std::make_unique<CanvasWidget>(clientWidth, clientHeight);
    // A caption with a close button, no sizing border, no minimise or maximise box.
    m_widget->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                             Qt::MSWindowsFixedSizeDialogHint);
    m_widget->setWindowTitle(QString::fromStdString(spec.title));
    m_widget->setMinimumSize(std::max(1, spec.minWidth - 2 * kBorderPixels),
                             std::max(1, spec.minHeight - kCaptionPixels - 2 * kBorderPixels));
    m_widget->setFixedSize(clientWidth, clientHeight);
    m_widget->move(spec.x, spec.y);
    m_widget->show();
    m_widget->activateWindow();
    QCoreApplication::processEvents();
  }

  ~QtConverterWindow() override {
    m_widget.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void ProcessEvents() override { QCoreApplication::processEvents(QEventLoop::AllEvents); }

  void WaitForEvents(int timeoutMs) override {
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.start(std::max(0, timeoutMs));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }

  bool QuitRequested() const override { return m_widget->quit; }
  ConverterMouse Mouse() const override { return m_widget->mouse; }
  void SetMouse(ConverterMouse state) override { m_widget->mouse = state; }
  std::optional<char> TakeChar() override {
    return std::exchange(m_widget->lastChar, std::nullopt);
  }
  std::optional<int> TakeScanCode() override {
    return std::exchange(m_widget->lastScanCode, std::nullopt);
  }
  std::optional<Point> TakeMouseMove() override {
    return std::exchange(m_widget->lastMove, std::nullopt);
  }

  int ClientWidth() const override { return m_widget->Canvas().width(); }
  int ClientHeight() const override { return m_widget->Canvas().height(); }

  void Clear(Color color) override {
    m_widget->Canvas().fill(ToQColor(color));
    m_widget->update();
  }

  void DrawLine(int x0, int y0, int x1, int y1, Color color) override {
    QPainter painter(&m_widget->Canvas());
    painter.setPen(ToQColor(color));
    painter.drawLine(x0, y0, x1, y1);
    m_widget->update();
  }

  void DrawEllipse(int centreX, int centreY, int radiusX, int radiusY, Color color) override {
    QPainter painter(&m_widget->Canvas());
    painter.setPen(ToQColor(color));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(centreX, centreY), radiusX, radiusY);
    m_widget->update();
  }

  void DrawText(int x, int y, std::string_view text) override {
    QPainter painter(&m_widget->Canvas());
    painter.setFont(m_widget->font());
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::white);
    painter.setPen(Qt::black);
    QString string = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    QFontMetrics metrics(m_widget->font());
    QRect box(x, y, metrics.horizontalAdvance(string), metrics.height());
    painter.fillRect(box, Qt::white);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignTop, string);
    m_widget->update();
  }

  std::string Title() const override { return m_widget->windowTitle().toStdString(); }

  CanvasWidget& Widget() const { return *m_widget; }

 private:
  std::unique_ptr<CanvasWidget> m_widget;
};

CanvasWidget& WidgetOf(const ConverterWindow& window) {
  return static_cast<const QtConverterWindow&>(window).Widget();
}

std::string RuntimeDir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime && *runtime && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      info.st_uid == getuid()) {
    return WithTrailingSlash(runtime);
  }
  // No lock in a temporary directory that fails its check: it may be
  // someone else's.
  return EnsureTmpDir() ? TmpDir() : std::string();
}

}  // namespace

std::unique_ptr<ConverterWindow> OpenConverterWindow(const ConverterWindowSpec& spec) {
  if (!EnsureApplication()) return nullptr;
  return std::make_unique<QtConverterWindow>(spec);
}

bool AnotherConverterRunning() {
  // Decided once: the lock is held until the process ends.
  static const bool another = [] {
    std::string dir = RuntimeDir();
    if (dir.empty()) return false;
    std::string path = dir + "lumo-converters.lock";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    // Nobody else holds the lock when an exclusive one can be had at once;
    // everybody then keeps a shared one, which denies later converters the
    // exclusive lock for as long as this one runs.
    bool alone = flock(fd, LOCK_EX | LOCK_NB) == 0;
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (flock(fd, LOCK_SH | LOCK_NB) == 0) break;
      usleep(1000);  // another converter is between its two lock calls
    }
    return !alone;
  }();
  return another;
}

namespace converter_input {

void PostPress(ConverterWindow& window, Button button, int x, int y) {
  Qt::MouseButton which = button == Button::kLeft ? Qt::LeftButton : Qt::RightButton;
  QPointF at(x, y);
  QCoreApplication::postEvent(&WidgetOf(window), new QMouseEvent(QEvent::MouseButtonPress, at, at,
                                                                 which, which, Qt::NoModifier));
}

void PostRelease(ConverterWindow& window, Button button, int delayMs) {
  CanvasWidget* widget = &WidgetOf(window);
  Qt::MouseButton which = button == Button::kLeft ? Qt::LeftButton : Qt::RightButton;
  auto post = [widget, which] {
    QPointF at(10, 8);
    QCoreApplication::postEvent(widget, new QMouseEvent(QEvent::MouseButtonRelease, at, at, which,
                                                        Qt::NoButton, Qt::NoModifier));
  };
  if (delayMs > 0) {
    QTimer::singleShot(delayMs, widget, post);
  } else {
    post();
  }
}

void PostMove(ConverterWindow& window, int x, int y) {
  QPointF at(x, y);
  QCoreApplication::postEvent(
      &WidgetOf(window),
      new QMouseEvent(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier));
}

void PostKey(ConverterWindow& window, char key) {
  int code = key == '\x1b'                ? Qt::Key_Escape
             : key == ' '                 ? Qt::Key_Space
             : (key >= 'a' && key <= 'z') ? Qt::Key_A + (key - 'a')
                                          : static_cast<int>(key);
  QCoreApplication::postEvent(
      &WidgetOf(window),
      new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, QString(QChar::fromLatin1(key))));
}

void PostClose(ConverterWindow& window) {
  CanvasWidget* widget = &WidgetOf(window);
  QMetaObject::invokeMethod(
      widget, [widget] { widget->close(); }, Qt::QueuedConnection);
}

Color PixelAt(const ConverterWindow& window, int x, int y) {
  const QImage& canvas = WidgetOf(window).Canvas();
  if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height()) return kWhite;
  QRgb pixel = canvas.pixel(x, y);
  return Rgb(static_cast<std::uint8_t>(qRed(pixel)), static_cast<std::uint8_t>(qGreen(pixel)),
             static_cast<std::uint8_t>(qBlue(pixel)));
}

}  // namespace converter_input

}  // namespace platform
