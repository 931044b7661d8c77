// The converters' output file: it appears under its name only when complete,
// and no stop leaves any file of it behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "converters/frame/output_file.h"
#include "platform/files.h"
#include "platform/test_support.h"

namespace converters {
namespace {

// Takes output files through creation, writing and commit, or cuts them off in between, and then
// lists the whole directory. Listing every entry except "." and ".." reveals a leftover temporary
// file whatever its name. Stops end the process, so they run in a forked child, while the parent
// owns the directory and inspects it once the child is gone.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* handle = opendir(dir.c_str());
  while (dirent* entry = readdir(handle)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(handle);
  return names;
}

TEST(OutputFile, AppearsUnderItsNameOnlyOnCommit) {
  platform::testing::ScopedDir dir;
  std::string finalPath = dir.File("rrr.vec");
  platform::WriteFileAtomically(finalPath, std::vector<std::uint8_t>{9});  // an older result
  {
    OutputFile output;
    ASSERT_TRUE(output.Create(finalPath));
    ASSERT_TRUE(platform::WriteAll(output.Fd(), "abc", 3));
    EXPECT_EQ(platform::ReadWholeFile(finalPath), (std::vector<std::uint8_t>{9}));
    // The older result and the unfinished file stand side by side, so readers see the old content
    // until the commit replaces it.
    EXPECT_EQ(Entries(dir.Path()).size(), 2u);
    ASSERT_TRUE(output.Commit());
  }
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"rrr.vec"});
  EXPECT_EQ(platform::ReadWholeFile(finalPath), (std::vector<std::uint8_t>{'a', 'b', 'c'}));

  {
    // Leaving the scope without a commit must remove the unfinished file and leave the committed
    // one alone.
    OutputFile abandoned;
    ASSERT_TRUE(abandoned.Create(dir.File("rrr.vrt")));
  }
  EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"rrr.vec"});
}

// Runs `body` in a child process and returns its wait status.
int InChild(const std::function<void()>& body) {
  pid_t child = fork();
  if (child == 0) {
    body();
    // 77 differs from the expected codes 0 and 3, so a stop that wrongly returns is noticed.
    _exit(77);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return status;
}

TEST(OutputFile, EveryStopRemovesTheOutput) {
  struct Case {
    const char* name;
    bool commitFirst;
    std::function<void()> stop;
    bool bySignal;
    int code;
  } cases[] = {
      {"SIGTERM while writing", false, [] { raise(SIGTERM); }, true, SIGTERM},
      {"SIGINT while writing", false, [] { raise(SIGINT); }, true, SIGINT},
      {"SIGTERM after the rename", true, [] { raise(SIGTERM); }, true, SIGTERM},
      {"the user's stop", false, [] { StopConversion(0); }, false, 0},
      {"the user's stop after the rename", true, [] { StopConversion(3); }, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testing::ScopedDir dir;
    int status = InChild([&] {
      // Installed in the child, before the file exists, so the test runner's own signal handling
      // stays unchanged.
      InstallStopSignals();
      OutputFile output;
      if (!output.Create(dir.File("rrr.vec"))) _exit(90);
      platform::WriteAll(output.Fd(), "partial", 7);
      // The object is still alive after the commit, and a stop at that point must remove even the
      // renamed file.
      if (c.commitFirst && !output.Commit()) _exit(91);
      c.stop();
    });
    if (c.bySignal) {
      // The child must die of the signal itself; cleaning up and then exiting with a code would
      // fail here.
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(WTERMSIG(status), c.code);
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), c.code);
    }
    EXPECT_TRUE(Entries(dir.Path()).empty());
  }
}

}  // namespace
}  // namespace converters
