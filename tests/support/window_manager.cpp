#include "tests/support/window_manager.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/x_screen.h"

namespace testsupport {

namespace {

std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

} // namespace

WindowManager::Outcome WindowManager::Start() {
    const std::string program = find_program("openbox");
    if (program.empty()) {
        failure_ = "openbox is not installed (tools/bootstrap.sh installs it)";
        return NotInstalled;
    }
    if (home_.Make("openbox-home").empty()) {
        failure_ = "no home folder for openbox";
        return Failed;
    }
    XScreen screen;
    if (!screen.Ready()) {
        failure_ = "no X server to manage";
        return Failed;
    }
    ProgramOptions options;
    options.program = program;
    options.arguments = {"--sm-disable"};
    options.environment = {"HOME=" + home_.path(), "XDG_CONFIG_HOME=" + home_ / "config",
                           "XDG_CACHE_HOME=" + home_ / "cache", "XDG_DATA_HOME=" + home_ / "data"};
    running_ = std::make_unique<RunningProgram>(options);
    // A check window named on the root by a manager that ran before and is gone does not count.
    // The manager names its own before it takes the windows already there, and a window mapped
    // meanwhile would be taken without the keyboard: it is done once it answers requests. A
    // request that came while it was starting may go unanswered, so it is asked again. A busy
    // machine may keep it starting long: it is waited for as long as it runs (a manager that
    // never gets there meets the test's own time limit).
    bool managed = false;
    while (running_->Started() && running_->Alive() && !(managed = screen.ManagerCheck() != 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool answers = false;
    while (managed && !answers && running_->Alive())
        answers = screen.ManagerCaughtUp(500);
    if (managed && !answers) {
        failure_ = "openbox did not finish taking the screen: " + running_->ErrSoFar();
        return Failed;
    }
    if (managed) {
        failure_.clear();
        return Managing;
    }
    failure_ = "openbox did not take the screen: " + running_->ErrSoFar();
    return Failed;
}

namespace {

bool g_managed = false;
bool g_not_installed = false;

} // namespace

void WindowManagerEnvironment::SetUp() {
    g_managed = std::getenv("Q2_TEST_WINDOW_MANAGER") != nullptr;
    if (!g_managed || !std::getenv("DISPLAY"))
        return;
    const WindowManager::Outcome outcome = manager_.Start();
    g_not_installed = outcome == WindowManager::NotInstalled;
    if (!g_not_installed) {
        ASSERT_EQ(outcome, WindowManager::Managing) << manager_.Failure();
    }
}

bool WindowManagerEnvironment::Managed() {
    return g_managed;
}

bool WindowManagerEnvironment::NotInstalled() {
    return g_not_installed;
}

} // namespace testsupport
