// The raster image store: what every raster kind (RLC, PCX, TIFF, JPEG) has in
// common. An image knows its geometry and pixel conventions, serves full-
// resolution rows, and keeps a pyramid of reduced copies in a private
// temporary file so that a large scan can be painted reduced without reading
// the whole source at every paint.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dc.h"
#include "platform/files.h"
#include "raster/save_raster_source.h"

namespace raster {

// The zoom factor table shared with the view: copy k is the image reduced by
// kZoomFactors[k]; the view's zoom index n ≥ 0 magnifies by kZoomFactors[n].
inline constexpr int kZoomCount = 15;
inline constexpr std::array<std::uint16_t, kZoomCount> kZoomFactors = {
    1, 2, 3, 4, 6, 8, 10, 12, 16, 20, 30, 40, 60, 80, 100};

// The document's raster kind.
enum RasterKind : std::uint16_t {
  kNoRaster = 0,
  kRlcRaster = 1,
  kPcxRaster = 2,
  kTiffRaster = 3,
  kJpegRaster = 4,
};

// One copy of the pyramid. Copy 0 is the full-resolution image.
struct ReducedCopy {
  std::uint32_t rows = 0;     // R(k) = ⌈H / f(k)⌉
  std::uint32_t columns = 0;  // C(k) = ⌈W / f(k)⌉
  std::uint32_t stride = 0;   // S(k), bytes of one stored row, padding 255
  std::uint64_t offset = 0;   // O(k) in the reduced-copy file
  std::int32_t built = 0;     // B(k); for a PCX or TIFF copy 0: the source was scanned completely
};

// Where copy 0 lives. PCX and TIFF decode it from the source file whenever it
// is needed (56-byte header of flags 1 … 14); JPEG decodes once and stores it
// in the reduced-copy file (60-byte header of flags 0 … 14).
enum class CopyLayout { kSourceIsCopy0, kStoresCopy0 };

// Base of CRlcImage, CPcxImage, CTiffImage and CJpegImage.
//
// A format reader's Open does, in order:
//   1. decode the header and call SetGeometry(W, H, bpp, resolution);
//   2. CreateReducedCopyFile(layout) (shows its own messages on failure);
//   3. LoadCopies(textId, percentTextId): this shows the progress, calls the
//      reader's ScanSource once, which decodes copy 0 top to bottom and hands
//      each row to PushRow; PushRow folds it into copy 1 (JPEG also stores it
//      as copy 0); at the end copy 1 (and 0) are marked built;
//   4. RememberDirectory(path).
// ScanSource runs again later when Draw needs a copy that can only be built
// from the source (copy 2 of a 1- or 4-bit image) or when copy 0 of a PCX or
// TIFF has not been scanned completely; PushRow then feeds that copy instead.
//
// The full image is never held in memory: rows stream through fixed buffers.
// How RLC and JPEG files that end before their last row open. By default,
// as the main program reads them, the missing rows read as white (RLC) or as
// the library makes them up (JPEG). Where a file stands for an archive's
// scan (`lumo`), such a file is refused instead, at the first row its data
// cannot give, with a message saying so: a 333-byte JPEG claiming 65500 x
// 65500 pixels then fails at once instead of decoding padding for 20 s.
// TIFF files whose strips lie beyond their end are always refused.
void SetTruncatedFilesRefused(bool refused);
bool TruncatedFilesRefused();

class CRasterImage {
 public:
  virtual ~CRasterImage();
  CRasterImage(const CRasterImage&) = delete;
  CRasterImage& operator=(const CRasterImage&) = delete;

  // 1 on success, 0 on failure (the message has been shown).
  virtual int Open(const std::string& path) = 0;
  virtual RasterKind Kind() const = 0;

  // Copies full-resolution row y into `buffer` (at least RowBufferBytes()
  // bytes) in the pixel conventions: 1 bit MSB first, 0 black; 4 bits high
  // nibble first; 8 bits 0 black … 255 white. 1 on success, 0 on failure.
  virtual int ReadRow(std::uint32_t y, std::uint8_t* buffer) = 0;
  // Bytes ReadRow may write: ⌈W·bpp/8⌉ unless the format writes more (PCX
  // its bytes per line, JPEG S(0)).
  virtual std::size_t RowBufferBytes() const { return RowBytes(); }

  // Size of the source file in bytes, 0 when unknown.
  virtual std::uint64_t GetFileSize() const = 0;

  // Paints the part of the image inside left … right, top … bottom
  // (inclusive logical coordinates of the scaled image) at the view's zoom
  // index: −k draws copy k, n ≥ 0 magnifies copy 0 by kZoomFactors[n]. While
  // an arrow key is held at zoom ≥ 0 a PCX or TIFF image draws coarsely from
  // copy 1 and sets `fullQuality` to 0. Bands of at most 60000 (JPEG 65536)
  // bytes are blitted 1:1 at their logical position. 1 drawn, 0 nothing.
  virtual int Draw(platform::Dc& dc, int zoom, int left, int top, int right, int bottom,
                   int& fullQuality);

  // Writes the image as an RLC file for the vectorizer (1 bpp only); with
  // `doubleSize` every pair (a, b) becomes (2a, 2b + 1) and every row record
  // is written twice under the undoubled header. 1 or 0 (message shown).
  // The copy is a scratch file of the run's work directory: not flushed to
  // the disk (platform::Durability::kScratch).
  virtual int WriteRlc(const std::string& path, bool doubleSize);

  const std::string& FileName() const { return m_fileName; }
  std::uint32_t Width() const { return m_width; }
  std::uint32_t Height() const { return m_height; }
  int Bpp() const { return m_bpp; }
  // Pixels per inch as the file gives it (300 where a PCX, TIFF or JPEG file
  // gives none; 0 for RLC, which records none).
  double Resolution() const { return m_resolution; }
  std::size_t RowBytes() const {
    return (static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_bpp) + 7) / 8;
  }

  // N: copies 1 … N exist (0 … 14).
  int CopyCount() const { return m_copyCount; }
  // Geometry of copy k (0 … 14); a copy beyond N has rows = columns = 0.
  const ReducedCopy& Copy(int k) const { return m_copies[static_cast<std::size_t>(k)]; }
  // Size of the scaled picture at a zoom index (what the view scrolls over).
  std::uint32_t ScaledWidth(int zoom) const;
  std::uint32_t ScaledHeight(int zoom) const;
  // Path of the reduced-copy file, empty when none.
  const std::string& ReducedCopyPath() const;

  // Before Open: the image will only be read row by row (a conversion), so
  // a TIFF builds no reduced copies and its file is decoded once, for the
  // rows, instead of twice; a PCX only indexes its rows. Such an image
  // cannot be drawn.
  void SetRowsOnly(bool rowsOnly) { m_rowsOnly = rowsOnly; }
  bool RowsOnly() const { return m_rowsOnly; }

  // The 4- and 8-bit colour table used by Draw (default: the gray ramp).
  void SetPalette(std::span<const platform::Color> palette);

  // A row source over this image for the writers (valid while the image lives).
  RasterRowSource RowSource();

  // Resets the process-wide counter of reduced-copy file names (at start-up).
  static void ResetFileCounter();

 protected:
  CRasterImage() = default;

  // --- For the format readers ---

  void SetFileName(const std::string& path) { m_fileName = path; }
  // W, H > 0; bpp 1, 4 or 8. Computes N and the copy geometry.
  void SetGeometry(std::uint32_t width, std::uint32_t height, int bpp, double resolution);
  // Creates "scl%u.~~~" in the temporary directory (exclusively, owner-only;
  // on a clash the counter moves on), after checking free space. Shows "Not
  // enough space for temporary files" or "Invalid directory for temporary
  // files" (then retries once in the program directory). false on failure.
  bool CreateReducedCopyFile(CopyLayout layout);
  // Runs ScanSource once with progress ("Reading … file: 00%" then the
  // percentage text every ⌊H/20⌋ rows), building copy 1 (and copy 0 for
  // JPEG). false when the scan or a write failed.
  bool LoadCopies(unsigned initialTextId, unsigned percentTextId);
  // After a failed LoadCopies: whether a write to the reduced-copy file
  // failed (a full disk) rather than the source.
  bool CopyWriteFailed() const { return m_copyWriteFailed; }
  // Decodes every row of copy 0 from the top and passes it to PushRow; stops
  // and returns false when PushRow does or the source cannot be decoded.
  virtual bool ScanSource() = 0;
  // The next full-resolution row (rows come in order 0 … H − 1), at least
  // RowBytes() bytes. false when the reduced-copy file cannot be written.
  bool PushRow(const std::uint8_t* row);
  // Marks the source as scanned completely (sets B(0)); LoadCopies does it.
  void SetSourceScanned(bool scanned) { m_copies[0].built = scanned ? 1 : 0; }
  // Reads row y of a stored copy (S(k) bytes) from the reduced-copy file.
  bool ReadCopyRow(int k, std::uint32_t y, std::uint8_t* buffer) const;
  // The directory of `path` becomes the last-used directory.
  static void RememberDirectory(const std::string& path);

  // Draw reads copy-0 rows through this; formats override it to serve
  // consecutive rows faster (a strip or a block read at a time).
  virtual bool ReadSourceRow(std::uint32_t y, std::uint8_t* buffer);
  // PCX and TIFF draw coarsely while an arrow key is held; JPEG does not.
  virtual bool DrawsCoarsely() const { return true; }

 private:
  struct Builder;
  struct DrawSource;
  bool BuildCopy(int k);
  bool BuildCopyFromStored(int k, int source);
  bool RebuildFromSource(int target);
  bool WriteFlag(int k);
  int DrawBands(platform::Dc& dc, const DrawSource& source, int left, int top, int right,
                int bottom);

  std::string m_fileName;
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  int m_bpp = 1;
  double m_resolution = 0.0;
  int m_copyCount = 0;
  std::array<ReducedCopy, kZoomCount> m_copies{};
  CopyLayout m_layout = CopyLayout::kSourceIsCopy0;
  std::optional<platform::TempFile> m_copyFile;
  bool m_rowsOnly = false;
  std::vector<platform::Color> m_palette;

  // The copy that PushRow is building, when a scan runs.
  Builder* m_builder = nullptr;
  // The percentage text of the format's progress, shown by every scan.
  unsigned m_percentTextId = 0;
  bool m_copyWriteFailed = false;
};

}  // namespace raster
