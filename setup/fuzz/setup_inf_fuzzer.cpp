// Fuzz target of the setup.inf reader: any bytes, with and without samples.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "setup/setup_inf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool withSamples : {false, true}) {
    setup::SetupInfResult result = setup::ParseSetupInf(text, withSamples);
    if (result.inf) {
      for (const setup::ProgramFile& file : result.inf->programs) {
        if (!setup::IsContainedPath(file.destination)) __builtin_trap();
      }
    }
  }
  return 0;
}
