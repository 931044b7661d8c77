// Scans beyond the 16383 pixels a side that a VEC image holds, vectorized by
// the real converters. They used to come out with lines moved or missing,
// with exit status 0: the job's and the VEC file's 16-bit values wrapped.
// The images are sparse RLC files, so that they stay small and fast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cli/tests/lumo_runner.h"
#include "platform/files.h"
#include "platform/test_support.h"
#include "raster/rlc_codec.h"

namespace {

using cli::testing::RunLumo;

struct Bar {
  int x0, x1, y0, y1;  // black pixels, corners included
};

// A white 1-bit image with one black bar, written as RLC.
void WriteBarImage(const std::string& path, std::uint32_t width, std::uint32_t height, Bar bar) {
  raster::RasterRowSource source;
  source.width = width;
  source.height = height;
  source.bpp = 1;
  source.readRow = [=](std::uint32_t y, std::uint8_t* row) {
    std::memset(row, 0xFF, (width + 7) / 8);
    if (static_cast<int>(y) >= bar.y0 && static_cast<int>(y) <= bar.y1) {
      for (int x = bar.x0; x <= bar.x1; ++x)
        row[x / 8] = static_cast<std::uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
    }
    return true;
  };
  ASSERT_EQ(raster::WriteRlcFile(path, source), raster::RasterWriteStatus::kDone);
}

TEST(LargeScans, ARegionVectorizesLikeThoseSamePixelsAloneWhereverItLies) {
  platform::testing::ScopedDir dir;
  struct Case {
    const char* name;
    std::uint32_t width, height;
    Bar bar;
    std::string region;
    std::uint32_t regionWidth, regionHeight;
    Bar barInRegion;
  } cases[] = {
      // The line at x 21000 … 23990 came out vertical at x 19383.5.
      {"far right of a wide scan",
       40000,
       200,
       {21000, 23990, 98, 102},
       "20000,0,25000,199",
       5001,
       200,
       {1000, 3990, 98, 102}},
      // The job's y values passed 16 bits: no object at all.
      {"far down a huge scan",
       60000,
       60000,
       {51000, 52000, 51000, 51004},
       "50000,50000,52999,51999",
       3000,
       2000,
       {1000, 2000, 1000, 1004}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBarImage(dir.File("large.rlc"), c.width, c.height, c.bar);
    WriteBarImage(dir.File("alone.rlc"), c.regionWidth, c.regionHeight, c.barInRegion);
    cli::testing::LumoResult large = RunLumo(
        {"vectorize", dir.File("large.rlc"), "-o", dir.File("large.vec"), "--region", c.region},
        dir);
    ASSERT_EQ(large.status, 0) << large.err;
    cli::testing::LumoResult alone =
        RunLumo({"vectorize", dir.File("alone.rlc"), "-o", dir.File("alone.vec")}, dir);
    ASSERT_EQ(alone.status, 0) << alone.err;
    std::optional<std::vector<std::uint8_t>> result =
        platform::ReadWholeFile(dir.File("large.vec"));
    ASSERT_TRUE(result);
    EXPECT_GT(result->size(), 64u);
    EXPECT_EQ(result, platform::ReadWholeFile(dir.File("alone.vec")));
  }
}

TEST(LargeScans, ASelectionBeyondTheLimitIsRefusedWithAWayOut) {
  platform::testing::ScopedDir dir;
  for (auto [width, height] : {std::pair<std::uint32_t, std::uint32_t>{40000, 200}, {100, 20000}}) {
    SCOPED_TRACE(width);
    WriteBarImage(dir.File("large.rlc"), width, height, {10, 50, 10, 12});
    cli::testing::LumoResult result =
        RunLumo({"vectorize", dir.File("large.rlc"), "-o", dir.File("out.vec")}, dir);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("16383"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("--region"), std::string::npos) << result.err;
    EXPECT_FALSE(platform::FileExists(dir.File("out.vec")));
  }
}

}  // namespace
