#include "platform/shell.h"

#include "platform/sjis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

namespace plat {

namespace {

std::string HomeFolder() {
    if (const char* home = getenv("HOME"); home && home[0] == '/')
        return home;
    if (passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

std::string AbsoluteEnv(const char* name) {
    const char* value = getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

int ToEngineText(const std::string& native, std::string& out) {
    if (native.empty())
        return 0;
    int complete = 0;
    std::string text = Utf8ToSjis(native, &complete);
    if (!complete)
        return 0;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    out = std::move(text);
    return 1;
}

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
std::string DocumentsFromUserDirs(const std::string& home) {
    std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    FILE* file = fopen((config + "/user-dirs.dirs").c_str(), "re");
    if (!file)
        return {};
    std::string result;
    char line[4096];
    while (fgets(line, sizeof line, file)) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        if (text.substr(0, key.size()) != key)
            continue;
        text.remove_prefix(key.size());
        size_t end = text.find('"');
        if (end == std::string_view::npos)
            continue;
        std::string_view value = text.substr(0, end);
        if (value.substr(0, 5) == "$HOME") {
            if (home.empty())
                continue;
            result = home + std::string(value.substr(5));
        } else if (!value.empty() && value.front() == '/') {
            result = std::string(value);
        }
    }
    fclose(file);
    return result;
}

} // namespace

int GetApplicationDataFolder(std::string& out) {
    std::string folder = AbsoluteEnv("XDG_DATA_HOME");
    if (folder.empty()) {
        std::string home = HomeFolder();
        if (home.empty())
            return 0;
        folder = home + "/.local/share";
    }
    return ToEngineText(folder, out);
}

int GetDocumentsFolder(std::string& out) {
    std::string folder = AbsoluteEnv("XDG_DOCUMENTS_DIR");
    std::string home = HomeFolder();
    if (folder.empty())
        folder = DocumentsFromUserDirs(home);
    if (folder.empty() && !home.empty())
        folder = home + "/Documents";
    return ToEngineText(folder, out);
}

} // namespace plat
