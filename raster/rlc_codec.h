// The RLC run encoder and the RLC file writer shared by every writer of the
// format: the vectorizer's copy of each raster kind, Save Raster As and the
// binarizations.
//
// Layout: H and W as big-endian 16-bit words, then one record per row: the
// run count n and n pairs (a, b) of one black run each, counted from the
// right edge (a = W − 1 − x_last, b = W − 1 − x_first), left to right.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "raster/save_raster_source.h"

namespace raster {

// The biggest image side an RLC file can describe.
inline constexpr std::uint32_t kRlcMaxSide = 65535;

// Appends the record of one 1-bit row (MSB first, bit 0 black) of `width`
// pixels to `out`. With `doubleSize` each pair (a, b) is written as
// (2a, 2b + 1), which covers exactly the doubled columns 2·x_first …
// 2·x_last + 1 of a picture twice as wide (the caller writes the record twice).
void EncodeRlcRow(const std::uint8_t* row, std::uint32_t width, std::vector<std::uint8_t>& out,
                  bool doubleSize = false);

// Streams an RLC file: the file appears under its name only when Commit
// succeeds, so a failed write never leaves a partial file over an old one.
class RlcFileWriter {
 public:
  // width and height at most kRlcMaxSide (width at most 32768 in double size).
  bool Open(const std::string& path, std::uint32_t width, std::uint32_t height,
            bool doubleSize = false,
            platform::Durability durability = platform::Durability::kFlushed);
  bool WriteRow(const std::uint8_t* row);
  // Appends an already encoded record (single size).
  bool WriteRecord(const std::uint8_t* record, std::size_t size);
  bool Commit();

 private:
  bool Flush();
  platform::AtomicFileWriter m_file;
  std::uint32_t m_width = 0;
  bool m_doubleSize = false;
  bool m_failed = false;
  std::vector<std::uint8_t> m_buffer;
  std::vector<std::uint8_t> m_record;
};

// Writes a 1-bit source as an RLC file; no message.
RasterWriteStatus WriteRlcFile(const std::string& path, const RasterRowSource& source,
                               bool doubleSize = false,
                               platform::Durability durability = platform::Durability::kFlushed);

// Shows why an RLC file could not be written (as WriteRlcWithMessage does);
// 1 for kDone, else 0.
int ShowRlcWriteStatus(RasterWriteStatus status);

// As WriteRlcFile, showing the failure: "Not enough disk space for output"
// (the file cannot be created or written), "Not enough memory", or that the
// image is too large for the format. 1 or 0.
int WriteRlcWithMessage(const std::string& path, const RasterRowSource& source,
                        bool doubleSize = false,
                        platform::Durability durability = platform::Durability::kFlushed);

}  // namespace raster
