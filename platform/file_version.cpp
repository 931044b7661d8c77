// ELF version notes and the in-use check over /proc.
#include "platform/file_version.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "platform/version_note.h"

namespace platform {
namespace {

// Reads a version from an ELF image and tells whether a process has a file mapped. ReadFileVersion
// limits the size and loads the bytes, ParseFileVersion checks the header and walks the section
// table, and FindNote searches the note sections until one yields a version. ElfBytes carries the
// bounds and byte order for both. FileInUse works apart from these, comparing mappings parsed from
// /proc with the file's identity and resolved path.
constexpr std::uint32_t kSectionTypeNote = 7;
// No library of the suite comes near this; a larger file is not one of them.
constexpr std::uint64_t kMaxLibraryBytes = 512ull << 20;

// Bounds-checked reads of the file's integers in its own byte order.
class ElfBytes {
 public:
  ElfBytes(std::span<const std::uint8_t> bytes, bool bigEndian)
      : m_bytes(bytes), m_bigEndian(bigEndian) {}

  std::optional<std::uint64_t> Read(std::uint64_t offset, unsigned size) const {
    // Subtracting after the first test keeps a huge offset from wrapping the sum past the check.
    if (offset > m_bytes.size() || size > m_bytes.size() - offset) return std::nullopt;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) {
      // Takes the most significant byte first: the little-endian bytes 07 00 00 00 are read from
      // index 3 down to 0 and give 7.
      unsigned index = m_bigEndian ? i : size - 1 - i;
      value = (value << 8) | m_bytes[offset + index];
    }
    return value;
  }
  std::size_t Size() const { return m_bytes.size(); }
  std::span<const std::uint8_t> Bytes() const { return m_bytes; }

 private:
  std::span<const std::uint8_t> m_bytes;
  bool m_bigEndian;
};

// Note names and descriptors are padded to four bytes: 5 becomes 8, while 8 stays 8.
std::uint64_t AlignUp4(std::uint64_t value) { return (value + 3) & ~std::uint64_t{3}; }

// Walks the notes of one note section for the suite's version note.
std::optional<FileVersion> FindNote(const ElfBytes& elf, std::uint64_t offset, std::uint64_t size) {
  if (offset > elf.Size() || size > elf.Size() - offset) return std::nullopt;
  std::uint64_t end = offset + size;
  std::uint64_t at = offset;
  // The section lies within the file and 12 header bytes remain, so the three reads below cannot
  // come back empty.
  while (at + 12 <= end) {
    std::uint64_t nameSize = *elf.Read(at, 4);
    std::uint64_t descSize = *elf.Read(at + 4, 4);
    std::uint64_t type = *elf.Read(at + 8, 4);
    std::uint64_t name = at + 12;
    std::uint64_t desc = name + AlignUp4(nameSize);
    std::uint64_t next = desc + AlignUp4(descSize);
    // Must precede the comparison and the descriptor reads, which rely on the whole note lying
    // inside the section. The sizes are 32-bit values held in 64 bits, so the padding cannot wrap.
    if (next > end) return std::nullopt;
    if (type == kVersionNoteType && nameSize == sizeof kVersionNoteOwner && descSize == 8 &&
        std::memcmp(elf.Bytes().data() + name, kVersionNoteOwner, sizeof kVersionNoteOwner) == 0) {
      return FileVersion{static_cast<std::uint32_t>(*elf.Read(desc, 4)),
                         static_cast<std::uint32_t>(*elf.Read(desc + 4, 4))};
    }
    at = next;
  }
  return std::nullopt;
}

struct MapsEntry {
  unsigned major = 0, minor = 0;
  unsigned long long inode = 0;
  std::string path;
};

std::optional<MapsEntry> ParseMapsLine(const std::string& line) {
  std::istringstream fields(line);
  std::string range, perms, offset, device;
  MapsEntry entry;
  if (!(fields >> range >> perms >> offset >> device >> entry.inode)) return std::nullopt;
  // The device is written in hexadecimal, so "08:10" gives major 8 and minor 16.
  if (std::sscanf(device.c_str(), "%x:%x", &entry.major, &entry.minor) != 2) return std::nullopt;
  // Takes the rest of the line, so a path with spaces stays whole; an anonymous mapping leaves it
  // empty.
  std::getline(fields >> std::ws, entry.path);
  return entry;
}

}  // namespace

std::optional<FileVersion> ParseFileVersion(std::span<const std::uint8_t> bytes) {
  // 0x34 bytes is the length of a 32-bit ELF header. The literal is split because E is a
  // hexadecimal digit and would otherwise join the \x7F escape.
  if (bytes.size() < 0x34 || std::memcmp(bytes.data(),
                                         "\x7F"
                                         "ELF",
                                         4) != 0)
    return std::nullopt;
  const bool is64 = bytes[4] == 2;
  if (bytes[4] != 1 && !is64) return std::nullopt;
  if (bytes[5] != 1 && bytes[5] != 2) return std::nullopt;
  ElfBytes elf(bytes, bytes[5] == 2);

  auto sectionsAt = is64 ? elf.Read(0x28, 8) : elf.Read(0x20, 4);
  auto entrySize = elf.Read(is64 ? 0x3A : 0x2E, 2);
  auto count = elf.Read(is64 ? 0x3C : 0x30, 2);
  if (!sectionsAt || !entrySize || !count) return std::nullopt;
  // The smallest entry that holds the fields read below: the size ends at 0x20 + 8 for 64 bits and
  // at 0x14 + 4 for 32.
  const std::uint64_t minEntry = is64 ? 0x28 : 0x18;
  if (*entrySize < minEntry) return std::nullopt;
  for (std::uint64_t i = 0; i < *count; ++i) {
    std::uint64_t header = *sectionsAt + i * *entrySize;
    auto type = elf.Read(header + 4, 4);
    auto offset = is64 ? elf.Read(header + 0x18, 8) : elf.Read(header + 0x10, 4);
    auto size = is64 ? elf.Read(header + 0x20, 8) : elf.Read(header + 0x14, 4);
    if (!type || !offset || !size) return std::nullopt;
    if (*type != kSectionTypeNote) continue;
    if (auto version = FindNote(elf, *offset, *size)) return version;
  }
  return std::nullopt;
}

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  auto size = FileSize(path);
  if (!size || *size > kMaxLibraryBytes) return std::nullopt;
  auto bytes = ReadWholeFile(path);
  if (!bytes) return std::nullopt;
  return ParseFileVersion(*bytes);
}

bool FileInUse(const std::string& path) {
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) return false;
  // The maps list resolved paths, so a symbolic link has to be followed before names are compared;
  // if that fails, the given path is used.
  char* resolved = realpath(path.c_str(), nullptr);
  std::string realPath = resolved ? resolved : path;
  free(resolved);

  DIR* proc = opendir("/proc");
  if (!proc) return false;
  bool inUse = false;
  while (!inUse) {
    dirent* entry = readdir(proc);
    if (!entry) break;
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A process that has ended or whose maps cannot be opened yields no lines and is passed over.
    std::ifstream maps(std::string("/proc/") + entry->d_name + "/maps");
    std::string line;
    while (!inUse && std::getline(maps, line)) {
      auto mapped = ParseMapsLine(line);
      if (!mapped || mapped->path.empty()) continue;
      // Overlay file systems show another device in the maps than stat
      // does, so the resolved path counts as well.
      bool sameFile = mapped->inode == file.st_ino && mapped->major == major(file.st_dev) &&
                      mapped->minor == minor(file.st_dev);
      inUse = sameFile || mapped->path == realPath;
    }
  }
  closedir(proc);
  return inUse;
}

}  // namespace platform
