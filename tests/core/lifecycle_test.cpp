// The Tessaloom program run for real in fixture folders, headless.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/program_runner.h"

namespace fs = std::filesystem;
using testsupport::ProgramOptions;
using testsupport::RunningProgram;

namespace {

struct GameFolder {
    std::string root;
    std::string runtime;
    std::string data;
};

// A game folder with the demo data's system files (minus any named in leaveOut), and private
// runtime and data folders so instances of different tests never meet.
GameFolder MakeGameFolder(const std::string& tag, const std::vector<std::string>& leaveOut = {}) {
    GameFolder folder;
    folder.root = testsupport::MakeTempFolder(tag);
    folder.runtime = testsupport::MakeTempFolder(tag + "-run");
    folder.data = testsupport::MakeTempFolder(tag + "-data");
    fs::copy(fs::path(Q2_SOURCE_DIR) / "game", folder.root, fs::copy_options::recursive);
    for (const std::string& name : leaveOut)
        fs::remove(fs::path(folder.root) / name);
    return folder;
}

ProgramOptions GameOptions(const GameFolder& folder) {
    ProgramOptions options;
    options.program = std::string(Q2_BINARY_DIR) + "/Tessaloom";
    options.workingFolder = folder.root;
    options.environment = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy",
                           "Q2_MESSAGE_BOXES=stderr", "XDG_RUNTIME_DIR=" + folder.runtime,
                           "XDG_DATA_HOME=" + folder.data, "HOME=" + folder.data};
    options.timeoutMs = 20000;
    return options;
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
