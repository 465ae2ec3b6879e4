// The real Tessaloom program in a real window of the test command's X server, with player input
// sent through the server: every click, Enter, and wheel turn reaches the waiting script.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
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
// The test's time for the program's answers, within its own limit: a lost input fails once it is
// over, never hangs.
constexpr int TestTimeMs = 180000;

// Every input that ends a key wait prints GOT; then, in turn, the text is hidden and the script
// waits until a wheel turn shows it again, printing SHOWN for each. Frames are drawn only while
// the script waits, so each key wait shows that it stands by a dot that fades in (even waits) or
// out (odd ones) from the other side: the test gives each input once the dot has crossed over.
const std::string StartScript =
    "chapter main\r\n{\r\n"
    // Rendering stands paused once the first wait is over: the dot is made where no frame
    // shows it.
    "\tWait(1);\r\n"
    "\tCreateColor(\"dot\", 40, 10, 560, 30, 30, #FFFFFF);\r\n"
    "\tFade(\"dot\", 0, 0, NULL, NULL);\r\n"
    "\tdebugmessage READY;\r\n"
    "\t$i = 0;\r\n"
    "\t$lit = 0;\r\n"
    "\twhile ($i < " + std::to_string(EndingInputs) + ") {\r\n"
    "\t\t$lit = 1 - $lit;\r\n"
    "\t\tif ($lit == 1) {\r\n"
    "\t\t\tFade(\"dot\", 0, 0, NULL, NULL);\r\n\t\t\tFade(\"dot\", 300, 1000, NULL, NULL);\r\n"
    "\t\t}\r\n"
    "\t\tif ($lit == 0) {\r\n"
    "\t\t\tFade(\"dot\", 0, 1000, NULL, NULL);\r\n\t\t\tFade(\"dot\", 300, 0, NULL, NULL);\r\n"
    "\t\t}\r\n"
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

// The dot of key wait i has crossed over from where the wait before left it.
bool DotCrossed(const testsupport::Picture& p, int i) {
    const uint32_t red = p.At(25, 575) >> 16 & 0xFF;
    return i % 2 == 0 ? red > 0xA0 : red < 0x60;
}

class PlayerInputThroughX : public ::testing::Test {
  protected:
    // The waits for the program last while it lives, within the test's own time.
    int LeftMs() const {
        const long long left = deadline_ - testsupport::NowMs();
        return left > 0 ? static_cast<int>(left) : 0;
    }
    // Until key wait i stands: its dot has crossed over.
    bool KeyWaitStands(int i) {
        for (;;) {
            testsupport::Picture p;
            if (x_.ReadWindow(window_, p) && DotCrossed(p, i))
                return true;
            if (LeftMs() == 0 || !program_->Alive())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int WaitForCount(const std::string& line, int count) {
        return program_->WaitForErrCount(line, count, LeftMs());
    }

    testsupport::XInput x_;
    const long long deadline_ = testsupport::NowMs() + TestTimeMs;
    std::unique_ptr<testsupport::RunningProgram> program_;
    unsigned long window_ = 0;
};

TEST_F(PlayerInputThroughX, EveryClickKeyAndWheelTurnReachesTheWaitingScript) {
    ASSERT_TRUE(x_.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder g = testsupport::MakeGameFolder("x-input");
    testsupport::WriteFile(g.root + "/script/start.txt", "// input counter\r\n" + StartScript);
    program_ = std::make_unique<testsupport::RunningProgram>(
        testsupport::WindowedProgramOptions(g, TestTimeMs));
    window_ = x_.ShowProgramWindow(*program_, "READY", LeftMs());
    ASSERT_NE(window_, 0u) << program_->ErrSoFar();

    const std::string got = "Debug Information: GOT";
    int expected = 0;
    // Each input is given once its key wait stands; it is lost when no GOT answers it.
    auto give = [&](const char* what, int i, const std::function<bool()>& input) {
        ASSERT_TRUE(KeyWaitStands(expected)) << "key wait " << expected << " never stood\n"
                                             << Tail(program_->ErrSoFar());
        Stagger(i);
        ASSERT_TRUE(input());
        ++expected;
        const int seen = WaitForCount(got, expected);
        ASSERT_EQ(seen, expected) << what << " " << i << " was lost\n"
                                  << Tail(program_->ErrSoFar());
    };
    for (int i = 0; i < ClicksSent; ++i)
        ASSERT_NO_FATAL_FAILURE(
            give("click", i, [&] { return x_.MoveTo(window_, 300 + i * 10, 300) && x_.Click(1); }));
    for (int i = 0; i < EntersSent; ++i)
        ASSERT_NO_FATAL_FAILURE(give("Enter", i, [&] { return x_.TapKey("Return"); }));
    for (int i = 0; i < WheelDownsSent; ++i)
        ASSERT_NO_FATAL_FAILURE(give("wheel down", i, [&] { return x_.Wheel(-1); }));
    EXPECT_EQ(expected, EndingInputs);

    const std::string hidden = "Debug Information: HIDDEN";
    const std::string shown = "Debug Information: SHOWN";
    for (int i = 0; i < WheelUpsSent; ++i) {
        ASSERT_EQ(WaitForCount(hidden, i + 1), i + 1) << Tail(program_->ErrSoFar());
        Stagger(i);
        ASSERT_TRUE(x_.Wheel(1));
        EXPECT_EQ(WaitForCount(shown, i + 1), i + 1) << "wheel up " << i << " was lost";
    }
    program_->Kill();
}

} // namespace
