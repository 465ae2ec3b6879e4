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
#include <vector>

#include "tests/support/film_encoder.h"
#include "tests/support/game_folder.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

// Last: Xlib's macros (None, Bool, Status) clash with what comes before.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testsupport::NowMs;

// For a repeated try: whether done() holds within the time.
bool PollUntil(int timeoutMs, const std::function<bool()>& done) {
    for (const long long end = NowMs() + timeoutMs; NowMs() < end;) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

using testsupport::WindowManagerEnvironment;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

TEST(SecondStart, RestoresRaisesAndFocusesTheMinimisedGameWindow) {
    if (WindowManagerEnvironment::NotInstalled())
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
    ASSERT_TRUE(first.WaitForErr("Debug Information: SHOWN", testsupport::AsLongAsItRuns))
        << first.Report();
    Window game = 0;
    ASSERT_TRUE(first.WaitUntil([&] { return (game = screen.TopmostOf(first.Pid())) != 0; }));

    // The player clicks in the game, then another program's window over it takes the keyboard
    // (a window manager that guards the focus now sees the game as the older of the two), and
    // the game is minimised.
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs XTest";
    ASSERT_TRUE(x.MoveTo(game, 400, 300) && x.Click(1));
    ASSERT_TRUE(first.WaitUntil([&] { return x.FocusedWindow() == game; }));
    const Window cover = screen.RaiseWindowOver(game);
    ASSERT_NE(cover, 0u) << "no window of another program over the game";
    x.Focus(cover);
    screen.Minimise(game);
    ASSERT_TRUE(first.WaitUntil([&] {
        return screen.MapState(game) == IsUnmapped &&
               (!WindowManagerEnvironment::Managed() ||
                (screen.WmState(game) == IconicState &&
                 screen.HoldsState(game, "_NET_WM_STATE_HIDDEN")));
    })) << "the window was not minimised";
    ASSERT_TRUE(first.WaitUntil([&] { return x.FocusedWindow() == cover; }));

    const testsupport::ProgramResult second =
        testsupport::RunProgram(testsupport::WindowedProgramOptions(folder, 30000));
    EXPECT_EQ(second.exitCode, 1) << second.err;
    EXPECT_EQ(second.err, "Tessaloom: cannot start: the game is already running\n");

    EXPECT_TRUE(first.WaitUntil([&] { return screen.MapState(game) == IsViewable; }))
        << "the window stays minimised";
    if (WindowManagerEnvironment::Managed()) {
        EXPECT_TRUE(first.WaitUntil([&] {
            return screen.WmState(game) == NormalState &&
                   !screen.HoldsState(game, "_NET_WM_STATE_HIDDEN");
        })) << "the window manager still counts the window as minimised";
    }
    EXPECT_TRUE(first.WaitUntil([&] { return screen.StackedAbove(game, cover); }))
        << "the window is not raised above the other program's";
    EXPECT_TRUE(first.WaitUntil([&] { return x.FocusedWindow() == game; }))
        << "the keyboard stays with " << std::hex << x.FocusedWindow() << ", not the game's "
        << game;
    EXPECT_TRUE(first.Alive());
    first.Kill();
}

// The middle of the game window when it shows the film (0x4060xx, the blue counting the frames),
// else 0.
uint32_t FilmPixel(testsupport::XInput& x, unsigned long game) {
    testsupport::Picture picture;
    if (!x.ReadWindow(game, picture))
        return 0;
    const uint32_t middle = picture.At(picture.width / 2, picture.height / 2) & 0xFFFFFF;
    const bool film = std::abs(static_cast<int>(middle >> 16) - 0x40) <= 8 &&
                      std::abs(static_cast<int>((middle >> 8) & 0xFF) - 0x60) <= 8 &&
                      (middle & 0xFF) >= 0x78 && (middle & 0xFF) <= 0xA8;
    return film ? middle : 0;
}

// Whether the middle of the game window shows the film, as it was when it paused.
bool ShowsTheFilm(testsupport::XInput& x, unsigned long game) {
    return FilmPixel(x, game) != 0;
}

// The quit question that Escape asks during a film is open on the game's UI thread when the game
// is minimised; a second start still brings it back: the game window restored and painted, the
// question in front of it with the keyboard, answered by the keys sent to the focus, after which
// the film plays on.
TEST(SecondStart, BringsBackTheMinimisedGameWithTheQuestionItHasOpen) {
    if (WindowManagerEnvironment::NotInstalled())
        GTEST_SKIP() << "needs openbox for the run under a window manager";
    testsupport::XScreen screen;
    testsupport::XInput x;
    ASSERT_TRUE(screen.Ready() && x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder folder = testsupport::MakeGameFolder("second-start-box");
    testsupport::FilmPlan plan;
    plan.Width = 64;
    plan.Height = 48;
    plan.Frames = 750; // 30 s: the film plays on until the test ends the game
    plan.Pixel = [](int i, int, int) { return 0x406080u + static_cast<uint32_t>(i % 32); };
    ASSERT_TRUE(testsupport::WriteFilm(folder.root + "/film.mkv", plan));
    testsupport::WriteFile(folder.root + "/script/start.txt",
                           "// second start with a box\r\nchapter main\r\n{\r\nbegin:\r\n"
                           "\tMoviePlay(\"film.mkv\", TRUE);\r\n\tExit();\r\n}\r\n");
    testsupport::ProgramOptions options = testsupport::WindowedProgramOptions(folder, 120000);
    // The question is shown for real, by the helper program.
    std::erase(options.environment, std::string("Q2_MESSAGE_BOXES=stderr"));
    testsupport::RunningProgram first(options);
    ASSERT_TRUE(first.Started());
    Window game = 0;
    ASSERT_TRUE(first.WaitUntil([&] { return (game = screen.TopmostOf(first.Pid())) != 0; }))
        << first.Report();
    ASSERT_TRUE(x.Focus(game) && x.MoveTo(game, 400, 300));
    ASSERT_TRUE(first.WaitUntil([&] { return ShowsTheFilm(x, game); })) << first.Report();

    // Escape asks to quit (again every 2 s until the question shows).
    int helper = 0;
    while (helper == 0 && first.Alive()) {
        ASSERT_TRUE(x.Focus(game) && x.TapKey("Escape"));
        PollUntil(2000, [&] {
            const std::vector<int> helpers =
                testsupport::ChildrenRunning(first.Pid(), "q2-message-box");
            helper = helpers.size() == 1 ? helpers[0] : 0;
            return helper != 0;
        });
    }
    ASSERT_NE(helper, 0) << first.Report();
    const unsigned long box = screen.Find(helper, "", testsupport::AsLongAsItRuns);
    ASSERT_NE(box, 0u);
    ASSERT_EQ(x.WaitForBoxButtons(box, 2, testsupport::AsLongAsItRuns).size(), 2u);

    screen.Minimise(game);
    ASSERT_TRUE(first.WaitUntil([&] { return screen.MapState(game) == IsUnmapped; }))
        << "the window was not minimised";
    const testsupport::ProgramResult second =
        testsupport::RunProgram(testsupport::WindowedProgramOptions(folder, 30000));
    EXPECT_EQ(second.exitCode, 1) << second.err;

    EXPECT_TRUE(first.WaitUntil([&] { return screen.MapState(game) == IsViewable; }))
        << "the game stays minimised";
    if (WindowManagerEnvironment::Managed()) {
        EXPECT_TRUE(first.WaitUntil([&] { return screen.WmState(game) == NormalState; }))
            << "the window manager still counts the game as minimised";
    }
    EXPECT_TRUE(first.WaitUntil([&] { return screen.MapState(box) == IsViewable; }))
        << "the question stays minimised";
    EXPECT_TRUE(first.WaitUntil([&] { return screen.StackedAbove(box, game); }))
        << "the question is behind the game";
    EXPECT_TRUE(first.WaitUntil([&] { return ShowsTheFilm(x, game); }))
        << "the game window is not painted";
    ASSERT_TRUE(x.MovePointerAway({box}));
    EXPECT_TRUE(x.WaitForFocus(box, testsupport::AsLongAsItRuns))
        << "the keyboard is with " << std::hex << x.FocusedWindow() << ", not the question's "
        << box;
    // No: the film plays on (its frames go on changing), and the game runs.
    const uint32_t paused = FilmPixel(x, game);
    ASSERT_NE(paused, 0u) << "the paused film is not shown";
    ASSERT_TRUE(x.TapKeys("Tab Return"));
    EXPECT_TRUE(first.WaitUntil([&] {
        return testsupport::ChildrenRunning(first.Pid(), "q2-message-box").empty();
    })) << "the question did not take the keys";
    EXPECT_TRUE(first.WaitUntil([&] {
        const uint32_t now = FilmPixel(x, game);
        return now != 0 && now != paused;
    })) << "the film did not play on: the answer was not No";
    EXPECT_TRUE(first.Alive()) << "the answer was not No";
    first.Kill();
}

} // namespace
