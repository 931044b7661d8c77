// Fuzz target of Sifter's readers: arbitrary bytes as a job file, a gray
// matrix and a result matrix.
#include <cstdint>
#include <span>
#include <string>

#include "sifter/sifter_job.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  std::string error;
  (void)sifter::ParseBinCfg(bytes, &error);
  // Small pictures only: the method runs on what the matrix reader accepts.
  if (size >= 4 && data[0] * data[2] <= 4096 && data[1] == 0 && data[3] == 0)
    if (std::optional<sifter::GrayPicture> gray = sifter::DecodeMatrix(bytes, &error))
      (void)sifter::Sift(*gray, sifter::SifterParams::Defaults());
  (void)sifter::DecodeResultMatrix(bytes, &error);
  return 0;
}
