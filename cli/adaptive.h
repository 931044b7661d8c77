// --adaptive and --params FILE of `binarize` and `vectorize`: the adaptive
// binarization in place of the one threshold.
#pragma once

#include <optional>

#include "cli/commands.h"
#include "sifter/sifter_method.h"

namespace cli {

struct AdaptiveChoice {
  bool adaptive = false;  // asked for (--adaptive or --params)
  sifter::SifterParams params = sifter::SifterParams::Defaults();
};

// nullopt with `status` set after saying why (a parameter file that cannot
// be read or holds a value out of range).
std::optional<AdaptiveChoice> AdaptiveOptions(const Invocation& invocation, int& status);

}  // namespace cli
