// The game-state, file and wait statements in scripts run by the real program, headless. Each
// check reports PASS_x or FAIL_x through a debug message; the script ends with Exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scripting/state_statements_support.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

using state_run::Script;

// Passed to RunGame as the time-out of one whole program run, so it has to cover start-up, every
// wait in the script and, in the reset test, the restarted game too. A run that passes it comes
// back with timedOut set, which ExpectPasses reports.
constexpr int kRunLimitMs = 90000;

// Builds one line of script text. Check("year", "$y >= 2000") gives: if ($y >= 2000) {
// debugmessage PASS_year; } else { debugmessage FAIL_year; }. Give each check in a script its own
// tag, because ExpectPasses wants every PASS message exactly once.
std::string Check(const std::string& tag, const std::string& condition) {
    return "if (" + condition + ") { debugmessage PASS_" + tag + "; } else { debugmessage FAIL_" +
           tag + "; }";
}

// Every expected PASS is there, no FAIL is, and the program ended by itself with code 0.
void ExpectPasses(const state_run::GameRun& run, const std::vector<std::string>& tags) {
    EXPECT_FALSE(run.result.timedOut);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    std::vector<std::string> messages = state_run::DebugMessages(run.result.err);
    // A count of 0 means the check failed or the script never got to it; 2 or more means it ran
    // again. The program's stderr is printed with the failure to tell these apart.
    for (const std::string& tag : tags)
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "PASS_" + tag), 1) << tag << "\n"
                                                                                  << run.result.err;
    // Catches failed checks whose tag the caller left out of the list. rfind with position 0
    // matches only at the start of a message, so FAIL_ further inside a text does not count.
    for (const std::string& m : messages)
        EXPECT_NE(m.rfind("FAIL_", 0), 0u) << m;
}

} // namespace

// PASS_rw is reported before the three stray writes, so it says nothing about them: they are
// judged afterwards by what is on the disk.
TEST(StateStatementsRun, WriteFileThenReadFileGivesTheTextBack) {
    testsupport::TempFolder outsideGuard("state-run-outside");
    const std::string outside = outsideGuard.path();
    state_run::GameRun run =
        state_run::RunGame("state-rw",
                           Script({
                               "WriteFile(\"saved.dat\", \"hello there\");",
                               "$r = ReadFile(\"saved.dat\");",
                               Check("rw", "$r == \"hello there\""),
                               "WriteFile(\"../escape.dat\", \"x\");",
                               "WriteFile(\"" + outside + "/abs.dat\", \"x\");",
                               "WriteFile(\"sub\\..\\..\\escape2.dat\", \"x\");",
                               "debugmessage written;",
                           }),
                           kRunLimitMs);
    ExpectPasses(run, {"rw"});
    EXPECT_TRUE(fs::exists(run.root + "/saved.dat"));
    // The parent of the game folder is where "../escape.dat" would land if the path were followed
    // as written.
    EXPECT_FALSE(fs::exists(fs::path(run.root).parent_path() / "escape.dat"));
    EXPECT_FALSE(fs::exists(fs::path(run.root).parent_path() / "escape2.dat"));
    EXPECT_TRUE(fs::is_empty(outside));
}

// The date checks have to come before ClearScore(LOCAL), which clears the $ variables they read.
// $l is set to 6 again before ClearScore(ALL); otherwise it would still be cleared from the first
// call and all_local would pass whatever ALL did.
TEST(StateStatementsRun, DateTimeAndClearScore) {
    state_run::GameRun run = state_run::RunGame("state-dt",
                                                Script({
                                                    "DateTime($y, $mo, $d, $h, $mi, $s);",
                                                    Check("year", "$y >= 2000"),
                                                    Check("month_low", "$mo >= 1"),
                                                    Check("month_high", "$mo <= 12"),
                                                    Check("day_low", "$d >= 1"),
                                                    Check("day_high", "$d <= 31"),
                                                    Check("hour_low", "$h >= 0"),
                                                    Check("hour_high", "$h <= 23"),
                                                    Check("minute_high", "$mi <= 59"),
                                                    Check("second_high", "$s <= 59"),
                                                    "#g = 5;",
                                                    "$l = 6;",
                                                    "ClearScore(LOCAL);",
                                                    Check("local_cleared", "$l != 6"),
                                                    Check("global_kept", "#g == 5"),
                                                    "$l = 6;",
                                                    "ClearScore(ALL);",
                                                    Check("all_global", "#g != 5"),
                                                    Check("all_local", "$l != 6"),
                                                }),
                                                kRunLimitMs);
    // Keep this list in step with the script: a check that never reports goes unnoticed if its tag
    // is missing here.
    ExpectPasses(run, {"year", "month_low", "month_high", "day_low", "day_high", "hour_low",
                       "hour_high", "minute_high", "second_high", "local_cleared", "global_kept",
                       "all_global", "all_local"});
}

// Speed index 3 has the factor 1.0 and index 5 the factor 2.0: the second wait takes about half
// as long as the first. Only the two runs are compared, within a wide margin.
TEST(StateStatementsRun, WaitFollowsThePlaySpeedFactor) {
    // With waits of about 1000 and 500 ms, faster compares 2000 < 3000 and not_skipped 2000 >
    // 1000, so the second wait must take between a quarter and three quarters of the first. An
    // ignored speed gives 4000 < 3000 and fails the first check; a skipped wait gives about 0 >
    // 1000 and fails the second.
    state_run::GameRun run = state_run::RunGame("state-wait",
                                                Script({
                                                    "#SYSTEM_play_speed = 3;",
                                                    "$t0 = MilliTime(0);",
                                                    "Wait(1000);",
                                                    "$d1 = MilliTime(0) - $t0;",
                                                    "#SYSTEM_play_speed = 5;",
                                                    "$t0 = MilliTime(0);",
                                                    "Wait(1000);",
                                                    "$d2 = MilliTime(0) - $t0;",
                                                    "#SYSTEM_play_speed = 3;",
                                                    Check("faster", "$d2 * 4 < $d1 * 3"),
                                                    Check("not_skipped", "$d2 * 4 > $d1"),
                                                }),
                                                kRunLimitMs);
    ExpectPasses(run, {"faster", "not_skipped"});
}

// Reset restarts the game without any input; a global kept in the common file counts the runs.
TEST(StateStatementsRun, ResetRestartsTheGameAndGlobalsSurvive) {
    // The first run counts #runs from unset to 1 and resets; the second reads 1 back, makes it 2,
    // reports and exits. Were the global lost, each run would see 1 and reset again until the time
    // limit.
    state_run::GameRun run =
        state_run::RunGame("state-reset",
                           "chapter main\r\n{\r\nbegin:\r\n"
                           "\t#runs = #runs + 1;\r\n"
                           "\tif (#runs == 1) { debugmessage first_run; Reset(); }\r\n"
                           "\tif (#runs == 2) { debugmessage PASS_restarted; }\r\n"
                           "\tExit();\r\n}\r\n",
                           kRunLimitMs);
    ExpectPasses(run, {"restarted"});
    std::vector<std::string> messages = state_run::DebugMessages(run.result.err);
    // The captured stderr holds the messages of both runs, so a second first_run would mean the
    // count started over.
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "first_run"), 1);
}
