// setup.inf, the list of what the installation media holds: a header line,
// the program files as "source=destination" (a line without '=' names a file
// that keeps its name), an empty line, a header line for the samples, one
// sample file name per line, an empty line. Each list also ends at the end of
// the file. Lines are at most 255 characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

inline constexpr std::size_t kMaxInfLineLength = 255;

struct ProgramFile {
  std::string source;       // relative to the setup folder
  std::string destination;  // relative to the installation folder
};

struct SetupInf {
  std::vector<ProgramFile> programs;
  std::vector<std::string> samples;  // read only when samples are copied
};

struct SetupInfResult {
  std::optional<SetupInf> inf;
  std::string error;  // the message to show when inf is empty
};

// True for a relative path that stays below its folder: not empty, not
// absolute, no ".." step, no NUL.
bool IsContainedPath(std::string_view path);

// Reads the lists. A line longer than 255 characters, or a name that would
// reach outside the setup or the installation folder, is refused with a
// message naming it.
SetupInfResult ParseSetupInf(std::string_view text, bool withSamples);

}  // namespace setup
