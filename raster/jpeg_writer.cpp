// JPEG writing through libjpeg into a temporary file beside the target.
#include "raster/jpeg_writer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "raster/jpeg_error.h"
#include "raster/jpeg_reader.h"

extern "C" {
#include "jerror.h"
}

namespace raster {
namespace {

// Hands the compressed data to the atomic writer in 64 K pieces; a failed
// write ends the compression as a library error, noted as a write failure.
struct WriterDestination {
  // Must stay the first member: DestinationOf casts libjpeg's pointer to it back to the whole
  // struct.
  jpeg_destination_mgr library;
  platform::AtomicFileWriter* writer;
  // Lets WriteJpegFile tell a failed write from libjpeg's other fatal errors, since both come back
  // through the same jump.
  bool writeFailed;
  JOCTET buffer[kJpegBufferBytes];
};

WriterDestination* DestinationOf(j_compress_ptr cinfo) {
  return reinterpret_cast<WriterDestination*>(cinfo->dest);
}

// Marks the whole buffer as free, both at the start and after each full buffer has been written.
void InitDestination(j_compress_ptr cinfo) {
  WriterDestination* destination = DestinationOf(cinfo);
  destination->library.next_output_byte = destination->buffer;
  destination->library.free_in_buffer = sizeof destination->buffer;
}

// libjpeg calls this when the buffer is full, so all of it is written, whatever `free_in_buffer`
// says. ERREXIT does not return; it jumps back to JpegGuarded.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  WriterDestination* destination = DestinationOf(cinfo);
  if (!destination->writer->Write(destination->buffer, sizeof destination->buffer)) {
    destination->writeFailed = true;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
  InitDestination(cinfo);
  return TRUE;
}

// jpeg_finish_compress calls this for the last, partly filled buffer: with 65000 bytes still free,
// 536 are written.
void TermDestination(j_compress_ptr cinfo) {
  WriterDestination* destination = DestinationOf(cinfo);
  std::size_t used = sizeof destination->buffer - destination->library.free_in_buffer;
  if (used > 0 && !destination->writer->Write(destination->buffer, used)) {
    destination->writeFailed = true;
    ERREXIT(cinfo, JERR_FILE_WRITE);
  }
}

// Rounds to the nearest whole number, 299.6 to 300, and caps the result at what the 16-bit density
// field holds. The negated test also sends NaN to 0.
unsigned Density(double resolution) {
  if (!(resolution > 0)) return 0;
  return static_cast<unsigned>(std::min(std::floor(resolution + 0.5), 65535.0));
}

// Widens a 1- or 4-bit row into gray levels.
void Widen(const std::uint8_t* row, std::uint32_t width, int bpp, std::uint8_t* gray) {
  for (std::uint32_t x = 0; x < width; ++x) {
    if (bpp == 1) {
      // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5. A set bit
      // becomes white.
      gray[x] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    } else {
      // Even columns are in the high half of the byte, odd ones in the low half. The factor 17
      // spreads 0 to 15 over the full range: 8 becomes 136 and 15 becomes 255.
      unsigned nibble = x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
      gray[x] = static_cast<std::uint8_t>(17 * nibble);
    }
  }
}

// Owns the libjpeg object and its buffer, so every return from WriteJpegFile releases them;
// `created` keeps the destructor off an object that was never set up.
struct Compressor {
  JpegErrorManager errors{};
  jpeg_compress_struct cinfo{};
  bool created = false;
  WriterDestination destination{};
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

}  // namespace

// One shared, changeable set of options for the whole program.
JpegWriteOptions& JpegWriterSettings() {
  static JpegWriteOptions settings;
  return settings;
}

// Checks the source, allocates, opens the target, compresses under the error guard, then commits.
// Until Commit succeeds nothing is reported as written.
RasterWriteStatus WriteJpegFile(const std::string& path, const RasterRowSource& source,
                                const JpegWriteOptions& options) {
  if ((source.bpp != 1 && source.bpp != 4 && source.bpp != 8) || source.width == 0 ||
      source.height == 0 || source.width > JPEG_MAX_DIMENSION ||
      source.height > JPEG_MAX_DIMENSION || !source.readRow) {
    return RasterWriteStatus::kUnsupported;
  }
  // Everything with a destructor is made before the guarded block, because a fatal libjpeg error
  // leaves that block by longjmp and would skip destructors inside it.
  std::vector<std::uint8_t> row;
  std::vector<std::uint8_t> gray;
  std::unique_ptr<Compressor> compressor;
  try {
    row.resize(source.BufferBytes() + 1);
    if (source.bpp != 8) gray.resize(source.width);
    compressor = std::make_unique<Compressor>();
  } catch (const std::bad_alloc&) {
    return RasterWriteStatus::kNoMemory;
  }

  platform::AtomicFileWriter writer;
  if (!writer.Open(path)) return RasterWriteStatus::kCannotCreate;

  jpeg_compress_struct* cinfo = &compressor->cinfo;
  WriterDestination* destination = &compressor->destination;
  destination->writer = &writer;
  destination->library.init_destination = InitDestination;
  destination->library.empty_output_buffer = EmptyOutputBuffer;
  destination->library.term_destination = TermDestination;
  // Has to be in place before jpeg_create_compress, which may already report a fatal error.
  cinfo->err = UseJpegErrorManager(compressor->errors);

  bool created = false;
  bool readFailed = false;
  const unsigned density = Density(source.resolution);
  const int quality = std::clamp(options.quality, 0, 100);
  const bool optimized = options.optimized;
  std::uint8_t* rowData = row.data();
  // Null for 8-bit sources, whose rows go to libjpeg as they are.
  std::uint8_t* grayData = gray.empty() ? nullptr : gray.data();
  bool ok = JpegGuarded(compressor->errors, [&] {
    jpeg_create_compress(cinfo);
    created = true;
    cinfo->dest = &destination->library;
    cinfo->image_width = source.width;
    cinfo->image_height = source.height;
    cinfo->input_components = 1;
    cinfo->in_color_space = JCS_GRAYSCALE;
    // Needs the input colour space set above, and resets the other parameters, so quality, coding
    // and density must be set after it.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, quality, TRUE);
    cinfo->optimize_coding = optimized ? TRUE : FALSE;
    cinfo->density_unit = 1;
    cinfo->X_density = static_cast<UINT16>(density);
    cinfo->Y_density = static_cast<UINT16>(density);
    jpeg_start_compress(cinfo, TRUE);
    for (std::uint32_t y = 0; y < source.height; ++y) {
      if (!source.readRow(y, rowData)) {
        readFailed = true;
        // Leaves only the lambda, so the guard still reports success; `readFailed` carries the
        // failure out.
        return;
      }
      JSAMPROW sample = rowData;
      if (grayData) {
        Widen(rowData, source.width, source.bpp, grayData);
        sample = grayData;
      }
      jpeg_write_scanlines(cinfo, &sample, 1);
    }
    jpeg_finish_compress(cinfo);
  });
  compressor->created = created;
  if (readFailed) return RasterWriteStatus::kReadFailed;
  // Tested before `ok`, because a failed write also ends as a library error and would otherwise be
  // reported as one.
  if (destination->writeFailed) return RasterWriteStatus::kWriteFailed;
  if (!ok) return RasterWriteStatus::kLibraryError;
  if (!writer.Commit()) return RasterWriteStatus::kWriteFailed;
  return RasterWriteStatus::kDone;
}

int WriteJpeg(const std::string& path, const RasterRowSource& source,
              const JpegWriteOptions& options) {
  RasterWriteStatus status = WriteJpegFile(path, source, options);
  // A library error has its own captioned box; every other status, kDone included, is passed to
  // ShowWriteFailure.
  if (status == RasterWriteStatus::kLibraryError) {
    platform::MessageBox(platform::LoadString(platform::IDS_JPEG_ERROR),
                         platform::LoadString(platform::IDS_JPEG_WRITER), platform::Buttons::Ok,
                         platform::Icon::Exclamation);
  } else {
    ShowWriteFailure(status);
  }
  return status == RasterWriteStatus::kDone ? 1 : 0;
}

}  // namespace raster
