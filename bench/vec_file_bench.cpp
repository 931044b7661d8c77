// Speed of the VEC file: loading (read, unscramble, validate every record)
// and writing (compact, scramble, write) an image of 1,000,000 records, and
// the key stream alone. Figures are bytes of body per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "vector/key_stream.h"
#include "vector/vec_image.h"

namespace {

// The records fall into four kinds by index, so the image holds 500,000 straight polylines,
// 250,000 polylines with arcs and 250,000 circles.
constexpr int kRecords = 1'000'000;

// A body of straight polylines, polylines with arcs and circles, as a
// vectorization result holds them.
std::vector<std::uint8_t> MakeBody() {
  vec::RecordBuilder builder;
  for (int i = 0; i < kRecords; ++i) {
    // x runs through 30,000 values before y moves on by 20: record 65,000 starts at x 5000, y 40,
    // and the last one at x 9999, y 660.
    int x = i % 30000, y = (i / 30000) * 20;
    switch (i % 4) {
      case 0:
      case 1:
        // The first argument runs from 2 to 10 with the index, so neighbouring records differ.
        builder.Polyline(2 + i % 9).Start(x, y).Line(x + 40, y + 3).End();
        break;
      case 2:
        builder.Polyline(4)
            .Start(x, y)
            .Line(x + 10, y)
            .Bulge(4142, x + 20, y + 10)
            .ArcByCentre(false, x + 20, y + 20, x + 10, y + 20)
            .End();
        break;
      default:
        builder.Circle(2, 15 + i % 50, x, y);
        break;
    }
  }
  return builder.Take();
}

struct Fixture {
  std::string dir;
  std::string path;
  // Size of the body alone, without the 256 bytes of header, so that the figures per second count
  // only record data.
  std::size_t bodyBytes = 0;
  Fixture() {
    const char* base = std::getenv("TMPDIR");
    dir = std::string(base && *base ? base : "/tmp") + "/lumo-vec-bench-XXXXXX";
    // mkdtemp replaces the X's inside the string itself, so `path` can be built from `dir` only
    // after this call.
    if (!mkdtemp(dir.data())) std::abort();
    path = dir + "/million.vec";
    std::vector<std::uint8_t> body = MakeBody();
    // Taken before the body is joined to the header in `file`.
    bodyBytes = body.size();
    // The header is 256 zero bytes in which a few fields are set; the body follows directly at
    // offset 256.
    std::vector<std::uint8_t> file(256, 0);
    const char magic[] = "Lumo 4.5";
    // Copies the eight characters without the terminating zero of the array.
    std::copy(magic, magic + 8, file.begin());
    vec::WriteU16(file.data() + 20, 16000);
    vec::WriteU16(file.data() + 22, 16000);
    vec::WriteU16(file.data() + 24, 300);
    // Works in place, so the body must be scrambled before it is appended; the header stays plain.
    vec::ScrambleBody(body);
    file.insert(file.end(), body.begin(), body.end());
    if (!platform::WriteFileAtomically(path, file)) std::abort();
  }
  ~Fixture() {
    // rmdir removes only an empty folder, so both files go first. If no write benchmark ran, there
    // is no out.vec and its unlink simply fails.
    unlink(path.c_str());
    unlink((dir + "/out.vec").c_str());
    rmdir(dir.c_str());
  }
};

Fixture& Shared() {
  // Built by the first benchmark that asks for it and kept for the later ones. A run filtered to
  // BM_KeyStream never writes the million-record file.
  static Fixture fixture;
  return fixture;
}

void BM_LoadVec(benchmark::State& state) {
  Fixture& fixture = Shared();
  for (auto _ : state) {
    // A new image in each pass, so no load finds the records of the one before; its construction
    // and destruction are timed too.
    CVecImage image;
    if (!image.Load(fixture.path)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(image.ChunkUsed(0));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.bodyBytes));
}
BENCHMARK(BM_LoadVec)->Unit(benchmark::kMillisecond);

void BM_WriteVec(benchmark::State& state) {
  Fixture& fixture = Shared();
  CVecImage image;
  // The load stands outside the loop, so only opening and writing the output is timed.
  if (!image.Load(fixture.path)) std::abort();
  std::string out = fixture.dir + "/out.vec";
  for (auto _ : state) {
    platform::UniqueFd fd(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!image.WriteVec(fd.Get())) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.bodyBytes));
}
BENCHMARK(BM_WriteVec)->Unit(benchmark::kMillisecond);

// Save as the editor does it: a temporary file renamed over the old one
// after fsync, then the image reloaded from it.
void BM_SaveToPath(benchmark::State& state) {
  Fixture& fixture = Shared();
  CVecImage image;
  if (!image.Load(fixture.path)) std::abort();
  std::string out = fixture.dir + "/out.vec";
  for (auto _ : state) {
    if (!image.SaveToPath(out)) state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture.bodyBytes));
}
BENCHMARK(BM_SaveToPath)->Unit(benchmark::kMillisecond);

void BM_KeyStream(benchmark::State& state) {
  // 1 << 24 makes 16,777,216 bytes. The buffer is scrambled in place, so each pass works on the
  // result of the previous one and no copying is timed.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    vec::ScrambleBody(bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_KeyStream)->Arg(1 << 24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
