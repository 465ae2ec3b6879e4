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

TEST(ProgramStart, FailsWithExitCodeOneAndOneLineNamingTheMissingOrBrokenFile) {
    struct Case {
        const char* file;
        bool truncated; // false: the file is removed; true: it keeps only its first 24 bytes
        const char* line;
    };
    const Case cases[] = {
        {"system/System.ini", false, "Tessaloom: cannot start: ./system/System.ini is missing\n"},
        {"system/typing.ini", false, "Tessaloom: cannot start: ./system/typing.ini is missing\n"},
        {"cg/sys/type/type_bar.png", false,
         "Tessaloom: cannot start: cg/sys/type/type_bar.png is missing\n"},
        {"cg/sys/type/type_bar.png", true,
         "Tessaloom: cannot start: the caret picture failed with cg/sys/type/type_bar.png\n"},
        {"script/start.txt", false, "Tessaloom: cannot start: script\\start.txt is missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.truncated ? " truncated" : " missing"));
        GameFolder folder = MakeGameFolder("start");
        fs::path file = fs::path(folder.root) / c.file;
        if (c.truncated)
            fs::resize_file(file, 24);
        else
            fs::remove(file);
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
