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

// The demo data less the system files named in leaveOut.
GameFolder MakeGameFolder(const std::string& tag, const std::vector<std::string>& leaveOut = {}) {
    GameFolder folder = testsupport::MakeGameFolder(tag);
    for (const std::string& name : leaveOut)
        fs::remove(fs::path(folder.root) / name);
    return folder;
}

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

TEST(ProgramStart, FailsWithExitCodeOneAndOneLineNamingTheMissingFile) {
    struct Case {
        const char* missing;
        const char* line;
    };
    const Case cases[] = {
        {"system/System.ini", "Tessaloom: cannot start: ./system/System.ini is missing\n"},
        {"system/typing.ini", "Tessaloom: cannot start: ./system/typing.ini is missing\n"},
        {"script/start.txt", "Tessaloom: cannot start: script\\start.txt is missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.missing);
        GameFolder folder = MakeGameFolder("start", {c.missing});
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

TEST(ProgramStart, SecondInstanceExitsAndTheFirstRunsOn) {
    GameFolder folder = MakeGameFolder("instance");
    RunningProgram first(GameOptions(folder));
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitForGuard(folder, 15000));

    auto second = testsupport::RunProgram(GameOptions(folder));
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_TRUE(first.Alive());
    first.Kill();
}
