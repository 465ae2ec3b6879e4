// The window layer: SDL input translated into the engine's messages, the one message queue of the
// UI thread, accelerators, mouse routing through regions and the content rectangle, the cursor
// and the full-screen flag. Runs with SDL's dummy driver and under a real X server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/present.h"
#include "platform/window.h"
#include "tests/platform/window_x_focus.h"
#include "tests/support/x_input.h"

namespace plat {
namespace {

struct Seen {
    Window* window;
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    uint32_t modifiers;
    std::thread::id thread;
    Window* active; // ActiveWindow() as the message was dispatched
};

std::vector<Seen> g_seen;

intptr_t Recorder(Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    g_seen.push_back(
        Seen{window, message, wparam, lparam, 0, std::this_thread::get_id(), ActiveWindow()});
    return 0;
}

constexpr uint16_t TestCommand = 0x8010;
const AcceleratorEntry kAccelerators[] = {{'F', TestCommand}, {KeyEscape, 0x8005}};

Window* g_host = nullptr;
Window* g_region = nullptr;
Window* g_surround = nullptr;
AcceleratorTable* g_table = nullptr;

bool NoDisplayForX11() {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    return driver && std::strcmp(driver, "x11") == 0 && !std::getenv("DISPLAY");
}

class WindowEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        // The X11 run needs the test command's X server; without one there is nothing to test.
        if (NoDisplayForX11())
            return;
        ASSERT_EQ(InitWindowing(), 1);
        g_host = CreateHostWindow("window test", 800, 630, Recorder);
        ASSERT_NE(g_host, nullptr);
        g_region = CreateRegionWindow(g_host, Rect{170, 600, 630, 630}, Recorder);
        ASSERT_NE(g_region, nullptr);
        g_surround = CreateVirtualWindow(Rect{0, 0, 100, 100}, Recorder);
        ShowWindow(g_host, 1);
        ShowWindow(g_region, 1);
        g_table = CreateAcceleratorTable(kAccelerators, 2);
        ASSERT_NE(g_table, nullptr);
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

// Takes and dispatches messages the way the engine's pump does until pred holds or the time is
// up; then goes on for settleMs to catch anything that should not have come.
void Pump(const std::function<bool()>& pred, uint32_t timeoutMs = 3000, uint32_t settleMs = 0) {
    const uint32_t start = TimeMs();
    while (!pred() && TimeMs() - start < timeoutMs) {
        Message m;
        if (GetMessageTimeout(&m, 10) == 1) {
            if (!TranslateAccelerator(g_host, g_table, m)) {
                TranslateMessage(m);
                DispatchMessage(m);
            }
        }
    }
    const uint32_t settle = TimeMs();
    while (TimeMs() - settle < settleMs) {
        Message m;
        if (GetMessageTimeout(&m, 10) == 1 && !TranslateAccelerator(g_host, g_table, m)) {
            TranslateMessage(m);
            DispatchMessage(m);
        }
    }
}

class WindowLayer : public ::testing::Test {
  protected:
    void SetUp() override {
        if (NoDisplayForX11())
            GTEST_SKIP() << "no X server";
        Pump([] { return false; }, 50);
        g_seen.clear();
    }
    static std::vector<Seen> Only(std::initializer_list<uint32_t> kinds) {
        std::vector<Seen> out;
        for (const Seen& s : g_seen)
            for (uint32_t k : kinds)
                if (s.message == k)
                    out.push_back(s);
        return out;
    }
    static bool Has(uint32_t message) {
        for (const Seen& s : g_seen)
            if (s.message == message)
                return true;
        return false;
    }
};

// The X11 run only: the X server's own input, and the X window of the test's host.
class WindowLayerX11 : public WindowLayer {
  protected:
    void SetUp() override {
        WindowLayer::SetUp();
        if (IsSkipped())
            return;
        const char* driver = std::getenv("SDL_VIDEODRIVER");
        if (!driver || std::strcmp(driver, "x11") != 0)
            GTEST_SKIP() << "needs the X11 driver";
        ASSERT_TRUE(x_.Ready());
        game_ = x_.FindWindow(getpid(), "window test", 5000);
        ASSERT_NE(game_, 0u);
    }
    testsupport::XInput x_;
    unsigned long game_ = 0;
};

struct KeyCase {
    uint32_t key;
    uint32_t modifiers;
    uint32_t character; // 0: no MsgChar
};

TEST_F(WindowLayer, KeysBecomeKeyMessagesAndTypedCharacters) {
    const KeyCase cases[] = {
        {'X', 0, 'x'},    {'X', ModShift, 'X'}, {'7', 0, '7'},       {KeySpace, 0, ' '},
        {KeyEnter, 0, 0}, {'C', ModCtrl, 0},    {KeyPageDown, 0, 0}, {KeyLeft, 0, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.key);
        g_seen.clear();
        ASSERT_EQ(InjectKey(g_host, c.key, 1, c.modifiers, nullptr), 1);
        ASSERT_EQ(InjectKey(g_host, c.key, 0, c.modifiers, nullptr), 1);
        Pump([] { return Has(MsgKeyUp); }, 3000, 30);
        auto keys = Only({MsgKeyDown, MsgChar, MsgKeyUp});
        ASSERT_EQ(keys.size(), c.character ? 3u : 2u);
        EXPECT_EQ(keys[0].message, MsgKeyDown);
        EXPECT_EQ(keys[0].wparam, c.key);
        EXPECT_EQ(keys[0].window, g_host);
        if (c.character) {
            EXPECT_EQ(keys[1].message, MsgChar);
            EXPECT_EQ(keys[1].wparam, c.character);
        }
        EXPECT_EQ(keys.back().message, MsgKeyUp);
        EXPECT_EQ(keys.back().wparam, c.key);
    }
}

TEST_F(WindowLayer, AcceleratorKeyGivesItsCommandAndNoCharacter) {
    ASSERT_EQ(InjectKey(g_host, 'F', 1, 0, nullptr), 1);
    ASSERT_EQ(InjectKey(g_host, 'F', 0, 0, nullptr), 1);
    Pump([] { return Has(MsgKeyUp); }, 3000, 30);
    auto got = Only({MsgKeyDown, MsgChar, MsgCommand, MsgKeyUp});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, MsgCommand);
    EXPECT_EQ(got[0].wparam, (uint64_t{1} << 16) | TestCommand);
    EXPECT_EQ(got[1].message, MsgKeyUp);

    // With Shift held the same key is no accelerator and types its letter.
    g_seen.clear();
    ASSERT_EQ(InjectKey(g_host, 'F', 1, ModShift, nullptr), 1);
    ASSERT_EQ(InjectKey(g_host, 'F', 0, ModShift, nullptr), 1);
    Pump([] { return Has(MsgKeyUp); }, 3000, 30);
    got = Only({MsgKeyDown, MsgChar, MsgCommand});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, MsgKeyDown);
    EXPECT_EQ(got[1].message, MsgChar);
    EXPECT_EQ(got[1].wparam, static_cast<uint64_t>('F'));
}

TEST_F(WindowLayer, ClicksGoToTheWindowUnderThePointerInItsCoordinates) {
    ASSERT_EQ(InjectMouseButton(g_host, 1, 1, 100, 50), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 1, 0, 100, 50), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 2, 1, 120, 70), 1);
    // Host (200, 610) lies in the region at (170, 600).
    ASSERT_EQ(InjectMouseButton(g_region, 1, 1, 30, 10), 1);
    Pump([] { return Only({MsgLButtonDown}).size() == 2; });
    auto got = Only({MsgLButtonDown, MsgLButtonUp, MsgRButtonDown});
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, MsgLButtonDown);
    EXPECT_EQ(got[0].window, g_host);
    EXPECT_EQ(PointX(got[0].lparam), 100);
    EXPECT_EQ(PointY(got[0].lparam), 50);
    EXPECT_TRUE(got[0].wparam & ButtonFlagLeft);
    EXPECT_EQ(got[1].message, MsgLButtonUp);
    EXPECT_FALSE(got[1].wparam & ButtonFlagLeft);
    EXPECT_EQ(got[2].message, MsgRButtonDown);
    EXPECT_EQ(PointX(got[2].lparam), 120);
    EXPECT_EQ(got[3].window, g_region);
    EXPECT_EQ(PointX(got[3].lparam), 30);
    EXPECT_EQ(PointY(got[3].lparam), 10);
    InjectMouseButton(g_host, 2, 0, 120, 70);
    InjectMouseButton(g_region, 1, 0, 30, 10);
    Pump([] { return Only({MsgLButtonUp}).size() == 2; });
}

TEST_F(WindowLayer, WheelDeltaIsSignedInTheHighWord) {
    ASSERT_EQ(InjectMouseWheel(g_host, 1), 1);
    ASSERT_EQ(InjectMouseWheel(g_host, -2), 1);
    Pump([] { return Only({MsgMouseWheel}).size() == 2; });
    auto got = Only({MsgMouseWheel});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GT(static_cast<int32_t>(static_cast<uint32_t>(got[0].wparam)), 0);
    EXPECT_EQ(static_cast<int16_t>(got[0].wparam >> 16), WheelDelta);
    EXPECT_LE(static_cast<int32_t>(static_cast<uint32_t>(got[1].wparam)), 0);
    EXPECT_EQ(static_cast<int16_t>(got[1].wparam >> 16), -2 * WheelDelta);
}

// Real wheel turns and clicks from the X server (buttons 4 and 5 are the wheel): each arrives
// once, in order, with its direction.
TEST_F(WindowLayerX11, WheelTurnsAndClicksThroughTheXServerArriveWithTheirDirection) {
    ASSERT_TRUE(x_.Focus(game_));
    ASSERT_TRUE(x_.MoveTo(game_, 400, 300));
    Pump([] { return false; }, 100);
    g_seen.clear();
    const int turns[] = {1, -1, -1, 1, -1, 1, 1, -1};
    for (int notches : turns)
        ASSERT_TRUE(x_.Wheel(notches));
    ASSERT_TRUE(x_.Click(1));
    Pump([] { return Only({MsgMouseWheel}).size() == 8 && Has(MsgLButtonUp); });
    auto wheel = Only({MsgMouseWheel});
    ASSERT_EQ(wheel.size(), 8u);
    for (size_t i = 0; i < wheel.size(); ++i)
        EXPECT_EQ(static_cast<int16_t>(wheel[i].wparam >> 16), turns[i] * WheelDelta) << i;
    EXPECT_EQ(Only({MsgLButtonDown}).size(), 1u);
    EXPECT_EQ(Only({MsgLButtonUp}).size(), 1u);
}

// Another program's window taking the input focus leaves no window of ours active, even though
// the game window was the one last activated; the focus coming back makes it active again. The
// window procedure hears both as MsgActivate.
TEST_F(WindowLayerX11, FocusTakenByAnotherProgramLeavesNoActiveWindowUntilItComesBack) {
    windowtest::OtherXWindow other(5000);
    ASSERT_TRUE(other.Ready());

    auto activations = [](uint64_t wparam) {
        int n = 0;
        for (const Seen& s : g_seen)
            if (s.message == MsgActivate && s.window == g_host && s.wparam == wparam)
                ++n;
        return n;
    };
    ASSERT_TRUE(x_.Focus(game_));
    ASSERT_EQ(ActivateWindow(g_host), 1);
    Pump([] { return ActiveWindow() == g_host; }, 5000);
    ASSERT_EQ(ActiveWindow(), g_host);

    for (int round = 0; round < 2; ++round) {
        g_seen.clear();
        ASSERT_TRUE(other.TakeFocus());
        Pump([&] { return activations(0) > 0 && ActiveWindow() == nullptr; }, 5000);
        EXPECT_EQ(ActiveWindow(), nullptr) << round;
        EXPECT_GE(activations(0), 1) << round;

        g_seen.clear();
        ASSERT_TRUE(x_.Focus(game_));
        Pump([&] { return activations(1) > 0 && ActiveWindow() == g_host; }, 5000);
        EXPECT_EQ(ActiveWindow(), g_host) << round;
        EXPECT_GE(activations(1), 1) << round;
    }
}

struct PressCase {
    const char* name;
    windowtest::FocusReverts reverts; // where the focus goes when the other window closes
    bool closes;
};

// On a bare X server nobody gives a window the focus when it is clicked. Once another program's
// window has taken the focus (and closed, leaving the focus with nobody, the pointer's root or
// the root), a press on the host activates it: its procedure hears MsgActivate 1 before the
// press, the host is the active window when the press is dispatched, and it holds the X focus,
// so keys reach it wherever the pointer is. The focus it took is heard of once.
TEST_F(WindowLayerX11, APressActivatesTheHostOnABareServerAfterAnotherProgramTookTheFocus) {
    const PressCase cases[] = {
        {"ClosedFocusToNobody", windowtest::FocusReverts::ToNone, true},
        {"ClosedFocusToThePointersRoot", windowtest::FocusReverts::ToPointerRoot, true},
        {"ClosedFocusToTheRoot", windowtest::FocusReverts::ToParent, true},
        {"StillOpen", windowtest::FocusReverts::ToPointerRoot, false},
    };
    auto count = [](uint32_t message, uint64_t wparam) {
        int n = 0;
        for (const Seen& s : g_seen)
            if (s.window == g_host && s.message == message && s.wparam == wparam)
                ++n;
        return n;
    };
    for (const PressCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(x_.Focus(game_));
        Pump([] { return ActiveWindow() == g_host; }, 5000);
        ASSERT_EQ(ActiveWindow(), g_host);
        windowtest::OtherXWindow other(5000);
        ASSERT_TRUE(other.Ready());
        ASSERT_TRUE(other.TakeFocus(c.reverts));
        Pump([] { return ActiveWindow() == nullptr; }, 5000);
        ASSERT_EQ(ActiveWindow(), nullptr);
        if (c.closes) {
            ASSERT_TRUE(other.Close());
        }

        g_seen.clear();
        ASSERT_TRUE(x_.MoveTo(game_, 300, 200));
        ASSERT_TRUE(x_.Click(1));
        Pump([&] { return count(MsgLButtonUp, 0) > 0; });
        size_t activated = g_seen.size(), pressed = g_seen.size();
        for (size_t i = 0; i < g_seen.size(); ++i) {
            const Seen& s = g_seen[i];
            if (activated == g_seen.size() && s.message == MsgActivate && s.wparam == 1)
                activated = i;
            if (pressed == g_seen.size() && s.message == MsgLButtonDown)
                pressed = i;
        }
        ASSERT_LT(pressed, g_seen.size()) << "the press never came";
        EXPECT_LT(activated, pressed) << "the host was not activated ahead of the press";
        EXPECT_EQ(g_seen[pressed].active, g_host) << "the press came to an inactive window";
        EXPECT_TRUE(x_.WaitForFocus(game_, 10000)) << "the host does not hold the X focus";

        // A key with the pointer off the host goes where the focus is.
        ASSERT_TRUE(x_.MovePointerAway({game_, other.Id()}));
        ASSERT_TRUE(x_.TapKey("x"));
        Pump([&] { return count(MsgKeyUp, 'X') > 0; }, 5000);
        EXPECT_EQ(count(MsgKeyDown, 'X'), 1) << "the key did not reach the host";

        // Another press on the active host activates nothing again.
        ASSERT_TRUE(x_.MoveTo(game_, 310, 210));
        ASSERT_TRUE(x_.Click(1));
        Pump([&] { return count(MsgLButtonUp, 0) > 1; });
        EXPECT_EQ(count(MsgLButtonUp, 0), 2);
        EXPECT_EQ(count(MsgActivate, 1), 1)
            << "the host was not heard to be activated exactly once";
    }
}

// Under a window manager the focus is the manager's business: a press on the host that another
// program's window took the focus from leaves the focus where the manager puts it.
TEST_F(WindowLayerX11, APressLeavesTheFocusToAWindowManager) {
    ASSERT_TRUE(x_.Focus(game_));
    Pump([] { return ActiveWindow() == g_host; }, 5000);
    ASSERT_EQ(ActiveWindow(), g_host);
    windowtest::OtherXWindow manager(5000);
    ASSERT_TRUE(manager.Ready());
    ASSERT_TRUE(manager.PoseAsWindowManager());
    ASSERT_TRUE(manager.TakeFocus(windowtest::FocusReverts::ToNone));
    Pump([] { return ActiveWindow() == nullptr; }, 5000);
    ASSERT_EQ(ActiveWindow(), nullptr);
    ASSERT_TRUE(manager.Close());

    g_seen.clear();
    ASSERT_TRUE(x_.MoveTo(game_, 300, 200));
    ASSERT_TRUE(x_.Click(1));
    Pump([] { return Has(MsgLButtonUp); });
    const std::vector<Seen> pressed = Only({MsgLButtonDown});
    ASSERT_EQ(pressed.size(), 1u);
    EXPECT_EQ(pressed[0].active, nullptr);
    EXPECT_FALSE(Has(MsgActivate));
    EXPECT_NE(x_.FocusedWindow(), game_);
}

// A presenter opening on a shown host draws into the same X window: whoever found the window
// before (the player's window manager, input sent to it) keeps a window that is there.
TEST_F(WindowLayerX11, APresenterDrawsIntoTheWindowThatWasShown) {
    ASSERT_EQ(OpenPresenter(g_host), 1);
    ASSERT_EQ(SetPresentMode(g_host, PresentModeCopy, 800, 630, 800, 630), 1);
    const std::vector<uint32_t> frame(800 * 630, 0xFF336699u);
    const uint64_t sequence = PresentRect(g_host, frame.data(), 800, 630, 800 * 4, 0, 0, 800, 630);
    ASSERT_NE(sequence, 0u);
    EXPECT_EQ(WaitPresented(g_host, sequence, 5000), 1);
    Pump([] { return false; }, 200);
    EXPECT_EQ(x_.FindWindow(getpid(), "window test", 2000), game_);
    testsupport::Picture picture;
    ASSERT_TRUE(x_.ReadWindow(game_, picture)) << "the window found before the presenter is gone";
    EXPECT_EQ(picture.At(400, 300) & 0xFFFFFFu, 0x336699u);
    ClosePresenter(g_host);
}

// Hiding the host that holds the focus leaves no active window; showing and focusing it again
// brings it back.
TEST_F(WindowLayerX11, HidingTheFocusedHostLeavesNoActiveWindow) {
    ASSERT_TRUE(x_.Focus(game_));
    Pump([] { return ActiveWindow() == g_host; }, 5000);
    ASSERT_EQ(ActiveWindow(), g_host);

    ShowWindow(g_host, 0);
    Pump([] { return ActiveWindow() == nullptr; }, 5000);
    EXPECT_EQ(ActiveWindow(), nullptr);

    ShowWindow(g_host, 1);
    const unsigned long shown = x_.FindWindow(getpid(), "window test", 5000);
    ASSERT_EQ(shown, game_);
    ASSERT_TRUE(x_.Focus(game_));
    Pump([] { return ActiveWindow() == g_host; }, 5000);
    EXPECT_EQ(ActiveWindow(), g_host);
}

TEST_F(WindowLayer, MovesReportThePositionAndTheHeldButton) {
    ASSERT_EQ(InjectMouseMove(g_host, 300, 200), 1);
    Pump([] {
        for (const Seen& s : g_seen)
            if (s.message == MsgMouseMove && PointX(s.lparam) == 300 && PointY(s.lparam) == 200)
                return true;
        return false;
    });
    int x = 0, y = 0;
    ASSERT_EQ(GetCursorPos(g_host, &x, &y), 1);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);
    ASSERT_EQ(GetCursorPos(g_region, &x, &y), 1);
    EXPECT_EQ(x, 130);
    EXPECT_EQ(y, -400);
}

TEST_F(WindowLayer, MessagesPostedFromAnotherThreadArriveOnTheUiThreadInOrder) {
    constexpr int count = 200;
    std::thread poster([] {
        for (int i = 0; i < count; ++i)
            PostMessage(g_host, MsgUser + 7, static_cast<uint64_t>(i), -i);
    });
    Pump([] { return Only({MsgUser + 7}).size() == count; }, 5000);
    poster.join();
    auto got = Only({MsgUser + 7});
    ASSERT_EQ(got.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(got[i].wparam, static_cast<uint64_t>(i));
        EXPECT_EQ(got[i].lparam, -i);
        EXPECT_EQ(got[i].thread, std::this_thread::get_id());
    }
}

TEST_F(WindowLayer, GetMessageOffTheUiThreadIsRefused) {
    int result = 0;
    std::thread other([&] {
        Message m;
        result = GetMessageTimeout(&m, 10);
    });
    other.join();
    EXPECT_EQ(result, -1);
}

TEST_F(WindowLayer, WakeMessageReachesThePumpWithoutAWindow) {
    std::thread waker([] { PostWake(); });
    waker.join();
    Message m{};
    bool woke = false;
    const uint32_t start = TimeMs();
    while (!woke && TimeMs() - start < 3000) {
        if (GetMessageTimeout(&m, 100) == 1 && m.message == MsgWake) {
            woke = true;
            EXPECT_EQ(m.window, nullptr);
            EXPECT_EQ(DispatchMessage(m), 0);
        }
    }
    EXPECT_TRUE(woke);
}

TEST_F(WindowLayer, SettingTheCursorWhereItIsStillYieldsAMove) {
    auto movesAt = [](int x, int y) {
        size_t n = 0;
        for (const Seen& s : g_seen)
            if (s.message == MsgMouseMove && PointX(s.lparam) == x && PointY(s.lparam) == y)
                ++n;
        return n;
    };
    ASSERT_EQ(SetCursorPos(g_host, 40, 30), 1);
    Pump([&] { return movesAt(40, 30) >= 1; });
    ASSERT_GE(movesAt(40, 30), 1u);
    const size_t before = movesAt(40, 30);
    // From another thread, to the same place.
    std::thread mover([] { SetCursorPos(g_host, 40, 30); });
    mover.join();
    Pump([&] { return movesAt(40, 30) > before; });
    EXPECT_GT(movesAt(40, 30), before);
    int x = 0, y = 0;
    GetCursorPos(g_host, &x, &y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, 30);
}

TEST_F(WindowLayer, ContentRectAndSurroundRouteTheMouse) {
    ASSERT_EQ(SetContentRect(g_host, Rect{100, 50, 900, 650}), 1);
    ASSERT_EQ(SetSurroundWindow(g_host, g_surround), 1);
    ASSERT_EQ(InjectMouseMove(g_host, 10, 20), 1);           // host (110, 70): inside the content
    ASSERT_EQ(InjectMouseButton(g_host, 1, 1, -60, -40), 1); // host (40, 10): the surround
    Pump([] { return Has(MsgLButtonDown); });
    int x = 0, y = 0;
    GetCursorPos(g_host, &x, &y);
    EXPECT_EQ(x, -60);
    EXPECT_EQ(y, -40);
    auto moves = Only({MsgMouseMove});
    ASSERT_FALSE(moves.empty());
    bool sawInside = false;
    for (const Seen& s : moves)
        sawInside |= s.window == g_host && PointX(s.lparam) == 10 && PointY(s.lparam) == 20;
    EXPECT_TRUE(sawInside);
    auto clicks = Only({MsgLButtonDown});
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].window, g_surround);
    EXPECT_EQ(PointX(clicks[0].lparam), 40);
    EXPECT_EQ(PointY(clicks[0].lparam), 10);
    InjectMouseButton(g_host, 1, 0, -60, -40);
    Pump([] { return Has(MsgLButtonUp); });
    SetSurroundWindow(g_host, nullptr);
    SetContentRect(g_host, Rect{0, 0, 800, 600});
}

TEST_F(WindowLayer, FullScreenSwitchesAndComesBack) {
    ASSERT_EQ(IsFullScreen(g_host), 0);
    ASSERT_EQ(SetFullScreen(g_host, 1), 1);
    EXPECT_EQ(IsFullScreen(g_host), 1);
    Pump([] { return false; }, 100);
    ASSERT_EQ(SetFullScreen(g_host, 0), 1);
    EXPECT_EQ(IsFullScreen(g_host), 0);
    ASSERT_EQ(SetClientSize(g_host, 800, 630), 1);
    Pump([] { return false; }, 100);
    int w = 0, h = 0;
    GetClientSize(g_host, &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 630);
}

TEST_F(WindowLayer, CursorShowCountAndShape) {
    EXPECT_EQ(IsCursorShown(), 1);
    EXPECT_EQ(ShowCursor(0), -1);
    EXPECT_EQ(IsCursorShown(), 0);
    EXPECT_EQ(ShowCursor(0), -2);
    EXPECT_EQ(ShowCursor(1), -1);
    EXPECT_EQ(IsCursorShown(), 0);
    EXPECT_EQ(ShowCursor(1), 0);
    EXPECT_EQ(IsCursorShown(), 1);

    EXPECT_EQ(SetCursorShape(CursorWait), 1);
    EXPECT_EQ(CurrentCursorShape(), CursorWait);
    EXPECT_EQ(SetCursorShape(0x1234), 1);
    EXPECT_EQ(CurrentCursorShape(), CursorArrow);
}

TEST_F(WindowLayer, CloseButtonAndExposeBecomeMessages) {
    ASSERT_EQ(InjectCloseRequest(g_host), 1);
    ASSERT_EQ(InjectExpose(g_host), 1);
    auto regionPainted = [] {
        for (const Seen& s : g_seen)
            if (s.message == MsgPaint && s.window == g_region)
                return true;
        return false;
    };
    Pump([&] { return Has(MsgClose) && regionPainted(); });
    EXPECT_TRUE(Has(MsgClose));
    EXPECT_TRUE(Has(MsgPaint));
    EXPECT_TRUE(regionPainted());
}

TEST_F(WindowLayer, PressesQueuedAfterAMarkAreDroppedAndReleasesKeepTheirOrder) {
    constexpr uint32_t Private = MsgUser + 5;
    // Before the mark: stays, as it came before the box that the mark stands for.
    ASSERT_EQ(PostMessage(g_host, MsgKeyDown, 'A', 1), 1);
    const uint64_t mark = QueueMark();
    // While the box is open. Posted messages are in our queue at once; SDL still holds the
    // injected ones until the discard takes them in.
    ASSERT_EQ(PostMessage(g_host, MsgChar, 'c', 1), 1);
    ASSERT_EQ(PostMessage(g_host, Private, 7, 0), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 1, 1, 120, 70), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 1, 0, 120, 70), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 2, 1, 120, 70), 1);
    ASSERT_EQ(InjectKey(g_host, 'B', 1, 0, nullptr), 1);
    ASSERT_EQ(InjectKey(g_host, 'B', 0, 0, nullptr), 1);
    // Held into the box, let go while it was open.
    ASSERT_EQ(InjectKey(g_host, KeyCtrl, 0, 0, nullptr), 1);
    ASSERT_EQ(InjectMouseWheel(g_host, 1), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 2, 0, 120, 70), 1);
    ASSERT_EQ(InjectCloseRequest(g_host), 1);
    int offThread = -1;
    std::thread([&] { offThread = DiscardInputAfter(mark); }).join();
    EXPECT_EQ(offThread, 0);
    // The character, the left and right presses, B's press and the wheel turn.
    EXPECT_EQ(DiscardInputAfter(mark), 5);
    // After the box: input reaches the window again.
    ASSERT_EQ(InjectMouseButton(g_host, 1, 1, 30, 40), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 1, 0, 30, 40), 1);
    Pump([] { return Has(MsgClose) && Only({MsgLButtonUp}).size() == 2; }, 3000, 100);
    struct Expected {
        uint32_t message;
        uint64_t wparam; // keys only
        int x, y;        // clicks only
    };
    const Expected expected[] = {
        {MsgKeyDown, 'A', 0, 0}, {Private, 0, 0, 0},          {MsgLButtonUp, 0, 120, 70},
        {MsgKeyUp, 'B', 0, 0},   {MsgKeyUp, KeyCtrl, 0, 0},   {MsgRButtonUp, 0, 120, 70},
        {MsgClose, 0, 0, 0},     {MsgLButtonDown, 0, 30, 40}, {MsgLButtonUp, 0, 30, 40},
    };
    auto got = Only({MsgKeyDown, MsgKeyUp, MsgChar, MsgLButtonDown, MsgLButtonUp, MsgRButtonDown,
                     MsgRButtonUp, MsgMouseWheel, Private, MsgClose});
    ASSERT_EQ(got.size(), std::size(expected));
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].message, expected[i].message);
        if (got[i].message == MsgKeyDown || got[i].message == MsgKeyUp) {
            EXPECT_EQ(got[i].wparam, expected[i].wparam);
        }
        if (got[i].message == MsgLButtonUp || got[i].message == MsgLButtonDown ||
            got[i].message == MsgRButtonUp) {
            EXPECT_EQ(PointX(got[i].lparam), expected[i].x);
            EXPECT_EQ(PointY(got[i].lparam), expected[i].y);
        }
    }
}

TEST(WindowPoints, PackAndUnpackSignedCoordinates) {
    const int points[][2] = {{0, 0}, {799, 599}, {-1, -1}, {-32768, 32767}, {1440, 1080}};
    for (const auto& p : points) {
        int64_t packed = PackPoint(p[0], p[1]);
        EXPECT_EQ(PointX(packed), p[0]);
        EXPECT_EQ(PointY(packed), p[1]);
    }
}

} // namespace
} // namespace plat
