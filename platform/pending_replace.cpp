// The pending-replacement list of the program directory.
#include "platform/pending_replace.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "platform/dirs.h"
#include "platform/files.h"

namespace platform {
namespace {

constexpr std::string_view kSection = "[rename]";

std::string ListPath(const std::string& programDir) {
  return WithTrailingSlash(programDir) + kPendingReplacementsFile;
}

// An empty list is stored as no file at all, and a file already missing (ENOENT) counts as
// success. Otherwise the whole list is written anew.
bool WriteList(const std::string& programDir, const std::vector<PendingReplacement>& entries) {
  if (entries.empty()) {
    return unlink(ListPath(programDir).c_str()) == 0 || errno == ENOENT;
  }
  std::string text = std::string(kSection) + "\n";
  for (const PendingReplacement& entry : entries) text += entry.target + "=" + entry.source + "\n";
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size());
  return WriteFileAtomically(ListPath(programDir), bytes);
}

}  // namespace

bool IsPlainFileName(const std::string& name) {
  // A NUL is refused because c_str() would cut the name there, and rename would act on a shorter
  // name than the one checked.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::vector<PendingReplacement> ReadPendingReplacements(const std::string& programDir) {
  std::vector<PendingReplacement> entries;
  auto bytes = ReadWholeFile(ListPath(programDir));
  if (!bytes) return entries;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  bool inSection = false;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read; the empty remainder then ends the loop.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with('[')) {
      // Any other header ends the section, so only entries under an exact "[rename]" line count.
      inSection = line == kSection;
      continue;
    }
    // The first '=' splits the line: in "libgauge.so=libgauge.$$$" it is at index 11, giving
    // target "libgauge.so" and source "libgauge.$$$".
    std::size_t equals = line.find('=');
    if (!inSection || equals == std::string_view::npos) continue;
    PendingReplacement entry{std::string(line.substr(0, equals)),
                             std::string(line.substr(equals + 1))};
    if (IsPlainFileName(entry.target) && IsPlainFileName(entry.source) &&
        entry.target != entry.source) {
      entries.push_back(std::move(entry));
    }
  }
  return entries;
}

bool AddPendingReplacement(const std::string& programDir, const PendingReplacement& entry,
                           bool* createdList) {
  if (!IsPlainFileName(entry.target) || !IsPlainFileName(entry.source)) return false;
  // Asked before WriteList creates the file; after a successful write the answer would be false
  // every time. It is set even when the write then fails.
  if (createdList) *createdList = !FileExists(ListPath(programDir));
  std::vector<PendingReplacement> entries = ReadPendingReplacements(programDir);
  std::erase_if(entries, [&](const PendingReplacement& old) { return old.target == entry.target; });
  entries.push_back(entry);
  return WriteList(programDir, entries);
}

int ApplyPendingReplacements(const std::string& programDir) {
  if (!FileExists(ListPath(programDir))) return 0;
  std::string dir = WithTrailingSlash(programDir);
  std::vector<PendingReplacement> left;
  int replaced = 0;
  for (const PendingReplacement& entry : ReadPendingReplacements(programDir)) {
    // A missing copy is neither counted nor kept, so its entry falls out of the list.
    if (!FileExists(dir + entry.source)) continue;
    if (rename((dir + entry.source).c_str(), (dir + entry.target).c_str()) == 0) {
      ++replaced;
    } else {
      left.push_back(entry);
    }
  }
  // A failed rewrite does not change the result. Entries already applied may then stay listed, but
  // the next run drops them, as their source files have been moved away.
  WriteList(programDir, left);
  return replaced;
}

}  // namespace platform
