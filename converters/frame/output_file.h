// A converter's output file, which appears under its name only when complete,
// and the stop that removes it: the user's stop in the progress window and
// SIGINT/SIGTERM alike leave no output behind.
#pragma once

#include <string>

namespace converters {

// The output is written to an exclusive temporary file beside its final name
// (in the work directory the converters run in) and renamed to the final name
// by Commit at the very end, so a reader never sees a partial file. While an
// OutputFile is open it is the one output a stop removes; a process has one.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file when not committed.
  ~OutputFile();

  // Creates the temporary file for `finalPath` (relative names are taken in
  // the current directory). False (errno set) when it cannot be created.
  bool Create(const std::string& finalPath);
  int Fd() const { return m_fd; }
  const std::string& TempPath() const { return m_tempPath; }
  const std::string& FinalPath() const { return m_finalPath; }
  // Closes the file and renames it to its final name, replacing an older
  // file of that name. False leaves no file of either name.
  bool Commit();
  // Closes and removes the temporary file.
  void Discard();

 private:
  int m_fd = -1;
  std::string m_tempPath;
  std::string m_finalPath;
};

// Installs SIGINT and SIGTERM handlers that act as the user's stop: they
// remove the open output's temporary file and its final name, then end the
// process by the same signal (so a waiting parent sees it was stopped).
void InstallStopSignals();

// The user's stop: removes the open output (temporary and final name) and
// ends the process at once with `exitCode`.
[[noreturn]] void StopConversion(int exitCode);

}  // namespace converters
