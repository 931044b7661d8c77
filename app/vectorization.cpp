// The vectorization driver.
#include "app/vectorization.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/spawn.h"
#include "platform/string_table.h"

namespace app {
namespace {

constexpr char kRawVectorName[] = "rrr.vrt";
constexpr char kResultName[] = "rrr.vec";
constexpr std::size_t kPathField = 256;

void Put16(std::array<std::uint8_t, kJobFileBytes>& bytes, std::size_t at, int value) {
  auto word = static_cast<std::uint16_t>(value);
  bytes[at] = static_cast<std::uint8_t>(word);
  bytes[at + 1] = static_cast<std::uint8_t>(word >> 8);
}

// Runs a converter to its end: kLoaded when it ended by itself and left its
// output; otherwise the user has been told why.
VectorizationOutcome RunConverter(const char* program, const std::string& workDir,
                                  const char* output) {
  platform::SpawnResult result =
      platform::SpawnAndWait(platform::ProgramDir() + program, {}, workDir);
  if (!result.started) {
    platform::AfxMessageBox(
        platform::FormatString(platform::IDS_VECTORIZATION_FAILED, result.startError),
        platform::Buttons::Ok, platform::Icon::Information);
    return VectorizationOutcome::kCannotStart;
  }
  // Its exit code tells nothing; a converter killed by a signal failed even
  // if a file of the output's name is there.
  if (result.signaled || !platform::FileExists(workDir + output)) {
    platform::AfxMessageBox(platform::LoadString(platform::IDS_VECTORIZATION_INTERRUPTED),
                            platform::Buttons::Ok, platform::Icon::Information);
    return VectorizationOutcome::kInterrupted;
  }
  return VectorizationOutcome::kLoaded;
}

}  // namespace

std::optional<std::array<std::uint8_t, kJobFileBytes>> BuildJobFile(const VectorizationJob& job,
                                                                    const std::string& rlcPath,
                                                                    int imageHeight) {
  if (rlcPath.size() >= kPathField) return std::nullopt;
  std::array<std::uint8_t, kJobFileBytes> bytes{};
  std::copy(rlcPath.begin(), rlcPath.end(), bytes.begin());
  Put16(bytes, 256, job.x0);
  Put16(bytes, 258, imageHeight - 1 - job.y1);
  Put16(bytes, 260, job.x1);
  Put16(bytes, 262, imageHeight - 1 - job.y0);
  bytes[265] = job.doubleSize ? 1 : 0;
  Put16(bytes, 266, job.screenX);
  Put16(bytes, 268, job.screenY);
  return bytes;
}

unsigned ResultResolution(const raster::CRasterImage& raster) {
  if (raster.Kind() == raster::kRlcRaster) return 300;
  double rounded = std::floor(raster.Resolution() + 0.5);
  return rounded > 0 && rounded < 65536 ? static_cast<unsigned>(rounded) : 300;
}

VectorizationOutcome RunVectorization(raster::CRasterImage& raster, const VectorizationJob& job,
                                      CVecImage& image) {
  // Everything the run writes lives in this directory and goes with it.
  std::optional<platform::WorkDir> work = platform::WorkDir::Create("vectorize-");
  if (!work) return VectorizationOutcome::kNotPrepared;
  const std::string& dir = work->Path();

  std::optional<std::array<std::uint8_t, kJobFileBytes>> jobFile =
      BuildJobFile(job, dir + kRlcCopyName, static_cast<int>(raster.Height()));
  if (!jobFile || !platform::WriteFileAtomically(dir + kJobFileName, *jobFile)) {
    return VectorizationOutcome::kNotPrepared;
  }
  if (raster.WriteRlc(dir + kRlcCopyName, job.doubleSize) != 1)
    return VectorizationOutcome::kNotPrepared;

  for (const auto& [program, output] :
       {std::pair{kTracerProgram, kRawVectorName}, std::pair{kChainerProgram, kResultName}}) {
    VectorizationOutcome ran = RunConverter(program, dir, output);
    if (ran != VectorizationOutcome::kLoaded) return ran;
  }

  std::optional<std::vector<std::uint8_t>> result = platform::ReadWholeFile(dir + kResultName);
  if (!result) return VectorizationOutcome::kNotPrepared;
  VectorizationOutcome outcome = VectorizationOutcome::kLoaded;
  // An empty path: the result is an untitled VEC image.
  if (image.LoadBytes(*result, std::string()) != 1) {
    image.FreeContents();
    image.Load(static_cast<int>(raster.Width()), static_cast<int>(raster.Height()));
    outcome = VectorizationOutcome::kUnreadable;
  }
  image.SetResolution(ResultResolution(raster));
  image.SetModified(true);
  return outcome;
}

}  // namespace app
