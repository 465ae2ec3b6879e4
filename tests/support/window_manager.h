#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace testsupport {

// openbox on the X server of $DISPLAY, with a home folder of its own for the settings, cache and
// log it writes; stopped, and its folder removed, with the object.
class WindowManager {
  public:
    enum Outcome { Managing, NotInstalled, Failed };
    // Starts it and waits until it has taken the screen (the root window names its check window).
    Outcome Start();
    // Why the start failed; empty once it runs.
    const std::string& Failure() const { return failure_; }

  private:
    TempFolder home_;
    std::unique_ptr<RunningProgram> running_;
    std::string failure_;
};

// For a test program run both on a bare X server and, with Q2_TEST_WINDOW_MANAGER set, under
// openbox: starts the window manager before the first test of the run under it and stops it after
// the last. Its tests skip where the run asked for a manager that is not installed.
class WindowManagerEnvironment : public ::testing::Environment {
  public:
    void SetUp() override;
    // The run is the one under the window manager.
    static bool Managed();
    // The run asked for the window manager, and openbox is not installed.
    static bool NotInstalled();

  private:
    WindowManager manager_;
};

} // namespace testsupport
