// The view's zoom, scroll, painting and selection marquee.
#include "view/vec_view.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/image_dc.h"
#include "platform/offset_dc.h"
#include "platform/progress.h"
#include "platform/string_table.h"
#include "raster/raster_image.h"
#include "vector/vec_image.h"
#include "view/command_ids.h"
#include "view/scaled_dc.h"
#include "view/tools/tool_dialogs.h"
#include "view/view_document.h"

namespace {

// Each tick moves the dashes two pixels through their eight-pixel pattern, so the motion repeats
// every four ticks, or 400 ms.
constexpr int kMarqueePeriodMs = 100;
// The zoom levels of a vector-only document; the two near a third are these
// decimal constants, so that the title of 1/3 reads (1:3).
constexpr std::array<double, 17> kScaleLevels = {
    0.01, 0.02, 0.033333333, 0.05, 0.1, 0.2, 0.33333333, 0.5, 1, 2, 3, 5, 10, 20, 30, 50, 100};

// Halves go up for negative values too: 2.5 gives 3 and -2.5 gives -2. The steps therefore stay
// evenly spaced across zero, where std::lround would give -3.
int Rnd(double x) { return static_cast<int>(std::floor(x + 0.5)); }

}  // namespace

// The sender is left out, so it has to refresh itself. The others get new scroll ranges first,
// because the image size may have changed, and then a deferred repaint.
void ViewDocument::UpdateAllViews(CVecView* sender) {
  for (CVecView* view : m_views) {
    if (view == sender) continue;
    view->UpdateScrollSizes();
    view->Invalidate();
  }
}

// The text is stored before the frames and the callback run, so a reader called from there sees
// the new title. A view whose parent is not an MDI subwindow gets no window title here.
void ViewDocument::SetTitle(std::string title) {
  m_strTitle = std::move(title);
  for (CVecView* view : m_views)
    if (auto* frame = qobject_cast<QMdiSubWindow*>(view->parentWidget()))
      frame->setWindowTitle(QString::fromStdString(m_strTitle));
  if (m_titleChanged) m_titleChanged();
}

// The tool machine exists before the view joins the document's list, so a call arriving through
// that list finds it. History entry 0 holds the starting zoom as the floor for ZoomPrevious, and
// FitToFrame replaces it later.
CVecView::CVecView(ViewDocument& document, QWidget* parent)
    : QAbstractScrollArea(parent), m_document(document) {
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent covers the whole viewport from the back buffer, so Qt need not erase the background
  // first, which would flicker.
  setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAttribute(Qt::WA_NoSystemBackground);
  // Without tracking, Qt reports moves only while a button is held, and the tools also follow the
  // mouse between clicks.
  viewport()->setMouseTracking(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_tools = std::make_unique<view::ToolMachine>(*this);
  m_document.AddView(this);
  m_history[0] = {0, 0, m_dScale, m_nZoom};
  UpdateScrollSizes();
}

// The tool machine was given a reference to this view as its host, so it is destroyed while the
// view's other members are still alive.
CVecView::~CVecView() {
  m_marqueeTimer.stop();
  m_tools.reset();
  m_document.RemoveView(this);
}

// ---- Zoom -------------------------------------------------------------------

double CVecView::Factor(int zoom) {
  // Negative indices are reductions: -k gives 1 / kZoomFactors[k], the mirror of the enlargement
  // at k. The clamp keeps the lookup inside the table for either sign.
  zoom = std::clamp(zoom, -(raster::kZoomCount - 1), raster::kZoomCount - 1);
  return zoom >= 0 ? raster::kZoomFactors[static_cast<std::size_t>(zoom)]
                   : 1.0 / raster::kZoomFactors[static_cast<std::size_t>(-zoom)];
}

// This test decides which zoom state rules: with a raster it is the index m_nZoom, and m_dScale
// follows from it; without one m_dScale stands alone and m_nZoom is ignored. The cast is needed
// because Raster() is not const.
bool CVecView::HasRaster() const {
  return !m_document.IsVectorOnly() && const_cast<ViewDocument&>(m_document).Raster() != nullptr;
}

int CVecView::CopyCount() const {
  return HasRaster() ? const_cast<ViewDocument&>(m_document).Raster()->CopyCount() : 0;
}

// Without a raster the zoom argument has no effect and the current m_dScale is used, so m_dScale
// must be up to date before the call.
int CVecView::ScaledWidthAt(int zoom) const {
  if (!HasRaster()) return Rnd(m_document.ImageWidth() * m_dScale);
  auto* raster = const_cast<ViewDocument&>(m_document).Raster();
  return static_cast<int>(raster->ScaledWidth(zoom));
}

int CVecView::ScaledHeightAt(int zoom) const {
  if (!HasRaster()) return Rnd(m_document.ImageHeight() * m_dScale);
  auto* raster = const_cast<ViewDocument&>(m_document).Raster();
  return static_cast<int>(raster->ScaledHeight(zoom));
}

int CVecView::ScaledWidth() const { return ScaledWidthAt(m_nZoom); }
int CVecView::ScaledHeight() const { return ScaledHeightAt(m_nZoom); }
int CVecView::ScrollX() const { return horizontalScrollBar()->value(); }
int CVecView::ScrollY() const { return verticalScrollBar()->value(); }
int CVecView::ClientWidth() const { return viewport()->width(); }
int CVecView::ClientHeight() const { return viewport()->height(); }

// The scroll bars clamp to their present range, so after a zoom change UpdateScrollSizes must run
// before this.
void CVecView::ScrollToPosition(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

// The largest scroll position is the image size less the window size: a 1000-pixel image in a
// 300-pixel window scrolls from 0 to 700, with a page of 240 and a line of 30. Until the first
// fit, a nominal 1000 by 1000 stands in for the image size.
void CVecView::UpdateScrollSizes() {
  int totalWidth = 1000;
  int totalHeight = 1000;
  int cx = ClientWidth();
  int cy = ClientHeight();
  if (m_initialised) {
    totalWidth = ScaledWidth();
    totalHeight = ScaledHeight();
  }
  auto set = [](QScrollBar* bar, int total, int client) {
    // An image smaller than the window gets the range 0 to 0, which hides an as-needed scroll bar
    // and pins the position at 0.
    bar->setRange(0, std::max(0, total - client));
    bar->setPageStep(std::max(1, static_cast<int>(0.8 * client)));
    bar->setSingleStep(std::max(1, static_cast<int>(0.1 * client)));
  };
  set(horizontalScrollBar(), totalWidth, cx);
  set(verticalScrollBar(), totalHeight, cy);
}

// m_historyCount is the index of the current entry, not the number of entries. A push after
// ZoomPrevious overwrites the entry that was stepped back from.
void CVecView::PushZoom(int x, int y) {
  if (m_historyCount < kHistorySize - 1) {
    ++m_historyCount;
  } else {
    // When the array is full the oldest entry falls out at the front and the index stays at the
    // last slot.
    std::move(m_history.begin() + 1, m_history.end(), m_history.begin());
  }
  m_history[static_cast<std::size_t>(m_historyCount)] = {x, y, m_dScale, m_nZoom};
}

// The index is used for the table lookup unclamped, so it must lie within the table.
std::string CVecView::AppendZoomToTitle(const std::string& title, int zoom) {
  std::string result = title;
  std::size_t paren = result.find('(');
  // An earlier suffix is cut together with the blank before it: in "plan (2:1)" the parenthesis is
  // at 5, so the title shrinks to 4 characters, "plan".
  if (paren != std::string::npos && paren > 0) result.resize(paren - 1);
  char text[32];
  if (zoom >= 0)
    std::snprintf(text, sizeof text, " (%d:1)",
                  raster::kZoomFactors[static_cast<std::size_t>(zoom)]);
  else
    std::snprintf(text, sizeof text, " (1:%d)",
                  raster::kZoomFactors[static_cast<std::size_t>(-zoom)]);
  return result + text;
}

std::string CVecView::AppendZoomToTitle(const std::string& title, double scale) {
  std::string result = title;
  std::size_t paren = result.find('(');
  if (paren != std::string::npos && paren > 0) result.resize(paren - 1);
  // The ratio is written with its larger side, so x is at least 1; a scale of exactly 1 takes the
  // second form and reads (1:1).
  double x = scale > 1 ? scale : 1 / scale;
  char text[64];
  std::string number;
  // This absorbs the inexact thirds: 0.033333333 inverts to about 30.0000003 and prints as 30.
  if (x - std::floor(x) < 0.01) {
    std::snprintf(text, sizeof text, "%.0lf", x);
    number = text;
  } else {
    // Two decimals up to 10 and one above it. Trailing zeros then go: 2.5 prints as "2.50" and
    // becomes "2.5", while 10.04 prints as "10.0" and loses both the zero and the point.
    std::snprintf(text, sizeof text, "%.*lf", x > 10 ? 1 : 2, x);
    number = text;
    if (!number.empty() && number.back() == '0') {
      number.pop_back();
      if (!number.empty() && (number.back() == '0' || number.back() == '.')) number.pop_back();
    }
    // This point is left over when two zeros were removed: 2.999 prints as "3.00", shrinks to "3."
    // above and ends as "3".
    if (!number.empty() && number.back() == '.') number.pop_back();
  }
  return result + (scale > 1 ? " (" + number + ":1)" : " (1:" + number + ")");
}

std::string CVecView::TitleWithZoom(const std::string& title) const {
  return HasRaster() ? AppendZoomToTitle(title, m_nZoom) : AppendZoomToTitle(title, m_dScale);
}

// The stored title may already carry a zoom suffix, which TitleWithZoom replaces, so repeated
// calls do not pile suffixes up.
void CVecView::SetDocumentTitle() { m_document.SetTitle(TitleWithZoom(m_document.Title())); }

// After a zoom change: title, history, scroll sizes, repaint at the new
// position, and the marquee drawn once over the repainted image.
void CVecView::ApplyZoomChange(int scrollX, int scrollY) {
  // The caller must already have set m_nZoom and m_dScale, since the title, the history entry and
  // the scroll ranges are all derived from them.
  SetDocumentTitle();
  PushZoom(scrollX, scrollY);
  // The ranges must fit the new size before the position is set. Otherwise a jump to 500 under an
  // old range of 0 to 100 would stop at 100.
  UpdateScrollSizes();
  m_marqueePhase = 0;
  ScrollToPosition(scrollX, scrollY);
  UpdateNow();
}

void CVecView::SetZoomIndex(int zoom) {
  int width = m_document.ImageWidth();
  int height = m_document.ImageHeight();
  if (zoom >= 0) {
    int f = raster::kZoomFactors[static_cast<std::size_t>(zoom)];
    // An enlargement that would exceed the size limit is refused before anything changes, so
    // title, history and position stay as they were.
    if (f * width > kMaxScaledSize || f * height > kMaxScaledSize) return;
  }
  double fo = Factor(m_nZoom);
  double fn = Factor(zoom);
  int cx = ClientWidth();
  int cy = ClientHeight();
  // Keeps the image point at the window's centre in place. With scroll 100, a 400-pixel window and
  // a change from factor 1 to 2, the centre is at 300, moves to 600, and the new scroll is 400.
  int sx = Rnd((ScrollX() + 0.5 * cx) / fo * fn - 0.5 * cx);
  int sy = Rnd((ScrollY() + 0.5 * cy) / fo * fn - 0.5 * cy);
  // Both must be set before ScaledWidthAt is called below, because without a raster it works from
  // m_dScale.
  m_nZoom = zoom;
  m_dScale = fn;
  auto clamp = [](int s, int scaled, int client) {
    if (s < 0) s = 0;
    if (s > scaled - 1) s = scaled - 1;
    // This test comes last so that it overrides the two above: an image that fits in the window
    // starts at 0, and so does one of size zero, for which the upper bound has just given -1.
    if (scaled - 1 < client) s = 0;
    return s;
  };
  sx = clamp(sx, ScaledWidthAt(zoom), cx);
  sy = clamp(sy, ScaledHeightAt(zoom), cy);
  ApplyZoomChange(sx, sy);
}

// The counterpart of SetZoomIndex for a free scale: the same size limit and centring, but m_nZoom
// is left alone.
void CVecView::SetZoomScale(double scale) {
  int width = m_document.ImageWidth();
  int height = m_document.ImageHeight();
  if (width * scale > kMaxScaledSize || height * scale > kMaxScaledSize) return;
  // The old scale is kept because the new scroll position is worked out from both.
  double fo = m_dScale;
  int cx = ClientWidth();
  int cy = ClientHeight();
  int sx = Rnd((ScrollX() + 0.5 * cx) / fo * scale - 0.5 * cx);
  int sy = Rnd((ScrollY() + 0.5 * cy) / fo * scale - 0.5 * cy);
  m_dScale = scale;
  auto clamp = [](int s, int maximum, int client) {
    if (s < 0) s = 0;
    if (s > maximum) s = maximum;
    if (maximum < client) s = 0;
    return s;
  };
  // The bound is the scaled position of the last pixel, so 100 pixels at scale 3 allow scrolling
  // up to 297.
  sx = clamp(sx, Rnd(scale * (width - 1)), cx);
  sy = clamp(sy, Rnd(scale * (height - 1)), cy);
  ApplyZoomChange(sx, sy);
}

// The zoom index for a wanted factor f: with `fitRule` the largest index
// whose factor is at most f (the first fit of a window), otherwise strictly
// below f; reductions take the first copy strictly smaller than f, and the
// smallest copy when none is.
int CVecView::IndexAbove(double f, bool fitRule) const {
  // The two rules part at f exactly 1: the fit rule stays with the enlargements, the strict rule
  // goes on to the reduced copies.
  if (fitRule ? f >= 1 : f > 1) {
    int index = 0;
    for (int i = 0; i < raster::kZoomCount; ++i) {
      double table = raster::kZoomFactors[static_cast<std::size_t>(i)];
      if (fitRule ? table <= f : table < f) index = i;
    }
    return index;
  }
  // Reductions reach only as far as the raster has copies, so the result is not below
  // -CopyCount(), the same floor that ZoomOut keeps.
  int copies = CopyCount();
  for (int k = 0; k <= copies; ++k)
    if (1.0 / raster::kZoomFactors[static_cast<std::size_t>(k)] < f) return -k;
  return -copies;
}

void CVecView::ZoomAll() {
  // An empty image counts as one pixel, which keeps the divisions below defined.
  int width = std::max(1, m_document.ImageWidth());
  int height = std::max(1, m_document.ImageHeight());
  // The smaller ratio wins so that both sides fit: a 799 by 599 window and a 1600 by 600 image
  // give 0.5 and 1, so f is 0.5.
  double f = std::min((ClientWidth() + 1.0) / width, (ClientHeight() + 1.0) / height);
  if (HasRaster()) {
    m_nZoom = IndexAbove(f, false);
    m_dScale = Factor(m_nZoom);
  } else {
    // A vector drawing takes the exact fit, which need not be one of kScaleLevels; ZoomIn and
    // ZoomOut find their way back to the levels from there.
    m_dScale = f;
  }
  ApplyZoomChange(0, 0);
}

void CVecView::ZoomIn() {
  if (HasRaster()) {
    if (m_nZoom <= 13) SetZoomIndex(m_nZoom + 1);
    return;
  }
  // The small margin treats a scale just under a level as being on it. From 0.4999 the search
  // starts at 0.5004 and goes to 1, not to a barely visible step to 0.5.
  double a = m_dScale * 1.001;
  if (a > 100) return;
  for (double level : kScaleLevels)
    if (level > a) {
      SetZoomScale(level);
      return;
    }
}

void CVecView::ZoomOut() {
  if (HasRaster()) {
    if (m_nZoom > -CopyCount()) SetZoomIndex(m_nZoom - 1);
    return;
  }
  // The mirror of the margin in ZoomIn: from 1.0005 the search starts just under 1 and goes to
  // 0.5.
  double b = m_dScale * 0.999;
  if (b < 0.01) return;
  for (auto it = kScaleLevels.rbegin(); it != kScaleLevels.rend(); ++it)
    if (*it < b) {
      SetZoomScale(*it);
      return;
    }
}

// Refused while a tool is between its points, whereas the other zoom commands run through
// KeepingConstruction and carry the tool along.
void CVecView::Zoom1to1() {
  if (ToolInProgress()) return;
  if (HasRaster())
    SetZoomIndex(0);
  else
    SetZoomScale(1.0);
}

void CVecView::ZoomPrevious() {
  // Index 0 is the starting zoom, so there is nothing before it to return to.
  if (ToolInProgress() || m_historyCount == 0) return;
  --m_historyCount;
  const ZoomEntry& entry = m_history[static_cast<std::size_t>(m_historyCount)];
  if (HasRaster()) {
    m_nZoom = entry.zoom;
    m_dScale = Factor(m_nZoom);
  } else {
    m_dScale = entry.scale;
  }
  // These are the steps of ApplyZoomChange without PushZoom; pushing here would put the restored
  // zoom back on the history and block any further step back.
  SetDocumentTitle();
  UpdateScrollSizes();
  m_marqueePhase = 0;
  ScrollToPosition(entry.scrollX, entry.scrollY);
  UpdateNow();
}

// The corners are in scaled image pixels, that is, client position plus scroll, and may come in
// any order.
void CVecView::ZoomToRectangle(int x0, int y0, int x1, int y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // A rectangle of this size holds no area worth zooming to, so the window is repainted with the
  // zoom unchanged.
  if (x1 - x0 <= 1 || y1 - y0 <= 1) {
    UpdateNow();
    return;
  }
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, ScaledWidth() - 1);
  y1 = std::min(y1, ScaledHeight() - 1);
  // The old scale is needed after m_dScale is overwritten, to turn the corner back into image
  // pixels.
  double w = m_dScale;
  // At scale 2 a 200 by 100 rectangle covers 100 by 50 image pixels. In an 800 by 600 window the
  // ratios are 8 and 12, and the smaller, 8, shows all of it.
  double d = std::min(ClientWidth() / ((x1 - x0) / w), ClientHeight() / ((y1 - y0) / w));
  if (HasRaster()) {
    m_nZoom = IndexAbove(d, false);
    m_dScale = Factor(m_nZoom);
  } else {
    m_dScale = d;
  }
  // The rectangle's corner becomes the scroll position: x0 = 200 at scale 2 is image pixel 100,
  // which lies at 800 when the new scale is 8.
  int sx = Rnd(x0 / w * m_dScale);
  int sy = Rnd(y0 / w * m_dScale);
  SetDocumentTitle();
  PushZoom(sx, sy);
  UpdateScrollSizes();
  m_marqueePhase = 0;
  ScrollToPosition(sx, sy);
  UpdateNow();
}

// Chooses the opening zoom from the space in the MDI area, sizes and centres the frame around the
// image, and starts the zoom history afresh.
void CVecView::FitToFrame(bool hide) {
  auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget());
  QSize area = size();
  // The whole MDI area is measured, not the present frame, because the frame is about to be
  // resized to suit the image.
  if (frame && frame->mdiArea()) area = frame->mdiArea()->viewport()->size();
  int width = std::max(1, m_document.ImageWidth());
  int height = std::max(1, m_document.ImageHeight());
  double f = std::min(static_cast<double>(area.width()) / width,
                      static_cast<double>(area.height()) / height);
  // An embedded document fills the space it is given, and its frame is not moved or resized.
  if (m_document.IsEmbedded()) {
    m_dScale = f;
  } else {
    if (HasRaster()) {
      m_nZoom = IndexAbove(f, true);
      m_dScale = Factor(m_nZoom);
    } else {
      // A free scale would fill the area completely; 0.85 leaves a border around the frame.
      m_dScale = 0.85 * f;
    }
    if (frame && frame->mdiArea()) {
      int w = Rnd(width * m_dScale) + 5;
      int h = Rnd(height * m_dScale) + 5;
      // The difference between frame and viewport is what the title bar, borders and scroll bars
      // take, so adding it to the wanted image size gives the outer size.
      QSize margin = frame->size() - viewport()->size();
      QSize outer(w + margin.width(), h + margin.height());
      // A frame larger than the area is cut to it, which also keeps left and top from going
      // negative.
      outer = outer.boundedTo(area);
      int left = (area.width() - outer.width()) / 2;
      int top = (area.height() - outer.height()) / 2;
      if (hide) frame->hide();
      frame->setGeometry(left, top, outer.width(), outer.height());
      frame->raise();
      if (hide) frame->show();
    }
  }
  std::string title = m_document.Title();
  std::size_t paren = title.find('(');
  if (paren != std::string::npos && paren > 0) title.resize(paren - 1);
  m_document.SetTitle(TitleWithZoom(title));
  // The fitted zoom becomes entry 0, so ZoomPrevious cannot step back past it.
  m_historyCount = 0;
  m_history[0] = {0, 0, m_dScale, m_nZoom};
  UpdateScrollSizes();
  ScrollToPosition(0, 0);
  // The repaint is deferred because paintEvent can reach this point through OnInitialUpdate, and
  // an immediate repaint there would recurse.
  Invalidate();
}

QPoint CVecView::VisibleImageCentre() const {
  QRect window(mapToGlobal(QPoint(0, 0)), size());
  int sx = ScrollX();
  int sy = ScrollY();
  // QRect::right() is the last pixel inside, hence the + 1. Subtracting the unused strip beside a
  // small image centres on the image itself: a window from 100 to 500 with a 300-pixel image gives
  // (600 - 100) / 2 = 250.
  int x =
      (window.left() + window.right() + 1 - std::max(0, sx + ClientWidth() - ScaledWidth())) / 2;
  int y =
      (window.top() + window.bottom() + 1 - std::max(0, sy + ClientHeight() - ScaledHeight())) / 2;
  return {x, y};
}

void CVecView::OnInitialUpdate() {
  if (m_initialised) return;
  // Set before the fit, for two reasons: UpdateScrollSizes then uses the real image size, and a
  // show or paint event caused by resizing the frame does not start a second fit.
  m_initialised = true;
  FitToFrame(false);
}

// ---- Coordinates ------------------------------------------------------------

QPoint CVecView::ClientToVec(QPoint client) const {
  // VEC coordinates count half image pixels, hence the factor 2. At scale 4 with scroll 20, client
  // position 20 is 40 / 4 * 2 = 20.
  return {Rnd((client.x() + ScrollX()) / m_dScale * 2),
          Rnd((client.y() + ScrollY()) / m_dScale * 2)};
}

// The inverse of ClientToVec up to rounding: 20 at scale 4 gives 40, less scroll 20 is 20. Below
// scale 2 several VEC units share a pixel, so the way there and back can lose detail.
QPoint CVecView::VecToClient(QPoint vec) const {
  return {Rnd(vec.x() * m_dScale * 0.5) - ScrollX(), Rnd(vec.y() * m_dScale * 0.5) - ScrollY()};
}

// Turns the y axis over within 0 to 2 * Height - 2. With a height of 100, y = 0 becomes 198 and
// 198 becomes 0, so the same formula serves in StoredToVec.
QPoint CVecView::VecToStored(QPoint vec) const {
  return {vec.x(), 2 * m_document.Vec().Height() - 2 - vec.y()};
}

QPoint CVecView::StoredToVec(QPoint stored) const {
  return {stored.x(), 2 * m_document.Vec().Height() - 2 - stored.y()};
}

// ---- Painting ---------------------------------------------------------------

void CVecView::EnsureBuffer() {
  double ratio = std::max(1.0, devicePixelRatioF());
  // The buffer is measured in device pixels and rounded up so that a fractional ratio leaves no
  // gap: 301 client pixels at 1.5 need 452.
  int width = std::max(1, static_cast<int>(std::ceil(ClientWidth() * ratio)));
  int height = std::max(1, static_cast<int>(std::ceil(ClientHeight() * ratio)));
  if (m_buffer.Width() == width && m_buffer.Height() == height && m_bufferDc && ratio == m_ratio)
    return;
  // The scaled Dc is built on the buffer's Dc, and that on the bitmap, so they are released in
  // this order before the bitmap is replaced.
  m_logicalDc.reset();
  m_bufferDc.reset();
  m_ratio = ratio;
  m_buffer = platform::Bitmap(width, height);
  // The QImage borrows the bitmap's memory without copying, so drawing in the bitmap shows at
  // once, and the image has to be remade whenever the bitmap is.
  m_bufferImage = QImage(reinterpret_cast<uchar*>(m_buffer.Data()), width, height, width * 4,
                         QImage::Format_RGB32);
  // Lets paintEvent draw the image at 0, 0 and have it cover the viewport in client pixels.
  m_bufferImage.setDevicePixelRatio(ratio);
  m_bufferDc = std::make_unique<platform::ImageDc>(m_buffer);
  if (ratio != 1.0) m_logicalDc = std::make_unique<ScaledDc>(*m_bufferDc, ratio);
  m_bufferStale = true;
}

// Takes client coordinates whatever the screen ratio; at ratio 1 the two units agree and the
// buffer's own Dc serves. EnsureBuffer must have run before.
platform::Dc& CVecView::LogicalDc() { return m_logicalDc ? *m_logicalDc : *m_bufferDc; }

// Compares at the ratio the buffer was made with, so a change of screen ratio alone can go
// unnoticed here; paintEvent tests for that separately.
bool CVecView::BufferFits() const {
  return m_bufferDc && m_buffer.Width() == static_cast<int>(std::ceil(ClientWidth() * m_ratio)) &&
         m_buffer.Height() == static_cast<int>(std::ceil(ClientHeight() * m_ratio));
}

void CVecView::RenderBuffer() {
  EnsureBuffer();
  RenderPart({0, 0, ClientWidth(), ClientHeight()});
  m_bufferStale = false;
}

// Paints `part` (client pixels) of the back buffer afresh: the erase, the
// raster, the VEC image, the highlight, the tool's figures and the marquee,
// each clipped to the part, so that a small edit repaints a small area.
void CVecView::RenderPart(platform::Rect part) {
  // Two Dcs address the same pixels: `device` in device pixels, for the erase and the VEC lines,
  // and `dc` in client pixels, for the rest.
  platform::Dc& device = *m_bufferDc;
  platform::Dc& dc = LogicalDc();
  int sx = ScrollX();
  int sy = ScrollY();
  auto toDevice = [this](int v) { return static_cast<int>(std::lround(v * m_ratio)); };
  platform::Rect devicePart{toDevice(part.left), toDevice(part.top), toDevice(part.right),
                            toDevice(part.bottom)};
  devicePart.left = std::max(devicePart.left, 0);
  devicePart.top = std::max(devicePart.top, 0);
  devicePart.right = std::min(devicePart.right, m_buffer.Width());
  devicePart.bottom = std::min(devicePart.bottom, m_buffer.Height());
  // A part wholly outside the buffer ends here, before clip or contents are touched.
  if (devicePart.Empty()) return;
  QColor background = palette().color(QPalette::Window);
  device.SetRop(platform::RasterOp::Copy);
  device.SetClipRect(devicePart);
  device.FillRect(devicePart, platform::Rgb(static_cast<std::uint8_t>(background.red()),
                                            static_cast<std::uint8_t>(background.green()),
                                            static_cast<std::uint8_t>(background.blue())));
  raster::CRasterImage* raster = HasRaster() ? m_document.Raster() : nullptr;
  if (raster) {
    if (m_showImage) {
      // The offset lets the raster be addressed in scaled image pixels. Its right and bottom
      // arguments are inclusive, hence the - 1 on both.
      platform::OffsetDc logical(dc, sx, sy);
      raster->Draw(logical, m_nZoom, sx + part.left, sy + part.top, sx + part.right - 1,
                   sy + part.bottom - 1, m_fullQuality);
    }
    // The index is the master when there is a raster, so the scale is brought back in line before
    // the VEC image is drawn with it.
    m_dScale = Factor(m_nZoom);
  } else {
    // A vector-only document shows its drawing on the white of its paper.
    dc.FillRect({-sx, -sy, ScaledWidth() - sx, ScaledHeight() - sy}, platform::kWhite);
  }
  device.SetClipRect(devicePart);
  if (m_showVec) {
    // The VEC image goes straight onto the device pixels, at the scale
    // times the ratio, so its lines are as fine as the screen allows.
    CVecImage& image = m_document.Vec();
    int deviceScrollX = toDevice(sx);
    int deviceScrollY = toDevice(sy);
    image.DrawAll(device, -deviceScrollX, -deviceScrollY, m_dScale * m_ratio, devicePart);
    if (image.Highlight() && image.PickedObject() != vec::kNoRecord)
      image.DrawPicked(device, m_dScale * m_ratio, devicePart, deviceScrollX, deviceScrollY, 0);
  }
  // Mode and clip are set anew both before and after the tool draws, so neither what came earlier
  // nor what the tool leaves behind affects the next layer.
  dc.SetRop(platform::RasterOp::Copy);
  dc.SetClipRect(part);
  m_tools->AfterPaint(dc, part);
  dc.SetRop(platform::RasterOp::Copy);
  dc.SetClipRect(part);
  if (m_selectionExists) DrawMarquee();
  // Opens the clip to the whole window again; otherwise later drawing straight into the buffer,
  // such as the marquee's timer ticks, would stay confined to the last part.
  dc.SetClipRect({0, 0, ClientWidth(), ClientHeight()});
}

// Qt merges the requests made by update() into one later paint, so several changes in a row cost
// one rendering.
void CVecView::Invalidate() {
  m_bufferStale = true;
  viewport()->update();
}

// Repaints before returning, for callers that go on to draw over the fresh picture.
void CVecView::UpdateNow() {
  m_bufferStale = true;
  viewport()->repaint();
}

// Brings the buffer up to date first, because drawing laid over a stale buffer would be lost at
// the next rendering.
platform::Dc& CVecView::ClientDc() {
  if (m_bufferStale || !BufferFits()) RenderBuffer();
  return LogicalDc();
}

// The stale flag is left alone on purpose: paintEvent then copies the buffer as it is, including
// what was just drawn into it.
void CVecView::FlushClient() { viewport()->update(); }
void CVecView::FlushClient(QRect clientRect) { viewport()->update(clientRect); }

void CVecView::paintEvent(QPaintEvent*) {
  if (!m_initialised) OnInitialUpdate();
  // The ratio is tested as well because a window moved to another screen can keep its client size
  // and still need a new buffer.
  if (m_bufferStale || !BufferFits() || m_ratio != std::max(1.0, devicePixelRatioF()))
    RenderBuffer();
  QPainter painter(viewport());
  painter.drawImage(0, 0, m_bufferImage);
}

void CVecView::resizeEvent(QResizeEvent* event) {
  // The ranges depend on the window size as well as on the image size.
  UpdateScrollSizes();
  QAbstractScrollArea::resizeEvent(event);
  m_bufferStale = true;
}

void CVecView::scrollContentsBy(int dx, int dy) {
  // The flag marks scrolling done by KeepingConstruction itself, which must go straight through to
  // Invalidate or it would be taken back again without end.
  if (!m_keepingConstruction && m_tools->InProgress()) {
    // A scroll bar moved while a tool is between its points: the move is
    // taken back and made again through the tool machine, which lifts the
    // rubber band at the old position and draws it again at the new one.
    int newX = ScrollX();
    int newY = ScrollY();
    {
      // With their signals blocked, putting the old values back does not call this method again.
      QSignalBlocker blockHorizontal(horizontalScrollBar());
      QSignalBlocker blockVertical(verticalScrollBar());
      // Qt passes old minus new, and the bars already hold the new values. Scrolling from 100 to
      // 130 gives dx = -30, so 130 - 30 restores 100.
      horizontalScrollBar()->setValue(newX + dx);
      verticalScrollBar()->setValue(newY + dy);
    }
    KeepingConstruction([this, newX, newY] { ScrollToPosition(newX, newY); });
    return;
  }
  // No pixels are shifted; the buffer is rendered again at the new position.
  Invalidate();
}

void CVecView::showEvent(QShowEvent* event) {
  QAbstractScrollArea::showEvent(event);
  // Whichever of the first show and the first paint comes earlier does the initial fit.
  if (!m_initialised) OnInitialUpdate();
}

bool CVecView::viewportEvent(QEvent* event) {
  // Wheel scrolling and the rest go to the scroll area; paints come here.
  return QAbstractScrollArea::viewportEvent(event);
}

// ---- Selection and marquee -----------------------------------------------------

std::optional<CVecView::Selection> CVecView::GetSelection() const {
  if (!m_selectionExists) return std::nullopt;
  return m_selection;
}

// Stores the rectangle as given: no clamping, no repaint, and no change to whether a selection
// exists.
void CVecView::SetSelectionRect(const Selection& rect) { m_selection = rect; }

void CVecView::StartMarqueeTimer() { m_marqueeTimer.start(kMarqueePeriodMs, this); }

void CVecView::SelectAll() {
  if (m_selectionExists)
    UpdateNow();
  else
    StartMarqueeTimer();
  m_selectionExists = true;
  // Selection corners are inclusive image pixels, so a width of 640 gives 0 to 639.
  m_selection = {0, 0, m_document.ImageWidth() - 1, m_document.ImageHeight() - 1};
  m_marqueePhase = 0;
}

void CVecView::SelectNone() {
  if (!m_selectionExists) return;
  m_marqueeTimer.stop();
  // Cleared before the repaint, since RenderPart draws the marquee whenever a selection exists.
  m_selectionExists = false;
  UpdateNow();
}

void CVecView::SelectRectangle(int vx0, int vy0, int vx1, int vy1) {
  if (vx0 > vx1) std::swap(vx0, vx1);
  if (vy0 > vy1) std::swap(vy0, vy1);
  // Halves VEC units to whole image pixels, so 6 and 7 both give pixel 3.
  Selection rect{vx0 >> 1, vy0 >> 1, vx1 >> 1, vy1 >> 1};
  raster::CRasterImage* raster = HasRaster() ? m_document.Raster() : nullptr;
  // At 4 bits per pixel the start moves down to an even pixel and the end to an odd one, so that
  // the width and height come out even: 5 to 10 becomes 4 to 9, and an end at 11 stays.
  if (raster && raster->Bpp() == 4) {
    rect.x0 &= ~1;
    rect.y0 &= ~1;
    rect.x1 = ((rect.x1 + 1) / 2) * 2 - 1;
    rect.y1 = ((rect.y1 + 1) / 2) * 2 - 1;
  }
  rect.x0 = std::max(rect.x0, 0);
  rect.y0 = std::max(rect.y0, 0);
  rect.x1 = std::min(rect.x1, m_document.ImageWidth() - 1);
  rect.y1 = std::min(rect.y1, m_document.ImageHeight() - 1);
  if (m_selectionExists)
    UpdateNow();
  else
    StartMarqueeTimer();
  m_selectionExists = true;
  m_selection = rect;
  m_marqueePhase = 0;
  DrawMarquee();
  FlushClient();
}

// The white and black dashes together cover the whole outline with opaque pixels, so a new phase
// simply overwrites the last and nothing has to be erased.
void CVecView::DrawMarquee() {
  platform::Dc& dc = LogicalDc();
  dc.SetRop(platform::RasterOp::Copy);
  int sx = ScrollX();
  int sy = ScrollY();
  int x0 = Rnd(m_selection.x0 * m_dScale) - sx;
  int x1 = Rnd(m_selection.x1 * m_dScale) - sx;
  int y0 = Rnd(m_selection.y0 * m_dScale) - sy;
  int y1 = Rnd(m_selection.y1 * m_dScale) - sy;
  int phase = m_marqueePhase;
  // One dash of an edge, clipped to the edge's extent lo … hi.
  auto horizontal = [&](int from, int to, int y, platform::Color color) {
    // Dashes are cut to the edge because the loops start and end outside it. The + 1 is there
    // because FillRect leaves out its right and bottom.
    from = std::max(from, x0);
    to = std::min(to, x1);
    if (from <= to) dc.FillRect({from, y, to + 1, y + 1}, color);
  };
  auto vertical = [&](int from, int to, int x, platform::Color color) {
    from = std::max(from, y0);
    to = std::min(to, y1);
    if (from <= to) dc.FillRect({x, from, x + 1, to + 1}, color);
  };
  // Four white pixels and four black repeat along the edge. Starting eight pixels early keeps the
  // corner covered once the phase shifts the pattern: at phase 1 the first white dash begins at x0
  // - 6, and a black one spans the corner.
  for (int x = x0 + 2 * phase - 8; x <= x1; x += 8) {
    horizontal(x, x + 3, y0, platform::kWhite);
    horizontal(x + 4, x + 7, y0, platform::kBlack);
  }
  for (int y = y0 + 2 * phase - 8; y <= y1; y += 8) {
    vertical(y, y + 3, x1, platform::kWhite);
    vertical(y + 4, y + 7, x1, platform::kBlack);
  }
  // The bottom and left edges run backwards, so with a growing phase the dashes travel clockwise
  // round the rectangle.
  for (int x = x1 + 8 - 2 * phase; x >= x0; x -= 8) {
    horizontal(x - 3, x, y1, platform::kWhite);
    horizontal(x - 7, x - 4, y1, platform::kBlack);
  }
  for (int y = y1 + 8 - 2 * phase; y >= y0; y -= 8) {
    vertical(y - 3, y, x0, platform::kWhite);
    vertical(y - 7, y - 4, x0, platform::kBlack);
  }
}

void CVecView::timerEvent(QTimerEvent* event) {
  // The base class may have timers of its own, which must still reach it.
  if (event->timerId() != m_marqueeTimer.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  if (!m_selectionExists) return;
  // Called for its side effect: it renders the buffer if stale, so that the dashes land on a
  // current picture.
  ClientDc();
  DrawMarquee();
  // Four phases of two pixels make up one eight-pixel pattern, so the step from 3 back to 0 shows
  // no jump.
  m_marqueePhase = (m_marqueePhase + 1) % 4;
  FlushClient();
}

// ---- Keys and mouse --------------------------------------------------------------

void CVecView::ScrollByKey(int key) {
  // Page keys move vertically, Home and End horizontally, by 0.8 of the window, which leaves a
  // fifth of the old view visible; arrows move by 0.1. A 500-pixel window pages by 400.
  int cx = ClientWidth();
  int cy = ClientHeight();
  int sx = ScrollX();
  int sy = ScrollY();
  int scaledWidth = HasRaster() ? ScaledWidth() : Rnd((m_document.ImageWidth() - 1) * m_dScale);
  int scaledHeight = HasRaster() ? ScaledHeight() : Rnd((m_document.ImageHeight() - 1) * m_dScale);
  bool towardEnd = false;
  switch (key) {
    case Qt::Key_PageUp:
      sy = Rnd(sy - 0.8 * cy);
      break;
    case Qt::Key_PageDown:
      sy = Rnd(sy + 0.8 * cy);
      break;
    case Qt::Key_Home:
      sx = Rnd(sx - 0.8 * cx);
      break;
    case Qt::Key_End:
      sx = Rnd(sx + 0.8 * cx);
      towardEnd = true;
      break;
    case Qt::Key_Up:
      sy = Rnd(sy - 0.1 * cy);
      break;
    case Qt::Key_Down:
      sy = Rnd(sy + 0.1 * cy);
      towardEnd = true;
      break;
    case Qt::Key_Left:
      sx = Rnd(sx - 0.1 * cx);
      break;
    case Qt::Key_Right:
      sx = Rnd(sx + 0.1 * cx);
      towardEnd = true;
      break;
    default:
      return;
  }
  // A coarse bound; the scroll bars cut the position further, to the image size less the window
  // size.
  sx = std::clamp(sx, 0, std::max(0, scaledWidth - 1));
  sy = std::clamp(sy, 0, std::max(0, scaledHeight - 1));
  if (towardEnd) {
    if (scaledWidth < cx) sx = 0;
    if (scaledHeight < cy) sy = 0;
  }
  ScrollToPosition(sx, sy);
}

void CVecView::KeepingConstruction(const std::function<void()>& change) {
  // Runs the change directly when no tool is between its points, or when an outer call is already
  // keeping the construction, so nested calls do not repeat that work.
  if (m_keepingConstruction || !m_tools->InProgress()) {
    change();
    return;
  }
  // Scrolling inside the change reaches scrollContentsBy, which reads this flag to let the move
  // pass.
  m_keepingConstruction = true;
  m_tools->KeepConstruction(change);
  m_keepingConstruction = false;
}

void CVecView::keyPressEvent(QKeyEvent* event) {
  bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
  int key = event->key();
  int toolKey = key == Qt::Key_Escape ? view::key::kEscape
                : key == Qt::Key_F8   ? view::key::kF8
                : key == Qt::Key_F9   ? view::key::kF9
                                      : 0;
  // The tools get the first say on these three keys; one they do not take goes on to the base
  // class.
  if (toolKey && m_tools->KeyDown(toolKey)) return;
  switch (key) {
    case Qt::Key_Asterisk:
      // Only the keypad's *, + and - zoom; the same characters on the main keys fall through to
      // the base class.
      if (keypad) return KeepingConstruction([this] { ZoomAll(); });
      break;
    case Qt::Key_Plus:
      if (keypad) return KeepingConstruction([this] { ZoomIn(); });
      break;
    case Qt::Key_Minus:
      if (keypad) return KeepingConstruction([this] { ZoomOut(); });
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
      return KeepingConstruction([this, key] { ScrollByKey(key); });
    default:
      break;
  }
  QAbstractScrollArea::keyPressEvent(event);
}

void CVecView::wheelEvent(QWheelEvent* event) {
  KeepingConstruction([this, event] { QAbstractScrollArea::wheelEvent(event); });
}

void CVecView::keyReleaseEvent(QKeyEvent* event) {
  int key = event->key();
  bool arrow =
      key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
  // A held key also produces releases, marked as auto-repeat. Skipping them leaves the costlier
  // repaint to the moment the key is really let go.
  if (arrow && !event->isAutoRepeat() && !m_fullQuality) {
    m_fullQuality = 1;
    UpdateNow();
  }
  QAbstractScrollArea::keyReleaseEvent(event);
}

bool CVecView::ToolInProgress() const { return m_tools->InProgress(); }

namespace {

int Modifiers(Qt::KeyboardModifiers modifiers) {
  return ((modifiers & Qt::ShiftModifier) ? view::kShift : 0) |
         ((modifiers & Qt::ControlModifier) ? view::kControl : 0);
}

// Other buttons give no value, and the handlers then pass nothing on to the tools.
std::optional<view::MouseButton> ToolButton(Qt::MouseButton button) {
  if (button == Qt::LeftButton) return view::MouseButton::Left;
  if (button == Qt::RightButton) return view::MouseButton::Right;
  return std::nullopt;
}

}  // namespace

void CVecView::mousePressEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  m_lastMouse = {at.x(), at.y()};
  m_dragFrom.reset();
  // Ctrl with the left button may begin a drag of the drawing, so the press is held back from the
  // tools, and only while they are idle, so that it cannot break into a construction.
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier) &&
      m_tools->IsIdle()) {
    m_dragFrom = at;
    return;
  }
  if (auto button = ToolButton(event->button()))
    m_tools->MouseDown(*button, m_lastMouse, Modifiers(event->modifiers()));
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the tools
// learn of it only through this call.
void CVecView::mouseDoubleClickEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  m_lastMouse = {at.x(), at.y()};
  if (auto button = ToolButton(event->button()))
    m_tools->DoubleClick(*button, m_lastMouse, Modifiers(event->modifiers()));
}

void CVecView::StartDrawingDrag() {
  // Reset first because exec() runs until the drop and the button release goes to the drag, not to
  // mouseReleaseEvent.
  m_dragFrom.reset();
  QMimeData* drawing = m_document.CreateDragData();
  if (!drawing) return;
  auto* drag = new QDrag(this);
  // The drag takes ownership of the data, and Qt deletes the drag object itself when it is done.
  drag->setMimeData(drawing);
  drag->exec(Qt::CopyAction);
}

void CVecView::mouseMoveEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  m_lastMouse = {at.x(), at.y()};
  if (m_dragFrom) {
    // Moves shorter than the system's drag distance are swallowed, so a shaky Ctrl click neither
    // starts a drag nor reaches the tools.
    if ((event->buttons() & Qt::LeftButton) &&
        (at - *m_dragFrom).manhattanLength() >= QApplication::startDragDistance())
      StartDrawingDrag();
    return;
  }
  m_tools->MouseMove(m_lastMouse, Modifiers(event->modifiers()));
}

void CVecView::mouseReleaseEvent(QMouseEvent* event) {
  QPoint at = event->position().toPoint();
  m_lastMouse = {at.x(), at.y()};
  // The press was kept from the tools, so its release is too.
  if (m_dragFrom && event->button() == Qt::LeftButton) {
    m_dragFrom.reset();
    return;
  }
  if (auto button = ToolButton(event->button()))
    m_tools->MouseUp(*button, m_lastMouse, Modifiers(event->modifiers()));
}

void CVecView::leaveEvent(QEvent* event) {
  // While a tool is in use the status text is left standing.
  if (m_tools->IsIdle()) platform::ShowStatusText(nullptr);
  QAbstractScrollArea::leaveEvent(event);
}

// ---- Commands ------------------------------------------------------------------

bool CVecView::OnCommand(unsigned id) {
  // The tools are asked first, so a command they handle does not reach the switch.
  if (m_tools->OnCommand(static_cast<int>(id))) return true;
  switch (id) {
    case cmd::kZoomAll:
      KeepingConstruction([this] { ZoomAll(); });
      return true;
    case cmd::kZoomPrevious:
      ZoomPrevious();
      return true;
    case cmd::kZoomIn:
      KeepingConstruction([this] { ZoomIn(); });
      return true;
    case cmd::kZoomOut:
      KeepingConstruction([this] { ZoomOut(); });
      return true;
    case cmd::kZoom1to1:
      Zoom1to1();
      return true;
    case cmd::kShowImage:
      m_showImage = !m_showImage;
      UpdateNow();
      return true;
    case cmd::kShowVec:
      m_showVec = !m_showVec;
      UpdateNow();
      return true;
    case cmd::kSelectAll:
      SelectAll();
      return true;
    case cmd::kSelectNone:
      SelectNone();
      return true;
    case cmd::kRefreshWindow:
      UpdateNow();
      return true;
    case cmd::kGridSetup:
      // The command counts as handled even when a busy tool keeps the dialog from opening.
      if (m_tools->IsIdle()) view::RunGridSetup(Image().Resolution(), this);
      return true;
    case cmd::kSetCurrentWidth:
      view::RunSetCurrentWidth(*this, this);
      return true;
    default:
      return false;
  }
}

bool CVecView::OnUpdateCommand(unsigned id, cmd::CmdUI& ui) {
  view::ToolMachine::CommandState state = m_tools->QueryCommand(static_cast<int>(id));
  if (state.handled) {
    ui.Enable(state.enabled);
    // A toggle must also report its unchecked state; for other tool commands a check is set only
    // when it is on.
    if (state.checked || IsCheckCommand(id)) ui.SetCheck(state.checked);
    return true;
  }
  switch (id) {
    case cmd::kShowImage:
      ui.Enable(HasRaster());
      ui.SetCheck(HasRaster() && m_showImage);
      return true;
    case cmd::kShowVec:
      ui.SetCheck(m_showVec);
      return true;
    case cmd::kSelectNone:
      ui.Enable(m_selectionExists);
      return true;
    case cmd::kZoomAll:
    case cmd::kZoomPrevious:
    case cmd::kZoomIn:
    case cmd::kZoomOut:
    case cmd::kZoom1to1:
    case cmd::kSelectAll:
    case cmd::kRefreshWindow:
    case cmd::kSetCurrentWidth:
      // Handled with the item's state left as it is.
      return true;
    case cmd::kGridSetup:
      ui.Enable(m_tools->IsIdle());
      return true;
    default:
      return false;
  }
}

// ---- The tool machine's host ----------------------------------------------------

namespace {
// These hooks are shared by all views. Without them ReadWidthBox falls back to the current drawing
// width and WriteWidthBox drops the value.
std::function<int()> g_readWidthBox;
std::function<void(int)> g_writeWidthBox;
}  // namespace

bool CVecView::IsCheckCommand(unsigned id) {
  switch (id) {
    case cmd::kWidthByMouse:
    case cmd::kHoleMode:
    case cmd::kSnapToGrid:
    case cmd::kOrthoMode:
      return true;
    default:
      return false;
  }
}

void CVecView::SetWidthBoxAccess(std::function<int()> read, std::function<void(int)> write) {
  g_readWidthBox = std::move(read);
  g_writeWidthBox = std::move(write);
}

CVecImage& CVecView::Image() { return m_document.Vec(); }

void CVecView::SetModifiedAndUpdateItems() { m_document.SetDocumentModified(); }

// Recomputed from the index when there is a raster, so a tool gets the scale that matches the
// picture.
double CVecView::Scale() {
  if (HasRaster()) m_dScale = Factor(m_nZoom);
  return m_dScale;
}

// The result is built on the present buffer Dc, which EnsureBuffer replaces when the size or ratio
// changes, so it should be used for one piece of drawing and not kept.
std::unique_ptr<platform::Dc> CVecView::OpenClientDc() {
  // A Dc of its own over the back buffer's, so the tool's pen and mode
  // settings go with it; drawing lands in the buffer.
  return std::make_unique<platform::OffsetDc>(ClientDc(), 0, 0);
}

void CVecView::ShowBackBuffer(platform::Rect client) {
  FlushClient(QRect(client.left, client.top, client.Width(), client.Height()));
}

void CVecView::RepaintRect(platform::Rect client) {
  // Rendering one part is right only if the rest of the buffer is current; otherwise the whole
  // window is done.
  if (m_bufferStale || !BufferFits()) {
    UpdateNow();
    return;
  }
  RenderPart(client);
  viewport()->repaint(QRect(client.left, client.top, client.Width(), client.Height()));
}

void CVecView::RepaintAll() { UpdateNow(); }

void CVecView::CaptureMouse(bool capture) {
  // Between a tool's points every mouse event belongs to the view, also
  // outside its window, as the tools expect of a capture.
  if (capture == m_captured) return;
  // The flag makes repeated requests harmless. A grab is made only for a visible viewport, as Qt
  // requires.
  m_captured = capture;
  if (capture && viewport()->isVisible())
    viewport()->grabMouse();
  else if (!capture)
    viewport()->releaseMouse();
}

void CVecView::SetCursor(view::ToolCursor cursor) {
  switch (cursor) {
    case view::ToolCursor::Arrow:
      viewport()->unsetCursor();
      break;
    case view::ToolCursor::Cross:
      viewport()->setCursor(Qt::CrossCursor);
      break;
    case view::ToolCursor::Pick:
      viewport()->setCursor(Qt::PointingHandCursor);
      break;
  }
}

void CVecView::ShowStatusText(const std::string& text) {
  // A null pointer clears the text, as in leaveEvent.
  platform::ShowStatusText(text.empty() ? nullptr : text.c_str());
}

int CVecView::ReadWidthBox() {
  if (g_readWidthBox) return g_readWidthBox();
  return CVecImage::CurrentDrawingWidth();
}

void CVecView::WriteWidthBox(int width) {
  // Widths are held within 1 to 30, so 0 is written as 1 and 45 as 30.
  width = std::clamp(width, 1, 30);
  if (g_writeWidthBox) g_writeWidthBox(width);
}
