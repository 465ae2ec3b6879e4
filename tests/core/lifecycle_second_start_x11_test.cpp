// A second start of the real program brings the running game back to the player: its window,
// minimised and under another program's window that has the keyboard, comes back restored, on
// top and focused, while the second start ends. Run twice: under a window manager (openbox,
// started by the test on its X server), which minimises the window as a player's does, and on
// the bare X server, where nothing minimises: there the window is unmapped by the test, as a
// window manager unmaps what it minimises.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/game_folder.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

// Last: Xlib's macros (None, Bool, Status) clash with what comes before.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testsupport::NowMs;

bool PollUntil(int timeoutMs, const std::function<bool()>& done) {
    for (const long long end = NowMs() + timeoutMs; NowMs() < end;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

bool g_managed = false;
bool g_no_manager = false;

class SecondStartEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        g_managed = std::getenv("Q2_TEST_WINDOW_MANAGER") != nullptr;
        if (!g_managed || !std::getenv("DISPLAY"))
            return;
        const testsupport::WindowManager::Outcome outcome = manager_.Start();
        g_no_manager = outcome == testsupport::WindowManager::NotInstalled;
        if (!g_no_manager) {
            ASSERT_EQ(outcome, testsupport::WindowManager::Managing) << manager_.Failure();
        }
    }

  private:
    testsupport::WindowManager manager_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new SecondStartEnvironment);

TEST(SecondStart, RestoresRaisesAndFocusesTheMinimisedGameWindow) {
    if (g_no_manager)
        GTEST_SKIP() << "needs openbox for the run under a window manager";
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ready()) << "needs an X server";
    testsupport::GameFolder folder = testsupport::MakeGameFolder("second-start");
    testsupport::WriteFile(folder.root + "/script/start.txt",
                           "// second start\r\nchapter main\r\n{\r\nbegin:\r\n"
                           "\tCreateColor(\"c\", 10, 0, 0, 800, 600, #336699);\r\n"
                           "\tdebugmessage SHOWN;\r\n"
                           "\twhile (1) {\r\n\t\twait 1000;\r\n\t}\r\n}\r\n");
    testsupport::RunningProgram first(testsupport::WindowedProgramOptions(folder, 120000));
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(first.WaitForErr("Debug Information: SHOWN", 60000)) << first.ErrSoFar();
    Window game = 0;
    ASSERT_TRUE(PollUntil(10000, [&] { return (game = screen.TopmostOf(first.Pid())) != 0; }));

    // The player clicks in the game, then another program's window over it takes the keyboard
    // (a window manager that guards the focus now sees the game as the older of the two), and
    // the game is minimised.
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs XTest";
    ASSERT_TRUE(x.MoveTo(game, 400, 300) && x.Click(1));
    ASSERT_TRUE(PollUntil(5000, [&] { return x.FocusedWindow() == game; }));
    const Window cover = screen.RaiseWindowOver(game);
    ASSERT_NE(cover, 0u) << "no window of another program over the game";
    x.Focus(cover);
    screen.Minimise(game);
    ASSERT_TRUE(PollUntil(10000, [&] {
        return screen.MapState(game) == IsUnmapped &&
               (!g_managed || (screen.WmState(game) == IconicState &&
                               screen.HoldsState(game, "_NET_WM_STATE_HIDDEN")));
    })) << "the window was not minimised";
    ASSERT_TRUE(PollUntil(5000, [&] { return x.FocusedWindow() == cover; }));

    const testsupport::ProgramResult second =
        testsupport::RunProgram(testsupport::WindowedProgramOptions(folder, 30000));
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_EQ(second.err, "Tessaloom: cannot start: the game is already running\n");

    EXPECT_TRUE(PollUntil(10000, [&] { return screen.MapState(game) == IsViewable; }))
        << "the window stays minimised";
    if (g_managed) {
        EXPECT_TRUE(PollUntil(5000, [&] {
            return screen.WmState(game) == NormalState &&
                   !screen.HoldsState(game, "_NET_WM_STATE_HIDDEN");
        })) << "the window manager still counts the window as minimised";
    }
    EXPECT_TRUE(PollUntil(5000, [&] { return screen.StackedAbove(game, cover); }))
        << "the window is not raised above the other program's";
    EXPECT_TRUE(PollUntil(5000, [&] { return x.FocusedWindow() == game; }))
        << "the keyboard stays with " << std::hex << x.FocusedWindow() << ", not the game's "
        << game;
    EXPECT_TRUE(first.Alive());
    first.Kill();
}

} // namespace
