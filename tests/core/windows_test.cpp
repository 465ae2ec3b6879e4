// The engine's windows, window procedures and input events, driven through the platform layer's
// injection so that every input takes the real path: SDL event, message, accelerator table,
// window procedure under WindowLock, input event.
#include "tests/core/windows_support.h"

#include <SDL.h>

#include <thread>
#include <vector>

#include "core/system_settings.h"
#include "platform/message_box.h"
#include "scripting/script_variable.h"

namespace q2 {
namespace {

using windows_test::PumpFor;
using windows_test::PumpUntil;

// Drives the engine's windows end to end: the fixture's tests inject keys, mouse input or close
// requests, then pump the main loop on their own thread until input events, script variables or
// engine records show the result. One set of windows, started here before the tests and stopped
// after them, is shared, so what a test leaves behind reaches the next one. The fixture puts back
// the window mode, engine state, skip flags and input events, while other settings are put back by
// the test that changed them. Recording procedures stand in where the messages themselves are
// under test. Worker threads play the part of scripts, so that waits and mode switches meet the
// dispatch as they would in a game.
class WindowsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!windows_test::NoDisplayForX11())
            windows_test::StartWindows(true);
    }
    // Asks the same question as the start, so that nothing is stopped which was not started.
    void TearDown() override {
        if (!windows_test::NoDisplayForX11())
            windows_test::StopWindows();
    }
};

// The call is made while the program's statics are set up, before the tests run. GoogleTest owns
// the environment from then on and deletes it, so the pointer kept here must not be deleted.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WindowsEnvironment);

plat::Window* Game() {
    return WindowState.GameWindow;
}

// Names the set outright, where GetInputEvent picks it by the engine state. That lets a test show
// that input reached one set and left the other alone.
bool IsSet(int set, int32_t code) {
    return plat::IsSignalled(GetInputEventOfSet(set, code));
}

// Input events stay set until something resets them, so one left over from earlier input would
// satisfy the next wait before the new input had been handled.
void ResetAllInputEvents() {
    for (int set = 0; set < 2; ++set)
        for (int32_t code : InputCodeOfSlot)
            plat::ResetEvent(GetInputEventOfSet(set, code));
}

// Puts one key change in the queue; it takes effect when the loop is pumped. A failed ASSERT in
// here leaves only this helper, and the calling test goes on.
void Key(uint32_t key, int down, uint32_t modifiers = 0) {
    ASSERT_EQ(plat::InjectKey(Game(), key, down, modifiers, nullptr), 1);
}

// Press and release are both queued before either is dispatched, so a test that sees the release
// knows that the press has been dealt with.
void Tap(uint32_t key, uint32_t modifiers = 0) {
    Key(key, 1, modifiers);
    Key(key, 0, modifiers);
}

// Gives -1 when the variable cannot be read as a number, which no test here mistakes for a flag's
// 0 or 1. A fraction is cut off.
int VariableNumber(const char* name) {
    double v = 0;
    return GetVariableNumber(name, &v) ? static_cast<int>(v) : -1;
}

class EngineWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        if (windows_test::NoDisplayForX11())
            GTEST_SKIP() << "no X server";
        // The game procedure must be in place from start-up or from the last test's TearDown. A
        // failure here points to what ran before, not to the test about to start.
        ASSERT_EQ(CurrentGameWindowProc(), GameWindowProc);
        SetEngineState(StateRunning);
        Core.SkipMode = 0;
        Core.TextHidden = 0;
        Core.AutoMode = 0;
        // Pumping comes before the reset: messages still queued from the last test raise their
        // events now and are then wiped. The other way round they would set them again during the
        // test.
        PumpFor(30);
        ResetAllInputEvents();
    }
    // GoogleTest runs this after a failed ASSERT in the body too, so a custom procedure or a
    // system-screen state does not leak into the next test.
    void TearDown() override {
        SetWindowMode(WindowModeGame);
        SetEngineState(StateRunning);
    }
};

TEST(Viewport, LargestFourThreeAreaOfTheDesktop) {
    struct Case {
        int32_t desktopWidth, desktopHeight, width, height;
    };
    // The tighter side decides. 1280x1024 is bound by its width, 1280 * 3 / 4 = 960; 1920x1080 by
    // its height, 1080 * 4 / 3 = 1440; and 1366x768 likewise gives 768 * 4 / 3 = 1024.
    const Case cases[] = {{1280, 1024, 1280, 960},  {1920, 1080, 1440, 1080},
                          {1024, 768, 1024, 768},   {800, 600, 800, 600},
                          {2560, 1080, 1440, 1080}, {1366, 768, 1024, 768}};
    for (const Case& c : cases) {
        plat::Rect r = ComputeViewport(c.desktopWidth, c.desktopHeight);
        // The area starts at the origin whatever the desktop; only its size is worked out here.
        // The full-screen test adds the centring itself.
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, c.width) << c.desktopWidth << "x" << c.desktopHeight;
        EXPECT_EQ(r.bottom, c.height) << c.desktopWidth << "x" << c.desktopHeight;
    }
}

// Expects no SubWindow, which holds because the test that makes one stands further down and
// GoogleTest runs a suite in the order written. Shuffled tests could meet the strip already made.
TEST_F(EngineWindows, StartUpMakesTheGameWindowTitledFromSystemIni) {
    EXPECT_EQ(WindowState.Initialised.load(), 1);
    EXPECT_EQ(WindowState.WindowsCreated.load(), 1);
    EXPECT_STREQ(WindowState.ClassName, "Q2System");
    EXPECT_STREQ(SDL_GetWindowTitle(plat::SdlWindowOf(Game())), windows_test::TitleUtf8);
    // The same title in two encodings: SDL is given UTF-8, while the engine's record keeps
    // Shift-JIS, the encoding System.ini was written in.
    EXPECT_EQ(std::string(WindowState.Title), plat::Utf8ToSjis(windows_test::TitleUtf8));
    ASSERT_NE(WindowState.BackdropWindow, nullptr);
    ASSERT_NE(Game(), nullptr);
    EXPECT_NE(WindowState.GameDc, nullptr);
    EXPECT_EQ(plat::WindowOfDc(WindowState.GameDc), Game());
    EXPECT_NE(WindowState.Accelerators, nullptr);
    // Without the menu strip there is no SubWindow.
    EXPECT_EQ(WindowState.SubWindow, nullptr);
    EXPECT_EQ(WindowState.SubWindowDc, nullptr);
    int w = 0, h = 0;
    plat::GetClientSize(Game(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(plat::GetWindowOwner(Game()), WindowState.BackdropWindow);
    plat::Rect vp{};
    GetViewportRect(&vp);
    plat::Rect expected =
        ComputeViewport(WindowState.DesktopMode.Width, WindowState.DesktopMode.Height);
    EXPECT_EQ(vp.right, expected.right);
    EXPECT_EQ(vp.bottom, expected.bottom);
    // Two empty rectangles would pass the comparisons above, so the width must also be more than
    // zero.
    EXPECT_GT(vp.right, 0);
}

// One row of the input table: before prepares the state, inject queues the input, then raised must
// become set in the game's set, reset must be clear, and ClickHeld must have the given value.
struct InputCase {
    const char* name;
    std::function<void()> before; // state the case starts from
    std::function<void()> inject;
    int32_t raised;
    int32_t reset; // 0: none
    int clickHeld; // -1: not looked at
};

TEST_F(EngineWindows, InjectedInputRaisesItsEventInTheGameSet) {
    auto none = [] {};
    // Starts a row with ClickHeld at 1, so that the 0 expected after a mouse move proves that the
    // move cleared it.
    auto held = [] { ClickHeld = 1; };
    auto mouse = [](int button, int down) {
        // Copies button and down into the returned function, since that function runs long after
        // this call's own arguments are gone.
        return [=] { ASSERT_EQ(plat::InjectMouseButton(Game(), button, down, 200, 150), 1); };
    };
    // A row that expects an event to be cleared sets it first, otherwise the check would pass with
    // nothing done. Releasing Enter or the left button raises an event of its own, while releasing
    // Tab, Page Down or an arrow raises InputActivity.
    const InputCase cases[] = {
        {"enter down", none, [] { Key(plat::KeyEnter, 1); }, InputEnter, 0, 1},
        {"enter up",
         [] {
             SetInputEvent(InputEnter, 1);
             ClickHeld = 1;
         },
         [] { Key(plat::KeyEnter, 0); }, InputEnterUp, InputEnter, 0},
        {"tab down", none, [] { Key(plat::KeyTab, 1); }, InputTab, 0, -1},
        {"tab up", [] { SetInputEvent(InputTab, 1); }, [] { Key(plat::KeyTab, 0); }, InputActivity,
         InputTab, -1},
        {"page down", none, [] { Key(plat::KeyPageDown, 1); }, InputPageDown, 0, -1},
        {"page down up", [] { SetInputEvent(InputPageDown, 1); }, [] { Key(plat::KeyPageDown, 0); },
         InputActivity, InputPageDown, -1},
        {"page up", none, [] { Key(plat::KeyPageUp, 1); }, InputPageUp, 0, -1},
        {"home", none, [] { Key(plat::KeyHome, 1); }, InputHome, 0, -1},
        {"end", none, [] { Key(plat::KeyEnd, 1); }, InputEnd, 0, -1},
        {"left", none, [] { Key(plat::KeyLeft, 1); }, InputLeft, 0, -1},
        {"right", none, [] { Key(plat::KeyRight, 1); }, InputRight, 0, -1},
        {"up", none, [] { Key(plat::KeyUp, 1); }, InputUp, 0, -1},
        {"down", none, [] { Key(plat::KeyDown, 1); }, InputDown, 0, -1},
        {"arrow up released", [] { SetInputEvent(InputUp, 1); }, [] { Key(plat::KeyUp, 0); },
         InputActivity, InputUp, -1},
        {"left button down", [] { SetInputEvent(InputLeftUp, 1); }, mouse(1, 1), InputLeftDown,
         InputLeftUp, 1},
        {"left button up",
         [] {
             SetInputEvent(InputLeftDown, 1);
             ClickHeld = 1;
         },
         mouse(1, 0), InputLeftUp, InputLeftDown, 0},
        {"right button down", [] { SetInputEvent(InputRightUp, 1); }, mouse(2, 1), InputRightDown,
         InputRightUp, -1},
        {"wheel up", none, [] { ASSERT_EQ(plat::InjectMouseWheel(Game(), 1), 1); }, InputWheelUp, 0,
         -1},
        {"wheel down", none, [] { ASSERT_EQ(plat::InjectMouseWheel(Game(), -1), 1); },
         InputWheelDown, 0, -1},
        {"move", held, [] { ASSERT_EQ(plat::InjectMouseMove(Game(), 321, 123), 1); }, InputActivity,
         0, 0},
        // Last: held on, Ctrl starts skip again, and the cases above would meet skip mode.
        {"ctrl down", none, [] { Key(plat::KeyCtrl, 1, plat::ModCtrl); }, InputCtrl, 0, -1},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAllInputEvents();
        // Skip mode left on by a row would swallow the wheel rows, since the wheel then ends skip
        // and raises nothing. It is cleared ahead of before, so a row could still set it.
        Core.SkipMode = 0;
        c.before();
        c.inject();
        ASSERT_TRUE(PumpUntil([&] { return IsSet(0, c.raised); }));
        EXPECT_FALSE(IsSet(1, c.raised)) << "the system-screen set stays untouched";
        if (c.reset) {
            // PumpUntil looks at its condition between dispatches, on the thread that runs the
            // handler. Once raised is seen, the handler has returned and its other effects can be
            // checked without waiting.
            EXPECT_FALSE(IsSet(0, c.reset));
        }
        if (c.clickHeld >= 0) {
            EXPECT_EQ(ClickHeld.load(), c.clickHeld);
        }
    }
    // Let go of what the cases left pressed.
    Key(plat::KeyCtrl, 0);
    // Button 2 is the right button, still down from its row. The pump below handles both releases
    // here, so that they do not turn up in the next test.
    ASSERT_EQ(plat::InjectMouseButton(Game(), 2, 0, 200, 150), 1);
    PumpFor(50);
}

TEST_F(EngineWindows, SystemScreenInputGoesToSetOne) {
    SetEngineState(StateSystemScreen);
    ASSERT_EQ(plat::InjectMouseButton(Game(), 1, 1, 10, 10), 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(1, InputLeftDown); }));
    EXPECT_FALSE(IsSet(0, InputLeftDown));
    ASSERT_EQ(plat::InjectMouseButton(Game(), 1, 0, 10, 10), 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(1, InputLeftUp); }));
    EXPECT_FALSE(IsSet(1, InputLeftDown));
    // While a system screen runs, the lookup without a set number must give the handle of set 1,
    // so code waiting through it sees the screen's own input.
    EXPECT_EQ(GetInputEvent(InputLeftDown), GetInputEventOfSet(1, InputLeftDown));
}

TEST_F(EngineWindows, UnknownInputCodesHaveNoEvent) {
    // A code outside the table gives -1 both as handle and as slot, and setting it still returns
    // 1, so a caller gets no error from an unknown code.
    EXPECT_EQ(GetInputEvent(300), -1);
    EXPECT_EQ(InputSlotOfCode(300), -1);
    EXPECT_EQ(SetInputEvent(300, 1), 1);
    EXPECT_EQ(InputSlotOfCode(InputEnter), 0);
    // The slots count from 0: InputEnter has the first and InputActivity has slot 28. Moving a
    // code in the table changes these numbers.
    EXPECT_EQ(InputSlotOfCode(InputActivity), 28);
    for (int set = 0; set < 2; ++set)
        for (int32_t code : InputCodeOfSlot) {
            EXPECT_NE(GetInputEventOfSet(set, code), -1);
        }
}

// Filled by RecordingProc during dispatch and read by the test on the same thread, so no lock
// guards it. The list of thread ids below runs parallel to it by index; a test that pairs the two
// must clear both, as some tests clear this one alone.
std::vector<plat::Message> g_recorded;
std::vector<std::thread::id> g_recorded_threads;

intptr_t RecordingProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    // The message is noted and goes no further, not even to the default procedure. A recorded
    // command is therefore not carried out: the S key saves no picture in these tests.
    g_recorded.push_back(plat::Message{window, message, wparam, lparam, 0, 0, 0});
    g_recorded_threads.push_back(std::this_thread::get_id());
    return 0;
}

size_t CountRecorded(uint32_t message) {
    size_t n = 0;
    for (const plat::Message& m : g_recorded)
        n += m.message == message;
    return n;
}

TEST_F(EngineWindows, AcceleratorKeyYieldsItsCommandAndNoCharacter) {
    g_recorded.clear();
    ASSERT_EQ(SetCustomWindowProc(RecordingProc), 1);
    // A null procedure is refused, and the recorder installed above must stay in place for the
    // rest of the test.
    EXPECT_EQ(SetCustomWindowProc(nullptr), 0);
    Tap('S');
    // The accelerator table takes the key's press but not its release, so the one release marks
    // the point where the whole tap has been handled.
    ASSERT_TRUE(PumpUntil([] { return CountRecorded(plat::MsgKeyUp) == 1; }));
    // Leaves time for a stray character or second command to arrive before the counts are taken.
    PumpFor(30);
    EXPECT_EQ(CountRecorded(plat::MsgKeyDown), 0u);
    EXPECT_EQ(CountRecorded(plat::MsgChar), 0u);
    ASSERT_EQ(CountRecorded(plat::MsgCommand), 1u);
    for (const plat::Message& m : g_recorded)
        if (m.message == plat::MsgCommand) {
            // The command is in the low 16 bits of wparam, as in Win32, so the upper bits are
            // masked off before comparing.
            EXPECT_EQ(m.wparam & 0xFFFF, CmdSaveScreen);
        }

    // A key outside the table types its character.
    g_recorded.clear();
    Tap('X');
    ASSERT_TRUE(PumpUntil([] { return CountRecorded(plat::MsgKeyUp) == 1; }));
    EXPECT_EQ(CountRecorded(plat::MsgKeyDown), 1u);
    ASSERT_EQ(CountRecorded(plat::MsgChar), 1u);
    for (const plat::Message& m : g_recorded)
        if (m.message == plat::MsgChar) {
            // The key code is the capital letter, but without Shift the character typed is the
            // small one.
            EXPECT_EQ(m.wparam, static_cast<uint64_t>('x'));
        }
}

TEST_F(EngineWindows, EveryAcceleratorOfTable132GivesItsCommand) {
    g_recorded.clear();
    ASSERT_EQ(SetCustomWindowProc(RecordingProc), 1);
    for (const plat::AcceleratorEntry& e : AcceleratorTable132) {
        if (e.key == plat::KeyCtrl)
            continue; // a Ctrl press always holds Ctrl: never an accelerator
        Key(e.key, 1);
    }
    // Ctrl goes last and serves as the end mark. It is not turned into a command but reaches the
    // procedure as a key press, so once one press has been recorded the commands queued before it
    // are there too.
    Key(plat::KeyCtrl, 1, plat::ModCtrl);
    ASSERT_TRUE(PumpUntil([] { return CountRecorded(plat::MsgKeyDown) == 1; }));
    std::vector<uint64_t> commands;
    for (const plat::Message& m : g_recorded)
        if (m.message == plat::MsgCommand)
            commands.push_back(m.wparam & 0xFFFF);
    // One less than the table's size, because the single Ctrl entry yields no command.
    ASSERT_EQ(commands.size(), static_cast<size_t>(AcceleratorTable132Size - 1));
    for (size_t i = 0; i < commands.size(); ++i) {
        // Using one index for both lists needs the Ctrl entry to be the table's last. An entry
        // placed after it would make its command land one place early and fail here.
        EXPECT_EQ(commands[i], AcceleratorTable132[i].command);
    }
    for (const plat::Message& m : g_recorded)
        if (m.message == plat::MsgKeyDown) {
            EXPECT_EQ(m.wparam, plat::KeyCtrl);
        }
    // Lets go of the keys, Ctrl included. A Ctrl still held would start skip again in later tests.
    for (const plat::AcceleratorEntry& e : AcceleratorTable132)
        Key(e.key, 0);
    PumpFor(50);
}

TEST_F(EngineWindows, MessagesPostedFromAnotherThreadAreDispatchedOnTheUiThreadInOrder) {
    g_recorded.clear();
    g_recorded_threads.clear();
    ASSERT_EQ(SetCustomWindowProc(RecordingProc), 1);
    constexpr int count = 100;
    std::thread poster([] {
        // Each message carries its number and three times that number, so number 7 arrives as 7
        // and 21. A lost, doubled or swapped message breaks the count kept below.
        for (int i = 0; i < count; ++i)
            plat::PostMessage(Game(), plat::MsgUser + 50, static_cast<uint64_t>(i), i * 3);
    });
    ASSERT_TRUE(PumpUntil([] { return CountRecorded(plat::MsgUser + 50) == count; }, 5000));
    poster.join();
    uint64_t next = 0;
    for (size_t i = 0; i < g_recorded.size(); ++i) {
        // Other messages may reach the window in between. They are passed over, and next moves on
        // only for the posted ones.
        if (g_recorded[i].message != plat::MsgUser + 50)
            continue;
        EXPECT_EQ(g_recorded[i].wparam, next);
        EXPECT_EQ(g_recorded[i].lparam, static_cast<int64_t>(next * 3));
        // The index fits both lists because this test cleared them together before it installed
        // the recorder.
        EXPECT_EQ(g_recorded_threads[i], std::this_thread::get_id());
        ++next;
    }
    EXPECT_EQ(next, static_cast<uint64_t>(count));
}

TEST_F(EngineWindows, EngineStateChangeWakesTheUiThread) {
    std::thread changer([] { SetEngineState(StateLoadRequested); });
    changer.join();
    plat::Message m{};
    bool woke = false;
    const uint32_t start = plat::TimeMs();
    // Messages are taken from the queue by hand, since PumpUntil would dispatch the wake without
    // showing it. The other thread has ended by now, so the wake must have stayed queued although
    // nobody was waiting when it was sent.
    while (!woke && plat::TimeMs() - start < 3000)
        woke = plat::GetMessageTimeout(&m, 100) == 1 && m.message == plat::MsgWake;
    EXPECT_TRUE(woke);
}

TEST_F(EngineWindows, AutoModeCommandTogglesTheVariable) {
    SetNumberVariable("$SYSTEM_text_auto", 0);
    // Cleared first, so that finding it set below means the key's command set it and not the
    // assignment just above.
    plat::ResetEvent(Core.SystemVariableEvent.load());
    Tap('A');
    ASSERT_TRUE(PumpUntil([] { return VariableNumber("$SYSTEM_text_auto") == 1; }));
    EXPECT_TRUE(plat::IsSignalled(Core.SystemVariableEvent.load()));
    Tap('A');
    ASSERT_TRUE(PumpUntil([] { return VariableNumber("$SYSTEM_text_auto") == 0; }));
}

TEST_F(EngineWindows, CloseRequestTogglesTheCloseMenuAndNeverQuits) {
    const char* var = "$SYSTEM_menu_close_enable";
    Settings.CloseScriptPath[0] = 0;
    SetNumberVariable(var, 0);
    // The frame's close button in the running game opens the close menu.
    ASSERT_EQ(plat::InjectCloseRequest(Game()), 1);
    ASSERT_TRUE(PumpUntil([&] { return VariableNumber(var) == 1; }));
    // Esc asks to close again, which takes the request back.
    Tap(plat::KeyEscape);
    ASSERT_TRUE(PumpUntil([&] { return VariableNumber(var) == 0; }));
    // While a system screen runs, every request toggles.
    SetEngineState(StateSystemScreen);
    Tap(plat::KeyEscape);
    ASSERT_TRUE(PumpUntil([&] { return VariableNumber(var) == 1; }));
    Tap(plat::KeyEscape);
    ASSERT_TRUE(PumpUntil([&] { return VariableNumber(var) == 0; }));
    // With a close script the running game asks for that screen and leaves the flag alone.
    SetEngineState(StateRunning);
    std::strcpy(Settings.CloseScriptPath, "close.txt");
    ASSERT_EQ(plat::InjectCloseRequest(Game()), 1);
    // Nothing is expected to change, so there is no condition to wait for. The loop runs for a
    // fixed time and the flag is checked afterwards.
    PumpFor(300);
    EXPECT_EQ(VariableNumber(var), 0);
    Settings.CloseScriptPath[0] = 0;
    EXPECT_EQ(Core.QuitFlag.load(), 0);
}

TEST_F(EngineWindows, IdleModeIgnoresTheCloseRequestButFollowsTheMouse) {
    const char* var = "$SYSTEM_menu_close_enable";
    SetNumberVariable(var, 0);
    ASSERT_EQ(SetWindowMode(WindowModeIdle), 1);
    EXPECT_EQ(CurrentGameWindowProc(), IdleWindowProc);
    ASSERT_EQ(plat::InjectCloseRequest(Game()), 1);
    // The move is queued after the close request, so when its InputActivity shows up the request
    // has already been through the idle procedure. The longer pump below catches a late effect.
    ASSERT_EQ(plat::InjectMouseMove(Game(), 55, 66), 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputActivity); }));
    PumpFor(150);
    EXPECT_EQ(VariableNumber(var), 0);
}

TEST_F(EngineWindows, WindowModesInstallTheirProcedures) {
    struct Case {
        int32_t mode;
        plat::WindowProc game;
        plat::WindowProc sub;
    };
    // The strip's procedure is the idle one in each of these modes. Mode 7 stands for a number
    // without a procedure of its own: the switch still succeeds, with the idle procedure in both
    // windows.
    const Case cases[] = {{WindowModeStartup, StartupWindowProc, IdleWindowProc},
                          {WindowModeGame, GameWindowProc, IdleWindowProc},
                          {WindowModeMovie, MovieWindowProc, IdleWindowProc},
                          {7, IdleWindowProc, IdleWindowProc}};
    for (const Case& c : cases) {
        ASSERT_EQ(SetWindowMode(c.mode), 1);
        EXPECT_EQ(CurrentGameWindowProc(), c.game) << c.mode;
        EXPECT_EQ(CurrentSubWindowProc(), c.sub) << c.mode;
    }
    ASSERT_EQ(SetWindowModeWithoutLock(WindowModeGame), 1);
    EXPECT_EQ(CurrentGameWindowProc(), GameWindowProc);
}

TEST_F(EngineWindows, SwitchingFromAScriptThreadWaitsForTheDispatch) {
    // A handler that holds the UI thread inside its dispatch; the switch may only land after it.
    static std::atomic<int> inside{0};
    // Static because the handler below must convert to a plain function pointer, which a lambda
    // with captures cannot do.
    static std::atomic<int> switchedWhileInside{0};
    ASSERT_EQ(SetCustomWindowProc([](plat::Window*, uint32_t message, uint64_t, int64_t) {
                  if (message == plat::MsgUser + 60) {
                      inside = 1;
                      // Gives the script thread, which has just seen inside turn 1, ample time to
                      // make its switch. If the switch did not wait for the dispatch, the game
                      // procedure would be found installed on the next line.
                      plat::SleepMs(200);
                      switchedWhileInside = CurrentGameWindowProc() == GameWindowProc;
                      inside = 0;
                  }
                  return intptr_t{0};
              }),
              1);
    plat::PostMessage(Game(), plat::MsgUser + 60, 0, 0);
    std::thread script([] {
        while (!inside.load())
            plat::SleepMs(1);
        SetWindowMode(WindowModeGame);
    });
    ASSERT_TRUE(PumpUntil([] { return CurrentGameWindowProc() == GameWindowProc; }, 5000));
    script.join();
    EXPECT_EQ(switchedWhileInside.load(), 0);
}

TEST_F(EngineWindows, FullScreenCommandSwitchesAndComesBackToTheSameViewport) {
    Core.ScaledFullScreen = 1;
    // A copy, not a reference: the record is compared with these values after the way into full
    // screen and back.
    const plat::Rect viewport = WindowState.Viewport;
    const int vw = viewport.right - viewport.left;
    const int vh = viewport.bottom - viewport.top;
    const int dw = WindowState.DesktopMode.Width;
    const int dh = WindowState.DesktopMode.Height;
    ASSERT_EQ(WindowState.FullScreen.load(), 0);

    Tap('F');
    ASSERT_TRUE(PumpUntil([] { return WindowState.FullScreen.load() == 1; }, 5000));
    EXPECT_EQ(plat::IsFullScreen(Game()), 1);
    plat::Rect content = plat::GetContentRect(Game());
    // The picture is centred on the desktop. With 1920x1080 the viewport is 1440x1080, so the
    // content starts at left (1920 - 1440) / 2 = 240 and top 0.
    EXPECT_EQ(content.left, (dw - vw) / 2);
    EXPECT_EQ(content.top, (dh - vh) / 2);
    EXPECT_EQ(content.right - content.left, vw);
    EXPECT_EQ(content.bottom - content.top, vh);
    EXPECT_EQ(VariableNumber("#SYSTEM_window_full"), 1);
    // The centre of the viewport is the centre of the picture, both ways.
    plat::SetCursorPos(Game(), vw / 2, vh / 2);
    int x = 0, y = 0;
    GetGameCursorPos(Game(), &x, &y);
    // In full screen, game positions are scaled to the 800x600 picture. With a viewport 1440 wide
    // its middle, 720, becomes 720 * 800 / 1440 = 400.
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 300);
    SetGameCursorPos(Game(), 400, 300);
    plat::GetCursorPos(Game(), &x, &y);
    EXPECT_EQ(x, vw / 2);
    EXPECT_EQ(y, vh / 2);

    Tap('F');
    ASSERT_TRUE(PumpUntil([] { return WindowState.FullScreen.load() == 0; }, 5000));
    EXPECT_EQ(plat::IsFullScreen(Game()), 0);
    content = plat::GetContentRect(Game());
    EXPECT_EQ(content.left, 0);
    EXPECT_EQ(content.top, 0);
    EXPECT_EQ(content.right, 800);
    EXPECT_EQ(content.bottom, 600);
    int w = 0, h = 0;
    plat::GetClientSize(Game(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(WindowState.Viewport.right, viewport.right);
    EXPECT_EQ(WindowState.Viewport.bottom, viewport.bottom);
    EXPECT_EQ(VariableNumber("#SYSTEM_window_full"), 0);
    plat::Rect backdrop{};
    plat::GetWindowRect(WindowState.BackdropWindow, &backdrop);
    // The backdrop goes back to a centred 800x600: on a 1920x1080 desktop that is left 560 and top
    // 240.
    EXPECT_EQ(backdrop.left, (dw - 800) / 2);
    EXPECT_EQ(backdrop.top, (dh - 600) / 2);
    EXPECT_EQ(backdrop.right - backdrop.left, 800);
    // Windowed, positions are picture positions as they stand.
    SetGameCursorPos(Game(), 123, 456);
    GetGameCursorPos(Game(), &x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 456);
    Core.ScaledFullScreen = 0;
    PumpFor(50);
}

TEST_F(EngineWindows, SettingTheCursorToItsOwnPositionYieldsAMouseMessage) {
    int x = 0, y = 0;
    GetGameCursorPos(Game(), &x, &y);
    plat::ResetEvent(GetInputEvent(InputActivity));
    // The position is set from a second thread, as a script would do it. Setting the pointer where
    // it already is moves nothing, yet code waiting for mouse activity must still be woken.
    std::thread script([&] { SetGameCursorPos(Game(), x, y); });
    script.join();
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputActivity); }));
}

TEST_F(EngineWindows, WaitCursorIsShownWhileSet) {
    ASSERT_EQ(SetCursorId(plat::CursorWait), 1);
    EXPECT_EQ(GetCursorId(), plat::CursorWait);
    // The record changes at once, but the shape shown follows through the loop, so it has to be
    // pumped for.
    ASSERT_TRUE(PumpUntil([] { return plat::CurrentCursorShape() == plat::CursorWait; }));
    // Mouse moves keep showing the shape the record asks for.
    ASSERT_EQ(plat::InjectMouseMove(Game(), 77, 88), 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputActivity); }));
    EXPECT_EQ(plat::CurrentCursorShape(), plat::CursorWait);
    ASSERT_EQ(SetCursorId(plat::CursorArrow), 1);
    ASSERT_TRUE(PumpUntil([] { return plat::CurrentCursorShape() == plat::CursorArrow; }));
    EXPECT_EQ(GetCursorId(), plat::CursorArrow);
}

TEST_F(EngineWindows, CursorHidesAfterTheIdleTimeAndShowsAgainOnAMove) {
    Core.CursorAlwaysShown = 0;
    ASSERT_EQ(Core.Cursor.Shown.load(), 1);
    ASSERT_EQ(plat::IsCursorShown(), 1);
    // Wake the thread so that its idle wait starts now.
    plat::SetEvent(GetInputEvent(InputActivity));
    PumpFor(50);
    const uint32_t start = plat::TimeMs();
    ASSERT_TRUE(PumpUntil([] { return !plat::IsCursorShown(); }, CursorIdleHideMs + 4000));
    // The clock here starts a little after the thread's own, so the hide may seem to come early.
    // One second is allowed for that, and four seconds on the late side.
    EXPECT_GE(plat::TimeMs() - start, CursorIdleHideMs - 1000);
    EXPECT_EQ(Core.Cursor.Shown.load(), 0);
    // The thread notes where the cursor rests before it waits again; move only after that.
    PumpFor(200);
    int x = 0, y = 0;
    plat::GetCursorPos(Game(), &x, &y);
    // The remainder keeps the target inside the 800x600 window and still different from the old
    // place: x = 790 gives 830 % 800 = 30.
    ASSERT_EQ(plat::InjectMouseMove(Game(), (x + 40) % 800, (y + 30) % 600), 1);
    ASSERT_TRUE(PumpUntil([] { return plat::IsCursorShown() == 1; }));
    EXPECT_EQ(Core.Cursor.Shown.load(), 1);
}

TEST_F(EngineWindows, AutoHideMessagesChangeTheShowCountInEveryWindowMode) {
    // The thread itself must not hide meanwhile; it only shows a cursor it hid.
    Core.CursorAlwaysShown = 1;
    ASSERT_EQ(Core.Cursor.Shown.load(), 1);
    struct Case {
        const char* name;
        std::function<void()> install;
    };
    // The custom row is the telling one: RecordingProc merely records, so the cursor can change
    // there only if the two messages are dealt with outside the installed procedure.
    const Case cases[] = {
        {"game", [] { SetWindowMode(WindowModeGame); }},
        {"movie", [] { SetWindowMode(WindowModeMovie); }},
        {"idle", [] { SetWindowMode(WindowModeIdle); }},
        {"custom procedure", [] { SetCustomWindowProc(RecordingProc); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.install();
        ASSERT_EQ(plat::IsCursorShown(), 1);
        plat::PostMessage(Game(), MsgHideCursor, 0, 0);
        EXPECT_TRUE(PumpUntil([] { return plat::IsCursorShown() == 0; }));
        plat::PostMessage(Game(), MsgShowCursor, 0, 0);
        // An ASSERT, because the next row needs the cursor shown when it starts.
        ASSERT_TRUE(PumpUntil([] { return plat::IsCursorShown() == 1; }));
    }
    SetWindowMode(WindowModeGame);
    Core.CursorAlwaysShown = 0;
}

TEST_F(EngineWindows, AStopAskedBeforeTheAutoHideThreadRunsIsKept) {
    // The stop event is set before the thread's first step, as when the scene stops right
    // after it started. The scene's own auto-hide thread stops on it too and is made again.
    Core.CursorAlwaysShown = 1;
    const plat::Handle stop = Core.Cursor.CursorEvent.load();
    plat::SetEvent(stop);
    std::atomic<int> ended{0};
    std::thread early([&] {
        // Runs the thread's function directly, with the stop event already set. It has to notice
        // that stop instead of clearing it on the way in, or it would go on waiting.
        CursorHideThread(nullptr);
        ended = 1;
    });
    const bool endedAtOnce = PumpUntil([&] { return ended.load() == 1; }, 2000);
    if (!endedAtOnce)
        plat::SetEvent(stop); // let it go
    early.join();
    EXPECT_TRUE(endedAtOnce);
    // Both auto-hide threads watch the same event, so the scene's own may have ended too. Closing
    // and making the input events again gives the later tests a running one, and the old stop must
    // no longer be set or the new thread would end at once.
    ASSERT_EQ(CloseInputEvents(), 1);
    ASSERT_EQ(CreateInputEvents(), 1);
    EXPECT_FALSE(plat::IsSignalled(stop));
    EXPECT_NE(InputEvents.CursorHideThread.load(), -1);
    Core.CursorAlwaysShown = 0;
}

TEST_F(EngineWindows, WaitersMayReadTheEventsWhileTheSceneRemakesThem) {
    // Scripts still wait on input while a new start or a slot load stops and starts the scene.
    std::atomic<int> stop{0};
    std::atomic<int> sawNone{0};
    std::atomic<int> sawOne{0};
    std::thread waiter([&] {
        while (!stop.load()) {
            const plat::Handle h = GetInputEvent(InputLeftDown);
            (h == -1 ? sawNone : sawOne) = 1;
            // The events may be closed between fetching the handle and asking about it, and the
            // handle may be -1. The reader has to get through both.
            plat::IsSignalled(h);
        }
    });
    const uint32_t start = plat::TimeMs();
    // Does at least 20 rounds and then goes on until the reader has met both states, for five
    // seconds at most. The break comes ahead of the close, so the loop is left with the events in
    // place.
    for (int i = 0; i < 20 || !(sawNone.load() && sawOne.load()); ++i) {
        if (plat::TimeMs() - start > 5000)
            break;
        ASSERT_EQ(CloseInputEvents(), 1);
        // A pause with the events closed, and another with them made again, give the reader a
        // chance to run in either state.
        plat::SleepMs(2);
        ASSERT_EQ(CreateInputEvents(), 1);
        plat::SleepMs(2);
    }
    stop = 1;
    waiter.join();
    EXPECT_TRUE(sawNone.load() && sawOne.load()) << "the reader ran through both states";
    for (int set = 0; set < 2; ++set)
        for (int32_t code : InputCodeOfSlot) {
            EXPECT_NE(GetInputEventOfSet(set, code), -1);
        }
}

TEST_F(EngineWindows, StoppingTheSceneWhileTheCursorIsHiddenShowsItAgain) {
    // Hidden the way the thread's own hide leaves it, then the scene stops (as a slot load
    // does) while the window is idle. The hide comes right after the scene's input events were
    // made again, most often before the new thread has taken a step.
    Core.CursorAlwaysShown = 1;
    ASSERT_EQ(plat::IsCursorShown(), 1);
    ASSERT_EQ(CloseInputEvents(), 1);
    ASSERT_EQ(CreateInputEvents(), 1);
    // The engine's flag and the platform's cursor are changed together, as both count: closing the
    // input events has to bring the two back into agreement.
    Core.Cursor.Shown = 0;
    plat::ShowCursor(0);
    ASSERT_EQ(SetWindowMode(WindowModeIdle), 1);
    ASSERT_EQ(CloseInputEvents(), 1);
    EXPECT_TRUE(PumpUntil([] { return plat::IsCursorShown() == 1; }));
    EXPECT_EQ(Core.Cursor.Shown.load(), 1);
    // Pumps on and looks again, so that a hide arriving after the show would be noticed.
    PumpFor(50);
    EXPECT_EQ(plat::IsCursorShown(), 1);
    ASSERT_EQ(CreateInputEvents(), 1);
    SetWindowMode(WindowModeGame);
    Core.CursorAlwaysShown = 0;
}

TEST_F(EngineWindows, HeadlessMessageBoxWritesOneLineAndAnswersTheDefault) {
    if (!plat::WindowingHeadless() && !std::getenv("Q2_MESSAGE_BOXES"))
        GTEST_SKIP() << "boxes would be shown on the display";
    testing::internal::CaptureStderr();
    const int yes = plat::ShowMessageBox(nullptr, "Caption", "one\ntwo", plat::kMbYesNo);
    const int no =
        plat::ShowMessageBox(nullptr, "Caption", "x", plat::kMbYesNo | plat::kMbDefaultButton2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(yes, plat::kIdYes);
    EXPECT_EQ(no, plat::kIdNo);
    // The line break inside the text is written as a backslash and an n, which keeps one box to
    // one line. The first box answers Yes by default; the second names its second button as
    // default and answers No.
    EXPECT_EQ(err, "Caption: one\\ntwo\nCaption: x\n");

    // The movie question of a click, captioned with the window title.
    Core.BreakPlayMovie = 1;
    testing::internal::CaptureStderr();
    ConfirmMovieStop();
    err = testing::internal::GetCapturedStderr();
    Core.BreakPlayMovie = 0;
    EXPECT_EQ(err, std::string(windows_test::TitleUtf8) + ": 再生中のムービー終了しますか？\n");
    // Without a breakable film and without the setting, a click asks nothing.
    testing::internal::CaptureStderr();
    ConfirmMovieStop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(EngineWindows, ScriptWaitWakesOnAnInjectedClickAndWheel) {
    struct Case {
        const char* name;
        std::function<void()> inject;
        uint32_t expected;
    };
    // Presses only: the release resets the event, and a waiter is only sure to see a set
    // that lasts until it runs (the platform's events keep no record of a pulse).
    const Case cases[] = {
        {"enter", [] { Key(plat::KeyEnter, 1); }, WaitClick},
        {"left click", [] { ASSERT_EQ(plat::InjectMouseButton(Game(), 1, 1, 30, 40), 1); },
         WaitClick},
        {"wheel down", [] { ASSERT_EQ(plat::InjectMouseWheel(Game(), -1), 1); }, WaitWheel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<uint32_t> result{0};
        std::atomic<int> waiting{0};
        std::thread script([&] {
            // Set just before the wait begins, not once it has begun, which is why the test sleeps
            // after seeing it and presses again later.
            waiting = 1;
            result = EngineWait(WaitClick | WaitWheel, -1, 5000);
        });
        while (!waiting.load())
            plat::SleepMs(1);
        // The wait resets its events when it begins; input must come after that. A press
        // handled before the reset is not seen, so press again until the wait returns.
        plat::SleepMs(50);
        c.inject();
        uint32_t pressed = plat::TimeMs();
        ASSERT_TRUE(PumpUntil(
            [&] {
                // Repeats the input every 500 ms until the wait has returned, in case an earlier
                // press was wiped by the wait's own reset.
                if (result.load() == 0 && plat::TimeMs() - pressed >= 500) {
                    c.inject();
                    pressed = plat::TimeMs();
                }
                return result.load() != 0;
            },
            6000));
        script.join();
        // The result tells which kind of input ended the wait: a click bit for Enter and the left
        // button, a wheel bit for the wheel.
        EXPECT_EQ(result.load(), c.expected);
        PumpFor(30);
    }
    Key(plat::KeyEnter, 0);
    ASSERT_EQ(plat::InjectMouseButton(Game(), 1, 0, 30, 40), 1);
    PumpFor(50);
}

TEST_F(EngineWindows, SubWindowSitsCentredUnderTheGameAreaAndTakesItsMouse) {
    // The strip exists only with the menu strip on; made here the way start-up makes it.
    ASSERT_EQ(CreateSubWindow(), 1);
    ASSERT_NE(WindowState.SubWindow, nullptr);
    EXPECT_EQ(plat::WindowOfDc(WindowState.SubWindowDc), WindowState.SubWindow);
    EXPECT_EQ(plat::GetWindowOwner(WindowState.SubWindow), Game());
    int w = 0, h = 0;
    plat::GetClientSize(WindowState.SubWindow, &w, &h);
    EXPECT_EQ(w, SubWindowWidth);
    EXPECT_EQ(h, SubWindowHeight);
    plat::Rect sub{}, game{};
    plat::GetWindowRect(WindowState.SubWindow, &sub);
    plat::GetWindowRect(Game(), &game);
    EXPECT_EQ(sub.left - game.left, (800 - SubWindowWidth) / 2);
    EXPECT_EQ(sub.top - game.top, 600);
    // Its procedure follows the mode: idle, which still notes mouse moves.
    EXPECT_EQ(CurrentSubWindowProc(), IdleWindowProc);
    ASSERT_EQ(plat::InjectMouseMove(WindowState.SubWindow, 10, 10), 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputActivity); }));
    int x = 0, y = 0;
    GetGameCursorPos(WindowState.SubWindow, &x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 10);
    GetGameCursorPos(Game(), &x, &y);
    // The pointer is at 10,10 in the strip. Seen from the game window that is 170 + 10 = 180
    // across, which fits a strip 460 wide, (800 - 460) / 2 = 170, and 600 + 10 = 610 down, below
    // the picture.
    EXPECT_EQ(x, 180);
    EXPECT_EQ(y, 610);
}

TEST_F(EngineWindows, AClickWhileSkippingStillRaisesItsEvent) {
    // Skip mode does not swallow a click as it does a wheel notch: press and release still raise
    // their events and ClickHeld is kept.
    Core.SkipMode = 1;
    ASSERT_EQ(plat::InjectMouseButton(Game(), 1, 1, 50, 50), 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputLeftDown); }));
    EXPECT_EQ(ClickHeld.load(), 1);
    ASSERT_EQ(plat::InjectMouseButton(Game(), 1, 0, 50, 50), 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputLeftUp); }));
    Core.SkipMode = 0;
}

TEST_F(EngineWindows, TheWheelFirstEndsSkipOrShowsHiddenTextAndRaisesNothing) {
    struct Case {
        const char* name;
        int skip;
        int hidden;
        int notches;
    };
    const Case cases[] = {{"skipping, down", 1, 0, -1},
                          {"skipping, up", 1, 0, 1},
                          {"text hidden, down", 0, 1, -1},
                          {"text hidden, up", 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAllInputEvents();
        Core.SkipMode = c.skip;
        Core.TextHidden = c.hidden;
        ASSERT_EQ(plat::InjectMouseWheel(Game(), c.notches), 1);
        // The rows expect no event, so time is all there is to wait for. The skipping rows are
        // given longer than those with hidden text.
        PumpFor(c.skip ? 700 : 150);
        EXPECT_FALSE(IsSet(0, InputWheelDown));
        EXPECT_FALSE(IsSet(0, InputWheelUp));
    }
    Core.SkipMode = 0;
    Core.TextHidden = 0;
}

TEST_F(EngineWindows, EscapeWithShiftIsAKeyThatStillAsksToClose) {
    const char* var = "$SYSTEM_menu_close_enable";
    Settings.CloseScriptPath[0] = 0;
    SetNumberVariable(var, 0);
    Tap(plat::KeyEscape, plat::ModShift);
    ASSERT_TRUE(PumpUntil([&] { return VariableNumber(var) == 1; }));
    Tap(plat::KeyEscape, plat::ModShift);
    ASSERT_TRUE(PumpUntil([&] { return VariableNumber(var) == 0; }));
    EXPECT_EQ(Core.QuitFlag.load(), 0);
}

TEST_F(EngineWindows, PrivateMessagesAndThePostedCommandSwitchFullScreen) {
    Core.ScaledFullScreen = 1;
    ASSERT_EQ(WindowState.FullScreen.load(), 0);
    // A system variable asks for scaled full screen with a private message...
    plat::PostMessage(Game(), MsgEnterScaledFullScreen, 0, 0);
    ASSERT_TRUE(PumpUntil([] { return WindowState.FullScreen.load() == 1; }));
    const plat::Rect first = plat::GetContentRect(Game());
    // The strip made by the SubWindow test is covered by the surround and takes no input.
    if (WindowState.SubWindow) {
        EXPECT_EQ(plat::IsWindowShown(WindowState.SubWindow), 0);
    }
    // Applied again while full screen is already on, it must leave both the mode and the picture's
    // place as they were.
    plat::PostMessage(Game(), MsgReapplyFullScreen, 0, 0);
    PumpFor(100);
    EXPECT_EQ(WindowState.FullScreen.load(), 1);
    const plat::Rect again = plat::GetContentRect(Game());
    EXPECT_EQ(again.left, first.left);
    EXPECT_EQ(again.right, first.right);
    // ...and leaves it with the posted full-screen command.
    plat::PostMessage(Game(), plat::MsgCommand, CmdFullScreen, 0);
    ASSERT_TRUE(PumpUntil([] { return WindowState.FullScreen.load() == 0; }, 5000));
    EXPECT_EQ(plat::IsFullScreen(Game()), 0);
    if (WindowState.SubWindow) {
        EXPECT_EQ(plat::IsWindowShown(WindowState.SubWindow), 1);
    }
    Core.ScaledFullScreen = 0;
}

TEST_F(EngineWindows, WithoutARunningRenderThreadTheWheelRaisesNothing) {
    ASSERT_EQ(SuspendRenderThread(), 1);
    ASSERT_EQ(plat::InjectMouseWheel(Game(), -1), 1);
    ASSERT_EQ(plat::InjectMouseWheel(Game(), 1), 1);
    // Enter is queued behind the two wheel notches and raises its event without the render thread.
    // Once it is seen, the wheel messages have been handled and their events can be checked as
    // missing.
    Key(plat::KeyEnter, 1);
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputEnter); }));
    PumpFor(100);
    EXPECT_FALSE(IsSet(0, InputWheelDown));
    EXPECT_FALSE(IsSet(0, InputWheelUp));
    Key(plat::KeyEnter, 0);
    PumpFor(50);
    // The thread must run again for the later tests, or their wheel input would raise nothing.
    ASSERT_EQ(ResumeEngineThread(-1, windows_test::StandInRenderThread), 1);
}

TEST_F(EngineWindows, HoldingCtrlSkipsReadTextOnlyUnlessSkippingIsAbsolute) {
    struct Case {
        int skipAbsolute;
        int unread;
        int skipLock;
        int skips;
    };
    // Read text skips and unread text does not; absolute skipping overrides unread text, and the
    // lock overrides absolute skipping.
    const Case cases[] = {{0, 0, 0, 1}, {0, 1, 0, 0}, {1, 1, 0, 1}, {1, 0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "absolute " << c.skipAbsolute << " unread " << c.unread
                                        << " lock " << c.skipLock);
        ResetAllInputEvents();
        Core.SkipMode = 0;
        Core.SkipAbsolute = c.skipAbsolute;
        Core.UnreadTextReached = c.unread;
        Core.SkipLock = c.skipLock;
        Key(plat::KeyCtrl, 1, plat::ModCtrl);
        ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputCtrl); }));
        // The Ctrl event is raised in all four rows, and the wait above relies on that; only the
        // skip mode depends on the settings.
        EXPECT_EQ(Core.SkipMode.load(), c.skips);
        Key(plat::KeyCtrl, 0);
        ASSERT_TRUE(PumpUntil([] { return !IsSet(0, InputCtrl); }));
        EXPECT_EQ(Core.SkipMode.load(), 0);
    }
    Core.SkipAbsolute = 0;
    Core.UnreadTextReached = 0;
    Core.SkipLock = 0;
}

// The X server sends one press for a held Control key: while it is held, skip starts again, as
// it would with the key's repeated presses, wherever a press would start it, and only there; once
// it is let go nothing starts it again.
intptr_t OtherProcedure(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    // Leaves the message to the platform's default, so the engine's own Ctrl handling does not see
    // the press while this procedure is installed.
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}

TEST_F(EngineWindows, HeldCtrlStartsSkipAgainWhereAPressWouldUntilItIsLetGo) {
    struct Case {
        const char* name;
        int unread;
        int skipAbsolute;
        int skipLock;
        int32_t state;
        bool otherProcedure; // another procedure has the window (a typing round's, a film's)
        bool procedureBack;  // ... when the key goes down; the game's is back while it is held
        int skips;
    };
    const Case cases[] = {
        {"read text", 0, 0, 0, StateRunning, false, false, 1},
        {"unread text", 1, 0, 0, StateRunning, false, false, 0},
        {"unread text, skipping absolute", 1, 1, 0, StateRunning, false, false, 1},
        {"skip locked", 0, 0, 1, StateRunning, false, false, 0},
        {"a system screen", 0, 0, 0, StateSystemScreen, false, false, 0},
        {"another procedure", 0, 0, 0, StateRunning, true, false, 0},
        {"pressed under another procedure", 0, 0, 0, StateRunning, true, true, 1},
    };
    // The delay before the first repeat plus ten repeat intervals, so a skip that is going to
    // start has several chances and a missing one is no matter of timing.
    const uint32_t repeated = HeldCtrlRepeatDelayMs + 10 * HeldCtrlRepeatMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetAllInputEvents();
        Core.UnreadTextReached = c.unread;
        Core.SkipAbsolute = c.skipAbsolute;
        Core.SkipLock = c.skipLock;
        SetEngineState(c.state);
        if (c.otherProcedure) {
            ASSERT_EQ(SetCustomWindowProc(OtherProcedure), 1);
        }
        Key(plat::KeyCtrl, 1, plat::ModCtrl);
        // Has the press dispatched while the procedure of this row is still installed. In the last
        // row the game's procedure comes back only after that, and the key held since then must
        // still start skip.
        PumpFor(50);
        if (c.procedureBack)
            SetWindowMode(WindowModeGame);
        // Something ends skip while the key is held: a click, the script, a choice.
        Core.SkipMode = 0;
        PumpFor(repeated);
        EXPECT_EQ(Core.SkipMode.load(), c.skips);
        Key(plat::KeyCtrl, 0);
        PumpFor(50);
        Core.SkipMode = 0;
        SetWindowMode(WindowModeGame);
        SetEngineState(StateRunning);
        Core.UnreadTextReached = 0;
        Core.SkipAbsolute = 0;
        Core.SkipLock = 0;
        // With the unread mark, the lock and the other procedure out of the way, nothing but the
        // released key keeps skip from starting.
        PumpFor(repeated);
        EXPECT_EQ(Core.SkipMode.load(), 0) << "skip started after Ctrl was let go";
        // No repeat is pending any more, so the pump's wait is no longer cut short for the key.
        EXPECT_EQ(HeldCtrlWaitLimit(), plat::kInfinite);
    }
}

TEST_F(EngineWindows, CtrlLetGoWhileABoxIsOpenEndsSkipping) {
    if (!plat::WindowingHeadless() && !std::getenv("Q2_MESSAGE_BOXES"))
        GTEST_SKIP() << "the box would be shown on the display";
    // With absolute skipping on, the press starts skip whether or not unread text was reached.
    Core.SkipAbsolute = 1;
    Key(plat::KeyCtrl, 1, plat::ModCtrl);
    ASSERT_TRUE(PumpUntil([] { return IsSet(0, InputCtrl); }));
    ASSERT_EQ(Core.SkipMode.load(), 1);
    // Let go while the box holds up the pump: the release is still in SDL's queue when the box
    // is answered.
    Key(plat::KeyCtrl, 0);
    testing::internal::CaptureStderr();
    plat::ShowMessageBox(nullptr, "Caption", "box", plat::kMbOk);
    testing::internal::GetCapturedStderr();
    // The release must outlive the box: if answering the box dropped the queued key change, Ctrl
    // would count as held and skip would go on.
    EXPECT_TRUE(PumpUntil([] { return !IsSet(0, InputCtrl); }));
    EXPECT_EQ(Core.SkipMode.load(), 0);
    Core.SkipMode = 0;
    Core.SkipAbsolute = 0;
}

} // namespace
} // namespace q2
