// Replacements of the suite's shared libraries that wait for the next start
// of the main program: the installer cannot replace a library that a running
// program maps without that program mixing old and new code, so it leaves the
// new copy beside the old one and lists the pair in the program directory.
// The main program applies the list first thing at start, before it loads
// any library of the suite.
//
// The list is a text file "rename.ini" in the program directory:
//   [rename]
//   libgauge.so=libgauge.$$$
// one line per replacement: the library's file name, '=', the new copy's file
// name. Both are plain names inside the program directory; any other line is
// ignored, so a damaged list can never move a file elsewhere.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

inline constexpr char kPendingReplacementsFile[] = "rename.ini";

struct PendingReplacement {
  std::string target;  // the library's file name
  std::string source;  // the new copy's file name
  bool operator==(const PendingReplacement&) const = default;
};

// True for a name that stays inside its folder: not empty, no '/', not "." or "..".
bool IsPlainFileName(const std::string& name);

// The valid entries of the list (empty when there is none).
std::vector<PendingReplacement> ReadPendingReplacements(const std::string& programDir);

// Adds an entry, replacing an earlier one for the same target and keeping
// every other entry. `createdList` tells whether the list file was new.
bool AddPendingReplacement(const std::string& programDir, const PendingReplacement& entry,
                           bool* createdList = nullptr);

// Moves each new copy over its library (an atomic rename, so a program
// starting at the same time maps either the old or the new file). Entries
// whose new copy is gone are dropped; entries that fail now stay for the next
// start. The list is deleted when nothing is left. Returns the number of
// libraries replaced.
int ApplyPendingReplacements(const std::string& programDir);

}  // namespace platform
