// The batch form over real converters: many scans into one folder, several
// at once, with a broken file or two among them and a stop in the middle.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "cli/tests/lumo_process.h"
#include "platform/test_support.h"
#include "raster/tests/save_raster_fixtures.h"
#include "raster/tiff_writer.h"

namespace {

using cli::testing::Entries;

using cli::testing::LumoProcess;
using cli::testing::StartLumo;

// Counts line ends, so a last line still being written does not count. The stop test relies on
// this when it polls a report that is growing.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// googletest builds a new fixture for each test, so both tests start with their own folders and
// freshly written scans.
struct BatchRun : ::testing::Test {
  static constexpr int kScans = 40;

  void SetUp() override {
    // Gives the child processes a private temporary folder, so that the leftover checks at the end
    // of the tests see only files of these runs.
    env = {{"TMPDIR", tmp.Path()}};
    own = tmp.File("lumo-" + std::to_string(getuid()));
    // Numbering from 100 keeps the names equally long: i = 7 gives scan107.tif and i = 23 gives
    // scan123.tif, the two broken ones that the first test looks for.
    for (int i = 0; i < kScans; ++i) {
      std::string name = "scan" + std::to_string(100 + i);
      if (i == 7) {
        // Ends in the middle of its header.
        std::vector<std::uint8_t> cut = {'I', 'I', 42, 0, 8, 0, 0, 0, 14, 0, 0, 1};
        ASSERT_TRUE(platform::WriteFileAtomically(inputs.File(name + ".tif"), cut));
        continue;
      }
      // The other kind of broken input: plain text under a .tif name.
      if (i == 23) {
        std::string text = "not a scan at all";
        ASSERT_TRUE(platform::WriteFileAtomically(
            inputs.File(name + ".tif"),
            {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
        continue;
      }
      // The widths go from 160 to 192 in steps of 8, and the last argument differs for each scan,
      // so that an output stored under the wrong name would be noticed.
      raster::testing::Picture scan = raster::testing::Drawing(
          160 + 8 * static_cast<unsigned>(i % 5), 120, 1, static_cast<unsigned>(i + 1));
      // A failed ASSERT leaves SetUp at once, and googletest then skips the test body.
      ASSERT_EQ(raster::WriteTiffFile(inputs.File(name + ".tif"), scan.Source(), {}),
                raster::RasterWriteStatus::kDone);
    }
  }

  // The VEC file of a single run over `name`.
  std::optional<std::vector<std::uint8_t>> Single(const std::string& name) {
    // The result goes to the logs folder, not to out, so that listing the batch's outputs never
    // picks up a reference file.
    LumoProcess single =
        StartLumo({"vectorize", inputs.File(name + ".tif"), "-o", logs.File(name + ".vec")}, env,
                  logs.Path());
    EXPECT_EQ(single.Wait(), 0) << single.Err();
    return platform::ReadWholeFile(logs.File(name + ".vec"));
  }

  // Kept apart because the tests list whole folders: inputs may hold only scans, since the batch
  // takes the folder itself, and out only what the batch wrote.
  platform::testing::ScopedDir inputs, out, tmp, logs;
  std::map<std::string, std::string> env;
  std::string own;
};

TEST_F(BatchRun, FortyScansFourAtATimeWithTwoBroken) {
  const std::string report = logs.File("report.jsonl");
  LumoProcess batch = StartLumo({"vectorize", inputs.Path(), "-O", out.Path(), "--jobs", "4",
                                 "--keep-going", "--report", report},
                                env, logs.Path());
  int status = batch.Wait();
  // With --keep-going the other scans are still converted, but the two failures make the whole run
  // exit with 1.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << batch.Err();
  const std::string lines = LumoProcess::Text(report);
  // One line for each input, the failed ones included.
  EXPECT_EQ(Lines(lines), kScans) << batch.Err();
  // The two broken scans have report lines with reasons and no output.
  int failed = 0;
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t end = lines.find('\n', start);
    std::string line = lines.substr(start, end - start);
    start = end + 1;
    // A line that is not a failure has to be a finished job with its polyline count; no third
    // status is accepted here.
    if (line.find("\"status\": \"failed\"") == std::string::npos) {
      EXPECT_NE(line.find("\"status\": \"done\""), std::string::npos) << line;
      EXPECT_NE(line.find("\"polylines\": "), std::string::npos) << line;
      continue;
    }
    ++failed;
    EXPECT_TRUE(line.find("scan107.tif") != std::string::npos ||
                line.find("scan123.tif") != std::string::npos)
        << line;
    // A failure has to say why, so a null reason is an error.
    EXPECT_EQ(line.find("\"reason\": null"), std::string::npos) << line;
  }
  EXPECT_EQ(failed, 2);
  // Every other output is byte for byte that of a single run.
  std::vector<std::string> written = Entries(out.Path());
  // 40 scans less the 2 broken ones, with one VEC file each.
  ASSERT_EQ(written.size(), 38u);
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    // Cutting the last four characters turns scan100.vec into scan100, the name Single expects.
    // Running four jobs at once must not change a byte of the result.
    EXPECT_EQ(platform::ReadWholeFile(out.File(name)), Single(name.substr(0, name.size() - 4)));
  }
  EXPECT_EQ(Entries(own), std::vector<std::string>{});
}

TEST_F(BatchRun, StoppedBySigintLeavesOnlyCompleteOutputs) {
  const std::string report = logs.File("report.jsonl");
  // The "-" makes the command read its inputs from standard input, one path a line; the lambda at
  // the end builds that list. Two formats are asked for, so each good scan has two outputs.
  LumoProcess batch = StartLumo({"vectorize", "-", "-O", out.Path(), "--jobs", "4", "--keep-going",
                                 "--report", report, "--format", "vec,svg"},
                                env, logs.Path(), [&] {
                                  std::string list;
                                  for (int i = 0; i < kScans; ++i)
                                    list +=
                                        inputs.File("scan" + std::to_string(100 + i) + ".tif\n");
                                  return list;
                                }());
  // Waits until three inputs are reported, so that the signal arrives in the middle of the work.
  // It gives up after 2000 sleeps of a millisecond, and the signal is then sent anyway.
  for (int i = 0; i < 2000 && Lines(LumoProcess::Text(report)) < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  kill(batch.pid, SIGINT);
  int status = batch.Wait();
  // The process has to end by the signal itself, not by an exit code, so that whoever started it
  // can tell that it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // Whatever is there is complete: a VEC output is that of a single run, and
  // nothing temporary is left in the output folder or the temporary one.
  std::vector<std::string> written = Entries(out.Path());
  // A full run would write 38 good scans times 2 formats, 76 files; fewer shows that the stop came
  // before the end.
  EXPECT_LT(written.size(), 76u);
  for (const std::string& name : written) {
    SCOPED_TRACE(name);
    // A leading dot marks a temporary file that did not get its final name.
    EXPECT_NE(name[0], '.');
    // The length test comes first because size() - 4 would wrap round for a shorter name, and
    // compare throws when its position is past the end.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vec") == 0) {
      EXPECT_EQ(platform::ReadWholeFile(out.File(name)), Single(name.substr(0, name.size() - 4)));
    }
  }
  EXPECT_EQ(Entries(own), std::vector<std::string>{});
}

}  // namespace

namespace {

// Folders with --recursive keep their subfolders under the output folder;
// --skip-existing leaves an input whose outputs are all there; the batch's
// own usage errors.
TEST(BatchForm, NamesSkipsAndUsage) {
  platform::testing::ScopedDir in, out, logs;
  raster::testing::Picture scan = raster::testing::Drawing(96, 64, 1);
  // The subfolder has to exist before sub/b.tif can be written into it.
  ASSERT_EQ(mkdir(in.File("sub").c_str(), 0700), 0);
  for (const char* name : {"a.tif", "sub/b.tif"}) {
    ASSERT_EQ(raster::WriteTiffFile(in.File(name), scan.Source(), {}),
              raster::RasterWriteStatus::kDone);
  }
  const std::string report = logs.File("r.jsonl");
  std::vector<std::string> args = {"vectorize", in.Path(), "-O",       out.Path(), "--recursive",
                                   "--format",  "vec,svg", "--report", report};
  LumoProcess first = StartLumo(args, {}, logs.Path());
  ASSERT_EQ(first.Wait(), 0) << first.Err();
  for (const char* name : {"a.vec", "a.svg", "sub/b.vec", "sub/b.svg"})
    EXPECT_TRUE(platform::FileExists(out.File(name))) << name;
  // The same command again, now with all four outputs in place, so both inputs should be skipped.
  args.push_back("--skip-existing");
  LumoProcess again = StartLumo(args, {}, logs.Path());
  ASSERT_EQ(again.Wait(), 0) << again.Err();
  const std::string lines = LumoProcess::Text(report);
  // Two inputs in each of two runs: the second run adds to the report and does not replace it.
  EXPECT_EQ(Lines(lines), 4);
  // The search below starts one past the first match, so it needs two skipped lines. With no match
  // at all, npos + 1 wraps to 0 and the second search finds nothing either.
  const std::string skipped = "\"status\": \"skipped\"";
  // Both inputs of the second run.
  EXPECT_NE(lines.find(skipped, lines.find(skipped) + 1), std::string::npos) << lines;

  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"vectorize", in.Path(), "-O", out.Path(), "-o", out.File("x.vec")}, "not both"},
      {{"vectorize", in.Path(), "-O", out.Path(), "--format", "vec,png"}, "not 'png'"},
      {{"vectorize", in.Path(), "-O", out.Path(), "--jobs", "0"}, "--jobs takes"},
      {{"convert", in.Path(), "-O", out.Path()}, "needs --format"},
  };
  for (const Case& c : cases) {
    LumoProcess wrong = StartLumo(c.args, {}, logs.Path());
    int status = wrong.Wait();
    // These are faults in the command line, so the exit status is 2, not the 1 of a batch with
    // failed scans.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(wrong.Err().find(c.err), std::string::npos) << wrong.Err();
  }
}

}  // namespace
