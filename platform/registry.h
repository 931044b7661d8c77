// The registry of the system as plain files: one folder per key under a
// registry root, holding a text file with the key's string and DWORD values
// and one folder per subkey. The root is $LUMO_REGISTRY_ROOT, else
// ~/.config/Marlow Tessera Works/registry; tests point it at a temporary folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

// The root folder with a trailing '/', read from the environment at each call.
std::string RegistryRoot();

// The folder that holds a key. Key paths are written with '\' between their
// components ("Software\\Marlow Tessera Works\\LumoW32"); each component
// becomes one folder whose name is encoded so that no key name can climb out
// of the root or collide with the values file. Empty components are refused
// (nullopt), as is an empty path.
std::optional<std::string> RegKeyFolder(Hive hive, std::string_view key);

bool RegKeyExists(Hive hive, std::string_view key);
// Creates the key and every missing parent. `created` (if given) tells whether
// the key itself was new.
bool RegCreateKey(Hive hive, std::string_view key, bool* created = nullptr);
// Deletes the key with its values and subkeys; a missing key is not an error.
bool RegDeleteKey(Hive hive, std::string_view key);
// The names of the key's subkeys, sorted.
std::vector<std::string> RegSubKeys(Hive hive, std::string_view key);

// Values: an empty name is the key's unnamed (default) value. Setting a value
// creates the key when needed; the values file is replaced atomically.
bool RegSetString(Hive hive, std::string_view key, std::string_view name, std::string_view value);
bool RegSetDword(Hive hive, std::string_view key, std::string_view name, std::uint32_t value);
std::optional<std::string> RegGetString(Hive hive, std::string_view key, std::string_view name);
std::optional<std::uint32_t> RegGetDword(Hive hive, std::string_view key, std::string_view name);
bool RegDeleteValue(Hive hive, std::string_view key, std::string_view name);

}  // namespace platform
