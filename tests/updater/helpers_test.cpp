#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/folder_dialog.h"
#include "platform/instance_lock.h"
#include "platform/pe_version.h"
#include "platform/registry.h"
#include "platform/sjis.h"
#include "tests/support/program_runner.h"
#include "tests/updater/pak_fixture.h"
#include "tests/updater/pe_fixture.h"
#include "tests/updater/temp_folder.h"
#include "updater/oc_dialog.h"
#include "updater/oc_path.h"
#include "updater/oc_registry_key.h"
#include "updater/updater.h"

namespace q2 {
namespace {

TEST(OCPathParts, FolderPartAndAbsolutePaths) {
    struct Case {
        const char* path;
        const char* folder;
    };
    for (Case c : {Case{"C:\\Game\\game.exe", "C:\\Game"}, Case{"C:\\Game\\", "C:\\Game\\"},
                   Case{"game.exe", "game.exe"}, Case{"x\x83\x5C", "x\x83\x5C"},
                   Case{"\\dir\\x\x83\x5C", "\\dir"}}) {
        OCString folder;
        OCPath(c.path).FolderPart(folder);
        EXPECT_STREQ(folder.c_str(), c.folder) << c.path;
    }
    EXPECT_EQ(IsAbsolute("C:\\x"), 1);
    EXPECT_EQ(IsAbsolute("\\x"), 1);
    EXPECT_EQ(IsAbsolute("/x"), 1);
    EXPECT_EQ(IsAbsolute("x\\y"), 0);
    EXPECT_EQ(EndsWithBackslash("a\\"), 1);
    EXPECT_EQ(EndsWithBackslash("a\x83\x5C"), 0) << "a trail byte is no separator";
}

TEST(OCPathParts, OnlyAPathFromTheRootIsAbsoluteOnThisSystem) {
    for (const char* path : {"/", "/x", "/x\\y", "//x"})
        EXPECT_EQ(IsSystemAbsolute(path), 1) << path;
    for (const char* path : {"", "x/y", " /x", "\\x", "C:\\x", "C:/x", "~/x", "./x"})
        EXPECT_EQ(IsSystemAbsolute(path), 0) << path;
    EXPECT_EQ(IsSystemAbsolute(nullptr), 0);
}

TEST(OCPathParts, ShownPathsUseSlashesAndKeepTrailBytes) {
    OCString path("\\dir\\\x83\x5C\\x/y\x83\x5C");
    ToSlashes(path);
    EXPECT_STREQ(path.c_str(), "/dir/\x83\x5C/x/y\x83\x5C");
    ToBackslashes(path);
    EXPECT_STREQ(path.c_str(), "\\dir\\\x83\x5C\\x\\y\x83\x5C");
}

TEST(OCPathParts, CreateFolderTreeMakesEveryLevelAndKeepsExisting) {
    q2test::TempFolder folder("folder_tree");
    CreateFolderTree("one\\two/three");
    EXPECT_TRUE(std::filesystem::is_directory("one/two/three"));
    folder.Write("one/two/keep.txt", "k");
    CreateFolderTree("one\\two\\three");
    EXPECT_EQ(testsupport::ReadFile("one/two/keep.txt"), "k");
}

// The tree reports what stopped it, as the system says it, and leaves what stood as it was.
TEST(OCPathParts, CreateFolderTreeSaysWhatStoppedIt) {
    q2test::TempFolder folder("folder_tree_failure");
    folder.Write("file", "in the way");
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    struct Case {
        const char* path;
        int made;
        int error;
    };
    for (Case c :
         {Case{"file\\sub", 0, ENOTDIR}, Case{"file", 0, ENOTDIR}, Case{"dangling\\sub", 0, ENOENT},
          Case{"dangling", 0, ENOENT}, Case{"fresh\\sub", 1, 0}, Case{"fresh", 1, 0}}) {
        errno = 0;
        EXPECT_EQ(CreateFolderTree(c.path), c.made) << c.path;
        if (!c.made) {
            EXPECT_EQ(errno, c.error) << c.path << ": " << std::strerror(errno);
        }
    }
    EXPECT_EQ(testsupport::ReadFile("file"), "in the way");
    EXPECT_TRUE(std::filesystem::is_directory("fresh/sub"));
}

class RegistryStore : public ::testing::Test {
  protected:
    q2test::TempFolder folder_{"registry"};
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", (folder_ / "user").c_str(), 1);
        setenv("Q2_REGISTRY_MACHINE_ROOT", (folder_ / "machine").c_str(), 1);
        std::filesystem::create_directories(folder_.path() / "user/registry/SOFTWARE/Brand");
        std::filesystem::create_directories(folder_.path() / "machine/SOFTWARE/Brand");
    }
};

TEST_F(RegistryStore, ReadsKeyFilesOfBothRootsIgnoringCase) {
    testsupport::WriteFile(
        folder_ / "user/registry/SOFTWARE/Brand/Game.ini",
        "# comment\r\nexecute = /opt/game/Tessaloom\r\nExecute=second\r\nbad line\n");
    testsupport::WriteFile(folder_ / "machine/SOFTWARE/Brand/Game.ini",
                           "execute=/srv/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/run\n");
    OCRegistryKey user;
    ASSERT_EQ(user.Open(plat::RegistryRoot::CurrentUser, "software\\BRAND\\game", 0), 1);
    OCString value(512);
    user.QueryValue("EXECUTE", value);
    EXPECT_STREQ(value.c_str(), " /opt/game/Tessaloom");
    OCRegistryKey machine;
    ASSERT_EQ(machine.Open(plat::RegistryRoot::LocalMachine, "SOFTWARE\\Brand\\Game", 0), 1);
    machine.QueryValue("execute", value);
    // UTF-8 "ゲーム" comes back as Shift-JIS.
    EXPECT_STREQ(value.c_str(), "/srv/\x83Q\x81[\x83\x80/run");
}

// A value comes back only as the Shift-JIS text that names exactly what is stored; one that
// has no such spelling reads as no value at all, however it is stored, and the first line of a
// name still decides.
TEST_F(RegistryStore, ValueWithoutAnExactShiftJisSpellingReadsAsNone) {
    struct Case {
        const char* stored; // the bytes after "execute="
        const char* read;   // Shift-JIS, or null for no value
    };
    const Case cases[] = {
        {"/opt/Spiele-\xC3\xA4/Tessaloom", nullptr},  // UTF-8 "ä": not in Shift-JIS
        {"/opt/\xF0\x9F\x98\x80/Tessaloom", nullptr}, // UTF-8 emoji
        {"/opt/a\xE3\x80\x9C"
         "b/Tessaloom",
         nullptr},                        // U+301C comes back as U+FF5E
        {"/opt/\xE4/Tessaloom", nullptr}, // neither UTF-8 nor Shift-JIS
        {"/opt/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/x", "/opt/\x83Q\x81[\x83\x80/x"},
        {"/opt/\xEF\xBD\x9E/x", "/opt/\x81\x60/x"},                 // U+FF5E is exact
        {"/opt/\x83Q\x81[\x83\x80/x", "/opt/\x83Q\x81[\x83\x80/x"}, // stored as Shift-JIS
        {"/opt/\xEE\xE0/x", "/opt/\xEE\xE0/x"}, // a second code of one character, kept as stored
        {"/opt/\x87\x90/x", "/opt/\x87\x90/x"},
        {"/opt/plain/x", "/opt/plain/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        testsupport::WriteFile(folder_ / "user/registry/SOFTWARE/Brand/Exact.ini",
                               std::string("execute=") + c.stored + "\nexecute=/opt/second/x\n");
        OCRegistryKey key;
        ASSERT_EQ(key.Open(plat::RegistryRoot::CurrentUser, "SOFTWARE\\Brand\\Exact", 0), 1);
        OCString value(512);
        key.QueryValue("execute", value);
        if (c.read) {
            EXPECT_STREQ(value.c_str(), c.read);
        } else {
            EXPECT_EQ(value.IsEmpty(), 1) << value.c_str();
        }
    }
}

TEST_F(RegistryStore, MissingKeysAndEscapesOpenNothingAndCreateNothing) {
    testsupport::WriteFile(folder_ / "user/registry/outside.ini", "execute=/x/y\n");
    OCRegistryKey key;
    EXPECT_EQ(key.Open(plat::RegistryRoot::CurrentUser, "SOFTWARE\\Brand\\Missing", 1), 0);
    EXPECT_FALSE(
        std::filesystem::exists(folder_.path() / "user/registry/SOFTWARE/Brand/Missing.ini"));
    EXPECT_EQ(key.Open(plat::RegistryRoot::CurrentUser, "SOFTWARE\\..\\outside", 0), 0);
    EXPECT_EQ(key.Open(plat::RegistryRoot::CurrentUser, "SOFTWARE\\Brand/../../outside", 0), 0);
    OCString value(512);
    key.QueryValue("execute", value);
    EXPECT_EQ(value.IsEmpty(), 1) << "no value without an open key";
}

TEST_F(RegistryStore, ValueLongerThanTheBufferIsNotRead) {
    testsupport::WriteFile(folder_ / "user/registry/SOFTWARE/Brand/Long.ini",
                           "ProgramFilesDir=" + std::string(400, 'p') + "\n");
    OCRegistryKey key;
    ASSERT_EQ(key.Open(plat::RegistryRoot::CurrentUser, "SOFTWARE\\Brand\\Long", 0), 1);
    OCString small(260);
    key.QueryValue("ProgramFilesDir", small);
    EXPECT_EQ(small.IsEmpty(), 1);
    OCString large(512);
    key.QueryValue("ProgramFilesDir", large);
    EXPECT_EQ(large.Length, 400);
}

TEST(InstanceLockFile, SecondHolderIsTurnedAway) {
    q2test::TempFolder folder("instance_lock");
    setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
    plat::InstanceLock first, second;
    ASSERT_EQ(plat::CreateInstanceLock("Game \x83Q", first), plat::kInstanceLockCreated);
    EXPECT_EQ(plat::InstanceLockPath("Game \x83Q"), folder / "updater-Game%20%83Q.lock");
    EXPECT_EQ(plat::CreateInstanceLock("Game \x83Q", second), plat::kInstanceLockExists);
    plat::InstanceLock other;
    EXPECT_EQ(plat::CreateInstanceLock("../Other", other), plat::kInstanceLockCreated);
    EXPECT_TRUE(std::filesystem::exists(folder / "updater-..%2FOther.lock"));
    plat::ReleaseInstanceLock(first);
    EXPECT_EQ(plat::CreateInstanceLock("Game \x83Q", second), plat::kInstanceLockCreated);
    plat::ReleaseInstanceLock(second);
    plat::ReleaseInstanceLock(other);
}

// A folder for locks is one of the user's own that no one else may enter; a link to one, or one
// that the group or others may enter, is none.
TEST(InstanceLockFile, OnlyAFolderOfTheUsersOwnClosedToOthersIsPrivate) {
    q2test::TempFolder folder("private_folder");
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        fs::perms mode;
        bool is_private;
    };
    const Case cases[] = {
        {"0700", fs::perms::owner_all, true},
        {"0500", fs::perms::owner_read | fs::perms::owner_exec, true},
        {"1700", fs::perms::owner_all | fs::perms::sticky_bit, true},
        {"0710", fs::perms::owner_all | fs::perms::group_exec, false},
        {"0750", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec, false},
        {"0701", fs::perms::owner_all | fs::perms::others_exec, false},
        {"0755",
         fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
             fs::perms::others_read | fs::perms::others_exec,
         false},
        {"1777", fs::perms::all | fs::perms::sticky_bit, false},
    };
    for (const Case& c : cases) {
        const std::string path = folder / c.name;
        fs::create_directory(path);
        fs::permissions(path, c.mode);
        EXPECT_EQ(plat::IsPrivateFolder(path), c.is_private) << c.name;
    }
    fs::create_directory_symlink(folder / "0700", folder / "link");
    EXPECT_FALSE(plat::IsPrivateFolder(folder / "link"));
    folder.Write("file", "");
    fs::permissions(folder / "file", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(plat::IsPrivateFolder(folder / "file"));
    EXPECT_FALSE(plat::IsPrivateFolder(folder / "missing"));
    // Only root may give a folder to another user.
    if (geteuid() == 0) {
        ASSERT_EQ(chown((folder / "0700").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(plat::IsPrivateFolder(folder / "0700")) << "another user's";
    }
}

TEST(ProgramFileVersion, ReadsTheFirstTranslationsFileVersion) {
    std::string text = "keep";
    std::string file = q2test::MakeProgramFile({"1.10.0.3"});
    ASSERT_EQ(plat::ParseFileVersionText(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                         text),
              1);
    EXPECT_EQ(text, "1.10.0.3");

    q2test::VersionResource english;
    english.file_version = "2.0";
    english.language = english.table_language = 0x0409;
    english.code_page = english.table_code_page = 0x04E4;
    file = q2test::MakeProgramFile(english);
    ASSERT_EQ(plat::ParseFileVersionText(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                         text),
              1);
    EXPECT_EQ(text, "2.0");
}

TEST(ProgramFileVersion, NoResourceNoTranslationOrOtherTableLeaveTheTextAlone) {
    q2test::VersionResource no_translation;
    no_translation.with_translation = false;
    q2test::VersionResource other_table;
    other_table.table_code_page = 0x03A4;
    for (const std::string& file :
         {q2test::MakeProgramFile(no_translation), q2test::MakeProgramFile(other_table),
          q2test::MakeProgramFileWithoutResources(), std::string("MZ"), std::string()}) {
        std::string text = "keep";
        EXPECT_EQ(plat::ParseFileVersionText(reinterpret_cast<const uint8_t*>(file.data()),
                                             file.size(), text),
                  0);
        EXPECT_EQ(text, "keep");
    }
}

TEST(ProgramFileVersion, EveryTruncationFailsCleanly) {
    std::string file = q2test::MakeProgramFile({"3.1"});
    for (size_t length = 0; length < file.size(); length += (length < 0x300 ? 1 : 7)) {
        std::string cut = file.substr(0, length);
        std::string text;
        int found = plat::ParseFileVersionText(reinterpret_cast<const uint8_t*>(cut.data()),
                                               cut.size(), text);
        if (found) {
            EXPECT_EQ(text, "3.1") << "cut at " << length;
        }
    }
}

// A first section header that claims the resource address with too little raw data must not
// lend its end to the section that really holds the resource: the area would end before it
// starts, and a directory entry pointing far past the file would be followed.
TEST(ProgramFileVersion, OverlappingSectionHeadersStayInsideTheFile) {
    std::string file = q2test::MakeProgramFile({"4.2"});
    const size_t pe = 0x40, table = pe + 24 + 224, header = 40;
    auto set32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<char>(v >> (8 * i));
    };
    ASSERT_LT(table + 2 * header, 0x200u);
    file.replace(table + header, header, file.substr(table, header));
    file[pe + 6] = 2;        // two sections
    set32(table + 8, 8);     // virtual size
    set32(table + 16, 8);    // raw size: too small for a resource directory
    set32(table + 20, 0x10); // raw offset, before the real section
    std::string text = "keep";
    ASSERT_EQ(plat::ParseFileVersionText(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                         text),
              1);
    EXPECT_EQ(text, "4.2");
    // The type directory's first entry now leads 1 MB past the end of the file.
    set32(0x200 + 20, 0x80000000u | 0x100000u);
    text = "keep";
    EXPECT_EQ(plat::ParseFileVersionText(reinterpret_cast<const uint8_t*>(file.data()), file.size(),
                                         text),
              0);
    EXPECT_EQ(text, "keep");
}

TEST(ProgramFileVersion, ReadsFromAFileByItsPath) {
    q2test::TempFolder folder("pe_file");
    folder.Write("Game.exe", q2test::MakeProgramFile({"1.9"}));
    OCString text;
    GetFileVersionText("game.EXE", text);
    EXPECT_STREQ(text.c_str(), "1.9");
    OCString missing("keep");
    GetFileVersionText("none.exe", missing);
    EXPECT_STREQ(missing.c_str(), "keep");
}

struct ProfileCase {
    const char* text;
    const char* key;
    const char* value; // null: unchanged
};

class ProfileLookup : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileLookup, FindsTheValueOfTheUpdateSection) {
    const ProfileCase c = GetParam();
    OCString out("unchanged");
    ParseProfileText("update", c.key, out, c.text);
    EXPECT_STREQ(out.c_str(), c.value ? c.value : "unchanged") << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileLookup,
    ::testing::Values(ProfileCase{"[update]\r\nName=Game\r\n", "Name", "Game"},
                      ProfileCase{"[UPDATE]\r\nNAME\tGame\r\n", "name", "Game"},
                      ProfileCase{"[update]\nName\t= = Game  one  \n", "Name", "Game  one  "},
                      ProfileCase{"[update]\nName =Game\n", "Name", nullptr},
                      ProfileCase{"[update]\r\n\t\tName=Game\tcomment\r\n", "Name", "Game"},
                      ProfileCase{"[other]\r\nName=Wrong\r\n[update]\r\nName=Right\r\n", "Name",
                                  "Right"},
                      ProfileCase{"[other]\r\nName=Wrong\r\n", "Name", nullptr},
                      ProfileCase{"Name=Top\r\n[update]\r\nName=Later\r\n", "Name", "Top"},
                      ProfileCase{"[update]\r\n'Name=Comment\r\nName=Real\r\n", "Name", "Real"},
                      ProfileCase{"[update]\r\nNameX=No\r\nName=Yes\r\n", "Name", "Yes"},
                      ProfileCase{"[update]\r\nName=\r\nName=Second\r\n", "Name", nullptr},
                      ProfileCase{"[update]\r\nTitle=A\\nB\\tC\r\n", "Title", "A\nB\tC"},
                      // "ソ\n" keeps its trail byte: 0x83 0x5C is one character, the "n" stays.
                      ProfileCase{"[update]\r\nTitle=\x83\x5Cn\r\n", "Title", "\x83\x5Cn"},
                      ProfileCase{"[other]\r\nx=[update] Name=Wrong\r\n", "Name", nullptr}));

TEST(FileList, SplitsAtSemicolonsAndDropsEmptyItems) {
    std::vector<OCString> names;
    SplitFileList("a.exe;;b.pak;", names);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_STREQ(names[0].c_str(), "a.exe");
    EXPECT_STREQ(names[1].c_str(), "b.pak");
}

TEST(FileList, NamesThatLeaveTheFolderAreRefused) {
    for (const char* bad :
         {"..\\x.dll", "a/../../x", "/etc/passwd", "\\x", "C:x", "*.pak", "data?.pak", ""})
        EXPECT_EQ(IsSafeListedName(bad), 0) << bad;
    for (const char* good : {"a.exe", "data\\b.pak", "sub/c..d.txt", "\x83\x5C.txt"})
        EXPECT_EQ(IsSafeListedName(good), 1) << good;
}

// What happens to the source while it is copied, at the first piece of the first try.
enum class SourceChange { None, Shrinks, Grows };

struct CopyWatch {
    std::string source;
    SourceChange change;
    int pieces = 0;
    long long counted = 0; // what the progress was told of
};

void change_source_once(void* user, int bytes) {
    auto* watch = static_cast<CopyWatch*>(user);
    watch->counted += bytes;
    if (watch->pieces++ != 0)
        return;
    if (watch->change == SourceChange::Shrinks)
        std::filesystem::resize_file(watch->source, 100000);
    else if (watch->change == SourceChange::Grows)
        std::filesystem::resize_file(watch->source, 200010);
}

// A copy lands only when it read the whole of what the source held when it was opened: one that
// the source was cut or grew under leaves the installed file as it was and asks about the source
// as about a file that cannot be read. Retry copies the file as it stands now, Ignore goes on,
// Abort reports the failure. A healthy copy, one piece long or several, lands whole. The progress
// is told of each byte of the file once: a copy asked again counts only what goes beyond what the
// attempt before it counted.
TEST(CopyFileWithTimes, CopyThatDoesNotReadTheWholeSourceFailsAndAsks) {
    // What the target holds afterwards: the older copy, nothing, or the source's first bytes (the
    // source as it stands: a grown one ends in zeros).
    constexpr long kOlder = -1, kAbsent = -2;
    struct Case {
        const char* name;
        size_t size;
        SourceChange change;
        const char* answer; // the question's answer, or null when none may be asked
        bool installed;     // an older copy stands at the target
        long landed;
        long long counted; // the bytes the progress was told of
    };
    const Case cases[] = {
        {"healthy", 200000, SourceChange::None, nullptr, true, 200000, 200000},
        {"healthy one piece", 65536, SourceChange::None, nullptr, false, 65536, 65536},
        {"healthy empty", 0, SourceChange::None, nullptr, true, 0, 0},
        {"shrinks, ignore", 200000, SourceChange::Shrinks, "ignore", true, kOlder, 65536},
        {"grows, ignore", 200000, SourceChange::Grows, "ignore", true, kOlder, 200000},
        {"shrinks, nothing installed, ignore", 200000, SourceChange::Shrinks, "ignore", false,
         kAbsent, 65536},
        {"shrinks, retry", 200000, SourceChange::Shrinks, "retry", true, 100000, 100000},
        {"grows, retry", 200000, SourceChange::Grows, "retry", true, 200010, 200010},
        {"shrinks, abort", 200000, SourceChange::Shrinks, "abort", true, kOlder, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q2test::TempFolder folder("copy_whole");
        std::string bytes(c.size, '\0');
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        folder.Write("new/data.bin", bytes);
        std::filesystem::create_directories(folder.path() / "game");
        if (c.installed)
            folder.Write("game/data.bin", "older copy");
        if (c.answer)
            setenv("Q2_MESSAGE_BOX_ANSWER", c.answer, 1);
        else
            unsetenv("Q2_MESSAGE_BOX_ANSWER");
        CopyWatch watch{folder / "new/data.bin", c.change};
        testing::internal::CaptureStderr();
        bool aborted = false;
        try {
            CopyFileWithTimes("new\\data.bin", "game\\data.bin", 1, ~kAttributeReadOnly,
                              change_source_once, &watch);
        } catch (const OCErrorException& error) {
            aborted = true;
            EXPECT_EQ(error.code, EIO);
            EXPECT_EQ(plat::SjisToUtf8(error.message.c_str()),
                      "ファイル new/data.bin が開けませんでした。");
        }
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv("Q2_MESSAGE_BOX_ANSWER");
        EXPECT_EQ(aborted, c.answer && std::string(c.answer) == "abort");
        const std::string question = "ファイル new/data.bin が開けません。";
        size_t asked = 0;
        for (size_t at = err.find(question); at != std::string::npos;
             at = err.find(question, at + 1))
            ++asked;
        EXPECT_EQ(asked, c.answer ? 1u : 0u) << err;
        const std::string target = folder / "game/data.bin";
        EXPECT_EQ(std::filesystem::exists(target), c.landed != kAbsent);
        if (c.landed == kOlder) {
            EXPECT_EQ(testsupport::ReadFile(target), "older copy");
        } else if (c.landed >= 0) {
            std::string landed = bytes;
            landed.resize(static_cast<size_t>(c.landed), '\0');
            EXPECT_EQ(testsupport::ReadFile(target), landed);
        }
        EXPECT_EQ(watch.counted, c.counted) << "bytes counted in the progress";
        size_t others = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "game"))
            others += entry.path().filename() == "data.bin" ? 0 : 1;
        EXPECT_EQ(others, 0u) << "a temporary file is left";
    }
}

// Where the mask keeps the attributes, the new contents keep the read, write and execute bits of
// the file they replace, and never its set-user-ID, set-group-ID or sticky bit.
TEST(CopyFileWithTimes, KeptAttributesAreOnlyTheReadWriteAndExecuteBits) {
    q2test::TempFolder folder("copy_keeps");
    folder.Write("new/tool", "new");
    folder.Write("game/tool", "old");
    folder.Write("new/fresh", "new");
    ASSERT_EQ(chmod("new/tool", 0644), 0);
    ASSERT_EQ(chmod("game/tool", 06750), 0);
    CopyFileWithTimes("new\\tool", "game\\tool", 1, -1, nullptr, nullptr);
    CopyFileWithTimes("new\\fresh", "game\\fresh", 1, -1, nullptr, nullptr);
    EXPECT_EQ(testsupport::ReadFile("game/tool"), "new");
    struct stat st;
    ASSERT_EQ(stat("game/tool", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    ASSERT_EQ(stat("game/fresh", &st), 0);
    EXPECT_EQ(st.st_mode & 07000, 0u);
}

TEST(UpdateDialog, ScriptedAnswersDriveTheDialogProcedure) {
    InstallFolder = "/proposed";
    struct Case {
        const char* answer;
        int result;
        const char* folder;
    };
    const std::string fits = "/" + std::string(1022, 'x');
    // "/" and 511 times "ア": 1,023 bytes in Shift-JIS (1,534 in UTF-8).
    std::string wide_utf8 = "/", wide_sjis = "/";
    for (int i = 0; i < 511; ++i) {
        wide_utf8 += "\xE3\x82\xA2";
        wide_sjis += "\x83\x41";
    }
    for (Case c :
         {Case{"ok", 1, "/proposed"}, Case{"cancel", 0, "/proposed"}, Case{"close", 0, "/proposed"},
          Case{"edit=/typed|ok", 1, "/typed"}, Case{"browse=/chosen|ok", 1, "/chosen"},
          Case{"browse-cancel|ok", 1, "/proposed"}, Case{"", 0, "/proposed"},
          Case{"edit=|ok", 1, ""},
          // Refused folders leave the dialog open; the steps that follow still count.
          Case{"edit=typed|ok", 0, "/proposed"}, Case{"edit=C:\\typed|ok", 0, "/proposed"},
          Case{"edit=typed|ok|edit=/typed|ok", 1, "/typed"},
          Case{"edit=typed|ok|cancel", 0, "/proposed"},
          Case{"browse=typed|ok|browse=/chosen|ok", 1, "/chosen"}}) {
        InstallFolder = "/proposed";
        setenv("Q2_UPDATER_DIALOG_ANSWER", c.answer, 1);
        OCDialog dialog(102, UpdateDialogProc);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.answer;
        EXPECT_STREQ(InstallFolder.c_str(), c.folder) << c.answer;
    }
    // The edit's text is taken only when it fits its 1,023 bytes whole.
    struct Length {
        std::string typed;
        int result;
        std::string folder;
    };
    for (const Length& c :
         {Length{fits, 1, fits}, Length{fits + "x", 0, "/proposed"},
          Length{wide_utf8, 1, wide_sjis}, Length{wide_utf8 + "x", 0, "/proposed"}}) {
        InstallFolder = "/proposed";
        setenv("Q2_UPDATER_DIALOG_ANSWER", ("edit=" + c.typed + "|ok").c_str(), 1);
        OCDialog dialog(102, UpdateDialogProc);
        EXPECT_EQ(dialog.DoModal(), c.result) << c.typed.size() << " bytes";
        EXPECT_EQ(InstallFolder.c_str(), c.folder) << c.typed.size() << " bytes";
    }
    unsetenv("Q2_UPDATER_DIALOG_ANSWER");
    OCDialog other(103, UpdateDialogProc);
    EXPECT_EQ(other.DoModal(), -1);
}

} // namespace
} // namespace q2
