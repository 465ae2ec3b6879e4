#pragma once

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

} // namespace testsupport
