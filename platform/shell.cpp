/*
 * Finds the user's folders and mounted volumes and starts the desktop's opener. The two folder
 * functions try their sources in order of preference, take the first that gives a path, and pass
 * it through to_engine_text, which makes it Shift-JIS or fails. They don't check that the folder
 * exists. FindMountedVolume goes the other way: it takes a Shift-JIS label and returns a UTF-8
 * path.
 */
#include "platform/shell.h"

#include "platform/sjis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// POSIX leaves it to the program to declare this; the opener inherits the environment through it.
extern char** environ;

namespace plat {

namespace {

std::string home_folder() {
    if (const char* home = getenv("HOME"); home && home[0] == '/')
        return home;
    // The account database steps in when HOME is unset or relative. The entry belongs to the C
    // library, so the path is copied into the returned string.
    if (passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/')
        return entry->pw_dir;
    return {};
}

// A relative value is treated like an unset one; both give an empty string, which sends callers to
// their next source.
std::string absolute_env(const char* name) {
    const char* value = getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

int to_engine_text(const std::string& native, std::string& out) {
    if (native.empty())
        return 0;
    int complete = 0;
    std::string text = Utf8ToSjis(native, &complete);
    if (!complete)
        return 0;
    // "/data//" becomes "/data", while "/" alone stays. Second bytes in Shift-JIS start at 0x40,
    // so a trailing 0x2F is always a real slash.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    out = std::move(text);
    return 1;
}

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path.
std::string documents_from_user_dirs(const std::string& home) {
    std::string config = absolute_env("XDG_CONFIG_HOME");
    if (config.empty()) {
        if (home.empty())
            return {};
        config = home + "/.config";
    }
    // "e" sets close-on-exec, so a child started meanwhile by another thread doesn't inherit the
    // file.
    FILE* file = fopen((config + "/user-dirs.dirs").c_str(), "re");
    if (!file)
        return {};
    std::string result;
    char line[4096];
    while (fgets(line, sizeof line, file)) {
        std::string_view text(line);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        // The opening quote is part of the key, so commented or unquoted lines don't match.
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
            // With home "/home/user", "$HOME/Texts" gives "/home/user/Texts". Reading goes on
            // afterwards, so the last usable line wins.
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
    std::string folder = absolute_env("XDG_DATA_HOME");
    if (folder.empty()) {
        std::string home = home_folder();
        if (home.empty())
            return 0;
        folder = home + "/.local/share";
    }
    return to_engine_text(folder, out);
}

int GetDocumentsFolder(std::string& out) {
    std::string folder = absolute_env("XDG_DOCUMENTS_DIR");
    std::string home = home_folder();
    if (folder.empty())
        folder = documents_from_user_dirs(home);
    if (folder.empty() && !home.empty())
        folder = home + "/Documents";
    // Still empty when no source gave a path, which to_engine_text turns into 0.
    return to_engine_text(folder, out);
}

int OpenWithDesktop(const std::string& argument, const std::string& workingFolder) {
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return 0;
    bool ready = true;
    // The child carries out these actions in the order added, before the program starts; the
    // parent's own working folder doesn't change.
    if (!workingFolder.empty())
        ready = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
    // The opener gets no input of ours.
    if (ready)
        ready = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    pid_t pid = -1;
    int spawned = -1;
    if (ready) {
        char program[] = "xdg-open";
        // argv takes pointers to writable characters, hence the local copies, which last until the
        // spawn call returns.
        std::string copy = argument;
        char* argv[] = {program, copy.data(), nullptr};
        spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    }
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number, not -1 with errno. The initial -1 sends a failed
    // preparation down the same path.
    if (spawned != 0)
        return 0;
    // An ended child stays a zombie until someone waits for it, and the opener may outlive this
    // call. The thread takes pid by value because the function returns first; the exit status is
    // dropped.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
    return 1;
}

int FindMountedVolume(std::string_view label, std::string& mountPoint) {
    // The label must stay one name below the searched folders: ".." would turn the last candidate
    // into "/mnt/..".
    if (label.empty() || label == "." || label == ".." ||
        label.find_first_of("/\\") != std::string_view::npos)
        return 0;
    int complete = 0;
    std::string name = SjisToUtf8(label, &complete);
    if (!complete || name.empty())
        return 0;
    std::string user;
    // A USER holding "/" would add path levels, so the account name is used instead.
    if (const char* env = getenv("USER"); env && env[0] && !strchr(env, '/'))
        user = env;
    else if (passwd* entry = getpwuid(getuid()); entry && entry->pw_name)
        user = entry->pw_name;
    std::string candidates[3];
    int count = 0;
    if (!user.empty()) {
        candidates[count++] = "/media/" + user + "/" + name;
        candidates[count++] = "/run/media/" + user + "/" + name;
    }
    // Without a user name this is the only candidate.
    candidates[count++] = "/mnt/" + name;
    for (int i = 0; i < count; ++i) {
        struct stat self = {};
        struct stat parent = {};
        // An existing folder is not enough, since an empty mount folder may remain after
        // unmounting; the device comparison below decides.
        if (stat(candidates[i].c_str(), &self) != 0 || !S_ISDIR(self.st_mode))
            continue;
        std::string up = candidates[i].substr(0, candidates[i].rfind('/'));
        // A mount point sits on another device than the folder holding it.
        if (stat(up.c_str(), &parent) != 0 || parent.st_dev == self.st_dev)
            continue;
        mountPoint = candidates[i];
        return 1;
    }
    return 0;
}

} // namespace plat
