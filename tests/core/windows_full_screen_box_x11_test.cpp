// The engine's full-screen switch while a box of the game window is open on the UI thread: a
// script asks for full screen meanwhile, the box hands the request on to the game window's
// procedure, and the switch (into the exclusive mode or the scaled one, the black of the
// backdrop round the picture) leaves the box above the game window, holding the keyboard and taking
// the player's answer. Run on the test program's bare X server and under a window manager.
#include "tests/core/windows_support.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/system_settings.h"
#include "graphics/screen.h"
#include "platform/message_box.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"
#include "tests/support/boxes.h"
#include "tests/support/program_runner.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

namespace q2 {
namespace {

using testsupport::WindowManagerEnvironment;

constexpr int DisplayWidth = 1280;
constexpr int DisplayHeight = 1024;

const auto* const g_manager = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

bool Runs() {
    return !windows_test::NoDisplayForX11() && !WindowManagerEnvironment::NotInstalled();
}

// The engine's windows and its screen, as start-up makes them, once the window manager (in its
// run) has taken the screen.
class EngineWindowsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!Runs())
            return;
        windows_test::StartWindows(false);
        ASSERT_EQ(InitScreen(), 1);
    }
    void TearDown() override {
        if (!Runs())
            return;
        ReleaseScreen();
        windows_test::StopWindows();
    }
};

const auto* const g_windows = ::testing::AddGlobalTestEnvironment(new EngineWindowsEnvironment);

unsigned long XWindowOf(plat::Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || SDL_GetWindowWMInfo(plat::SdlWindowOf(window), &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11)
        return 0;
    return info.info.x11.window;
}

// What the UI thread does with a message taken while its box is open: the game's own dispatch.
void dispatch_during_box(const plat::Message& m) {
    DispatchWindowMessage(m);
}

int VariableNumber(const char* name) {
    double v = 0;
    return GetVariableNumber(name, &v) ? static_cast<int>(v) : -1;
}

// The script's request for full screen, as its assignment makes it.
void AskForFullScreen(int on) {
    SetNumberVariable("#SYSTEM_window_full", on);
    ApplySystemVariable("#SYSTEM_window_full");
}

struct SwitchCase {
    const char* name;
    int scaled; // ScaledFullScreen: the backdrop covers the desktop and the picture is scaled
};

class FullScreenWhileABoxIsOpen : public ::testing::TestWithParam<SwitchCase> {
  protected:
    void SetUp() override {
        if (windows_test::NoDisplayForX11())
            GTEST_SKIP() << "needs an X server";
        if (WindowManagerEnvironment::NotInstalled())
            GTEST_SKIP() << "needs openbox for the run under a window manager";
        unsetenv("Q2_MESSAGE_BOXES");
        unsetenv("Q2_MESSAGE_BOX_ANSWER");
        SetEngineState(StateRunning);
        Core.ScaledFullScreen = GetParam().scaled;
        plat::SetModalMessageHandler(dispatch_during_box);
    }
    void TearDown() override {
        plat::SetModalMessageHandler(nullptr);
        if (WindowState.FullScreen.load()) {
            AskForFullScreen(0);
            windows_test::PumpUntil([] { return WindowState.FullScreen.load() == 0; }, 10000);
        }
        Core.ScaledFullScreen = 0;
        windows_test::PumpFor(300);
    }
};

TEST_P(FullScreenWhileABoxIsOpen, LeavesTheBoxAboveAnswerableAndFocused) {
    const unsigned long game = XWindowOf(WindowState.GameWindow);
    ASSERT_NE(game, 0u);
    ASSERT_EQ(WindowState.FullScreen.load(), 0);
    const bool managed = WindowManagerEnvironment::Managed();

    std::string failure;
    bool switched = false, covers = false, above = false, focused = false;
    std::atomic<bool> answered{false};
    std::thread player([&] {
        testsupport::XInput hand;
        testsupport::XScreen look;
        const unsigned long box = look.Find(0, "FullScreenBox", testsupport::AsLongAsItRuns);
        if (!box || hand.WaitForBoxButtons(box, 2, testsupport::AsLongAsItRuns).size() != 2) {
            failure = "no box appeared";
        } else {
            // Each step is waited for while the box stands.
            AskForFullScreen(1);
            while (WindowState.FullScreen.load() != 1 && hand.Stands(box))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            switched = WindowState.FullScreen.load() == 1;
            // A window manager makes the game window cover the display; the bare server leaves
            // it at its size.
            int rect[4] = {0, 0, 0, 0};
            while (
                managed && hand.Stands(box) &&
                !(look.RectOf(game, rect) && rect[2] == DisplayWidth && rect[3] == DisplayHeight))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            covers = !managed || (rect[2] == DisplayWidth && rect[3] == DisplayHeight);
            above = look.ManagerCaughtUp(testsupport::AsLongAsItRuns) &&
                    look.ComesAbove(box, game, testsupport::AsLongAsItRuns);
            focused = hand.WaitForFocus(box, testsupport::AsLongAsItRuns);
            // Cancel, by the keys sent wherever the keyboard is.
            if (!hand.TapKeys("Tab Return"))
                failure = "the keys could not be given";
        }
        testsupport::EndTurnAtBox(failure, answered);
    });
    const int chosen =
        plat::ShowMessageBox(WindowState.GameWindow, "FullScreenBox", "go on?", plat::kMbOkCancel);
    answered = true;
    player.join();
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(switched) << "the game window's procedure never switched while the box was open";
    EXPECT_TRUE(covers) << "the game window did not go full screen";
    EXPECT_EQ(VariableNumber("#SYSTEM_window_full"), 1);
    if (GetParam().scaled) {
        EXPECT_EQ(plat::IsFullScreen(WindowState.GameWindow), 1);
    } else {
        const plat::Rect content = plat::GetContentRect(WindowState.GameWindow);
        EXPECT_EQ(content.left, (DisplayWidth - 800) / 2) << "the picture is not centred";
        EXPECT_EQ(content.top, (DisplayHeight - 600) / 2) << "the picture is not centred";
    }
    EXPECT_TRUE(above) << "the game window in full screen hid the box";
    EXPECT_TRUE(focused) << "the game window in full screen took the box's keyboard";
    EXPECT_EQ(chosen, plat::kIdCancel) << "the box did not take the player's answer";
}

INSTANTIATE_TEST_SUITE_P(Switches, FullScreenWhileABoxIsOpen,
                         ::testing::Values(SwitchCase{"Exclusive", 0}, SwitchCase{"Scaled", 1}),
                         [](const ::testing::TestParamInfo<SwitchCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace q2
