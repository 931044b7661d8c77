// Reading the adaptive binarization's options.
#include "cli/adaptive.h"

#include <string>

namespace cli {

std::optional<AdaptiveChoice> AdaptiveOptions(const Invocation& invocation, int& status) {
  AdaptiveChoice choice;
  std::optional<std::string> file = invocation.Option("--params");
  // Giving a parameter file is enough to choose the adaptive method; --adaptive need not be given
  // as well.
  choice.adaptive = invocation.Has("--adaptive") || file.has_value();
  if (file) {
    std::string error;
    std::optional<sifter::SifterParams> params = sifter::ReadBinCfg(*file, &error);
    if (!params) {
      status = Fail("cannot use the parameters of " + *file + ": " + error);
      return std::nullopt;
    }
    choice.params = *params;
  }
  // An option of the other method is only warned about: the command still runs, and `status`
  // becomes kDone.
  if (choice.adaptive) WarnInapplicable(invocation, {"--threshold"}, "the threshold binarization");
  status = kDone;
  return choice;
}

}  // namespace cli
