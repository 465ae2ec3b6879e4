// A quit ends the program with exit code 0: a script's Exit ends every thread within the
// shutdown time-outs, without any input.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/scripting/state_statements_support.h"

namespace {

// Scripts get 10 s each to stop, the other threads 100 ms: well inside this.
constexpr int kQuitLimitMs = 60000;

} // namespace

TEST(ProgramQuit, ExitEndsTheProgramWithExitCodeZero) {
    state_run::GameRun run = state_run::RunGame("quit",
                                                "chapter main\r\n{\r\nbegin:\r\n"
                                                "\tdebugmessage started;\r\n"
                                                "\tExit();\r\n"
                                                "\tdebugmessage after_exit;\r\n}\r\n",
                                                kQuitLimitMs);
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    std::vector<std::string> messages = state_run::DebugMessages(run.result.err);
    ASSERT_FALSE(messages.empty()) << run.result.err;
    EXPECT_EQ(messages.front(), "started");
    // The statement loop ends at the quit: nothing after Exit runs.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "after_exit"), 0);
}
