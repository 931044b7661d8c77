// `lumo`: the command-line front end over the system's libraries.
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "platform/progress.h"

int main(int argc, char** argv) {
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
