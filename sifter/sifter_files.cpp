// The method applied to raster images and files, written as the threshold
// binarization writes its results.
#include <algorithm>
#include <memory>
#include <new>

#include "app/vec_transformer.h"
#include "platform/messages.h"
#include "platform/string_table.h"
#include "raster/binarize.h"
#include "sifter/sifter_method.h"

namespace sifter {
namespace {

// 1-bit rows (MSB first, 0 black, padding white) over a mask of 0 ink / 255 paper.
raster::RasterRowSource MaskSource(std::shared_ptr<const std::vector<std::uint8_t>> mask,
                                   std::uint32_t width, std::uint32_t height, double resolution) {
  raster::RasterRowSource source;
  source.width = width;
  source.height = height;
  source.bpp = 1;
  source.resolution = resolution;
  // The closure holds its own reference to the mask, so the pixels outlive the function that built
  // the source and last as long as any copy of readRow.
  source.readRow = [mask, width](std::uint32_t y, std::uint8_t* row) {
    const std::uint8_t* pixels = mask->data() + std::size_t{y} * width;
    const std::size_t bytes = (std::size_t{width} + 7) / 8;
    for (std::size_t b = 0; b < bytes; ++b) {
      // Starting from all ones makes white the default, and only ink clears bits. At width 10 a
      // row takes 2 bytes, and the last 6 bits of the second stay 1 as padding.
      std::uint8_t packed = 0xFF;
      for (std::uint32_t bit = 0; bit < 8; ++bit) {
        const std::size_t x = b * 8 + bit;
        // Bit 0 is the leftmost pixel: ink at x = 3 clears 0x10, leaving 0xEF. The width test
        // comes first, so the padding positions never read the mask beyond the row.
        if (x < width && pixels[x] != 255) packed &= static_cast<std::uint8_t>(~(0x80u >> bit));
      }
      row[b] = packed;
    }
    return true;
  };
  return source;
}

}  // namespace

std::optional<GrayPicture> ReadGrayPicture(raster::CRasterImage& image) {
  GrayPicture picture;
  picture.width = image.Width();
  picture.height = image.Height();
  picture.pixels.resize(std::size_t{picture.width} * picture.height);
  std::vector<std::uint8_t> row(std::max(image.RowBufferBytes(), image.RowBytes()));
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    // The message is shown here, so callers only have to pass the failure on.
    if (image.ReadRow(y, row.data()) != 1) {
      platform::AfxMessageBox(platform::LoadString(platform::IDS_ERROR_READING_INPUT));
      return std::nullopt;
    }
    std::uint8_t* out = picture.pixels.data() + std::size_t{y} * picture.width;
    if (image.Bpp() == 8) {
      std::copy(row.begin(), row.begin() + picture.width, out);
    } else {
      // Two pixels share a byte, the left one in the high half. Multiplying by 17 spreads 0 … 15
      // over 0 … 255 exactly: 0x3A gives 51 and 170.
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        const std::uint8_t pair = row[x / 2];
        out[x] = static_cast<std::uint8_t>(17 * ((x & 1) == 0 ? pair >> 4 : pair & 15));
      }
    }
  }
  return picture;
}

int SiftToTiff(raster::CRasterImage& image, const std::string& outputPath,
               const SifterParams& params) {
  // ReadGrayPicture unpacks every depth other than 8 as 4-bit pairs, so other depths must be
  // turned away before it runs.
  if (image.Bpp() != 4 && image.Bpp() != 8) return 0;
  try {
    std::optional<GrayPicture> gray = ReadGrayPicture(image);
    if (!gray) return 0;
    auto mask = std::make_shared<const std::vector<std::uint8_t>>(Sift(*gray, params));
    // The mask is all that writing needs; dropping the gray copy first frees a byte per pixel
    // while the TIFF is written.
    gray.reset();
    return raster::WriteBinarizedTiff(
        image, MaskSource(mask, image.Width(), image.Height(), image.Resolution()), outputPath);
  } catch (const std::bad_alloc&) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_NOT_ENOUGH_MEMORY));
    return 0;
  }
}

std::int32_t SiftFile(const std::string& source, const std::string& destination,
                      const SifterParams& params) {
  return app::BinarizeFile(source, destination, [&params](raster::CRasterImage& image) {
    std::optional<GrayPicture> gray = ReadGrayPicture(image);
    // A source whose rows cannot be read is a source that cannot be opened.
    if (!gray) {
      raster::RasterRowSource unreadable;
      unreadable.width = image.Width();
      unreadable.height = image.Height();
      unreadable.readRow = [](std::uint32_t, std::uint8_t*) { return false; };
      // ReadGrayPicture has already shown its message by now; the source keeps the image's size,
      // but its reader fails on every row.
      return unreadable;
    }
    auto mask = std::make_shared<const std::vector<std::uint8_t>>(Sift(*gray, params));
    return MaskSource(mask, image.Width(), image.Height(), image.Resolution());
  });
}

}  // namespace sifter
