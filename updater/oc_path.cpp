#include "updater/oc_path.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/fs.h"

namespace q2 {

namespace {

// Steps over double-byte characters, whose trail byte may be 0x5C.
void replace_separator(OCString& path, char from, char to) {
    if (!path.Text)
        return;
    for (char* p = path.Text; *p; p += CharSize(p)) {
        if (*p == from)
            *p = to;
    }
}

} // namespace

void OCPath::FolderPart(OCString& out) const {
    if (EndsWithBackslash(path.c_str())) {
        out = path;
        return;
    }
    OCString scan(path);
    scan.ResetCursor();
    char* last = scan.ReverseFind('\\');
    if (!last) {
        out = path;
        return;
    }
    out.Assign(scan.c_str(), static_cast<int>(last - scan.Text));
}

int OCPath::BrowseForFolder(plat::DialogWindow* owner, const char* title) {
    std::string folder;
    int result = plat::BrowseForFolder(owner, title, folder);
    if (result == 1)
        path.Assign(folder.c_str(), static_cast<int>(folder.size()));
    return result;
}

int EndsWithBackslash(const char* path) {
    if (!path || !*path)
        return 0;
    const char* last = path;
    for (const char* p = path; *p; p += CharSize(p))
        last = p;
    return *last == '\\' ? 1 : 0;
}

int IsAbsolute(const char* path) {
    if (!path || !*path)
        return 0;
    return (path[0] == '\\' || path[0] == '/' || path[1] == ':') ? 1 : 0;
}

int IsSystemAbsolute(const char* path) {
    return (path && path[0] == '/') ? 1 : 0;
}

int CreateFolderTree(const char* path) {
    if (!path || !*path)
        return 1;
    namespace fs = std::filesystem;
    const std::string native = plat::NativePath(path);
    if (native.empty()) {
        errno = EILSEQ;
        return 0;
    }
    // Level by level, so that each folder made here is known: one made in a folder with the
    // set-group-ID bit takes that bit, which no folder of ours keeps.
    fs::path level;
    for (const fs::path& part : fs::path(native)) {
        if (part.empty())
            continue;
        level /= part;
        std::error_code error;
        if (fs::create_directory(level, error)) {
            fs::permissions(level, fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit,
                            fs::perm_options::remove, error);
        } else if (error && error.value() != EEXIST) {
            // What stopped it is what the caller reports.
            errno = error.value();
            return 0;
        }
    }
    // Something else than a folder in the way of the last level says so too; one in the way of
    // an earlier level already failed the level after it.
    std::error_code error;
    if (!fs::is_directory(native, error)) {
        errno = error ? error.value() : ENOTDIR;
        return 0;
    }
    return 1;
}

void ToBackslashes(OCString& path) {
    replace_separator(path, '/', '\\');
}

void ToSlashes(OCString& path) {
    replace_separator(path, '\\', '/');
}

} // namespace q2
