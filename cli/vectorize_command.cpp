// `lumo vectorize`: the Vectorize command's driver on a file. A grayscale
// scan is first binarized with the threshold into a temporary Group 4 TIFF;
// the result is written by the output's extension.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/vectorization.h"
#include "cli/adaptive.h"
#include "cli/commands.h"
#include "cli/message_line.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "raster/binarize.h"
#include "raster/raster_factory.h"
#include "vector/svg_export.h"
#include "vector/vec_image.h"

namespace cli {
namespace {}  // namespace

int Vectorize(const Invocation& invocation) {
  if (invocation.positional.size() != 1) return UsageError("vectorize takes one input file");
  const std::string& input = invocation.positional[0];
  std::optional<std::string> output = invocation.Option("-o");
  if (!output) return UsageError("vectorize needs -o OUTPUT");
  const std::string extension = ExtensionOf(*output);
  if (extension != "vec" && extension != "dxf" && extension != "svg") {
    return UsageError("the output must end in .vec, .dxf or .svg: " + *output);
  }
  int threshold = 128;
  if (std::optional<std::string> text = invocation.Option("--threshold")) {
    std::optional<int> value = ParseInt(*text);
    if (!value || *value <= 0 || *value >= 255) return UsageError("--threshold takes 1 … 254");
    threshold = *value;
  }
  std::optional<RegionArg> region;
  if (std::optional<std::string> text = invocation.Option("--region")) {
    region = ParseRegion(*text);
    if (!region) return UsageError("--region takes X0,Y0,X1,Y1");
  }
  const bool doubleSize = invocation.Has("--double-size");

  if (int checked = CheckExportOptions(invocation, {*output}); checked != kDone) return checked;
  if (auto problem = UnwritableFolder(*output)) return Fail(*problem);
  if (!platform::EnsureTmpDir()) {
    return Fail("the temporary directory " + platform::TmpDir() +
                " is not a directory of this user with mode 0700; not using it");
  }
  int status = kDone;
  // The scan is only read row by row, for the RLC copy or the binarization:
  // no reduced copies for a view, and a TIFF is decoded once.
  std::unique_ptr<raster::CRasterImage> scan = OpenRaster(input, status, &invocation, true);
  if (!scan) return status;

  unsigned dpi = 0;  // none given
  if (auto text = invocation.Option("--dpi")) {
    auto value = ParseInt(*text);
    if (!value || *value < 1 || *value > 65535) return UsageError("--dpi takes 1 to 65535");
    dpi = static_cast<unsigned>(*value);
  }
  // Said aloud: an RLC scan records no resolution, and the threshold means
  // nothing to a scan that is black and white already.
  if (scan->Kind() == raster::kRlcRaster && dpi == 0) {
    Warn(input + " records no resolution; the result gets 300 dpi (--dpi N gives another)");
  } else if (scan->Kind() != raster::kRlcRaster && dpi != 0) {
    Warn("--dpi applies to scans that record no resolution; " + input + " records " +
         std::to_string(app::ResultResolution(*scan)) + " dpi, which the result keeps");
    dpi = 0;
  }
  if (scan->Bpp() == 1) {
    WarnInapplicable(invocation, {"--threshold", "--adaptive", "--params"}, "grayscale scans");
  }
  std::optional<AdaptiveChoice> adaptive = AdaptiveOptions(invocation, status);
  if (!adaptive) return status;

  // A grayscale scan is binarized first; the temporary TIFF goes with its
  // work directory.
  std::optional<platform::WorkDir> binarized;
  if (scan->Bpp() != 1) {
    binarized = platform::WorkDir::Create("binarize-");
    if (!binarized) return Fail("cannot create a temporary directory in " + platform::TmpDir());
    const std::string tiff = binarized->Path() + "binarized.tif";
    MessageLine messages;
    const int binarizedOk =
        adaptive->adaptive
            ? sifter::SiftToTiff(*scan, tiff, adaptive->params)
            : raster::BinarizeToTiff(*scan, tiff, static_cast<std::uint8_t>(threshold));
    if (binarizedOk != 1) {
      return messages.Fail("cannot binarize", input);
    }
    scan = raster::CreateRasterImage("tif");
    scan->SetRowsOnly(true);
    if (scan->Open(tiff) != 1) return messages.Fail("cannot read the binarized image", input);
  }

  const int width = static_cast<int>(scan->Width());
  const int height = static_cast<int>(scan->Height());
  app::VectorizationJob job;
  job.x0 = 0;
  job.y0 = 0;
  job.x1 = width - 1;
  job.y1 = height - 1;
  if (region) {
    // Clamped to the image, as a selection can only be.
    job.x0 = std::max(0, region->x0);
    job.y0 = std::max(0, region->y0);
    job.x1 = std::min(width - 1, region->x1);
    job.y1 = std::min(height - 1, region->y1);
    if (job.x0 > job.x1 || job.y0 > job.y1) return UsageError("--region lies outside the image");
  }
  job.doubleSize = doubleSize;
  // No view to stand over: the converters' small window goes to the top-left
  // corner of the screen.
  job.screenX = 108;
  job.screenY = 24;

  CVecImage image;
  MessageLine messages;
  app::VectorizationOutcome outcome = app::RunVectorization(*scan, job, image);
  if (outcome == app::VectorizationOutcome::kTooLarge) {
    return Fail(messages.Text() +
                " Vectorize it a part at a time with --region X0,Y0,X1,Y1: " + input);
  }
  if (outcome == app::VectorizationOutcome::kUnreadableScan) {
    return messages.Fail("cannot read the scan", input);
  }
  if (outcome == app::VectorizationOutcome::kNotPrepared && !messages.Text().empty()) {
    // The copy for Tracer goes to the temporary directory: a full disk there
    // is not the input's fault.
    return Fail(messages.Text() + " (writing the copy for the vectorization into " +
                platform::TmpDir() + "): " + input);
  }
  if (outcome != app::VectorizationOutcome::kLoaded)
    return messages.Fail("vectorization failed", input);

  if (dpi != 0) image.SetResolution(dpi);
  return WriteDrawing(image, *output, invocation);
}

}  // namespace cli
