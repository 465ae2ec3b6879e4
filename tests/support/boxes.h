#pragma once
// The message boxes a program shows through its helper program, as a test sees them.
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"

namespace testsupport {

// The helpers of process pid's boxes that are up now.
inline std::vector<int> BoxHelpersOf(int pid) {
    return ChildrenRunning(pid, "q2-message-box");
}

// Kills every helper of process pid's boxes that comes up until done() holds or timeoutMs pass
// (AsLongAsItRuns: while process pid runs; a box shown too often gives up and answers): a box
// whose helper is killed is shown again, and that one goes the same way. True once done() holds.
inline bool KillBoxesUntil(int pid, const std::function<bool()>& done, int timeoutMs) {
    const long long limit = NowMs() + timeoutMs;
    while (!done()) {
        if (timeoutMs == AsLongAsItRuns ? !ProcessRuns(pid) : NowMs() >= limit)
            return done();
        for (int helper : BoxHelpersOf(pid))
            kill(helper, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace testsupport
