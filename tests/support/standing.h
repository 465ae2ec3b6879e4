#pragma once
// What a test puts where a program expects a folder (a folder, a link to one, a file, a link to
// nothing, a FIFO, a folder shut to its player in some way), made and given back by a guard, and
// a snapshot of what stands at a path for comparing before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace testsupport {

namespace standing_files {

inline void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace standing_files

enum class Standing {
    Folder,       // a folder holding canary.txt
    LinkToFolder, // a link to a folder elsewhere holding canary.txt
    File,         // a file
    DanglingLink, // a link to nothing
    Fifo,         // a FIFO
    Unreadable,   // a folder holding canary.txt that its player cannot list (write and enter only)
    Unenterable,  // a folder holding canary.txt that its player cannot enter (read and write only)
    Unwritable,   // a folder holding canary.txt that its player cannot write into
    Shut,         // a folder holding canary.txt that its player can do nothing with
};

inline const char* StandingName(Standing standing) {
    static const char* const names[] = {
        "a folder",
        "a link to a folder",
        "a file",
        "a link to nothing",
        "a FIFO",
        "a folder its player cannot list",
        "a folder its player cannot enter",
        "a folder its player cannot write into",
        "a folder its player can do nothing with",
    };
    return names[static_cast<int>(standing)];
}

// A folder, or a link to one, of those kinds.
inline bool IsFolderKind(Standing standing) {
    return standing != Standing::File && standing != Standing::DanglingLink &&
           standing != Standing::Fifo;
}

// Makes the thing at `path` (a link's folder at `elsewhere`) and shuts a folder as its kind
// says; its permissions are given back when the guard goes, so that the test can remove it.
class MadeStanding {
  public:
    MadeStanding(const std::string& path, Standing standing, const std::string& elsewhere)
        : path_(path) {
        namespace fs = std::filesystem;
        fs::create_directories(fs::path(path).parent_path());
        switch (standing) {
        case Standing::LinkToFolder:
            standing_files::Write(elsewhere + "/canary.txt", "behind the link");
            fs::create_directory_symlink(elsewhere, path);
            break;
        case Standing::File:
            standing_files::Write(path, "a file in the folder's place");
            break;
        case Standing::DanglingLink:
            fs::create_symlink(elsewhere + "/nothing", path);
            break;
        case Standing::Fifo:
            EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        default:
            standing_files::Write(path + "/canary.txt", "in the folder");
            break;
        }
        using fs::perms;
        mode_ = standing == Standing::Unreadable    ? perms::owner_write | perms::owner_exec
                : standing == Standing::Unenterable ? perms::owner_read | perms::owner_write
                : standing == Standing::Unwritable  ? perms::owner_read | perms::owner_exec
                : standing == Standing::Shut        ? perms::none
                                                    : perms::owner_all;
        Close();
    }
    // Gives the permissions back, so that the test can look inside.
    void Open() {
        if (mode_ != std::filesystem::perms::owner_all)
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
    }
    // Shuts the folder again as its kind says.
    void Close() {
        if (mode_ != std::filesystem::perms::owner_all)
            std::filesystem::permissions(path_, mode_);
    }
    ~MadeStanding() {
        std::error_code ignored;
        if (mode_ != std::filesystem::perms::owner_all &&
            std::filesystem::is_directory(std::filesystem::symlink_status(path_, ignored)))
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    }
    MadeStanding(const MadeStanding&) = delete;
    MadeStanding& operator=(const MadeStanding&) = delete;

  private:
    std::string path_;
    std::filesystem::perms mode_ = std::filesystem::perms::owner_all;
};

// What stands at a path, links not followed: a folder's regular files (any depth) with their
// bytes, a file's bytes, a link's target or "FIFO", for comparing before and after.
inline std::string WhatStands(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::file_status status = fs::symlink_status(path);
    if (fs::is_symlink(status))
        return "link to " + fs::read_symlink(path).string();
    if (fs::is_fifo(status))
        return "FIFO";
    if (fs::is_regular_file(status))
        return "file " + standing_files::Read(path);
    if (!fs::is_directory(status))
        return "nothing";
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(path))
        if (e.is_regular_file())
            files[fs::relative(e.path(), path).string()] = standing_files::Read(e.path().string());
    std::string out = "folder";
    for (const auto& [name, bytes] : files)
        out += " " + name + "=" + bytes;
    return out;
}

} // namespace testsupport
