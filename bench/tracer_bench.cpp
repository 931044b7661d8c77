// Speed of the tracer's per-tile work: loading a tile from an RLC file and
// running every stage on it, for a tile of lines, circles and a blob; and
// the fixed cost of starting Tracer and Chainer on an empty 16 x 16 image
// without a display, as a batch run on a server starts them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "converters/tracer/rlc_source.h"
#include "converters/tracer/tile_engine.h"
#include "platform/files.h"
#include "platform/spawn.h"

namespace {

// A drawing of one tile's size: a grid of lines of 1 to 6 pixels, rings
// and a filled square, y counted upwards as in the tile.
void Draw(tracer::TileBitmap& b) {
  b.Clear();
  for (int k = 0; k < 12; ++k) {
    const int w = 1 + k % 6;
    const int x = 20 + 40 * k;
    for (int y = 10; y < 470; ++y) b.FillRun(y, x, x + w - 1, true);
    const int yRow = 20 + 38 * k;
    b.FillRun(yRow, 10, 500, true);
  }
  for (int r = 20; r <= 60; r += 20) {
    for (double a = 0; a < 6.2832; a += 0.002) {
      int x = 300 + int(std::lround(r * std::cos(a))), y = 240 + int(std::lround(r * std::sin(a)));
      b.FillRun(y, x - 1, x + 1, true);
    }
  }
  for (int y = 400; y < 440; ++y) b.FillRun(y, 100, 140, true);
}

void BM_TileStages(benchmark::State& state) {
  auto engine = std::make_unique<tracer::TileEngine>();
  tracer::TileBitmap drawing;
  Draw(drawing);
  for (auto _ : state) {
    engine->Work().CopyFrom(drawing);
    engine->BeginTile();
    engine->SetTileEdges(true, true, true, true);
    engine->RunStages();
    benchmark::DoNotOptimize(engine->Current().Used());
  }
}
BENCHMARK(BM_TileStages)->Unit(benchmark::kMillisecond);

void BM_LoadTile(benchmark::State& state) {
  // A 4096 x 4096 RLC file of vertical lines every 8 columns.
  const int size = 4096;
  std::vector<std::uint8_t> file = {std::uint8_t(size >> 8), std::uint8_t(size & 0xFF),
                                    std::uint8_t(size >> 8), std::uint8_t(size & 0xFF)};
  for (int y = 0; y < size; ++y) {
    const int runs = size / 8;
    file.push_back(std::uint8_t(runs >> 8));
    file.push_back(std::uint8_t(runs & 0xFF));
    for (int r = 0; r < runs; ++r) {
      const int a = 8 * r, b = a + 1;
      for (int v : {a, b}) {
        file.push_back(std::uint8_t(v >> 8));
        file.push_back(std::uint8_t(v & 0xFF));
      }
    }
  }
  char dir[] = "/tmp/tracer-bench-XXXXXX";
  if (!mkdtemp(dir)) return;
  const std::string path = std::string(dir) + "/t.rlc";
  platform::WriteFileAtomically(path, file);
  tracer::RlcSource source;
  source.Open(path);
  source.BuildRowIndex(size, size);
  auto bitmap = std::make_unique<tracer::TileBitmap>();
  int tile = 0;
  for (auto _ : state) {
    const int left = (tile % 9) * tracer::kTileStepX,
              top = size - (tile / 9 % 9) * tracer::kTileStepY;
    source.LoadTile(*bitmap, left, top, size, 0);
    ++tile;
    benchmark::DoNotOptimize(bitmap->Data());
  }
  ::unlink(path.c_str());
  ::rmdir(dir);
}
BENCHMARK(BM_LoadTile)->Unit(benchmark::kMicrosecond);

// Tracer (0) or Chainer (1), started from the folder of this benchmark on an
// empty 16 x 16 image with a job for the whole of it. Chainer reads the
// rrr.vrt that one Tracer run wrote before the timing.
void BM_StartWithoutDisplay(benchmark::State& state) {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(name);
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  char dir[] = "/tmp/tracer-bench-XXXXXX";
  if (error || !mkdtemp(dir)) {
    state.SkipWithError("no work folder");
    return;
  }
  std::vector<std::uint8_t> rlc = {0, 16, 0, 16};
  rlc.resize(4 + 2 * 16, 0);  // sixteen rows without a run
  std::vector<std::uint8_t> job(1024, 0);
  const std::string name = "$$$.rlc";
  std::copy(name.begin(), name.end(), job.begin());
  job[256 + 4] = 15;  // left 0, bottom 0, right 15, top 15
  job[256 + 6] = 15;
  platform::WriteFileAtomically(std::string(dir) + "/$$$.rlc", rlc);
  platform::WriteFileAtomically(std::string(dir) + "/vec_cfg.$$$", job);
  const std::string tracer = (folder / "Tracer").string();
  const std::string program = state.range(0) == 0 ? tracer : (folder / "Chainer").string();
  if (!platform::SpawnAndWait(tracer, {}, dir).exited) state.SkipWithError("Tracer did not run");
  for (auto _ : state) {
    const platform::SpawnResult result = platform::SpawnAndWait(program, {}, dir);
    if (!result.exited || result.exitCode < 0) state.SkipWithError("the program did not run");
  }
  std::filesystem::remove_all(dir, error);
}
BENCHMARK(BM_StartWithoutDisplay)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
