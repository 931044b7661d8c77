// `lumo`: the command-line front end over the system's libraries.
#include <cstdio>
#include <exception>

#include "cli/commands.h"
#include "platform/cleanup.h"
#include "platform/progress.h"
#include "raster/raster_image.h"

int main(int argc, char** argv) {
  // A stopped run takes its converters, work folders and temporary files
  // with it; what runs killed outright left behind goes now.
  platform::RemoveLeftoversOnSignals();
  platform::SweepDeadRuns();
  // A scan of an archive that ends before its pixels is a broken file, not a
  // picture with made-up rows.
  raster::SetTruncatedFilesRefused(true);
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
