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

#include "tests/support/game_folder.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"

// Last: Xlib's macros (None, Bool, Status) clash with what comes before.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testsupport::NowMs;

int LetErrorsPass(Display*, XErrorEvent*) {
    return 0;
}

// The 32-bit items of a window property of the given type; empty when it has none.
std::vector<unsigned long> Property(Display* d, Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    if (XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, 64, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (format == 32)
            items.assign(reinterpret_cast<unsigned long*>(data),
                         reinterpret_cast<unsigned long*>(data) + count);
        XFree(data);
    }
    return items;
}

// The first item of a property, -1 when it has none.
long FirstItem(Display* d, Window w, const char* name, Atom type) {
    const std::vector<unsigned long> items = Property(d, w, name, type);
    return items.empty() ? -1 : static_cast<long>(items[0]);
}

// A connection of the test's own for looking at the program's windows.
class Screen {
  public:
    Screen() : display_(XOpenDisplay(nullptr)) {
        if (display_)
            previous_ = XSetErrorHandler(LetErrorsPass);
    }
    ~Screen() {
        if (!display_)
            return;
        if (cover_)
            XDestroyWindow(display_, cover_);
        XSync(display_, False);
        XSetErrorHandler(previous_);
        XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool Ready() const { return display_ != nullptr; }

    // The top-level windows in stacking order, bottom first: each as the client window (with
    // _NET_WM_PID) and the root's child that holds it (the window manager's frame, or the client
    // itself on a bare server). Clients the window manager has unmapped keep their frames.
    struct Stacked {
        Window client;
        Window top;
    };
    std::vector<Stacked> Stacking() {
        std::vector<Stacked> out;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return out;
        for (unsigned int i = 0; i < count; ++i) {
            const Window client = ClientIn(children[i]);
            if (client)
                out.push_back({client, children[i]});
        }
        if (children)
            XFree(children);
        return out;
    }

    long Pid(Window w) { return FirstItem(display_, w, "_NET_WM_PID", XA_CARDINAL); }

    // The program's window highest in the stack: the game window, above its backdrop.
    Window TopmostOf(int pid) {
        Window top = 0;
        for (const Stacked& s : Stacking())
            if (Pid(s.client) == pid && MapState(s.client) == IsViewable)
                top = s.client;
        return top;
    }

    // True when a is stacked above b.
    bool StackedAbove(Window a, Window b) {
        int ia = -1, ib = -1, i = 0;
        for (const Stacked& s : Stacking()) {
            if (s.client == a)
                ia = i;
            if (s.client == b)
                ib = i;
            ++i;
        }
        return ia >= 0 && ib >= 0 && ia > ib;
    }

    int MapState(Window w) {
        XWindowAttributes a{};
        return XGetWindowAttributes(display_, w, &a) ? a.map_state : -1;
    }

    // ICCCM's WM_STATE: 1 normal, 3 iconic, -1 none (never managed).
    long WmState(Window w) {
        const Atom state = XInternAtom(display_, "WM_STATE", False);
        return FirstItem(display_, w, "WM_STATE", state);
    }

    bool Hidden(Window w) {
        const Atom hidden = XInternAtom(display_, "_NET_WM_STATE_HIDDEN", False);
        for (unsigned long a : Property(display_, w, "_NET_WM_STATE", XA_ATOM))
            if (a == hidden)
                return true;
        return false;
    }

    // Another program's window over the whole screen, holding the keyboard focus.
    Window Cover() {
        cover_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1280, 1024, 0, 0,
                                     0x202020);
        XStoreName(display_, cover_, "cover");
        const long pid = 1;
        XChangeProperty(display_, cover_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
        XMapRaised(display_, cover_);
        XSync(display_, False);
        return cover_;
    }

    // Minimised as the window manager does it (ICCCM's iconify request); unmapped by hand
    // without one.
    void Minimise(Window w, bool managed) {
        if (managed)
            XIconifyWindow(display_, w, DefaultScreen(display_));
        else
            XUnmapWindow(display_, w);
        XSync(display_, False);
    }

  private:
    // The window itself or, for a frame, the child that carries _NET_WM_PID; 0 for neither.
    Window ClientIn(Window w) {
        if (Pid(w) >= 0)
            return w;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window client = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !client; ++i)
                if (Pid(children[i]) >= 0)
                    client = children[i];
            if (children)
                XFree(children);
        }
        return client;
    }

    Display* display_ = nullptr;
    XErrorHandler previous_ = nullptr;
    Window cover_ = 0;
};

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
    Screen screen;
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
    const Window cover = screen.Cover();
    x.Focus(cover);
    screen.Minimise(game, g_managed);
    ASSERT_TRUE(PollUntil(10000, [&] {
        return screen.MapState(game) == IsUnmapped &&
               (!g_managed || (screen.WmState(game) == IconicState && screen.Hidden(game)));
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
            return screen.WmState(game) == NormalState && !screen.Hidden(game);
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
