// The watchdog every test runs under: a program still running at its time limit has the stack of
// each of its threads, and of each process it started, printed into the log, and is then
// stopped with them; a program that ends first ends the watchdog the same way.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <string>

#include "tests/support/poll_until.h"
#include "tests/support/program_runner.h"

namespace {

using testsupport::ProgramOptions;
using testsupport::ProgramResult;
using testsupport::RunningProgram;

// Bounds only a failing run: the watchdog and its program answer at once.
constexpr int AnswerLimitMs = 120000;
// The watchdog keeps its own constant of this value, so a change there has to be made here too.
constexpr int TimeLimitStatus = 124;

// Builds the command line "SECONDS PROGRAM ARGUMENTS...": Watching("600", {"hang"}) gives the
// watchdog "600", the path of the watched program and "hang".
ProgramOptions Watching(const std::string& seconds, std::vector<std::string> arguments) {
    ProgramOptions options;
    options.program = Q2_TEST_WATCHDOG;
    options.arguments = {seconds, Q2_WATCHED_PROGRAM};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.timeoutMs = AnswerLimitMs;
    return options;
}

TEST(TestWatchdog, AtTheLimitEveryThreadOfTheProgramAndOfItsChildrenIsShownThenAllAreStopped) {
    RunningProgram watchdog(Watching("600", {"hang"}));
    ASSERT_TRUE(watchdog.Started());
    // The program prints this line only once its child and its worker thread stand in their
    // waiting functions, so the stacks taken later are sure to hold them.
    ASSERT_TRUE(watchdog.WaitForErr("HANGING ", AnswerLimitMs)) << watchdog.ErrSoFar();
    int program = 0, child = 0;
    // 8 is the length of "HANGING ", so reading starts at the first pid: "HANGING 41 42" gives
    // program 41 and child 42.
    std::istringstream(watchdog.ErrSoFar().substr(watchdog.ErrSoFar().find("HANGING ") + 8)) >>
        program >> child;
    ASSERT_GT(program, 0);
    ASSERT_GT(child, 0);
    // Both must be seen running here, or the checks at the end that they are gone would prove
    // nothing.
    ASSERT_TRUE(testsupport::ProcessRuns(program));
    ASSERT_TRUE(testsupport::ProcessRuns(child));

    // The limit is an alarm; this one comes long before the 600 s.
    ASSERT_EQ(kill(watchdog.Pid(), SIGALRM), 0);
    // The watchdog gives its gdbs up to 75 s together, which has to fit within this wait.
    const ProgramResult result = watchdog.Wait(AnswerLimitMs);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, TimeLimitStatus);
    const std::string& log = result.out;
    EXPECT_NE(log.find("watched_program reached its time limit of 600 s"), std::string::npos)
        << log;
    // The thread's name also comes from the kernel's listing, but the three function names can
    // only come from gdb, so the test needs a gdb that is able to attach.
    for (const std::string& shown :
         {"---- process " + std::to_string(program) + ": ",
          "---- process " + std::to_string(child) + ": ",
          "---- stacks of process " + std::to_string(program) + " ----",
          "---- stacks of process " + std::to_string(child) + " ----",
          std::string("\"stuck-worker\""), std::string("MainWaitsForever"),
          std::string("WorkerWaitsForever"), std::string("ChildWaitsForever"),
          std::string("watched_program was stopped at its time limit of 600 s")})
        EXPECT_NE(log.find(shown), std::string::npos) << shown << " is missing from:\n" << log;
    // Each stack comes with the process it belongs to.
    const size_t child_stacks = log.find("---- stacks of process " + std::to_string(child));
    const size_t program_stacks = log.find("---- stacks of process " + std::to_string(program));
    ASSERT_NE(child_stacks, std::string::npos);
    ASSERT_NE(program_stacks, std::string::npos);
    EXPECT_LT(program_stacks, child_stacks) << "parents come before their children";
    EXPECT_NE(log.find("ChildWaitsForever", child_stacks), std::string::npos);
    // The child was forked from main before MainWaitsForever was called, so that name after the
    // child's heading would mean stacks printed under the wrong process.
    EXPECT_EQ(log.find("MainWaitsForever", child_stacks), std::string::npos);
    const std::string program_part = log.substr(program_stacks, child_stacks - program_stacks);
    EXPECT_NE(program_part.find("MainWaitsForever"), std::string::npos) << program_part;
    EXPECT_NE(program_part.find("WorkerWaitsForever"), std::string::npos) << program_part;

    // The watchdog reaps the program before it exits, so the program is gone at once. It does not
    // reap the program's child, whose end may show a moment later and is therefore polled for.
    EXPECT_FALSE(testsupport::ProcessRuns(program));
    EXPECT_TRUE(testsupport::PollUntil([&] { return !testsupport::ProcessRuns(child); }))
        << "the program's child was left running";
}

TEST(TestWatchdog, AProgramThatEndsFirstEndsTheWatchdogTheSameWayWithNothingPrinted) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        int signal;
    };
    // An exit code of -1 stands for a program ended by a signal. Exit code 124 equals the time
    // limit's own status, so there only the missing "time limit" text tells the two apart.
    const Case cases[] = {{{"exit", "0"}, 0, 0},
                          {{"exit", "3"}, 3, 0},
                          {{"exit", "124"}, 124, 0},
                          {{"signal", std::to_string(SIGABRT)}, -1, SIGABRT},
                          {{"signal", std::to_string(SIGSEGV)}, -1, SIGSEGV},
                          {{"signal", std::to_string(SIGKILL)}, -1, SIGKILL}};
    for (const Case& c : cases) {
        const ProgramResult result = testsupport::RunProgram(Watching("600", c.arguments));
        const std::string what = c.arguments[0] + " " + c.arguments[1];
        ASSERT_FALSE(result.timedOut) << what;
        EXPECT_EQ(result.exitCode, c.exitCode) << what;
        EXPECT_EQ(result.signal, c.signal) << what;
        EXPECT_EQ(result.out.find("time limit"), std::string::npos) << what << ":\n" << result.out;
    }
}

TEST(TestWatchdog, SignalsToStopTheWatchdogReachTheProgram) {
    RunningProgram watchdog(Watching("600", {"hang"}));
    ASSERT_TRUE(watchdog.Started());
    // A SIGTERM sent before the watchdog blocks it would end the watchdog directly, with the same
    // result but without ever reaching the program.
    ASSERT_TRUE(watchdog.WaitForErr("HANGING ", AnswerLimitMs)) << watchdog.ErrSoFar();
    ASSERT_EQ(kill(watchdog.Pid(), SIGTERM), 0);
    const ProgramResult result = watchdog.Wait(AnswerLimitMs);
    ASSERT_FALSE(result.timedOut);
    EXPECT_EQ(result.signal, SIGTERM);
    EXPECT_EQ(result.out.find("time limit"), std::string::npos) << result.out;
}

TEST(TestWatchdog, AProgramThatCannotBeRunOrABadLimitFailsAtOnce) {
    // The watchdog itself starts here; its forked child fails to run the path and exits with 127,
    // which the watchdog passes on as its own code.
    ProgramOptions missing = Watching("600", {});
    missing.arguments = {"600", std::string(Q2_BINARY_DIR) + "/no-such-program"};
    const ProgramResult notRun = testsupport::RunProgram(missing);
    EXPECT_EQ(notRun.exitCode, 127);
    EXPECT_NE(notRun.err.find("cannot run"), std::string::npos) << notRun.err;
    // "0" and "-5" fall outside the accepted range, "ten" has no digits and "10s" has text left
    // after them; each is refused before anything is forked.
    for (const std::string limit : {"0", "-5", "ten", "10s"}) {
        const ProgramResult refused = testsupport::RunProgram(Watching(limit, {"exit", "0"}));
        EXPECT_EQ(refused.exitCode, 2) << limit;
        EXPECT_NE(refused.err.find("usage"), std::string::npos) << limit;
    }
}

} // namespace
