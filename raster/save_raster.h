// Save Raster As: the formats offered for an image, the file-type list of
// the save dialog, and the writer chosen by the extension of the name the
// user gave. The dialogs themselves belong to the main program; it passes
// them in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "raster/jpeg_writer.h"
#include "raster/raster_image.h"
#include "raster/save_raster_source.h"
#include "raster/tiff_writer.h"

namespace raster {

// The formats in the order of the file-type list.
enum class SaveRasterFormat { kJpeg, kPcx, kRlc, kTiff };

const char* SaveRasterFormatName(SaveRasterFormat format);       // "JPG", "PCX", "RLC", "TIFF"
const char* SaveRasterFormatExtension(SaveRasterFormat format);  // "jpg", "pcx", "rlc", "tif"

// JPG for grayscale images only, PCX always, RLC for 1-bit images only, TIFF always.
std::vector<SaveRasterFormat> OfferedSaveRasterFormats(int bpp);
// E.g. "JPG files (*.jpg)|*.jpg|PCX files (*.pcx)|*.pcx|TIFF files (*.tif)|*.tif||".
std::string SaveRasterFilter(int bpp);
// The format of a file name's extension (case-insensitive), if it is one of the four.
std::optional<SaveRasterFormat> SaveRasterFormatOf(const std::string& path);

struct SaveRasterOptions {
  TiffWriteOptions tiff;
  JpegWriteOptions jpeg;
};

// Writes `source` with the writer of the extension of `path` (no dialogs),
// showing every failure: an extension other than the four ("The raster
// image can be saved only as ..."), an RLC name for a grayscale image, and
// the writers' own messages. 1 when written, else 0.
int SaveRasterAsFile(const RasterRowSource& source, const std::string& path,
                     const SaveRasterOptions& options);
int SaveRasterAsFile(CRasterImage& image, const std::string& path,
                     const SaveRasterOptions& options);

// The options dialogs: each edits the settings it is given and returns false
// for Cancel.
struct SaveRasterDialogs {
  std::function<bool(TiffWriteOptions& settings, int bpp)> tiffOptions;
  std::function<bool(JpegWriteOptions& settings)> jpegOptions;
};

enum class SaveRasterOutcome {
  kWritten,
  kSameFile,   // the chosen file is the image's own: nothing written, counts as saved
  kCancelled,  // Cancel in an options dialog
  kRefused,    // no writer for the name (the message has been shown)
  kFailed,     // the writer failed (its message has been shown)
};

// The command after the save dialog: nothing is written when `path` is the
// image's own file; otherwise the options dialog of the format runs (its OK
// makes the choices the settings for the rest of the run) and the writer
// writes the image, reading it through ReadRow.
SaveRasterOutcome WriteRasterAs(CRasterImage& image, const std::string& path,
                                const SaveRasterDialogs& dialogs);

// Whether two names denote the same file (the same name, or the same file
// reached by another name).
bool IsSameFile(const std::string& a, const std::string& b);

}  // namespace raster
