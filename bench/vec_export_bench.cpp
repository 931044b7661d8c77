// Exports of a VEC image: the R12 and DXF 2000 drawings and both SVG styles
// of the 200,000-object plan, and the cutting of fills by their holes on
// drawings made of nothing else (a grid of n regions, each with a hole).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/vec_bench_image.h"
#include "platform/dirs.h"
#include "vector/dxf_r2000.h"
#include "vector/export_geometry.h"
#include "vector/svg_export.h"

namespace {

std::string OutputPath(const char* name) {
  const char* base = std::getenv("TMPDIR");
  return std::string(base && *base ? base : "/tmp") + "/lumo-export-bench-" +
         std::to_string(getpid()) + "-" + name;
}

void BM_ExportDxfR12(benchmark::State& state) {
  std::string path = OutputPath("r12.dxf");
  for (auto _ : state)
    if (!vecbench::Image().ExportDxf(path))
      state.SkipWithError("export failed (dxf.h beside the program?)");
  unlink(path.c_str());
}
BENCHMARK(BM_ExportDxfR12)->Unit(benchmark::kMillisecond);

void BM_ExportDxfR2000(benchmark::State& state) {
  std::string path = OutputPath("r2000.dxf");
  for (auto _ : state)
    if (!vec::ExportDxfR2000(vecbench::Image(), path)) state.SkipWithError("export failed");
  unlink(path.c_str());
}
BENCHMARK(BM_ExportDxfR2000)->Unit(benchmark::kMillisecond);

void BM_SvgDocument(benchmark::State& state) {
  vec::SvgOptions options;
  options.style = state.range(0) == 0 ? vec::SvgStyle::Ink : vec::SvgStyle::View;
  for (auto _ : state) benchmark::DoNotOptimize(vec::SvgDocument(vecbench::Image(), options));
  state.SetLabel(state.range(0) == 0 ? "ink" : "view");
}
BENCHMARK(BM_SvgDocument)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// n square regions, each with a square hole in its middle, on a grid.
void BM_PlanFills(benchmark::State& state) {
  int side = static_cast<int>(state.range(0));
  CVecImage image;
  if (!image.Load(16000, 16000)) std::abort();
  vec::RecordBuilder builder;
  for (int gx = 0; gx < side; ++gx) {
    for (int gy = 0; gy < side; ++gy) {
      int x = gx * 40;
      int y = gy * 40;
      builder.Region(2)
          .Start(x, y)
          .Line(x + 30, y)
          .Line(x + 30, y + 30)
          .Line(x, y + 30)
          .Line(x, y)
          .End();
      builder.Region(0)
          .Start(x + 10, y + 10)
          .Line(x + 20, y + 10)
          .Line(x + 20, y + 20)
          .Line(x + 10, y + 20)
          .Line(x + 10, y + 10)
          .End();
    }
  }
  std::vector<std::uint8_t> body = builder.Take();
  for (std::size_t at = 0; at < body.size();) {
    std::size_t length = vec::RecordLength(body.data() + at);
    if (!image.BeginEdit(1, 0, length)) std::abort();
    image.AppendRecord(std::span(body.data() + at, length));
    image.EndEdit();
    at += length;
  }
  for (auto _ : state) benchmark::DoNotOptimize(vec::PlanFills(image));
  state.SetItemsProcessed(state.iterations() * side * side);
  state.SetLabel(std::to_string(side * side) + " fills, as many holes");
}
BENCHMARK(BM_PlanFills)->Arg(40)->Arg(80)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
