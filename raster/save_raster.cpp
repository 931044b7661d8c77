// Save Raster As: formats, file-type list and the writer by extension.
#include "raster/save_raster.h"

#include <sys/stat.h>

#include "platform/messages.h"
#include "platform/string_table.h"
#include "raster/pcx_writer.h"
#include "raster/raster_factory.h"
#include "raster/rlc_codec.h"

namespace raster {
namespace {

// Picks a writer from the extension of a file name, checks the image's bit depth against it and
// runs that writer. SaveRasterAsFile and WriteRasterAs both go through WriterFor and then Write,
// so an unusable name is refused with a message before a writer starts. WriteRasterAs also lets
// dialogs edit the TIFF and JPEG writer settings, which outlive the call. The name and extension
// tables feed the dialog's filter, and the extension table is also what a chosen path is matched
// against.
void Refuse(unsigned textId) { platform::AfxMessageBox(platform::LoadString(textId)); }

// The format of `path`, with the refusal shown when there is none for the image.
std::optional<SaveRasterFormat> WriterFor(const std::string& path, int bpp) {
  std::optional<SaveRasterFormat> format = SaveRasterFormatOf(path);
  if (!format) {
    Refuse(platform::IDS_UNKNOWN_RASTER_TYPE);
    return std::nullopt;
  }
  // The run encoder takes 1-bit rows only: a grayscale image would be garbled.
  if (*format == SaveRasterFormat::kRlc && bpp != 1) {
    Refuse(platform::IDS_RASTER_FORMAT_UNFIT);
    return std::nullopt;
  }
  return format;
}

int Write(SaveRasterFormat format, const RasterRowSource& source, const std::string& path,
          const SaveRasterOptions& options) {
  switch (format) {
    case SaveRasterFormat::kJpeg:
      return WriteJpeg(path, source, options.jpeg);
    case SaveRasterFormat::kPcx:
      return WritePcx(path, source);
    case SaveRasterFormat::kRlc:
      return WriteRlcWithMessage(path, source);
    case SaveRasterFormat::kTiff:
      return WriteTiff(path, source, options.tiff);
  }
  // Reached only by a value outside the four enumerators; 0 is also the answer for a refused name.
  return 0;
}

}  // namespace

const char* SaveRasterFormatName(SaveRasterFormat format) {
  static constexpr const char* kNames[] = {"JPG", "PCX", "RLC", "TIFF"};
  // Indexed by the enumerator's value, so the table has to keep the order in which
  // SaveRasterFormat declares its formats.
  return kNames[static_cast<int>(format)];
}

const char* SaveRasterFormatExtension(SaveRasterFormat format) {
  static constexpr const char* kExtensions[] = {"jpg", "pcx", "rlc", "tif"};
  return kExtensions[static_cast<int>(format)];
}

std::vector<SaveRasterFormat> OfferedSaveRasterFormats(int bpp) {
  std::vector<SaveRasterFormat> formats;
  if (bpp > 1) formats.push_back(SaveRasterFormat::kJpeg);
  formats.push_back(SaveRasterFormat::kPcx);
  if (bpp == 1) formats.push_back(SaveRasterFormat::kRlc);
  formats.push_back(SaveRasterFormat::kTiff);
  return formats;
}

std::string SaveRasterFilter(int bpp) {
  std::string filter;
  for (SaveRasterFormat format : OfferedSaveRasterFormats(bpp)) {
    std::string extension = SaveRasterFormatExtension(format);
    filter += std::string(SaveRasterFormatName(format)) + " files (*." + extension + ")|*." +
              extension + "|";
  }
  // Each entry already ends with a bar, so this one makes the double bar that closes the list. For
  // 1 bit the entries are PCX, RLC and TIFF.
  return filter + "|";
}

std::optional<SaveRasterFormat> SaveRasterFormatOf(const std::string& path) {
  std::string extension = RasterExtension(path);
  for (SaveRasterFormat format : {SaveRasterFormat::kJpeg, SaveRasterFormat::kPcx,
                                  SaveRasterFormat::kRlc, SaveRasterFormat::kTiff}) {
    if (extension == SaveRasterFormatExtension(format)) return format;
  }
  return std::nullopt;
}

int SaveRasterAsFile(const RasterRowSource& source, const std::string& path,
                     const SaveRasterOptions& options) {
  std::optional<SaveRasterFormat> format = WriterFor(path, source.bpp);
  return format ? Write(*format, source, path, options) : 0;
}

int SaveRasterAsFile(CRasterImage& image, const std::string& path,
                     const SaveRasterOptions& options) {
  return SaveRasterAsFile(image.RowSource(), path, options);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  struct stat first {};
  struct stat second {};
  // A name that does not exist yet fails stat and so counts as a different file. Inode numbers
  // repeat between devices, hence both fields are compared; stat follows symbolic links, so a link
  // to the file counts as the same file.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

SaveRasterOutcome WriteRasterAs(CRasterImage& image, const std::string& path,
                                const SaveRasterDialogs& dialogs) {
  // Comes before the format check and the dialogs, so the file that the rows are read from is
  // never the writer's target.
  if (IsSameFile(path, image.FileName())) return SaveRasterOutcome::kSameFile;
  std::optional<SaveRasterFormat> format = WriterFor(path, image.Bpp());
  if (!format) return SaveRasterOutcome::kRefused;
  // These are copies: a dialog edits them, and Cancel leaves the shared settings as they were.
  SaveRasterOptions options{TiffWriterSettings(), JpegWriterSettings()};
  if (*format == SaveRasterFormat::kTiff) {
    // An empty function means no dialog, and the current settings are used unchanged.
    if (dialogs.tiffOptions && !dialogs.tiffOptions(options.tiff, image.Bpp())) {
      return SaveRasterOutcome::kCancelled;
    }
    TiffWriterSettings() = options.tiff;
  } else if (*format == SaveRasterFormat::kJpeg) {
    if (dialogs.jpegOptions && !dialogs.jpegOptions(options.jpeg)) {
      return SaveRasterOutcome::kCancelled;
    }
    JpegWriterSettings() = options.jpeg;
  }
  return Write(*format, image.RowSource(), path, options) == 1 ? SaveRasterOutcome::kWritten
                                                               : SaveRasterOutcome::kFailed;
}

}  // namespace raster
