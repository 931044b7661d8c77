// `lumo info`, `convert` and `render` for VEC files.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/message_line.h"
#include "platform/bitmap.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "vector/dxf_r2000.h"
#include "vector/svg_export.h"
#include "vector/vec_image.h"
#include "vector/vec_record.h"

namespace cli {
namespace {

// Gives the version as text for both forms of `info`; file versions other than 45 and 41 all read
// "old".
const char* VersionText(int version) {
  switch (version) {
    case 45:
      return "4.5";
    case 41:
      return "4.1";
    default:
      return "old";
  }
}

// Loads the VEC file `path`; prints the failure.
int LoadPath(const std::string& path, CVecImage& image) {
  // Lives across the load, so the failure path below can report through it.
  MessageLine messages;
  // Cleared first, so that a non-zero value after a failed load was set during that load and not
  // by some earlier call.
  errno = 0;
  if (image.Load(path) == 1) return kDone;
  // A file that cannot be opened fails without a message: say why.
  std::string reason = errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "";
  return messages.Fail("cannot open file" + reason, path);
}

// Reads positional[0] unchecked, so the callers verify the number of arguments first.
int LoadInput(const Invocation& invocation, CVecImage& image) {
  return LoadPath(invocation.positional[0], image);
}

}  // namespace

int VecInfo(const Invocation& invocation, const std::string& path) {
  CVecImage image;
  if (int status = LoadPath(path, image); status != kDone) return status;
  VecObjectCounts counts = image.CountObjects();
  // Solid regions and circles with a non-zero fill byte are solids, with a zero one holes.
  long long solids = 0, holes = 0;
  // Looks at raw records because the object counts do not tell solids from holes. The length test
  // keeps record[1] within the record; a shorter one counts as neither. A solid circle whose
  // second byte is 0 adds one hole, any other value one solid.
  image.ForEachPresent([&](vec::RecordRef, const std::uint8_t* record, std::size_t length) {
    std::uint8_t kind = vec::KindOf(record[0]);
    if (length >= 2 && (kind == vec::kSolidCircle || kind == 'p'))
      ++(record[1] != 0 ? solids : holes);
  });
  // The image is loaded by now, so a size that cannot be read is shown as 0 and does not fail the
  // command.
  const unsigned long long fileSize = platform::FileSize(path).value_or(0);
  if (invocation.Has("--json")) {
    // A resolution of 0 stays the JSON literal null, while the text form below prints it as 0 dpi.
    // The number goes into the JSON without quotes.
    char resolution[16] = "null";
    if (image.Resolution() != 0)
      std::snprintf(resolution, sizeof resolution, "%u", image.Resolution());
    std::printf(
        "{\"path\": %s, \"format\": \"VEC\", \"width\": %d, \"height\": %d, \"resolution\": %s, "
        "\"origin_x\": %d, \"origin_y\": %d, \"version\": \"%s\", \"circles\": %lld, "
        "\"polylines\": %lld, \"vertices\": %lld, \"arcs\": %lld, \"lines\": %lld, "
        "\"solids\": %lld, \"holes\": %lld, \"file_size\": %llu}\n",
        JsonString(path).c_str(), image.Width(), image.Height(), resolution, image.OriginX(),
        image.OriginY(), VersionText(image.FileVersion()), counts.circles, counts.polylines,
        counts.vertices, counts.arcs, counts.lines, solids, holes, fileSize);
    return kDone;
  }
  std::printf("%s: VEC image, version %s\n", path.c_str(), VersionText(image.FileVersion()));
  std::printf("  size        %d x %d pixels, %u dpi\n", image.Width(), image.Height(),
              image.Resolution());
  std::printf("  origin      %d, %d (VEC units)\n", image.OriginX(), image.OriginY());
  std::printf("  circles     %lld\n  polylines   %lld\n  vertices    %lld\n", counts.circles,
              counts.polylines, counts.vertices);
  std::printf("  arcs        %lld\n  lines       %lld\n", counts.arcs, counts.lines);
  std::printf("  solids      %lld\n  holes       %lld\n", solids, holes);
  std::printf("  file size   %llu bytes\n", fileSize);
  return kDone;
}

// Everything that can be judged from the arguments and the output folder is checked before the
// input is loaded, so a mistyped command fails without reading the drawing.
int VecConvert(const Invocation& invocation) {
  if (invocation.positional.size() != 2)
    return UsageError("convert takes an input and an output file");
  const std::string& output = invocation.positional[1];
  std::string extension = ExtensionOf(output);
  if (extension != "vec" && extension != "dxf" && extension != "svg")
    return UsageError("a VEC file converts to .vec, .dxf or .svg, not " + output);
  WarnInapplicable(invocation,
                   {"--compression", "--strip", "--inverted", "--quality", "--optimized", "--page"},
                   "raster files");
  if (int status = CheckExportOptions(invocation, {output}); status != kDone) return status;
  if (auto problem = UnwritableFolder(output)) return Fail(*problem);
  CVecImage image;
  if (int status = LoadInput(invocation, image); status != kDone) return status;
  return WriteDrawing(image, output, invocation);
}

// A bad value is an error even when no output would use it: `--dxf r14` with out.svg fails,
// whereas `--dxf r12` with out.svg only warns. With several outputs, the warning appears only if
// none has the matching extension.
int CheckExportOptions(const Invocation& invocation, const std::vector<std::string>& outputs) {
  auto dxf = invocation.Option("--dxf");
  if (dxf && *dxf != "r12" && *dxf != "r2000") return UsageError("--dxf takes r12 or r2000");
  auto style = invocation.Option("--svg-style");
  if (style && *style != "ink" && *style != "view")
    return UsageError("--svg-style takes ink or view");
  auto any = [&](const char* kind) {
    return std::any_of(outputs.begin(), outputs.end(),
                       [&](const std::string& path) { return ExtensionOf(path) == kind; });
  };
  if (!any("dxf")) WarnInapplicable(invocation, {"--dxf"}, "DXF outputs");
  if (!any("svg")) WarnInapplicable(invocation, {"--svg-style"}, "SVG outputs");
  return kDone;
}

// The caller chooses the style for a missing option: WriteDrawing passes Ink, VecRender passes
// View.
vec::SvgStyle SvgStyleOf(const Invocation& invocation, vec::SvgStyle fallback) {
  auto style = invocation.Option("--svg-style");
  if (!style) return fallback;
  return *style == "view" ? vec::SvgStyle::View : vec::SvgStyle::Ink;
}

// The extension selects the writer, and anything other than vec or dxf is written as SVG, so
// callers must have restricted the extension beforehand.
int WriteDrawing(CVecImage& image, const std::string& output, const Invocation& invocation) {
  const std::string extension = ExtensionOf(output);
  // A missing option compares unequal to "r2000", which makes R12 the default.
  const bool r2000 = invocation.Option("--dxf") == std::optional<std::string>("r2000");
  // The R12 layout is copied from its template; DXF 2000 is written whole.
  if (extension == "dxf" && !r2000 && !platform::FileExists(platform::ProgramDir() + "dxf.h"))
    return Fail("the DXF template dxf.h is missing from " + platform::ProgramDir());
  MessageLine messages;
  bool written = false;
  errno = 0;
  if (extension == "vec") {
    written = image.SaveToPath(output) == 1;
  } else if (extension == "dxf") {
    written = (r2000 ? vec::ExportDxfR2000(image, output) : image.ExportDxf(output)) == 1;
  } else {
    vec::SvgOptions options;
    options.style = SvgStyleOf(invocation, vec::SvgStyle::Ink);
    written = vec::ExportSvg(image, output, options) == 1;
  }
  if (written) return kDone;
  // Copied before any string is built, since later library calls may change errno.
  const int error = errno;
  std::string text = messages.Text();
  // The parts are joined only where present: a message M with a full disk gives "M (No space left
  // on device): out.vec", no message gives "(No space left on device): out.vec", and neither gives
  // "cannot write file: out.vec".
  if (error != 0) text += std::string(text.empty() ? "" : " ") + "(" + std::strerror(error) + ")";
  return Fail((text.empty() ? std::string("cannot write file") : text) + ": " + output);
}

namespace {

// The zoom factor table of the view: index n ≥ 0 magnifies by table[n],
// n < 0 reduces by table[−n].
constexpr int kZoomFactors[15] = {1, 2, 3, 4, 6, 8, 10, 12, 16, 20, 30, 40, 60, 80, 100};
constexpr double kDefaultFitPixels = 2000;
constexpr double kMaxOutputPixels = 30000;

// Both corners belong to the region, so its width is x1 − x0 + 1; scale is output pixels per image
// pixel.
struct RenderPlan {
  vec::SvgOptions::Region region;
  double scale = 1;
};

// The region (image pixels, y from the top, corners included) and scale of
// a render; the usage error is in `error` when there is none.
std::optional<RenderPlan> PlanRender(const Invocation& invocation, const CVecImage& image,
                                     std::string& error) {
  RenderPlan plan;
  // An image of width or height 0 gets a last coordinate of −1 here, which the emptiness test
  // further down catches.
  plan.region = {0, 0, image.Width() - 1, image.Height() - 1};
  if (auto text = invocation.Option("--region")) {
    auto region = ParseRegion(*text);
    if (!region) {
      error = "--region takes X0,Y0,X1,Y1";
      return std::nullopt;
    }
    // Clamps to the image: for 100 x 50 pixels, -10,20,200,60 becomes 0,20,99,49. A region wholly
    // to the right, such as 150,0,200,10, ends with x0 = 150 above x1 = 99 and is refused.
    plan.region = {std::max(region->x0, 0), std::max(region->y0, 0),
                   std::min(region->x1, image.Width() - 1),
                   std::min(region->y1, image.Height() - 1)};
    if (plan.region.x1 < plan.region.x0 || plan.region.y1 < plan.region.y0) {
      error = "the region lies outside the image";
      return std::nullopt;
    }
  }
  if (plan.region.x1 < plan.region.x0 || plan.region.y1 < plan.region.y0) {
    error = "the image is empty";
    return std::nullopt;
  }
  double width = plan.region.x1 - plan.region.x0 + 1;
  double height = plan.region.y1 - plan.region.y0 + 1;
  auto scale = invocation.Option("--scale");
  auto zoom = invocation.Option("--zoom");
  if (scale && zoom) {
    error = "give --scale or --zoom, not both";
    return std::nullopt;
  }
  if (scale) {
    auto value = ParseDouble(*scale);
    // Written as !(value > 0) so that a NaN, which fails every comparison, is refused too.
    if (!value || !(*value > 0) || *value > 100) {
      error = "--scale takes a number above 0, at most 100";
      return std::nullopt;
    }
    plan.scale = *value;
  } else if (zoom) {
    auto index = ParseInt(*zoom);
    if (!index || *index < -14 || *index > 14) {
      error = "--zoom takes an index from -14 to 14";
      return std::nullopt;
    }
    // Index 3 gives 4, index -3 gives 1/4 and index 0 gives 1. The range check above keeps the
    // subscript within the 15 entries.
    plan.scale = *index >= 0 ? kZoomFactors[*index] : 1.0 / kZoomFactors[-*index];
  } else {
    // Shrinks the longer side to 2000 pixels but never enlarges: 8000 x 5000 gives 0.25, 600 x 400
    // stays at 1.
    double fit = std::min(1.0, kDefaultFitPixels / std::max(width, height));
    plan.scale = fit;
    // A raster underneath draws at the view's zoom factors only: the
    // largest reduction of the table that fits.
    if (invocation.Option("--raster")) {
      // The factors ascend, so the first reciprocal not above fit is the largest that fits. A side
      // of 5000 gives fit 0.4; 1 and 1/2 are too large, 1/3 is taken. If none fits, the last one,
      // 1/100, remains.
      for (int factor : kZoomFactors) {
        plan.scale = 1.0 / factor;
        if (plan.scale <= fit) break;
      }
    }
  }
  // Checked for every way of choosing the scale, before a bitmap is allocated: 8000 pixels at
  // scale 4 would be 32000 and is refused.
  if (width * plan.scale > kMaxOutputPixels || height * plan.scale > kMaxOutputPixels) {
    error = "the rendered picture would exceed 30000 pixels on a side";
    return std::nullopt;
  }
  return plan;
}

}  // namespace

// The plan needs the image's size, so region and scale errors are reported only after loading,
// unlike those about the file names.
int VecRender(const Invocation& invocation) {
  if (invocation.positional.size() != 1) return UsageError("render takes one file");
  auto output = invocation.Option("-o");
  if (!output) return UsageError("render needs -o OUT.png or OUT.svg");
  std::string extension = ExtensionOf(*output);
  if (extension != "png" && extension != "svg")
    return UsageError("render writes .png or .svg, not " + *output);
  if (invocation.Option("--raster") && extension != "png")
    return UsageError("--raster draws into PNG only");
  CVecImage image;
  if (int status = LoadInput(invocation, image); status != kDone) return status;
  std::string error;
  std::optional<RenderPlan> plan = PlanRender(invocation, image, error);
  if (!plan) return UsageError(error);
  if (extension == "svg") {
    // A render draws as the view does: the editor's look unless asked otherwise.
    vec::SvgOptions options{plan->region, plan->scale, SvgStyleOf(invocation, vec::SvgStyle::View)};
    errno = 0;
    return vec::ExportSvg(image, *output, options) ? kDone : Fail(CannotWrite(*output));
  }
  // The same drawing code as the view's paint, into a white picture whose
  // top-left pixel is the region's top-left corner.
  double width = plan->region.x1 - plan->region.x0 + 1;
  double height = plan->region.y1 - plan->region.y0 + 1;
  // Sides are rounded to the nearest pixel and kept at 1 or more: 30 pixels at scale 0.01 would
  // otherwise round to 0.
  platform::Bitmap bitmap(std::max(1, static_cast<int>(std::floor(width * plan->scale + 0.5))),
                          std::max(1, static_cast<int>(std::floor(height * plan->scale + 0.5))),
                          platform::kWhite);
  {
    // The enclosing block destroys the drawing context before SavePicture gets the bitmap.
    std::unique_ptr<platform::Dc> picture = OpenPictureDc(bitmap);
    if (!picture) return kFailed;
    platform::Dc& dc = *picture;
    // Shifts the drawing so that the region's corner lands on pixel 0: x0 = 101 at scale 0.5 is
    // 50.5, rounded to 51, so the origin is −51.
    int originX = -static_cast<int>(std::floor(plan->region.x0 * plan->scale + 0.5));
    int originY = -static_cast<int>(std::floor(plan->region.y0 * plan->scale + 0.5));
    // The raster is drawn first so that the vectors lie on top of it; if it fails, no picture is
    // saved.
    if (auto raster = invocation.Option("--raster")) {
      RegionArg region{plan->region.x0, plan->region.y0, plan->region.x1, plan->region.y1};
      if (int status = DrawRasterUnder(*raster, plan->scale, region, dc); status != kDone)
        return status;
    }
    image.DrawAll(dc, originX, originY, plan->scale, {0, 0, bitmap.Width(), bitmap.Height()});
  }
  return SavePicture(bitmap, *output);
}

}  // namespace cli
