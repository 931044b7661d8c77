// `lumo`: the command-line front end over the system's libraries.
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "platform/cleanup.h"
#include "platform/progress.h"

int main(int argc, char** argv) {
  // A stopped run takes its converters, work folders and temporary files
  // with it; what runs killed outright left behind goes now.
  platform::RemoveLeftoversOnSignals();
  platform::SweepDeadRuns();
  platform::TerminalProgressSink progress;
  platform::SetProgressSink(&progress);
  try {
    int status = cli::Run(argc, argv);
    platform::SetProgressSink(nullptr);
    return status;
  } catch (const std::exception& error) {
    platform::SetProgressSink(nullptr);
    std::fprintf(stderr, "lumo: %s\n", error.what());
    return cli::kFailed;
  }
}
