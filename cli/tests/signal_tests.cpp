// A `lumo` run ended by a signal: it used to leave its work folder, the
// store's copy files and the partial output behind, and its converter ran on
// into the abandoned folder. Now the converter ends and everything goes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli/tests/lumo_process.h"
#include "platform/cleanup.h"
#include "platform/test_support.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_writer.h"

namespace {

using cli::testing::Entries;

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string OwnFolder() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  std::string path(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
  return path.substr(0, path.rfind('/') + 1);
}

TEST(Signals, EndTheConverterAndRemoveEverythingTheRunMade) {
  platform::testing::ScopedDir programs, tmp, dir;
  ASSERT_EQ(symlink((OwnFolder() + "vectorize_stand_in").c_str(), programs.File("Tracer").c_str()),
            0);
  ASSERT_TRUE(platform::WriteFileAtomically(programs.File("Tracer.do"),
                                            std::vector<std::uint8_t>{'h', 'a', 'n', 'g'}));
  // A TIFF scan; vectorizing reads it for its rows only, so that the store
  // keeps no copy file of it and the run's work folder is all it made.
  raster::testing::Picture scan = raster::testing::Drawing(200, 150, 1);
  ASSERT_EQ(raster::WriteTiffFile(dir.File("scan.tif"), scan.Source(), {}),
            raster::RasterWriteStatus::kDone);
  const std::string own = tmp.File("lumo-" + std::to_string(getuid()));
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    unlink(programs.File("Tracer.started").c_str());
    cli::testing::LumoProcess lumo = cli::testing::StartLumo(
        {"vectorize", dir.File("scan.tif"), "-o", dir.File("out.vec")},
        {{"LUMO_BIN_DIR", programs.Path()}, {"TMPDIR", tmp.Path()}}, dir.Path());
    ASSERT_TRUE(WaitFor([&] { return platform::FileExists(programs.File("Tracer.started")); }))
        << lumo.Err();
    // The run's work folder exists while Tracer runs.
    EXPECT_EQ(Entries(own).size(), 1u);
    pid_t tracer = std::stoi(cli::testing::LumoProcess::Text(programs.File("Tracer.started")));
    kill(lumo.pid, signal);
    int status = lumo.Wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(WaitFor([&] { return platform::ProcessGone(tracer); }));
    EXPECT_EQ(Entries(own), std::vector<std::string>{});
    EXPECT_EQ(Entries(dir.Path()).size(), 4u);  // scan.tif and lumo.in, .out, .err
  }
}

}  // namespace
