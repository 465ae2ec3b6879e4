// A message box with an owner is that window's modal dialog: a click on the owner leaves the box
// above it, holding the keyboard, and answering. Tried on the bare X server of the test program
// and under a real window manager (openbox, started by the test on that server), as players
// have one.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/program_runner.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"

// Last: Xlib's macros (None, Bool, Status) clash with what comes before.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using testsupport::NowMs;

int LetErrorsPass(Display*, XErrorEvent*) {
    return 0;
}

// The windows of a window-list property (_NET_CLIENT_LIST, _NET_SUPPORTING_WM_CHECK).
std::vector<Window> WindowList(Display* d, Window w, const char* property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        if (type == XA_WINDOW && format == 32)
            windows.assign(reinterpret_cast<Window*>(data),
                           reinterpret_cast<Window*>(data) + count);
        XFree(data);
    }
    return windows;
}

std::string NameOf(Display* d, Window w) {
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data) {
            if (format == 8)
                name.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        if (!name.empty())
            return name;
    }
    return std::string();
}

// A connection of the test's own for looking at windows and the window manager.
class Screen {
  public:
    Screen() : display_(XOpenDisplay(nullptr)) {
        if (display_)
            previous_ = XSetErrorHandler(LetErrorsPass);
    }
    ~Screen() {
        if (!display_)
            return;
        XSync(display_, False);
        XSetErrorHandler(previous_);
        XCloseDisplay(display_);
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool Ready() const { return display_ != nullptr; }
    Window Root() const { return DefaultRootWindow(display_); }

    // The manager's check window once a window manager runs on the screen, else 0.
    Window ManagerCheck() {
        const std::vector<Window> check = WindowList(display_, Root(), "_NET_SUPPORTING_WM_CHECK");
        if (check.size() != 1)
            return 0;
        const std::vector<Window> own = WindowList(display_, check[0], "_NET_SUPPORTING_WM_CHECK");
        return own.size() == 1 && own[0] == check[0] ? check[0] : 0;
    }

    // The viewable window named title: among the managed windows under a window manager, among
    // the root's children without one. 0 when none appears within the time.
    Window Named(const std::string& title, int timeoutMs) {
        const long long limit = NowMs() + timeoutMs;
        for (;;) {
            std::vector<Window> candidates = WindowList(display_, Root(), "_NET_CLIENT_LIST");
            if (ManagerCheck() == 0)
                candidates = TopLevels();
            for (Window w : candidates)
                if (NameOf(display_, w) == title && Viewable(w))
                    return w;
            if (NowMs() >= limit)
                return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The root's children from the bottom of the stack to its top.
    std::vector<Window> TopLevels() {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        std::vector<Window> windows;
        if (XQueryTree(display_, Root(), &root, &parent, &children, &count)) {
            windows.assign(children, children + count);
            if (children)
                XFree(children);
        }
        return windows;
    }

    // The root's child that holds the window: its frame under a window manager, else itself.
    Window TopLevelOf(Window w) {
        for (;;) {
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, w, &root, &parent, &children, &count))
                return 0;
            if (children)
                XFree(children);
            if (parent == root)
                return w;
            w = parent;
        }
    }

    // Whether the server stacks the top level of upper above that of lower.
    bool StackedAbove(Window upper, Window lower) {
        const Window upperTop = TopLevelOf(upper);
        const Window lowerTop = TopLevelOf(lower);
        int upperAt = -1, lowerAt = -1;
        const std::vector<Window> stack = TopLevels();
        for (int i = 0; i < static_cast<int>(stack.size()); ++i) {
            if (stack[i] == upperTop)
                upperAt = i;
            if (stack[i] == lowerTop)
                lowerAt = i;
        }
        return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
    }

    // The window's rectangle on the root: x, y, width, height.
    bool RectOf(Window w, int rect[4]) {
        XWindowAttributes a;
        Window child = 0;
        if (!XGetWindowAttributes(display_, w, &a) ||
            !XTranslateCoordinates(display_, w, Root(), 0, 0, &rect[0], &rect[1], &child))
            return false;
        rect[2] = a.width;
        rect[3] = a.height;
        return true;
    }

    Window Focused() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus;
    }

    // Waits until the window manager has handled everything the server gave it before this
    // call: it answers a frame-extents request after the events queued ahead of it. True
    // without a window manager.
    bool ManagerCaughtUp(int timeoutMs) {
        if (ManagerCheck() == 0)
            return true;
        const Window probe = XCreateSimpleWindow(display_, Root(), 0, 0, 10, 10, 0, 0, 0);
        const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
        XEvent request{};
        request.xclient.type = ClientMessage;
        request.xclient.window = probe;
        request.xclient.message_type = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        XSendEvent(display_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &request);
        XSync(display_, False);
        bool answered = false;
        const long long limit = NowMs() + timeoutMs;
        while (!answered && NowMs() < limit) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display_, probe, extents, 0, 4, False, AnyPropertyType, &type,
                                   &format, &count, &after, &data) == Success &&
                data) {
                answered = count == 4;
                XFree(data);
            }
            if (!answered)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XDestroyWindow(display_, probe);
        XSync(display_, False);
        return answered;
    }

  private:
    bool Viewable(Window w) {
        XWindowAttributes a;
        return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable;
    }

    Display* display_;
    XErrorHandler previous_ = nullptr;
};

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
    int focusBeforeAnswer = -1; // the button drawn focused before the answering key
};

// Opens each box on the UI thread, owned by a window of ours, as the game's questions are. The
// player clicks the owner beside the box, then answers the box; a box that does not answer is
// closed so that the test fails instead of hanging.
void AskOwnedBoxes(bool underManager) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    Screen screen;
    ASSERT_TRUE(x.Ready() && screen.Ready()) << "needs an X server with XTest";
    plat::Window* owner = Owner();
    ASSERT_NE(owner, nullptr);
    const Window ownerX = screen.Named("box owner", 10000);
    ASSERT_NE(ownerX, 0u);
    for (const OwnedCase& c : kOwnedCases) {
        SCOPED_TRACE(c.caption);
        ASSERT_TRUE(x.PaintBlack(ownerX));
        std::atomic<bool> answered{false};
        OwnedBoxSeen seen;
        std::thread player([&] {
            testsupport::XInput hand;
            Screen look;
            const Window box = look.Named(c.caption, 20000);
            const std::vector<std::pair<int, int>> centres =
                hand.WaitForBoxButtons(box, c.button + 1, 10000);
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
                for (const std::pair<int, int>& corner : {std::pair<int, int>{8, 8},
                                                          {ownerRect[2] - 8, 8},
                                                          {8, ownerRect[3] - 8},
                                                          {ownerRect[2] - 8, ownerRect[3] - 8}}) {
                    const int rootX = ownerRect[0] + corner.first;
                    const int rootY = ownerRect[1] + corner.second;
                    const bool covered = rootX >= boxRect[0] && rootX < boxRect[0] + boxRect[2] &&
                                         rootY >= boxRect[1] && rootY < boxRect[1] + boxRect[3];
                    if (!covered && beside.first < 0)
                        beside = corner;
                }
                if (beside.first < 0 || !hand.MoveTo(ownerX, beside.first, beside.second) ||
                    !hand.Click(1)) {
                    seen.failure = "the owner could not be clicked beside the box";
                } else if (!look.ManagerCaughtUp(10000)) {
                    seen.failure = "the window manager did not answer";
                } else {
                    seen.aboveOwner = look.StackedAbove(box, ownerX);
                    seen.hasFocus = look.Focused() == box;
                    // Without a window manager the player gives the box the keyboard himself.
                    if (c.keys && !underManager)
                        hand.Focus(box);
                    bool made = false;
                    if (c.keys) {
                        // The keys that move the focus, then the one that answers.
                        const std::string keys = c.keys;
                        const size_t last = keys.rfind(' ');
                        made = last == std::string::npos || hand.TapKeys(keys.substr(0, last));
                        seen.focusBeforeAnswer =
                            hand.WaitForBoxFocus(box, static_cast<int>(c.button), 10000);
                        made = made && hand.TapKeys(keys.substr(last + 1));
                    } else {
                        made =
                            hand.MoveTo(box, centres[c.button].first, centres[c.button].second) &&
                            hand.Click(1);
                    }
                    if (!made)
                        seen.failure = "the answer could not be given";
                }
            }
            const long long limit = NowMs() + 10000;
            while (!answered.load() && NowMs() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!answered.load()) {
                seen.failure += " the box did not answer";
                for (int helper : testsupport::ChildrenRunning(getpid(), "q2-message-box"))
                    kill(helper, SIGKILL);
            }
        });
        testing::internal::CaptureStderr();
        const int chosen = plat::ShowMessageBox(owner, c.caption, c.text, c.style);
        answered = true;
        player.join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(seen.failure, "");
        EXPECT_TRUE(seen.aboveOwner) << "a click on the owner buried the box";
        // Without a window manager nothing moves the keyboard for the player.
        if (underManager) {
            EXPECT_TRUE(seen.hasFocus) << "a click on the owner took the keyboard from the box";
        }
        if (c.keys) {
            EXPECT_EQ(seen.focusBeforeAnswer, static_cast<int>(c.button));
        }
        EXPECT_EQ(chosen, c.expected) << err;
    }
}

TEST(OwnedMessageBox, StaysAboveItsOwnerAndAnswersOnABareServer) {
    Screen screen;
    ASSERT_TRUE(screen.Ready());
    ASSERT_EQ(screen.ManagerCheck(), 0u) << "the test program's X server has a window manager";
    AskOwnedBoxes(false);
}

TEST(OwnedMessageBox, StaysAboveItsOwnerWithTheKeyboardAndAnswersUnderAWindowManager) {
    testsupport::WindowManager manager;
    ASSERT_EQ(manager.Start(), testsupport::WindowManager::Managing) << manager.Failure();
    AskOwnedBoxes(true);
}

} // namespace
