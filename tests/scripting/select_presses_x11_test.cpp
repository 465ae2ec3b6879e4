// The real Tessaloom program in a window of the test's own X server: a select inside a loop with
// two choice buttons, whose first case's body takes its time before the select starts again. A
// click the player makes on a shown button while that body runs takes that button's case when
// the select starts again; a click that something used up (the body's text click wait or key
// wait, the menu over the game) and the click that chose the case press no button of the select.
// A quick click is judged where it was made, however soon the pointer moves on, and only by the
// buttons that were shown where it went down: a button made there afterwards is never chosen by
// it. A click on a shown button chooses it whatever a text on screen does at its click wait, and
// whether the button is held for 10 ms or 150 ms.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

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
// How long a click holds the button down: a quick tap and a deliberate press come to the same.
constexpr int HoldsMs[] = {10, 150};

std::string HoldName(int holdMs) {
    return "Held" + std::to_string(holdMs) + "ms";
}

// The name of a case run with each hold.
template <typename Case>
std::string CaseAndHoldName(const ::testing::TestParamInfo<std::tuple<Case, int>>& info) {
    return std::string(std::get<0>(info.param).name) + HoldName(std::get<1>(info.param));
}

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

// a's case runs body between its two markers; b's case says it was chosen, then runs bBody. The
// script's own blocks (tail) follow the chapter.
std::string LoopScript(const std::string& body, Spot b = B, const std::string& tail = "",
                       const std::string& before = "", const std::string& bBody = "") {
    return "// a select in a loop\r\nchapter main\r\n{\r\n"
           "\tCreateColor(\"back\", 0, 0, 0, 800, 600, #203040);\r\n" +
           ButtonLines("a", A) + ButtonLines("b", b) + before +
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
           "\t\t\t\tdebugmessage CHOSE_B;\r\n" +
           bBody +
           "\t\t\t}\r\n"
           "\t\t}\r\n"
           "\t}\r\n"
           "}\r\n" +
           tail;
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
        ASSERT_TRUE(testsupport::WritePng(game_.root + "/knob.png",
                                          testsupport::FilledPicture(40, 40, OnColour)));
        testsupport::WriteFile(game_.root + "/script/menu.txt", MenuScript);
        ASSERT_TRUE(
            testsupport::WritePng(game_.root + "/menu_back.png",
                                  testsupport::FilledPicture(ButtonW, ButtonH, MenuBackColour)));
        testsupport::ProgramOptions options = testsupport::GameProgramOptions(game_, 120000);
        options.environment.push_back("SDL_VIDEODRIVER=x11");
        program_ = std::make_unique<testsupport::RunningProgram>(options);
        window_ = x_.ShowProgramWindow(*program_, "READY", 30000);
        ASSERT_NE(window_, 0u) << program_->ErrSoFar();
        readyAt_ = testsupport::NowMs();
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
    void QuickClick() { Click(10); }
    // A click with the button held down for holdMs.
    void Click(int holdMs) {
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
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
            << "a press not this select's to count chose the button under the pointer\n"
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
    long long readyAt_ = 0; // when the window showed, the script past READY
};

class SelectPressesWhileACaseRuns
    : public SelectPresses,
      public ::testing::WithParamInterface<std::tuple<BodyCase, int>> {};

TEST_P(SelectPressesWhileACaseRuns, CountOnlyWhenNothingElseUsedThemUp) {
    const BodyCase& c = std::get<0>(GetParam());
    const int holdMs = std::get<1>(GetParam());
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript(c.body)));
    ASSERT_NO_FATAL_FAILURE(ChooseA());
    if (c.during == During::ClickB) {
        PointAt(Middle(B));
        Click(holdMs);
        // The click has to land while the body still runs, or this case proves nothing.
        ASSERT_FALSE(Said("BODY_DONE", 1, 20)) << "the body ended before the click on b\n"
                                               << program_->ErrSoFar();
    } else if (c.during == During::ClickUntilDone) {
        PointAt(Middle(B));
        bool done = false;
        for (int i = 0; i < 10 && !done; ++i) {
            Click(holdMs);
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

INSTANTIATE_TEST_SUITE_P(Bodies, SelectPressesWhileACaseRuns,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::ValuesIn(HoldsMs)),
                         CaseAndHoldName<BodyCase>);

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

class SelectPressesHeld : public SelectPresses, public ::testing::WithParamInterface<int> {};

// The right button opens the menu over the game's select; the click on its button closes it
// again with the pointer on the game's b, which lies beneath.
TEST_P(SelectPressesHeld, TheClickThatClosedTheMenuPressesNoButtonOfTheGameBeneath) {
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("", MenuBack)));
    PointAt({700, 100});
    x_.Click(3);
    ASSERT_TRUE(WaitForPicture(ShowsMenu)) << "no menu\n" << program_->ErrSoFar();
    PointAt(Middle(MenuBack));
    Click(GetParam());
    ASSERT_TRUE(Said("MENU_CLOSED", 1)) << program_->ErrSoFar();
    ASSERT_TRUE(WaitForPicture(ShowsGame)) << "the menu stayed\n" << program_->ErrSoFar();
    ASSERT_NO_FATAL_FAILURE(ExpectRestingButtonNotChosen(MenuBack, "CHOSE_B", A, "CHOSE_A"));
}

// The case body deletes both buttons, lets time pass with nothing drawn where b stood, then makes
// them again at the same places. A click made meanwhile at b's middle went down where nothing
// was shown.
struct EmptySpotCase {
    const char* name;
    const char* pause; // the body's time with the buttons gone
    const char* ready; // said once the click can come
};

const EmptySpotCase EmptySpotCases[] = {
    {"DuringAWait", "\t\t\t\twait 1500;\r\n", "GONE"},
    {"DuringAWaitFade",
     "\t\t\t\tCreateColor(\"dot\", 5, 10, 10, 20, 20, #FFFFFF);\r\n"
     "\t\t\t\tFade(\"dot\", 1500, 0, NULL, NULL);\r\n"
     "\t\t\t\tWaitFade(\"dot\", NULL);\r\n"
     "\t\t\t\tDelete(\"dot\");\r\n",
     "GONE"},
    // Skipping until the click ends it: the click then goes on as usual.
    {"EndingSkip", "\t\t\t\tcall skip_until_click;\r\n", "SKIPPING"},
};

// Skipping unread text too, so that nothing but the click ends it.
const char SkipUntilClick[] = "cut skip_until_click\r\n{\r\n"
                              "\t$SYSTEM_skip_absolute = 1;\r\n"
                              "\t$SYSTEM_skip = 1;\r\n"
                              "\tdebugmessage SKIPPING;\r\n"
                              "\twhile ($SYSTEM_skip == 1) {\r\n"
                              "\t\twait 32000;\r\n"
                              "\t}\r\n"
                              "}\r\n";

void PrintTo(const EmptySpotCase& c, std::ostream* os) {
    *os << c.name;
}

const char DeleteButtons[] = "\t\t\t\tDelete(\"a\");\r\n\t\t\t\tDelete(\"b\");\r\n"
                             "\t\t\t\tdebugmessage GONE;\r\n";

class SelectPressesWhereNothingWasShown
    : public SelectPresses,
      public ::testing::WithParamInterface<std::tuple<EmptySpotCase, int>> {};

TEST_P(SelectPressesWhereNothingWasShown, ChooseNoButtonMadeThereAfterwards) {
    const EmptySpotCase& c = std::get<0>(GetParam());
    const int holdMs = std::get<1>(GetParam());
    const std::string body = DeleteButtons + std::string(c.pause) + ButtonLines("a", A) +
                             ButtonLines("b", B) + "\t\t\t\tdebugmessage MADE_AGAIN;\r\n";
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript(body, B, SkipUntilClick)));
    ASSERT_NO_FATAL_FAILURE(ChooseA());
    ASSERT_TRUE(Said(c.ready, 1)) << program_->ErrSoFar();
    PointAt(Middle(B));
    Click(holdMs);
    ASSERT_FALSE(Said("MADE_AGAIN", 1, 20)) << "the buttons came back before the click\n"
                                            << program_->ErrSoFar();
    ASSERT_TRUE(Said("BODY_DONE", 1)) << "the body never ended\n" << program_->ErrSoFar();
    ASSERT_TRUE(Said("LOOKING", 2)) << program_->ErrSoFar();
    ASSERT_NO_FATAL_FAILURE(ExpectRestingButtonNotChosen(B, "CHOSE_B", A, "CHOSE_A"));
}

INSTANTIATE_TEST_SUITE_P(Pauses, SelectPressesWhereNothingWasShown,
                         ::testing::Combine(::testing::ValuesIn(EmptySpotCases),
                                            ::testing::ValuesIn(HoldsMs)),
                         CaseAndHoldName<EmptySpotCase>);

// A click on b while a's case runs, the pointer gone from b at once: the select that starts again
// judges the click where it went down and came up, not where the pointer rests by then.
TEST_P(SelectPressesHeld, AClickWhileTheCaseRunsCountsWhereItWasMadeThoughThePointerLeft) {
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("\t\t\t\twait 1500;\r\n")));
    ASSERT_NO_FATAL_FAILURE(ChooseA());
    PointAt(Middle(B));
    Click(GetParam());
    x_.MoveTo(window_, 400, 500);
    ASSERT_FALSE(Said("BODY_DONE", 1, 20)) << "the body ended before the click on b\n"
                                           << program_->ErrSoFar();
    ASSERT_TRUE(Said("LOOKING", 2)) << program_->ErrSoFar();
    EXPECT_TRUE(Said("CHOSE_B", 1)) << "the click on b while a's case ran was lost\n"
                                    << program_->ErrSoFar();
    EXPECT_EQ(Count("CHOSE_A"), 1) << program_->ErrSoFar();
}

// A click where nothing is shown ends a key wait; a scroll bar is made there at once and its select
// looks, the button perhaps still held: the click neither pages the bar nor chooses it, whatever
// its length. A click made on the bar afterwards does both.
TEST_P(SelectPressesHeld, ABarMadeUnderAPressIsNeitherPagedNorChosenByIt) {
    const std::string script = "// a bar made under the click that ended a wait\r\n"
                               "chapter main\r\n{\r\n"
                               "\tCreateColor(\"back\", 0, 0, 0, 800, 600, #203040);\r\n"
                               "\tdebugmessage READY;\r\n"
                               "\tdebugmessage LOOKING;\r\n"
                               "\tWaitKey();\r\n"
                               "\tCreateScrollbar(\"bar\", 10, 100, 300, 700, 300, 0, HORIZONTAL, "
                               "\"knob.png\");\r\n"
                               "\tdebugmessage BAR_MADE;\r\n"
                               "\twhile (1) {\r\n"
                               "\t\tselect {\r\n"
                               "\t\t\tcase \"bar\": {\r\n"
                               "\t\t\t\tdebugmessage BAR_CHOSEN;\r\n"
                               "\t\t\t}\r\n"
                               "\t\t}\r\n"
                               "\t}\r\n"
                               "}\r\n";
    ASSERT_NO_FATAL_FAILURE(Start(script));
    PointAt({450, 320});
    Click(GetParam());
    ASSERT_TRUE(Said("BAR_MADE", 1)) << program_->ErrSoFar();
    EXPECT_FALSE(Said("BAR_CHOSEN", 1, 1500))
        << "the click that ended the wait chose the bar made after it\n"
        << program_->ErrSoFar();
    x_.MoveTo(window_, 452, 321);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Click(GetParam());
    EXPECT_TRUE(Said("BAR_CHOSEN", 1)) << "a click on the bar did not choose it\n"
                                       << program_->ErrSoFar();
}

INSTANTIATE_TEST_SUITE_P(Holds, SelectPressesHeld, ::testing::ValuesIn(HoldsMs),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return HoldName(info.param);
                         });

// What a text on screen does while the select waits: stands at its click wait, still reveals
// (fifty glyphs, 200 ms apart), or there is none.
enum class TextOnScreen { AtItsClickWait, Revealing, None };

struct TextCase {
    const char* name;
    TextOnScreen text;
};

const TextCase TextCases[] = {
    {"AtItsClickWait", TextOnScreen::AtItsClickWait},
    {"Revealing", TextOnScreen::Revealing},
    {"None", TextOnScreen::None},
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

// The text's box, above the buttons, and the revealing text's length and time.
constexpr int TextX = 30, TextY = 50, TextW = 700, TextH = 100;
constexpr int RevealGlyphs = 50;
constexpr int RevealMs = RevealGlyphs * 200;

std::string TextLine(TextOnScreen text) {
    const std::string where = std::to_string(TextX) + ", " + std::to_string(TextY) + ", " +
                              std::to_string(TextW) + ", " + std::to_string(TextH);
    switch (text) {
    case TextOnScreen::AtItsClickWait:
        return "\tCreateText(\"msg\", 30, " + where + ", \"first<K>second\");\r\n";
    case TextOnScreen::Revealing:
        return "\tCreateText(\"msg\", 30, " + where + ", \"<INTERVAL=200>" +
               std::string(RevealGlyphs, 'W') + "\");\r\n";
    case TextOnScreen::None:
        break;
    }
    return "";
}

// Pixels of the text's box that are not the back colour: the ink of the glyphs shown.
int TextInk(const Picture& p) {
    int ink = 0;
    for (int y = TextY; y < TextY + TextH; ++y)
        for (int x = TextX; x < TextX + TextW; ++x)
            if ((p.At(x, y) & 0xFFFFFFu) != 0x203040u)
                ++ink;
    return ink;
}

class SelectPressesBesideAText : public SelectPresses,
                                 public ::testing::WithParamInterface<std::tuple<TextCase, int>> {
  protected:
    int ReadTextInk() {
        Picture p;
        return x_.ReadWindow(window_, p) ? TextInk(p) : -1;
    }
};

// b's case waits for the text to end: a click that chose b and left the text at its click wait
// holds the script there.
TEST_P(SelectPressesBesideAText, AClickOnAShownButtonChoosesItAndEndsTheTextsClickWait) {
    const TextCase& c = std::get<0>(GetParam());
    const int holdMs = std::get<1>(GetParam());
    const std::string bBody = c.text == TextOnScreen::None
                                  ? std::string("\t\t\t\tdebugmessage TEXT_DONE;\r\n")
                                  : std::string("\t\t\t\tWaitText(\"msg\", NULL);\r\n"
                                                "\t\t\t\tdebugmessage TEXT_DONE;\r\n");
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("", B, "", TextLine(c.text), bBody)));
    PointAt(Middle(B));
    ASSERT_TRUE(WaitForOnLook(B)) << program_->ErrSoFar();
    int inkBefore = 0, inkAfter = 0;
    if (c.text == TextOnScreen::Revealing) {
        // The click while the text reveals shows the rest of it and is used up by that; the
        // next click chooses.
        inkBefore = ReadTextInk();
        Click(holdMs);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        inkAfter = ReadTextInk();
        EXPECT_FALSE(Said("CHOSE_B", 1, 400)) << "the click that showed the text chose b\n"
                                              << program_->ErrSoFar();
        ASSERT_TRUE(WaitForOnLook(B)) << program_->ErrSoFar();
    } else if (c.text == TextOnScreen::AtItsClickWait) {
        // "first" shows, "second" waits for the click.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    Click(holdMs);
    EXPECT_TRUE(Said("CHOSE_B", 1)) << "the click on b was lost\n" << program_->ErrSoFar();
    EXPECT_TRUE(Said("TEXT_DONE", 1)) << "the click on b left the text at its click wait\n"
                                      << program_->ErrSoFar();
    EXPECT_EQ(Count("CHOSE_A"), 0) << program_->ErrSoFar();
    if (c.text == TextOnScreen::Revealing) {
        // Once the reveal's own time is over the whole text shows, whoever showed it.
        const long long over = readyAt_ + RevealMs + 500;
        while (testsupport::NowMs() < over)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int whole = ReadTextInk();
        ASSERT_GT(whole, 0);
        EXPECT_LT(inkBefore, whole / 2) << "the text was not revealing at the click";
        EXPECT_GE(inkAfter, whole * 95 / 100) << "the click did not show the rest of the text";
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SelectPressesBesideAText,
                         ::testing::Combine(::testing::ValuesIn(TextCases),
                                            ::testing::ValuesIn(HoldsMs)),
                         CaseAndHoldName<TextCase>);

} // namespace
