// The raster store: the reduced-copy file, building copies by the darkest-
// pixel rule, and drawing a region at a zoom index in bounded bands.
#include "raster/raster_image.h"

#include <sys/file.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/dirs.h"
#include "platform/input.h"
#include "platform/messages.h"
#include "platform/progress.h"
#include "platform/string_table.h"
#include "raster/rlc_codec.h"
#include "raster/threshold.h"

namespace raster {

namespace {
// Keeps reduced copies of a raster image in a temporary file and draws regions from them at a zoom
// index. SetGeometry fixes the sizes, CreateReducedCopyFile lays out the file, and LoadCopies
// scans the source, in that order. During a scan PushRow folds each row into a white block that is
// written out when full. Draw chooses a copy, lets BuildCopy make it if it is missing, and
// DrawBands paints it in pieces of limited size. The built flags in m_copies, repeated in the
// file's header, tell which copies are ready.
bool g_truncatedFilesRefused = false;
}

void SetTruncatedFilesRefused(bool refused) { g_truncatedFilesRefused = refused; }
bool TruncatedFilesRefused() { return g_truncatedFilesRefused; }

namespace {

// Copies built in memory are written in blocks of about this many bytes, and
// stored copies are read in chunks of at most kReadChunk bytes.
constexpr std::size_t kWriteBlock = 60000;
constexpr std::size_t kReadChunk = 61440;
// Bitmap bits of one drawing band.
constexpr std::size_t kBandBytes = 60000;
// The limit DrawBands uses instead for images whose copy 0 is in the copy file.
constexpr std::size_t kBandBytesStoredCopy0 = 65536;

// The number in the last copy file name used, shared by all images of the process.
unsigned g_fileCounter = 0;

// Rounds up without adding to the value first, which could overflow: 17 by 8 gives 3. The divisor
// must not be 0.
std::uint32_t CeilDiv(std::uint32_t value, std::uint32_t divisor) {
  return value / divisor + (value % divisor != 0 ? 1 : 0);
}

// Four bytes for each built flag: copies 0 to 14 take 60 bytes, copies 1 to 14 take 56.
std::size_t HeaderBytes(CopyLayout layout) { return layout == CopyLayout::kStoresCopy0 ? 60 : 56; }

// Offset of the header slot that holds the built flag of copy k.
std::uint64_t FlagOffset(CopyLayout layout, int k) {
  // The flag of copy 3 is at 12 when copy 0 is stored and at 8 when it is not. In the second
  // layout k must be at least 1; WriteFlag returns early for copy 0.
  return layout == CopyLayout::kStoresCopy0 ? 4u * static_cast<unsigned>(k)
                                            : 4u * static_cast<unsigned>(k - 1);
}

// The leftmost pixel sits in the highest bits: pixel 0 is bit 7 at 1 bit, and an even x is the
// upper half of its byte at 4 bits.
int PixelOf(const std::uint8_t* row, std::uint32_t x, int bpp) {
  switch (bpp) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (x & 1) == 0 ? row[x / 2] >> 4 : row[x / 2] & 15;
    default:
      return row[x];
  }
}

// Changes one pixel and keeps its neighbors in the same byte. At 4 bits the value must be 0 to 15,
// or it would spill into the other half.
void SetPixelTo(std::uint8_t* row, std::uint32_t x, int bpp, int value) {
  switch (bpp) {
    case 1:
      if (value == 0) {
        row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
      } else {
        row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
      }
      break;
    case 4:
      if ((x & 1) == 0) {
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (value << 4));
      } else {
        row[x / 2] = static_cast<std::uint8_t>((row[x / 2] & 0xF0) | value);
      }
      break;
    default:
      row[x] = static_cast<std::uint8_t>(value);
  }
}

// Folds one source row (`columns` pixels) into the target row by the
// darkest-pixel rule: target pixel j = min(target j, source j·r … j·r + r − 1).
void FoldRow(const std::uint8_t* source, std::uint32_t columns, int bpp, std::uint32_t ratio,
             std::uint8_t* target) {
  if (bpp == 1 && ratio == 2) {
    // Copy 1, built while a file is read: a table gives the four target bits
    // of each source byte (a target pixel is white only when both of its
    // pixels are). Bit by bit this fold took 45 % of opening an A0 Group 4 sheet.
    static const std::array<std::uint8_t, 256> kPairs = [] {
      std::array<std::uint8_t, 256> table{};
      for (unsigned value = 0; value < 256; ++value) {
        unsigned bits = 0;
        for (unsigned j = 0; j < 4; ++j) {
          // Pair j, counted from the left, sets target bit 3 − j: the byte 11 01 11 11 gives 1011.
          if (((value >> (6 - 2 * j)) & 3u) == 3u) bits |= 8u >> j;
        }
        table[value] = static_cast<std::uint8_t>(bits);
      }
      return table;
    }();
    const std::uint32_t bytes = CeilDiv(columns, 8);
    for (std::uint32_t i = 0; i < bytes; ++i) {
      unsigned value = source[i];
      // Padding bits after the last column count as white whatever they hold.
      if (i + 1 == bytes && columns % 8 != 0) value |= 0xFFu >> (columns % 8);
      // An all-white byte cannot darken the target.
      if (value == 0xFF) continue;
      unsigned bits = kPairs[value];
      // Two source bytes share one target byte, the even one supplying the upper half. The other
      // half is masked with ones so that the AND leaves it alone: 1011 from an even byte gives the
      // mask 0xBF.
      target[i / 2] &= static_cast<std::uint8_t>((i & 1) != 0 ? 0xF0u | bits : (bits << 4) | 0x0Fu);
    }
    return;
  }
  if (bpp == 1) {
    // Only black pixels change the target, and scans are mostly white.
    std::uint32_t bytes = CeilDiv(columns, 8);
    for (std::uint32_t i = 0; i < bytes; ++i) {
      std::uint8_t value = source[i];
      if (value == 0xFF) continue;
      std::uint32_t x = i * 8;
      // The column limit keeps padding bits from darkening a target pixel.
      for (std::uint32_t bit = 0; bit < 8 && x + bit < columns; ++bit) {
        if ((value & (0x80u >> bit)) == 0) {
          std::uint32_t j = (x + bit) / ratio;
          target[j / 8] &= static_cast<std::uint8_t>(~(0x80u >> (j % 8)));
        }
      }
    }
    return;
  }
  if (bpp == 8) {
    std::uint32_t j = 0;
    // The last group may be short: 10 columns at ratio 4 fold as 0–3, 4–7 and 8–9.
    for (std::uint32_t x = 0; x < columns; x += ratio, ++j) {
      std::uint32_t end = std::min(columns, x + ratio);
      // Starting from the target's present value carries over the result of the earlier rows
      // folded into it.
      std::uint8_t darkest = target[j];
      for (std::uint32_t i = x; i < end; ++i) darkest = std::min(darkest, source[i]);
      target[j] = darkest;
    }
    return;
  }
  // At 4 bits, where two pixels share a byte, each pixel is compared on its own.
  for (std::uint32_t x = 0; x < columns; ++x) {
    std::uint32_t j = x / ratio;
    int value = PixelOf(source, x, 4);
    if (value < PixelOf(target, j, 4)) SetPixelTo(target, j, 4, value);
  }
}

std::vector<platform::Color> GrayRamp(int bpp) {
  int levels = bpp == 4 ? 16 : 256;
  std::vector<platform::Color> ramp(static_cast<std::size_t>(levels));
  for (int i = 0; i < levels; ++i) {
    // Spreads the levels evenly from 0 to 255: at 4 bits level 5 becomes 85, at 8 bits each level
    // is its own gray.
    auto gray = static_cast<std::uint8_t>(i * 255 / (levels - 1));
    ramp[static_cast<std::size_t>(i)] = platform::Rgb(gray, gray, gray);
  }
  return ramp;
}

}  // namespace

// Builds one stored copy from rows of a source copy that arrive in order:
// target rows are gathered in a block of about kWriteBlock bytes (initialised
// white) and written at their offset when the block is full and at the end.
struct CRasterImage::Builder {
  // The copy being built; 0 means that no reduced copy is folded in this scan.
  int target = 0;
  // Source rows, and likewise source columns, that go into one target pixel.
  std::uint32_t ratio = 1;
  std::uint32_t sourceColumns = 0;
  // Index of the next row to arrive. PushRow counts it itself, so a scan has to deliver rows from
  // the top, each one once.
  std::uint32_t sourceRow = 0;
  // The target row that the first row of the block stands for.
  std::uint32_t blockFirst = 0;
  std::uint32_t blockRows = 1;
  std::vector<std::uint8_t> block;
  // A JPEG's copy 0 is stored as it is decoded, in runs of ⌊65536 / S(0)⌋ rows.
  bool storeCopy0 = false;
  // The first row of the run being gathered; copy0Rows is the room in the buffer and copy0Count
  // the rows already in it.
  std::uint32_t copy0First = 0;
  std::uint32_t copy0Rows = 1;
  std::uint32_t copy0Count = 0;
  std::vector<std::uint8_t> copy0;
  // Stays set once a write has failed, so that PushRow refuses the remaining rows and
  // RebuildFromSource can tell this from a source that could not be read.
  bool failed = false;
  // Progress of a scan of the source.
  unsigned percentTextId = 0;
  // Rows between two progress updates.
  std::uint32_t progressStep = 1;
};

CRasterImage::~CRasterImage() = default;

void CRasterImage::ResetFileCounter() { g_fileCounter = 0; }

const std::string& CRasterImage::ReducedCopyPath() const {
  // Gives the returned reference something lasting to refer to when there is no copy file.
  static const std::string kNone;
  return m_copyFile ? m_copyFile->Path() : kNone;
}

void CRasterImage::SetPalette(std::span<const platform::Color> palette) {
  m_palette.assign(palette.begin(), palette.end());
}

std::uint32_t CRasterImage::ScaledWidth(int zoom) const {
  // Enlargements multiply the full size, while a negative zoom takes the size of the matching
  // copy, which was rounded up. Indexes past 14 are held at 14.
  if (zoom >= 0) return m_width * kZoomFactors[static_cast<std::size_t>(std::min(zoom, 14))];
  return Copy(std::min(-zoom, 14)).columns;
}

std::uint32_t CRasterImage::ScaledHeight(int zoom) const {
  if (zoom >= 0) return m_height * kZoomFactors[static_cast<std::size_t>(std::min(zoom, 14))];
  return Copy(std::min(-zoom, 14)).rows;
}

void CRasterImage::SetGeometry(std::uint32_t width, std::uint32_t height, int bpp,
                               double resolution) {
  m_width = width;
  m_height = height;
  m_bpp = bpp;
  m_resolution = resolution;
  // Drops the sizes, offsets and built flags of any earlier geometry.
  m_copies = {};
  m_copies[0].rows = height;
  m_copies[0].columns = width;
  m_copies[0].stride = static_cast<std::uint32_t>(RowBytes());
  m_copyCount = 0;
  for (int k = 1; k < kZoomCount; ++k) {
    std::uint32_t factor = kZoomFactors[static_cast<std::size_t>(k)];
    // A copy must keep at least 30 whole pixels each way: a height of 59 at factor 2 gives 29 and
    // ends the list. Stopping at the first failure leaves copies 1 to m_copyCount without gaps.
    if (height / factor < 30 || width / factor < 30) break;
    m_copyCount = k;
  }
  for (int k = 1; k <= m_copyCount; ++k) {
    std::uint32_t factor = kZoomFactors[static_cast<std::size_t>(k)];
    ReducedCopy& copy = m_copies[static_cast<std::size_t>(k)];
    // Rounded up, so that leftover rows and columns at the edge still get a pixel of their own.
    copy.rows = CeilDiv(height, factor);
    copy.columns = CeilDiv(width, factor);
    // Rows fill whole 16-bit words: 100 columns at 1 bit take 7 words, or 14 bytes.
    copy.stride = 2 * CeilDiv(copy.columns * static_cast<std::uint32_t>(bpp), 16);
  }
}

bool CRasterImage::CreateReducedCopyFile(CopyLayout layout) {
  m_layout = layout;
  std::uint64_t total = HeaderBytes(layout);
  if (layout == CopyLayout::kStoresCopy0) {
    // One byte per pixel, rows padded to an even length.
    m_copies[0].stride = m_width + (m_width & 1);
    m_copies[0].offset = total;
    total += static_cast<std::uint64_t>(m_copies[0].rows) * m_copies[0].stride;
  }
  for (int k = 1; k <= m_copyCount; ++k) {
    ReducedCopy& copy = m_copies[static_cast<std::size_t>(k)];
    if (k == 2 && m_bpp == 8) continue;  // drawn by sampling copy 1, never stored
    // The copies lie one after the other behind the header, so each offset is the total so far.
    copy.offset = total;
    total += static_cast<std::uint64_t>(copy.rows) * copy.stride;
  }

  // A temporary directory that fails its check is no place for the copy.
  const bool tmpDirSound = platform::EnsureTmpDir();
  std::string dir = platform::TmpDir();
  struct statvfs space {};
  // The space for all copies is asked for at once, although most are built later or not at all. If
  // the file system cannot be queried, the check is passed over.
  if (statvfs(dir.c_str(), &space) == 0 &&
      static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize < total) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NO_TEMP_SPACE));
    return false;
  }

  // One counter for the process names the files; another program (or another
  // image) holding a name only moves the counter on, never shares the file.
  unsigned first = g_fileCounter + 1;
  auto create = [&](const std::string& folder) {
    unsigned used = first;
    auto file = platform::TempFile::Create(folder, [&](unsigned attempt) {
      used = first + attempt;
      char name[32];
      std::snprintf(name, sizeof name, "scl%u.~~~", used);
      return std::string(name);
    });
    // Only a created file moves the counter on. With the counter at 4, a name made on attempt 1 is
    // number 6, and the next file starts at 7.
    if (file) g_fileCounter = std::max(g_fileCounter, used);
    return file;
  };
  std::optional<platform::TempFile> file;
  if (tmpDirSound) file = create(dir);
  if (!file) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_INVALID_TEMP_DIR));
    // The fallback is set as the temporary directory itself and is not undone here, so later
    // copies go there too.
    platform::SetTmpDir(platform::ProgramDir());
    file = create(platform::TmpDir());
    if (!file) return false;
  }
  // Held while the image lives, taken before the first byte: the sweep of a
  // later run removes only copy files with bytes that nobody holds (those of
  // runs that died).
  flock(file->Fd(), LOCK_SH);
  // Zero flags mean that no copy is built yet. Only the bytes the layout needs are written.
  std::uint8_t header[60] = {};
  if (!platform::WriteAllAt(file->Fd(), header, HeaderBytes(layout), 0)) return false;
  // Set last, so that an m_copyFile with a value has its header written.
  m_copyFile = std::move(file);
  return true;
}

bool CRasterImage::WriteFlag(int k) {
  if (!m_copyFile) return false;
  if (k == 0 && m_layout == CopyLayout::kSourceIsCopy0) return true;  // held in memory only
  std::int32_t value = m_copies[static_cast<std::size_t>(k)].built;
  // Lowest byte first on any machine.
  std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                           static_cast<std::uint8_t>(value >> 16),
                           static_cast<std::uint8_t>(value >> 24)};
  return platform::WriteAllAt(m_copyFile->Fd(), bytes, 4, FlagOffset(m_layout, k));
}

bool CRasterImage::ReadCopyRow(int k, std::uint32_t y, std::uint8_t* buffer) const {
  // The buffer must hold a full stride, which can be more than the row's pixels. The built flag is
  // not looked at, so callers make sure of the copy first.
  const ReducedCopy& copy = m_copies[static_cast<std::size_t>(k)];
  if (!m_copyFile || y >= copy.rows) return false;
  std::uint64_t offset = copy.offset + static_cast<std::uint64_t>(y) * copy.stride;
  // A short read counts as a failure.
  return platform::ReadFullAt(m_copyFile->Fd(), buffer, copy.stride, offset) ==
         static_cast<long long>(copy.stride);
}

void CRasterImage::RememberDirectory(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  // A bare file name leaves the remembered directory as it was.
  if (slash != std::string::npos) platform::SetLastDir(path.substr(0, slash));
}

bool CRasterImage::ReadSourceRow(std::uint32_t y, std::uint8_t* buffer) {
  // A stored copy 0 is read back from the copy file, which spares decoding the source again.
  if (m_layout == CopyLayout::kStoresCopy0) return ReadCopyRow(0, y, buffer);
  return ReadRow(y, buffer) == 1;
}

// --- Building copies ------------------------------------------------------

bool CRasterImage::PushRow(const std::uint8_t* row) {
  Builder* builder = m_builder;
  // Outside a rebuild nobody collects rows, and the scan may go on.
  if (builder == nullptr) return true;
  if (builder->failed) return false;
  std::uint32_t y = builder->sourceRow++;
  if (builder->percentTextId != 0 && y % builder->progressStep == 0) {
    std::string text =
        platform::FormatString(builder->percentTextId, 100.0 * y / static_cast<double>(m_height));
    platform::ShowStatusText(text.c_str());
    platform::SetProgress(static_cast<int>(y));
  }
  int fd = m_copyFile ? m_copyFile->Fd() : -1;
  if (builder->storeCopy0) {
    const ReducedCopy& copy0 = m_copies[0];
    std::uint8_t* slot =
        builder->copy0.data() + static_cast<std::size_t>(builder->copy0Count) * copy0.stride;
    std::memcpy(slot, row, RowBytes());
    // The bytes between the pixels and the stride are made white.
    std::memset(slot + RowBytes(), 0xFF, copy0.stride - RowBytes());
    // The last row also forces a write, as the final run is seldom full.
    if (++builder->copy0Count == builder->copy0Rows || y + 1 == m_height) {
      std::uint64_t offset =
          copy0.offset + static_cast<std::uint64_t>(builder->copy0First) * copy0.stride;
      std::size_t bytes = static_cast<std::size_t>(builder->copy0Count) * copy0.stride;
      if (!platform::WriteAllAt(fd, builder->copy0.data(), bytes, offset)) {
        builder->failed = true;
        return false;
      }
      builder->copy0First += builder->copy0Count;
      builder->copy0Count = 0;
    }
  }
  // With no reduced copy to build, storing copy 0 was all there was to do.
  if (builder->target == 0) return true;
  const ReducedCopy& copy = m_copies[static_cast<std::size_t>(builder->target)];
  // At ratio 4, source rows 8 to 11 all fold into target row 2.
  std::uint32_t targetRow = y / builder->ratio;
  auto flush = [&](std::uint32_t rows) {
    std::uint64_t offset =
        copy.offset + static_cast<std::uint64_t>(builder->blockFirst) * copy.stride;
    return platform::WriteAllAt(fd, builder->block.data(),
                                static_cast<std::size_t>(rows) * copy.stride, offset);
  };
  // Rows come in order, so once a target row lies past the block, nothing more can fold into the
  // block and it can be written.
  if (targetRow >= builder->blockFirst + builder->blockRows) {
    if (!flush(builder->blockRows)) {
      builder->failed = true;
      return false;
    }
    builder->blockFirst = targetRow;
    // Folding can only darken, so the block has to be white again before its next use.
    std::fill(builder->block.begin(), builder->block.end(), std::uint8_t{0xFF});
  }
  std::uint8_t* target = builder->block.data() +
                         static_cast<std::size_t>(targetRow - builder->blockFirst) * copy.stride;
  // The final block stays in memory here; RebuildFromSource writes it after the scan.
  FoldRow(row, builder->sourceColumns, m_bpp, builder->ratio, target);
  return true;
}

bool CRasterImage::RebuildFromSource(int target) {
  Builder builder;
  try {
    builder.target = target;
    if (target > 0) {
      const ReducedCopy& copy = m_copies[static_cast<std::size_t>(target)];
      builder.ratio = kZoomFactors[static_cast<std::size_t>(target)];
      builder.sourceColumns = m_width;
      // At least one row, even when a stride exceeds the block size. A stride of 250 gives 240
      // rows.
      builder.blockRows =
          std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWriteBlock / copy.stride));
      builder.blockRows = std::min(builder.blockRows, copy.rows);
      builder.block.assign(static_cast<std::size_t>(builder.blockRows) * copy.stride, 0xFF);
    }
    // Copy 0 is stored along with the target on the first complete scan; later scans only fold.
    if (m_layout == CopyLayout::kStoresCopy0 && m_copies[0].built == 0) {
      builder.storeCopy0 = true;
      // A stride of 1000 gives runs of 65 rows.
      builder.copy0Rows =
          std::max<std::uint32_t>(1, static_cast<std::uint32_t>(65536 / m_copies[0].stride));
      builder.copy0Rows = std::min(builder.copy0Rows, m_height);
      builder.copy0.assign(static_cast<std::size_t>(builder.copy0Rows) * m_copies[0].stride, 0xFF);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  builder.percentTextId = m_percentTextId;
  // About twenty updates for a scan: a height of 1000 reports every 50 rows. Short images use 1,
  // since a step of 0 would divide by zero in PushRow.
  builder.progressStep = m_height < 20 ? 1 : m_height / 20;
  // PushRow finds the builder through this pointer. It points to a local object, so it is cleared
  // as soon as the scan returns.
  m_builder = &builder;
  bool scanned = ScanSource();
  m_builder = nullptr;
  // Keeps apart a failure of the copy file from one of the source.
  m_copyWriteFailed = builder.failed;
  // A scan that reports success but delivered too few rows is refused as well.
  if (!scanned || builder.failed || builder.sourceRow != m_height) return false;
  if (target > 0) {
    const ReducedCopy& copy = m_copies[static_cast<std::size_t>(target)];
    // The last block may reach past the end of the copy, so only the rows that exist are written.
    std::uint32_t rows = std::min(builder.blockRows, copy.rows - builder.blockFirst);
    std::uint64_t offset =
        copy.offset + static_cast<std::uint64_t>(builder.blockFirst) * copy.stride;
    if (!platform::WriteAllAt(m_copyFile->Fd(), builder.block.data(),
                              static_cast<std::size_t>(rows) * copy.stride, offset)) {
      m_copyWriteFailed = true;
      return false;
    }
    // Marked as built only after its last rows are in the file.
    m_copies[static_cast<std::size_t>(target)].built = 1;
    if (!WriteFlag(target)) return false;
  }
  // A complete scan also makes copy 0 available, either stored in the file or readable from the
  // source.
  m_copies[0].built = 1;
  return WriteFlag(0);
}

bool CRasterImage::LoadCopies(unsigned initialTextId, unsigned percentTextId) {
  m_percentTextId = percentTextId;
  platform::ShowStatusText(platform::LoadString(initialTextId));
  platform::BeginProgress(0, static_cast<int>(m_height));
  m_copies[0].built = 0;
  // One pass over the source builds copy 1 and, where the layout stores it, copy 0. Images too
  // small for a reduced copy are scanned with target 0.
  bool ok = m_copyFile.has_value() && RebuildFromSource(m_copyCount >= 1 ? 1 : 0);
  platform::EndProgress();
  platform::ShowStatusText(nullptr);
  if (!ok) return false;
  if (m_bpp == 8 && m_copyCount >= 2) {
    // An 8-bit copy 2 has no rows in the file; it counts as built because drawing samples it from
    // copy 1.
    m_copies[2].built = 1;
    WriteFlag(2);
  }
  return true;
}

bool CRasterImage::BuildCopyFromStored(int k, int source) {
  const ReducedCopy& from = m_copies[static_cast<std::size_t>(source)];
  const ReducedCopy& to = m_copies[static_cast<std::size_t>(k)];
  // Must divide without remainder, which BuildCopy checks: factor 8 from a copy of factor 2 folds
  // by 4. The darkest of the darkest pixels is the darkest of the whole group, so the result
  // equals a fold from full size.
  std::uint32_t ratio =
      kZoomFactors[static_cast<std::size_t>(k)] / kZoomFactors[static_cast<std::size_t>(source)];
  int fd = m_copyFile->Fd();
  try {
    // As many whole rows as fit in a read chunk, but at least one.
    std::uint32_t chunkRows =
        std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kReadChunk / from.stride));
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(chunkRows) * from.stride);
    std::uint32_t blockRows = std::min(
        to.rows, std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kWriteBlock / to.stride)));
    std::vector<std::uint8_t> block(static_cast<std::size_t>(blockRows) * to.stride, 0xFF);
    std::uint32_t blockFirst = 0;
    auto flush = [&](std::uint32_t rows) {
      return platform::WriteAllAt(fd, block.data(), static_cast<std::size_t>(rows) * to.stride,
                                  to.offset + static_cast<std::uint64_t>(blockFirst) * to.stride);
    };
    for (std::uint32_t y = 0; y < from.rows; y += chunkRows) {
      std::uint32_t rows = std::min(chunkRows, from.rows - y);
      std::size_t bytes = static_cast<std::size_t>(rows) * from.stride;
      if (platform::ReadFullAt(fd, chunk.data(), bytes,
                               from.offset + static_cast<std::uint64_t>(y) * from.stride) !=
          static_cast<long long>(bytes)) {
        return false;
      }
      for (std::uint32_t i = 0; i < rows; ++i) {
        std::uint32_t targetRow = (y + i) / ratio;
        // The same block scheme as in PushRow: write the full block, move on and start white.
        if (targetRow >= blockFirst + blockRows) {
          if (!flush(blockRows)) return false;
          blockFirst = targetRow;
          std::fill(block.begin(), block.end(), std::uint8_t{0xFF});
        }
        FoldRow(chunk.data() + static_cast<std::size_t>(i) * from.stride, from.columns, m_bpp,
                ratio, block.data() + static_cast<std::size_t>(targetRow - blockFirst) * to.stride);
      }
    }
    // The last block is still unwritten when the loop ends and may be only partly used.
    if (!flush(std::min(blockRows, to.rows - blockFirst))) return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_copies[static_cast<std::size_t>(k)].built = 1;
  return WriteFlag(k);
}

bool CRasterImage::BuildCopy(int k) {
  if (k < 0 || k > m_copyCount || !m_copyFile) return false;
  if (m_copies[static_cast<std::size_t>(k)].built) return true;
  // Copy 0 needs a source scan anyway, so a missing copy 1 is built in the same pass.
  if (k == 0) return RebuildFromSource(m_copyCount >= 1 && !m_copies[1].built ? 1 : 0);
  std::uint32_t factor = kZoomFactors[static_cast<std::size_t>(k)];
  // Searches from the nearest smaller reduction down, since a smaller copy means less to read.
  for (int i = k - 1; i >= 1; --i) {
    // A copy of factor 3 cannot be folded from one of factor 2, whose pixels would straddle its
    // groups.
    if (factor % kZoomFactors[static_cast<std::size_t>(i)] != 0) continue;
    // Copy 2 at 8 bits is passed over even when flagged, because it has no stored rows.
    if (!m_copies[static_cast<std::size_t>(i)].built || (i == 2 && m_bpp == 8)) continue;
    return BuildCopyFromStored(k, i);
  }
  // Reading the stored full-size rows avoids another decoding of the source.
  if (m_layout == CopyLayout::kStoresCopy0 && m_copies[0].built) return BuildCopyFromStored(k, 0);
  return RebuildFromSource(k);
}

// --- Drawing --------------------------------------------------------------

// Where the rows of a drawing come from, in the units of the copy drawn.
struct CRasterImage::DrawSource {
  // kStored reads rows of a copy in the copy file, kCopy0 asks ReadSourceRow, and kSampledCopy2
  // picks rows and columns out of copy 1.
  enum class Kind { kStored, kCopy0, kSampledCopy2 } kind = Kind::kStored;
  int copy = 0;  // the copy whose rows are read (copy 1 for the sampled copy 2)
  std::uint32_t columns = 0;
  std::uint32_t rows = 0;
  // Drawn pixels for each pixel of the copy, in both directions; it stays 1 for reduced copies
  // drawn at their own size.
  std::uint32_t magnification = 1;
};

int CRasterImage::Draw(platform::Dc& dc, int zoom, int left, int top, int right, int bottom,
                       int& fullQuality) {
  // A reduction beyond the last existing copy is refused instead of replaced by a smaller one.
  if (m_width == 0 || m_height == 0 || zoom > 14 || zoom < -m_copyCount) return 0;
  DrawSource source;
  if (zoom < 0) {
    int k = -zoom;
    if (k == 2 && m_bpp == 8) {
      if (!BuildCopy(1)) return 0;
      source.kind = DrawSource::Kind::kSampledCopy2;
      source.copy = 1;
    } else {
      if (!BuildCopy(k)) return 0;
      source.copy = k;
    }
    source.columns = m_copies[static_cast<std::size_t>(k)].columns;
    source.rows = m_copies[static_cast<std::size_t>(k)].rows;
  } else {
    std::uint32_t factor = kZoomFactors[static_cast<std::size_t>(zoom)];
    if (DrawsCoarsely() && m_copyCount >= 1 && platform::IsArrowKeyHeld()) {
      if (!BuildCopy(1)) return 0;
      source.copy = 1;
      source.columns = m_copies[1].columns;
      source.rows = m_copies[1].rows;
      // Copy 1 is half size, so twice the factor covers the same area.
      source.magnification = 2 * factor;
      // Only ever cleared here; the caller sets it beforehand and learns from a 0 that the drawing
      // was coarse.
      fullQuality = 0;
    } else {
      // With the source as copy 0, the flag stands for a finished scan, which the row access
      // relies on.
      if (m_layout == CopyLayout::kSourceIsCopy0 && !m_copies[0].built && !BuildCopy(0)) return 0;
      source.kind = m_layout == CopyLayout::kStoresCopy0 ? DrawSource::Kind::kStored
                                                         : DrawSource::Kind::kCopy0;
      source.copy = 0;
      source.columns = m_width;
      source.rows = m_height;
      source.magnification = factor;
    }
  }
  return DrawBands(dc, source, left, top, right, bottom);
}

int CRasterImage::DrawBands(platform::Dc& dc, const DrawSource& source, int left, int top,
                            int right, int bottom) {
  const auto g = static_cast<long long>(source.magnification);
  const int bpp = m_bpp;
  left = std::max(left, 0);
  top = std::max(top, 0);
  if (right < left || bottom < top) return 0;
  // Source columns m … last, aligned to whole bytes of the copy's rows.
  long long first = left / g;
  long long last = std::min<long long>((right + g - 1) / g, source.columns - 1LL);
  if (first > static_cast<long long>(source.columns) - 1 || last < first) return 0;
  if (bpp == 1) {
    // Columns 13 to 18 widen to 8 to 23. The end may now pass the last column, which is held back
    // again where pixels are copied.
    first &= ~7LL;
    last |= 7LL;
  } else if (bpp == 4) {
    first &= ~1LL;
    last |= 1LL;
  }
  // Whole source rows for a magnification.
  long long logicalTop = top / g * g;
  long long logicalBottom = std::min<long long>(g * (bottom / g + 1) - 1, g * source.rows - 1);
  if (logicalBottom < logicalTop) return 0;

  const std::size_t bandLimit =
      m_layout == CopyLayout::kStoresCopy0 ? kBandBytesStoredCopy0 : kBandBytes;
  // A band row wider than the limit is drawn in vertical strips.
  long long align = bpp == 1 ? 8 : bpp == 4 ? 2 : 1;
  // The columns whose magnified pixels fit in one band row: 60000 bytes at 8 bits and
  // magnification 4 allow 15000. Rounding down to the alignment lets each strip begin on a whole
  // byte.
  long long maxColumns = static_cast<long long>(bandLimit) * 8 / (g * bpp) / align * align;
  // A strip has to advance by at least one aligned group, or the loop below would not move on.
  maxColumns = std::max(align, maxColumns);

  std::vector<platform::Color> palette;
  if (bpp == 1) {
    palette = {platform::kBlack, platform::kWhite};
  } else {
    palette = m_palette.empty() ? GrayRamp(bpp) : m_palette;
    // Fills a short palette with white, so that each possible pixel value has an entry.
    palette.resize(bpp == 4 ? 16 : 256, platform::kWhite);
    // At 4 bits the preview needs only a changed palette. With a threshold of 128, level 7 (119)
    // turns black and level 8 (136) white.
    if (bpp == 4 && ThresholdPreviewOn()) {
      for (std::size_t i = 0; i < 16; ++i) {
        palette[i] =
            static_cast<int>(17 * i) < BinThreshold() ? platform::kBlack : platform::kWhite;
      }
    }
  }
  // At 8 bits the preview changes the band's pixels instead of the palette.
  const bool preview8 = bpp == 8 && ThresholdPreviewOn();
  const std::uint8_t threshold = BinThreshold();

  try {
    const ReducedCopy& rowCopy = m_copies[static_cast<std::size_t>(source.copy)];
    // Source rows may carry padding beyond their pixels, as PCX rows do, so the larger of the two
    // sizes is taken.
    std::size_t sourceRowBytes = source.kind == DrawSource::Kind::kCopy0
                                     ? std::max(RowBufferBytes(), RowBytes())
                                     : rowCopy.stride;
    std::vector<std::uint8_t> sourceRow(sourceRowBytes + 8, 0xFF);
    // A read-ahead of consecutive stored rows, so a band costs one read.
    std::uint32_t cacheRows = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>(kReadChunk / std::max<std::uint32_t>(1, rowCopy.stride)));
    std::vector<std::uint8_t> cache;
    std::uint32_t cacheFirst = 0;
    std::uint32_t cacheCount = 0;
    auto fetchStored = [&](std::uint32_t y) -> const std::uint8_t* {
      // On a miss, rows are read from y downwards, which suits the top-to-bottom order of the
      // bands.
      if (y < cacheFirst || y >= cacheFirst + cacheCount) {
        // Allocated at first use, so drawing from the source itself does not pay for it.
        if (cache.empty()) cache.resize(static_cast<std::size_t>(cacheRows) * rowCopy.stride);
        std::uint32_t count = std::min(cacheRows, rowCopy.rows - y);
        std::size_t bytes = static_cast<std::size_t>(count) * rowCopy.stride;
        if (platform::ReadFullAt(m_copyFile->Fd(), cache.data(), bytes,
                                 rowCopy.offset + static_cast<std::uint64_t>(y) * rowCopy.stride) !=
            static_cast<long long>(bytes)) {
          // A failed read may have overwritten part of the cache, so its old rows are given up
          // too.
          cacheCount = 0;
          return nullptr;
        }
        cacheFirst = y;
        cacheCount = count;
      }
      return cache.data() + static_cast<std::size_t>(y - cacheFirst) * rowCopy.stride;
    };
    auto fetch = [&](std::uint32_t y) -> const std::uint8_t* {
      switch (source.kind) {
        case DrawSource::Kind::kStored:
          return fetchStored(y);
        // Rows 0, 1, 2, 3 read copy-1 rows 0, 2, 3, 5. The limit matters at the bottom edge: with
        // 50 rows in copy 1, y = 33 gives 50 and is held at 49.
        case DrawSource::Kind::kSampledCopy2:
          // Of every three copy-1 rows the one with index ≡ 1 (mod 3) is skipped.
          return fetchStored(std::min(rowCopy.rows - 1, (3 * y + 1) / 2));
        case DrawSource::Kind::kCopy0:
          // The one row buffer is reused, so the pointer holds only until the next fetch.
          return ReadSourceRow(y, sourceRow.data()) ? sourceRow.data() : nullptr;
      }
      return nullptr;
    };

    bool drewAny = false;
    std::vector<std::uint8_t> band;
    for (long long stripFirst = first; stripFirst <= last; stripFirst += maxColumns) {
      long long stripLast = std::min(last, stripFirst + maxColumns - 1);
      long long columns = stripLast - stripFirst + 1;
      // Band rows are multiples of 4 bytes: 100 columns at 1 bit give 16 bytes.
      std::size_t u = static_cast<std::size_t>(4 * ((columns * g * bpp + 31) / 32));
      long long bandRows = std::max<long long>(1, static_cast<long long>(bandLimit / u));
      // Whole groups of repeated rows avoid fetching a source row again for the next band: 150
      // rows at magnification 4 become 148.
      if (bandRows >= g) bandRows = bandRows / g * g;
      band.assign(u * static_cast<std::size_t>(bandRows), 0xFF);
      // Counts the padding as well: 16 bytes at 1 bit are 128 pixels.
      const int bandWidth = static_cast<int>(u * 8 / static_cast<std::size_t>(bpp));

      for (long long bandTop = logicalTop; bandTop <= logicalBottom; bandTop += bandRows) {
        long long rows = std::min(bandRows, logicalBottom - bandTop + 1);
        // Whatever is not written below, such as pixels beyond the image, shows as white.
        std::fill(band.begin(), band.end(), std::uint8_t{0xFF});
        long long previousSource = -1;
        for (long long i = 0; i < rows; ++i) {
          long long logicalRow = bandTop + i;
          long long sourceY = logicalRow / g;
          std::uint8_t* out = band.data() + static_cast<std::size_t>(i) * u;
          // Magnified rows repeat the one above. previousSource restarts at -1 in each band, so
          // the first row is fetched and the copy cannot reach in front of the buffer.
          if (sourceY == previousSource) {
            std::memcpy(out, out - u, u);
            continue;
          }
          previousSource = sourceY;
          const std::uint8_t* in = fetch(static_cast<std::uint32_t>(sourceY));
          if (in == nullptr) continue;  // unreadable rows stay white
          // Every column the band shows gets its own pixels, also those right
          // of the requested rectangle that the band's width takes in.
          std::uint32_t from = static_cast<std::uint32_t>(stripFirst);
          std::uint32_t to = static_cast<std::uint32_t>(
              std::min<long long>(stripFirst + (bandWidth + g - 1) / g - 1, source.columns - 1LL));
          if (from > to) continue;
          // Without magnification the stored bits already have the band's layout, and as strips
          // start on a byte boundary they can be copied whole.
          if (g == 1 && source.kind != DrawSource::Kind::kSampledCopy2) {
            std::size_t firstByte =
                static_cast<std::size_t>(from) * static_cast<std::size_t>(bpp) / 8;
            std::size_t endBit = (static_cast<std::size_t>(to) + 1) * static_cast<std::size_t>(bpp);
            std::size_t bytes = (endBit + 7) / 8 - firstByte;
            std::memcpy(out, in + firstByte, bytes);
            // Pixels beyond the last column are white whatever the row's padding holds.
            std::size_t padBits = (8 - endBit % 8) % 8;
            // If the pixels end at bit 13, 3 bits remain in the last byte and 0x07 is set.
            if (padBits != 0) out[bytes - 1] |= static_cast<std::uint8_t>((1u << padBits) - 1);
          } else {
            const auto repeat = static_cast<std::uint32_t>(g);
            for (std::uint32_t x = from; x <= to; ++x) {
              // Columns of the sampled copy are chosen by the same rule as its rows.
              std::uint32_t readX = source.kind == DrawSource::Kind::kSampledCopy2
                                        ? std::min(rowCopy.columns - 1, (3 * x + 1) / 2)
                                        : x;
              int value = PixelOf(in, readX, bpp);
              std::uint32_t at = (x - from) * repeat;
              // The last pixel's repetitions are cut off at the right edge of the band.
              std::uint32_t count = std::min(repeat, static_cast<std::uint32_t>(bandWidth) - at);
              if (bpp == 8) {
                std::memset(out + at, value, count);
              } else if (bpp == 1) {
                // The band is white already, so only black pixels need to be set.
                if (value == 0) {
                  for (std::uint32_t j = 0; j < count; ++j) SetPixelTo(out, at + j, 1, 0);
                }
              } else {
                for (std::uint32_t j = 0; j < count; ++j) SetPixelTo(out, at + j, 4, value);
              }
            }
          }
          if (preview8) {
            // Applied to the finished row, so the repeated rows copied from it are thresholded
            // too. White padding stays white.
            for (std::size_t x = 0; x < u; ++x) out[x] = out[x] >= threshold ? 255 : 0;
          }
        }
        platform::BitmapBand bitmap;
        bitmap.width = bandWidth;
        bitmap.height = static_cast<int>(rows);
        bitmap.bitsPerPixel = bpp;
        bitmap.rowBytes = static_cast<int>(u);
        bitmap.bits = band.data();
        bitmap.palette = palette;
        // A band is placed in magnified coordinates and drawn at its own size, since the pixels
        // were repeated above.
        int x = static_cast<int>(stripFirst * g);
        int y = static_cast<int>(bandTop);
        dc.StretchBand(bitmap, platform::Rect{0, 0, bandWidth, static_cast<int>(rows)},
                       platform::Rect{x, y, x + bandWidth, y + static_cast<int>(rows)});
        drewAny = true;
      }
    }
    return drewAny ? 1 : 0;
  } catch (const std::bad_alloc&) {
    // Bands drawn before memory ran out remain on the device, although the result is 0.
    return 0;
  }
}

// --- Rows for the writers -------------------------------------------------

RasterRowSource CRasterImage::RowSource() {
  RasterRowSource source;
  source.width = m_width;
  source.height = m_height;
  source.bpp = m_bpp;
  source.resolution = m_resolution;
  source.rowBufferBytes = RowBufferBytes();
  // The callback holds this image by pointer, so the source must not be used after the image is
  // gone.
  source.readRow = [this](std::uint32_t y, std::uint8_t* row) { return ReadRow(y, row) == 1; };
  return source;
}

int CRasterImage::WriteRlc(const std::string& path, bool doubleSize) {
  // Images of 4 or 8 bits are refused without a message.
  if (m_bpp != 1) return 0;
  return WriteRlcWithMessage(path, RowSource(), doubleSize, platform::Durability::kScratch);
}

}  // namespace raster
