#include "platform/fs.h"
#include "platform/shell.h"
#include "tests/core/files_test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

using files_test::CurrentFolder;
using files_test::Environment;
using files_test::ReadBytes;
using files_test::TempFolder;
using files_test::WriteBytes;

namespace {

TEST(PathLayer, SplitStepsOverShiftJisTrailBytes) {
    struct Case {
        std::string path;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {"a\\b/c", {"a", "b", "c"}},
        {"//a\\\\b/", {"a", "b"}},
        {"\x83\x5C\\x", {"\x83\x5C", "x"}}, // "ソ" ends in 0x5C
        {"\x95\x5C\x83\x5C/\x83\x5C", {"\x95\x5C\x83\x5C", "\x83\x5C"}},
        {"./save", {".", "save"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> parts;
        for (std::string_view part : plat::SplitPath(c.path))
            parts.emplace_back(part);
        EXPECT_EQ(parts, c.parts) << c.path;
    }
}

TEST(PathLayer, WildcardsMatchCharactersInAnyAsciiCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*_0001.qmf", "cg_0001.qmf", true},
        {"*_0001.qmf", "CG_0001.QMF", true},
        {"*_0001.qmf", "cg_0002.qmf", false},
        {"*", "", true},
        {"*.*", "noext", true},
        {"?.txt", "\x83\x5C.txt", true},
        {"??.txt", "\x83\x5C.txt", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"\x83\x5C*", "\x83\x7C", false},
        {"file", "FILE", true},
        {"file", "files", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(PathLayer, NativePathTakesTheExistingSpelling) {
    TempFolder folder;
    CurrentFolder current(folder.path());
    std::filesystem::create_directories(folder.path() / "Music/BGM");
    WriteBytes(folder.path() / "Music/BGM/Title.ogg", "x");
    EXPECT_EQ(plat::NativePath("music\\bgm\\title.OGG"), "Music/BGM/Title.ogg");
    EXPECT_EQ(plat::NativePath("music/new/file.txt"), "Music/new/file.txt");
    EXPECT_EQ(plat::NativePath("./MUSIC"), "./Music");
    EXPECT_EQ(plat::NativePath(""), "");
    EXPECT_EQ(plat::NativePath("\\"), "/");
}

TEST(PathLayer, FoldersAreListedInNameOrder) {
    TempFolder folder;
    for (const char* name : {"b", "C", "a", "\xE3\x82\xBD"})
        WriteBytes(folder.path() / name, name);
    std::filesystem::create_directories(folder.path() / "dir");
    std::vector<std::string> names;
    std::vector<bool> folders;
    for (const plat::FolderEntry& entry : plat::ListFolder(folder.str())) {
        names.push_back(entry.name);
        folders.push_back(entry.is_folder);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C", "a", "b", "dir", "\x83\x5C"}));
    EXPECT_EQ(folders, (std::vector<bool>{false, false, false, true, false}));
    EXPECT_TRUE(plat::ListFolder(folder.str() + "/none").empty());
}

TEST(PathLayer, SafeWriteReplacesWholeFilesAndKeepsModes) {
    TempFolder folder;
    const std::string file = folder.str() + "/out.bin";
    ASSERT_EQ(plat::WriteWholeFile(file, "first", 5), 1);
    chmod(file.c_str(), 0640);
    ASSERT_EQ(plat::WriteWholeFile(file, "second!", 7), 1);
    EXPECT_EQ(ReadBytes(file), "second!");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::string back;
    ASSERT_EQ(plat::ReadWholeFile(file, back), 1);
    EXPECT_EQ(back, "second!");
    EXPECT_EQ(plat::WriteWholeFile(folder.str() + "/missing/x", "x", 1), 0);
    EXPECT_EQ(plat::WriteWholeFile(folder.str(), "x", 1), 0) << "a folder is not replaced";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(PathLayer, OnlyRegularFilesOpenForReading) {
    TempFolder folder;
    const std::string fifo = folder.str() + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(plat::OpenFileRead(fifo), nullptr) << "a FIFO neither blocks nor opens";
    EXPECT_EQ(plat::OpenFileRead(folder.str()), nullptr);
    EXPECT_EQ(plat::OpenFileRead("/dev/zero"), nullptr);
    WriteBytes(folder.path() / "f", "abc");
    plat::FileStream* stream = plat::OpenFileRead(folder.str() + "/F");
    ASSERT_NE(stream, nullptr);
    char buffer[4] = {};
    EXPECT_EQ(plat::ReadStream(stream, buffer, 1, 4), 3u);
    EXPECT_EQ(plat::StreamSize(stream), 3);
    EXPECT_EQ(plat::CloseStream(stream), 0);
}

TEST(PathLayer, StatRemoveAndMakeFolders) {
    TempFolder folder;
    CurrentFolder current(folder.path());
    ASSERT_EQ(plat::MakeFolders("Save\\Brand\\Game\\1.0\\"), 1);
    ASSERT_EQ(plat::MakeFolders("save/brand/game/1.0/common"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "Save/Brand/Game/1.0/common"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "save"));
    WriteBytes(folder.path() / "Save/f.txt", "12345");
    plat::FileInfo info;
    ASSERT_EQ(plat::StatPath("SAVE/F.TXT", &info), 1);
    EXPECT_EQ(info.size, 5);
    EXPECT_FALSE(info.is_folder);
    ASSERT_EQ(plat::StatPath("save", &info), 1);
    EXPECT_TRUE(info.is_folder);
    EXPECT_EQ(plat::RemoveFile("save"), 0) << "folders are not removed";
    EXPECT_EQ(plat::RemoveFile("save/F.txt"), 1);
    EXPECT_EQ(plat::StatPath("save/f.txt", nullptr), 0);
    WriteBytes(folder.path() / "plainfile", "x");
    EXPECT_EQ(plat::MakeFolders("plainfile/sub"), 0);
}

TEST(ShellFolders, ApplicationDataFollowsXdgDataHome) {
    Environment env;
    std::string out;
    env.Set("HOME", "/home/player");
    env.Set("XDG_DATA_HOME", "/data/place/");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/data/place");
    env.Set("XDG_DATA_HOME", "relative/is/ignored");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/home/player/.local/share");
    env.Clear("XDG_DATA_HOME");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/home/player/.local/share");
    env.Set("HOME", "/home/\xE3\x82\xBD");
    ASSERT_EQ(plat::GetApplicationDataFolder(out), 1);
    EXPECT_EQ(out, "/home/\x83\x5C/.local/share") << "engine text is Shift-JIS";
}

TEST(ShellFolders, DocumentsFromEnvironmentUserDirsOrDefault) {
    Environment env;
    TempFolder config;
    std::string out;
    env.Set("HOME", "/home/player");
    env.Set("XDG_CONFIG_HOME", config.str());
    env.Clear("XDG_DOCUMENTS_DIR");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/home/player/Documents");
    WriteBytes(
        config.path() / "user-dirs.dirs",
        "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/home/player/Papers");
    WriteBytes(config.path() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/srv/docs");
    env.Set("XDG_DOCUMENTS_DIR", "/env/docs");
    ASSERT_EQ(plat::GetDocumentsFolder(out), 1);
    EXPECT_EQ(out, "/env/docs");
}

} // namespace
