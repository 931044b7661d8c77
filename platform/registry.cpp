// The registry as folders and values files under the registry root.
#include "platform/registry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "platform/dirs.h"
#include "platform/files.h"

namespace platform {
namespace {

// Inside a key's folder; encoded key names never begin with a dot.
constexpr const char* kValuesFile = ".values";

// isDword tells which of text and dword holds the value; the other keeps its default.
struct Value {
  std::string name;
  bool isDword = false;
  std::string text;
  std::uint32_t dword = 0;
};

const char* HiveFolder(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot:
      return "HKCR";
    case Hive::CurrentUser:
      return "HKCU";
    case Hive::LocalMachine:
      return "HKLM";
  }
  return "HKCU";
}

// Percent-encodes what a folder name must not hold: '/', '%', control
// characters and a leading dot (so "." and ".." and the values file cannot
// be named by a key).
std::string EncodeComponent(std::string_view name) {
  std::string encoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // '%' is encoded too, so that decoding is unambiguous: ".values" becomes "%2Evalues", "a/b"
    // becomes "a%2Fb" and "50%" becomes "50%25".
    if (c == '/' || c == '%' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      encoded += hex;
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return encoded;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reverses EncodeComponent for RegSubKeys. A '%' without two hex digits after it is kept as it
// stands, so a folder made by hand still gets a name.
std::string DecodeComponent(std::string_view name) {
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size() && HexDigit(name[i + 1]) >= 0 &&
        HexDigit(name[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(name[i + 1]) * 16 + HexDigit(name[i + 2]));
      i += 2;
    } else {
      decoded += name[i];
    }
  }
  return decoded;
}

// Gives at least one part and keeps empty ones, so that RegKeyFolder can refuse a doubled, leading
// or trailing backslash. The parts are views into `key`.
std::vector<std::string_view> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = key.find('\\', start);
    parts.push_back(key.substr(start, end == std::string_view::npos ? key.npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

bool IsFolder(const std::string& path) {
  // lstat does not follow a symbolic link named without a trailing slash, so RegSubKeys leaves out
  // links to folders.
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      // ReadValues splits the file at newlines before it unquotes, so a raw newline would tear the
      // value apart.
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

// Reads a quoted string at `pos`; nullopt when the text is malformed.
std::optional<std::string> Unquote(std::string_view line, std::size_t& pos) {
  if (pos >= line.size() || line[pos] != '"') return std::nullopt;
  std::string text;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      // Leaves `pos` just past the closing quote, where ReadValues looks for the '='.
      ++pos;
      return text;
    }
    if (c == '\\') {
      if (++pos >= line.size()) return std::nullopt;
      // Only n has a special meaning; any other escaped character stands for itself, which covers
      // the backslash and the quote.
      text += line[pos] == 'n' ? '\n' : line[pos];
    } else {
      text += c;
    }
  }
  return std::nullopt;
}

// A values file that cannot be parsed reads as far as its good lines go.
std::vector<Value> ReadValues(const std::string& folder) {
  std::vector<Value> values;
  auto bytes = ReadWholeFile(folder + kValuesFile);
  if (!bytes) return values;
  std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    std::size_t pos = 0;
    auto name = Unquote(line, pos);
    // A skipped line is also lost from the file at the next successful change of this key's
    // values, because the file is rewritten from this vector.
    if (!name || pos >= line.size() || line[pos] != '=') continue;
    ++pos;
    Value value;
    value.name = *name;
    constexpr std::string_view kDword = "dword:";
    if (line.substr(pos, kDword.size()) == kDword) {
      std::string digits(line.substr(pos + kDword.size()));
      char* stop = nullptr;
      unsigned long number = std::strtoul(digits.c_str(), &stop, 16);
      // strtoul gives 0 for an empty string without any stray character, hence the separate test.
      // "dword:0000001f" reads as 31; trailing characters or more than 32 bits drop the line.
      if (digits.empty() || *stop != '\0' || number > 0xFFFFFFFFul) continue;
      value.isDword = true;
      value.dword = static_cast<std::uint32_t>(number);
    } else {
      auto textValue = Unquote(line, pos);
      if (!textValue) continue;
      value.text = *textValue;
    }
    values.push_back(std::move(value));
  }
  return values;
}

bool WriteValues(const std::string& folder, const std::vector<Value>& values) {
  std::string text;
  for (const Value& value : values) {
    text += Quote(value.name) + "=";
    if (value.isDword) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "dword:%08x", value.dword);
      text += hex;
    } else {
      text += Quote(value.text);
    }
    text += '\n';
  }
  std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                      text.size());
  return WriteFileAtomically(folder + kValuesFile, bytes);
}

// The first of several values with the same name wins, and names compare byte by byte, case
// included. The pointer goes into `values` and is valid only while that vector is unchanged.
const Value* FindValue(const std::vector<Value>& values, std::string_view name) {
  auto found = std::find_if(values.begin(), values.end(),
                            [&](const Value& value) { return value.name == name; });
  return found == values.end() ? nullptr : &*found;
}

bool SetValue(Hive hive, std::string_view key, Value value) {
  if (!RegCreateKey(hive, key)) return false;
  // RegCreateKey has succeeded, so the path is valid and the optional holds a folder.
  std::string folder = *RegKeyFolder(hive, key);
  std::vector<Value> values = ReadValues(folder);
  // An existing value is replaced whole in its place, so a string can become a DWORD and the other
  // way round.
  auto found = std::find_if(values.begin(), values.end(),
                            [&](const Value& old) { return old.name == value.name; });
  if (found != values.end()) {
    *found = std::move(value);
  } else {
    values.push_back(std::move(value));
  }
  return WriteValues(folder, values);
}

}  // namespace

std::string RegistryRoot() {
  const char* root = std::getenv("LUMO_REGISTRY_ROOT");
  // A variable that is set but empty counts as unset.
  if (root && *root) return WithTrailingSlash(root);
  const char* home = std::getenv("HOME");
  return WithTrailingSlash(std::string(home && *home ? home : ".") +
                           "/.config/Marlow Tessera Works/registry");
}

// For Hive::CurrentUser and the components Software and LumoW32 the result is the root followed by
// "HKCU/Software/LumoW32/". Callers rely on the trailing '/': they append file names to it
// directly, and RegCreateKey makes a folder at each slash. Nothing is created or looked up on disk
// here.
std::optional<std::string> RegKeyFolder(Hive hive, std::string_view key) {
  if (key.empty()) return std::nullopt;
  std::string folder = RegistryRoot() + HiveFolder(hive) + "/";
  for (std::string_view part : SplitKey(key)) {
    if (part.empty()) return std::nullopt;
    folder += EncodeComponent(part) + "/";
  }
  return folder;
}

bool RegKeyExists(Hive hive, std::string_view key) {
  auto folder = RegKeyFolder(hive, key);
  return folder && IsFolder(*folder);
}

bool RegCreateKey(Hive hive, std::string_view key, bool* created) {
  if (created) *created = false;
  auto target = RegKeyFolder(hive, key);
  if (!target) return false;
  // Every folder from the root down is made when missing.
  for (std::size_t slash = 1; slash < target->size(); ++slash) {
    if ((*target)[slash] != '/') continue;
    std::string prefix = target->substr(0, slash);
    // Creating first and looking at EEXIST afterwards copes with another process making the same
    // folder meanwhile. Something else of that name, such as a file, makes the call fail; parents
    // made so far remain.
    if (mkdir(prefix.c_str(), 0700) == 0) {
      // Only the final slash belongs to the key itself; new parents do not count.
      if (created && slash + 1 == target->size()) *created = true;
    } else if (errno != EEXIST || !IsFolder(prefix)) {
      return false;
    }
  }
  return true;
}

bool RegDeleteKey(Hive hive, std::string_view key) {
  auto folder = RegKeyFolder(hive, key);
  if (!folder) return false;
  if (!IsFolder(*folder)) return true;
  return RemoveTree(*folder);
}

std::vector<std::string> RegSubKeys(Hive hive, std::string_view key) {
  std::vector<std::string> names;
  auto folder = RegKeyFolder(hive, key);
  if (!folder) return names;
  DIR* dir = opendir(folder->c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    // Passes over ".", ".." and the values file; EncodeComponent gives no key a name with a
    // leading dot.
    if (entry->d_name[0] == '.') continue;
    if (IsFolder(*folder + entry->d_name)) names.push_back(DecodeComponent(entry->d_name));
  }
  closedir(dir);
  // readdir gives no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

bool RegSetString(Hive hive, std::string_view key, std::string_view name, std::string_view value) {
  return SetValue(hive, key, Value{std::string(name), false, std::string(value), 0});
}

bool RegSetDword(Hive hive, std::string_view key, std::string_view name, std::uint32_t value) {
  return SetValue(hive, key, Value{std::string(name), true, {}, value});
}

std::optional<std::string> RegGetString(Hive hive, std::string_view key, std::string_view name) {
  auto folder = RegKeyFolder(hive, key);
  if (!folder) return std::nullopt;
  std::vector<Value> values = ReadValues(*folder);
  const Value* value = FindValue(values, name);
  // A value of the other type reads as missing; nothing is converted.
  if (!value || value->isDword) return std::nullopt;
  return value->text;
}

std::optional<std::uint32_t> RegGetDword(Hive hive, std::string_view key, std::string_view name) {
  auto folder = RegKeyFolder(hive, key);
  if (!folder) return std::nullopt;
  std::vector<Value> values = ReadValues(*folder);
  const Value* value = FindValue(values, name);
  if (!value || !value->isDword) return std::nullopt;
  return value->dword;
}

bool RegDeleteValue(Hive hive, std::string_view key, std::string_view name) {
  auto folder = RegKeyFolder(hive, key);
  if (!folder || !IsFolder(*folder)) return false;
  std::vector<Value> values = ReadValues(*folder);
  // All values of that name go, not just the first, or a repeated line in the file would show up
  // after the deletion.
  auto kept = std::remove_if(values.begin(), values.end(),
                             [&](const Value& value) { return value.name == name; });
  if (kept == values.end()) return false;
  values.erase(kept, values.end());
  // With the last value gone the file is removed but the folder stays, so the key still exists.
  if (values.empty()) return unlink((*folder + kValuesFile).c_str()) == 0;
  return WriteValues(*folder, values);
}

}  // namespace platform
