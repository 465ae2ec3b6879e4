// The whole program run in this process: after a script's Exit and the shutdown chain no thread
// of the engine is left running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "core/lifecycle.h"
#include "tests/support/game_folder.h"

namespace fs = std::filesystem;

namespace {

// The ids of the threads the kernel still lists for this process. A thread just joined can stay
// listed for a moment, so the check below asks that no new id appears rather than comparing counts.
std::set<std::string> LiveThreads() {
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        ids.insert(entry.path().filename().string());
    }
    return ids;
}

} // namespace

TEST(ProgramShutdown, QuitThroughExitLeavesNoThreadRunning) {
    const testsupport::GameFolder folder = testsupport::MakeGameFolder("lifecycle-threads");
    const std::string& root = folder.root;
    // The start script: a comment line first, then a main chapter that ends the program.
    testsupport::WriteFile(root + "/script/start.txt",
                           "// quit at once\r\nchapter main\r\n{\r\nbegin:\r\n\tExit();\r\n}\r\n");
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("Q2_MESSAGE_BOXES", "stderr", 1);
    setenv("XDG_RUNTIME_DIR", folder.runtime.c_str(), 1);
    setenv("XDG_DATA_HOME", folder.data.c_str(), 1);
    fs::current_path(root);

    // ThreadSanitizer starts a helper thread of its own with the first thread of the process.
    std::thread([] {}).join();
    const std::set<std::string> before = LiveThreads();
    EXPECT_EQ(q2::RunProgram(), 0);
    for (const std::string& id : LiveThreads()) {
        EXPECT_TRUE(before.count(id) != 0) << "thread " << id << " outlived the program";
    }
}
