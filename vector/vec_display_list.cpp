/*
 * Turns drawing calls into a flat list of words and back, and computes digests of byte ranges.
 * Recording sends a call to the target first, then flattens it into an op word and its arguments,
 * with the points of polylines and polygons in a second list. Replay walks both lists in step, so
 * the two sides must agree on each op's word count and argument order. A call that cannot be kept
 * empties the list and ends the keeping for good, so Complete() has to be checked before the list
 * is relied on. Digest shares no state with the lists.
 */
#include "vector/vec_display_list.h"

#include <bit>
#include <cstring>
#include <new>

namespace vec {

using platform::Color;
using platform::Point;
using platform::Rect;

// Keeps the capacity, which still counts towards the limit in RecordingDc::Append.
void DisplayList::Clear() {
  m_words.clear();
  m_points.clear();
}

void DisplayList::Release() {
  m_words = {};
  m_points = {};
}

// Each case must advance w by exactly the words Keep stored, or the next argument would be read as
// an op. LineTo(5, 7) is kept as kLineTo, 5, 7, so its step is 3.
void DisplayList::Replay(platform::Dc& dc) const {
  const std::int32_t* w = m_words.data();
  const std::int32_t* end = w + m_words.size();
  const Point* points = m_points.data();
  auto rect = [](const std::int32_t* at) { return Rect{at[0], at[1], at[2], at[3]}; };
  auto color = [](std::int32_t word) { return static_cast<Color>(word); };
  while (w < end) {
    switch (static_cast<Op>(w[0])) {
      case kPen:
        dc.SetPen(w[1], color(w[2]), static_cast<platform::PenStyle>(w[3]));
        w += 4;
        break;
      case kBrush:
        dc.SetBrush(color(w[1]));
        w += 2;
        break;
      case kNullBrush:
        dc.SetNullBrush();
        w += 1;
        break;
      case kRop:
        dc.SetRop(static_cast<platform::RasterOp>(w[1]));
        w += 2;
        break;
      case kMoveTo:
        dc.MoveTo(w[1], w[2]);
        w += 3;
        break;
      case kLineTo:
        dc.LineTo(w[1], w[2]);
        w += 3;
        break;
      case kPolyline:
      case kPolygon: {
        auto count = static_cast<std::size_t>(w[1]);
        std::span<const Point> run(points, count);
        if (w[0] == kPolyline) {
          dc.Polyline(run);
        } else {
          dc.Polygon(run);
        }
        // The words hold only the count, so the points are found by order alone: after a run of 3
        // the next polyline or polygon starts 3 points on.
        points += count;
        w += 2;
        break;
      }
      case kArc:
        dc.Arc(rect(w + 1), {w[5], w[6]}, {w[7], w[8]});
        w += 9;
        break;
      case kEllipse:
        dc.Ellipse(rect(w + 1));
        w += 5;
        break;
      case kPixel:
        dc.SetPixel(w[1], w[2], color(w[3]));
        w += 4;
        break;
      case kFillRect:
        dc.FillRect(rect(w + 1), color(w[5]));
        w += 6;
        break;
      default:
        // Only RecordingDc writes the list.
        return;
    }
  }
}

// Element by element: a range insert of a few words called memmove for
// each, a sixth of the drawing that keeps the calls. The room grows by
// doubling while the room of both lists stays within the limit.
template <class T>
bool RecordingDc::Append(std::vector<T>& out, std::span<const T> items) {
  // After one failure nothing more is appended; otherwise later calls would refill the emptied
  // list with only the tail of the drawing.
  if (!m_complete) return false;
  try {
    if (out.capacity() - out.size() < items.size()) {
      // An empty list given 4 words reserves 0 + 4 + 1024 = 1028 elements.
      std::size_t grown = 2 * out.capacity() + items.size() + 1024;
      std::size_t room = m_list.m_words.capacity() * sizeof(std::int32_t) +
                         m_list.m_points.capacity() * sizeof(Point);
      // Counts the capacity of both lists plus the growth asked for, and throws so that reaching
      // the limit takes the same path as running out of memory.
      if (room + (grown - out.capacity()) * sizeof(T) > m_limitBytes) throw std::bad_alloc();
      out.reserve(grown);
    }
    for (const T& item : items) out.push_back(item);
    return true;
  } catch (const std::bad_alloc&) {
    m_complete = false;
    m_list.Release();
    return false;
  }
}

void RecordingDc::Keep(std::initializer_list<std::int32_t> words) {
  Append(m_list.m_words, std::span<const std::int32_t>(words.begin(), words.size()));
}

void RecordingDc::KeepPoints(DisplayList::Op op, std::span<const Point> points) {
  // Points go first, so an op is never kept without its points. If the words then fail, Append
  // drops both lists, and no stray points remain to shift later runs.
  if (Append(m_list.m_points, points)) Keep({op, static_cast<std::int32_t>(points.size())});
}

void RecordingDc::SetPen(int width, Color color, platform::PenStyle style) {
  m_target.SetPen(width, color, style);
  Keep({DisplayList::kPen, width, static_cast<std::int32_t>(color),
        static_cast<std::int32_t>(style)});
}

void RecordingDc::SetBrush(Color color) {
  m_target.SetBrush(color);
  Keep({DisplayList::kBrush, static_cast<std::int32_t>(color)});
}

void RecordingDc::SetNullBrush() {
  m_target.SetNullBrush();
  Keep({DisplayList::kNullBrush});
}

void RecordingDc::SetRop(platform::RasterOp rop) {
  m_target.SetRop(rop);
  Keep({DisplayList::kRop, static_cast<std::int32_t>(rop)});
}

void RecordingDc::MoveTo(int x, int y) {
  m_target.MoveTo(x, y);
  Keep({DisplayList::kMoveTo, x, y});
}

void RecordingDc::LineTo(int x, int y) {
  m_target.LineTo(x, y);
  Keep({DisplayList::kLineTo, x, y});
}

void RecordingDc::Polyline(std::span<const Point> points) {
  m_target.Polyline(points);
  KeepPoints(DisplayList::kPolyline, points);
}

void RecordingDc::Polygon(std::span<const Point> points) {
  m_target.Polygon(points);
  KeepPoints(DisplayList::kPolygon, points);
}

void RecordingDc::Arc(Rect box, Point start, Point end) {
  m_target.Arc(box, start, end);
  Keep({DisplayList::kArc, box.left, box.top, box.right, box.bottom, start.x, start.y, end.x,
        end.y});
}

void RecordingDc::Ellipse(Rect box) {
  m_target.Ellipse(box);
  Keep({DisplayList::kEllipse, box.left, box.top, box.right, box.bottom});
}

void RecordingDc::SetPixel(int x, int y, Color color) {
  m_target.SetPixel(x, y, color);
  Keep({DisplayList::kPixel, x, y, static_cast<std::int32_t>(color)});
}

void RecordingDc::FillRect(Rect rect, Color color) {
  m_target.FillRect(rect, color);
  Keep({DisplayList::kFillRect, rect.left, rect.top, rect.right, rect.bottom,
        static_cast<std::int32_t>(color)});
}

void RecordingDc::StretchBand(const platform::BitmapBand& band, Rect source, Rect dest) {
  m_target.StretchBand(band, source, dest);
  // Dropping the whole list, not just this call, keeps a replay from drawing a picture that lacks
  // the band.
  m_complete = false;
  m_list.Release();
}

void RecordingDc::SetClipRect(Rect rect) {
  m_target.SetClipRect(rect);
  m_complete = false;
  m_list.Release();
}

namespace {

// Has to be odd: multiplying by an odd number modulo 2^64 can be undone, which Step's bijection
// rests on.
constexpr std::uint64_t kLaneMultiplier = 0x9E3779B97F4A7C15ull;

// Each step a bijection of the lane for a fixed word and of the word for a
// fixed lane, so that a changed word always changes its lane's end value.
std::uint64_t Step(std::uint64_t lane, std::uint64_t word) {
  // Multiplication carries changes only towards higher bits; the rotation brings them down, so the
  // next multiplication spreads them again.
  return std::rotl((lane ^ word) * kLaneMultiplier, 27);
}

// Each xor with a shift by 33 can be undone because the top 33 bits stay as they were, and both
// factors are odd.
std::uint64_t Mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  return h;
}

}  // namespace

std::uint64_t Digest(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
  // Four independent lanes: the multiplications of one word wait for those
  // of the word before in its lane only.
  std::uint64_t lanes[4] = {seed ^ bytes.size(), seed + 1, seed + 2, seed + 3};
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  while (left >= 32) {
    for (int i = 0; i < 4; ++i) {
      std::uint64_t word;
      // Copied because p may be unaligned. The word takes the machine's byte order, so digests of
      // the same bytes can differ between machines of different byte order.
      std::memcpy(&word, p + 8 * i, 8);
      lanes[i] = Step(lanes[i], word);
    }
    p += 32;
    left -= 32;
  }
  // At most 31 bytes are left, so i stays below 4. Of 45 bytes, 32 go through the loop above, then
  // 8 to lane 0 and 5, padded with zeros, to lane 1. The size mixed into lane 0's start tells such
  // padding from real trailing zeros.
  for (int i = 0; left > 0; ++i) {
    std::uint64_t word = 0;
    std::size_t take = left < 8 ? left : 8;
    std::memcpy(&word, p, take);
    lanes[i] = Step(lanes[i], word);
    p += take;
    left -= take;
  }
  // Mix is a bijection and the lanes meet by exclusive or: a change in one
  // lane alone changes the digest.
  return Mix(lanes[0]) ^ std::rotl(Mix(lanes[1]), 16) ^ std::rotl(Mix(lanes[2]), 32) ^
         std::rotl(Mix(lanes[3]), 48);
}

}  // namespace vec
