// Independent programs that read what the exports write (a DXF library for
// Python, a CAD program, SVG renderers): tests skip when one is missing.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/spawn.h"

namespace vectest {

// Debian's Python, where python3-ezdxf installs (a python3 earlier on PATH
// may not have it).
inline const char kPython[] = "/usr/bin/python3";

// Whether `program` starts and exits with 0 for `args`.
inline bool Runs(const std::string& program, const std::vector<std::string>& args,
                 const std::string& dir) {
  platform::SpawnResult result = platform::SpawnAndWait(program, args, dir);
  return result.started && result.exited && result.exitCode == 0;
}

inline bool HaveEzdxf(const std::string& dir) { return Runs(kPython, {"-c", "import ezdxf"}, dir); }

// Runs a Python script with `args`; true when it exits with 0 (its output,
// with what failed, goes to the test's log).
inline bool RunPython(const std::string& dir, const std::string& script,
                      std::vector<std::string> args) {
  std::string path = dir + "/check.py";
  EXPECT_TRUE(platform::WriteFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t*>(script.data()), script.size())));
  args.insert(args.begin(), path);
  return Runs(kPython, args, dir);
}

}  // namespace vectest
