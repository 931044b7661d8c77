// Runs `lumo` in-process for the command tests, with stdout and stderr
// captured through files.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "platform/files.h"
#include "platform/test_support.h"

namespace cli::testing {

// Calls `cli::Run` inside the test process while descriptors 1 and 2 point at files, then restores
// them and hands back the exit status with both texts. Calls may share one folder, since the
// capture files are truncated at each start.
struct LumoResult {
  int status = -1;
  std::string out;
  std::string err;
};

inline LumoResult RunLumo(std::vector<std::string> args, const platform::testing::ScopedDir& dir) {
  std::vector<char*> argv;
  std::string program = "lumo";
  argv.push_back(program.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  // Text still buffered from the test itself would otherwise be written into lumo's capture file.
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = dup(1), savedErr = dup(2);
  const std::string outPath = dir.File("lumo-stdout.txt"), errPath = dir.File("lumo-stderr.txt");
  const int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(outFd, 1);
  dup2(errFd, 2);
  LumoResult result;
  result.status = cli::Run(static_cast<int>(argv.size()), argv.data());
  // lumo's buffered output must reach the files before descriptors 1 and 2 go back.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(savedOut, 1);
  dup2(savedErr, 2);
  for (int fd : {savedOut, savedErr, outFd, errFd}) close(fd);
  auto text = [](const std::string& path) {
    auto bytes = platform::ReadWholeFile(path).value_or(std::vector<std::uint8_t>{});
    return std::string(bytes.begin(), bytes.end());
  };
  result.out = text(outPath);
  result.err = text(errPath);
  return result;
}

}  // namespace cli::testing
