// A stand-in for Tracer and Chainer in the driver's tests. Installed under
// either name in a test program directory, it does what the file
// "<its path>.do" says: "write" copies "<its path>.out" to its output file
// (rrr.vrt as Tracer, rrr.vec as Chainer) under a temporary name first, as
// the real converters do; "nothing" leaves no output; "kill" writes the
// output and then dies by SIGKILL; "term" dies by SIGTERM without output;
// "fail" ends with status 1 and no output (a failed write); "hang" writes its pid to "<its
// path>.started" and works on (a partial output in its current directory) until it is ended. It
// also leaves what it found in its current directory next to itself
// ("<its path>.seen-job", ".seen-rlc", ".seen-dir") for the test to check.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string CurrentDirectory() {
  std::vector<char> buffer(4096);
  return getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string();
}

std::string Listing() {
  std::string names;
  DIR* dir = opendir(".");
  while (dirent* entry = dir ? readdir(dir) : nullptr) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names += name + "\n";
  }
  if (dir) closedir(dir);
  return names;
}

}  // namespace

int main(int, char** argv) {
  const std::string self = argv[0];
  const bool tracer = self.size() >= 6 && self.compare(self.size() - 6, 6, "Tracer") == 0;
  const std::string output = tracer ? "rrr.vrt" : "rrr.vec";
  WriteText(self + ".seen-job", ReadText("vec_cfg.$$$"));
  WriteText(self + ".seen-rlc", ReadText("$$$.rlc"));
  WriteText(self + ".seen-dir", CurrentDirectory() + "\n" + Listing());

  std::string action = ReadText(self + ".do");
  while (!action.empty() && (action.back() == '\n' || action.back() == ' ')) action.pop_back();
  if (action == "term") raise(SIGTERM);
  if (action == "nothing") return 0;
  if (action == "fail") return 1;
  if (action == "hang") {
    WriteText("." + output + ".part", "partial");
    WriteText(self + ".started.part", std::to_string(getpid()));
    std::rename((self + ".started.part").c_str(), (self + ".started").c_str());
    for (;;) pause();
  }
  WriteText("." + output + ".part", ReadText(self + ".out"));
  std::rename(("." + output + ".part").c_str(), output.c_str());
  if (action == "kill") raise(SIGKILL);
  return 0;
}
