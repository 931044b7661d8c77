// A stand-in for Sifter in the Intel/Bin tests: copies "<its path>.out", when
// there is one, to file/curr2.$$$ in its current directory, and keeps the job
// file it found as "<its path>.seen-job".
#include <fstream>
#include <iterator>
#include <string>

int main(int, char** argv) {
  const std::string self = argv[0];
  std::ifstream job("bin_cfg.$$$", std::ios::binary);
  std::ofstream(self + ".seen-job", std::ios::binary)
      << std::string(std::istreambuf_iterator<char>(job), {});
  std::ifstream out(self + ".out", std::ios::binary);
  if (out) {
    std::ofstream("file/curr2.$$$", std::ios::binary)
        << std::string(std::istreambuf_iterator<char>(out), {});
  }
  return 0;
}
