// The real Tessaloom program in a window of the test's own X server: a select inside a loop with
// two choice buttons, whose first case's body takes its time before the select starts again. A
// click the player makes on a shown button while that body runs takes that button's case when
// the select starts again; a click that something used up (the body's text click wait or key
// wait, the menu over the game) and the click that chose the case press no button of the select.
// A quick click is judged where it was made, however soon the pointer moves on, and only by the
// buttons that were shown where it went down: a button made there afterwards is never chosen by
// it, and however many pictures or buttons lie beneath, the button shown is chosen, once: one
// click chooses one case. A click on a shown button chooses it whatever a text on screen does at
// its click wait, and whether the button is held for 0 ms, 10 ms or 150 ms. The test waits for
// what the program says from inside its open select, or shows.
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
constexpr uint32_t BackColour = 0x203040u;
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

// The select of the loop, the buttons' cases its body. Inside the open select it says OPEN at its
// first pass and LOOKED at the end of the first pass that chose nothing; a case chosen says so
// first.
std::string SelectLoop(const std::string& cases) {
    return "\twhile (1) {\r\n"
           "\t\tdebugmessage LOOKING;\r\n"
           "\t\t$opened = 0;\r\n"
           "\t\tselect {\r\n"
           "\t\t\tif ($opened == 0) { $opened = 1; debugmessage OPEN; }\r\n" +
           cases +
           "\t\t\tif ($opened == 1) { $opened = 2; debugmessage LOOKED; }\r\n"
           "\t\t}\r\n"
           "\t}\r\n";
}

// A case of the select loop: it says `said`, then runs body.
std::string CaseLines(const std::string& button, const std::string& said,
                      const std::string& body = "") {
    return "\t\t\tcase \"" + button + "\": {\r\n\t\t\t\t$opened = 3;\r\n\t\t\t\tdebugmessage " +
           said + ";\r\n" + body + "\t\t\t}\r\n";
}

// Pauses of a case's body that last until the test presses Space (which hides the text, and the
// pause shows it again): a click the test makes meanwhile lands inside the pause however busy
// the machine is. Each turn waits, or fades a dot out and in again. Cuts of their own: a block
// has one loop open at a time, the select's here.
const char PauseCuts[] = "cut pause_in_waits\r\n{\r\n"
                         "\twhile ($SYSTEM_text_erase == 0) {\r\n"
                         "\t\twait 100;\r\n"
                         "\t}\r\n"
                         "\t$SYSTEM_text_erase = 0;\r\n"
                         "}\r\n"
                         "cut pause_in_fades\r\n{\r\n"
                         "\tCreateColor(\"dot\", 5, 10, 10, 20, 20, #FFFFFF);\r\n"
                         "\twhile ($SYSTEM_text_erase == 0) {\r\n"
                         "\t\tFade(\"dot\", 300, 0, NULL, NULL);\r\n"
                         "\t\tWaitFade(\"dot\", NULL);\r\n"
                         "\t\tFade(\"dot\", 300, 1000, NULL, NULL);\r\n"
                         "\t\tWaitFade(\"dot\", NULL);\r\n"
                         "\t}\r\n"
                         "\t$SYSTEM_text_erase = 0;\r\n"
                         "\tDelete(\"dot\");\r\n"
                         "}\r\n";
constexpr char PauseInWaits[] = "\t\t\t\tcall pause_in_waits;\r\n";
constexpr char PauseInFades[] = "\t\t\t\tcall pause_in_fades;\r\n";

// a's case runs body between its two markers; b's case says it was chosen, then runs bBody. The
// script's own blocks (tail) follow the chapter.
std::string LoopScript(const std::string& body, Spot b = B, const std::string& tail = "",
                       const std::string& before = "", const std::string& bBody = "") {
    return "// a select in a loop\r\nchapter main\r\n{\r\n"
           "\tCreateColor(\"back\", 0, 0, 0, 800, 600, #203040);\r\n" +
           before + ButtonLines("a", A) + ButtonLines("b", b) + "\tdebugmessage READY;\r\n" +
           SelectLoop(CaseLines("a", "CHOSE_A", body + "\t\t\t\tdebugmessage BODY_DONE;\r\n") +
                      CaseLines("b", "CHOSE_B", bBody)) +
           "}\r\n" + tail + PauseCuts;
}

// What the player does while a's case body runs, with the pointer over b.
enum class During {
    Nothing,    // nothing: the pointer stays on a, where the click that chose it was
    ClickB,     // one click on b, which takes b's case once the select starts again
    ClickAWait, // one click on b once the body's wait stands: the wait uses it up
};

// What a body's wait shows once it stands: its text at the click wait (drawn whole up to it at
// once), or the key wait's dot brought in by its fade (frames run only while a script waits).
bool TextStands(const Picture& p);
bool DotShows(const Picture& p);

struct BodyCase {
    const char* name;
    const char* body;
    During during;
    bool (*stands)(const Picture&);
};

const BodyCase Cases[] = {
    {"AClickOnBWhileTheBodyWaitsTakesBsCaseWhenTheSelectStartsAgain", PauseInWaits, During::ClickB,
     nullptr},
    {"TheClickThatChoseAPressesNothingWhenTheSelectStartsAgain", "\t\t\t\twait 300;\r\n",
     During::Nothing, nullptr},
    {"AClickThatEndedTheTextsClickWaitPressesNoButtonAfterwards",
     "\t\t\t\tCreateText(\"msg\", 30, 50, 450, 700, 100, \"read on<K>\");\r\n"
     "\t\t\t\tRequest(\"msg\", PushText);\r\n"
     "\t\t\t\tWaitText(\"msg\", NULL);\r\n"
     "\t\t\t\tDelete(\"msg\");\r\n",
     During::ClickAWait, TextStands},
    {"AClickThatEndedAKeyWaitPressesNoButtonAfterwards",
     "\t\t\t\tCreateColor(\"dot\", 40, 10, 560, 30, 30, #FFFFFF);\r\n"
     "\t\t\t\tFade(\"dot\", 0, 0, NULL, NULL);\r\n"
     "\t\t\t\tFade(\"dot\", 600, 1000, NULL, NULL);\r\n"
     "\t\t\t\tWaitKey();\r\n"
     "\t\t\t\tDelete(\"dot\");\r\n",
     During::ClickAWait, DotShows},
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

bool TextStands(const Picture& p) {
    for (int y = 450; y < 550; ++y)
        for (int x = 50; x < 750; ++x)
            if ((p.At(x, y) & 0xFFFFFFu) != BackColour)
                return true;
    return false;
}

bool DotShows(const Picture& p) {
    return (p.At(25, 575) >> 16 & 0xFF) > 0xA0;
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
    // The program on the script, its window shown and focused, its select open (once it has
    // said `open`).
    void Start(const std::string& script, const char* open = "OPEN") {
        ASSERT_TRUE(x_.Ready()) << "needs an X server with XTest";
        game_ = testsupport::MakeGameFolder("select-presses");
        testsupport::WriteFile(game_.root + "/script/start.txt", script);
        ASSERT_TRUE(testsupport::WritePng(
            game_.root + "/usual.png", testsupport::FilledPicture(ButtonW, ButtonH, UsualColour)));
        ASSERT_TRUE(testsupport::WritePng(game_.root + "/on.png",
                                          testsupport::FilledPicture(ButtonW, ButtonH, OnColour)));
        ASSERT_TRUE(testsupport::WritePng(game_.root + "/knob.png",
                                          testsupport::FilledPicture(40, 40, OnColour)));
        ASSERT_TRUE(testsupport::WritePng(
            game_.root + "/small.png",
            testsupport::FilledPicture(ButtonW / 2, ButtonH / 2, UsualColour)));
        ASSERT_TRUE(testsupport::WritePng(game_.root + "/full.png",
                                          testsupport::FilledPicture(800, 600, 0xFF808080u)));
        testsupport::WriteFile(game_.root + "/script/menu.txt", MenuScript);
        ASSERT_TRUE(
            testsupport::WritePng(game_.root + "/menu_back.png",
                                  testsupport::FilledPicture(ButtonW, ButtonH, MenuBackColour)));
        testsupport::ProgramOptions options = testsupport::GameProgramOptions(game_, 120000);
        options.environment.push_back("SDL_VIDEODRIVER=x11");
        program_ = std::make_unique<testsupport::RunningProgram>(options);
        window_ = x_.ShowProgramWindow(*program_, "READY", testsupport::AsLongAsItRuns);
        ASSERT_NE(window_, 0u) << program_->Report();
        readyAt_ = testsupport::NowMs();
        ASSERT_TRUE(Said(open, 1)) << program_->ErrSoFar();
    }
    // Until the program has said the marker count times (what it has said is read meanwhile).
    bool Said(const std::string& marker, int count, int timeoutMs = testsupport::AsLongAsItRuns) {
        return program_->WaitForErrCount(Line(marker), count, timeoutMs) >= count;
    }
    static std::string Line(const std::string& marker) {
        return "Debug Information: " + marker + "\n";
    }
    // How often the marker is in what the program has said so far.
    int Count(const std::string& marker) {
        const std::string text = Line(marker);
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
    // Ends the pause of a case's body (PauseUntilSpace): Space until the program says the marker
    // that follows the pause. Space counts only while the script waits, as it is pressed once
    // more meanwhile.
    void EndPause(const char* after) {
        const int want = Count(after) + 1;
        for (int i = 0; i < 20; ++i) {
            x_.TapKey("space");
            if (Said(after, want, testsupport::TryWaitMs(i, 20, 1000)))
                return;
        }
        ADD_FAILURE() << "the pause never ended\n" << program_->ErrSoFar();
    }
    // A click with the button held down for holdMs.
    void Click(int holdMs) {
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        x_.Release(1);
    }
    // Until a picture read satisfies the test, for as long as the program runs.
    template <typename Shows> bool WaitForPicture(Shows shows) {
        return program_->WaitUntil(
            [&] {
                Picture p;
                return x_.ReadWindow(window_, p) && shows(p);
            },
            testsupport::AsLongAsItRuns, 30);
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
        ASSERT_EQ(Count("BODY_DONE"), 0) << program_->ErrSoFar();
        EndPause("BODY_DONE");
    } else if (c.during == During::ClickAWait) {
        PointAt(Middle(B));
        ASSERT_TRUE(WaitForPicture(c.stands)) << "the body's wait never stood\n"
                                              << program_->ErrSoFar();
        Click(holdMs);
        ASSERT_TRUE(Said("BODY_DONE", 1)) << "the click did not end the body's wait\n"
                                          << program_->ErrSoFar();
    }
    ASSERT_TRUE(Said("BODY_DONE", 1)) << program_->ErrSoFar();
    ASSERT_TRUE(Said("OPEN", 2)) << program_->ErrSoFar();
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

// The pointer comes onto b and clicks, the button held 0, 10 or 150 ms, and then rests there or
// is gone again at once, faster than the select looks: the press and the release were both made
// on b, and that one click takes b's case.
struct QuickCase {
    int holdMs;
    bool leaves;
};

const QuickCase QuickCases[] = {{0, true},  {10, true},  {150, true},
                                {0, false}, {10, false}, {150, false}};

void PrintTo(const QuickCase& c, std::ostream* os) {
    *os << HoldName(c.holdMs) << (c.leaves ? " pointer leaves" : " pointer stays");
}

std::string QuickName(const ::testing::TestParamInfo<QuickCase>& info) {
    return HoldName(info.param.holdMs) + (info.param.leaves ? "PointerLeaves" : "PointerStays");
}

class SelectPressesQuickly : public SelectPresses,
                             public ::testing::WithParamInterface<QuickCase> {};

TEST_P(SelectPressesQuickly, AClickTakesTheCaseOfTheButtonItWasMadeOnAtTheFirstTry) {
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("")));
    PointAt({400, 500});
    const Spot b = Middle(B);
    x_.MoveTo(window_, b.x, b.y);
    x_.Press(1);
    if (GetParam().holdMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().holdMs));
    x_.Release(1);
    if (GetParam().leaves)
        x_.MoveTo(window_, 400, 500);
    EXPECT_TRUE(Said("CHOSE_B", 1)) << "the click on b was lost\n" << program_->ErrSoFar();
    EXPECT_EQ(Count("CHOSE_A"), 0) << program_->ErrSoFar();
}

INSTANTIATE_TEST_SUITE_P(Holds, SelectPressesQuickly, ::testing::ValuesIn(QuickCases), QuickName);

// Name nodes with a picture the size of the window each, made before the buttons and drawn
// beneath them: however many there are, a click on b chooses b.
class SelectPressesOverPictures : public SelectPresses,
                                  public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(SelectPressesOverPictures, AClickOnAButtonChoosesItHoweverManyPicturesLieBeneath) {
    const int pictures = std::get<0>(GetParam());
    std::string beneath;
    for (int i = 0; i < pictures; ++i) {
        const std::string name = "n" + std::to_string(i);
        beneath += "\tCreateName(\"" + name + "\");\r\n\tCreateName(\"" + name + "/g\");\r\n" +
                   "\tCreateTexture(\"" + name + "/g/pic\", 5, 0, 0, \"full.png\");\r\n";
    }
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("", B, "", beneath)));
    PointAt(Middle(B));
    ASSERT_TRUE(WaitForOnLook(B)) << program_->ErrSoFar();
    Click(std::get<1>(GetParam()));
    EXPECT_TRUE(Said("CHOSE_B", 1)) << "the click on b under " << pictures << " pictures was lost\n"
                                    << program_->ErrSoFar();
    EXPECT_EQ(Count("CHOSE_A"), 0) << program_->ErrSoFar();
}

INSTANTIATE_TEST_SUITE_P(Beneath, SelectPressesOverPictures,
                         ::testing::Combine(::testing::Values(1, 15, 16, 40),
                                            ::testing::ValuesIn(HoldsMs)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::to_string(std::get<0>(info.param)) + "Pictures" +
                                    HoldName(std::get<1>(info.param));
                         });

// Buttons stacked where the click is made, the first case's on top: one button alone, a small
// one over a big one, twenty of one size. The click takes the first case, and no other when the
// select starts again: it has seen the select through a whole pass of its cases (LOOKED) by
// then.
struct StackCase {
    const char* name;
    int buttons;
    bool smallOnTop;
};

const StackCase StackCases[] = {
    {"OneButton", 1, false},
    {"ASmallButtonOverABigOne", 2, true},
    {"TwentyButtons", 20, false},
};

void PrintTo(const StackCase& c, std::ostream* os) {
    *os << c.name;
}

std::string StackScript(const StackCase& c) {
    std::string buttons;
    std::string cases;
    // Made last to first, so that the first case's button is drawn on top.
    for (int i = c.buttons - 1; i >= 0; --i) {
        const std::string name = "s" + std::to_string(i);
        const bool small = c.smallOnTop && i == 0;
        const Spot at = small ? Spot{B.x + ButtonW / 4, B.y + ButtonH / 4} : B;
        const std::string where = ", " + std::to_string(10 + c.buttons - i) + ", " +
                                  std::to_string(at.x) + ", " + std::to_string(at.y) + ", ";
        buttons += "\tCreateChoice(\"" + name + "\");\r\n\tCreateTexture(\"" + name +
                   "/MouseUsual/pic\"" + where + (small ? "\"small.png\"" : "\"usual.png\"") +
                   ");\r\n";
    }
    for (int i = 0; i < c.buttons; ++i)
        cases += CaseLines("s" + std::to_string(i), "CHOSE_S" + std::to_string(i));
    return "// stacked buttons\r\nchapter main\r\n{\r\n"
           "\tCreateColor(\"back\", 0, 0, 0, 800, 600, #203040);\r\n" +
           buttons + "\tdebugmessage READY;\r\n" + SelectLoop(cases) + "}\r\n";
}

class SelectPressesOnStackedButtons
    : public SelectPresses,
      public ::testing::WithParamInterface<std::tuple<StackCase, int>> {};

TEST_P(SelectPressesOnStackedButtons, OneClickChoosesOneCase) {
    const StackCase& c = std::get<0>(GetParam());
    ASSERT_NO_FATAL_FAILURE(Start(StackScript(c)));
    ASSERT_TRUE(Said("LOOKED", 1)) << program_->ErrSoFar();
    PointAt(Middle(B));
    Click(std::get<1>(GetParam()));
    ASSERT_TRUE(Said("CHOSE_S0", 1)) << "the click on the top button was lost\n"
                                     << program_->ErrSoFar();
    // Started again, the select has tested every case once with nothing chosen.
    ASSERT_TRUE(Said("LOOKED", 2)) << program_->ErrSoFar();
    for (int i = 1; i < c.buttons; ++i)
        EXPECT_EQ(Count("CHOSE_S" + std::to_string(i)), 0)
            << "the click chose s" << i << " as well\n"
            << program_->ErrSoFar();
    EXPECT_EQ(Count("CHOSE_S0"), 1) << program_->ErrSoFar();
}

INSTANTIATE_TEST_SUITE_P(Stacks, SelectPressesOnStackedButtons,
                         ::testing::Combine(::testing::ValuesIn(StackCases),
                                            ::testing::ValuesIn(HoldsMs)),
                         CaseAndHoldName<StackCase>);

class SelectPressesHeld : public SelectPresses, public ::testing::WithParamInterface<int> {};

// The right button opens the menu over the game's select; the click on its button closes it
// again with the pointer on the game's b, which lies beneath.
TEST_P(SelectPressesHeld, TheClickThatClosedTheMenuPressesNoButtonOfTheGameBeneath) {
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript("", MenuBack)));
    // The menu opens only while the game's script waits: once the select has shown a button's
    // look, its frames run until a case is chosen.
    PointAt(Middle(A));
    ASSERT_TRUE(WaitForOnLook(A)) << program_->ErrSoFar();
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
// was shown. The test's Space ends the pause once its click was made.
struct EmptySpotCase {
    const char* name;
    const char* pause; // the body's time with the buttons gone
    const char* ready; // said once the click can come
    const char* ended; // said once the click was taken (the test clicks until then), or null
};

// Skipping unread text too, so that nothing but the click ends it.
const char SkipUntilClick[] = "cut skip_until_click\r\n{\r\n"
                              "\t$SYSTEM_skip_absolute = 1;\r\n"
                              "\t$SYSTEM_skip = 1;\r\n"
                              "\tdebugmessage SKIPPING;\r\n"
                              "\twhile ($SYSTEM_skip == 1) {\r\n"
                              "\t\twait 32000;\r\n"
                              "\t}\r\n"
                              "\tdebugmessage SKIP_ENDED;\r\n"
                              "}\r\n";

const std::string PauseEndingSkip =
    std::string("\t\t\t\tcall skip_until_click;\r\n") + PauseInWaits;

const EmptySpotCase EmptySpotCases[] = {
    {"DuringAWait", PauseInWaits, "GONE", nullptr},
    {"DuringAWaitFade", PauseInFades, "GONE", nullptr},
    // Skipping until the click ends it: the click then goes on as usual.
    {"EndingSkip", PauseEndingSkip.c_str(), "SKIPPING", "SKIP_ENDED"},
};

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
    // Skip ends only on a click while the script waits: the clicks go down where nothing shows,
    // as the buttons come back only after the pause.
    for (int i = 0; c.ended && i < 20 && !Said(c.ended, 1, testsupport::TryWaitMs(i, 20, 700)); ++i)
        Click(holdMs);
    ASSERT_EQ(Count("MADE_AGAIN"), 0) << "the buttons came back before the click\n"
                                      << program_->ErrSoFar();
    EndPause("MADE_AGAIN");
    ASSERT_TRUE(Said("BODY_DONE", 1)) << "the body never ended\n" << program_->ErrSoFar();
    ASSERT_TRUE(Said("OPEN", 2)) << program_->ErrSoFar();
    ASSERT_NO_FATAL_FAILURE(ExpectRestingButtonNotChosen(B, "CHOSE_B", A, "CHOSE_A"));
}

INSTANTIATE_TEST_SUITE_P(Pauses, SelectPressesWhereNothingWasShown,
                         ::testing::Combine(::testing::ValuesIn(EmptySpotCases),
                                            ::testing::ValuesIn(HoldsMs)),
                         CaseAndHoldName<EmptySpotCase>);

// A click on b while a's case runs, the pointer gone from b at once: the select that starts again
// judges the click where it went down and came up, not where the pointer rests by then.
TEST_P(SelectPressesHeld, AClickWhileTheCaseRunsCountsWhereItWasMadeThoughThePointerLeft) {
    ASSERT_NO_FATAL_FAILURE(Start(LoopScript(PauseInWaits)));
    ASSERT_NO_FATAL_FAILURE(ChooseA());
    PointAt(Middle(B));
    Click(GetParam());
    x_.MoveTo(window_, 400, 500);
    ASSERT_EQ(Count("BODY_DONE"), 0) << program_->ErrSoFar();
    EndPause("BODY_DONE");
    ASSERT_TRUE(Said("OPEN", 2)) << program_->ErrSoFar();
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
                               "\tCreateColor(\"dot\", 40, 10, 560, 30, 30, #FFFFFF);\r\n"
                               "\tFade(\"dot\", 0, 0, NULL, NULL);\r\n"
                               "\tFade(\"dot\", 600, 1000, NULL, NULL);\r\n"
                               "\tWaitKey();\r\n"
                               "\tCreateScrollbar(\"bar\", 10, 100, 300, 700, 300, 0, HORIZONTAL, "
                               "\"knob.png\");\r\n"
                               "\tdebugmessage BAR_MADE;\r\n"
                               "\twhile (1) {\r\n"
                               "\t\t$opened = 0;\r\n"
                               "\t\tselect {\r\n"
                               "\t\t\tif ($opened == 0) { $opened = 1; debugmessage OPEN; }\r\n"
                               "\t\t\tcase \"bar\": {\r\n"
                               "\t\t\t\tdebugmessage BAR_CHOSEN;\r\n"
                               "\t\t\t}\r\n"
                               "\t\t}\r\n"
                               "\t}\r\n"
                               "}\r\n";
    ASSERT_NO_FATAL_FAILURE(Start(script, "READY"));
    PointAt({450, 320});
    // The key wait's frames bring the dot in: the wait stands.
    ASSERT_TRUE(WaitForPicture(DotShows)) << program_->ErrSoFar();
    Click(GetParam());
    ASSERT_TRUE(Said("BAR_MADE", 1)) << program_->ErrSoFar();
    EXPECT_FALSE(Said("BAR_CHOSEN", 1, 1500))
        << "the click that ended the wait chose the bar made after it\n"
        << program_->ErrSoFar();
    ASSERT_TRUE(Said("OPEN", 1)) << program_->ErrSoFar();
    x_.MoveTo(window_, 452, 321);
    Click(GetParam());
    EXPECT_TRUE(Said("BAR_CHOSEN", 1)) << "a click on the bar did not choose it\n"
                                       << program_->ErrSoFar();
}

INSTANTIATE_TEST_SUITE_P(Holds, SelectPressesHeld, ::testing::ValuesIn(HoldsMs),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return HoldName(info.param);
                         });

// What a text on screen does while the select waits: stands at its click wait (shown up to it at
// once), still reveals (fifty glyphs, 400 ms apart, beside the same text shown whole at once), or
// there is none.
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

// The text's box, above the buttons, the whole text's below them, and the revealing text's length
// and time.
constexpr int TextX = 30, TextY = 50, TextW = 700, TextH = 100;
constexpr int WholeTextY = 320;
constexpr int RevealGlyphs = 50;
constexpr int RevealIntervalMs = 400;
constexpr int RevealMs = RevealGlyphs * RevealIntervalMs;

std::string TextLine(TextOnScreen text) {
    const std::string where = std::to_string(TextX) + ", " + std::to_string(TextY) + ", " +
                              std::to_string(TextW) + ", " + std::to_string(TextH);
    switch (text) {
    case TextOnScreen::AtItsClickWait:
        return "\tCreateText(\"msg\", 30, " + where +
               ", \"first<K>second\");\r\n"
               "\tRequest(\"msg\", PushText);\r\n";
    case TextOnScreen::Revealing:
        return "\tCreateText(\"msg\", 30, " + where +
               ", \"<INTERVAL=" + std::to_string(RevealIntervalMs) + ">" +
               std::string(RevealGlyphs, 'W') + "\");\r\n\tCreateText(\"whole\", 30, " +
               std::to_string(TextX) + ", " + std::to_string(WholeTextY) + ", " +
               std::to_string(TextW) + ", " + std::to_string(TextH) + ", \"" +
               std::string(RevealGlyphs, 'W') + "\");\r\n\tRequest(\"whole\", PushText);\r\n";
    case TextOnScreen::None:
        break;
    }
    return "";
}

// Pixels of the text's box (or the whole text's) that are not the back colour: the ink of the
// glyphs shown.
int TextInk(const Picture& p, int top = TextY) {
    int ink = 0;
    for (int y = top; y < top + TextH; ++y)
        for (int x = TextX; x < TextX + TextW; ++x)
            if ((p.At(x, y) & 0xFFFFFFu) != BackColour)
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
    int inkBefore = 0, inkAfter = 0, whole = 0;
    long long wholeAt = 0;
    if (c.text == TextOnScreen::Revealing) {
        // The click while the text reveals shows the rest of it and is used up by that; the
        // next click chooses.
        Picture before;
        ASSERT_TRUE(x_.ReadWindow(window_, before));
        inkBefore = TextInk(before);
        whole = TextInk(before, WholeTextY);
        ASSERT_GT(whole, 0);
        Click(holdMs);
        ASSERT_TRUE(WaitForPicture([&](const Picture& p) {
            inkAfter = TextInk(p);
            return inkAfter >= whole * 95 / 100;
        })) << "the click did not show the rest of the text\n"
            << program_->ErrSoFar();
        wholeAt = testsupport::NowMs();
        EXPECT_FALSE(Said("CHOSE_B", 1, 400)) << "the click that showed the text chose b\n"
                                              << program_->ErrSoFar();
        ASSERT_TRUE(WaitForOnLook(B)) << program_->ErrSoFar();
    } else if (c.text == TextOnScreen::AtItsClickWait) {
        // "first" shows once the text stands at its click wait; "second" waits for the click.
        ASSERT_TRUE(WaitForPicture([](const Picture& p) { return TextInk(p) > 0; }))
            << program_->ErrSoFar();
    }
    Click(holdMs);
    EXPECT_TRUE(Said("CHOSE_B", 1)) << "the click on b was lost\n" << program_->ErrSoFar();
    EXPECT_TRUE(Said("TEXT_DONE", 1)) << "the click on b left the text at its click wait\n"
                                      << program_->ErrSoFar();
    EXPECT_EQ(Count("CHOSE_A"), 0) << program_->ErrSoFar();
    if (c.text == TextOnScreen::Revealing) {
        EXPECT_LT(inkBefore, whole / 2) << "the text was not revealing at the click";
        EXPECT_LT(wholeAt, readyAt_ + RevealMs * 9 / 10)
            << "the text was whole only when its own reveal was, not at the click";
        EXPECT_EQ(ReadTextInk(), inkAfter) << "the text changed after it was whole";
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, SelectPressesBesideAText,
                         ::testing::Combine(::testing::ValuesIn(TextCases),
                                            ::testing::ValuesIn(HoldsMs)),
                         CaseAndHoldName<TextCase>);

} // namespace
