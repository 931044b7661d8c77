// Reading, drawing and vectorizer copies of RLC files.
#include "raster/rlc_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/messages.h"
#include "platform/progress.h"
#include "platform/rounding.h"
#include "platform/string_table.h"
#include "raster/rlc_codec.h"

namespace raster {
namespace {

// The row window reads this many bytes of consecutive records at a time.
constexpr std::size_t kWindowBytes = 32766;
constexpr std::size_t kReadBuffer = 61440;
// Draw splits tall views by this size: a view 1920 pixels wide takes 240 bytes a row, so a band
// holds 250 rows.
constexpr std::size_t kBandBytes = 60000;

using platform::RoundHalfUpToInt;

// Sequential reading through a fixed buffer, for the one pass of Open.
class Reader {
 public:
  explicit Reader(int fd) : m_fd(fd), m_buffer(kReadBuffer) {}
  // false at the end of the file (or on a read error): fewer bytes than asked.
  bool Words(std::uint16_t* words, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint8_t bytes[2];
      if (!Byte(bytes[0]) || !Byte(bytes[1])) return false;
      words[i] = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
    }
    return true;
  }
  std::uint64_t Offset() const { return m_offset; }

 private:
  bool Byte(std::uint8_t& byte) {
    if (m_next == m_size) {
      long long got = platform::ReadFull(m_fd, m_buffer.data(), m_buffer.size());
      if (got <= 0) return false;
      m_size = static_cast<std::size_t>(got);
      m_next = 0;
    }
    byte = m_buffer[m_next++];
    // Counts bytes handed out, not bytes fetched: the buffer reads ahead, and Open needs the place
    // of each record in the file.
    ++m_offset;
    return true;
  }
  int m_fd;
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_next = 0;
  std::size_t m_size = 0;
  std::uint64_t m_offset = 0;
};

// Turns pixels first to last, both included, black; first must not exceed last. For 3 to 9, head
// is 0x1F and tail 0xC0, so byte 0 keeps its top 3 bits and byte 1 its low 6. Within one byte only
// the overlap of the two masks is cleared.
void ClearBits(std::uint8_t* row, std::uint32_t first, std::uint32_t last) {
  std::uint32_t firstByte = first / 8;
  std::uint32_t lastByte = last / 8;
  auto head = static_cast<std::uint8_t>(0xFFu >> (first % 8));
  auto tail = static_cast<std::uint8_t>(0xFFu << (7 - last % 8));
  if (firstByte == lastByte) {
    row[firstByte] &= static_cast<std::uint8_t>(~(head & tail));
    return;
  }
  row[firstByte] &= static_cast<std::uint8_t>(~head);
  if (lastByte > firstByte + 1) std::memset(row + firstByte + 1, 0, lastByte - firstByte - 1);
  row[lastByte] &= static_cast<std::uint8_t>(~tail);
}

}  // namespace

// Checks the records in one pass and keeps just the run count and offset of each row; the pairs
// are read again on demand through PairsOf. Returns 1, or 0 after showing a message.
int CRlcImage::Open(const std::string& path) {
  try {
    m_window.assign(kWindowBytes / 2, 0);
  } catch (const std::bad_alloc&) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
    return 0;
  }
  SetFileName(path);
  m_fd = platform::OpenForReading(path);
  // For failures after the status text is set, which it must clear; a file that cannot be opened
  // fails before that and shows only the message.
  auto refuse = [] {
    platform::ShowStatusText(nullptr);
    platform::AfxMessageBox(platform::LoadString(platform::IDS_CANT_OPEN_FILE));
    return 0;
  };
  if (!m_fd) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_CANT_OPEN_FILE));
    return 0;
  }
  platform::ShowStatusText(platform::LoadString(platform::IDS_READING_RLC));
  Reader reader(m_fd.Get());
  std::uint16_t header[2];
  if (!reader.Words(header, 2) || header[0] == 0 || header[1] == 0) return refuse();
  const std::uint32_t height = header[0];
  const std::uint32_t width = header[1];
  try {
    m_counts.assign(height, 0);
    m_offsets.assign(height, 0);
    m_windowStart.assign(height, 0);
  } catch (const std::bad_alloc&) {
    platform::ShowStatusText(nullptr);
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
    return 0;
  }
  m_completeRows = height;
  // Just past the header, so that with no complete row there is no data to copy or load.
  m_dataEnd = 4;
  for (std::uint32_t y = 0; y < height; ++y) {
    m_offsets[y] = reader.Offset();
    std::uint16_t count = 0;
    if (!reader.Words(&count, 1)) {
      m_completeRows = y;
      break;
    }
    // Runs are disjoint, so a row holds at most one per pixel.
    if (count > width) return refuse();
    bool complete = true;
    // One more than the largest valid b, so the first pair passes the order test. At width 10, (5,
    // 7) may be followed by (1, 4) but not by (1, 5), which would share column 4 with it.
    std::uint32_t previousA = width;
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint16_t pair[2];
      if (!reader.Words(pair, 2)) {
        complete = false;
        break;
      }
      // a ≤ b < W, and each run lies right of the one before (smaller b than its a).
      if (pair[0] > pair[1] || pair[1] >= width || pair[1] >= previousA) return refuse();
      previousA = pair[0];
    }
    if (!complete) {
      m_completeRows = y;
      break;
    }
    // Stored only once the whole record has been read, so a cut-off row keeps its count of 0 and
    // m_dataEnd stays at the end of the last whole record.
    m_counts[y] = count;
    m_dataEnd = reader.Offset();
  }
  if (m_completeRows < height && TruncatedFilesRefused()) {
    platform::ShowStatusText(nullptr);
    platform::AfxMessageBox(
        platform::FormatString(platform::IDS_FILE_ENDS_EARLY, height, m_completeRows));
    return 0;
  }
  // Rows from the first incomplete record on read as white.
  std::fill(m_counts.begin() + m_completeRows, m_counts.end(), std::uint16_t{0});
  // LoadWindow mirrors columns with Width(), so the geometry must be set before the call below.
  SetGeometry(width, height, 1, 0.0);
  platform::ShowStatusText(nullptr);
  // Forgets rows cached from a file opened earlier, which PairsOf would otherwise hand out for the
  // same row numbers.
  m_windowLast = -1;
  m_longRowIndex = -1;
  if (m_completeRows > 0) LoadWindow(0);
  RememberDirectory(path);
  return 1;
}

std::uint64_t CRlcImage::GetFileSize() const {
  if (!m_fd) return 0;
  return platform::FileSize(m_fd.Get()).value_or(0);
}

// Fills the window with as many whole records as fit, starting at row first, and tells whether
// that row itself got in.
bool CRlcImage::LoadWindow(std::uint32_t first) {
  m_windowFirst = first;
  // Emptied first, so that after a failure PairsOf finds no row in the window.
  m_windowLast = -1;
  if (first >= m_completeRows) return false;
  std::uint8_t bytes[kWindowBytes];
  std::uint64_t available = m_dataEnd - m_offsets[first];
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, available));
  long long got = platform::ReadFullAt(m_fd.Get(), bytes, want, m_offsets[first]);
  if (got <= 0) return false;
  std::size_t words = static_cast<std::size_t>(got) / 2;
  const std::uint16_t last = static_cast<std::uint16_t>(Width() - 1);
  std::size_t at = 0;
  for (std::uint32_t y = first; y < m_completeRows; ++y) {
    std::size_t recordWords = 1 + 2 * static_cast<std::size_t>(m_counts[y]);
    if (at + recordWords > words) break;
    m_windowStart[y] = static_cast<std::uint32_t>(at + 1);
    m_window[at] = m_counts[y];
    for (std::size_t i = at + 1; i < at + recordWords; ++i) {
      auto value = static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
      // Turns a distance from the right edge into a column: at width 10 the pair (5, 7) becomes
      // (4, 2), last column first.
      m_window[i] = static_cast<std::uint16_t>(last - value);
    }
    at += recordWords;
    m_windowLast = y;
  }
  return m_windowLast >= static_cast<std::int64_t>(first);
}

// Looks in the window, then moves it to start at y, then falls back on m_longRow. The pointer is
// good only until the next call, which may overwrite either buffer, so callers finish one row
// before asking for another.
const std::uint16_t* CRlcImage::PairsOf(std::uint32_t y) {
  if (y >= m_completeRows) return nullptr;
  if (y >= m_windowFirst && static_cast<std::int64_t>(y) <= m_windowLast) {
    return m_window.data() + m_windowStart[y];
  }
  if (LoadWindow(y)) return m_window.data() + m_windowStart[y];
  // A record longer than the window (more than 8191 runs) is read by itself.
  if (m_longRowIndex != static_cast<std::int64_t>(y)) {
    std::size_t words = 2 * static_cast<std::size_t>(m_counts[y]);
    std::vector<std::uint8_t> bytes(2 * words);
    try {
      m_longRow.resize(words);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    if (platform::ReadFullAt(m_fd.Get(), bytes.data(), bytes.size(), m_offsets[y] + 2) !=
        static_cast<long long>(bytes.size())) {
      return nullptr;
    }
    const auto last = static_cast<std::uint16_t>(Width() - 1);
    for (std::size_t i = 0; i < words; ++i) {
      m_longRow[i] = static_cast<std::uint16_t>(last - ((bytes[2 * i] << 8) | bytes[2 * i + 1]));
    }
    m_longRowIndex = y;
  }
  return m_longRow.data();
}

int CRlcImage::ReadRow(std::uint32_t y, std::uint8_t* buffer) {
  if (y >= Height()) return 0;
  std::memset(buffer, 0xFF, RowBytes());
  std::uint16_t count = m_counts[y];
  // Must come before PairsOf, which returns null for rows past the last complete one; those have
  // to read as white, not fail.
  if (count == 0) return 1;
  const std::uint16_t* pairs = PairsOf(y);
  if (pairs == nullptr) return 0;
  for (std::uint16_t i = 0; i < count; ++i) ClearBits(buffer, pairs[2 * i + 1], pairs[2 * i]);
  return 1;
}

int CRlcImage::Draw(platform::Dc& dc, int zoom, int left, int top, int right, int bottom,
                    int& /*fullQuality*/) {
  if (zoom > 14 || zoom < -14) return 0;
  double scale = zoom >= 0 ? kZoomFactors[static_cast<std::size_t>(zoom)]
                           : 1.0 / kZoomFactors[static_cast<std::size_t>(-zoom)];
  return Draw(dc, scale, left, top, right, bottom);
}

// Paints each band white in memory, clears the bits of the black runs that fall in it, and passes
// it to the device already scaled. Parts of the view outside the image stay white.
int CRlcImage::Draw(platform::Dc& dc, double scale, int left, int top, int right, int bottom) {
  // Written as a negation so that a NaN scale is refused too.
  if (!(scale > 0.0) || right < left || bottom < top || Width() == 0) return 0;
  const double e = scale;
  const int w16 = (right - left + 1 + 15) / 16;
  const int extendedRight = left + 16 * w16 - 1;
  const int bandWidth = 16 * w16;
  // From 1:1 up every run is drawn over exactly its pixels' blocks. The
  // reduced drawing below (rows sampled, short runs as dots) keeps its own
  // rules; applied to magnified views it would draw a run from the first
  // block's left edge to the last block's left edge (a two-pixel run as one
  // pixel at 1:1) and centre its rows on e·u, a row off the other kinds.
  const bool exactBlocks = e >= 1.0;
  const int k = e > 1.0 ? RoundHalfUpToInt(e) : 1;
  // At scale 0.25, p is 3, shortRun 2 and longRun 8. Lengths below are last minus first, so runs
  // of up to 3 pixels become dots and, on the rows p skips, runs of up to 9 pixels are left out.
  const int p = e <= 0.5 ? std::max(1, static_cast<int>(1.0 / e - 1.0)) : 1;
  const int shortRun = RoundHalfUpToInt(0.5 / e);
  const int longRun = RoundHalfUpToInt(2.0 / e);
  const int lastColumn = static_cast<int>(Width()) - 1;
  const int lastRow = static_cast<int>(Height()) - 1;

  // Estimates the image columns c0 to c1 that land in the view: rounding can miss by one, so each
  // end is widened by a column and pulled back if that column falls outside.
  int c0 = left > 0 ? RoundHalfUpToInt(left / e) : 0;
  if (c0 > 0) --c0;
  if (RoundHalfUpToInt(e * c0) < left) ++c0;
  int c1 = std::min(lastColumn, RoundHalfUpToInt(extendedRight / e) + 1);
  if (RoundHalfUpToInt(e * c1) > extendedRight) --c1;

  const int rowBytes = 2 * w16;
  const int maxBandRows =
      std::max(1, static_cast<int>(kBandBytes / static_cast<std::size_t>(rowBytes)));
  std::vector<std::uint8_t> band;
  const platform::Color palette[2] = {platform::kBlack, platform::kWhite};
  bool drewAny = false;
  for (int bandTop = top; bandTop <= bottom; bandTop += maxBandRows) {
    const int bandBottom = std::min(bottom, bandTop + maxBandRows - 1);
    const int rows = bandBottom - bandTop + 1;
    try {
      band.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(rowBytes), 0xFF);
    } catch (const std::bad_alloc&) {
      return drewAny ? 1 : 0;
    }
    // Clips to the band before ClearBits, which takes unsigned columns and needs from ≤ to; a run
    // wholly outside ends up with to < from and is dropped.
    auto clear = [&](int row, int from, int to) {
      if (from < 0) from = 0;
      if (to > bandWidth - 1) to = bandWidth - 1;
      if (to < from) return;
      ClearBits(band.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(rowBytes),
                static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to));
    };
    // Starts a row early because rounding can overshoot; rows outside the band are dropped below
    // when d exceeds c.
    int u0 = bandTop > 0 ? RoundHalfUpToInt(bandTop / e) : 0;
    if (u0 > 0) --u0;
    const int u1 = std::min(lastRow, RoundHalfUpToInt(bandBottom / e) + 1);
    int previousC = 30000;
    int previousRow = 30000;
    for (int u = u0; u <= u1; ++u) {
      std::uint16_t count = m_counts[static_cast<std::size_t>(u)];
      if (count == 0) continue;
      const std::uint16_t* pairs = PairsOf(static_cast<std::uint32_t>(u));
      if (pairs == nullptr) continue;
      if (exactBlocks) {
        // Each pixel covers its whole block, rows and columns alike, as the
        // other raster kinds draw it at the same zoom.
        const int d = std::max(0, RoundHalfUpToInt(e * u) - bandTop);
        // Ends one row before the next block begins, so blocks neither overlap nor leave gaps: at
        // scale 2.3, row 0 fills 0 and 1, row 1 fills 2 to 4.
        const int c = std::min(rows - 1, RoundHalfUpToInt(e * (u + 1)) - 1 - bandTop);
        for (std::uint16_t i = 0; i < count && d <= c; ++i) {
          const int from = RoundHalfUpToInt(e * pairs[2 * i + 1]) - left;
          const int to = RoundHalfUpToInt(e * (pairs[2 * i] + 1)) - 1 - left;
          for (int row = d; row <= c; ++row) clear(row, from, to);
        }
        continue;
      }
      // In a reduction several image rows can share one band row; drawing only clears bits, so
      // black from any of them stays.
      int a = RoundHalfUpToInt(e * u) - bandTop;
      int d = a;
      int c = a;
      if (k >= 2) {
        d = a - (k - 1) / 2;
        c = d + k - 1;
      }
      // Consecutive image rows leave no gap between their band rows.
      if (d > previousC + 1 && previousRow == u - 1) d = previousC + 1;
      d = std::max(d, 0);
      c = std::min(c, rows - 1);
      previousC = c;
      previousRow = u;
      if (d > c) continue;
      // Based on the image row, not the band, so the same rows are sampled wherever the view or a
      // band begins.
      const bool sampledRow = u % p == 0;
      for (std::uint16_t i = 0; i < count; ++i) {
        const int xLast = pairs[2 * i];
        const int xFirst = pairs[2 * i + 1];
        const int length = xLast - xFirst;
        if (!sampledRow && length <= longRun) continue;
        if (length <= shortRun) {
          if (xFirst < c0 || xFirst > c1) continue;
          int x = RoundHalfUpToInt(e * xFirst) - left;
          for (int row = d; row <= c; ++row) clear(row, x, x);
        } else if (xFirst <= c1 && xLast >= c0) {
          int from = std::max(0, RoundHalfUpToInt(e * xFirst) - left);
          int to = std::min(RoundHalfUpToInt(e * xLast), extendedRight) - left;
          for (int row = d; row <= c; ++row) clear(row, from, to);
        }
      }
    }
    platform::BitmapBand bitmap;
    bitmap.width = bandWidth;
    bitmap.height = rows;
    bitmap.bitsPerPixel = 1;
    bitmap.rowBytes = rowBytes;
    // The bitmap points into band and palette, so both must live through StretchBand; a set bit
    // picks entry 1, white.
    bitmap.bits = band.data();
    bitmap.palette = palette;
    dc.StretchBand(bitmap, platform::Rect{0, 0, bandWidth, rows},
                   platform::Rect{left, bandTop, left + bandWidth, bandTop + rows});
    drewAny = true;
  }
  return drewAny ? 1 : 0;
}

int CRlcImage::WriteRlc(const std::string& path, bool doubleSize) {
  if (doubleSize && Width() > 32768) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_RLC_TOO_LARGE));
    return 0;
  }
  // For failures after BeginProgress, which it has to close; a failed Open comes earlier and does
  // not use it.
  auto fail = [] {
    platform::EndProgress();
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NO_DISK_SPACE));
    return 0;
  };
  RlcFileWriter writer;
  if (!writer.Open(path, Width(), Height(), doubleSize, platform::Durability::kScratch)) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NO_DISK_SPACE));
    return 0;
  }
  platform::BeginProgress(0, static_cast<int>(Height()));
  const std::uint32_t step = Height() < 20 ? 1 : Height() / 20;
  if (!doubleSize) {
    // The records as they stand, in chunks; a truncated file's missing rows
    // become empty records so the copy is complete.
    std::vector<std::uint8_t> chunk(65536);
    // Skips the source header, since writer.Open has queued its own.
    std::uint64_t offset = 4;
    while (offset < m_dataEnd) {
      // A chunk may begin or end inside a record; WriteRecord just appends bytes, so only their
      // order matters.
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), m_dataEnd - offset));
      if (platform::ReadFullAt(m_fd.Get(), chunk.data(), want, offset) !=
              static_cast<long long>(want) ||
          !writer.WriteRecord(chunk.data(), want)) {
        return fail();
      }
      offset += want;
    }
    const std::uint8_t empty[2] = {0, 0};
    for (std::uint32_t y = m_completeRows; y < Height(); ++y) {
      if (!writer.WriteRecord(empty, 2)) return fail();
    }
  } else {
    std::vector<std::uint8_t> record;
    const std::uint32_t last = Width() - 1;
    for (std::uint32_t y = 0; y < Height(); ++y) {
      if (y % step == 0) platform::SetProgress(static_cast<int>(y));
      record.clear();
      std::uint16_t count = m_counts[y];
      // An empty row skips PairsOf, whose null for rows past m_completeRows would count as a
      // failure.
      const std::uint16_t* pairs = count > 0 ? PairsOf(y) : nullptr;
      if (count > 0 && pairs == nullptr) return fail();
      record.push_back(static_cast<std::uint8_t>(count >> 8));
      record.push_back(static_cast<std::uint8_t>(count));
      for (std::uint16_t i = 0; i < count; ++i) {
        // Pairs hold left-based columns, so they are mirrored back before doubling: at width 10,
        // columns 4 and 2 give 5 and 7, then 10 and 15.
        std::uint32_t a = 2 * (last - pairs[2 * i]);
        std::uint32_t b = 2 * (last - pairs[2 * i + 1]) + 1;
        record.push_back(static_cast<std::uint8_t>(a >> 8));
        record.push_back(static_cast<std::uint8_t>(a));
        record.push_back(static_cast<std::uint8_t>(b >> 8));
        record.push_back(static_cast<std::uint8_t>(b));
      }
      if (!writer.WriteRecord(record.data(), record.size()) ||
          !writer.WriteRecord(record.data(), record.size())) {
        return fail();
      }
    }
  }
  // Also sends what is still buffered, so a full disk may show only here.
  if (!writer.Commit()) return fail();
  platform::EndProgress();
  return 1;
}

}  // namespace raster
