// Waits on a started program that last as long as it runs: they end with the program when what
// they wait for never comes, and a program that has ended (reaped or not) no longer runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/support/poll_until.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_input.h"

namespace {

using testsupport::AsLongAsItRuns;

testsupport::ProgramOptions Shell(const std::string& script) {
    testsupport::ProgramOptions options;
    options.program = "/bin/sh";
    options.arguments = {"-c", script};
    return options;
}

TEST(ProgramWait, AMarkerThatNeverComesEndsTheWaitWhenTheProgramEnds) {
    testsupport::RunningProgram program(Shell("echo other >&2; exit 0"));
    ASSERT_TRUE(program.Started());
    EXPECT_FALSE(program.WaitForErr("READY", AsLongAsItRuns));
    EXPECT_NE(program.ErrSoFar().find("other"), std::string::npos) << program.ErrSoFar();
}

TEST(ProgramWait, AMarkerThatComesIsSeen) {
    testsupport::RunningProgram program(Shell("echo READY >&2; exec sleep 600"));
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitForErr("READY", AsLongAsItRuns));
    EXPECT_TRUE(program.Alive());
}

TEST(ProgramWait, AWindowThatNeverComesEndsTheWaitWhenTheProgramEnds) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::RunningProgram program(Shell("exit 0"));
    ASSERT_TRUE(program.Started());
    // Not reaped yet while the wait runs: an ended program counts as gone all the same.
    EXPECT_EQ(x.FindWindow(program.Pid(), "Tessaloom", AsLongAsItRuns), 0u);
}

TEST(ProgramWait, AProcessRunsUntilItEndsWhetherOrNotItWasReaped) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        for (;;)
            pause();
    EXPECT_TRUE(testsupport::ProcessRuns(child));
    kill(child, SIGKILL);
    EXPECT_TRUE(testsupport::PollUntil([&] { return !testsupport::ProcessRuns(child); }))
        << "an ended child that was not reaped yet still counts as running";
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(testsupport::ProcessRuns(child));
    EXPECT_FALSE(testsupport::ProcessRuns(0x7ffffff0));
}

} // namespace
