// The Tessaloom program run for real in fixture folders, headless.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/game_folder.h"

namespace fs = std::filesystem;
using testsupport::ProgramOptions;
using testsupport::RunningProgram;

namespace {

using testsupport::GameFolder;
using testsupport::MakeGameFolder;

ProgramOptions GameOptions(const GameFolder& folder) {
    return testsupport::GameProgramOptions(folder, 20000);
}

// The running instance's socket appears once its engine start has taken the guard.
bool WaitForGuard(const GameFolder& folder, int timeoutMs) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < limit) {
        if (fs::exists(fs::path(folder.runtime) / "QMS-0001.sock"))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace

// Bytes no text holds: every byte value in turn, a zero among them.
std::string EveryByte() {
    std::string bytes;
    for (int i = 0; i < 512; ++i)
        bytes += static_cast<char>(i & 0xFF);
    return bytes;
}

// A file the start needs that is missing is named as missing; one that stands but cannot be read
// (empty, or a folder in its place) is named with the step that read it and why; one that
// reads but is damaged is named with the step that failed with it and, where that is known, what
// was wrong. Files are named with "/" between their names, as the system spells them.
TEST(ProgramStart, FailsWithExitCodeOneAndOneLineNamingTheMissingOrBrokenFile) {
    enum class Made { Removed, Cut, Emptied, Folder, Written, StartLineEmptied };
    struct Case {
        const char* file;
        Made made; // Cut: it keeps only its first 24 bytes; Folder: a folder in its place
        const char* line;
        std::string content = {}; // what Written writes
    };
    const Case cases[] = {
        {"system/System.ini", Made::Removed,
         "Tessaloom: cannot start: ./system/System.ini is missing\n"},
        {"system/System.ini", Made::Emptied,
         "Tessaloom: cannot start: the backlog could not read ./system/System.ini: it is empty\n"},
        {"system/System.ini", Made::Folder,
         "Tessaloom: cannot start: the backlog could not read ./system/System.ini: it is not a "
         "regular file\n"},
        {"system/typing.ini", Made::Removed,
         "Tessaloom: cannot start: ./system/typing.ini is missing\n"},
        {"system/typing.ini", Made::Emptied,
         "Tessaloom: cannot start: the typing table could not read ./system/typing.ini: it is "
         "empty\n"},
        {"cg/sys/type/type_bar.png", Made::Removed,
         "Tessaloom: cannot start: cg/sys/type/type_bar.png is missing\n"},
        {"cg/sys/type/type_bar.png", Made::Cut,
         "Tessaloom: cannot start: the caret picture failed with cg/sys/type/type_bar.png\n"},
        {"script/start.txt", Made::Removed,
         "Tessaloom: cannot start: script/start.txt is missing\n"},
        {"script/start.txt", Made::Folder,
         "Tessaloom: cannot start: the start script could not read script/start.txt: it is not "
         "a regular file\n"},
        {"system/System.ini", Made::Written,
         "Tessaloom: cannot start: the start script failed with ./system/System.ini: it is not a "
         "text file, and names no start script\n",
         EveryByte()},
        {"system/System.ini", Made::StartLineEmptied,
         "Tessaloom: cannot start: the start script failed with ./system/System.ini: it names no "
         "start script (no start= with a value in [\xE3\x82\xB9\xE3\x82\xAF\xE3\x83\xAA\xE3"
         "\x83\x97\xE3\x83\x88])\n"},
        {"script/start.txt", Made::Written,
         "Tessaloom: cannot start: the start script failed with script/start.txt: the block main "
         "is not closed by a \"}\" (line 2)\n",
         "// a block left open\r\nchapter main\r\n{\r\n\tExit();\r\n"},
        {"script/start.txt", Made::Written,
         "Tessaloom: cannot start: the start script failed with script/start.txt: it has no "
         "chapter or scene main\n",
         "chapter other\r\n{\r\n\tExit();\r\n}\r\n"},
        {"script/start.txt", Made::Written,
         "Tessaloom: cannot start: the start script failed with script/start.txt: it is not a "
         "script text (it holds a zero byte)\n",
         EveryByte()},
    };
    for (const Case& c : cases) {
        const char* const made[] = {"removed",  "cut",     "emptied",
                                    "a folder", "written", "its start line emptied"};
        SCOPED_TRACE(std::string(c.file) + " " + made[static_cast<int>(c.made)]);
        GameFolder folder = MakeGameFolder("start");
        fs::path file = fs::path(folder.root) / c.file;
        switch (c.made) {
        case Made::Removed:
            fs::remove(file);
            break;
        case Made::Cut:
            fs::resize_file(file, 24);
            break;
        case Made::Emptied:
            fs::resize_file(file, 0);
            break;
        case Made::Folder:
            fs::remove(file);
            fs::create_directory(file);
            break;
        case Made::Written:
            testsupport::WriteFile(file.string(), c.content);
            break;
        case Made::StartLineEmptied: {
            std::string ini = testsupport::ReadFile(file.string());
            const size_t start = ini.find("\nstart=");
            ASSERT_NE(start, std::string::npos);
            ini.erase(start + 7, ini.find('\r', start) - start - 7);
            testsupport::WriteFile(file.string(), ini);
            break;
        }
        }
        auto result = testsupport::RunProgram(GameOptions(folder));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err, c.line);
    }
}

TEST(ProgramStart, AStartScriptThatBeginsWithItsChapterRuns) {
    GameFolder folder = MakeGameFolder("first-byte");
    testsupport::WriteFile(folder.root + "/script/start.txt",
                           "chapter main\r\n{\r\n\tdebugmessage STARTED;\r\n\tExit();\r\n}\r\n");
    auto result = testsupport::RunProgram(GameOptions(folder));
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("Debug Information: STARTED\n"), std::string::npos) << result.err;
}

TEST(ProgramStart, ASecondStartSaysTheGameIsAlreadyRunningAndExitsWhileTheFirstRunsOn) {
    GameFolder folder = MakeGameFolder("instance");
    RunningProgram first(GameOptions(folder));
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForGuard(folder, 15000));

    auto second = testsupport::RunProgram(GameOptions(folder));
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_EQ(second.err, "Tessaloom: cannot start: the game is already running\n");
    EXPECT_TRUE(first.Alive());
    first.Kill();
}
