// A message box with an owner is that window's modal dialog: a click on the owner leaves the box
// above it, holding the keyboard, and answering. A top-most box stays above an ordinary window
// raised over it; any other box does not. Tried on the bare X server of the test program and
// under a real window manager (openbox, started by the test on that server), as players have
// one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/sjis.h"
#include "platform/window.h"
#include "tests/support/boxes.h"
#include "tests/support/program_runner.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

namespace {

using testsupport::XScreen;

intptr_t Quiet(plat::Window*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// One owner for the program's tests (the window layer has no way to destroy a window): a window
// manager started later takes it over as it finds it.
plat::Window* Owner() {
    static plat::Window* owner = [] {
        plat::Window* made = nullptr;
        if (plat::InitWindowing() == 1)
            made = plat::CreateHostWindow("box owner", 640, 480, Quiet);
        if (made)
            plat::ShowWindow(made, 1);
        return made;
    }();
    return owner;
}

// Boxes are shown for real: no stand-in on the terminal, no answer given in advance.
void UseRealBoxes() {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
}

// The owner for a test of real boxes on an X server with XTest; null (a failure noted) without.
plat::Window* RealBoxOwner(const XScreen& screen, testsupport::XInput& x) {
    UseRealBoxes();
    if (!x.Ready() || !screen.Ready()) {
        ADD_FAILURE() << "needs an X server with XTest";
        return nullptr;
    }
    return Owner();
}

struct BoxAnswer {
    int chosen;
    std::string err; // what the box wrote to stderr
};

// Shows the box on this thread while the player looks at it and answers it on a thread of his
// own; a box he could not answer is closed, so that the test fails instead of hanging, and one he
// answered is waited for while it stands (one that keeps its answer meets the test's limit).
BoxAnswer AskWhilePlaying(plat::Window* owner, const char* caption, const char* text,
                          uint32_t style, std::string& failure, const std::function<void()>& play) {
    std::atomic<bool> answered{false};
    std::thread player([&] {
        play();
        testsupport::EndTurnAtBox(failure, answered);
    });
    testing::internal::CaptureStderr();
    const int chosen = plat::ShowMessageBox(owner, caption, text, style);
    answered = true;
    player.join();
    return {chosen, testing::internal::GetCapturedStderr()};
}

struct OwnedCase {
    const char* caption;
    const char* text; // Shift-JIS
    uint32_t style;
    const char* keys; // answered with these keys (XInput::TapKeys), or with a click when null
    size_t button;    // left to right: the button clicked, or the one the keys leave focused
    int expected;
};

// "Stop the playing film?" in Shift-JIS.
const char* const kStopFilm = "\x8d\xc4\x90\xb6\x92\x86\x82\xcc\x83\x80\x81\x5b\x83\x72\x81\x5b"
                              "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";

const OwnedCase kOwnedCases[] = {
    {"OwnedNo", kStopFilm, plat::kMbYesNo | plat::kMbIconQuestion, nullptr, 1, plat::kIdNo},
    {"OwnedReturn", "go on?", plat::kMbOkCancel | plat::kMbDefaultButton2, "Return", 1,
     plat::kIdCancel},
    {"OwnedTab", kStopFilm, plat::kMbYesNo | plat::kMbIconQuestion, "Tab Return", 1, plat::kIdNo},
    {"OwnedShiftTabArrows", "failed", plat::kMbAbortRetryIgnore | plat::kMbDefaultButton2,
     "Shift+Tab Left Right Left space", 2, plat::kIdIgnore},
    {"OwnedIgnore", "failed", plat::kMbAbortRetryIgnore | plat::kMbIconError, nullptr, 2,
     plat::kIdIgnore},
};

// What the player saw of one box after clicking the owner beside it.
struct OwnedBoxSeen {
    std::string failure;
    bool aboveOwner = false;
    bool hasFocus = false;
    bool backAboveRaisedOwner = true; // above the owner, with the keyboard, once it was raised
    int focusBeforeAnswer = -1;       // the button drawn focused before the answering key
};

// Opens each box on the UI thread, owned by a window of ours, as the game's questions are. The
// player clicks the owner beside the box, then answers the box; a box that does not answer is
// closed so that the test fails instead of hanging.
void AskOwnedBoxes(bool underManager) {
    testsupport::XInput x;
    XScreen screen;
    plat::Window* owner = RealBoxOwner(screen, x);
    ASSERT_NE(owner, nullptr);
    const unsigned long ownerX = screen.Find(0, "box owner", testsupport::AsLongAsItRuns);
    ASSERT_NE(ownerX, 0u);
    for (const OwnedCase& c : kOwnedCases) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(x.PaintBlack(ownerX));
        OwnedBoxSeen seen;
        const BoxAnswer answer =
            AskWhilePlaying(owner, c.caption, c.text, c.style, seen.failure, [&] {
                testsupport::XInput hand;
                XScreen look;
                const unsigned long box = look.Find(0, c.caption, testsupport::AsLongAsItRuns);
                const std::vector<std::pair<int, int>> centres =
                    hand.WaitForBoxButtons(box, c.button + 1, testsupport::AsLongAsItRuns);
                int boxRect[4] = {0, 0, 0, 0};
                int ownerRect[4] = {0, 0, 0, 0};
                if (!box) {
                    seen.failure = "no box appeared";
                } else if (centres.size() <= c.button) {
                    seen.failure = "the box shows " + std::to_string(centres.size()) + " buttons";
                } else if (!look.RectOf(box, boxRect) || !look.RectOf(ownerX, ownerRect)) {
                    seen.failure = "the windows could not be measured";
                } else {
                    // A corner of the owner that the box does not cover.
                    std::pair<int, int> beside{-1, -1};
                    for (const std::pair<int, int>& corner :
                         {std::pair<int, int>{8, 8},
                          {ownerRect[2] - 8, 8},
                          {8, ownerRect[3] - 8},
                          {ownerRect[2] - 8, ownerRect[3] - 8}}) {
                        const int rootX = ownerRect[0] + corner.first;
                        const int rootY = ownerRect[1] + corner.second;
                        const bool covered = rootX >= boxRect[0] &&
                                             rootX < boxRect[0] + boxRect[2] &&
                                             rootY >= boxRect[1] && rootY < boxRect[1] + boxRect[3];
                        if (!covered && beside.first < 0)
                            beside = corner;
                    }
                    if (beside.first < 0 || !hand.MoveTo(ownerX, beside.first, beside.second) ||
                        !hand.Click(1)) {
                        seen.failure = "the owner could not be clicked beside the box";
                    } else if (!look.ManagerCaughtUp(testsupport::AsLongAsItRuns)) {
                        seen.failure = "the window manager did not answer";
                    } else {
                        seen.aboveOwner = look.StackedAbove(box, ownerX);
                        seen.hasFocus = hand.WaitForFocus(box, testsupport::AsLongAsItRuns);
                        // Without a window manager nothing keeps the box above its owner but
                        // the box: the owner raised and given the keyboard (as the program does
                        // to bring its window back) has the box come above it again, keyboard
                        // and all.
                        if (!underManager) {
                            seen.backAboveRaisedOwner =
                                hand.Focus(ownerX) &&
                                look.ComesAbove(box, ownerX, testsupport::AsLongAsItRuns) &&
                                hand.WaitForFocus(box, testsupport::AsLongAsItRuns);
                        }
                        bool made = false;
                        if (c.keys) {
                            // The keys that move the focus, then the one that answers.
                            const std::string keys = c.keys;
                            const size_t last = keys.rfind(' ');
                            made = last == std::string::npos || hand.TapKeys(keys.substr(0, last));
                            seen.focusBeforeAnswer = hand.WaitForBoxFocus(
                                box, static_cast<int>(c.button), testsupport::AsLongAsItRuns);
                            made = made && hand.TapKeys(keys.substr(last + 1));
                        } else {
                            made = hand.MoveTo(box, centres[c.button].first,
                                               centres[c.button].second) &&
                                   hand.Click(1);
                        }
                        if (!made)
                            seen.failure = "the answer could not be given";
                    }
                }
            });
        EXPECT_EQ(seen.failure, "");
        EXPECT_TRUE(seen.aboveOwner) << "a click on the owner buried the box";
        EXPECT_TRUE(seen.hasFocus)
            << "the box does not hold the keyboard after a click on the owner";
        EXPECT_TRUE(seen.backAboveRaisedOwner) << "the owner raised over the box kept it hidden";
        if (c.keys) {
            EXPECT_EQ(seen.focusBeforeAnswer, static_cast<int>(c.button));
        }
        EXPECT_EQ(answer.chosen, c.expected) << answer.err;
        EXPECT_TRUE(x.WaitForFocus(ownerX, testsupport::AsLongAsItRuns))
            << "the keyboard did not go back to the owner";
    }
}

struct StackingCase {
    const char* caption;
    uint32_t style;
    bool topMost;
    int expected; // the answer of Return
};

const StackingCase kStackingCases[] = {
    {"TopMostAlone", plat::kMbOk | plat::kMbIconError | plat::kMbTopMost, true, plat::kIdOk},
    {"TopMostQuestion", plat::kMbYesNo | plat::kMbDefaultButton2 | plat::kMbTopMost, true,
     plat::kIdNo},
    {"OrdinaryAlone", plat::kMbOk | plat::kMbIconError, false, plat::kIdOk},
};

// What the player saw of a box without an owner when another window was raised over it.
struct StackingSeen {
    std::string failure;
    bool aboveState = false; // _NET_WM_STATE holds _NET_WM_STATE_ABOVE
    bool cameAbove = false;  // the box stood above the window raised over it
    bool hasFocus = false;   // the box held the keyboard once that window had gone
};

// Opens each box without an owner; the player raises a window of his own over it, sees which of
// the two ends above, and answers the box with Return once that window has gone.
void AskBoxesUnderAWindow() {
    UseRealBoxes();
    for (const StackingCase& c : kStackingCases) {
        SCOPED_TRACE(c.caption);
        StackingSeen seen;
        const BoxAnswer answer =
            AskWhilePlaying(nullptr, c.caption, "on top?", c.style, seen.failure, [&] {
                testsupport::XInput hand;
                XScreen look;
                const unsigned long box = look.Find(0, c.caption, testsupport::AsLongAsItRuns);
                if (!box || hand.WaitForBoxButtons(box, 1, testsupport::AsLongAsItRuns).empty()) {
                    seen.failure = "no box appeared";
                } else {
                    seen.aboveState = look.HoldsState(box, "_NET_WM_STATE_ABOVE");
                    const unsigned long cover = look.RaiseWindowOver(box);
                    if (!cover) {
                        seen.failure = "no window could be raised over the box";
                    } else {
                        // A top-most box may need a moment to raise itself again; an ordinary one
                        // is given time to show that it does not.
                        seen.cameAbove = look.ComesAbove(
                            box, cover, c.topMost ? testsupport::AsLongAsItRuns : 2000);
                        if (!look.DestroyWindow(cover))
                            seen.failure = "the window manager did not answer";
                    }
                    // Keys go wherever the focus is, the pointer away from the box.
                    seen.hasFocus = hand.MovePointerAway({box}) &&
                                    hand.WaitForFocus(box, testsupport::AsLongAsItRuns);
                    if (!hand.TapKeys("Return"))
                        seen.failure = "the answer could not be given";
                }
            });
        EXPECT_EQ(seen.failure, "");
        EXPECT_EQ(seen.aboveState, c.topMost);
        EXPECT_EQ(seen.cameAbove, c.topMost);
        EXPECT_TRUE(seen.hasFocus) << "the box does not hold the keyboard";
        EXPECT_EQ(answer.chosen, c.expected) << answer.err;
    }
}

// Runs the test's boxes on the bare X server of the test program.
void OnABareServer(void (*ask)()) {
    XScreen screen;
    ASSERT_TRUE(screen.Ready());
    ASSERT_EQ(screen.ManagerCheck(), 0u) << "the test program's X server has a window manager";
    ask();
}

// Runs the test's boxes under openbox, started on that server for the test.
void UnderAWindowManager(void (*ask)()) {
    testsupport::WindowManager manager;
    ASSERT_EQ(manager.Start(), testsupport::WindowManager::Managing) << manager.Failure();
    ask();
}

// What the box's modal loop handed on while the box was open.
constexpr uint32_t kThreadRequest = plat::MsgUser + 7; // to the UI thread
constexpr uint32_t kWindowRequest = plat::MsgUser + 8; // to the owner
constexpr uint32_t kRaiseRequest = plat::MsgUser + 9;  // to the UI thread: bring the owner back
std::mutex g_served_lock;
std::vector<std::pair<plat::Window*, uint32_t>> g_served;

void record_served(const plat::Message& m) {
    if (!m.window && m.message == kRaiseRequest)
        plat::BringToForeground(Owner());
    std::lock_guard<std::mutex> hold(g_served_lock);
    g_served.push_back({m.window, m.message});
}

bool was_served(plat::Window* window, uint32_t message) {
    std::lock_guard<std::mutex> hold(g_served_lock);
    return std::find(g_served.begin(), g_served.end(), std::make_pair(window, message)) !=
           g_served.end();
}

// A box on the UI thread is modal, not a freeze: while it is open the thread goes on handing the
// program what it and the system ask of its windows (a thread message, a window's own message, a
// paint), and a request to bring the owner back (after the owner was raised and given the
// keyboard) leaves the box in front of it, holding the keyboard. The player's input to the owner
// is held back meanwhile: presses are dropped when the box ends, releases come after it.
void AskWhileTheWindowsAreServed() {
    XScreen screen;
    testsupport::XInput x;
    plat::Window* owner = RealBoxOwner(screen, x);
    ASSERT_NE(owner, nullptr);
    const unsigned long ownerX = screen.Find(0, "box owner", testsupport::AsLongAsItRuns);
    ASSERT_NE(ownerX, 0u);
    plat::Message drained;
    while (plat::GetMessageTimeout(&drained, 100) == 1) {
    }
    g_served.clear();
    plat::SetModalMessageHandler(record_served);
    std::string failure;
    bool servedWhileOpen = false, inFrontAfterRaise = false;
    const BoxAnswer answer =
        AskWhilePlaying(owner, "ModalBox", "go on?", plat::kMbOkCancel, failure, [&] {
            testsupport::XInput hand;
            XScreen look;
            const unsigned long box = look.Find(0, "ModalBox", testsupport::AsLongAsItRuns);
            if (!box || hand.WaitForBoxButtons(box, 2, testsupport::AsLongAsItRuns).size() != 2) {
                failure = "no box appeared";
                return;
            }
            plat::PostMessage(nullptr, kThreadRequest, 0, 0);
            plat::PostMessage(owner, kWindowRequest, 0, 0);
            plat::InjectExpose(owner);
            plat::InjectKey(owner, 'A', 1, 0, nullptr);
            plat::InjectKey(owner, 'A', 0, 0, nullptr);
            plat::InjectMouseButton(owner, 1, 1, 20, 20);
            plat::InjectMouseButton(owner, 1, 0, 20, 20);
            const auto served = [owner] {
                return was_served(nullptr, kThreadRequest) && was_served(owner, kWindowRequest) &&
                       was_served(owner, plat::MsgPaint);
            };
            // Served by the window layer's thread while the box is open, however long it takes.
            while (!served())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            servedWhileOpen =
                served() && !testsupport::ChildrenRunning(getpid(), "q2-message-box").empty();
            hand.Focus(ownerX);
            plat::PostMessage(nullptr, kRaiseRequest, 0, 0);
            inFrontAfterRaise = look.ComesAbove(box, ownerX, testsupport::AsLongAsItRuns) &&
                                hand.MovePointerAway({box}) &&
                                hand.WaitForFocus(box, testsupport::AsLongAsItRuns);
            if (!hand.TapKeys("Tab Return"))
                failure = "the keys could not be given";
        });
    plat::SetModalMessageHandler(nullptr);
    std::vector<uint32_t> after;
    while (plat::GetMessageTimeout(&drained, 300) == 1)
        if (drained.window == owner)
            after.push_back(drained.message);

    EXPECT_EQ(failure, "");
    EXPECT_EQ(answer.chosen, plat::kIdCancel) << answer.err;
    EXPECT_TRUE(servedWhileOpen) << "the windows were not served while the box was open";
    EXPECT_TRUE(inFrontAfterRaise) << "the owner brought back hid the box or took its keyboard";
    for (uint32_t input : {plat::MsgKeyDown, plat::MsgKeyUp, plat::MsgChar, plat::MsgLButtonDown,
                           plat::MsgLButtonUp})
        EXPECT_FALSE(was_served(owner, input)) << "input " << input << " was handed on";
    const auto has = [&after](uint32_t message) {
        return std::find(after.begin(), after.end(), message) != after.end();
    };
    EXPECT_FALSE(has(plat::MsgKeyDown) || has(plat::MsgChar) || has(plat::MsgLButtonDown))
        << "a press made while the box was open came after it";
    EXPECT_TRUE(has(plat::MsgKeyUp) && has(plat::MsgLButtonUp)) << "a release was lost";
    EXPECT_FALSE(has(kWindowRequest)) << "a served message came again";
}

// A box without an owner on the UI thread keeps the keyboard when a request served while it is
// open brings a window of the program back: a second start raises the game, and the box's
// answer must still be the player's next key.
void KeepTheKeyboardOnAnOwnerlessBox() {
    UseRealBoxes();
    XScreen screen;
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready() && screen.Ready()) << "needs an X server with XTest";
    ASSERT_NE(Owner(), nullptr);
    const unsigned long ownerX = screen.Find(0, "box owner", testsupport::AsLongAsItRuns);
    ASSERT_NE(ownerX, 0u);
    plat::Message drained;
    while (plat::GetMessageTimeout(&drained, 100) == 1) {
    }
    g_served.clear();
    plat::SetModalMessageHandler(record_served);
    std::string failure;
    unsigned long focusAfterRaise = 0, box = 0;
    bool ownerRaised = false;
    const BoxAnswer answer =
        AskWhilePlaying(nullptr, "OwnerlessBox", "go on?", plat::kMbOkCancel, failure, [&] {
            testsupport::XInput hand;
            XScreen look;
            box = look.Find(0, "OwnerlessBox", testsupport::AsLongAsItRuns);
            if (!box || hand.WaitForBoxButtons(box, 2, testsupport::AsLongAsItRuns).size() != 2 ||
                !hand.MovePointerAway({box}) ||
                !hand.WaitForFocus(box, testsupport::AsLongAsItRuns)) {
                failure = "no box with the keyboard appeared";
                return;
            }
            plat::PostMessage(nullptr, kRaiseRequest, 0, 0);
            while (!was_served(nullptr, kRaiseRequest))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The owner brought back stands above the box once the server has its raise, and a
            // focus the raise took would have come with it.
            ownerRaised = look.ComesAbove(ownerX, box, testsupport::AsLongAsItRuns);
            focusAfterRaise = hand.FocusedWindow();
            if (!hand.TapKeys("Tab Return"))
                failure = "the keys could not be given";
        });
    plat::SetModalMessageHandler(nullptr);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(was_served(nullptr, kRaiseRequest));
    EXPECT_TRUE(ownerRaised) << "the window was not brought back";
    EXPECT_EQ(focusAfterRaise, box) << "the window brought back took the box's keyboard";
    EXPECT_EQ(answer.chosen, plat::kIdCancel) << answer.err;
}

TEST(ModalMessageBox, AnOwnerlessBoxKeepsTheKeyboardWhenAWindowIsBroughtBackOnABareServer) {
    OnABareServer(KeepTheKeyboardOnAnOwnerlessBox);
}

// Two boxes of one owner, the second opened over the first (a script's message over the game's
// question): when the second is answered the keyboard goes back to the first, which still waits,
// and the next key answers it.
void AnswerTwoBoxesOfOneOwner() {
    XScreen screen;
    testsupport::XInput x;
    plat::Window* owner = RealBoxOwner(screen, x);
    ASSERT_NE(owner, nullptr);
    std::atomic<int> firstChosen{0};
    std::thread first([&] {
        firstChosen = plat::ShowMessageBox(owner, "FirstBox", "first?", plat::kMbOkCancel);
    });
    std::string failure;
    bool backOnFirst = false;
    const unsigned long firstX = screen.Find(0, "FirstBox", testsupport::AsLongAsItRuns);
    const BoxAnswer second =
        firstX == 0 || !x.WaitForFocus(firstX, testsupport::AsLongAsItRuns)
            ? BoxAnswer{0, "the first box never held the keyboard"}
            : AskWhilePlaying(owner, "SecondBox", "second?", plat::kMbOkCancel, failure, [&] {
                  testsupport::XInput hand;
                  XScreen look;
                  const unsigned long box = look.Find(0, "SecondBox", testsupport::AsLongAsItRuns);
                  if (!box ||
                      hand.WaitForBoxButtons(box, 2, testsupport::AsLongAsItRuns).size() != 2 ||
                      !hand.MovePointerAway({box, firstX}) ||
                      !hand.WaitForFocus(box, testsupport::AsLongAsItRuns) ||
                      !hand.TapKeys("Tab Return")) {
                      failure = "the second box did not take the keys";
                      return;
                  }
                  backOnFirst = hand.WaitForFocus(firstX, testsupport::AsLongAsItRuns);
                  if (!hand.TapKeys("Return"))
                      failure = "the keys could not be given";
              });
    // A first box the player could not answer is closed; one he answered is waited for.
    if (!failure.empty() || second.chosen == 0)
        testsupport::KillBoxesUntil(
            getpid(), [&] { return firstChosen.load() != 0; }, testsupport::AsLongAsItRuns);
    first.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(second.chosen, plat::kIdCancel) << second.err;
    EXPECT_TRUE(backOnFirst) << "the keyboard did not go back to the box still open";
    EXPECT_EQ(firstChosen.load(), plat::kIdOk) << "the box still open did not take the next key";
}

TEST(OwnedMessageBox, TheKeyboardGoesBackToAnotherBoxOfTheOwnerOnABareServer) {
    OnABareServer(AnswerTwoBoxesOfOneOwner);
}

TEST(OwnedMessageBox, TheKeyboardGoesBackToAnotherBoxOfTheOwnerUnderAWindowManager) {
    UnderAWindowManager(AnswerTwoBoxesOfOneOwner);
}

TEST(ModalMessageBox, ServesTheWindowsAndHoldsBackInputOnABareServer) {
    OnABareServer(AskWhileTheWindowsAreServed);
}

TEST(ModalMessageBox, ServesTheWindowsAndHoldsBackInputUnderAWindowManager) {
    UnderAWindowManager(AskWhileTheWindowsAreServed);
}

struct LongCase {
    const char* caption;
    std::string text; // UTF-8
    uint32_t style;
    bool owned;
    size_t buttons;
    int minLines, maxLines; // the text's lines the box shows
    const char* keys;
    int expected;
};

// The rows of the box's picture above its buttons that hold text, counted as runs of rows.
int TextLines(const testsupport::Picture& box, int buttonsTop) {
    const uint32_t background = box.At(0, 0);
    int lines = 0;
    bool inLine = false;
    for (int y = 0; y < buttonsTop; ++y) {
        bool drawn = false;
        for (int x = 0; x < box.width && !drawn; ++x)
            drawn = box.At(x, y) != background;
        lines += drawn && !inLine ? 1 : 0;
        inLine = drawn;
    }
    return lines;
}

// Boxes of texts far wider or taller than the screen (a deep install path in the file question, a
// folder of one long name, a long debug message, a text of many lines) fit the screen: the lines
// are wrapped, the text too tall is cut, and every button is in view and answers the keys sent to
// the box's focus. A short text keeps its one line.
void AskLongBoxes() {
    UseRealBoxes();
    XScreen screen;
    ASSERT_TRUE(screen.Ready());
    plat::Window* owner = Owner();
    ASSERT_NE(owner, nullptr);
    std::string deepPath = "/home/player/games";
    while (deepPath.size() < 180)
        deepPath += "/ゲーム";
    std::string longName = "/srv/";
    while (longName.size() < 400)
        longName += "averyveryverylongfoldername";
    std::string message;
    while (message.size() < 1400)
        message += "The scene could not be read because the file it names is missing. ";
    std::string tall;
    for (int i = 1; i <= 200; ++i)
        tall += "line " + std::to_string(i) + "\n";
    const LongCase cases[] = {
        {"LongQuestion", "ファイル " + deepPath + "/update.ini が開けません。",
         plat::kMbAbortRetryIgnore | plat::kMbTopMost, false, 3, 2, 10, "Tab Return",
         plat::kIdRetry},
        {"LongName", "インストール先 " + longName + " が見つかりませんでした。",
         plat::kMbOk | plat::kMbTopMost, false, 1, 3, 20, "Return", plat::kIdOk},
        {"LongMessage", message, plat::kMbOk | plat::kMbIconInformation, true, 1, 5, 40, "space",
         plat::kIdOk},
        {"TallText", tall, plat::kMbOkCancel, true, 2, 20, 199, "Tab space", plat::kIdCancel},
        {"ShortText", "go on?", plat::kMbOkCancel, false, 2, 1, 1, "Return", plat::kIdOk},
    };
    const int screenWidth = 1280, screenHeight = 1024;
    for (const LongCase& c : cases) {
        SCOPED_TRACE(c.caption);
        struct Seen {
            std::string failure;
            int rect[4] = {0, 0, 0, 0};
            size_t buttons = 0;
            int lines = 0;
        } seen;
        const std::string sjis = plat::Utf8ToSjis(c.text);
        const BoxAnswer answer = AskWhilePlaying(
            c.owned ? owner : nullptr, c.caption, sjis.c_str(), c.style, seen.failure, [&] {
                testsupport::XInput hand;
                XScreen look;
                const unsigned long box = look.Find(0, c.caption, testsupport::AsLongAsItRuns);
                const std::vector<std::pair<int, int>> centres =
                    hand.WaitForBoxButtons(box, c.buttons, testsupport::AsLongAsItRuns);
                testsupport::Picture picture;
                if (!box || !look.RectOf(box, seen.rect) || !hand.ReadWindow(box, picture)) {
                    seen.failure = "no box appeared";
                    return;
                }
                seen.buttons = centres.size();
                if (!centres.empty()) {
                    // The buttons' row starts where the first button's face (its label, its
                    // focus frame) gives way to the background going up.
                    int top = centres[0].second;
                    while (top > 0 && picture.At(centres[0].first, top) != picture.At(0, 0))
                        --top;
                    seen.lines = TextLines(picture, top);
                }
                if (!hand.MovePointerAway({box}) ||
                    !hand.WaitForFocus(box, testsupport::AsLongAsItRuns) || !hand.TapKeys(c.keys))
                    seen.failure = "the keys could not be given to the box";
            });
        EXPECT_EQ(seen.failure, "");
        EXPECT_GE(seen.rect[0], 0);
        EXPECT_GE(seen.rect[1], 0);
        EXPECT_LE(seen.rect[0] + seen.rect[2], screenWidth) << "wider than the screen";
        EXPECT_LE(seen.rect[1] + seen.rect[3], screenHeight) << "taller than the screen";
        EXPECT_EQ(seen.buttons, c.buttons) << "a button is out of view";
        EXPECT_GE(seen.lines, c.minLines);
        EXPECT_LE(seen.lines, c.maxLines);
        EXPECT_EQ(answer.chosen, c.expected) << answer.err;
    }
}

TEST(LongMessageBox, FitsTheScreenWithItsButtonsOnABareServer) {
    OnABareServer(AskLongBoxes);
}

TEST(LongMessageBox, FitsTheScreenWithItsButtonsUnderAWindowManager) {
    UnderAWindowManager(AskLongBoxes);
}

TEST(OwnedMessageBox, StaysAboveItsOwnerAndAnswersOnABareServer) {
    OnABareServer([] { AskOwnedBoxes(false); });
}

TEST(OwnedMessageBox, StaysAboveItsOwnerWithTheKeyboardAndAnswersUnderAWindowManager) {
    UnderAWindowManager([] { AskOwnedBoxes(true); });
}

TEST(TopMostMessageBox, StaysAboveAWindowRaisedOverItOnABareServer) {
    OnABareServer(AskBoxesUnderAWindow);
}

TEST(TopMostMessageBox, StaysAboveAWindowRaisedOverItUnderAWindowManager) {
    UnderAWindowManager(AskBoxesUnderAWindow);
}

} // namespace
