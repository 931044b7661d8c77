// TIFF writing through libtiff into a temporary file beside the target.
#include "raster/tiff_writer.h"

#include <algorithm>
#include <new>
#include <vector>

#include "platform/files.h"
#include "platform/string_table.h"
#include "raster/tiff_handle.h"

namespace raster {
namespace {

// Writes a row source as a TIFF file through libtiff, into a writer whose result counts only once
// it is committed. WriteTiffFile checks the source, sets the tags, writes the rows from top to
// bottom, then closes the handle and commits; a failure at any step returns a status without
// committing. WriteTiff passes that status on for display and reduces it to 1 or 0. The
// photometric tag set in SetTags and the complementing in WriteRows work as a pair, and changing
// one alone would swap black and white.
bool IsCcitt(TiffCompressionChoice choice) {
  return choice == TiffCompressionChoice::kG3OneD || choice == TiffCompressionChoice::kG3TwoD ||
         choice == TiffCompressionChoice::kG4;
}

std::uint16_t CompressionTag(TiffCompressionChoice choice) {
  switch (choice) {
    case TiffCompressionChoice::kUncompressed:
      return COMPRESSION_NONE;
    case TiffCompressionChoice::kLzw:
      return COMPRESSION_LZW;
    case TiffCompressionChoice::kPackBits:
      return COMPRESSION_PACKBITS;
    case TiffCompressionChoice::kG3OneD:
    case TiffCompressionChoice::kG3TwoD:
      return COMPRESSION_CCITTFAX3;
    case TiffCompressionChoice::kG4:
      return COMPRESSION_CCITTFAX4;
  }
  return COMPRESSION_NONE;
}

bool SetTags(TIFF* tiff, const RasterRowSource& source, const TiffWriteOptions& options) {
  bool ccitt = IsCcitt(options.compression);
  // The source has 0 as black. CCITT files are tagged white-is-zero and get complemented rows, so
  // they look the same; with saveInverted the tag is the same but the rows stay as they are, so
  // the picture appears inverted.
  std::uint16_t photometric =
      ccitt || options.saveInverted ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK;
  bool ok = TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, source.width) == 1 &&
            TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, source.height) == 1 &&
            TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, source.bpp) == 1 &&
            TIFFSetField(tiff, TIFFTAG_COMPRESSION, CompressionTag(options.compression)) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric) == 1 &&
            TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
            TIFFSetField(tiff, TIFFTAG_XRESOLUTION, source.resolution) == 1 &&
            TIFFSetField(tiff, TIFFTAG_YRESOLUTION, source.resolution) == 1 &&
            TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
            TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
            TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP,
                         TiffRowsPerStrip(source.width, source.height, source.bpp,
                                          options.stripChoice)) == 1;
  if (ok && options.compression == TiffCompressionChoice::kG3TwoD) {
    // This tag belongs to the Group 3 codec, so libtiff knows it only after the compression has
    // been set above.
    ok = TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, GROUP3OPT_2DENCODING) == 1;
  }
  return ok;
}

RasterWriteStatus WriteRows(TIFF* tiff, const RasterRowSource& source, bool complement) {
  std::vector<std::uint8_t> row;
  try {
    row.resize(source.BufferBytes() + 1);
  } catch (const std::bad_alloc&) {
    return RasterWriteStatus::kNoMemory;
  }
  const std::size_t rowBytes = source.RowBytes();
  for (std::uint32_t y = 0; y < source.height; ++y) {
    if (!source.readRow(y, row.data())) return RasterWriteStatus::kReadFailed;
    if (complement) {
      // White padding bits turn from 1 to 0, which is still white under the white-is-zero tag.
      for (std::size_t i = 0; i < rowBytes; ++i) row[i] = static_cast<std::uint8_t>(~row[i]);
    }
    // Rows must arrive in rising order, as the compressing codecs write a strip sequentially.
    if (TIFFWriteScanline(tiff, row.data(), y, 0) != 1) return RasterWriteStatus::kWriteFailed;
  }
  return RasterWriteStatus::kDone;
}

}  // namespace

TiffWriteOptions& TiffWriterSettings() {
  // One instance for the whole program: callers get a reference, so a change made through it is
  // seen by later callers.
  static TiffWriteOptions settings;
  return settings;
}

const char* TiffChoiceText(TiffCompressionChoice choice) {
  // Indexed by the numeric value of the choice, so the order must follow the enumerators and the
  // choice must be one of them.
  static constexpr unsigned kIds[kTiffChoiceCount] = {
      platform::IDS_TIFF_CHOICE_NONE,     platform::IDS_TIFF_CHOICE_LZW,
      platform::IDS_TIFF_CHOICE_PACKBITS, platform::IDS_TIFF_CHOICE_G3_1D,
      platform::IDS_TIFF_CHOICE_G3_2D,    platform::IDS_TIFF_CHOICE_G4};
  return platform::LoadString(kIds[static_cast<int>(choice)]);
}

std::uint32_t TiffRowsPerStrip(std::uint32_t width, std::uint32_t height, int bpp,
                               int stripChoice) {
  static constexpr std::uint64_t kStripBytes[] = {8192, 16384, 32768};
  std::uint64_t stripBytes = kStripBytes[std::clamp(stripChoice, 0, 2)];
  std::uint64_t rowBits = std::uint64_t{width} * static_cast<std::uint64_t>(std::max(bpp, 1));
  // Whole rows that fit the strip: at 2480 one-bit pixels, 8192 bytes hold 65536 / 2480 = 26 rows,
  // and at 8 bits per pixel 3. A zero width would divide by zero, so it takes the full height.
  std::uint64_t rows = rowBits == 0 ? height : stripBytes * 8 / rowBits;
  // A row wider than the strip size still needs a strip of its own.
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(rows, 1, std::max(height, 1u)));
}

RasterWriteStatus WriteTiffFile(const std::string& path, const RasterRowSource& source,
                                const TiffWriteOptions& options) {
  if ((source.bpp != 1 && source.bpp != 4 && source.bpp != 8) || source.width == 0 ||
      source.height == 0 || !source.readRow) {
    return RasterWriteStatus::kUnsupported;
  }
  bool ccitt = IsCcitt(options.compression);
  // The CCITT codings describe runs of black and white only, so gray rows can't go through them.
  if (ccitt && source.bpp != 1) return RasterWriteStatus::kUnsupported;

  platform::AtomicFileWriter writer;
  if (!writer.Open(path)) return RasterWriteStatus::kCannotCreate;
  // Declared after the writer and so destroyed before it: on an early return libtiff may still
  // write while closing, and the descriptor must be open then.
  TiffHandle tiff;
  if (!tiff.Open(writer.Fd(), path, "w")) return RasterWriteStatus::kCannotCreate;
  if (!SetTags(tiff.Get(), source, options)) return RasterWriteStatus::kLibraryError;
  RasterWriteStatus status = WriteRows(tiff.Get(), source, ccitt && !options.saveInverted);
  if (status != RasterWriteStatus::kDone) return status;
  // Close comes first because it flushes the remaining data and reports earlier write failures; if
  // it fails, Commit is not reached.
  if (!tiff.Close() || !writer.Commit()) return RasterWriteStatus::kWriteFailed;
  return RasterWriteStatus::kDone;
}

int WriteTiff(const std::string& path, const RasterRowSource& source,
              const TiffWriteOptions& options) {
  RasterWriteStatus status = WriteTiffFile(path, source, options);
  // Called for every status, kDone included.
  ShowWriteFailure(status);
  return status == RasterWriteStatus::kDone ? 1 : 0;
}

}  // namespace raster
