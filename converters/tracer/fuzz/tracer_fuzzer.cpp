// Fuzz target of the tracer's input: the job's region fields and the RLC
// file (its header, the row index, tile loading), and the stages of the
// first tile over whatever bitmap that gives. Input: 10 bytes of job fields
// (left, bottom, right, top as 16-bit words, the double-size byte, one
// spare), then the RLC file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "converters/tracer/job.h"
#include "converters/tracer/rlc_source.h"
#include "converters/tracer/tile_engine.h"
#include "converters/tracer/tracer_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  int fd = memfd_create("rlc", 0);
  if (fd < 0) return 0;
  const std::uint8_t* rlc = data + 10;
  const std::size_t rlcSize = size - 10;
  if (rlcSize > 0 && write(fd, rlc, rlcSize) != static_cast<ssize_t>(rlcSize)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::vector<std::uint8_t> jobBytes(1024, 0);
  for (std::size_t i = 0; i < path.size(); ++i) jobBytes[i] = std::uint8_t(path[i]);
  for (std::size_t i = 0; i < 8; ++i) jobBytes[0x100 + i] = data[i];
  jobBytes[0x109] = data[8];
  tracer::TracerJob job;
  static auto engine = std::make_unique<tracer::TileEngine>();
  tracer::RlcSource source;
  if (tracer::ParseJob(jobBytes, job) && source.Open(path)) {
    tracer::ApplyImageSize(job, source.HeightInFile(), source.WidthInFile());
    source.BuildRowIndex(job.height, job.width);
    std::vector<tracer::TilePosition> tiles = tracer::TilePositions(job);
    // The first tiles and the last one; the first is traced through.
    for (std::size_t i = 0; i < tiles.size() && i < 4; ++i) {
      source.LoadTile(engine->Work(), tiles[i].left, tiles[i].top, job.x1, job.y0);
      if (i == 0) {
        engine->BeginTile();
        engine->SetTileEdges(true, true, tiles.size() == 1, tiles.size() == 1);
        engine->RunStages();
      }
    }
    if (!tiles.empty())
      source.LoadTile(engine->Work(), tiles.back().left, tiles.back().top, job.x1, job.y0);
  }
  close(fd);
  return 0;
}
