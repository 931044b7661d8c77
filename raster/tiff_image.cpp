// Opening TIFF files and serving their rows to the raster store.
#include "raster/tiff_image.h"

#include "platform/messages.h"
#include "platform/string_table.h"

namespace raster {
namespace {

// Connects a TiffReader to the raster store: it opens a file, serves its rows and names its
// compression. Open turns every reader result but success into 0, with a message for all but tiled
// files, and sets the geometry before the reduced copies are built. ScanSource hands the whole
// file to PushRow, while single rows are read on request from the same reader, which therefore
// stays open after success.
int CantLoad() {
  platform::AfxMessageBox(platform::LoadString(platform::IDS_CANT_LOAD_TIFF));
  return 0;
}

}  // namespace

CTiffImage::CTiffImage() = default;
CTiffImage::~CTiffImage() = default;

int CTiffImage::Open(const std::string& path) {
  SetFileName(path);
  switch (m_reader.Open(path)) {
    case TiffReader::OpenResult::kOk:
      break;
    case TiffReader::OpenResult::kTiled:
      m_reader.Close();
      return 0;
    case TiffReader::OpenResult::kColored:
      m_reader.Close();
      platform::AfxMessageBox(platform::LoadString(platform::IDS_COLORED_IMAGE));
      return 0;
    case TiffReader::OpenResult::kTruncated:
      m_reader.Close();
      // Both numbers outlive the Close above, which leaves the geometry fields alone; the height
      // is the one the file claims.
      platform::AfxMessageBox(platform::FormatString(platform::IDS_FILE_ENDS_EARLY,
                                                     m_reader.Height(), m_reader.TruncatedAtRow()));
      return CantLoad();
    case TiffReader::OpenResult::kCannotOpen:
    case TiffReader::OpenResult::kUnsupported:
      m_reader.Close();
      return CantLoad();
  }
  SetGeometry(m_reader.Width(), m_reader.Height(), m_reader.Bpp(), m_reader.Resolution());
  // Rows come straight from the file; the copies serve drawing only.
  if (RowsOnly()) {
    RememberDirectory(path);
    return 1;
  }
  // If the copy file can't be created, the scan is skipped; either failure closes the reader and
  // leaves the directory unremembered.
  if (!CreateReducedCopyFile(CopyLayout::kSourceIsCopy0) ||
      !LoadCopies(platform::IDS_READING_TIFF, platform::IDS_READING_TIFF_PERCENT)) {
    m_reader.Close();
    return CantLoad();
  }
  RememberDirectory(path);
  return 1;
}

bool CTiffImage::ScanSource() {
  // An unreadable row and a false from PushRow both end the pass with false.
  return m_reader.ReadRows(0, m_reader.Height(),
                           [this](std::uint32_t, const std::uint8_t* row) { return PushRow(row); });
}

int CTiffImage::ReadRow(std::uint32_t y, std::uint8_t* buffer) {
  return m_reader.ReadRow(y, buffer) ? 1 : 0;
}

bool CTiffImage::ReadSourceRow(std::uint32_t y, std::uint8_t* buffer) {
  return m_reader.ReadRow(y, buffer);
}

std::uint64_t CTiffImage::GetFileSize() const { return m_reader.FileSize(); }

std::string CTiffImage::CompressionDescription() const {
  return TiffCompressionDescription(m_reader.Compression(), m_reader.Group3Options());
}

std::string TiffCompressionDescription(std::uint16_t compression, std::uint32_t group3Options) {
  std::string text = platform::LoadString(platform::IDS_TIFF_FORMAT);
  unsigned suffix = 0;
  switch (compression) {
    case COMPRESSION_NONE:
      suffix = platform::IDS_TIFF_NO_COMPRESSION;
      break;
    case COMPRESSION_CCITTRLE:
      suffix = platform::IDS_TIFF_CCITT_RLE;
      break;
    case COMPRESSION_CCITTFAX3:
      // One compression tag covers both Group 3 codings, and the lowest option bit tells them
      // apart: options 5 give the 2D text, options 4 the 1D text.
      suffix = group3Options & GROUP3OPT_2DENCODING ? platform::IDS_TIFF_CCITT_G3_2D
                                                    : platform::IDS_TIFF_CCITT_G3_1D;
      break;
    case COMPRESSION_CCITTFAX4:
      suffix = platform::IDS_TIFF_CCITT_G4;
      break;
    case COMPRESSION_LZW:
      suffix = platform::IDS_TIFF_LZW;
      break;
    case COMPRESSION_PACKBITS:
      suffix = platform::IDS_TIFF_PACKBITS;
      break;
    default:
      break;
  }
  // Any other compression, such as JPEG, keeps suffix 0 and gets the bare format name.
  if (suffix != 0) text += platform::LoadString(suffix);
  return text;
}

}  // namespace raster
