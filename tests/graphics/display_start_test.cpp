// Starting and stopping the display on SDL's dummy video driver: the start's refusals, the black
// first picture, the window background colour from System.ini, and the presenter choice when the
// renderer cannot scale in hardware.
#include "core/engine.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/presenters.h"
#include "graphics/screen.h"
#include "platform/present.h"
#include "platform/window.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace q2 {
namespace {

intptr_t TestProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}

class DisplayStartTest : public ::testing::Test {
  protected:
    // One host window serves the whole suite. Its 800x600 client size equals the picture size, so
    // coordinates in the presenter tests are picture pixels.
    static void SetUpTestSuite() {
        ASSERT_EQ(plat::InitWindowing(), 1);
        host_ = plat::CreateHostWindow("display start", 800, 600, TestProc);
        ASSERT_NE(host_, nullptr);
    }
    // Sets up what InitScreen insists on: the windows flag and a viewport that is not empty. The
    // two Core scaling fields are reset because they are global and the presenter test changes
    // them.
    void SetUp() override {
        folder_ = folderGuard_.Make("display-start");
        std::filesystem::create_directories(folder_ / "system");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        WindowState.GameWindow = host_;
        WindowState.Viewport = plat::Rect{0, 0, 1280, 960};
        WindowState.WindowsCreated = 1;
        Core.ScaledFullScreen = 0;
        Core.ScalingMethod = 0;
    }
    void TearDown() override {
        // Runs after tests that never started the display or already released it, so releasing
        // with nothing held has to succeed.
        ReleaseScreen();
        WindowState.WindowsCreated = 0;
        std::filesystem::current_path(previous_);
    }
    void WriteIni(const std::string& text) {
        std::ofstream(folder_ / "system" / "System.ini", std::ios::binary) << text;
    }

    static plat::Window* host_;
    testsupport::TempFolder folderGuard_;
    std::filesystem::path folder_, previous_;
};

plat::Window* DisplayStartTest::host_ = nullptr;

TEST_F(DisplayStartTest, RefusedBeforeTheWindowsExist) {
    WindowState.WindowsCreated = 0;
    EXPECT_EQ(InitScreen(), 0);
    EXPECT_EQ(Screen().ready, 0);
    WindowState.WindowsCreated = 1;
    // The flag is set again before the viewport is emptied, so the second refusal can only come
    // from the viewport.
    WindowState.Viewport = plat::Rect{0, 0, 0, 0};
    EXPECT_EQ(InitScreen(), 0);
}

TEST_F(DisplayStartTest, StartsBlackWithTheWindowSlotsAndEmptyDirtyRect) {
    ASSERT_EQ(InitScreen(), 1);
    ScreenRecord& screen = Screen();
    EXPECT_EQ(screen.ready, 1);
    EXPECT_EQ(screen.slots.ScreenPresentSlot, PresentBitBlt);
    EXPECT_EQ(screen.slots.ScreenLockSlot, LockDibBackBuffer);
    EXPECT_EQ(screen.slots.ScreenClearSlot, ClearDibBackBuffer);
    EXPECT_EQ(screen.current_back_buffer, screen.back_buffer);
    EXPECT_EQ(DirtyRectIsEmpty(screen.dirty), 1);
    EXPECT_EQ(screen.drawn, 0);
    // The starting index selects the 16 ms entry, which the frame tables pair with 60 frames a
    // second.
    EXPECT_EQ(screen.FrameTimes[screen.FrameRateIndex], 16);
    // Scale is picture pixels per viewport pixel in 16.16 fixed point: 52428800 / 1280 = 40960, or
    // 0.625. The vertical value comes out the same, as both shapes are 4:3.
    EXPECT_EQ(screen.scale_x, (800 << 16) / 1280);
    EXPECT_EQ(screen.scale_y, (600 << 16) / 960);
    EXPECT_EQ(screen.viewport_surface->width, 1280);
    EXPECT_EQ(screen.viewport_surface->height, 960);
    EXPECT_EQ(screen.menu_strip, nullptr); // no SubWindow, no strip surface
    EXPECT_EQ(screen.background_colour, 0u);
    for (int i = 0; i < 800 * 600; ++i)
        ASSERT_EQ(screen.back_buffer->pixels[i], 0u);
    EXPECT_EQ(ReleaseScreen(), 1);
    EXPECT_EQ(Screen().ready, 0);
    EXPECT_EQ(Screen().back_buffer, nullptr);
    EXPECT_EQ(ReleaseScreen(), 1); // nothing left to release
}

// The digits after # are read as one number with red highest, so #102030 becomes 0x102030 without
// a byte swap. The title line checks that other keys in the section are passed over.
TEST_F(DisplayStartTest, BackgroundColourFromTheWindowSection) {
    // [ウィンドウ] in Shift-JIS; another section's bgcolor does not count.
    WriteIni("[other]\r\nbgcolor=#FFFFFF\r\n[\x83\x45\x83\x42\x83\x93\x83\x68\x83\x45]\r\n"
             "title=x\r\nbgcolor=#102030\r\n");
    ASSERT_EQ(InitScreen(), 1);
    EXPECT_EQ(Screen().background_colour, 0x102030u);
}

// The lock hands out pointers into the live screen record, not copies. It also sets drawn, without
// which PresentFrame would present nothing.
TEST_F(DisplayStartTest, LockHandsOutTheBackBufferAndSetsDrawn) {
    ASSERT_EQ(InitScreen(), 1);
    int32_t w = 0, h = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    LockBackBuffer(&w, &h, &pixels, &dirty);
    UnlockBackBuffer();
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_EQ(pixels, Screen().back_buffer->pixels);
    EXPECT_EQ(dirty, &Screen().dirty);
    EXPECT_EQ(Screen().drawn, 1);
}

TEST_F(DisplayStartTest, NoHardwareScalingOnASoftwareRenderer) {
    ASSERT_EQ(InitScreen(), 1);
    EXPECT_EQ(plat::PresenterCanScale(host_), 0);
    EXPECT_EQ(Core.HardwareScalingAvailable.load(), 0);
    EXPECT_EQ(Screen().direct3d.device, 0);

    // Each step starts from the slots the previous one left, so the order matters: the refusal of
    // method 1 only shows that the old presenter stays because method 2 was chosen first.
    Core.ScaledFullScreen = 1;
    Core.ScalingMethod = 2;
    ASSERT_EQ(SelectPresenter(1), 1);
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentScaledNearest);
    // The hardware presenter cannot be had: refused, and the nearest presenter stays.
    Core.ScalingMethod = 1;
    EXPECT_EQ(SelectPresenter(1), 0);
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentScaledNearest);
    Core.ScalingMethod = 3;
    ASSERT_EQ(SelectPresenter(1), 1);
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentScaledBilinear);
    Core.ScalingMethod = 7; // unknown method: the unscaled copy
    ASSERT_EQ(SelectPresenter(1), 1);
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentBitBlt);
    ASSERT_EQ(SelectPresenter(0), 1);
    EXPECT_EQ(Screen().slots.ScreenPresentSlot, PresentBitBlt);
    EXPECT_EQ(Screen().slots.ScreenLockSlot, LockDibBackBuffer);
}

TEST_F(DisplayStartTest, PresentsReachThePresenterThread) {
    ASSERT_EQ(InitScreen(), 1);
    int32_t w, h;
    uint32_t* pixels = nullptr;
    // The dirty pointer is optional; the changed area is reported through AddDirtyRect instead.
    // Lock, draw, unlock, add the rectangle, then present is the order a frame needs.
    LockBackBuffer(&w, &h, &pixels, nullptr);
    pixels[0] = 0xFFFFFFFF;
    UnlockBackBuffer();
    AddDirtyRect(0, 0, 1, 1);
    // Presents go through without waiting; the frame reaches the screen soon after.
    const uint64_t before = plat::RefreshPresenter(host_);
    // The sequence number was read before this call, so waiting for before + 1 needs a further
    // presentation, not an earlier one.
    PresentFrame();
    EXPECT_EQ(plat::WaitPresented(host_, before + 1, 5000), 1);
    // A rectangle at the very edge is clipped by the layer, not refused.
    EXPECT_GT(plat::PresentRect(host_, pixels, 800, 600, 3200, 799, 599, 2, 2), 0u);
    // Column 800 is one past the last, and the next rectangle ends at -5, so neither leaves a
    // pixel and 0 comes back. The 2x2 one at 799,599 kept a single pixel.
    EXPECT_EQ(plat::PresentRect(host_, pixels, 800, 600, 3200, 800, 0, 5, 5), 0u);
    EXPECT_EQ(plat::PresentRect(host_, pixels, 800, 600, 3200, -10, -10, 5, 5), 0u);
}

TEST_F(DisplayStartTest, SnapshotIsTakenOnACleanedBufferAndRefreshedInPlace) {
    ASSERT_EQ(InitScreen(), 1);
    ScreenRecord& screen = Screen();
    // Filled with white first, so that the zero count below proves the capture cleared the buffer
    // rather than finding it black.
    std::fill(screen.back_buffer->pixels, screen.back_buffer->pixels + 800 * 600, 0xFFFFFFFFu);
    ASSERT_EQ(CaptureScreenSnapshot(), 1);
    Image* first = screen.ScreenSnapshot;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 800);
    EXPECT_EQ(first->height, 600);
    EXPECT_EQ(std::count(screen.back_buffer->pixels, screen.back_buffer->pixels + 800 * 600, 0u),
              800 * 600);
    // A second capture reuses the same Image, so a pointer to the snapshot stays valid across
    // captures.
    ASSERT_EQ(CaptureScreenSnapshot(), 1);
    EXPECT_EQ(screen.ScreenSnapshot, first);
}

TEST_F(DisplayStartTest, AnExposedWindowIsDrawnAgainWithoutAPresent) {
    ASSERT_EQ(InitScreen(), 1);
    // Read before the expose is injected; nothing is locked or presented by the test, so the
    // higher number has to come from the redraw.
    const uint64_t shown = plat::PresentedSequence(host_);
    ASSERT_EQ(plat::InjectExpose(host_), 1);
    EXPECT_EQ(plat::WaitPresented(host_, shown + 1, 5000), 1);
}

} // namespace
} // namespace q2
