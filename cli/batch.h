// The batch forms of `lumo vectorize`, `binarize` and `convert` (-O DIR).
#pragma once

#include "cli/commands.h"

namespace cli {

// True when the invocation asks for the batch form (-O DIR).
bool IsBatch(const Invocation& invocation);
// Works on every input (files, folders, "-" for paths on stdin) with up to
// --jobs `lumo` processes at once; one progress bar for the batch, one report
// line per input with --report. kDone when every input is done or skipped.
int RunBatch(const Invocation& invocation);

}  // namespace cli
