// The real Tessaloom program runs a typing round in a real window of the test command's X server:
// the start script starts the round with CreateSystem, the test types the romaji key by key
// through the server as a player would (or ends the round with a bomb on Enter), and the script
// reports each judged key, the round's end and the counts with debug messages, then exits. Esc
// during a round brings up the demo's quit question, answered with clicks through the server. Ctrl
// held into a round keeps skipping until it is let go.
// Built with the lock-order check (the ASan build), a round that reaches its end and exits with 0
// has taken no lock against the order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/scripting/state_statements_support.h"
#include "tests/support/game_folder.h"
#include "tests/support/x_input.h"

namespace {

constexpr int ReportedUpTo = 20;
// さくら in Shift-JIS.
constexpr char SakuraSjis[] = "\x82\xb3\x82\xad\x82\xe7";

const char* const Counts[] = {"count", "count_correct", "count_miss"};

// The script waits for the round's end by watching $SYSTEM_game_typing_enable; meanwhile it
// prints JUDGED once for every key the matcher has judged (a hit or a miss). The test sends a key
// only once the last one was reported, so one pass reports at most one. The matcher adds a
// frame's counts before it ends the round, so the pass that sees the end reports the last key.
std::string RoundScript(const std::string& text, int bombs) {
    std::string s = "// typing round\r\nchapter main\r\n{\r\n";
    s += "\t$SYSTEM_game_typing_string = \"" + text + "\";\r\n";
    s += "\t#SYSTEM_game_typing_bomb = " + std::to_string(bombs) + ";\r\n";
    s += "\tCreateSystem(\"typing\", 10, \"TYPING\");\r\n"
         "\tif ($SYSTEM_game_typing_enable == 1) { debugmessage STARTED; } "
         "else { debugmessage NOT_STARTED; }\r\n"
         "\t$seen = 0;\r\n\t$running = 1;\r\n"
         "\twhile ($running == 1) {\r\n"
         "\t\tWait(10);\r\n"
         "\t\tif ($SYSTEM_game_typing_enable == 0) { $running = 0; }\r\n"
         "\t\t$judged = $SYSTEM_game_typing_count_correct + "
         "$SYSTEM_game_typing_count_miss;\r\n"
         "\t\tif ($seen < $judged) { $seen++; debugmessage JUDGED; }\r\n"
         "\t}\r\n"
         "\tdebugmessage ENDED;\r\n";
    for (const char* count : Counts)
        for (int v = 0; v <= ReportedUpTo; ++v)
            s += "\tif ($SYSTEM_game_typing_" + std::string(count) + " == " + std::to_string(v) +
                 ") { debugmessage " + count + "=" + std::to_string(v) + "; }\r\n";
    for (int v = 0; v <= bombs; ++v)
        s += "\tif (#SYSTEM_game_typing_bomb == " + std::to_string(v) +
             ") { debugmessage bombs=" + std::to_string(v) + "; }\r\n";
    s += "\tdebugmessage REPORTED;\r\n\tExit();\r\n}\r\n";
    return s;
}

struct Round {
    const char* label;
    const char* keys;
    int count;
    int correct;
    int miss;
    int bombs; // bombs given at the start; one is used by Enter
};

// さくら is typed s a k u r a: six keys, each one a hit. In the second round the x after the k of
// く agrees with no entry: one miss, the unit's keys are cleared, and く is typed again. In the
// third, Enter (written \n) uses the one bomb after さ: the round ends with no key judged for it.
const Round Rounds[] = {
    {"clean", "sakura", 6, 6, 0, 0},
    {"one wrong key", "sakxkura", 8, 7, 1, 0},
    {"bomb", "sa\n", 2, 2, 0, 1},
};

std::map<std::string, std::string> Reported(const std::string& err) {
    std::map<std::string, std::string> out;
    for (const std::string& m : state_run::DebugMessages(err)) {
        const size_t eq = m.find('=');
        if (eq != std::string::npos)
            out[m.substr(0, eq)] = m.substr(eq + 1);
    }
    return out;
}

// The program with the start script in a game folder of its own, its window shown (focused, the
// pointer at its middle) once the script said the marker; window is 0 when that failed.
struct ScriptedProgram {
    ScriptedProgram(testsupport::XInput& x, const std::string& tag, const std::string& script,
                    const std::string& marker, int timeoutMs)
        : folder(made(tag, script)),
          program(testsupport::WindowedProgramOptions(folder, timeoutMs)),
          window(x.ShowProgramWindow(program, marker, testsupport::AsLongAsItRuns)) {}
    static testsupport::GameFolder made(const std::string& tag, const std::string& script) {
        testsupport::GameFolder g = testsupport::MakeGameFolder(tag);
        testsupport::WriteFile(g.root + "/script/start.txt", script);
        return g;
    }
    testsupport::GameFolder folder;
    testsupport::RunningProgram program;
    unsigned long window;
};

TEST(TypingRoundThroughX, TypedRomajiEndsTheRoundAndTheScriptReadsTheCounts) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    for (const Round& round : Rounds) {
        SCOPED_TRACE(round.label);
        ScriptedProgram run(x, "typing-x", RoundScript(SakuraSjis, round.bombs), "STARTED", 120000);
        testsupport::RunningProgram& program = run.program;
        ASSERT_NE(run.window, 0u) << program.Report();

        // One key at a time: a key typed while the last one waits for its frame is not taken.
        const std::string keys = round.keys;
        int judged = 0;
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == '\n') {
                ASSERT_TRUE(x.TapKey("Return"));
                continue;
            }
            ASSERT_TRUE(x.TapKey(std::string(1, keys[i])));
            ++judged;
            ASSERT_EQ(program.WaitForErrCount("Debug Information: JUDGED", judged,
                                              testsupport::AsLongAsItRuns),
                      judged)
                << "key " << i << " (" << keys[i] << ") was not judged\n"
                << program.Report();
        }
        ASSERT_TRUE(program.WaitForErr("Debug Information: ENDED", testsupport::AsLongAsItRuns))
            << program.Report();
        const testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err.find("lock order violation"), std::string::npos) << result.err;
        const std::map<std::string, std::string> reported = Reported(result.err);
        const std::map<std::string, std::string> expected = {
            {"count", std::to_string(round.count)},
            {"count_correct", std::to_string(round.correct)},
            {"count_miss", std::to_string(round.miss)},
            {"bombs", "0"},
        };
        EXPECT_EQ(reported, expected) << result.err;
        const std::vector<std::string> messages = state_run::DebugMessages(result.err);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "JUDGED"), judged);
        EXPECT_EQ(std::count(messages.begin(), messages.end(), "REPORTED"), 1);
    }
}

// The demo's way with Esc during a round: the round holds still under the quit question (the
// demo's own ask, with its buttons はい and いいえ), and the script says what was answered.
const char QuestionScript[] = "// quit question during a round\r\n"
                              "#include \"script\\common.txt\"\r\n"
                              "chapter main\r\n{\r\n"
                              "\t$SYSTEM_game_typing_string = \"\x82\xb3\x82\xad\x82\xe7\";\r\n"
                              "\t#SYSTEM_game_typing_bomb = 0;\r\n"
                              "\tCreateSystem(\"typing\", 10, \"TYPING\");\r\n"
                              "\tdebugmessage STARTED;\r\n"
                              "\twhile ($SYSTEM_game_typing_enable == 1) {\r\n"
                              "\t\tif ($SYSTEM_menu_close_enable == 1) {\r\n"
                              "\t\t\t$SYSTEM_menu_close_enable = 0;\r\n"
                              "\t\t\t$SYSTEM_game_typing_lock = 1;\r\n"
                              "\t\t\tdebugmessage ASKED;\r\n"
                              "\t\t\task(\"cg/sys/ask_quit.png\");\r\n"
                              "\t\t\tif ($ask_answer == 1) { debugmessage YES; Exit(); }\r\n"
                              "\t\t\tdebugmessage NO;\r\n"
                              "\t\t\t$SYSTEM_game_typing_lock = 0;\r\n"
                              "\t\t}\r\n"
                              "\t\tWait(50);\r\n"
                              "\t}\r\n"
                              "}\r\n";

// The centres of the question's buttons (cg/sys/yes.png and no.png, 240 x 48, at 280, 280 and
// 280, 335).
constexpr int ButtonX = 400;
constexpr int YesY = 304;
constexpr int NoY = 359;
constexpr int ShortClickMs = 10;

// How each いいえ is given: a left click held 10 ms, or Enter tapped (pressed and let go at once)
// with the pointer on the button, which the buttons take as a click there.
enum class Answer { Click, Enter };
constexpr Answer NoAnswers[] = {Answer::Click, Answer::Click, Answer::Enter,
                                Answer::Click, Answer::Enter, Answer::Click};
constexpr int NoCount = static_cast<int>(std::size(NoAnswers));

// Moves onto the button and waits until it shows its hover look: the question's select is then
// looking at the input, so a click from now on is meant for it. A pointer that came before the
// select looked is taken up by the next move, so the pointer is nudged now and then. Waited for
// as long as the program runs.
bool HoverOver(testsupport::XInput& x, testsupport::RunningProgram& program, unsigned long window,
               int bx, int by) {
    auto nudge = std::chrono::steady_clock::now();
    return program.WaitUntil(
        [&] {
            if (std::chrono::steady_clock::now() >= nudge) {
                x.MoveTo(window, bx - 3, by);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                x.MoveTo(window, bx, by);
                nudge = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            }
            testsupport::Picture p;
            return x.ReadWindow(window, p) && testsupport::ShowsButtonHover(p, bx, by);
        },
        testsupport::AsLongAsItRuns, 50);
}

bool Give(testsupport::XInput& x, Answer answer) {
    if (answer == Answer::Enter)
        return x.TapKey("Return");
    if (!x.Press(1))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(ShortClickMs));
    return x.Release(1);
}

TEST(TypingRoundThroughX, ShortClicksAnswerTheQuitQuestionOfARound) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    ScriptedProgram run(x, "typing-quit-x", QuestionScript, "STARTED", 180000);
    testsupport::RunningProgram& program = run.program;
    const unsigned long window = run.window;
    ASSERT_NE(window, 0u) << program.Report();

    auto ask = [&](int asked) {
        ASSERT_TRUE(x.TapKey("Escape"));
        ASSERT_EQ(
            program.WaitForErrCount("Debug Information: ASKED", asked, testsupport::AsLongAsItRuns),
            asked)
            << program.Report();
    };
    for (int i = 1; i <= NoCount; ++i) {
        const Answer answer = NoAnswers[i - 1];
        const char* how = answer == Answer::Enter ? "an Enter tap" : "a 10 ms click";
        SCOPED_TRACE(how);
        ASSERT_NO_FATAL_FAILURE(ask(i));
        ASSERT_TRUE(HoverOver(x, program, window, ButtonX, NoY)) << program.Report();
        ASSERT_TRUE(Give(x, answer));
        ASSERT_EQ(program.WaitForErrCount("Debug Information: NO", i, testsupport::AsLongAsItRuns),
                  i)
            << how << " on the question's no (answer " << i << ") was lost\n"
            << program.Report();
    }
    ASSERT_NO_FATAL_FAILURE(ask(NoCount + 1));
    ASSERT_TRUE(HoverOver(x, program, window, ButtonX, YesY)) << program.Report();
    ASSERT_TRUE(Give(x, Answer::Click));
    const testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
    EXPECT_FALSE(result.timedOut) << "a 10 ms click on yes was lost";
    EXPECT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> messages = state_run::DebugMessages(result.err);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "NO"), NoCount);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "YES"), 1);
}

// Ctrl held in the story skips (in unread text too, with skip_absolute); the round starts while it
// is held, and letting go ends skip during the round as it does in the story.
const char SkipScript[] =
    "// skip held into a round\r\n"
    "chapter main\r\n{\r\n"
    "\t$SYSTEM_skip = 0;\r\n"
    "\t$SYSTEM_skip_absolute = 1;\r\n"
    "\tdebugmessage READY;\r\n"
    "\twhile ($SYSTEM_skip == 0) {\r\n"
    "\t\tWait(20);\r\n"
    "\t}\r\n"
    "\tdebugmessage SKIPPING;\r\n"
    "\t$SYSTEM_game_typing_string = \"\x82\xb3\x82\xad\x82\xe7\";\r\n"
    "\t#SYSTEM_game_typing_bomb = 0;\r\n"
    "\tCreateSystem(\"typing\", 10, \"TYPING\");\r\n"
    "\tif ($SYSTEM_skip == 1) { debugmessage STARTED_SKIPPING; }\r\n"
    "\twhile ($SYSTEM_skip == 1) {\r\n"
    "\t\tWait(20);\r\n"
    "\t}\r\n"
    "\tif ($SYSTEM_game_typing_enable == 1) { debugmessage ENDED_IN_ROUND; }\r\n"
    "\twhile (1) {\r\n"
    "\t\tWait(50);\r\n"
    "\t}\r\n"
    "}\r\n";

TEST(TypingRoundThroughX, LettingGoOfCtrlEndsSkipDuringARound) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    ScriptedProgram run(x, "typing-skip-x", SkipScript, "READY", 120000);
    testsupport::RunningProgram& program = run.program;
    ASSERT_NE(run.window, 0u) << program.Report();
    // Ctrl starts skip while the frames run, that is while the script waits: a press that came
    // between two waits is let go and pressed again.
    bool skipping = false;
    for (int press = 0; press < 20 && !skipping; ++press) {
        ASSERT_TRUE(x.Key("Control_L", true));
        skipping = program.WaitForErr("Debug Information: SKIPPING",
                                      testsupport::TryWaitMs(press, 20, 1000));
        if (!skipping) {
            ASSERT_TRUE(x.Key("Control_L", false));
        }
    }
    ASSERT_TRUE(skipping) << "holding Ctrl did not skip\n" << program.Report();
    ASSERT_TRUE(
        program.WaitForErr("Debug Information: STARTED_SKIPPING", testsupport::AsLongAsItRuns))
        << "the round did not start with skip on\n"
        << program.Report();
    // Held on in the round, skip stays.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(program.ErrSoFar().find("ENDED_IN_ROUND"), std::string::npos)
        << "skip ended while Ctrl was held";
    ASSERT_TRUE(x.Key("Control_L", false));
    EXPECT_TRUE(
        program.WaitForErr("Debug Information: ENDED_IN_ROUND", testsupport::AsLongAsItRuns))
        << "letting go of Ctrl in the round did not end skip\n"
        << program.Report();
    program.Kill();
}

} // namespace
