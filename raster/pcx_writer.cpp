// PCX writing: header, rows coded one by one, and the gray palette.
#include "raster/pcx_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "platform/files.h"
#include "raster/pcx_codec.h"

namespace raster {
namespace {

void PutLe16(std::uint8_t* at, unsigned value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Rounded half up and kept inside the 16-bit field.
unsigned ResolutionField(double resolution) {
  if (!(resolution > 0)) return 0;
  return static_cast<unsigned>(std::min(std::floor(resolution + 0.5), 65535.0));
}

std::array<std::uint8_t, kPcxHeaderBytes> Header(const RasterRowSource& source,
                                                 std::size_t bytesPerLine) {
  std::array<std::uint8_t, kPcxHeaderBytes> header{};
  header[0] = 10;  // manufacturer
  header[1] = 5;   // version
  header[2] = 1;   // run-length encoding
  header[3] = static_cast<std::uint8_t>(source.bpp);
  PutLe16(&header[8], source.width - 1);
  PutLe16(&header[10], source.height - 1);
  unsigned resolution = ResolutionField(source.resolution);
  PutLe16(&header[12], resolution);
  PutLe16(&header[14], resolution);
  if (source.bpp == 1) {
    header[19] = header[20] = header[21] = 0xFF;  // entry 1 white, entry 0 stays black
  } else if (source.bpp == 4) {
    // A gray ramp, so that other programs show the levels as this system does.
    for (unsigned i = 0; i < 16; ++i) {
      header[16 + 3 * i] = header[17 + 3 * i] = header[18 + 3 * i] =
          static_cast<std::uint8_t>(17 * i);
    }
  }
  header[65] = 1;  // planes
  PutLe16(&header[66], static_cast<unsigned>(bytesPerLine));
  PutLe16(&header[68], source.bpp == 1 ? 1 : 2);
  return header;
}

}  // namespace

RasterWriteStatus WritePcxFile(const std::string& path, const RasterRowSource& source) {
  if ((source.bpp != 1 && source.bpp != 4 && source.bpp != 8) || source.width == 0 ||
      source.height == 0 || source.width > 0xFFFF || source.height > 0xFFFF || !source.readRow) {
    return RasterWriteStatus::kUnsupported;
  }
  // The row bytes plus a pad byte when needed: PCX rows have an even length.
  const std::size_t rowBytes = source.RowBytes();
  const std::size_t bytesPerLine = (rowBytes + 1) & ~std::size_t{1};
  if (bytesPerLine > 0xFFFF) return RasterWriteStatus::kUnsupported;

  platform::AtomicFileWriter writer;
  if (!writer.Open(path)) return RasterWriteStatus::kCannotCreate;

  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> coded;
  try {
    row.resize(std::max(source.BufferBytes(), bytesPerLine) + 1);
    coded.reserve(65536 + 2 * bytesPerLine);
  } catch (const std::bad_alloc&) {
    return RasterWriteStatus::kNoMemory;
  }

  auto header = Header(source, bytesPerLine);
  if (!writer.Write(header.data(), header.size())) return RasterWriteStatus::kWriteFailed;
  for (std::uint32_t y = 0; y < source.height; ++y) {
    std::fill(row.begin(), row.end(), 0xFF);
    if (!source.readRow(y, row.data())) return RasterWriteStatus::kReadFailed;
    // The pad byte is white whatever the source left there.
    if (bytesPerLine > rowBytes) row[rowBytes] = 0xFF;
    EncodePcxRow(std::span(row.data(), bytesPerLine), coded);
    if (coded.size() >= 65536) {
      if (!writer.Write(coded)) return RasterWriteStatus::kWriteFailed;
      coded.clear();
    }
  }
  if (source.bpp != 1) {
    coded.push_back(12);
    for (unsigned i = 0; i < 256; ++i) coded.insert(coded.end(), 3, static_cast<std::uint8_t>(i));
  }
  if (!writer.Write(coded) || !writer.Commit()) return RasterWriteStatus::kWriteFailed;
  return RasterWriteStatus::kDone;
}

int WritePcx(const std::string& path, const RasterRowSource& source) {
  RasterWriteStatus status = WritePcxFile(path, source);
  ShowWriteFailure(status);
  return status == RasterWriteStatus::kDone ? 1 : 0;
}

}  // namespace raster
