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

TEST(ProgramStart, FailsWithExitCodeOneWithoutARequiredSystemFile) {
    for (const char* missing : {"system/System.ini", "system/typing.ini"}) {
        SCOPED_TRACE(missing);
        GameFolder folder = MakeGameFolder("start", {missing});
        auto result = testsupport::RunProgram(GameOptions(folder));
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1) << result.err;
    }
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
