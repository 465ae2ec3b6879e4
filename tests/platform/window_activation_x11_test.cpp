// The real Tessaloom program in a window of the test program's X server, on the bare server and
// under a window manager: another program's window takes the keyboard focus and closes, and the
// player clicks the game window. The click activates it: a click on a choice button chooses it
// (an activating click is a click like any other), a click beside the button lets the button show
// the pointer over it and the next click choose it, and keys reach the game from then on
// wherever the pointer is. The test waits for what the program says from inside its select, or
// shows.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tests/platform/window_x_focus.h"
#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_readback.h"
#include "tests/support/x_screen.h"

namespace {

using testsupport::Picture;
using testsupport::WindowManagerEnvironment;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

// The button, 200x80 at (100, 200): dark, and light under the pointer and while pressed.
constexpr int ButtonX = 100, ButtonY = 200, ButtonW = 200, ButtonH = 80;
constexpr int ButtonMiddleX = ButtonX + ButtonW / 2, ButtonMiddleY = ButtonY + ButtonH / 2;
constexpr uint32_t UsualColour = 0xFF603020u, OnColour = 0xFFE0E040u;
// How long the other program's window is given to come up on the server.
constexpr int AnswerLimitMs = 10000;

// A select with one button in a loop; once the button is chosen, the script waits until Space
// hides the text (which it shows again) and then opens the select again. It says OPEN inside the
// open select, CHOSE when the button is chosen and KEY_REACHED once Space came.
std::string Script() {
    std::string button = "\tCreateChoice(\"a\");\r\n";
    const std::string where =
        ", 10, " + std::to_string(ButtonX) + ", " + std::to_string(ButtonY) + ", ";
    button += "\tCreateTexture(\"a/MouseUsual/pic\"" + where + "\"usual.png\");\r\n";
    for (const char* group : {"MouseOver", "MouseClick"}) {
        const std::string part = std::string("a/") + group + "/pic";
        button += "\tCreateTexture(\"" + part + "\"" + where + "\"on.png\");\r\n";
        button += "\tFade(\"" + part + "\", 0, 0, NULL, NULL);\r\n";
    }
    return "// a button chosen by an activating click\r\nchapter main\r\n{\r\n"
           "\tCreateColor(\"back\", 0, 0, 0, 800, 600, #203040);\r\n" +
           button +
           "\tdebugmessage READY;\r\n"
           "\twhile (1) {\r\n"
           "\t\t$opened = 0;\r\n"
           "\t\tselect {\r\n"
           "\t\t\tif ($opened == 0) { $opened = 1; debugmessage OPEN; }\r\n"
           "\t\t\tcase \"a\": { debugmessage CHOSE; }\r\n"
           "\t\t}\r\n"
           "\t\tcall wait_for_space;\r\n"
           "\t}\r\n"
           "}\r\n"
           // A cut of its own: a block has one loop open at a time.
           "cut wait_for_space\r\n{\r\n"
           "\twhile ($SYSTEM_text_erase == 0) {\r\n"
           "\t\twait 100;\r\n"
           "\t}\r\n"
           "\t$SYSTEM_text_erase = 0;\r\n"
           "\tdebugmessage KEY_REACHED;\r\n"
           "}\r\n";
}

struct ActivationCase {
    const char* name;
    windowtest::FocusReverts reverts; // where the focus goes when the other window closes
    bool clickBeside;                 // the activating click lands beside the button
};

const ActivationCase Cases[] = {
    {"TheClickOnTheButtonChoosesIt", windowtest::FocusReverts::ToNone, false},
    {"AClickBesideLetsTheButtonShowThePointerAndTheNextClickChooseIt",
     windowtest::FocusReverts::ToPointerRoot, true},
    {"TheClickOnTheButtonChoosesItWithTheFocusOnTheRoot", windowtest::FocusReverts::ToParent,
     false},
};

void PrintTo(const ActivationCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Line(const std::string& marker) {
    return "Debug Information: " + marker + "\n";
}

class WindowActivation : public ::testing::TestWithParam<ActivationCase> {
  protected:
    void SetUp() override {
        if (WindowManagerEnvironment::NotInstalled())
            GTEST_SKIP() << "needs openbox for the run under a window manager";
        ASSERT_TRUE(x_.Ready()) << "needs an X server with XTest";
        game_ = testsupport::MakeGameFolder("window-activation");
        testsupport::WriteFile(game_.root + "/script/start.txt", Script());
        ASSERT_TRUE(testsupport::WritePng(
            game_.root + "/usual.png", testsupport::FilledPicture(ButtonW, ButtonH, UsualColour)));
        ASSERT_TRUE(testsupport::WritePng(game_.root + "/on.png",
                                          testsupport::FilledPicture(ButtonW, ButtonH, OnColour)));
        program_ = std::make_unique<testsupport::RunningProgram>(
            testsupport::WindowedProgramOptions(game_, 180000));
        ASSERT_TRUE(program_->WaitForErr(Line("READY"), testsupport::AsLongAsItRuns))
            << program_->ErrSoFar();
        testsupport::XScreen screen;
        program_->WaitUntil([&] { return (window_ = screen.TopmostOf(program_->Pid())) != 0; },
                            testsupport::AsLongAsItRuns, 50);
        ASSERT_NE(window_, 0u) << program_->Report();
        ASSERT_TRUE(x_.Focus(window_));
        ASSERT_TRUE(x_.WaitForFocus(window_, testsupport::AsLongAsItRuns));
        ASSERT_TRUE(Said("OPEN", 1)) << program_->ErrSoFar();
    }
    void TearDown() override {
        if (program_)
            program_->Kill();
    }
    bool Said(const std::string& marker, int count, int timeoutMs = testsupport::AsLongAsItRuns) {
        return program_->WaitForErrCount(Line(marker), count, timeoutMs) >= count;
    }
    // The pointer comes onto the spot as a hand brings it.
    void PointAt(int x, int y) {
        x_.MoveTo(window_, x - 4, y - 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        x_.MoveTo(window_, x, y);
    }
    void Click() {
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.Release(1);
    }
    // Until the button shows its light look, the pointer resting on it as a hand does, a pixel
    // this way or that now and then; for as long as the program runs.
    bool WaitForOnLook() {
        int reads = 0;
        return program_->WaitUntil(
            [&] {
                Picture p;
                if (x_.ReadWindow(window_, p) &&
                    (p.At(ButtonMiddleX, ButtonMiddleY) & 0xFFFFFFu) == (OnColour & 0xFFFFFFu))
                    return true;
                if (++reads % 5 == 0)
                    x_.MoveTo(window_, ButtonMiddleX + reads / 5 % 2, ButtonMiddleY);
                return false;
            },
            testsupport::AsLongAsItRuns, 30);
    }
    // Space, with the pointer off the window, until the program says it came: it counts only
    // while the script waits, and it is given again meanwhile.
    bool KeyReaches() {
        if (!x_.MovePointerAway({window_}))
            return false;
        for (int i = 0; i < 20; ++i) {
            x_.TapKey("space");
            if (Said("KEY_REACHED", 1, testsupport::TryWaitMs(i, 20, 1000)))
                return true;
        }
        return false;
    }

    testsupport::XInput x_;
    testsupport::GameFolder game_;
    std::unique_ptr<testsupport::RunningProgram> program_;
    unsigned long window_ = 0;
};

TEST_P(WindowActivation, AClickOnTheGameWindowAfterAnotherProgramsWindowClosedActivatesIt) {
    const ActivationCase& c = GetParam();
    {
        windowtest::OtherXWindow other(AnswerLimitMs);
        ASSERT_TRUE(other.Ready());
        ASSERT_TRUE(other.TakeFocus(c.reverts));
        ASSERT_TRUE(x_.WaitForFocus(other.Id(), testsupport::AsLongAsItRuns));
        ASSERT_TRUE(other.Close());
    }
    if (c.clickBeside) {
        PointAt(600, 450);
        Click();
        PointAt(ButtonMiddleX, ButtonMiddleY);
        ASSERT_TRUE(WaitForOnLook()) << "the button never showed the pointer over it\n"
                                     << program_->ErrSoFar();
    } else {
        PointAt(ButtonMiddleX, ButtonMiddleY);
    }
    Click();
    ASSERT_TRUE(Said("CHOSE", 1)) << "the click on the button chose nothing\n"
                                  << program_->ErrSoFar();
    EXPECT_TRUE(x_.WaitForFocus(window_, testsupport::AsLongAsItRuns))
        << "the game window has no keyboard";
    EXPECT_TRUE(KeyReaches()) << "Space did not reach the game\n" << program_->ErrSoFar();
    EXPECT_TRUE(Said("OPEN", 2)) << program_->ErrSoFar();
}

INSTANTIATE_TEST_SUITE_P(Clicks, WindowActivation, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<ActivationCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
