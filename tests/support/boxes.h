#pragma once
// The message boxes a program shows through its helper program, as a test sees them.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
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

// The end of a player thread's turn at a box this process shows: a box it could not answer
// (failure says why) is closed, and each showing of it again; one it answered is waited for
// until the box has given its answer (one that never does meets the test's time limit).
inline void EndTurnAtBox(const std::string& failure, const std::atomic<bool>& answered) {
    if (!failure.empty())
        KillBoxesUntil(
            getpid(), [&] { return answered.load(); }, AsLongAsItRuns);
    while (!answered.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace testsupport
