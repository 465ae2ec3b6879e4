// Full screen for the 800x600 picture on a display that offers no mode of that size: the test's
// X server has one mode, its own 1280x1024, so the window covers the desktop instead and the
// picture must sit in its middle on black, with clicks over it reaching the window in picture
// coordinates. Run twice: on the bare X server, which leaves the window at its size (only the
// part of the display the window covers can be read back and clicked), and with a window manager
// (openbox) that makes the window cover the display, as a player's would.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/present.h"
#include "platform/window.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"

// Xlib last: its macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>

namespace plat {
namespace {

constexpr int DisplayWidth = 1280;
constexpr int DisplayHeight = 1024;

struct Seen {
    Window* window;
    uint32_t message;
    int64_t lparam;
};
std::vector<Seen> g_seen;

intptr_t Recorder(Window* window, uint32_t message, uint64_t, int64_t lparam) {
    g_seen.push_back(Seen{window, message, lparam});
    return 0;
}

Window* g_host = nullptr;
Window* g_strip = nullptr; // a region under the picture, as the menu strip sits
unsigned long g_xwindow = 0;
bool g_managed = false;
bool g_no_manager = false; // the window manager run, without openbox installed

void Pump(const std::function<bool()>& pred, uint32_t timeoutMs) {
    const uint32_t start = TimeMs();
    while (!pred() && TimeMs() - start < timeoutMs) {
        Message m;
        if (GetMessageTimeout(&m, 10) == 1)
            DispatchMessage(m);
    }
}

class FullScreenEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            return;
        g_managed = std::getenv("Q2_TEST_WINDOW_MANAGER") != nullptr;
        if (g_managed) {
            const testsupport::WindowManager::Outcome outcome = manager_.Start();
            g_no_manager = outcome == testsupport::WindowManager::NotInstalled;
            if (g_no_manager)
                return;
            ASSERT_EQ(outcome, testsupport::WindowManager::Managing) << manager_.Failure();
        }
        ASSERT_EQ(InitWindowing(), 1);
        g_host = CreateHostWindow("full screen test", 800, 630, Recorder);
        ASSERT_NE(g_host, nullptr);
        g_strip = CreateRegionWindow(g_host, Rect{170, 600, 630, 630}, Recorder);
        ASSERT_NE(g_strip, nullptr);
        ShowWindow(g_host, 1);
        ShowWindow(g_strip, 1);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(SdlWindowOf(g_host), &info), SDL_TRUE);
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        g_xwindow = info.info.x11.window;
        Pump([] { return false; }, 300);
    }

  private:
    testsupport::WindowManager manager_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new FullScreenEnvironment);

bool Has(uint32_t message) {
    for (const Seen& s : g_seen)
        if (s.message == message)
            return true;
    return false;
}

std::vector<Seen> Downs() {
    std::vector<Seen> out;
    for (const Seen& s : g_seen)
        if (s.message == MsgLButtonDown)
            out.push_back(s);
    return out;
}

constexpr uint32_t Middle = 0x336699, TopLeft = 0xFF0000, BottomRight = 0x00FF00;

// The picture: one colour with a 10x10 block of another at its top-left and bottom-right corners.
std::vector<uint32_t> Card() {
    std::vector<uint32_t> frame(800 * 600, 0xFF000000u | Middle);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            frame[y * 800 + x] = 0xFF000000u | TopLeft;
            frame[(599 - y) * 800 + 799 - x] = 0xFF000000u | BottomRight;
        }
    return frame;
}

TEST(FullScreenWithoutAPictureSizedMode, CentresThePictureOnBlackAndMapsInputToIt) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server";
    if (g_no_manager)
        GTEST_SKIP() << "needs openbox for the run under a window manager";
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready());
    int dw = 0, dh = 0;
    ASSERT_EQ(GetDesktopMode(&dw, &dh, nullptr), 1);
    ASSERT_EQ(dw, DisplayWidth);
    ASSERT_EQ(dh, DisplayHeight);
    ASSERT_EQ(SetContentRect(g_host, Rect{0, 0, 800, 600}), 1);
    ASSERT_EQ(OpenPresenter(g_host), 1);
    ASSERT_EQ(SetPresentMode(g_host, PresentModeCopy, 800, 600, 800, 600), 1);
    const std::vector<uint32_t> card = Card();
    ASSERT_NE(PresentRect(g_host, card.data(), 800, 600, 800 * 4, 0, 0, 800, 600), 0u);

    ASSERT_EQ(EnterExclusiveMode(g_host, 800, 600), 1);
    constexpr int Left = (DisplayWidth - 800) / 2, Top = (DisplayHeight - 600) / 2;
    const Rect content = GetContentRect(g_host);
    EXPECT_EQ(content.left, Left);
    EXPECT_EQ(content.top, Top);
    EXPECT_EQ(content.right, Left + 800);
    EXPECT_EQ(content.bottom, Top + 600);

    // In window coordinates; the bare server's window shows only its first 800x630 of them.
    struct Probe {
        int x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {Left, Top, TopLeft},
        {Left + 9, Top + 9, TopLeft},
        {Left - 1, Top, 0},
        {Left, Top - 1, 0},
        {5, 5, 0},
        {Left + 300, Top + 300, Middle},
        {Left + 799, Top + 599, BottomRight},
        {Left + 800, Top + 599, 0},
        {Left + 799, Top + 600, 0},
        {1274, 1018, 0},
        {1274, 5, 0},
        {5, 1018, 0},
    };
    const int wantWidth = g_managed ? DisplayWidth : 800;
    const int wantHeight = g_managed ? DisplayHeight : 630;
    std::string missed = "the window never read back at " + std::to_string(wantWidth) + "x" +
                         std::to_string(wantHeight);
    for (int attempt = 0; attempt < 100 && !missed.empty(); ++attempt) {
        Pump([] { return false; }, 100);
        WaitPresented(g_host, RefreshPresenter(g_host), 5000);
        testsupport::Picture picture;
        if (!x.ReadWindow(g_xwindow, picture) || picture.width != wantWidth ||
            picture.height != wantHeight)
            continue;
        missed.clear();
        for (const Probe& p : probes) {
            if (p.x >= picture.width || p.y >= picture.height)
                continue;
            const uint32_t seen = picture.At(p.x, p.y) & 0xFFFFFFu;
            if (seen != p.colour)
                missed += " (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ") " +
                          std::to_string(seen) + " for " + std::to_string(p.colour);
        }
    }
    EXPECT_EQ(missed, "");

    // Clicks through the X server at the picture's corners and on the strip under it.
    struct Click {
        int x, y; // window coordinates
        Window* window;
        int cx, cy;
    };
    const Click clicks[] = {{Left, Top, g_host, 0, 0},
                            {Left + 799, Top + 599, g_host, 799, 599},
                            {Left + 175, Top + 605, g_strip, 5, 5}};
    ASSERT_TRUE(x.Focus(g_xwindow));
    for (const Click& c : clicks) {
        if (c.x >= wantWidth || c.y >= wantHeight)
            continue;
        SCOPED_TRACE(testing::Message() << "click at " << c.x << ", " << c.y);
        g_seen.clear();
        ASSERT_TRUE(x.MoveTo(g_xwindow, c.x, c.y));
        ASSERT_TRUE(x.Click(1));
        Pump([] { return Has(MsgLButtonUp); }, 5000);
        const std::vector<Seen> downs = Downs();
        ASSERT_EQ(downs.size(), 1u);
        EXPECT_EQ(downs[0].window, c.window);
        EXPECT_EQ(PointX(downs[0].lparam), c.cx);
        EXPECT_EQ(PointY(downs[0].lparam), c.cy);
    }

    // Back in the window the picture and the strip are where they were.
    ASSERT_EQ(LeaveExclusiveMode(g_host), 1);
    const Rect back = GetContentRect(g_host);
    EXPECT_EQ(back.left, 0);
    EXPECT_EQ(back.top, 0);
    EXPECT_EQ(back.right, 800);
    EXPECT_EQ(back.bottom, 600);
    g_seen.clear();
    ASSERT_EQ(InjectMouseButton(g_host, 1, 1, 175, 605), 1);
    ASSERT_EQ(InjectMouseButton(g_host, 1, 0, 175, 605), 1);
    Pump([] { return Has(MsgLButtonUp); }, 5000);
    const std::vector<Seen> downs = Downs();
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].window, g_strip);
    EXPECT_EQ(PointX(downs[0].lparam), 5);
    EXPECT_EQ(PointY(downs[0].lparam), 5);
    ClosePresenter(g_host);
}

} // namespace
} // namespace plat
