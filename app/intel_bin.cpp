// The Intel/Bin driver and its parameter file.
#include "app/intel_bin.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dirs.h"
#include "platform/file_dialog.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/spawn.h"
#include "platform/string_table.h"
#include "raster/pcx_writer.h"
#include "raster/raster_factory.h"
#include "raster/rlc_codec.h"
#include "raster/tiff_writer.h"
#include "sifter/sifter_job.h"

namespace app {
namespace {

std::string& SettingsOverride() {
  static std::string dir;
  return dir;
}

void Show(unsigned id, platform::Icon icon = platform::Icon::Exclamation) {
  platform::AfxMessageBox(platform::LoadString(id), platform::Buttons::Ok, icon);
}

// Creates the settings directory and its parents (0700) when missing.
bool EnsureDir(const std::string& dir) {
  for (std::size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool WriteJobFile(const std::string& path,
                  const std::array<std::uint8_t, sifter::kBinCfgBytes>& bytes) {
  return platform::WriteFileAtomically(path, bytes);
}

// The job of this run: the settings file's first 92 bytes as they stand, or
// the magic and the defaults when it cannot be read in full (a run without
// one also leaves one with the defaults in the settings directory); then the
// screen point.
std::array<std::uint8_t, sifter::kBinCfgBytes> JobBytes(int screenX, int screenY) {
  std::array<std::uint8_t, sifter::kBinCfgBytes> bytes{};
  platform::UniqueFd fd = platform::OpenForReading(BinCfgPath());
  if (!fd || platform::ReadFull(fd.Get(), bytes.data(), bytes.size()) !=
                 static_cast<long long>(bytes.size())) {
    bytes = sifter::EncodeBinCfg(sifter::SifterParams::Defaults());
    if (!fd && EnsureDir(SettingsDir())) WriteJobFile(BinCfgPath(), bytes);
  }
  const auto x = static_cast<std::uint16_t>(static_cast<std::int16_t>(screenX));
  const auto y = static_cast<std::uint16_t>(static_cast<std::int16_t>(screenY));
  bytes[sifter::kBinCfgScreenPointOffset] = static_cast<std::uint8_t>(x);
  bytes[sifter::kBinCfgScreenPointOffset + 1] = static_cast<std::uint8_t>(x >> 8);
  bytes[sifter::kBinCfgScreenPointOffset + 2] = static_cast<std::uint8_t>(y);
  bytes[sifter::kBinCfgScreenPointOffset + 3] = static_cast<std::uint8_t>(y >> 8);
  return bytes;
}

std::string WithoutExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The resolution the result records: the document raster's (PCX its value,
// TIFF and JPEG rounded; RLC none).
double ResultResolution(const raster::CRasterImage& image) {
  return image.Kind() == raster::kRlcRaster ? 0.0
                                            : static_cast<double>(std::lround(image.Resolution()));
}

// The unscrambled result as 1-bit rows: 255 white, any other value black.
raster::RasterRowSource ResultRows(std::shared_ptr<const sifter::GrayPicture> result,
                                   double resolution) {
  raster::RasterRowSource source;
  source.width = result->width;
  source.height = result->height;
  source.bpp = 1;
  source.resolution = resolution;
  source.readRow = [result](std::uint32_t y, std::uint8_t* row) {
    const std::uint8_t* pixels = result->pixels.data() + std::size_t{y} * result->width;
    const std::size_t bytes = (std::size_t{result->width} + 7) / 8;
    std::memset(row, 0xFF, bytes);
    for (std::uint32_t x = 0; x < result->width; ++x)
      if (pixels[x] != 255) row[x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
    return true;
  };
  return source;
}

// Sifter's result, checked against the region: nullopt when there is none
// (nothing shown) or it is truncated or of another size ("Error while
// reading input file": it is not this run's result).
std::optional<sifter::GrayPicture> ReadResult(const std::string& resultPath,
                                              const PixelRegion& region) {
  std::optional<std::vector<std::uint8_t>> bytes = platform::ReadWholeFile(resultPath);
  if (!bytes) return std::nullopt;
  std::string why;
  std::optional<sifter::GrayPicture> result = sifter::DecodeResultMatrix(*bytes, &why);
  const std::uint32_t width = region.x1 - region.x0 + 1, height = region.y1 - region.y0 + 1;
  if (!result || result->width != width || result->height != height) {
    Show(platform::IDS_ERROR_READING_INPUT);
    return std::nullopt;
  }
  return result;
}

// The result written under a name from the Save dialog. The result is read
// before the dialog opens, so that no name is asked for a result that is not
// there.
std::optional<std::string> SaveResult(sifter::GrayPicture result, const raster::CRasterImage& image,
                                      const IntelBinJob& job) {
  platform::FileDialogRequest request;
  request.save = true;
  request.title = platform::LoadString(platform::IDS_SAVE_AS_TITLE);
  request.filter = IntelBinFilter();
  request.defaultExtension = "tif";
  request.initialName = WithoutExtension(job.documentPath);
  request.flags = platform::kOverwritePrompt | platform::kPathMustExist;
  std::optional<std::string> chosen = platform::ShowFileDialog(request);
  if (!chosen) return std::nullopt;
  // The document's own file stays as it is.
  if (strcasecmp(chosen->c_str(), job.documentPath.c_str()) == 0) return std::nullopt;
  const std::string extension = raster::RasterExtension(*chosen);
  if (extension != "pcx" && extension != "rlc" && extension != "tif") return std::nullopt;
  auto shared = std::make_shared<const sifter::GrayPicture>(std::move(result));
  const raster::RasterRowSource rows = ResultRows(shared, ResultResolution(image));
  raster::RasterWriteStatus status;
  if (extension == "pcx") {
    status = raster::WritePcxFile(*chosen, rows);
  } else if (extension == "rlc") {
    status = raster::WriteRlcFile(*chosen, rows);
  } else {
    status = raster::WriteTiffFile(*chosen, rows, raster::TiffWriterSettings());
  }
  if (status != raster::RasterWriteStatus::kDone) {
    raster::ShowWriteFailure(status);
    return std::nullopt;
  }
  return chosen;
}

}  // namespace

std::string SettingsDir() {
  if (!SettingsOverride().empty()) return platform::WithTrailingSlash(SettingsOverride());
  if (const char* dir = std::getenv("LUMO_SETTINGS_DIR"); dir && *dir)
    return platform::WithTrailingSlash(dir);
  std::string base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.config";
  }
  return platform::WithTrailingSlash(base) + "Marlow Tessera Works/LumoW32/";
}

void SetSettingsDir(std::string dir) { SettingsOverride() = std::move(dir); }

std::string BinCfgPath() { return SettingsDir() + sifter::kBinCfgName; }

const std::array<BinDefaultSet, 3>& BinDefaultSets() {
  static const std::array<BinDefaultSet, 3> sets = {{
      {"Good-quality images", platform::IDS_BIN_SET_GOOD, sifter::SifterParams::Defaults()},
      {"Medium-quality images", platform::IDS_BIN_SET_MEDIUM, sifter::SifterParams::Defaults()},
      {"Bad-quality images", platform::IDS_BIN_SET_BAD, sifter::SifterParams::Defaults()},
  }};
  return sets;
}

bool IntelBinAvailable(const raster::CRasterImage* image) {
  return image && image->Bpp() > 1 && platform::FileExists(platform::ProgramDir() + kSifterProgram);
}

int IntelBinOptionsCommand(const BinParamSheet& sheet) {
  std::optional<sifter::SifterParams> edited = sheet(sifter::ReadBinCfgOrDefaults(BinCfgPath()));
  if (!edited) return 0;
  if (!EnsureDir(SettingsDir())) return 0;
  return WriteJobFile(BinCfgPath(), sifter::EncodeBinCfg(edited->Clamped())) ? 1 : 0;
}

std::string IntelBinFilter() {
  std::string filter;
  for (auto [name, extension] : {std::pair{"PCX", "pcx"}, {"RLC", "rlc"}, {"TIFF", "tif"}})
    filter += std::string(name) + " files (*." + extension + ")|*." + extension + "|";
  return filter + "|";
}

std::optional<std::string> RunIntelBin(raster::CRasterImage& image, const IntelBinJob& job,
                                       const IntelBinHooks& hooks) {
  if (image.Bpp() != 4 && image.Bpp() != 8) return std::nullopt;
  std::optional<platform::WorkDir> work = platform::WorkDir::Create("intelbin-");
  if (!work || mkdir((work->Path() + "file").c_str(), 0700) != 0) {
    Show(platform::IDS_NO_DISK_SPACE);
    return std::nullopt;
  }
  const PixelRegion region =
      job.selection.value_or(PixelRegion{0, 0, image.Width() - 1, image.Height() - 1});
  if (hooks.showPreparing) hooks.showPreparing();
  const int matrixWritten = WriteMatrix(work->Path() + sifter::kGrayMatrixName, image, region);
  const bool jobWritten = matrixWritten == 1 && WriteJobFile(work->Path() + sifter::kBinCfgName,
                                                             JobBytes(job.screenX, job.screenY));
  if (hooks.hidePreparing) hooks.hidePreparing();
  if (matrixWritten != 1) return std::nullopt;  // the matrix writer showed its message
  if (!jobWritten) {
    Show(platform::IDS_NO_DISK_SPACE);
    return std::nullopt;
  }
  const platform::SpawnResult run =
      platform::SpawnAndWait(platform::ProgramDir() + kSifterProgram, {}, work->Path());
  if (!run.started) {
    Show(platform::IDS_BIN_LAUNCH_FAILED, platform::Icon::Information);
    return std::nullopt;
  }
  unlink((work->Path() + sifter::kGrayMatrixName).c_str());
  // A Sifter killed by a signal made no result, whatever it left.
  if (run.signaled) return std::nullopt;
  std::optional<sifter::GrayPicture> result =
      ReadResult(work->Path() + sifter::kResultMatrixName, region);
  if (!result) return std::nullopt;
  return SaveResult(std::move(*result), image, job);
}

}  // namespace app
