#pragma once
// A read-only registry: each key is a text file of "name=value" lines.
//
//   current user:  $XDG_CONFIG_HOME/registry/<key path>.ini (default ~/.config/registry/...)
//   local machine: /etc/xdg/registry/<key path>.ini
//
// A key path such as "SOFTWARE\Brand\Name" maps to the folders SOFTWARE/Brand and the file
// Name.ini; every component matches an existing name without regard to ASCII case. Key paths and
// value names are Shift-JIS; values come back as Shift-JIS text (a value stored as UTF-8 with
// characters beyond ASCII is converted, any other value is taken as Shift-JIS bytes as stored).
// A value that has no exact Shift-JIS spelling (a character Shift-JIS lacks, or bytes that are
// neither UTF-8 nor Shift-JIS) cannot be read: what came back would name something else, as a
// folder "Spiele-?" for "Spiele-ä".
// Nothing here ever writes.
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class RegistryRoot { CurrentUser, LocalMachine };

struct RegistryValue {
    std::string name;
    std::string value; // Shift-JIS
    bool exact = true; // false when the stored text has no exact Shift-JIS spelling
};

struct RegistryKey {
    int open = 0;
    std::vector<RegistryValue> values;
};

// The folder (UTF-8) under which a root's keys live; REGISTRY_MACHINE_ROOT overrides the
// machine-wide folder so tests can stand in for /etc.
std::string RegistryRootFolder(RegistryRoot root);

// Opens a key for reading: 1 and the key filled when its file exists, else 0 and the key closed.
// Key paths holding empty, "." or ".." components are refused.
int OpenRegistryKey(RegistryRoot root, std::string_view key_path, RegistryKey& key);

// 1 and the value when the open key holds the name (compared without regard to ASCII case;
// the first line wins), else 0; a value without an exact Shift-JIS spelling gives 0 as well.
int QueryRegistryValue(const RegistryKey& key, std::string_view name, std::string& value);

// Parses the text of a key file into its values (exposed for tests).
void ParseRegistryText(std::string_view text, RegistryKey& key);

} // namespace plat
