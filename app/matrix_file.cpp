// Matrix input and output.
#include "app/matrix_file.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "raster/tiff_writer.h"

namespace app {
namespace {

// Converts between matrix files and raster images. A matrix file starts with a header holding
// width and height as 16-bit numbers, low byte first, followed by one byte per pixel, row after
// row without padding. For input, a chosen file is checked and rewritten as an untitled TIFF in
// the temporary directory, whose path goes back to the caller to be opened. For output, a region
// of an image is streamed into a file the user names. Failure is told by an empty optional or by
// 0.
unsigned g_untitledCounter = 0;

void Show(unsigned id) { platform::AfxMessageBox(platform::LoadString(id)); }

}  // namespace

// The counter lasts for the whole run and goes up with each name asked for, so numbers are not
// reused. The longest name, with a ten-digit number, takes 23 bytes including its terminator and
// fits the array.
std::optional<platform::TempFile> ReserveUntitledTiff() {
  platform::EnsureTmpDir();
  return platform::TempFile::Create(platform::TmpDir(), [](unsigned) {
    char name[32];
    std::snprintf(name, sizeof name, "Untitled%u.tif", ++g_untitledCounter);
    return std::string(name);
  });
}

std::optional<std::string> MatrixToTiff(const std::string& matrixPath) {
  platform::UniqueFd fd = platform::OpenForReading(matrixPath);
  std::uint8_t header[kMatrixHeaderBytes];
  if (!fd || platform::ReadFull(fd.Get(), header, sizeof header) !=
                 static_cast<long long>(sizeof header)) {
    Show(platform::IDS_CANT_OPEN_MATRIX);
    return std::nullopt;
  }
  // Bytes 0x40 0x01 give 64 + 256 = 320.
  const auto width = static_cast<std::uint32_t>(header[0] | (header[1] << 8));
  const auto height = static_cast<std::uint32_t>(header[2] | (header[3] << 8));
  if (width == 0 || height == 0) {
    Show(platform::IDS_CANT_OPEN_MATRIX);
    return std::nullopt;
  }
  std::optional<std::uint64_t> size = platform::FileSize(fd.Get());
  // A 320 by 200 matrix needs 64000 bytes after its header. Extra bytes at the end are accepted
  // and ignored.
  if (!size || *size < kMatrixHeaderBytes + std::uint64_t{width} * height) {
    Show(platform::IDS_MATRIX_TOO_SHORT);
    return std::nullopt;
  }
  std::optional<platform::TempFile> reserved = ReserveUntitledTiff();
  if (!reserved) {
    Show(platform::IDS_NO_DISK_SPACE);
    return std::nullopt;
  }
  raster::RasterRowSource source;
  source.width = width;
  source.height = height;
  source.bpp = 8;
  source.resolution = 300.0;
  const int matrixFd = fd.Get();
  // Reads each row by its position, so row 2 of a 320-wide matrix starts 640 bytes after the
  // header. The lambda holds just the descriptor number, so fd must stay open until WriteTiffFile
  // returns.
  source.readRow = [matrixFd, width](std::uint32_t y, std::uint8_t* row) {
    std::uint64_t offset = kMatrixHeaderBytes + std::uint64_t{y} * width;
    return platform::ReadFullAt(matrixFd, row, width, offset) == static_cast<long long>(width);
  };
  // 32 K strips of 8-bit rows: ⌊32768 / w⌋ rows each.
  raster::TiffWriteOptions options;
  options.compression = raster::TiffCompressionChoice::kUncompressed;
  options.stripChoice = 2;
  raster::RasterWriteStatus status = raster::WriteTiffFile(reserved->Path(), source, options);
  if (status != raster::RasterWriteStatus::kDone) {
    raster::ShowWriteFailure(status);
    return std::nullopt;
  }
  // Only a finished file is released to the caller; on the failure path above, reserved still owns
  // it.
  return reserved->Release();
}

// Returns 1 when the file is complete and 0 otherwise. Both corners of the region are inclusive,
// and an unsuitable depth or a region outside the image is refused without a message.
int WriteMatrix(const std::string& path, raster::CRasterImage& image, const PixelRegion& region) {
  const int bpp = image.Bpp();
  if ((bpp != 4 && bpp != 8) || region.x1 < region.x0 || region.y1 < region.y0 ||
      region.x1 >= image.Width() || region.y1 >= image.Height()) {
    return 0;
  }
  // Columns 10 to 19 make a width of 10. The check above rules out a negative difference.
  const std::uint32_t width = region.x1 - region.x0 + 1;
  const std::uint32_t height = region.y1 - region.y0 + 1;
  // The header has 16 bits for each dimension.
  if (width > 0xFFFF || height > 0xFFFF) {
    Show(platform::IDS_MATRIX_REGION_TOO_LARGE);
    return 0;
  }
  try {
    std::vector<std::uint8_t> row(std::max(image.RowBufferBytes(), image.RowBytes()));
    // Gathers about 64 KB per write: at width 320 that is 204 rows, or 65280 bytes.
    const std::uint32_t bufferRows = std::max<std::uint32_t>(1, 65536 / width);
    std::vector<std::uint8_t> buffer(std::size_t{bufferRows} * width);
    platform::AtomicFileWriter file;
    if (!file.Open(path)) {
      Show(platform::IDS_NO_DISK_SPACE);
      return 0;
    }
    std::uint8_t header[kMatrixHeaderBytes] = {};
    header[0] = static_cast<std::uint8_t>(width);
    header[1] = static_cast<std::uint8_t>(width >> 8);
    header[2] = static_cast<std::uint8_t>(height);
    header[3] = static_cast<std::uint8_t>(height >> 8);
    bool written = file.Write(header, sizeof header);
    std::uint32_t gathered = 0;
    for (std::uint32_t y = region.y0; written && y <= region.y1; ++y) {
      if (image.ReadRow(y, row.data()) != 1) {
        Show(platform::IDS_ERROR_READING_INPUT);
        return 0;
      }
      std::uint8_t* out = buffer.data() + std::size_t{gathered} * width;
      if (bpp == 8) {
        std::copy(row.begin() + region.x0, row.begin() + region.x0 + width, out);
      } else {
        // Two pixels share a byte, the even column in the high half: from 0x3A, column 4 gives 3
        // and column 5 gives 10.
        for (std::uint32_t x = region.x0; x <= region.x1; ++x) {
          std::uint8_t pair = row[x / 2];
          *out++ = static_cast<std::uint8_t>((x & 1) == 0 ? pair >> 4 : pair & 15);
        }
      }
      // Also writes at the last row, where the buffer may be partly filled: 500 rows of width 320
      // go out as 204, 204 and 92.
      if (++gathered == bufferRows || y == region.y1) {
        written = file.Write(buffer.data(), std::size_t{gathered} * width);
        gathered = 0;
      }
    }
    // A failed write ends the loop early and skips Commit.
    if (!written || !file.Commit()) {
      Show(platform::IDS_NO_DISK_SPACE);
      return 0;
    }
    return 1;
  } catch (const std::bad_alloc&) {
    Show(platform::IDS_NOT_ENOUGH_MEMORY);
    return 0;
  }
}

std::optional<std::string> MatrixInputCommand() {
  platform::FileDialogRequest request;
  request.save = false;
  request.title = platform::LoadString(platform::IDS_OPEN_MATRIX_TITLE);
  request.filter = platform::LoadString(platform::IDS_MATRIX_FILTER);
  request.flags = platform::kFileMustExist | platform::kPathMustExist;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return std::nullopt;
  return MatrixToTiff(*chosen);
}

int MatrixOutputCommand(raster::CRasterImage& image, const std::optional<PixelRegion>& selection) {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::LoadString(platform::IDS_SAVE_AS_TITLE);
  request.filter = platform::LoadString(platform::IDS_ALL_FILES_FILTER);
  request.initialName = "1$.$$$";
  request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return 0;
  // Without a selection the whole image is taken. An image with no columns or rows gives a region
  // that WriteMatrix refuses.
  PixelRegion region = selection.value_or(PixelRegion{0, 0, image.Width() - 1, image.Height() - 1});
  return WriteMatrix(*chosen, image, region);
}

}  // namespace app
