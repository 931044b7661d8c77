// Opening JPEG files: one decompression into the reduced-copy file.
#include "raster/jpeg_image.h"

#include "platform/messages.h"
#include "platform/string_table.h"

namespace raster {
namespace {

// Returns 0 so that Open can show a message and fail in one statement.
int Fail(unsigned textId) {
  platform::AfxMessageBox(platform::LoadString(textId));
  return 0;
}

int LibraryFailure() {
  platform::MessageBox(platform::LoadString(platform::IDS_JPEG_ERROR),
                       platform::LoadString(platform::IDS_JPEG_READER), platform::Buttons::Ok,
                       platform::Icon::Exclamation);
  return 0;
}

}  // namespace

CJpegImage::CJpegImage() = default;
CJpegImage::~CJpegImage() = default;

// Reads the header, sets up the copy file, then decodes the whole image through LoadCopies. Each
// failure shows one message and returns 0; the directory is remembered only on success.
int CJpegImage::Open(const std::string& path) {
  SetFileName(path);
  switch (m_reader.Open(path)) {
    case JpegReader::OpenResult::kOk:
      break;
    case JpegReader::OpenResult::kCannotOpen:
      return Fail(platform::IDS_CANT_LOAD_JPEG);
    case JpegReader::OpenResult::kColored:
      m_reader.Close();
      return Fail(platform::IDS_COLORED_IMAGE);
    case JpegReader::OpenResult::kLibraryError:
      m_reader.Close();
      return LibraryFailure();
  }
  // The header has just been read, so the first ScanSource can decode from this reader without
  // opening the file again.
  m_readerFresh = true;
  // These values are copied out because Close replaces the reader's state, after which it would
  // report an empty image.
  m_fileLength = m_reader.FileLength();
  m_xResolution = m_reader.XResolution();
  m_yResolution = m_reader.YResolution();
  SetGeometry(m_reader.Width(), m_reader.Height(), 8, m_xResolution);
  if (!CreateReducedCopyFile(CopyLayout::kStoresCopy0)) {
    m_reader.Close();
    return Fail(platform::IDS_CANT_LOAD_JPEG);
  }
  // ScanSource only ever sets these flags, so results of an earlier Open must be cleared before
  // loading.
  m_libraryFailed = false;
  m_truncated = false;
  bool loaded = LoadCopies(platform::IDS_READING_JPEG, platform::IDS_READING_JPEG_PERCENT);
  m_reader.Close();
  if (!loaded) {
    if (m_libraryFailed) return LibraryFailure();
    if (m_truncated) {
      // TruncatedAtRow is still valid after Close: the reader keeps it outside the state that
      // Close replaces.
      platform::AfxMessageBox(platform::FormatString(platform::IDS_FILE_ENDS_EARLY, Height(),
                                                     m_reader.TruncatedAtRow()));
      return 0;
    }
    if (CopyWriteFailed()) return Fail(platform::IDS_NO_DISK_SPACE);
    return Fail(platform::IDS_CANT_LOAD_JPEG);
  }
  RememberDirectory(path);
  return 1;
}

// Decodes the file once and hands each row to PushRow. When PushRow returns false the decoding
// stops with kStopped, which sets neither flag, so Open looks for the cause elsewhere, such as a
// failed copy write.
bool CJpegImage::ScanSource() {
  // Copy 0 is stored, so the store asks for one scan; should it ask again,
  // the file is decoded anew.
  if (!m_readerFresh && m_reader.Open(FileName()) != JpegReader::OpenResult::kOk) return false;
  // ReadRows works once per Open, so the reader is marked as used before it starts.
  m_readerFresh = false;
  JpegReader::ReadResult result =
      m_reader.ReadRows([this](std::uint32_t, const std::uint8_t* row) { return PushRow(row); });
  if (result == JpegReader::ReadResult::kLibraryError) m_libraryFailed = true;
  if (result == JpegReader::ReadResult::kTruncated) m_truncated = true;
  return result == JpegReader::ReadResult::kDone;
}

int CJpegImage::ReadRow(std::uint32_t y, std::uint8_t* buffer) {
  return ReadCopyRow(0, y, buffer) ? 1 : 0;
}

}  // namespace raster
