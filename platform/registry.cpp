/*
 * Looks up settings in text files laid out as a tree of keys. RegistryRootFolder picks the base
 * folder, OpenRegistryKey walks the key path below it one component at a time and hands the text
 * it finds to ParseRegistryText, and QueryRegistryValue then searches the parsed list in memory. A
 * key therefore shows the file as it was when opened; later edits appear only after opening it
 * again. Values are converted to Shift-JIS while parsing, and one that doesn't survive the
 * conversion stays in the list, marked as not exact, so that a query for it fails.
 */
#include "platform/registry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/fs.h"
#include "platform/sjis.h"

namespace plat {

namespace {

// Tells UTF-8 from Shift-JIS by shape: the range of each lead byte and the 10xxxxxx form of the
// bytes after it.
bool is_valid_utf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        // Number of continuation bytes the lead byte asks for; 9 marks a byte that cannot start a
        // character.
        size_t extra = 0;
        if (c >= 0xF0 && c <= 0xF4)
            extra = 3;
        else if (c >= 0xE0)
            extra = c <= 0xEF ? 2 : 9;
        else if (c >= 0xC2)
            extra = 1;
        else if (c >= 0x80)
            extra = 9;
        // Keeps the loop below inside the text: the bytes E3 81 alone ask for 2 more, and 0 + 2 >=
        // 2 refuses them.
        if (extra == 9 || (extra > 0 && i + extra >= s.size()))
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

bool has_high_bytes(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// Folds A-Z by hand, so the process locale has no influence on which names match.
bool equal_no_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

bool is_folder(const std::string& path) {
    // stat follows symbolic links, so a linked folder or key file counts as well.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The entry of a folder whose name equals the wanted one without regard to ASCII case; the exact
// spelling wins, then the first in name order.
std::string resolve_component(const std::string& folder, const std::string& wanted) {
    std::string exact = folder + "/" + wanted;
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0)
        return exact;
    std::string best;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // readdir gives no fixed order, so the smallest name in byte order is kept: for
            // "name.ini", "NAME.ini" wins over "Name.ini" on every run.
            if (equal_no_case(name, wanted) && (best.empty() || name < best))
                best = name;
        }
        closedir(dir);
    }
    // With no match the wanted spelling comes back, and the caller's folder or file test then
    // fails on it.
    return best.empty() ? exact : folder + "/" + best;
}

} // namespace

std::string RegistryRootFolder(RegistryRoot root) {
    if (root == RegistryRoot::LocalMachine) {
        const char* machine = std::getenv("Q2_REGISTRY_MACHINE_ROOT");
        return machine && *machine ? machine : "/etc/xdg/registry";
    }
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME counts as unset, so the result doesn't depend on the current
    // folder.
    if (config && *config == '/')
        return std::string(config) + "/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "") + "/.config/registry";
}

// Replaces whatever the key held, but leaves its open flag to the caller. Lines without "=" are
// skipped, and repeated names are all kept in file order.
void ParseRegistryText(std::string_view text, RegistryKey& key) {
    key.values.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still parsed: end is npos, the line takes all the text
        // and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || line[0] == ';' || equals == std::string_view::npos)
            continue;
        // Blanks are trimmed around the name only; " Path = x" gives the name "Path" and the value
        // " x".
        std::string_view name = line.substr(0, equals);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.remove_suffix(1);
        std::string_view stored = line.substr(equals + 1);
        RegistryValue entry{std::string(name), std::string(stored), true};
        if (has_high_bytes(stored)) {
            int complete = 0;
            // UTF-8 is tried first, so bytes that fit both encodings are read as UTF-8: C3 A4 is
            // taken as one accented letter, which Shift-JIS lacks, and not as two half-width
            // characters.
            if (is_valid_utf8(stored)) {
                // Exact only when the conversion loses nothing and comes back as stored: two
                // UTF-8 characters share some Shift-JIS codes (U+301C and U+FF5E).
                entry.value = Utf8ToSjis(stored, &complete);
                entry.exact = complete && SjisToUtf8(entry.value) == stored;
            } else {
                // Stored as Shift-JIS: every complete text names the folder its conversion names,
                // also where two codes stand for one character (0xEEE0 and 0xFBFC) and the way
                // back gives the other one.
                SjisToUtf8(stored, &complete);
                entry.exact = complete;
            }
        }
        key.values.push_back(std::move(entry));
    }
}

int OpenRegistryKey(RegistryRoot root, std::string_view key_path, RegistryKey& key) {
    // Closed first, so that each early return below leaves an empty, closed key even if the caller
    // reuses one.
    key.open = 0;
    key.values.clear();
    std::vector<std::string_view> parts;
    // Components are separated by "\" only; "/" inside a component is refused below, so a key
    // never reaches outside its root.
    size_t start = 0;
    for (size_t i = 0; i <= key_path.size(); ++i) {
        if (i == key_path.size() || key_path[i] == '\\') {
            parts.push_back(key_path.substr(start, i - start));
            start = i + 1;
        } else {
            // Steps over the second byte of a two-byte character, which may be 0x5C like the
            // separator: 83 5C is one character and must not split the path. The -1 makes up for
            // the loop's own ++i.
            i += SjisCharBytes(static_cast<unsigned char>(key_path[i])) - 1;
        }
    }
    std::string path = RegistryRootFolder(root);
    for (size_t i = 0; i < parts.size(); ++i) {
        int complete = 0;
        std::string name = SjisToUtf8(parts[i], &complete);
        // Checked after the conversion, on the very name that goes into the path. A NUL would cut
        // the path short in the C calls that receive it.
        if (!complete || name.empty() || name == "." || name == ".." ||
            name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
            return 0;
        bool last = i + 1 == parts.size();
        // Each step searches the folder found by the step before, so differing case is settled
        // level by level; only the last component gets ".ini".
        path = resolve_component(path, last ? name + ".ini" : name);
        if (!last && !is_folder(path))
            return 0;
    }
    if (!is_file(path))
        return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    std::ostringstream text;
    text << in.rdbuf();
    ParseRegistryText(text.str(), key);
    key.open = 1;
    return 1;
}

int QueryRegistryValue(const RegistryKey& key, std::string_view name, std::string& value) {
    if (!key.open)
        return 0;
    for (const RegistryValue& stored : key.values) {
        if (equal_no_case(stored.name, name)) {
            // The search ends at the first match even when it cannot be read: a later line with
            // the same name is not tried, and the caller's string stays untouched.
            if (!stored.exact)
                return 0;
            value = stored.value;
            return 1;
        }
    }
    return 0;
}

} // namespace plat
