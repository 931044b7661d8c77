// Fuzz target of matrix input: arbitrary bytes as a matrix file, turned into
// an 8-bit TIFF in a private temporary directory and removed again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/matrix_file.h"
#include "platform/dirs.h"
#include "platform/messages.h"

namespace {
const std::string& PrivateTmpDir() {
  static const std::string folder = [] {
    std::string pattern =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/matrix-fuzz-XXXXXX" : "/tmp/matrix-fuzz-XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
  }();
  return folder;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static platform::ScriptedResponder quiet;
  quiet.Clear();
  if (PrivateTmpDir().empty()) return 0;
  platform::SetTmpDir(PrivateTmpDir());
  int fd = memfd_create("matrix", 0);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  std::optional<std::string> tiff = app::MatrixToTiff("/proc/self/fd/" + std::to_string(fd));
  if (tiff) unlink(tiff->c_str());
  close(fd);
  return 0;
}
