// `lumo info`, `convert` and `render` for VEC files.
#include "cli/commands.h"

namespace cli {

int VecInfo(const Invocation&) { return Fail("VEC files are not supported by this build"); }
int VecConvert(const Invocation&) { return Fail("VEC files are not supported by this build"); }
int VecRender(const Invocation&) { return Fail("VEC files are not supported by this build"); }

}  // namespace cli
