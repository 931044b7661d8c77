// The vectorization driver.
#include "app/vectorization.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/spawn.h"
#include "platform/string_table.h"
#include "raster/rlc_codec.h"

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

// The selection of a large image as a picture of its own: rows y0 … y1,
// columns x0 … x1 shifted to the left edge (1 bit per pixel).
raster::RasterRowSource SelectionSource(raster::CRasterImage& raster, const VectorizationJob& job) {
  raster::RasterRowSource source;
  source.width = static_cast<std::uint32_t>(job.x1 - job.x0 + 1);
  source.height = static_cast<std::uint32_t>(job.y1 - job.y0 + 1);
  source.bpp = 1;
  source.resolution = raster.Resolution();
  auto full = std::make_shared<std::vector<std::uint8_t>>(raster.RowBufferBytes() + 1);
  const auto x0 = static_cast<std::size_t>(job.x0);
  const auto y0 = static_cast<std::uint32_t>(job.y0);
  source.readRow = [&raster, full, x0, y0, width = source.width](std::uint32_t y,
                                                                 std::uint8_t* row) {
    if (raster.ReadRow(y0 + y, full->data()) != 1) return false;
    const std::size_t bytes = (width + 7) / 8;
    const std::size_t first = x0 / 8;
    const unsigned shift = x0 % 8;
    for (std::size_t i = 0; i < bytes; ++i) {
      const std::size_t at = first + i;
      unsigned high = (*full)[at];
      unsigned low = at + 1 < full->size() ? (*full)[at + 1] : 0xFFu;
      row[i] = static_cast<std::uint8_t>(((high << shift) | (low >> (8 - shift))) & 0xFFu);
    }
    // Pixels right of the selection in the last byte are white.
    if (width % 8 != 0) row[bytes - 1] |= static_cast<std::uint8_t>(0xFFu >> (width % 8));
    return true;
  };
  return source;
}

// Runs a converter to its end: kLoaded when it ended by itself and left its
// output; otherwise the user has been told why.
VectorizationOutcome RunConverter(const char* program, const std::string& workDir,
                                  const char* output) {
  const std::string path = platform::ProgramDir() + program;
  platform::SpawnResult result = platform::SpawnAndWait(path, {}, workDir);
  if (!result.started && result.startError == ENOENT) {
    // "error code 2" told nobody what was wrong.
    platform::AfxMessageBox(
        platform::FormatString(platform::IDS_CONVERTER_MISSING, program, path.c_str()),
        platform::Buttons::Ok, platform::Icon::Information);
    return VectorizationOutcome::kCannotStart;
  }
  if (!result.started) {
    platform::AfxMessageBox(
        platform::FormatString(platform::IDS_VECTORIZATION_FAILED, result.startError),
        platform::Buttons::Ok, platform::Icon::Information);
    return VectorizationOutcome::kCannotStart;
  }
  // A converter killed by a signal failed even if a file of the output's
  // name is there. One that ended with a failure status and no output did
  // not stop for the user (that ends with status 0): saying "interrupted"
  // then would hide a full disk.
  const bool produced = !result.signaled && platform::FileExists(workDir + output);
  if (!produced && result.exited && result.exitCode != 0) {
    platform::AfxMessageBox(
        platform::FormatString(platform::IDS_CONVERTER_FAILED, program, result.exitCode),
        platform::Buttons::Ok, platform::Icon::Information);
    return VectorizationOutcome::kInterrupted;
  }
  if (!produced) {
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
  // Beyond 16383 pixels the converters' and the VEC file's 16-bit values
  // wrap: lines moved or lost without a word. Refused before any work.
  const int selectionWidth = job.x1 - job.x0 + 1, selectionHeight = job.y1 - job.y0 + 1;
  if (selectionWidth > kMaxVecSide || selectionHeight > kMaxVecSide) {
    platform::AfxMessageBox(
        platform::FormatString(platform::IDS_SELECTION_TOO_LARGE, selectionWidth, selectionHeight),
        platform::Buttons::Ok, platform::Icon::Information);
    return VectorizationOutcome::kTooLarge;
  }
  const bool selectionOnly = raster.Width() > static_cast<std::uint32_t>(kMaxVecSide) ||
                             raster.Height() > static_cast<std::uint32_t>(kMaxVecSide);

  // Everything the run writes lives in this directory and goes with it.
  std::optional<platform::WorkDir> work = platform::WorkDir::Create("vectorize");
  if (!work) return VectorizationOutcome::kNotPrepared;
  const std::string& dir = work->Path();

  VectorizationJob converterJob = job;
  int jobHeight = static_cast<int>(raster.Height());
  if (selectionOnly) {
    converterJob.x0 = converterJob.y0 = 0;
    converterJob.x1 = selectionWidth - 1;
    converterJob.y1 = selectionHeight - 1;
    jobHeight = selectionHeight;
  }
  std::optional<std::array<std::uint8_t, kJobFileBytes>> jobFile =
      BuildJobFile(converterJob, dir + kRlcCopyName, jobHeight);
  // The job and the RLC copy go with the work directory: not flushed to the
  // disk, which only waited on it (a few milliseconds a file).
  if (!jobFile || !platform::WriteFileAtomically(dir + kJobFileName, *jobFile,
                                                 platform::Durability::kScratch)) {
    return VectorizationOutcome::kNotPrepared;
  }
  // An RLC raster copies its own records. Other rasters give their rows,
  // and a row that cannot be read (a scan opened for its rows only is
  // decoded here for the first time) is the scan's fault, not the work
  // directory's.
  if (raster.Kind() == raster::kRlcRaster && !selectionOnly) {
    if (raster.WriteRlc(dir + kRlcCopyName, job.doubleSize) != 1) {
      return VectorizationOutcome::kNotPrepared;
    }
  } else if (!selectionOnly && raster.Bpp() != 1) {
    return VectorizationOutcome::kNotPrepared;  // only a black-and-white raster has a copy
  } else {
    const raster::RasterWriteStatus copied = raster::WriteRlcFile(
        dir + kRlcCopyName, selectionOnly ? SelectionSource(raster, job) : raster.RowSource(),
        job.doubleSize, platform::Durability::kScratch);
    raster::ShowRlcWriteStatus(copied);
    if (copied == raster::RasterWriteStatus::kReadFailed) {
      return VectorizationOutcome::kUnreadableScan;
    }
    if (copied != raster::RasterWriteStatus::kDone) return VectorizationOutcome::kNotPrepared;
  }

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
    image.Load(selectionOnly ? selectionWidth : static_cast<int>(raster.Width()),
               selectionOnly ? selectionHeight : static_cast<int>(raster.Height()));
    outcome = VectorizationOutcome::kUnreadable;
  }
  image.SetResolution(ResultResolution(raster));
  image.SetModified(true);
  return outcome;
}

}  // namespace app
