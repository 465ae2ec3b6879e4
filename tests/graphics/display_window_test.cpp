// The picture on a real X server: a test card composed in the back buffer is read back from a
// screenshot of the root window through every presenter and after a full-screen toggle.
#include "core/engine.h"
#include "core/windows.h"
#include "graphics/presenters.h"
#include "graphics/screen.h"
#include "platform/present.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// Xlib last: its macros (None, Bool) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace q2 {
namespace {

struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0xFFFFFFFFu;
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
    }
};

// Reads one whitespace-separated decimal field of a PPM header.
bool ReadHeaderNumber(const std::string& data, size_t& at, int& value) {
    while (at < data.size() &&
           (std::isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
        if (data[at] == '#')
            while (at < data.size() && data[at] != '\n')
                ++at;
        else
            ++at;
    }
    if (at >= data.size() || !std::isdigit(static_cast<unsigned char>(data[at])))
        return false;
    value = 0;
    while (at < data.size() && std::isdigit(static_cast<unsigned char>(data[at])))
        value = value * 10 + (data[at++] - '0');
    return true;
}

// The whole X screen as ImageMagick's import sees it, parsed from binary PPM.
bool TakeScreenshot(Shot& shot) {
    FILE* pipe = popen("import -window root -depth 8 ppm:- 2>/dev/null", "r");
    if (!pipe)
        return false;
    std::string data;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        data.append(buffer, got);
    pclose(pipe);
    if (data.size() < 2 || data[0] != 'P' || data[1] != '6')
        return false;
    size_t at = 2;
    int maxval = 0;
    if (!ReadHeaderNumber(data, at, shot.width) || !ReadHeaderNumber(data, at, shot.height) ||
        !ReadHeaderNumber(data, at, maxval) || maxval != 255)
        return false;
    ++at; // the single blank after the header
    const size_t bytes = static_cast<size_t>(shot.width) * shot.height * 3;
    if (data.size() < at + bytes)
        return false;
    shot.rgb.assign(data.begin() + at, data.begin() + at + bytes);
    return true;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF,
                   kYellow = 0xFFFF00, kMagenta = 0xFF00FF, kGrey = 0x404040;

// Quadrants, a centre block and a corner block at the last column and row.
void DrawTestCard() {
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    LockBackBuffer(&width, &height, &pixels, &dirty);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 600);
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            uint32_t c = x < 400 ? (y < 300 ? kRed : kBlue) : (y < 300 ? kGreen : kWhite);
            if (x >= 300 && x < 500 && y >= 225 && y < 375)
                c = kYellow;
            if (x >= 784 && y >= 584)
                c = kMagenta;
            if (x < 4 || y < 4)
                c = kGrey;
            pixels[y * 800 + x] = 0xFF000000u | c;
        }
    UnlockBackBuffer();
    AddDirtyRect(0, 0, 800, 600);
}

struct Probe {
    int x, y;
    uint32_t colour;
};

const Probe kProbes[] = {{200, 150, kRed},     {600, 150, kGreen},  {200, 450, kBlue},
                         {600, 450, kWhite},   {400, 300, kYellow}, {792, 592, kMagenta},
                         {799, 599, kMagenta}, {1, 1, kGrey},       {100, 290, kRed}};

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 12 || d < -12)
            return false;
    }
    return true;
}

void Pump() {
    plat::Message message{};
    while (plat::GetMessageTimeout(&message, 0) == 1)
        plat::DispatchMessage(message);
}

intptr_t TestProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}

// Takes a screenshot and lists in failure the probes, mapped into a picture of view size at
// (left, top) of the window, that show another colour. False when no screenshot was taken.
template <size_t N>
bool MissedProbes(plat::Window* host, int left, int top, int view_width, int view_height,
                  const Probe (&probes)[N], std::string& failure) {
    plat::Rect rect{};
    plat::GetWindowRect(host, &rect);
    Shot shot;
    if (!TakeScreenshot(shot))
        return false;
    failure.clear();
    for (const Probe& p : probes) {
        const int x = rect.left + left + static_cast<int>(p.x * view_width / 800.0);
        const int y = rect.top + top + static_cast<int>(p.y * view_height / 600.0);
        const uint32_t got = shot.At(x, y);
        if (!Near(got, p.colour)) {
            char line[128];
            std::snprintf(line, sizeof line, " (%d,%d)->(%d,%d) got %06X want %06X", p.x, p.y, x, y,
                          got, p.colour);
            failure += line;
        }
    }
    return true;
}

// Presents the card and reads it back at the probes mapped into a picture of view size at
// (left, top) of the window; retries while the X server catches up.
void ExpectCardAt(plat::Window* host, int left, int top, int view_width, int view_height,
                  const char* what) {
    DrawTestCard();
    PresentFrame();
    ASSERT_EQ(plat::WaitPresented(host, plat::RefreshPresenter(host), 5000), 1) << what;
    std::string failure;
    for (int attempt = 0; attempt < 30; ++attempt) {
        Pump();
        ASSERT_TRUE(MissedProbes(host, left, top, view_width, view_height, kProbes, failure))
            << "import -window root failed";
        if (failure.empty())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        plat::WaitPresented(host, plat::RefreshPresenter(host), 2000);
    }
    ADD_FAILURE() << what << ":" << failure;
}

// The X window of that title below the given one, 0 when there is none.
::Window FindXWindow(Display* display, ::Window under, const char* title) {
    char* name = nullptr;
    if (XFetchName(display, under, &name) && name) {
        const bool same = std::string(name) == title;
        XFree(name);
        if (same)
            return under;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i)
            found = FindXWindow(display, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

// Paints a rectangle straight onto the window through the X server, behind the presenter's back:
// it stays on the window until the presenter sends that part of the window again.
bool PaintOntoTheWindow(const char* title, int x, int y, int w, int h, uint32_t colour) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const ::Window window = FindXWindow(display, DefaultRootWindow(display), title);
    if (window) {
        GC gc = XCreateGC(display, window, 0, nullptr);
        XSetForeground(display, gc, colour);
        XFillRectangle(display, window, gc, x, y, static_cast<unsigned>(w),
                       static_cast<unsigned>(h));
        XFreeGC(display, gc);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return window != 0;
}

class DisplayWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!std::getenv("DISPLAY"))
            return;
        ASSERT_EQ(plat::InitWindowing(), 1);
        host_ = plat::CreateHostWindow("display test", 800, 600, TestProc);
        ASSERT_NE(host_, nullptr);
        plat::SetWindowPosition(host_, 0, 0);
        plat::ShowWindow(host_, 1);
        int desktop_w = 0, desktop_h = 0, refresh = 0;
        ASSERT_EQ(plat::GetDesktopMode(&desktop_w, &desktop_h, &refresh), 1);
        WindowState.GameWindow = host_;
        WindowState.Viewport = ComputeViewport(desktop_w, desktop_h);
        WindowState.WindowsCreated = 1;
        Core.ScaledFullScreen = 0;
        ASSERT_EQ(InitScreen(), 1);
    }
    static void TearDownTestSuite() {
        ReleaseScreen();
        WindowState.WindowsCreated = 0;
    }
    void SetUp() override {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X server (the test command runs under xvfb-run)";
        ASSERT_EQ(Screen().ready, 1);
    }

    static void PlaceWindow(int width, int height) {
        plat::SetClientSize(host_, width, height);
        plat::SetWindowPosition(host_, 0, 0);
        plat::ActivateWindow(host_);
        Pump();
    }

    static void ExpectCard(int view_width, int view_height, const char* what) {
        ExpectCardAt(host_, 0, 0, view_width, view_height, what);
    }

    static plat::Window* host_;
};

plat::Window* DisplayWindowTest::host_ = nullptr;

TEST_F(DisplayWindowTest, StartsBlackThenShowsTheCardUnscaled) {
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentBitBlt);
    for (int i = 0; i < 800 * 600; ++i)
        ASSERT_EQ(Screen().back_buffer->pixels[i], 0u);
    PlaceWindow(800, 600);
    ExpectCard(800, 600, "unscaled copy");
}

// A present in a window sends its rectangle and nothing else: what was on the window outside it
// stays as it was.
TEST_F(DisplayWindowTest, APresentSendsOnlyItsRectangleToTheWindow) {
    PlaceWindow(800, 600);
    ExpectCard(800, 600, "the card first");
    ASSERT_TRUE(PaintOntoTheWindow("display test", 150, 100, 60, 60, kYellow));
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    LockBackBuffer(&width, &height, &pixels, nullptr);
    for (int y = 420; y < 460; ++y)
        for (int x = 520; x < 560; ++x)
            pixels[y * 800 + x] = 0xFF000000u | kMagenta;
    UnlockBackBuffer();
    AddDirtyRect(520, 420, 40, 40);
    const uint64_t shown = plat::PresentedSequence(host_);
    PresentFrame();
    ASSERT_EQ(plat::WaitPresented(host_, shown + 1, 5000), 1);
    const Probe probes[] = {{180, 130, kYellow}, {540, 440, kMagenta}, {600, 150, kGreen},
                            {200, 450, kBlue},   {300, 130, kRed},     {540, 470, kWhite}};
    std::string failure;
    for (int attempt = 0; attempt < 30; ++attempt) {
        ASSERT_TRUE(MissedProbes(host_, 0, 0, 800, 600, probes, failure))
            << "import -window root failed";
        if (failure.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(failure.empty()) << failure;
}

struct ScaledCase {
    int method;
    ScreenPresentFn presenter;
    const char* name;
};

TEST_F(DisplayWindowTest, ScaledPresentersFillTheViewport) {
    int32_t vw = 0, vh = 0;
    ASSERT_EQ(ScreenViewportSize(&vw, &vh), 1);
    const ScaledCase cases[] = {{2, PresentScaledNearest, "nearest"},
                                {3, PresentScaledBilinear, "bilinear"},
                                {1, PresentDirect3D, "hardware"}};
    Core.ScaledFullScreen = 1;
    PlaceWindow(vw, vh);
    for (const ScaledCase& c : cases) {
        Core.ScalingMethod = c.method;
        if (c.method == 1 && !plat::PresenterCanScale(WindowState.GameWindow)) {
            // No hardware scaling here: the choice is refused and the previous presenter stays.
            std::printf("no hardware-scaling renderer on this display\n");
            const ScreenPresentFn before = Screen().slots.ScreenPresentSlot;
            EXPECT_EQ(SelectPresenter(1), 0);
            EXPECT_EQ(Core.HardwareScalingAvailable.load(), 0);
            EXPECT_EQ(Screen().slots.ScreenPresentSlot, before);
            continue;
        }
        ASSERT_EQ(SelectPresenter(1), 1) << c.name;
        EXPECT_EQ(Screen().slots.ScreenPresentSlot, c.presenter) << c.name;
        const int32_t w = c.method == 1 ? Screen().direct3d.back_buffer_width : vw;
        const int32_t h = c.method == 1 ? Screen().direct3d.back_buffer_height : vh;
        ExpectCard(w, h, c.name);
    }
    Core.ScaledFullScreen = 0;
    ASSERT_EQ(SelectPresenter(0), 1);
    EXPECT_EQ(Screen().direct3d.device, 0);
    PlaceWindow(800, 600);
    ExpectCard(800, 600, "back to the window");
}

TEST_F(DisplayWindowTest, FullScreenToggleBackRestoresTheWindowedPicture) {
    Core.ScaledFullScreen = 0;
    PlaceWindow(800, 600);
    ASSERT_EQ(SelectPresenter(1), 1);
    EXPECT_EQ(DirectDraw().exclusive, 1);
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentBitBlt);
    PresentFrame();
    Pump();
    // Entering again while exclusive does not switch the mode again.
    ASSERT_EQ(SelectPresenter(1), 1);
    EXPECT_EQ(DirectDraw().exclusive, 1);
    ASSERT_EQ(SelectPresenter(0), 1);
    EXPECT_EQ(DirectDraw().exclusive, 0);
    PlaceWindow(800, 600);
    ExpectCard(800, 600, "after the full-screen toggle");
}

// The program's own windows and full-screen switch: the scaled picture fills the viewport centred
// on the desktop, and leaving full screen brings the windowed picture back.
TEST(DisplayProgramWindows, ScaledFullScreenAndBackThroughTheWindowSwitch) {
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs an X server (the test command runs under xvfb-run)";
    ReleaseScreen(); // the suite above used a window of its own
    Core.Initialised = 1;
    ASSERT_EQ(plat::InitWindowing(), 1);
    ASSERT_EQ(InitWindows(), 1);
    ASSERT_EQ(InitScreen(), 1);
    plat::Window* game = WindowState.GameWindow;
    plat::SetWindowPosition(game, 0, 0);
    Pump();

    const int32_t dw = WindowState.DesktopMode.Width, dh = WindowState.DesktopMode.Height;
    const int32_t vw = WindowState.Viewport.right, vh = WindowState.Viewport.bottom;
    Core.ScaledFullScreen = 1;
    Core.ScalingMethod = 3;
    ASSERT_EQ(EnterFullScreen(), 1);
    Pump();
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentScaledBilinear);
    const plat::Rect content = plat::GetContentRect(game);
    EXPECT_EQ(content.left, (dw - vw) / 2);
    EXPECT_EQ(content.top, (dh - vh) / 2);
    // A bare X server has no window manager to make the window desktop-sized, so the scaled
    // picture itself is read back in the suite above (window at viewport size); here the switch
    // is followed there and back.
    ASSERT_NE(Screen().viewport_surface, nullptr);
    EXPECT_EQ(Screen().viewport_surface->width, vw);
    EXPECT_EQ(Screen().viewport_surface->height, vh);

    ASSERT_EQ(LeaveFullScreen(), 1);
    Core.ScaledFullScreen = 0;
    Pump();
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentBitBlt);
    ExpectCardAt(game, 0, 0, 800, 600, "windowed again");
    ReleaseScreen();
}

} // namespace
} // namespace q2
