// The settings store: hives of keys holding string and DWORD values, kept as
// plain files under a root directory so that every user has their own and
// tests point it at a temporary directory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class Hive { kCurrentUser, kLocalMachine, kClassesRoot };

// $LUMO_REGISTRY_ROOT, else ~/.config/Marlow Tessera Works/registry (no trailing '/').
std::string RegistryRoot();

// Keys are backslash- or slash-separated paths ("Software\\Marlow Tessera
// Works\\LumoW32\\Settings"). A key is a directory, a value a file in it:
// "<name>.sz" holds the string's bytes, "<name>.dword" the number in decimal.
// Components that are empty, "." or ".." make the call fail.
bool KeyExists(Hive hive, const std::string& key);
// Creates the key and its parents (mode 0700); true when it exists afterwards.
bool CreateKey(Hive hive, const std::string& key);

// nullopt when the key or the value is missing (or has the other type).
// Strings are read up to `maxBytes` bytes.
std::optional<std::string> ReadString(Hive hive, const std::string& key, const std::string& name,
                                      std::size_t maxBytes = 260);
std::optional<std::uint32_t> ReadDword(Hive hive, const std::string& key, const std::string& name);

// Writes into an existing key only (false when it is missing), replacing the
// value file atomically.
bool WriteString(Hive hive, const std::string& key, const std::string& name,
                 const std::string& value);
bool WriteDword(Hive hive, const std::string& key, const std::string& name, std::uint32_t value);

}  // namespace platform
