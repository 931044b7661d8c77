// A raster image made in code for the store's tests: pixel values held in
// memory (one value per pixel, 0 … 2^bpp − 1), served through the same hooks
// a format reader uses, with either layout of the reduced-copy file.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/string_table.h"
#include "raster/raster_image.h"

namespace raster::testing {

class SyntheticImage final : public CRasterImage {
 public:
  SyntheticImage(std::uint32_t width, std::uint32_t height, int bpp,
                 CopyLayout layout = CopyLayout::kSourceIsCopy0)
      : m_w(width),
        m_h(height),
        m_depth(bpp),
        m_layout(layout),
        m_values(static_cast<std::size_t>(width) * height, static_cast<std::uint8_t>(White())) {}

  int White() const { return (1 << m_depth) - 1; }
  std::uint8_t& At(std::uint32_t x, std::uint32_t y) { return m_values[std::size_t{y} * m_w + x]; }
  std::uint8_t At(std::uint32_t x, std::uint32_t y) const {
    return m_values[std::size_t{y} * m_w + x];
  }
  const std::uint8_t* RowValues(std::uint32_t y) const { return &m_values[std::size_t{y} * m_w]; }
  // The copy geometry alone, without a reduced-copy file.
  void ComputeGeometry() { SetGeometry(m_w, m_h, m_depth, 300.0); }
  void Fill(const std::function<int(std::uint32_t, std::uint32_t)>& value) {
    for (std::uint32_t y = 0; y < m_h; ++y) {
      for (std::uint32_t x = 0; x < m_w; ++x) At(x, y) = static_cast<std::uint8_t>(value(x, y));
    }
  }

  int Open(const std::string& path) override {
    SetFileName(path);
    SetGeometry(m_w, m_h, m_depth, 300.0);
    if (!CreateReducedCopyFile(m_layout)) return 0;
    if (!LoadCopies(platform::IDS_READING_TIFF, platform::IDS_READING_TIFF_PERCENT)) return 0;
    RememberDirectory(path);
    return 1;
  }
  RasterKind Kind() const override { return kTiffRaster; }
  int ReadRow(std::uint32_t y, std::uint8_t* buffer) override {
    if (m_layout == CopyLayout::kStoresCopy0) return ReadCopyRow(0, y, buffer) ? 1 : 0;
    PackRow(y, buffer);
    return 1;
  }
  std::size_t RowBufferBytes() const override {
    return m_layout == CopyLayout::kStoresCopy0 ? Copy(0).stride : RowBytes();
  }
  std::uint64_t GetFileSize() const override { return 0; }
  bool DrawsCoarsely() const override { return m_layout == CopyLayout::kSourceIsCopy0; }

  // Rows of a stored copy, as the reduced-copy file holds them.
  bool StoredRow(int k, std::uint32_t y, std::uint8_t* buffer) const {
    return ReadCopyRow(k, y, buffer);
  }

  int scans = 0;
  // Padding bits of the packed rows: the store must not show them.
  std::uint8_t paddingBits = 0x00;

 protected:
  bool ScanSource() override {
    ++scans;
    std::vector<std::uint8_t> row(RowBytes() + 1);
    for (std::uint32_t y = 0; y < m_h; ++y) {
      PackRow(y, row.data());
      if (!PushRow(row.data())) return false;
    }
    return true;
  }

 private:
  void PackRow(std::uint32_t y, std::uint8_t* out) const {
    std::size_t bytes = RowBytes();
    std::memset(out, 0, bytes);
    for (std::uint32_t x = 0; x < m_w; ++x) {
      int v = At(x, y);
      if (m_depth == 8) {
        out[x] = static_cast<std::uint8_t>(v);
      } else if (m_depth == 4) {
        out[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
      } else if (v != 0) {
        out[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
    }
    std::size_t usedBits = std::size_t{m_w} * static_cast<std::size_t>(m_depth);
    if (usedBits % 8 != 0) {
      auto mask = static_cast<std::uint8_t>(0xFFu >> (usedBits % 8));
      out[bytes - 1] = static_cast<std::uint8_t>((out[bytes - 1] & ~mask) | (paddingBits & mask));
    }
  }

  std::uint32_t m_w;
  std::uint32_t m_h;
  int m_depth;
  CopyLayout m_layout;
  std::vector<std::uint8_t> m_values;
};

// Pixel x of a packed row of `bpp` bits.
inline int PackedPixel(const std::uint8_t* row, std::uint32_t x, int bpp) {
  if (bpp == 8) return row[x];
  if (bpp == 4) return x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

}  // namespace raster::testing
