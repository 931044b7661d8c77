// Files that end long before the pixels their headers claim. They took 19 to
// 24 s (a 333-byte JPEG claiming 65500 x 65500, decoded as padding) or were
// accepted with exit status 0 (a truncated G4 TIFF, a 36-byte RLC, both
// claiming 65535 x 65535); lumo now refuses them at once and says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tests/lumo_process.h"
#include "platform/files.h"
#include "platform/test_support.h"
#include "raster/jpeg_writer.h"
#include "raster/tests/save_raster_fixtures.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& bytes, std::size_t at, unsigned value, bool bigEndian) {
  bytes[at + (bigEndian ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + (bigEndian ? 1 : 0)] = static_cast<std::uint8_t>(value);
}

// A little-endian TIFF with one IFD of SHORT/LONG entries (tag, type, value).
Bytes TiffWith(const std::vector<std::array<std::uint32_t, 3>>& entries) {
  Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  bytes.push_back(static_cast<std::uint8_t>(entries.size()));
  bytes.push_back(0);
  for (const auto& [tag, type, value] : entries) {
    Bytes entry(12, 0);
    Put16(entry, 0, tag, false);
    Put16(entry, 2, type, false);
    entry[4] = 1;
    for (int i = 0; i < 4; ++i) entry[8 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  bytes.insert(bytes.end(), {0, 0, 0, 0});
  bytes.resize(bytes.size() + 40, 0);  // a little G4 data
  return bytes;
}

TEST(TruncatedFiles, FailAtOnceWithAClearMessage) {
  platform::testing::ScopedDir dir;
  // A real JPEG whose frame header is made to claim 65500 x 65500.
  raster::testing::Picture gray = raster::testing::Drawing(64, 64, 8);
  ASSERT_EQ(raster::WriteJpegFile(dir.File("small.jpg"), gray.Source(), {75, false}),
            raster::RasterWriteStatus::kDone);
  Bytes jpeg = platform::ReadWholeFile(dir.File("small.jpg")).value();
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      Put16(jpeg, i + 5, 65500, true);
      Put16(jpeg, i + 7, 65500, true);
      break;
    }
  }
  jpeg.resize(333);
  ASSERT_TRUE(platform::WriteFileAtomically(dir.File("huge.jpg"), jpeg));
  ASSERT_TRUE(
      platform::WriteFileAtomically(dir.File("huge.tif"), TiffWith({{256, 4, 65535},
                                                                    {257, 4, 65535},
                                                                    {258, 3, 1},
                                                                    {259, 3, 4},
                                                                    {262, 3, 0},
                                                                    {273, 4, 8 + 2 + 9 * 12 + 4},
                                                                    {278, 4, 65535},
                                                                    {279, 4, 100000}})));
  Bytes rlc(36, 0);
  Put16(rlc, 0, 65535, true);
  Put16(rlc, 2, 65535, true);
  ASSERT_TRUE(platform::WriteFileAtomically(dir.File("huge.rlc"), rlc));

  for (const char* name : {"huge.jpg", "huge.tif", "huge.rlc"}) {
    SCOPED_TRACE(name);
    for (const char* command : {"info", "render"}) {
      std::vector<std::string> args = {command, dir.File(name)};
      if (std::string(command) == "render") args.insert(args.end(), {"-o", dir.File("x.png")});
      cli::testing::LumoProcess lumo = cli::testing::StartLumo(args, {}, dir.Path());
      int status = lumo.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
      EXPECT_NE(lumo.Err().find("The file ends before its pixels"), std::string::npos)
          << lumo.Err();
    }
  }
  EXPECT_FALSE(platform::FileExists(dir.File("x.png")));
}

}  // namespace
