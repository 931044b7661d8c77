// Opening an A0 sheet (10000 x 14000 pixels, 300 dpi, line drawing) as a
// 1-bit Group 4 TIFF and as an 8-bit grayscale JPEG, each against decoding
// the same file once with libtiff's or libjpeg's own tool in the same run
// (goal: opening takes at most 1.5 times that decode); and the peak resident
// memory of a process that opens the 1-bit sheet (goal: under 100 MB, since
// the full image is never held in memory).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dirs.h"
#include "platform/messages.h"
#include "raster/jpeg_image.h"
#include "raster/jpeg_writer.h"
#include "raster/tiff_image.h"
#include "raster/tiff_writer.h"

extern char** environ;

namespace {

constexpr std::uint32_t kWidth = 10000;
constexpr std::uint32_t kHeight = 14000;

// A drawing sheet: a frame, a 5 mm grid of thin lines, thick outlines, circles
// and hatching, the way scanned mechanical drawings look. `gray` gives the
// ink and paper levels of the 8-bit version.
bool InkAt(std::uint32_t x, std::uint32_t y) {
  if (x < 40 || y < 40 || x >= kWidth - 40 || y >= kHeight - 40) return x % 3 == 0;
  if (x % 59 < 2 || y % 59 < 2) return true;
  if ((x > 2000 && x < 8000 && (y % 1000) < 9) || (y > 3000 && y < 11000 && (x % 1500) < 9))
    return true;
  long dx = static_cast<long>(x % 2500) - 1250;
  long dy = static_cast<long>(y % 2500) - 1250;
  long d = dx * dx + dy * dy;
  if (d > 700 * 700 && d < 706 * 706) return true;
  return y > 9000 && y < 12000 && x > 6000 && x < 9000 && (x + y) % 40 < 3;
}

// The sheets and the tools' output live in a private folder, removed at the end.
const std::string& BenchFolder() {
  static const std::string folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/raster-formats-bench-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
  }();
  return folder;
}

std::string FolderFor(const char* name) { return BenchFolder() + name; }

raster::RasterRowSource Sheet(int bpp) {
  raster::RasterRowSource source;
  source.width = kWidth;
  source.height = kHeight;
  source.bpp = bpp;
  source.resolution = 300.0;
  source.readRow = [bpp](std::uint32_t y, std::uint8_t* row) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      bool ink = InkAt(x, y);
      if (bpp == 8) {
        row[x] = static_cast<std::uint8_t>(ink ? 20 + (x * 7 + y) % 30 : 235 + (x ^ y) % 12);
      } else if (x % 8 == 0) {
        row[x / 8] = ink ? 0x7F : 0xFF;
      } else if (ink) {
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
      }
    }
    return true;
  };
  return source;
}

const std::string& G4Sheet() {
  static const std::string path = [] {
    std::string file = FolderFor("sheet_g4.tif");
    raster::WriteTiffFile(file, Sheet(1), {raster::TiffCompressionChoice::kG4, 1, false});
    return file;
  }();
  return path;
}

const std::string& JpegSheet() {
  static const std::string path = [] {
    std::string file = FolderFor("sheet.jpg");
    raster::WriteJpegFile(file, Sheet(8), {75, false});
    return file;
  }();
  return path;
}

// Runs a tool with its output thrown away; the seconds it took, or −1.
double TimeTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  if (started != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration decodes the file once with the tool and opens it once here
// (only the opening is the benchmark's time); the ratio of the two sums,
// interleaved so that both see the same machine load, is reported.
template <typename Image>
void OpenAgainstTool(benchmark::State& state, const std::string& path,
                     const std::vector<std::string>& tool) {
  platform::ScriptedResponder quiet;
  double toolSeconds = 0;
  double openSeconds = 0;
  for (auto _ : state) {
    double toolRun = TimeTool(tool);
    if (toolRun < 0) {
      state.SkipWithError((tool[0] + " is not available").c_str());
      return;
    }
    toolSeconds += toolRun;
    auto start = std::chrono::steady_clock::now();
    Image image;
    if (image.Open(path) != 1) {
      state.SkipWithError("cannot open the sheet");
      return;
    }
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    openSeconds += elapsed;
    state.SetIterationTime(elapsed);
  }
  state.counters["tool_s"] = toolSeconds / static_cast<double>(state.iterations());
  state.counters["open_per_tool"] = openSeconds / toolSeconds;
}

void BM_OpenG4SheetVsTiffcp(benchmark::State& state) {
  OpenAgainstTool<raster::CTiffImage>(
      state, G4Sheet(), {"tiffcp", "-c", "none", G4Sheet(), FolderFor("tiffcp_out.tif")});
}
BENCHMARK(BM_OpenG4SheetVsTiffcp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenJpegSheetVsDjpeg(benchmark::State& state) {
  OpenAgainstTool<raster::CJpegImage>(
      state, JpegSheet(), {"djpeg", "-pnm", "-outfile", FolderFor("djpeg_out.pgm"), JpegSheet()});
}
BENCHMARK(BM_OpenJpegSheetVsDjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The peak resident memory of a fresh process (this program started again
// with --open-tiff) that opens the 1-bit sheet, from its resource usage.
void BM_PeakMemoryOpeningG4Sheet(benchmark::State& state) {
  const std::string& path = G4Sheet();
  double peakMegabytes = 0;
  for (auto _ : state) {
    std::string self = "/proc/self/exe";
    std::string flag = "--open-tiff";
    char* argv[] = {self.data(), flag.data(), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    int status = 0;
    rusage usage{};
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0 ||
        wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the opening process failed");
      return;
    }
    peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KB
  }
  state.counters["peak_rss_MB"] = peakMegabytes;
}
BENCHMARK(BM_PeakMemoryOpeningG4Sheet)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--open-tiff") {
    platform::ScriptedResponder quiet;
    raster::CTiffImage image;
    return image.Open(argv[2]) == 1 ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!BenchFolder().empty()) platform::RemoveTree(BenchFolder());
  return 0;
}
