// File versions of the suite's shared libraries and the checks the installer
// makes before it replaces one: the version read from the library's version
// note, and whether a running program has the file mapped.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

struct FileVersion {
  std::uint32_t ms = 0;  // major << 16 | minor
  std::uint32_t ls = 0;  // build << 16 | patch
  auto operator<=>(const FileVersion&) const = default;
};

// The version note of an ELF file (32 or 64 bits, either byte order), read
// from its section headers without loading it. nullopt when the file is not
// ELF, is damaged or has no note.
std::optional<FileVersion> ReadFileVersion(const std::string& path);
std::optional<FileVersion> ParseFileVersion(std::span<const std::uint8_t> elf);

// True when a process of this user maps the file (the same device and
// inode), as a running program maps its shared libraries.
bool FileInUse(const std::string& path);

}  // namespace platform
