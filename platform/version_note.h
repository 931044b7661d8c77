// The version note that every shared library of the suite carries: an ELF
// note (section ".note.lumo.version", owner "Lumo", type 1) holding the file
// version as two 32-bit words, most significant first (major << 16 | minor,
// build << 16 | patch). The installer reads it from the file without loading
// the library (platform/file_version.h). A library embeds it by expanding
// LUMO_VERSION_NOTE once in one of its sources.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t kVersionNoteType = 1;
inline constexpr char kVersionNoteOwner[] = "Lumo";  // with its NUL: 5 bytes, padded to 8

struct VersionNote {
  std::uint32_t nameSize;
  std::uint32_t descSize;
  std::uint32_t type;
  char name[8];
  std::uint32_t versionMs;
  std::uint32_t versionLs;
};

}  // namespace platform

#define LUMO_VERSION_NOTE(major, minor, build, patch)                        \
  [[gnu::section(".note.lumo.version"), gnu::used,                           \
    gnu::aligned(4)]] static const platform::VersionNote lumoVersionNote = { \
      5,                                                                     \
      8,                                                                     \
      platform::kVersionNoteType,                                            \
      {'L', 'u', 'm', 'o', 0, 0, 0, 0},                                      \
      (std::uint32_t{major} << 16) | std::uint32_t{minor},                   \
      (std::uint32_t{build} << 16) | std::uint32_t{patch}}
