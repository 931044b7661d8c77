// Pictures made in code for the format tests: one value per pixel, served
// to the writers as a row source, compared with what a reader gives back;
// and PNM files, the common ground with the independent tools.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "raster/raster_image.h"
#include "raster/save_raster_source.h"

namespace raster::testing {

// One value per pixel: 0 … 2^bpp − 1, 0 black.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bpp = 1;
  double resolution = 300.0;
  std::vector<std::uint8_t> values;

  int White() const { return (1 << bpp) - 1; }
  std::uint8_t& At(std::uint32_t x, std::uint32_t y) { return values[std::size_t{y} * width + x]; }
  std::uint8_t At(std::uint32_t x, std::uint32_t y) const {
    return values[std::size_t{y} * width + x];
  }
  std::size_t RowBytes() const {
    return (std::size_t{width} * static_cast<std::size_t>(bpp) + 7) / 8;
  }

  // Row y packed in the system's conventions; padding bits are 1 (white).
  void PackRow(std::uint32_t y, std::uint8_t* out) const {
    std::size_t bytes = RowBytes();
    for (std::size_t i = 0; i < bytes; ++i) out[i] = 0xFF;
    for (std::uint32_t x = 0; x < width; ++x) {
      unsigned v = At(x, y);
      if (bpp == 8) {
        out[x] = static_cast<std::uint8_t>(v);
      } else if (bpp == 4) {
        unsigned shift = x % 2 == 0 ? 4 : 0;
        out[x / 2] = static_cast<std::uint8_t>((out[x / 2] & ~(15u << shift)) | (v << shift));
      } else if (v == 0) {
        out[x / 8] = static_cast<std::uint8_t>(out[x / 8] & ~(0x80u >> (x % 8)));
      }
    }
  }

  RasterRowSource Source() const {
    RasterRowSource source;
    source.width = width;
    source.height = height;
    source.bpp = bpp;
    source.resolution = resolution;
    source.readRow = [this](std::uint32_t y, std::uint8_t* row) {
      PackRow(y, row);
      return true;
    };
    return source;
  }
};

inline int PixelOfRow(const std::uint8_t* row, std::uint32_t x, int bpp) {
  if (bpp == 8) return row[x];
  if (bpp == 4) return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

// A line drawing with some texture: frames, diagonals, a circle, dots, and
// for gray depths a ramp, so that every value and bit position occurs.
inline Picture Drawing(std::uint32_t width, std::uint32_t height, int bpp, unsigned seed = 1) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bpp = bpp;
  picture.values.assign(std::size_t{width} * height, static_cast<std::uint8_t>(picture.White()));
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  int white = picture.White();
  double cx = width / 2.0;
  double cy = height / 2.0;
  double r = (width < height ? width : height) / 3.0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      bool ink = x == 0 || y == 0 || x + 1 == width || y + 1 == height || (x + y) % 37 == 0 ||
                 (x * 3 + y) % 101 < 2 || y % 50 == 7;
      double dx = x - cx;
      double dy = y - cy;
      double d = dx * dx + dy * dy;
      if (d > (r - 1.5) * (r - 1.5) && d < (r + 1.5) * (r + 1.5)) ink = true;
      if (next() % 97 == 0) ink = !ink;
      int value = white;
      if (bpp > 1) value = static_cast<int>((x * 7 + y * 3) % static_cast<unsigned>(white + 1));
      if (ink) value = bpp > 1 ? static_cast<int>(next() % 3) : 0;
      picture.At(x, y) = static_cast<std::uint8_t>(value);
    }
  }
  return picture;
}

// Every row of an open image, unpacked.
inline Picture ReadBack(CRasterImage& image) {
  Picture picture;
  picture.width = image.Width();
  picture.height = image.Height();
  picture.bpp = image.Bpp();
  picture.resolution = image.Resolution();
  picture.values.resize(std::size_t{picture.width} * picture.height);
  std::vector<std::uint8_t> row(image.RowBufferBytes() + 8);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    if (image.ReadRow(y, row.data()) != 1) return Picture{};
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      picture.At(x, y) = static_cast<std::uint8_t>(PixelOfRow(row.data(), x, picture.bpp));
    }
  }
  return picture;
}

// The first differing pixel as text, or empty when the pictures agree.
inline std::string FirstDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) {
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
           std::to_string(b.width) + "x" + std::to_string(b.height);
  }
  for (std::uint32_t y = 0; y < a.height; ++y) {
    for (std::uint32_t x = 0; x < a.width; ++x) {
      if (a.At(x, y) != b.At(x, y)) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
               "): " + std::to_string(a.At(x, y)) + " vs " + std::to_string(b.At(x, y));
      }
    }
  }
  return {};
}

// --- PNM files ---------------------------------------------------------------

// Writes a picture as PBM (1 bit) or PGM (maxval 15 for 4 bits, 255 for 8).
inline bool WritePnm(const std::string& path, const Picture& picture) {
  std::string data;
  if (picture.bpp == 1) {
    data = "P4\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    std::size_t rowBytes = (picture.width + 7) / 8;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      std::string row(rowBytes, '\0');
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        if (picture.At(x, y) == 0) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
      }
      data += row;
    }
  } else {
    data = "P5\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n" +
           std::to_string(picture.White()) + "\n";
    for (std::uint8_t v : picture.values) data.push_back(static_cast<char>(v));
  }
  return platform::WriteFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

// Reads a PBM, PGM or PPM file (binary forms) as gray levels 0 … 255 (PBM
// black 0, white 255; other maxvals scaled); a PPM must be gray (r = g = b).
inline std::optional<Picture> ReadPnm(const std::string& path) {
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes || bytes->size() < 3 || (*bytes)[0] != 'P') return std::nullopt;
  char kind = static_cast<char>((*bytes)[1]);
  std::size_t at = 2;
  auto number = [&]() -> long {
    while (at < bytes->size()) {
      char c = static_cast<char>((*bytes)[at]);
      if (c == '#') {
        while (at < bytes->size() && (*bytes)[at] != '\n') ++at;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        ++at;
      } else {
        break;
      }
    }
    long value = 0;
    bool any = false;
    while (at < bytes->size() && (*bytes)[at] >= '0' && (*bytes)[at] <= '9') {
      value = value * 10 + ((*bytes)[at++] - '0');
      any = true;
    }
    return any ? value : -1;
  };
  long width = number();
  long height = number();
  long maxValue = kind == '4' ? 1 : number();
  if (width <= 0 || height <= 0 || maxValue <= 0 || maxValue > 255) return std::nullopt;
  // Values come out scaled to 0 … 255 whatever the file's maxval.
  auto scaled = [maxValue](std::uint8_t v) {
    return static_cast<std::uint8_t>(v * 255 / maxValue);
  };
  ++at;  // the single white space after the header
  Picture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.bpp = 8;
  picture.values.resize(static_cast<std::size_t>(width * height));
  std::size_t channels = kind == '6' ? 3 : 1;
  std::size_t rowBytes = kind == '4' ? static_cast<std::size_t>(width + 7) / 8
                                     : static_cast<std::size_t>(width) * channels;
  if (bytes->size() < at + rowBytes * static_cast<std::size_t>(height)) return std::nullopt;
  for (long y = 0; y < height; ++y) {
    const std::uint8_t* row = bytes->data() + at + rowBytes * static_cast<std::size_t>(y);
    for (long x = 0; x < width; ++x) {
      std::uint8_t value = 0;
      if (kind == '4') {
        value = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      } else if (kind == '5') {
        value = scaled(row[x]);
      } else if (kind == '6') {
        const std::uint8_t* rgb = row + 3 * x;
        if (rgb[0] != rgb[1] || rgb[1] != rgb[2]) return std::nullopt;
        value = scaled(rgb[0]);
      } else {
        return std::nullopt;
      }
      picture.At(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) = value;
    }
  }
  return picture;
}

// A picture's values as gray levels 0 … 255 (1 bit: 0 or 255; 4 bits: 17·v).
inline Picture AsGray(const Picture& picture) {
  Picture gray = picture;
  gray.bpp = 8;
  for (std::uint8_t& v : gray.values) {
    v = static_cast<std::uint8_t>(picture.bpp == 1 ? (v ? 255 : 0) : picture.bpp == 4 ? v * 17 : v);
  }
  return gray;
}

}  // namespace raster::testing
