// The real Tessaloom program in a window of the test's own X server: a select inside a loop with
// two choice buttons, whose first case's body takes its time before the select starts again. A
// click the player makes on a shown button while that body runs takes that button's case when
// the select starts again; a click that something used up (the body's text click wait or key
// wait, the menu over the game) and the click that chose the case press no button of the select.
// A quick click is judged where it was made, however soon the pointer moves on.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tests/support/game_folder.h"
#include "tests/support/golden.h"
#include "tests/support/x_input.h"
#include "tests/support/x_readback.h"

namespace {

using testsupport::Picture;

// Both buttons 200x80, a at (100, 200), b at (500, 200) unless a test puts it elsewhere; their
// usual look dark, the look under the pointer and while pressed light.
constexpr int ButtonW = 200, ButtonH = 80;

struct Spot {
    int x, y;
};
constexpr Spot A{100, 200};
constexpr Spot B{500, 200};
// The menu's one button, and the game's b beneath it when a test puts it there.
constexpr Spot MenuBack{300, 410};
constexpr uint32_t MenuBackColour = 0xFF2040C0u;
constexpr uint32_t UsualColour = 0xFF603020u, OnColour = 0xFFE0E040u;
constexpr int AnswerLimitMs = 6000;

std::string ButtonLines(const std::string& name, Spot at) {
    const std::string where = ", 10, " + std::to_string(at.x) + ", " + std::to_string(at.y) + ", ";
    std::string s = "\tCreateChoice(\"" + name + "\");\r\n";
    s += "\tCreateTexture(\"" + name + "/MouseUsual/pic\"" + where + "\"usual.png\");\r\n";
    for (const char* group : {"MouseOver", "MouseClick"}) {
        const std::string part = name + "/" + group + "/pic";
        s += "\tCreateTexture(\"" + part + "\"" + where + "\"on.png\");\r\n";
        s += "\tFade(\"" + part + "\", 0, 0, NULL, NULL);\r\n";
    }
    return s;
}

// a's case runs body between its two markers; b's case only says it was chosen.
std::string LoopScript(const std::string& body, Spot b = B) {
    return "// a select in a loop\r\nchapter main\r\n{\r\n"
           "\tCreateColor(\"back\", 0, 0, 0, 800, 600, #203040);\r\n" +
           ButtonLines("a", A) + ButtonLines("b", b) +
           "\tdebugmessage READY;\r\n"
           "\twhile (1) {\r\n"
           "\t\tdebugmessage LOOKING;\r\n"
           "\t\tselect {\r\n"
           "\t\t\tcase \"a\": {\r\n"
           "\t\t\t\tdebugmessage CHOSE_A;\r\n" +
           body +
           "\t\t\t\tdebugmessage BODY_DONE;\r\n"
           "\t\t\t}\r\n"
           "\t\t\tcase \"b\": {\r\n"
           "\t\t\t\tdebugmessage CHOSE_B;\r\n"
           "\t\t\t}\r\n"
           "\t\t}\r\n"
           "\t}\r\n"
           "}\r\n";
}

// What the player does while a's case body runs, with the pointer over b.
enum class During {
    Nothing,        // nothing: the pointer stays on a, where the click that chose it was
    ClickB,         // one click on b, which takes b's case once the select starts again
    ClickUntilDone, // clicks on b until the body has ended: each one its wait uses up
};

struct BodyCase {
    const char* name;
    const char* body;
    During during;
};

const BodyCase Cases[] = {
    {"AClickOnBWhileTheBodyWaitsTakesBsCaseWhenTheSelectStartsAgain", "\t\t\t\twait 1500;\r\n",
     During::ClickB},
    {"TheClickThatChoseAPressesNothingWhenTheSelectStartsAgain", "\t\t\t\twait 300;\r\n",
     During::Nothing},
    {"AClickThatEndedTheTextsClickWaitPressesNoButtonAfterwards",
     "\t\t\t\tCreateText(\"msg\", 30, 50, 450, 700, 100, \"read on<K>\");\r\n"
     "\t\t\t\tWaitText(\"msg\", NULL);\r\n"
     "\t\t\t\tDelete(\"msg\");\r\n",
     During::ClickUntilDone},
    {"AClickThatEndedAKeyWaitPressesNoButtonAfterwards", "\t\t\t\tWaitKey();\r\n",
     During::ClickUntilDone},
};

void PrintTo(const BodyCase& c, std::ostream* os) {
    *os << c.name;
}

Spot Middle(Spot button) {
    return {button.x + ButtonW / 2, button.y + ButtonH / 2};
}

bool ShowsOnLook(const Picture& p, Spot button) {
    const Spot m = Middle(button);
    return (p.At(m.x, m.y) & 0xFFFFFFu) == (OnColour & 0xFFFFFFu);
}

// The menu the right button opens in the test's game, a system screen: black, with one button
// that closes it.
const char MenuScript[] =
    "// the menu\r\nchapter main\r\n{\r\n"
    "\tCreateColor(\"shade\", 50, 0, 0, 800, 600, #000000);\r\n"
    "\tCreateChoice(\"back\");\r\n"
    "\tCreateTexture(\"back/MouseUsual/pic\", 60, 300, 410, \"menu_back.png\");\r\n"
    "\tselect {\r\n"
    "\t\tcase \"back\": { debugmessage MENU_CLOSED; }\r\n"
    "\t}\r\n"
    "\tDelete(\"*\");\r\n"
    "}\r\n";

bool ShowsMenu(const Picture& p) {
    const Spot m = Middle(MenuBack);
    return (p.At(400, 2) & 0xFFFFFFu) == 0 &&
           (p.At(m.x, m.y) & 0xFFFFFFu) == (MenuBackColour & 0xFFFFFFu);
}
// The game's own picture, its back colour at the top, no screen over it.
bool ShowsGame(const Picture& p) {
    return (p.At(400, 2) & 0xFFFFFFu) == 0x203040u;
}

// One connection for the whole program: a server left without clients between two tests resets
// itself and may refuse the next connection meanwhile.
testsupport::XInput& Input() {
    static testsupport::XInput input;
    return input;
}

class SelectPresses : public ::testing::Test {
  protected:
    void TearDown() override {
        if (program_)
            program_->Kill();
    }
    // The program on the script, its window shown and focused, its select about to look.
    void Start(const std::string& script) {
        ASSERT_TRUE(x_.Ready()) << "needs an X server with XTest";
        game_ = testsupport::MakeGameFolder("select-presses");
        testsupport::WriteFile(game_.root + "/script/start.txt", script);
        ASSERT_TRUE(testsupport::WritePng(
            game_.root + "/usual.png", testsupport::FilledPicture(ButtonW, ButtonH, UsualColour)));
        ASSERT_TRUE(testsupport::WritePng(game_.root + "/on.png",
                                          testsupport::FilledPicture(ButtonW, ButtonH, OnColour)));
        testsupport::WriteFile(game_.root + "/script/menu.txt", MenuScript);
        ASSERT_TRUE(
            testsupport::WritePng(game_.root + "/menu_back.png",
                                  testsupport::FilledPicture(ButtonW, ButtonH, MenuBackColour)));
        testsupport::ProgramOptions options = testsupport::GameProgramOptions(game_, 120000);
        options.environment.push_back("SDL_VIDEODRIVER=x11");
        program_ = std::make_unique<testsupport::RunningProgram>(options);
        window_ = x_.ShowProgramWindow(*program_, "READY", 30000);
        ASSERT_NE(window_, 0u) << program_->ErrSoFar();
        ASSERT_TRUE(Said("LOOKING", 1)) << program_->ErrSoFar();
    }
    // Until the program has said the marker count times (what it has said is read meanwhile).
    bool Said(const char* marker, int count, int timeoutMs = AnswerLimitMs) {
        return program_->WaitForErrCount(std::string("Debug Information: ") + marker, count,
                                         timeoutMs) >= count;
    }
    // How often the marker is in what the program has said so far.
    int Count(const char* marker) {
        const std::string text = std::string("Debug Information: ") + marker;
        const std::string& err = program_->ErrSoFar();
        int n = 0;
        for (size_t at = err.find(text); at != std::string::npos; at = err.find(text, at + 1))
            ++n;
        return n;
    }
    // The pointer comes onto the spot as a hand brings it, and rests there a moment.
    void PointAt(Spot at) {
        x_.MoveTo(window_, at.x - 4, at.y - 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        x_.MoveTo(window_, at.x, at.y);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    void QuickClick() {
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        x_.Release(1);
    }
    // Until a picture read satisfies the test.
    template <typename Shows> bool WaitForPicture(Shows shows) {
        for (const long long end = testsupport::NowMs() + AnswerLimitMs; testsupport::NowMs() < end;
             std::this_thread::sleep_for(std::chrono::milliseconds(30))) {
            Picture p;
            if (x_.ReadWindow(window_, p) && shows(p))
                return true;
        }
        return false;
    }
    // Until the button shows its light look: the select has looked with the pointer on it. The
    // pointer rests there as a hand does, a pixel this way or that now and then: a move that
    // lands while the select lets the frames run again may go unseen until the next one.
    bool WaitForOnLook(Spot button) {
        const Spot m = Middle(button);
        int reads = 0;
        return WaitForPicture([&](const Picture& p) {
            if (ShowsOnLook(p, button))
                return true;
            if (++reads % 5 == 0)
                x_.MoveTo(window_, m.x + reads / 5 % 2, m.y);
            return false;
        });
    }
    // The select has started again with the pointer resting on the button `resting`: no press
    // from before chooses it. The pointer moves a little on it; once the select has looked (the
    // button's light look), a press it counted would have chosen that button at the same look.
    // Then a click on the other button is the choice the select takes next.
    void ExpectRestingButtonNotChosen(Spot resting, const char* restingChosen, Spot other,
                                      const char* otherChosen) {
        const int restingBefore = Count(restingChosen);
        const int otherBefore = Count(otherChosen);
        const Spot m = Middle(resting);
        x_.MoveTo(window_, m.x + 3, m.y + 1);
        ASSERT_TRUE(WaitForOnLook(resting)) << program_->ErrSoFar();
        PointAt(Middle(other));
        ASSERT_TRUE(WaitForOnLook(other)) << program_->ErrSoFar();
        QuickClick();
        ASSERT_TRUE(Said(otherChosen, otherBefore + 1)) << program_->ErrSoFar();
        EXPECT_EQ(Count(restingChosen), restingBefore)
            << "a press already used up chose the button under the pointer\n"
            << program_->ErrSoFar();
    }
    // a chosen by a quick click once the select has seen the pointer on it.
    void ChooseA() {
        PointAt(Middle(A));
        ASSERT_TRUE(WaitForOnLook(A)) << "a never showed the pointer over it\n"
                                      << program_->ErrSoFar();
        QuickClick();
        ASSERT_TRUE(Said("CHOSE_A", 1)) << program_->ErrSoFar();
    }

    testsupport::XInput& x_ = Input();
    testsupport::GameFolder game_;
    std::unique_ptr<testsupport::RunningProgram> program_;
    unsigned long window_ = 0;
};

class SelectPressesWhileACaseRuns : public SelectPresses,
                                    public ::testing::WithParamInterface<BodyCase> {};

TEST_P(SelectPressesWhileACaseRuns, CountOnlyWhenNothingElseUsedThemUp) {
    const BodyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript(c.body)));
    ASSERT_NO_FATAL_FAILURE(ChooseA());
    if (c.during == During::ClickB) {
        PointAt(Middle(B));
        QuickClick();
        // The click has to land while the body still runs, or this case proves nothing.
        ASSERT_FALSE(Said("BODY_DONE", 1, 20)) << "the body ended before the click on b\n"
                                               << program_->ErrSoFar();
    } else if (c.during == During::ClickUntilDone) {
        PointAt(Middle(B));
        bool done = false;
        for (int i = 0; i < 10 && !done; ++i) {
            QuickClick();
            done = Said("BODY_DONE", 1, 500);
        }
        ASSERT_TRUE(done) << "the body's wait never ended\n" << program_->ErrSoFar();
    }
    ASSERT_TRUE(Said("BODY_DONE", 1)) << program_->ErrSoFar();
    ASSERT_TRUE(Said("LOOKING", 2)) << program_->ErrSoFar();
    if (c.during == During::ClickB) {
        EXPECT_TRUE(Said("CHOSE_B", 1)) << "the click on b while a's case ran was lost\n"
                                        << program_->ErrSoFar();
    } else if (c.during == During::Nothing) {
        ExpectRestingButtonNotChosen(A, "CHOSE_A", B, "CHOSE_B");
    } else {
        ExpectRestingButtonNotChosen(B, "CHOSE_B", A, "CHOSE_A");
    }
}

INSTANTIATE_TEST_SUITE_P(Bodies, SelectPressesWhileACaseRuns, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<BodyCase>& info) {
                             return std::string(info.param.name);
                         });

// The pointer comes onto b, clicks and is gone again faster than the select looks: the press and
// the release were both made on b.
TEST_F(SelectPresses, AQuickClickThePointerLeftAtOnceTakesTheCaseAtTheFirstTry) {
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("")));
    PointAt({400, 500});
    const Spot b = Middle(B);
    x_.MoveTo(window_, b.x, b.y);
    x_.Press(1);
    x_.Release(1);
    x_.MoveTo(window_, 400, 500);
    EXPECT_TRUE(Said("CHOSE_B", 1)) << "the click on b was lost\n" << program_->ErrSoFar();
    EXPECT_EQ(Count("CHOSE_A"), 0) << program_->ErrSoFar();
}

// The right button opens the menu over the game's select; the click on its button closes it
// again with the pointer on the game's b, which lies beneath.
TEST_F(SelectPresses, TheClickThatClosedTheMenuPressesNoButtonOfTheGameBeneath) {
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("", MenuBack)));
    PointAt({700, 100});
    x_.Click(3);
    ASSERT_TRUE(WaitForPicture(ShowsMenu)) << "no menu\n" << program_->ErrSoFar();
    PointAt(Middle(MenuBack));
    QuickClick();
    ASSERT_TRUE(Said("MENU_CLOSED", 1)) << program_->ErrSoFar();
    ASSERT_TRUE(WaitForPicture(ShowsGame)) << "the menu stayed\n" << program_->ErrSoFar();
    ASSERT_NO_FATAL_FAILURE(ExpectRestingButtonNotChosen(MenuBack, "CHOSE_B", A, "CHOSE_A"));
}

} // namespace
