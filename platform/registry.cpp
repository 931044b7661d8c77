// The settings store over files: a directory per key, a file per value.
#include "platform/registry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <span>

#include "platform/files.h"

namespace platform {
namespace {

const char* HiveFolder(Hive hive) {
  switch (hive) {
    case Hive::kCurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::kLocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Hive::kClassesRoot:
      return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_CURRENT_USER";
}

// The key's directory, or nullopt for a path that could leave the root.
std::optional<std::string> KeyFolder(Hive hive, const std::string& key) {
  std::string folder = RegistryRoot() + "/" + HiveFolder(hive);
  std::string part;
  auto flush = [&]() {
    if (part.empty() || part == "." || part == "..") return false;
    folder += "/" + part;
    part.clear();
    return true;
  };
  for (char c : key) {
    if (c == '\\' || c == '/') {
      if (!flush()) return std::nullopt;
    } else {
      part += c;
    }
  }
  if (!part.empty() && !flush()) return std::nullopt;
  return folder;
}

bool ValidValueName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
         name != "." && name != "..";
}

std::optional<std::string> ValueFile(Hive hive, const std::string& key, const std::string& name,
                                     const char* suffix) {
  if (!ValidValueName(name)) return std::nullopt;
  auto folder = KeyFolder(hive, key);
  if (!folder) return std::nullopt;
  return *folder + "/" + (name.empty() ? std::string("@") : name) + suffix;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) break;
  }
  return IsDirectory(path);
}

bool WriteValue(Hive hive, const std::string& key, const std::string& name, const char* suffix,
                const std::string& bytes) {
  if (!KeyExists(hive, key)) return false;
  auto file = ValueFile(hive, key, name, suffix);
  if (!file) return false;
  return WriteFileAtomically(
      *file, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

std::string RegistryRoot() {
  const char* root = std::getenv("LUMO_REGISTRY_ROOT");
  if (root && *root) return root;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : "/tmp") + "/.config/Marlow Tessera Works/registry";
}

bool KeyExists(Hive hive, const std::string& key) {
  auto folder = KeyFolder(hive, key);
  return folder && IsDirectory(*folder);
}

bool CreateKey(Hive hive, const std::string& key) {
  auto folder = KeyFolder(hive, key);
  return folder && MakeDirectories(*folder);
}

std::optional<std::string> ReadString(Hive hive, const std::string& key, const std::string& name,
                                      std::size_t maxBytes) {
  auto file = ValueFile(hive, key, name, ".sz");
  if (!file) return std::nullopt;
  auto bytes = ReadWholeFile(*file);
  if (!bytes) return std::nullopt;
  std::size_t length = std::min(bytes->size(), maxBytes);
  return std::string(bytes->begin(), bytes->begin() + static_cast<std::ptrdiff_t>(length));
}

std::optional<std::uint32_t> ReadDword(Hive hive, const std::string& key, const std::string& name) {
  auto file = ValueFile(hive, key, name, ".dword");
  if (!file) return std::nullopt;
  auto bytes = ReadWholeFile(*file);
  if (!bytes || bytes->empty() || bytes->size() > 10) return std::nullopt;
  std::uint64_t value = 0;
  for (std::uint8_t c : *bytes) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

bool WriteString(Hive hive, const std::string& key, const std::string& name,
                 const std::string& value) {
  return WriteValue(hive, key, name, ".sz", value);
}

bool WriteDword(Hive hive, const std::string& key, const std::string& name, std::uint32_t value) {
  return WriteValue(hive, key, name, ".dword", std::to_string(value));
}

}  // namespace platform
