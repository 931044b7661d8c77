// `lumo info`, `convert`, `render` and `binarize` for raster files.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/vec_transformer.h"
#include "cli/adaptive.h"
#include "cli/commands.h"
#include "cli/file_kind.h"
#include "cli/message_line.h"
#include "platform/bitmap.h"
#include "platform/offset_dc.h"
#include "raster/raster_factory.h"
#include "raster/rlc_image.h"
#include "raster/save_raster.h"
#include "raster/tiff_image.h"

namespace cli {
namespace {

// Raster input is opened by content and then described, saved in another format, drawn into a PNG,
// or drawn beneath a VEC picture; binarizing instead hands the two paths straight to the library.
// The commands that open an image themselves go through OpenRaster, which returns either a ready
// image or null with the exit status already decided and the reason printed. Rendering turns a
// region in image pixels into logical coordinates at a zoom index or a free scale, then shifts the
// drawing so that the region's corner lands on the picture's origin. Library messages are
// collected around each call that can fail and become one line on stderr.
constexpr double kDefaultFitPixels = 2000;
// The limit holds for each side separately. It is compared in 64 bits, before the sizes are
// narrowed to int for the bitmap.
constexpr long long kMaxOutputPixels = 30000;

const char* FormatName(raster::RasterKind kind) {
  switch (kind) {
    case raster::kRlcRaster:
      return "RLC";
    case raster::kPcxRaster:
      return "PCX";
    case raster::kTiffRaster:
      return "TIFF";
    case raster::kJpegRaster:
      return "JPEG";
    default:
      return "none";
  }
}

// The names of `--compression`, "ccitt-rle" for compression 2, otherwise the number.
std::string TiffCompressionName(std::uint16_t compression, std::uint32_t group3Options) {
  switch (compression) {
    case 1:
      return "none";
    case 2:
      return "ccitt-rle";
    case 3:
      // Bit 0 of the Group 3 options marks two-dimensional coding: options 5 (binary 101) give
      // "g3-2d", options 4 (binary 100) give "g3".
      return (group3Options & 1) != 0 ? "g3-2d" : "g3";
    case 4:
      return "g4";
    case 5:
      return "lzw";
    case 32773:
      return "packbits";
    default:
      return std::to_string(compression);
  }
}

// Tells a bare compression code such as "7" from a name, so that RasterInfo can write it as a JSON
// number. The empty test is needed because all_of is true for an empty range.
bool IsNumber(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Problems are checked from the cheapest to the dearest: the --page value, readability, the kind
// by content, and only then the reader's own Open. A null `invocation`, as DrawRasterUnder passes,
// means that no page was asked for, so a TIFF is read at its first page.
std::unique_ptr<raster::CRasterImage> OpenRaster(const std::string& path, int& status,
                                                 const Invocation* invocation, bool rowsOnly) {
  // The page to read, 0 = the first; given tells whether --page was.
  unsigned page = 0;
  // Kept apart from `page`, because an explicit --page 1 and no option both give page 0, yet only
  // the latter warns about further pages.
  bool given = false;
  if (auto text = invocation ? invocation->Option("--page") : std::nullopt) {
    auto value = ParseInt(*text);
    if (!value || *value < 1) {
      status = UsageError("--page takes a page number from 1");
      return nullptr;
    }
    // The command line counts from 1 and the reader from 0: --page 3 becomes 2. The check above
    // keeps the subtraction from going below zero.
    page = static_cast<unsigned>(*value - 1);
    given = true;
  }
  // Must come before the kind is detected: DetectFileKind answers kUnknown for an unreadable file
  // too, and the user would be told that it is not a raster file.
  if (auto problem = UnreadableInput(path)) {
    status = Fail(*problem);
    return nullptr;
  }
  const FileKind kind = DetectFileKind(path);
  if (kind == FileKind::kUnknown || kind == FileKind::kVec) {
    status = UsageError(kind == FileKind::kVec
                            ? "a raster file is needed here, not the VEC file " + path
                            : "not a raster or VEC file (rlc, pcx, tif, jpg, vec): " + path);
    return nullptr;
  }
  const FileKind named = KindOfExtension(path);
  // An extension that names no kind, or none at all, gives no warning, since there is nothing to
  // contradict.
  if (named != FileKind::kUnknown && named != kind) {
    // Its own reader would only say "JPEG Error!" or the like.
    std::fprintf(stderr, "lumo: warning: %s is a %s file, not %s; reading it as %s\n", path.c_str(),
                 KindName(kind), KindName(named), KindName(kind));
  }
  // The reader is chosen by the detected kind, not by the path. kUnknown and kVec have returned
  // above, so the extension passed here is not empty.
  std::unique_ptr<raster::CRasterImage> image = raster::CreateRasterImage(ReaderExtension(kind));
  auto* tiff = dynamic_cast<raster::CTiffImage*>(image.get());
  // A page number for another format is dropped with a warning instead of failing the command,
  // even when it is 1.
  if (given && !tiff) {
    Warn("--page applies to multi-page TIFF files; " + path + " has one page");
    given = false;
    page = 0;
  }
  // The page and the rows-only mode are set before Open so that they are in force when the file is
  // read.
  if (tiff) tiff->SetPage(page);
  image->SetRowsOnly(rowsOnly);
  // Declared just before Open so that it collects what the reader says, and gone on return, which
  // leaves the caller free to collect the messages of its own work.
  MessageLine messages;
  if (image->Open(path) != 1) {
    std::string text = messages.Text();
    // The page count can be known although Open failed. With --page 5 on a file of three pages,
    // `page` is 4, 4 >= 3 holds, and the message says "has 3 pages, not 5". A count of 0 falls
    // through to the general messages.
    if (tiff && given && page >= tiff->PageCount() && tiff->PageCount() > 0) {
      status = Fail(path + " has " + std::to_string(tiff->PageCount()) + " page" +
                    (tiff->PageCount() == 1 ? "" : "s") + ", not " + std::to_string(page + 1));
    } else if (tiff && !tiff->LibraryError().empty()) {
      // "Can't load this TIFF file" alone tells nothing of what is wrong.
      status = Fail((text.empty() ? std::string("cannot open file") : text) + " (" +
                    tiff->LibraryError() + "): " + path);
    } else {
      status = messages.Fail("cannot open file", path);
    }
    return nullptr;
  }
  if (tiff && !given && tiff->PageCount() > 1) {
    Warn(path + " has " + std::to_string(tiff->PageCount()) +
         " pages; reading page 1 (--page N reads another)");
  }
  status = kDone;
  return image;
}

// Opens the image without rows-only mode and prints the same facts either as one JSON object or as
// text lines. Only a TIFF has a compression; for the other kinds it is null in JSON and its line
// is left out of the text.
int RasterInfo(const Invocation& invocation, const std::string& path) {
  int status = kDone;
  std::unique_ptr<raster::CRasterImage> image = OpenRaster(path, status, &invocation);
  if (!image) return status;
  std::optional<std::string> compression;
  if (auto* tiff = dynamic_cast<raster::CTiffImage*>(image.get())) {
    compression = TiffCompressionName(tiff->Compression(), tiff->Group3Options());
  }
  const char* format = FormatName(image->Kind());
  if (invocation.Has("--json")) {
    std::string value = "null";
    // A code without a name is written as a number (7) and a known one as a string ("g4"). Quotes
    // suffice without JsonString, because the names are fixed words with nothing to escape.
    if (compression) value = IsNumber(*compression) ? *compression : "\"" + *compression + "\"";
    // RLC records no resolution: null, not a number that looks like one.
    char resolution[32] = "null";
    if (image->Kind() != raster::kRlcRaster)
      std::snprintf(resolution, sizeof resolution, "%g", image->Resolution());
    std::printf(
        "{\"path\": %s, \"width\": %u, \"height\": %u, \"bpp\": %d, \"resolution\": %s, "
        "\"format\": \"%s\", \"compression\": %s, \"file_size\": %llu}\n",
        JsonString(path).c_str(), image->Width(), image->Height(), image->Bpp(), resolution, format,
        value.c_str(), static_cast<unsigned long long>(image->GetFileSize()));
    return kDone;
  }
  std::printf("%s: %s image\n", path.c_str(), format);
  std::printf("  size        %u x %u pixels, %d bit%s per pixel\n", image->Width(), image->Height(),
              image->Bpp(), image->Bpp() == 1 ? "" : "s");
  if (image->Kind() == raster::kRlcRaster) {
    std::printf("  resolution  none recorded\n");
  } else {
    std::printf("  resolution  %g pixels per inch\n", image->Resolution());
  }
  if (compression) std::printf("  compression %s\n", compression->c_str());
  std::printf("  file size   %llu bytes\n", static_cast<unsigned long long>(image->GetFileSize()));
  return kDone;
}

// Everything that can be wrong with the command line or the output folder is found before the
// input is opened, so a bad option costs no decoding. The options are gathered into one
// SaveRasterOptions whatever the output format, and the saver gets them along with the path.
int RasterConvert(const Invocation& invocation) {
  if (invocation.positional.size() != 2) {
    return UsageError("convert takes an input and an output file");
  }
  const std::string& input = invocation.positional[0];
  const std::string& output = invocation.positional[1];
  if (!raster::SaveRasterFormatOf(output)) {
    return UsageError("a raster file converts to .jpg, .pcx, .rlc or .tif, not " + output);
  }
  raster::SaveRasterOptions options;
  if (auto name = invocation.Option("--compression")) {
    static const std::pair<const char*, raster::TiffCompressionChoice> kNames[] = {
        {"none", raster::TiffCompressionChoice::kUncompressed},
        {"lzw", raster::TiffCompressionChoice::kLzw},
        {"packbits", raster::TiffCompressionChoice::kPackBits},
        {"g3", raster::TiffCompressionChoice::kG3OneD},
        {"g3-2d", raster::TiffCompressionChoice::kG3TwoD},
        {"g4", raster::TiffCompressionChoice::kG4}};
    auto found = std::find_if(std::begin(kNames), std::end(kNames),
                              [&](const auto& entry) { return *name == entry.first; });
    if (found == std::end(kNames)) {
      return UsageError("--compression takes none, lzw, packbits, g3, g3-2d or g4");
    }
    options.tiff.compression = found->second;
  }
  if (auto strip = invocation.Option("--strip")) {
    // The saver takes the position of the choice, not the number typed: 8, 16 and 32 become 0, 1
    // and 2. Without --strip the default of the options stands.
    if (*strip == "8")
      options.tiff.stripChoice = 0;
    else if (*strip == "16")
      options.tiff.stripChoice = 1;
    else if (*strip == "32")
      options.tiff.stripChoice = 2;
    else
      return UsageError("--strip takes 8, 16 or 32");
  }
  options.tiff.saveInverted = invocation.Has("--inverted");
  if (auto quality = invocation.Option("--quality")) {
    auto value = ParseInt(*quality);
    if (!value || *value < 0 || *value > 100) return UsageError("--quality takes 0 to 100");
    options.jpeg.quality = *value;
  }
  options.jpeg.optimized = invocation.Has("--optimized");
  // Options of another format were accepted and dropped without a word.
  const std::string outputKind = ExtensionOf(output);
  // Option values have been checked by now, so --quality 200 is a usage error even for a TIFF
  // output, while a valid --quality 80 there only brings a warning.
  if (outputKind != "tif" && outputKind != "tiff")
    WarnInapplicable(invocation, {"--compression", "--strip", "--inverted"}, "a TIFF output");
  if (outputKind != "jpg" && outputKind != "jpeg")
    WarnInapplicable(invocation, {"--quality", "--optimized"}, "a JPEG output");
  // Rows are read from the input while the output is written, so writing onto the same file would
  // destroy the source during the conversion.
  if (raster::IsSameFile(input, output)) {
    return UsageError("the output is the input file itself: " + output);
  }
  // A read-only folder used to be told as "Not enough disk space for output".
  if (auto problem = UnwritableFolder(output)) return Fail(*problem);
  int status = kDone;
  // Converting reads rows only: no reduced copies, one decoding of the file.
  std::unique_ptr<raster::CRasterImage> image = OpenRaster(input, status, &invocation, true);
  if (!image) return status;
  MessageLine messages;
  // Cleared so that an error left by an earlier call is not given as the reason for a failed save.
  errno = 0;
  if (raster::SaveRasterAsFile(*image, output, options) != 1) {
    // Taken before the message text is built, since building strings may change errno.
    int error = errno;
    std::string text = messages.Text();
    if (error != 0) text += std::string(text.empty() ? "" : " ") + "(" + std::strerror(error) + ")";
    return Fail((text.empty() ? std::string("cannot write file") : text) + ": " + output);
  }
  return kDone;
}

namespace {

// A region of the image in the logical coordinates of a zoom or scale.
struct LogicalRect {
  // 64 bits, because an image coordinate times a zoom factor or scale can exceed an int. As both
  // ends are included, an empty rectangle has right = left - 1 and a width of 0.
  long long left, top, right, bottom;  // inclusive
  long long Width() const { return right - left + 1; }
  long long Height() const { return bottom - top + 1; }
};

// A negative index uses the same table as its positive twin, inverted: where index 3 magnifies by
// 4, index -3 gives 0.25. The table is read without a bounds check, so callers keep the index
// between minus the copy count and 14.
double ScaleOfZoom(int zoom) {
  return zoom >= 0 ? raster::kZoomFactors[static_cast<std::size_t>(zoom)]
                   : 1.0 / raster::kZoomFactors[static_cast<std::size_t>(-zoom)];
}

// The region (image pixels, corners included) at a zoom index: a copy's
// pixels for a reduction, whole magnified pixels otherwise.
LogicalRect AtZoom(const raster::CRasterImage& image, const RegionArg& region, int zoom) {
  if (zoom >= 0) {
    long long f = raster::kZoomFactors[static_cast<std::size_t>(zoom)];
    // The right edge is the last magnified pixel of column x1. Columns 3 to 5 at a factor of 2
    // become 6 to 11, six pixels for three columns. The long long 1 also keeps x1 + 1 from being
    // computed in int.
    return {region.x0 * f, region.y0 * f, (region.x1 + 1LL) * f - 1, (region.y1 + 1LL) * f - 1};
  }
  long long f = raster::kZoomFactors[static_cast<std::size_t>(-zoom)];
  const raster::ReducedCopy& copy = image.Copy(-zoom);
  // Division maps a column to the copy's pixel that covers it: at a factor of 4, columns 5 to 10
  // become 1 to 2. The minimum handles a copy that drops an incomplete last group: if 10 columns
  // are reduced to 2, column 9 gives 2 and is held at 1. A region wholly inside the dropped part
  // comes out empty, which RasterRender tests for.
  return {region.x0 / f, region.y0 / f, std::min<long long>(region.x1 / f, copy.columns - 1LL),
          std::min<long long>(region.y1 / f, copy.rows - 1LL)};
}

LogicalRect AtScale(const RegionArg& region, double scale) {
  return {static_cast<long long>(std::floor(region.x0 * scale)),
          static_cast<long long>(std::floor(region.y0 * scale)),
          static_cast<long long>(std::ceil((region.x1 + 1.0) * scale)) - 1,
          static_cast<long long>(std::ceil((region.y1 + 1.0) * scale)) - 1};
}

}  // namespace

// Settles the region first, then exactly one of zoom and scale, then the logical rectangle and its
// limits, and only then allocates the bitmap. The allowed zoom indexes depend on the copies the
// opened image has, so --zoom and --scale values can be checked only after opening.
int RasterRender(const Invocation& invocation) {
  if (invocation.positional.size() != 1) return UsageError("render takes one file");
  auto output = invocation.Option("-o");
  if (!output || ExtensionOf(*output) != "png") {
    return UsageError("render of a raster file writes -o OUT.png");
  }
  if (invocation.Option("--raster")) return UsageError("--raster goes with a VEC file");
  auto scaleText = invocation.Option("--scale");
  auto zoomText = invocation.Option("--zoom");
  if (scaleText && zoomText) return UsageError("give --scale or --zoom, not both");
  std::optional<RegionArg> requested;
  if (auto text = invocation.Option("--region")) {
    requested = ParseRegion(*text);
    if (!requested) return UsageError("--region takes X0,Y0,X1,Y1");
  }
  int status = kDone;
  std::unique_ptr<raster::CRasterImage> image =
      OpenRaster(invocation.positional[0], status, &invocation);
  if (!image) return status;
  const int lastColumn = static_cast<int>(image->Width()) - 1;
  const int lastRow = static_cast<int>(image->Height()) - 1;
  RegionArg region{0, 0, lastColumn, lastRow};
  if (requested) {
    // A region that overlaps the image is cut to it without a word. One that lies outside turns
    // inside out: columns 120 to 150 of an image 100 wide become 120 to 99, which the next test
    // refuses.
    region = {std::max(requested->x0, 0), std::max(requested->y0, 0),
              std::min(requested->x1, lastColumn), std::min(requested->y1, lastRow)};
    if (region.x1 < region.x0 || region.y1 < region.y0) {
      return UsageError("the region lies outside the image");
    }
  }
  auto* rlc = dynamic_cast<raster::CRlcImage*>(image.get());
  // Each reduced copy has one negative index. An image without copies starts at 0, so it cannot be
  // drawn smaller by index.
  const int lowest = -image->CopyCount();
  std::optional<int> zoom;
  std::optional<double> scale;
  if (zoomText) {
    auto index = ParseInt(*zoomText);
    if (!index || *index < lowest || *index > 14) {
      return UsageError("--zoom takes an index from " + std::to_string(lowest) +
                        " to 14 for this image");
    }
    zoom = *index;
  } else if (scaleText) {
    auto value = ParseDouble(*scaleText);
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // as well.
    if (!value || !(*value > 0) || *value > 100) {
      return UsageError("--scale takes a number above 0, at most 100");
    }
    for (int index = lowest; index <= 14; ++index) {
      // A scale equal to a zoom factor is drawn by index, which works for all kinds. The tolerance
      // is relative and narrow: 0.333333 is not taken for 1/3, as it misses by about 3e-7.
      if (std::abs(ScaleOfZoom(index) - *value) < 1e-9 * *value) zoom = index;
    }
    // Only RLC draws at any scale; the other kinds draw their reduced copies.
    if (!zoom && !rlc) {
      return UsageError(
          "this raster image draws at the scales of its zoom indexes only; use --zoom");
    }
    if (!zoom) scale = *value;
  } else {
    // The largest view up to 1:1 that fits the default size.
    const double longest = std::max(region.x1 - region.x0, region.y1 - region.y0) + 1.0;
    // The smallest copy is the fallback when even that one exceeds the default size. The loop goes
    // down from index 0 and stops at the first fit: a side of 8000 pixels needs a scale of 0.25 or
    // less, as 8000 * 0.25 = 2000 just fits.
    zoom = lowest;
    for (int index = 0; index >= lowest; --index) {
      if (longest * ScaleOfZoom(index) <= kDefaultFitPixels) {
        zoom = index;
        break;
      }
    }
  }
  // One of the two is set on every path to here, and `scale` only for an RLC image, so the later
  // use of `rlc` with a scale never meets a null pointer.
  LogicalRect rect = zoom ? AtZoom(*image, region, *zoom) : AtScale(region, *scale);
  if (rect.Width() > kMaxOutputPixels || rect.Height() > kMaxOutputPixels) {
    return UsageError("the rendered picture would exceed 30000 pixels on a side");
  }
  if (rect.Width() <= 0 || rect.Height() <= 0)
    return UsageError("the region is empty at this zoom");
  platform::Bitmap bitmap(static_cast<int>(rect.Width()), static_cast<int>(rect.Height()),
                          platform::kWhite);
  MessageLine messages;
  {
    // The same drawing as the view's paint, with the region's corner at the origin.
    std::unique_ptr<platform::Dc> target = OpenPictureDc(bitmap);
    if (!target) return kFailed;
    // Image->Draw works in logical coordinates of the whole picture. The offset moves them so that
    // rect.left, say 400, lands in column 0 of the bitmap.
    platform::OffsetDc dc(*target, static_cast<int>(rect.left), static_cast<int>(rect.top));
    int fullQuality = 1;
    int left = static_cast<int>(rect.left), top = static_cast<int>(rect.top);
    int right = static_cast<int>(rect.right), bottom = static_cast<int>(rect.bottom);
    int drawn = scale ? rlc->Draw(dc, *scale, left, top, right, bottom)
                      : image->Draw(dc, *zoom, left, top, right, bottom, fullQuality);
    if (drawn != 1) return messages.Fail("cannot draw the image", invocation.positional[0]);
  }
  // The block above has ended, so the drawing contexts on the bitmap are released before it is
  // saved.
  return SavePicture(bitmap, *output);
}

// Unlike RasterRender, the caller owns the drawing surface and its size, so the part to draw
// follows from the clip box and not from the region's far corner; only the region's top-left
// corner is used.
int DrawRasterUnder(const std::string& rasterPath, double scale, const RegionArg& region,
                    platform::Dc& dc) {
  int status = kDone;
  std::unique_ptr<raster::CRasterImage> image = OpenRaster(rasterPath, status);
  if (!image) return status;
  std::optional<int> zoom;
  for (int index = -image->CopyCount(); index <= 14; ++index) {
    if (std::abs(ScaleOfZoom(index) - scale) < 1e-9 * scale) zoom = index;
  }
  auto* rlc = dynamic_cast<raster::CRlcImage*>(image.get());
  // Past this test a missing zoom means an RLC image, which the last branch relies on.
  if (!zoom && !rlc) {
    return UsageError(
        "with --raster the scale must be one of this raster's zoom factors; use --zoom");
  }
  // The picture's corner is the region's scaled corner, as the VEC drawing places it.
  const int originX = static_cast<int>(std::floor(region.x0 * scale + 0.5));
  const int originY = static_cast<int>(std::floor(region.y0 * scale + 0.5));
  platform::Rect clip = dc.GetClipBox();
  platform::OffsetDc shifted(dc, originX, originY);
  // Turns the clip box from surface pixels into logical ones by adding the origin. Its right and
  // bottom edges lie outside the box, hence the -1 for Draw's inclusive corners.
  int left = originX + clip.left, top = originY + clip.top;
  int right = originX + clip.right - 1, bottom = originY + clip.bottom - 1;
  int fullQuality = 1;
  if (zoom) {
    auto lastX = static_cast<int>(image->ScaledWidth(*zoom)) - 1;
    auto lastY = static_cast<int>(image->ScaledHeight(*zoom)) - 1;
    // Nothing to draw is a success: the VEC picture simply has no raster beneath it there.
    if (left > lastX || top > lastY) return kDone;  // the region lies beyond the raster
    image->Draw(shifted, *zoom, left, top, std::min(right, lastX), std::min(bottom, lastY),
                fullQuality);
  } else {
    rlc->Draw(shifted, scale, left, top, right, bottom);
  }
  return kDone;
}

namespace {

// What a Binarize result code means for these files, for a failure that
// showed no message of its own.
std::string BinarizeFailure(std::int32_t code, const std::string& input, const std::string& output,
                            int error) {
  const std::string reason = error != 0 ? std::string(" (") + std::strerror(error) + ")" : "";
  switch (code) {
    case app::kBinarizeNoMemory:
      return "Not enough memory: " + input;
    case app::kBinarizeCannotWrite: {
      std::size_t slash = output.find_last_of('/');
      // The slash is kept so that "/out.tif" gives "/" and not an empty name; "out.tif" without a
      // folder gives ".".
      std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
      // Creating a file needs both write and search permission on its folder. The reason printed
      // here is the errno of this access call, not the `error` passed in.
      if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write into the folder " + folder + " (" + std::strerror(errno) + ")";
      return "cannot write " + output + reason;
    }
    case app::kBinarizeBadName: {
      // One code covers several causes, so they are ruled out in turn: the output's extension,
      // then the input's. When both are accepted, what remains is an input that could not be
      // opened.
      std::string out = raster::RasterExtension(output);
      if (out != "rlc" && out != "pcx" && out != "tif")
        return "the output must be a .tif, .pcx or .rlc file: " + output;
      std::string in = raster::RasterExtension(input);
      if (in != "pcx" && in != "tif" && in != "tiff" && in != "jpg" && in != "jpeg")
        return "the input must be a grayscale .tif, .jpg or .pcx file: " + input;
      return "cannot open " + input + reason;
    }
    case app::kBinarizeNotGray:
      return "the input is not a grayscale image (it is already black and white): " + input;
    default:
      return "binarization failed with result code " + std::to_string(code) + ": " + input;
  }
}

}  // namespace

// Unlike the other commands, this one also prints the library's result code on stdout, and a
// failure of the work exits with 10 plus that code: code 3 would give 13. Usage errors return
// before any code is printed.
int Binarize(const Invocation& invocation) {
  if (invocation.positional.size() != 2)
    return UsageError("binarize takes an input and an output file");
  app::CVecTransformer transformer;
  if (auto text = invocation.Option("--threshold")) {
    auto value = ParseInt(*text);
    if (!value || *value <= 0 || *value >= 255) return UsageError("--threshold takes 1 to 254");
    // The range check makes the narrowing to 16 bits lossless. The value goes to the transformer,
    // which only the non-adaptive branch below uses.
    transformer.SetBinThreshold(static_cast<std::int16_t>(*value));
  }
  const std::string& input = invocation.positional[0];
  const std::string& output = invocation.positional[1];
  int status = kDone;
  std::optional<AdaptiveChoice> adaptive = AdaptiveOptions(invocation, status);
  if (!adaptive) return status;
  std::int32_t code;
  if (auto problem = UnreadableInput(input)) {
    // Binarize's own code for a source that cannot be opened, with the reason.
    std::fprintf(stderr, "lumo: %s\n", problem->c_str());
    std::printf("%d\n", app::kBinarizeBadName);
    return 10 + app::kBinarizeBadName;
  }
  {
    MessageLine messages;
    errno = 0;
    // Both methods return the same kind of result code, so the reporting below serves either one.
    code = adaptive->adaptive ? sifter::SiftFile(input, output, adaptive->params)
                              : transformer.Binarize(input, output);
    if (code != app::kBinarizeDone) {
      // Every failure says why in one line: the reader's message where it
      // showed one, otherwise what the result code stands for.
      std::string reason = messages.Text();
      reason = reason.empty() ? BinarizeFailure(code, input, output, errno) : reason + ": " + input;
      std::fprintf(stderr, "lumo: %s\n", reason.c_str());
    }
  }
  std::printf("%d\n", code);
  return code == app::kBinarizeDone ? kDone : 10 + code;
}

}  // namespace cli
