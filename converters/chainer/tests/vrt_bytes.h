// Raw vector files laid out byte by byte for the Chainer tests, independently
// of the library's writer, and a reader of the VEC objects Chainer produces.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace chainer::testing {

struct Side {
  int x1, y1, x2, y2;  // half pixels relative to the record's origin
};

inline void Put16(std::vector<std::uint8_t>& bytes, std::size_t at, int value) {
  bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[at + 1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

inline std::uint8_t Nibbles(int dx, int dy) {
  if (dx < -8 || dx > 7 || dy < -8 || dy > 7)
    throw std::runtime_error("step too large for a nibble");
  return static_cast<std::uint8_t>(((dx + 8) << 4) | (dy + 8));
}

// One record: tag ("PPPP" or "pppp"), base width (eighths), origin (pixels),
// side points. Throws when a step does not fit a nibble.
inline std::vector<std::uint8_t> RecordBytes(const char* tag, int baseWidth, int originX,
                                             int originY, const std::vector<Side>& sides) {
  std::vector<std::uint8_t> bytes(48 + 4 * (sides.size() - 1), 0);
  for (int i = 0; i < 4; ++i)
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag[i]);
  Put16(bytes, 4, static_cast<int>(bytes.size()));
  Put16(bytes, 6, baseWidth);
  Put16(bytes, 32, sides[0].x1);
  Put16(bytes, 34, sides[0].y1);
  Put16(bytes, 36, sides[0].x2);
  Put16(bytes, 38, sides[0].y2);
  Put16(bytes, 44, originX);
  Put16(bytes, 46, originY);
  for (std::size_t i = 1; i < sides.size(); ++i) {
    std::size_t at = 48 + 4 * (i - 1);
    bytes[at] = Nibbles(sides[i].x1 - sides[i - 1].x1, sides[i].y1 - sides[i - 1].y1);
    bytes[at + 1] = Nibbles(sides[i].x2 - sides[i - 1].x2, sides[i].y2 - sides[i - 1].y2);
  }
  return bytes;
}

// A whole file: the 512-byte header with the image size and double-size
// flag, then the records.
inline std::vector<std::uint8_t> FileBytes(int width, int height, bool doubleSize,
                                           const std::vector<std::vector<std::uint8_t>>& records) {
  // Sized once and filled in place: growing a 512-byte vector inside insert
  // trips GCC 12's -Warray-bounds at -O2 and -O3 although the code is sound.
  std::size_t total = 512;
  for (const std::vector<std::uint8_t>& record : records) total += record.size();
  std::vector<std::uint8_t> bytes(total, 0);
  bytes[0x109] = doubleSize ? 1 : 0;
  Put16(bytes, 0x10a, 400);
  Put16(bytes, 0x10c, 300);
  Put16(bytes, 0x10e, height);
  Put16(bytes, 0x110, width);
  std::size_t at = 512;
  for (const std::vector<std::uint8_t>& record : records) {
    for (std::uint8_t byte : record) bytes[at++] = byte;
  }
  return bytes;
}

// The side points of a stroke two pixels wide whose centre runs through
// `centres` (units, eighths of a pixel, multiples of 8): each side lies half
// a pixel off the centre, across the direction of travel.
inline std::vector<Side> SidesAlong(const std::vector<std::pair<int, int>>& centres) {
  std::vector<Side> sides;
  for (const auto& [x, y] : centres) {
    // X = 2·(x1 + x2): with x1 = x2 = X/4 the centre is exact; the sides are
    // set one half pixel apart in y (the y centre stays exact as well).
    sides.push_back({x / 4, y / 4 + 1, x / 4, y / 4 - 1});
  }
  return sides;
}

// Side points of a ring of `count` points traced from angle 0 counter-
// clockwise over `turns` of a full turn, centred at (cx, cy) half pixels,
// the stroke's sides on the circles of radius r ± 2 half pixels.
inline std::vector<Side> RingSides(int count, double turns, double cx, double cy, double r) {
  std::vector<Side> sides;
  for (int i = 0; i < count; ++i) {
    double angle = 2.0 * 3.14159265358979323846 * turns * i / (count - 1);
    double c = std::cos(angle), s = std::sin(angle);
    sides.push_back({static_cast<int>(std::lround(cx + (r - 2) * c)),
                     static_cast<int>(std::lround(cy + (r - 2) * s)),
                     static_cast<int>(std::lround(cx + (r + 2) * c)),
                     static_cast<int>(std::lround(cy + (r + 2) * s))});
  }
  return sides;
}

// One VEC object of a body, as its bytes.
struct VecObject {
  char kind = 0;
  std::vector<std::uint8_t> bytes;
};

// Splits a plain (unscrambled) body into its objects; throws on a damaged one.
inline std::vector<VecObject> SplitBody(const std::vector<std::uint8_t>& body) {
  std::vector<VecObject> objects;
  std::size_t at = 0;
  while (at < body.size()) {
    char kind = static_cast<char>(body[at]);
    std::size_t end = at;
    if (kind == 'C' || kind == 'c') {
      end = at + 9;
    } else if (kind == 'P' || kind == 'p') {
      end = at + 2;
      while (end < body.size() && body[end] != 'e') end += body[end] == 'A' ? 7 : 5;
      end += 1;
    } else {
      throw std::runtime_error("unknown object kind");
    }
    if (end > body.size()) throw std::runtime_error("object beyond the body");
    objects.push_back({kind, std::vector<std::uint8_t>(body.begin() + static_cast<long>(at),
                                                       body.begin() + static_cast<long>(end))});
    at = end;
  }
  return objects;
}

inline int Word(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The entry tags of a polyline object ("SLLAe").
inline std::string Tags(const VecObject& object) {
  std::string tags;
  for (std::size_t at = 2; at < object.bytes.size();) {
    char tag = static_cast<char>(object.bytes[at]);
    tags += tag;
    at += tag == 'A' ? 7 : tag == 'e' ? 1 : 5;
  }
  return tags;
}

}  // namespace chainer::testing
