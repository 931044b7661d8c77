// Recording of Dc calls.
#include "platform/recording_dc.h"

#include <algorithm>
#include <iterator>

namespace platform {

// Appends a call with default fields and returns it for the caller to fill in. The reference holds
// only until the next Add, since a growing vector moves its elements. Fields a kind does not use
// keep their defaults and so do not disturb a comparison.
DcCall& RecordingDc::Add(DcCall::Kind kind) {
  DcCall call;
  call.kind = kind;
  m_calls.push_back(call);
  return m_calls.back();
}

void RecordingDc::SetPen(int width, Color color, PenStyle style) {
  DcCall& call = Add(DcCall::Kind::Pen);
  call.width = width;
  call.color = color;
  call.penStyle = style;
}
void RecordingDc::SetBrush(Color color) { Add(DcCall::Kind::Brush).color = color; }
void RecordingDc::SetNullBrush() { Add(DcCall::Kind::NullBrush); }
void RecordingDc::SetRop(RasterOp rop) { Add(DcCall::Kind::Rop).rop = rop; }
void RecordingDc::MoveTo(int x, int y) { Add(DcCall::Kind::MoveTo).points = {{x, y}}; }
void RecordingDc::LineTo(int x, int y) { Add(DcCall::Kind::LineTo).points = {{x, y}}; }
void RecordingDc::Polyline(std::span<const Point> points) {
  Add(DcCall::Kind::Polyline).points.assign(points.begin(), points.end());
}
void RecordingDc::Polygon(std::span<const Point> points) {
  Add(DcCall::Kind::Polygon).points.assign(points.begin(), points.end());
}
void RecordingDc::Arc(Rect box, Point start, Point end) {
  DcCall& call = Add(DcCall::Kind::Arc);
  call.rect = box;
  call.points = {start, end};
}
void RecordingDc::Ellipse(Rect box) { Add(DcCall::Kind::Ellipse).rect = box; }
void RecordingDc::SetPixel(int x, int y, Color color) {
  DcCall& call = Add(DcCall::Kind::Pixel);
  call.points = {{x, y}};
  call.color = color;
}
void RecordingDc::FillRect(Rect rect, Color color) {
  DcCall& call = Add(DcCall::Kind::FillRect);
  call.rect = rect;
  call.color = color;
}
// The band's pixels are not kept, so two calls with different bands but equal rectangles compare
// equal.
void RecordingDc::StretchBand(const BitmapBand&, Rect source, Rect dest) {
  DcCall& call = Add(DcCall::Kind::StretchBand);
  call.rect = dest;
  call.source = source;
}
void RecordingDc::SetClipRect(Rect rect) {
  // The new rectangle replaces the old one without intersecting it, and GetClipBox reports it from
  // then on. Clear leaves it in place.
  m_clip = rect;
  Add(DcCall::Kind::Clip).rect = rect;
}

// Returns copies in drawing order. Pen, brush and raster operation are calls of their own, so
// finding those in force for a line needs Calls().
std::vector<DcCall> RecordingDc::CallsOf(DcCall::Kind kind) const {
  std::vector<DcCall> found;
  std::copy_if(m_calls.begin(), m_calls.end(), std::back_inserter(found),
               [kind](const DcCall& call) { return call.kind == kind; });
  return found;
}

}  // namespace platform
