// Fuzz target of the tracer's whole run, traced on one thread and on two:
// the files must be the same, byte for byte, whatever the input (the rows
// traced side by side are committed only where they agree with the one
// loop). Input as for tracer_fuzzer: 10 bytes of job fields (left, bottom,
// right, top as 16-bit words, the double-size byte, one spare), then the
// RLC file.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "converters/tracer/tracer_run.h"
#include "platform/files.h"

namespace {

bool WriteMemoryFile(int fd, const std::uint8_t* bytes, std::size_t size) {
  return size == 0 || write(fd, bytes, size) == static_cast<ssize_t>(size);
}

std::vector<std::uint8_t> Traced(const std::string& job, const std::string& output, int threads) {
  tracer::TracerHost host;
  unlink(output.c_str());
  if (tracer::RunTracer(host, {job, output}, threads) != 1) return {};
  return platform::ReadWholeFile(output).value_or(std::vector<std::uint8_t>{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  static const std::string folder = [] {
    char name[] = "/tmp/tracer-threads-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  const int rlc = memfd_create("rlc", 0);
  const int job = memfd_create("job", 0);
  if (rlc >= 0 && job >= 0 && WriteMemoryFile(rlc, data + 10, size - 10)) {
    const std::string rlcPath = "/proc/self/fd/" + std::to_string(rlc);
    std::vector<std::uint8_t> jobBytes(1024, 0);
    for (std::size_t i = 0; i < rlcPath.size(); ++i) jobBytes[i] = std::uint8_t(rlcPath[i]);
    for (std::size_t i = 0; i < 8; ++i) jobBytes[0x100 + i] = data[i];
    jobBytes[0x109] = data[8];
    if (WriteMemoryFile(job, jobBytes.data(), jobBytes.size())) {
      const std::string jobPath = "/proc/self/fd/" + std::to_string(job);
      const std::vector<std::uint8_t> one = Traced(jobPath, folder + "/one.vrt", 1);
      const std::vector<std::uint8_t> two = Traced(jobPath, folder + "/two.vrt", 2);
      if (one != two) std::abort();
    }
  }
  if (rlc >= 0) close(rlc);
  if (job >= 0) close(job);
  return 0;
}
