// `lumo vectorize`: the Vectorize command's driver on a file.
#include "cli/commands.h"

namespace cli {

int Vectorize(const Invocation&) { return Fail("vectorization is not supported by this build"); }

}  // namespace cli
