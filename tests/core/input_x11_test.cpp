// The real Tessaloom program in a real window of the test command's X server, with player input
// sent through the server: every click, Enter, and wheel turn reaches the waiting script.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/game_folder.h"
#include "tests/support/x_input.h"

namespace {

constexpr int ClicksSent = 12;
constexpr int EntersSent = 12;
constexpr int WheelDownsSent = 12;
constexpr int WheelUpsSent = 8;
constexpr int EndingInputs = ClicksSent + EntersSent + WheelDownsSent;
// Each input waits this long for its answer: a lost input fails the count, never hangs.
constexpr int AnswerLimitMs = 8000;

// Every input that ends a key wait prints GOT; then, in turn, the text is hidden and the script
// waits until a wheel turn shows it again, printing SHOWN for each.
const std::string StartScript =
    "chapter main\r\n{\r\n"
    "\tdebugmessage READY;\r\n"
    "\t$i = 0;\r\n"
    "\twhile ($i < " + std::to_string(EndingInputs) + ") {\r\n"
    "\t\tWaitKey();\r\n\t\t$i++;\r\n\t\tdebugmessage GOT;\r\n\t}\r\n"
    "\t$hide = 1;\r\n"
    "\twhile (1) {\r\n"
    "\t\tif ($hide == 1) {\r\n"
    "\t\t\t$hide = 0;\r\n\t\t\t$SYSTEM_text_erase = 1;\r\n\t\t\tdebugmessage HIDDEN;\r\n"
    "\t\t}\r\n"
    "\t\tWait(20);\r\n"
    "\t\tif ($SYSTEM_text_erase == 0) {\r\n\t\t\t$hide = 1;\r\n\t\t\tdebugmessage SHOWN;\r\n"
    "\t\t}\r\n\t}\r\n"
    "}\r\n";

std::string Tail(const std::string& text) {
    return text.size() > 600 ? text.substr(text.size() - 600) : text;
}

// The input lands at a different point of the script's wait each time.
void Stagger(int i) {
    std::this_thread::sleep_for(std::chrono::milliseconds((i * 37) % 150));
}

TEST(PlayerInputThroughX, EveryClickKeyAndWheelTurnReachesTheWaitingScript) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder g = testsupport::MakeGameFolder("x-input");
    testsupport::WriteFile(g.root + "/script/start.txt", "// input counter\r\n" + StartScript);
    testsupport::RunningProgram program(testsupport::WindowedProgramOptions(g, 120000));
    const unsigned long window = x.ShowProgramWindow(program, "READY", 30000);
    ASSERT_NE(window, 0u) << program.ErrSoFar();

    const std::string got = "Debug Information: GOT";
    int expected = 0;
    auto answered = [&](const char* what, int i) {
        ++expected;
        const int seen = program.WaitForErrCount(got, expected, AnswerLimitMs);
        EXPECT_EQ(seen, expected) << what << " " << i << " was lost";
        expected = seen;
    };
    for (int i = 0; i < ClicksSent; ++i) {
        Stagger(i);
        ASSERT_TRUE(x.MoveTo(window, 300 + i * 10, 300));
        ASSERT_TRUE(x.Click(1));
        answered("click", i);
    }
    for (int i = 0; i < EntersSent; ++i) {
        Stagger(i);
        ASSERT_TRUE(x.TapKey("Return"));
        answered("Enter", i);
    }
    for (int i = 0; i < WheelDownsSent; ++i) {
        Stagger(i);
        ASSERT_TRUE(x.Wheel(-1));
        answered("wheel down", i);
    }
    EXPECT_EQ(expected, EndingInputs);

    const std::string hidden = "Debug Information: HIDDEN";
    const std::string shown = "Debug Information: SHOWN";
    for (int i = 0; i < WheelUpsSent; ++i) {
        ASSERT_EQ(program.WaitForErrCount(hidden, i + 1, AnswerLimitMs), i + 1)
            << Tail(program.ErrSoFar());
        Stagger(i);
        ASSERT_TRUE(x.Wheel(1));
        EXPECT_EQ(program.WaitForErrCount(shown, i + 1, AnswerLimitMs), i + 1)
            << "wheel up " << i << " was lost";
    }
    program.Kill();
}

} // namespace
