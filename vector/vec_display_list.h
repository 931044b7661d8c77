// A drawing kept as the Dc calls that made it, so that the same view of an
// unchanged image is drawn again by making those calls once more, without
// the walk over the records, their culling, ordering and arc geometry.
//
// The image keeps the calls of the last view drawn twice in a row
// (vec_draw.cpp). A view is its scale, origin and clip, the Dc's clip box,
// the display options and colours, the drawing settings and a digest of
// every byte of the records, deleted marks included, so that any change to
// what a drawing reads gives another view; the calls made again are the
// same calls in the same order, so the pixels are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/dc.h"

namespace vec {

class DisplayList {
 public:
  // Makes the kept calls on `dc`.
  void Replay(platform::Dc& dc) const;
  void Clear();
  // Releases the memory too.
  void Release();
  bool Empty() const { return m_words.empty(); }

 private:
  friend class RecordingDc;
  enum Op : std::int32_t {
    kPen,
    kBrush,
    kNullBrush,
    kRop,
    kMoveTo,
    kLineTo,
    kPolyline,
    kPolygon,
    kArc,
    kEllipse,
    kPixel,
    kFillRect,
  };
  // Each call as its op and arguments; the points of polylines and polygons
  // one after another in m_points.
  std::vector<std::int32_t> m_words;
  std::vector<platform::Point> m_points;
};

// A Dc that passes every call on to `target` and keeps it in `list`. The
// list is complete when every call could be kept: a call that cannot
// (bitmap bands, clip changes), memory running out or the list growing
// beyond `limitBytes` stops the keeping, never the drawing.
class RecordingDc final : public platform::Dc {
 public:
  RecordingDc(platform::Dc& target, DisplayList& list, std::size_t limitBytes)
      : m_target(target), m_list(list), m_limitBytes(limitBytes) {}

  bool Complete() const { return m_complete; }

  void SetPen(int width, platform::Color color, platform::PenStyle style) override;
  using Dc::SetPen;
  void SetBrush(platform::Color color) override;
  void SetNullBrush() override;
  void SetRop(platform::RasterOp rop) override;
  void MoveTo(int x, int y) override;
  void LineTo(int x, int y) override;
  void Polyline(std::span<const platform::Point> points) override;
  void Polygon(std::span<const platform::Point> points) override;
  void Arc(platform::Rect box, platform::Point start, platform::Point end) override;
  void Ellipse(platform::Rect box) override;
  void SetPixel(int x, int y, platform::Color color) override;
  void FillRect(platform::Rect rect, platform::Color color) override;
  void StretchBand(const platform::BitmapBand& band, platform::Rect source,
                   platform::Rect dest) override;
  platform::Rect GetClipBox() const override { return m_target.GetClipBox(); }
  void SetClipRect(platform::Rect rect) override;

 private:
  // Appends `items` to one of the list's vectors; false, the list dropped,
  // when it cannot grow within the limit or memory.
  template <class T>
  bool Append(std::vector<T>& out, std::span<const T> items);
  void Keep(std::initializer_list<std::int32_t> words);
  void KeepPoints(DisplayList::Op op, std::span<const platform::Point> points);

  platform::Dc& m_target;
  DisplayList& m_list;
  std::size_t m_limitBytes;
  bool m_complete = true;
};

// A 64-bit digest of `bytes` continuing `seed`. Every change of a single
// 8-byte word changes it; other changes leave it alone with a chance of
// about 2^-64. About 10 GB/s: a third of a millisecond for the 3.5 MB of
// records of 200,000 objects.
std::uint64_t Digest(std::span<const std::uint8_t> bytes, std::uint64_t seed);

}  // namespace vec
