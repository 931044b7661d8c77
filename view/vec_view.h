// CVecView: the scrolling view of one document, the scan with its VEC image
// laid over it, at a zoom index (documents with a raster image) or a free
// scale (vector-only documents), with the zoom history and the selection
// marquee.
#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <optional>

#include "platform/bitmap.h"
#include "platform/dc.h"
#include "view/command_target.h"
#include "view/tools/vec_tools.h"

class ViewDocument;
class CVecImage;

// The view paints into a back-buffer image it owns and only copies that
// image to the screen in its paint event. Drawing outside paint events (the
// marquee, the editor's XOR rubber bands) goes into the same image through
// ClientDc() and reaches the screen with FlushClient(), so a rubber band
// drawn twice in XOR mode disappears exactly, as the editor expects; a
// repaint (Invalidate) renders the buffer afresh from the document.
//
// Coordinates: client pixels of the viewport; logical = client + scroll
// position; image pixels = logical / scale (y down); view VEC units = two per
// image pixel (y down). The buffer is in device pixels of the screen.
//
// Mouse, keys and the tool commands go to the editor's tool machine; the
// view serves it as its ToolHost.
class CVecView : public QAbstractScrollArea, public cmd::CommandTarget, public view::ToolHost {
  Q_OBJECT

 public:
  static constexpr int kHistorySize = 10;
  static constexpr int kMaxScaledSize = 32000;

  struct ZoomEntry {
    int scrollX = 0;
    int scrollY = 0;
    double scale = 1.0;  // vector-only documents
    int zoom = 0;        // documents with a raster image
  };
  // Image pixels, corners included, y down.
  struct Selection {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };

  explicit CVecView(ViewDocument& document, QWidget* parent = nullptr);
  ~CVecView() override;

  ViewDocument& Document() const { return m_document; }

  // ---- Zoom and scroll ----------------------------------------------------
  static double Factor(int zoom);
  double Scale() const { return m_dScale; }
  int ZoomIndex() const { return m_nZoom; }
  // The scaled image size the view scrolls over.
  int ScaledWidth() const;
  int ScaledHeight() const;
  int ScrollX() const;
  int ScrollY() const;
  void ScrollToPosition(int x, int y);
  int ClientWidth() const;
  int ClientHeight() const;

  void SetZoomIndex(int zoom);
  void SetZoomScale(double scale);
  void UpdateScrollSizes();
  void PushZoom(int x, int y);
  void FitToFrame(bool hide);
  // The title rule: `title` cut before " (" and the zoom text appended.
  static std::string AppendZoomToTitle(const std::string& title, int zoom);
  static std::string AppendZoomToTitle(const std::string& title, double scale);
  // The title with this view's zoom text.
  std::string TitleWithZoom(const std::string& title) const;
  // Screen point at the centre of the part of the window showing the image.
  QPoint VisibleImageCentre() const;

  void ZoomAll();
  void ZoomIn();
  void ZoomOut();
  void Zoom1to1();
  void ZoomPrevious();
  // Zoom Window's end: the dragged rectangle in logical coordinates.
  void ZoomToRectangle(int x0, int y0, int x1, int y1);
  int HistoryCount() const { return m_historyCount; }
  const ZoomEntry& HistoryEntry(int i) const { return m_history[static_cast<std::size_t>(i)]; }

  // ---- Coordinates (rnd everywhere) ---------------------------------------
  // Client point → view VEC units (y down).
  QPoint ClientToVec(QPoint client) const;
  // View VEC units → client point.
  QPoint VecToClient(QPoint vec) const;
  // View VEC units ↔ the VEC image's stored coordinates (y up).
  QPoint VecToStored(QPoint vec) const;
  QPoint StoredToVec(QPoint stored) const;

  // ---- Painting -----------------------------------------------------------
  bool ShowImage() const { return m_showImage; }
  bool ShowVec() const override { return m_showVec; }
  // Renders the buffer afresh at the next paint (erasing or not is the same
  // here: the buffer is always rendered whole).
  void Invalidate();
  // Invalidate and paint at once.
  void UpdateNow();
  // Draws into the back buffer in client coordinates (device pixels scaled
  // from the logical client pixels); shown by FlushClient.
  platform::Dc& ClientDc();
  void FlushClient();
  void FlushClient(QRect clientRect);
  // The back buffer as last shown, in device pixels (tests read pixels from it).
  const QImage& BackBuffer() const { return m_bufferImage; }
  // Renders the buffer now (what a paint event does when it is stale).
  void RenderBuffer();
  bool FullQuality() const { return m_fullQuality != 0; }

  // ---- Selection ------------------------------------------------------------
  std::optional<Selection> GetSelection() const;
  // The selection set without the marquee running (Vectorize's whole image).
  void SetSelectionRect(const Selection& rect);
  void SelectAll();
  void SelectNone();
  // The select-rectangle tool's end: corners in view VEC units.
  int MarqueePhase() const { return m_marqueePhase; }
  void DrawMarquee();

  // ---- Commands --------------------------------------------------------------
  bool OnCommand(unsigned id) override;
  bool OnUpdateCommand(unsigned id, cmd::CmdUI& ui) override;

  // True while an editor tool is between its first and last point (zoom
  // commands that would lose it are ignored then).
  bool ToolInProgress() const;
  view::ToolMachine& Tools() { return *m_tools; }

  // The width box of the frame, which the view cannot see: the frame
  // installs these (without them the drawing width itself is used).
  static void SetWidthBoxAccess(std::function<int()> read, std::function<void(int)> write);

  // ---- view::ToolHost ----------------------------------------------------------
  CVecImage& Image() override;
  bool HasRasterImage() const override { return HasRaster(); }
  void SetModifiedAndUpdateItems() override;
  double Scale() override;
  platform::Point ScrollPosition() const override { return {ScrollX(), ScrollY()}; }
  platform::Rect ClientRect() const override { return {0, 0, ClientWidth(), ClientHeight()}; }
  platform::Point CursorPosition() const override { return m_lastMouse; }
  std::unique_ptr<platform::Dc> OpenClientDc() override;
  void ShowBackBuffer(platform::Rect client) override;
  void RepaintRect(platform::Rect client) override;
  void RepaintAll() override;
  void TakeFocus() override { setFocus(); }
  void CaptureMouse(bool capture) override;
  void SetCursor(view::ToolCursor cursor) override;
  void ShowStatusText(const std::string& text) override;
  int ReadWidthBox() override;
  void WriteWidthBox(int width) override;
  void ZoomToRectangle(platform::Rect logical) override {
    ZoomToRectangle(logical.left, logical.top, logical.right, logical.bottom);
  }
  void SelectRectangle(int vx0, int vy0, int vx1, int vy1) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  // Offers the drawing to other windows and programs (copy only).
  void StartDrawingDrag();
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  void OnInitialUpdate();
  bool HasRaster() const;
  int CopyCount() const;
  int ScaledWidthAt(int zoom) const;
  int ScaledHeightAt(int zoom) const;
  void ApplyZoomChange(int scrollX, int scrollY);
  void SetDocumentTitle();
  void EnsureBuffer();
  void RenderPart(platform::Rect part);
  bool BufferFits() const;
  // The back buffer in logical client pixels.
  platform::Dc& LogicalDc();
  void StartMarqueeTimer();
  // Runs a scroll or zoom so that a tool's construction survives it.
  void KeepingConstruction(const std::function<void()>& change);
  int IndexAbove(double f, bool strict) const;
  void ScrollByKey(int key);
  static bool IsCheckCommand(unsigned id);

  ViewDocument& m_document;
  double m_dScale = 1.0;
  int m_nZoom = 0;
  std::array<ZoomEntry, kHistorySize> m_history{};
  int m_historyCount = 0;
  bool m_initialised = false;

  bool m_showImage = true;
  bool m_showVec = true;
  bool m_selectionExists = false;
  Selection m_selection;
  int m_marqueePhase = 0;
  QBasicTimer m_marqueeTimer;
  int m_fullQuality = 1;

  // The back buffer: device pixels of the viewport, shared with m_bufferImage.
  platform::Bitmap m_buffer;
  QImage m_bufferImage;
  std::unique_ptr<platform::Dc> m_bufferDc;   // device pixels
  std::unique_ptr<platform::Dc> m_logicalDc;  // logical pixels over it (ratio ≠ 1)
  double m_ratio = 1.0;
  bool m_bufferStale = true;

  std::unique_ptr<view::ToolMachine> m_tools;
  platform::Point m_lastMouse;  // client pixels of the last mouse event
  // Where a drag of the drawing may begin: Ctrl and the left button pressed
  // while no tool is at work (the tools give Ctrl no meaning then).
  std::optional<QPoint> m_dragFrom;
  bool m_captured = false;
  bool m_keepingConstruction = false;
};
