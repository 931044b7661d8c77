// The JPEG reader: a descriptor source manager and guarded libjpeg calls.
#include "raster/jpeg_reader.h"

#include <algorithm>
#include <vector>

#include "platform/files.h"
#include "raster/jpeg_error.h"
#include "raster/raster_image.h"

extern "C" {
#include "jerror.h"
}

namespace raster {
namespace {

// Reads the compressed data from a descriptor in 64 K pieces. At the end of
// the file it supplies an end-of-image marker with a warning, as libjpeg's
// own file source does, so a truncated file decodes with its rest gray.
struct FdSource {
  jpeg_source_mgr library;
  int fd;
  bool atStart;
  bool exhausted;  // the file ended: what libjpeg decodes from here on is padding
  JOCTET buffer[kJpegBufferBytes];
};

FdSource* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<FdSource*>(cinfo->src); }

void InitSource(j_decompress_ptr cinfo) {
  SourceOf(cinfo)->atStart = true;
  SourceOf(cinfo)->exhausted = false;
}

// Rows a file may lack at its end and still be read (their pixels made up
// by the library, as for a missing end marker): one MCU row at most.
constexpr std::uint32_t kMissingRowsTolerated = 16;

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  FdSource* source = SourceOf(cinfo);
  long long got = platform::ReadFull(source->fd, source->buffer, sizeof source->buffer);
  if (got <= 0) {
    if (source->atStart) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->exhausted = true;
    source->buffer[0] = 0xFF;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->library.next_input_byte = source->buffer;
  source->library.bytes_in_buffer = static_cast<std::size_t>(got);
  source->atStart = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  while (count > static_cast<long>(source->bytes_in_buffer)) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

struct JpegReader::State {
  platform::UniqueFd fd;
  std::uint64_t fileLength = 0;
  JpegErrorManager errors{};
  jpeg_decompress_struct cinfo{};
  bool created = false;
  FdSource source{};
  std::vector<std::uint8_t> row;

  ~State() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

JpegReader::JpegReader() : m_state(std::make_unique<State>()) {}
JpegReader::~JpegReader() = default;

void JpegReader::Close() { m_state = std::make_unique<State>(); }

JpegReader::OpenResult JpegReader::Open(const std::string& path) {
  Close();
  State& state = *m_state;
  state.fd = platform::OpenForReading(path);
  if (!state.fd) return OpenResult::kCannotOpen;
  state.fileLength = platform::FileSize(state.fd.Get()).value_or(0);

  state.cinfo.err = UseJpegErrorManager(state.errors);
  jpeg_decompress_struct* cinfo = &state.cinfo;
  FdSource* source = &state.source;
  source->fd = state.fd.Get();
  source->library.init_source = InitSource;
  source->library.fill_input_buffer = FillInputBuffer;
  source->library.skip_input_data = SkipInputData;
  source->library.resync_to_restart = jpeg_resync_to_restart;
  source->library.term_source = TermSource;

  bool created = false;
  bool ok = JpegGuarded(state.errors, [cinfo, source, &created] {
    jpeg_create_decompress(cinfo);
    created = true;
    cinfo->mem->max_memory_to_use = kJpegMaxMemory;
    cinfo->src = &source->library;
    jpeg_read_header(cinfo, TRUE);
  });
  state.created = created;
  if (!ok) return OpenResult::kLibraryError;
  if (cinfo->num_components != 1 || cinfo->jpeg_color_space != JCS_GRAYSCALE) {
    return OpenResult::kColored;
  }
  return OpenResult::kOk;
}

std::uint32_t JpegReader::Width() const { return m_state->cinfo.image_width; }
std::uint32_t JpegReader::Height() const { return m_state->cinfo.image_height; }
int JpegReader::DensityUnit() const { return m_state->cinfo.density_unit; }
std::uint64_t JpegReader::FileLength() const { return m_state->fileLength; }

namespace {
double ResolutionFrom(int unit, unsigned density) {
  double value = density * (unit == 2 ? 2.54 : 1.0);
  return value > 0 ? value : 300.0;
}
}  // namespace

double JpegReader::XResolution() const {
  return ResolutionFrom(m_state->cinfo.density_unit, m_state->cinfo.X_density);
}
double JpegReader::YResolution() const {
  return ResolutionFrom(m_state->cinfo.density_unit, m_state->cinfo.Y_density);
}

JpegReader::ReadResult JpegReader::ReadRows(const RowSink& sink) {
  State& state = *m_state;
  if (!state.created) return ReadResult::kLibraryError;
  jpeg_decompress_struct* cinfo = &state.cinfo;
  try {
    state.row.assign(std::max<std::size_t>(cinfo->image_width, 1), 0);
  } catch (const std::bad_alloc&) {
    return ReadResult::kLibraryError;
  }
  JSAMPROW rows[1] = {state.row.data()};
  bool stopped = false;
  bool complete = false;
  bool truncated = false;
  std::uint32_t& truncatedAt = m_truncatedAtRow;
  bool ok = JpegGuarded(
      state.errors, [cinfo, &rows, &sink, &stopped, &complete, &truncated, &truncatedAt] {
        cinfo->out_color_space = JCS_GRAYSCALE;
        jpeg_start_decompress(cinfo);
        while (cinfo->output_scanline < cinfo->output_height) {
          std::uint32_t y = cinfo->output_scanline;
          if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
          // A file that ends before its rows would be decoded as padding, all of
          // a claimed 65500 x 65500 of it: stopped at the first made-up row.
          if (SourceOf(cinfo)->exhausted && TruncatedFilesRefused() &&
              cinfo->output_height - cinfo->output_scanline > kMissingRowsTolerated) {
            truncated = true;
            truncatedAt = y;
            break;
          }
          if (!sink(y, rows[0])) {
            stopped = true;
            break;
          }
        }
        complete = !stopped && cinfo->output_scanline == cinfo->output_height;
        if (complete) {
          jpeg_finish_decompress(cinfo);
        } else {
          jpeg_abort_decompress(cinfo);
        }
      });
  if (stopped) return ReadResult::kStopped;
  if (truncated) return ReadResult::kTruncated;
  return ok && complete ? ReadResult::kDone : ReadResult::kLibraryError;
}

std::string JpegReader::LibraryMessage() const { return m_state->errors.message; }
int JpegReader::Warnings() const { return m_state->errors.warnings; }

}  // namespace raster
