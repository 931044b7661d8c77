// Select Source and Acquire.
#include "app/acquisition.h"

#include <algorithm>
#include <cstring>

#include "app/matrix_file.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "raster/tiff_writer.h"

namespace app {
namespace {

// Runs the two scanning commands, each loading the scanner library for its own run. What links
// them is one process-wide source name: SelectSourceCommand stores it and AcquireCommand passes it
// to Open. Acquiring goes from an opened device through a negotiated pixel type to an image in
// memory, which WriteScan turns into a TIFF file. A step that fails ends the command early.
std::string& Selected() {
  static std::string name;
  return name;
}

void Show(unsigned id) { platform::AfxMessageBox(platform::LoadString(id)); }

// The image as an uncompressed TIFF under a new "Untitled%d.tif" name.
std::optional<std::string> WriteScan(const platform::ScannedImage& image) {
  std::optional<platform::TempFile> reserved = ReserveUntitledTiff();
  if (!reserved) {
    Show(platform::IDS_NO_DISK_SPACE);
    return std::nullopt;
  }
  raster::RasterRowSource source;
  source.width = image.width;
  source.height = image.height;
  source.bpp = image.bitsPerPixel;
  source.resolution = image.dotsPerInch;
  // Captures the image by reference, so the row source must not outlive this call. Rows lie end to
  // end in the buffer: with 100-byte rows, row 3 starts at byte 300. Widening y first makes the
  // product a size_t for large images.
  source.readRow = [&image](std::uint32_t y, std::uint8_t* row) {
    std::memcpy(row, image.rows.data() + std::size_t{y} * image.RowBytes(), image.RowBytes());
    return true;
  };
  raster::TiffWriteOptions options;
  options.compression = raster::TiffCompressionChoice::kUncompressed;
  options.stripChoice = 2;  // 32 K strips
  const raster::RasterWriteStatus status = raster::WriteTiffFile(reserved->Path(), source, options);
  if (status != raster::RasterWriteStatus::kDone) {
    raster::ShowWriteFailure(status);
    return std::nullopt;
  }
  return reserved->Release();
}

}  // namespace

const std::string& SelectedScanSource() { return Selected(); }
void SetSelectedScanSource(std::string name) { Selected() = std::move(name); }

int SelectSourceCommand(const ScanSourceChooser& choose) {
  std::unique_ptr<platform::ScannerLibrary> library = platform::ScannerLibrary::Load();
  if (!library) {
    Show(platform::IDS_SCANNER_LIBRARY_INIT);
    return 0;
  }
  // Cleared before the sources are listed, so that an empty list leaves no earlier choice behind.
  Selected().clear();
  std::vector<platform::ScanSource> sources = library->Sources();
  if (sources.empty()) return 1;
  // An index past the end counts as a cancelled choice: with 3 sources, index 3 falls back to
  // source 0.
  std::optional<std::size_t> index = choose(sources);
  // A cancelled choice keeps the default source.
  Selected() = sources[index && *index < sources.size() ? *index : 0].name;
  return 1;
}

std::optional<std::string> AcquireCommand(platform::ScanPixels preferred) {
  std::unique_ptr<platform::ScannerLibrary> library = platform::ScannerLibrary::Load();
  if (!library) {
    Show(platform::IDS_SCANNER_LIBRARY_INIT);
    return std::nullopt;
  }
  std::unique_ptr<platform::ScanDevice> device = library->Open(Selected());
  if (!device) {
    Show(platform::IDS_SCANNER_DRIVER_INIT);
    return std::nullopt;
  }
  const std::vector<platform::ScanPixels> offered = device->Offered();
  if (offered.empty()) return std::nullopt;
  // Falls back to the first type offered when the preferred one is missing; front() relies on the
  // empty check above.
  const platform::ScanPixels pixels =
      std::find(offered.begin(), offered.end(), preferred) != offered.end() ? preferred
                                                                            : offered.front();
  if (!device->Negotiate(pixels)) return std::nullopt;
  platform::ScannedImage image;
  switch (device->Acquire(image)) {
    case platform::ScanStatus::kDone:
      break;
    case platform::ScanStatus::kOffline:
      Show(platform::IDS_SCANNER_OFFLINE);
      return std::nullopt;
    case platform::ScanStatus::kNoMemory:
      Show(platform::IDS_SCAN_NO_MEMORY);
      return std::nullopt;
    default:
      return std::nullopt;
  }
  // The device was opened through the library, so it goes first. Writing the file needs only the
  // image.
  device.reset();
  library.reset();
  return WriteScan(image);
}

}  // namespace app
