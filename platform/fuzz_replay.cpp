// Replays a fuzz target over files and folders of seeds, so that every target
// builds and runs its seeds under CTest without libFuzzer.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int Replay(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  if (S_ISDIR(info.st_mode)) {
    int failures = 0;
    DIR* dir = opendir(path.c_str());
    if (!dir) return 1;
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      failures += Replay(path + "/" + name);
    }
    closedir(dir);
    return failures;
  }
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) return 1;
  LLVMFuzzerTestOneInput(bytes->data(), bytes->size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0;
  for (int i = 1; i < argc; ++i) failures += Replay(argv[i]);
  std::printf("replayed seeds: %d unreadable\n", failures);
  return failures == 0 ? 0 : 1;
}
