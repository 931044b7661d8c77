// Fuzz target of the RLC reader: open, read every row, draw at a few scales
// and write the double-size vectorizer copy, from arbitrary bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/recording_dc.h"
#include "raster/rlc_image.h"

namespace {
// A private folder for the written copies, in memory where the system has one.
const std::string& CopyFolder() {
  static const std::string folder = [] {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/rlc-fuzz-XXXXXX" : "/tmp/rlc-fuzz-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern + "/" : std::string();
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::ScriptedResponder quiet;
  quiet.Clear();
  int fd = memfd_create("rlc", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  {
    raster::CRlcImage image;
    if (image.Open("/proc/self/fd/" + std::to_string(fd)) == 1) {
      std::vector<std::uint8_t> row(image.RowBytes());
      for (std::uint32_t y = 0; y < image.Height(); ++y) image.ReadRow(y, row.data());
      platform::RecordingDc dc;
      for (double scale : {0.01, 0.25, 1.0, 3.0}) image.Draw(dc, scale, 0, 0, 199, 99);
      if (!CopyFolder().empty()) {
        std::string copy = CopyFolder() + "copy.rlc";
        image.WriteRlc(copy, true);
        unlink(copy.c_str());
      }
    }
  }
  close(fd);
  return 0;
}
