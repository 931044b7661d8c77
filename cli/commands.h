// The commands of the `lumo` command line. Each returns the exit status:
// 0 done, 1 failed (one line on stderr saying why), 2 wrong usage.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CVecImage;
namespace raster {
class CRasterImage;
}
namespace vec {
enum class SvgStyle;
}
namespace platform {
class Bitmap;
class Dc;
}  // namespace platform

namespace cli {

enum ExitStatus : int { kDone = 0, kFailed = 1, kUsage = 2 };

// One parsed command line: positional arguments, options with a value
// ("--threshold 128", "-o out.vec") and flags ("--json").
struct Invocation {
  std::string command;
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;
  bool help = false;
  bool version = false;
  bool quiet = false;

  bool Has(const std::string& flag) const { return flags.count(flag) > 0; }
  std::optional<std::string> Option(const std::string& name) const;
};

// Parses argv[1] … into an Invocation: lumo's own options (-h, --version,
// -q), the command, then its options (checked against the command's table,
// "--name value" or "--name=value", each at most once; "--" ends them).
// nullopt (with `error` set) on an unknown option or a missing value.
std::optional<Invocation> ParseCommandLine(int argc, char** argv, std::string& error);

// Integer and region arguments; nullopt when malformed.
std::optional<int> ParseInt(const std::string& text);
std::optional<double> ParseDouble(const std::string& text);
struct RegionArg {
  int x0, y0, x1, y1;  // image pixels, y from the top row, corners included
};
std::optional<RegionArg> ParseRegion(const std::string& text);

// A JSON string literal of `text`.
std::string JsonString(const std::string& text);
// True when `path` is a VEC file by its content (or, unreadable, by its name).
bool IsVecFile(const std::string& path);

// Lower-case extension without the dot ("vec", "tif"); empty when none.
std::string ExtensionOf(const std::string& path);
bool IsVecPath(const std::string& path);

// Why `path` cannot be read ("cannot open X (No such file or directory)"),
// or nullopt when it can: the readers' own messages give no reason.
std::optional<std::string> UnreadableInput(const std::string& path);

// Why no new file can be made in the folder of `output` ("cannot write into
// the folder X (Permission denied)"), or nullopt when one can: checked before
// the work, so that a long run is not lost at its end.
std::optional<std::string> UnwritableFolder(const std::string& output);

// "cannot write file: PATH (reason)" with the system's reason in errno.
std::string CannotWrite(const std::string& path);
// A Dc that draws into a picture about to be rendered; null after saying
// why when the drawing code cannot be loaded.
std::unique_ptr<platform::Dc> OpenPictureDc(platform::Bitmap& bitmap);
// Writes a rendered picture as PNG; kDone, or kFailed after saying why.
int SavePicture(const platform::Bitmap& bitmap, const std::string& path);

// "lumo: warning: <text>" on stderr; the command goes on.
void Warn(const std::string& text);
// Warns for each of `names` that was given: it applies to `appliesTo` only.
void WarnInapplicable(const Invocation& invocation, std::initializer_list<const char*> names,
                      const std::string& appliesTo);

// Prints "lumo: <text>" on stderr and returns kFailed; UsageError adds the
// hint "Try 'lumo COMMAND --help' …" and returns kUsage.
int Fail(const std::string& text);
int UsageError(const std::string& text);

// VEC files (vec_commands.cpp).
int VecInfo(const Invocation& invocation, const std::string& path);
int VecConvert(const Invocation& invocation);
int VecRender(const Invocation& invocation);

// The DXF and SVG options (--dxf r12|r2000, --svg-style ink|view): a usage
// error for another value, a warning when no output of theirs is written.
int CheckExportOptions(const Invocation& invocation, const std::vector<std::string>& outputs);
vec::SvgStyle SvgStyleOf(const Invocation& invocation, vec::SvgStyle fallback);
// Writes `image` by the output's extension: .vec, .dxf (the R12 layout, or
// DXF 2000 with --dxf r2000), .svg (--svg-style); kDone or kFailed after
// saying why.
int WriteDrawing(CVecImage& image, const std::string& output, const Invocation& invocation);

// Raster files (raster_commands.cpp).
// Opens a raster file with the reader of its content (a warning when its
// name says another kind); nullptr with `status` set after saying why.
// `invocation` gives --page (a warning when a TIFF has further pages).
// `rowsOnly`: the image is only read row by row (CRasterImage::SetRowsOnly).
std::unique_ptr<raster::CRasterImage> OpenRaster(const std::string& path, int& status,
                                                 const Invocation* invocation = nullptr,
                                                 bool rowsOnly = false);
int RasterInfo(const Invocation& invocation, const std::string& path);
int RasterConvert(const Invocation& invocation);
int RasterRender(const Invocation& invocation);
int Binarize(const Invocation& invocation);
// Draws the raster file's picture of `region` (image pixels) at `scale`
// under a VEC render into `dc`, whose pixel (0, 0) is the region's scaled
// top-left corner. kDone, or the failure status after saying why.
int DrawRasterUnder(const std::string& rasterPath, double scale, const RegionArg& region,
                    platform::Dc& dc);

// Vectorization (vectorize_command.cpp).
int Vectorize(const Invocation& invocation);

// The whole command line: dispatches by command and file kind.
int Run(int argc, char** argv);

}  // namespace cli
