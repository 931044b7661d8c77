// Chainer's conversion speed: a raw vector file of 100,000 strokes of 50 to
// 500 points each, converted into the VEC body on one core. kind:4 mixes
// straight strokes, polylines with corners, arcs and rings in turn (the main
// figure); kinds 0 … 3 take each alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "converters/chainer/chainer.h"
#include "converters/frame/raw_vector_file.h"

namespace {

using converters::StrokePoint;

constexpr double kPi = 3.14159265358979323846;

// A stroke two pixels wide (side points ±2 half pixels across its course)
// through the centres given in half pixels, stepped within the 4-bit deltas.
converters::StrokeRecord StrokeThrough(const std::vector<std::pair<double, double>>& centres) {
  converters::StrokeRecord record;
  record.baseWidth = 16;
  for (std::size_t i = 0; i < centres.size(); ++i) {
    const auto& [x, y] = centres[i];
    const auto& [nx, ny] = centres[i + 1 < centres.size() ? i + 1 : i];
    const auto& [px, py] = centres[i > 0 ? i - 1 : i];
    double dx = nx - px, dy = ny - py;
    double length = std::max(1e-9, std::hypot(dx, dy));
    double ox = -dy / length * 2.0, oy = dx / length * 2.0;
    StrokePoint point;
    point.x1 = static_cast<std::int32_t>(std::lround(x + ox));
    point.y1 = static_cast<std::int32_t>(std::lround(y + oy));
    point.x2 = static_cast<std::int32_t>(std::lround(x - ox));
    point.y2 = static_cast<std::int32_t>(std::lround(y - oy));
    record.points.push_back(point);
  }
  converters::ApplyStepLimit(record.points, converters::kMaxRecordPoints);
  return record;
}

// `kind` 0 straight, 1 polylines, 2 arcs, 3 rings, 4 the four in turn.
std::vector<std::uint8_t> MakeFile(int strokes, int kind) {
  std::mt19937 random(20240517);
  auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  std::vector<std::uint8_t> file(converters::kRawVectorHeaderBytes, 0);
  converters::RawVectorHeader header;
  header.SetImageSize(16000, 16000);
  std::copy(header.Bytes().begin(), header.Bytes().end(), file.begin());
  for (int s = 0; s < strokes; ++s) {
    const int points = std::uniform_int_distribution<int>(50, 500)(random);
    const double step = 3.0;  // half pixels between centres
    std::vector<std::pair<double, double>> centres;
    double x = uniform(2000, 12000), y = uniform(2000, 12000);
    switch (kind == 4 ? s % 4 : kind) {
      case 0: {  // straight
        double angle = uniform(0, 2 * kPi);
        for (int i = 0; i < points; ++i)
          centres.push_back({x + i * step * std::cos(angle), y + i * step * std::sin(angle)});
        break;
      }
      case 1: {  // polyline with a corner every 60 to 150 points
        double angle = uniform(0, 2 * kPi);
        int nextCorner = std::uniform_int_distribution<int>(60, 150)(random);
        for (int i = 0; i < points; ++i) {
          if (i == nextCorner) {
            angle += uniform(0.5, 2.0) * (random() % 2 ? 1 : -1);
            nextCorner += std::uniform_int_distribution<int>(60, 150)(random);
          }
          x += step * std::cos(angle);
          y += step * std::sin(angle);
          centres.push_back({x, y});
        }
        break;
      }
      case 2: {  // arc of 30 to 300 degrees
        double sweep = uniform(kPi / 6, 5 * kPi / 3);
        double radius = points * step / sweep;
        double start = uniform(0, 2 * kPi);
        for (int i = 0; i < points; ++i) {
          double a = start + sweep * i / (points - 1);
          centres.push_back({x + radius * std::cos(a), y + radius * std::sin(a)});
        }
        break;
      }
      default: {  // ring, ends overlapping
        double radius = points * step / (2 * kPi);
        for (int i = 0; i < points; ++i) {
          double a = 2 * kPi * (i + 1.0) / points * 1.02;
          centres.push_back({x + radius * std::cos(a), y + radius * std::sin(a)});
        }
        break;
      }
    }
    converters::AppendRecord(StrokeThrough(centres), file);
  }
  return file;
}

// Arg: the stroke kind of MakeFile.
void BM_ChainerConvert(benchmark::State& state) {
  const converters::RawVectorFile file =
      *converters::RawVectorFile::FromBytes(MakeFile(100000, static_cast<int>(state.range(0))));
  std::size_t points = 0;
  converters::RecordWalker walker = file.Walk();
  converters::RecordSlot slot;
  while (walker.Next(slot)) points += converters::RecordPointCount(slot.length);
  for (auto _ : state) {
    std::vector<std::uint8_t> body = chainer::ConvertRecords(file, 0, nullptr);
    benchmark::DoNotOptimize(body.data());
  }
  state.counters["points"] = static_cast<double>(points);
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(points) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 100000);
}
BENCHMARK(BM_ChainerConvert)
    ->ArgName("kind")
    ->Arg(4)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
