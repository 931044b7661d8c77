// Opening PCX files, the scan that builds the row index, and row access.
#include "raster/pcx_image.h"

#include <array>
#include <new>

#include "platform/messages.h"
#include "platform/string_table.h"

namespace raster {
namespace {

// Opens a PCX file, checks its header and makes its rows readable. Open either runs one index-only
// scan, when RowsOnly says so, or creates the copy file and calls LoadCopies, which comes back
// through ScanSource. There each decoded row goes to PushRow while the row index is gathered.
// ReadRow serves rows from the file once that index is complete.
int CantLoad() {
  platform::AfxMessageBox(platform::LoadString(platform::IDS_CANT_LOAD_PCX));
  return 0;
}

}  // namespace

CPcxImage::CPcxImage() = default;
CPcxImage::~CPcxImage() = default;

int CPcxImage::Open(const std::string& path) {
  SetFileName(path);
  m_fd = platform::OpenForReading(path);
  if (!m_fd) return 0;

  std::array<std::uint8_t, kPcxHeaderBytes> bytes{};
  long long got = platform::ReadFullAt(m_fd.Get(), bytes.data(), bytes.size(), 0);
  if (got != static_cast<long long>(bytes.size())) return CantLoad();
  switch (ParsePcxHeader(bytes, m_header)) {
    case PcxHeaderCheck::kOk:
      break;
    case PcxHeaderCheck::kMalformed:
      return CantLoad();
    case PcxHeaderCheck::kColored:
      platform::AfxMessageBox(platform::LoadString(platform::IDS_COLORED_IMAGE));
      return 0;
  }

  try {
    m_index.offset.reserve(m_header.height);
    m_index.carry.reserve(m_header.height);
    // The reader keeps references to m_header and m_index, so it sees the index that a later scan
    // fills in. Both must outlive it.
    m_rows = std::make_unique<PcxRowReader>(m_fd.Get(), m_header, m_index);
  } catch (const std::bad_alloc&) {
    return CantLoad();
  }
  // A file without a resolution gets the program's default.
  double resolution = m_header.horizontalResolution > 0 ? m_header.horizontalResolution : 300.0;
  SetGeometry(m_header.width, m_header.height, m_header.bpp, resolution);
  if (RowsOnly()) {
    // The row index is all that reading rows needs: one scan, no copies.
    bool indexed = false;
    try {
      // The sink accepts each row without using it, since only the offsets and carries are wanted.
      indexed = ScanPcxRows(m_fd.Get(), m_header, m_index,
                            [](std::uint32_t, const std::uint8_t*) { return true; });
    } catch (const std::bad_alloc&) {
    }
    if (!indexed) return CantLoad();
    RememberDirectory(path);
    return 1;
  }
  // Has to come before LoadCopies, which fails when there is no copy file.
  if (!CreateReducedCopyFile(CopyLayout::kSourceIsCopy0)) return CantLoad();
  if (!LoadCopies(platform::IDS_READING_PCX, platform::IDS_READING_PCX_PERCENT)) return CantLoad();
  RememberDirectory(path);
  return 1;
}

bool CPcxImage::ScanSource() {
  try {
    // A false from PushRow, as after a failed write to the copy file, stops the scan.
    return ScanPcxRows(m_fd.Get(), m_header, m_index,
                       [this](std::uint32_t, const std::uint8_t* row) { return PushRow(row); });
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int CPcxImage::ReadRow(std::uint32_t y, std::uint8_t* buffer) {
  // The index has as many entries as the image has rows only after a successful scan; until then
  // reading is refused.
  return m_rows && m_index.offset.size() == m_header.height && m_rows->ReadRow(y, buffer) ? 1 : 0;
}

bool CPcxImage::ReadSourceRow(std::uint32_t y, std::uint8_t* buffer) {
  return ReadRow(y, buffer) == 1;
}

std::uint64_t CPcxImage::GetFileSize() const {
  // Gives 0 when no file is open or its size cannot be found.
  return m_fd ? platform::FileSize(m_fd.Get()).value_or(0) : 0;
}

}  // namespace raster
