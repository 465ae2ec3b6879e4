#pragma once
// The program's windows: the backdrop, the game window and (with the menu strip) the
// SubWindow, their device contexts and geometry, and the full-screen switch.
//
// On the platform layer the game window is the one real window (800x600 client area, 630 high
// with the menu strip); the SubWindow is the 460x30 strip under the game area inside it; the
// backdrop has no surface of its own and stands for the black surround in scaled full screen,
// where the game area is the viewport centred on the desktop.
#include <atomic>
#include <cstdint>

#include "platform/window.h"

namespace q2 {

inline constexpr int GameClientWidth = 800;
inline constexpr int GameClientHeight = 600;
inline constexpr int SubWindowWidth = 460;
inline constexpr int SubWindowHeight = 30;
inline constexpr int BackdropStartWidth = 320;
inline constexpr int BackdropStartHeight = 240;

struct DisplayModeRecord {
    int32_t Width;
    int32_t Height;
    int32_t RefreshRate; // 0 when the system does not say
};

// The window state. Flags that other threads read are atomic words.
struct WindowRecord {
    std::atomic<int32_t> Initialised{0};
    std::atomic<int32_t> WindowsCreated{0};
    char ClassName[256] = {}; // Shift-JIS, string 109
    char Title[256] = {};     // Shift-JIS: System.ini ウィンドウ title, else string 103
    plat::Window* BackdropWindow = nullptr;
    plat::Window* GameWindow = nullptr;
    plat::Window* SubWindow = nullptr;
    plat::AcceleratorTable* Accelerators = nullptr;
    plat::DeviceContext* GameDc = nullptr;
    plat::DeviceContext* SubWindowDc = nullptr;
    std::atomic<int32_t> FullScreen{0};
    plat::Rect Viewport = {}; // the largest 4:3 area on the desktop; left and top 0
    DisplayModeRecord DesktopMode = {};
};

// The one window record of the run.
extern WindowRecord WindowState;

// Start-up step: zeroes the record, reads the class name and title, makes the windows.
// 1 on success, 0 when a window, device context or class cannot be made.
int InitWindows();
int CreateBackdropWindow();
int CreateGameWindow();
int CreateSubWindow();
// Window classes are the procedures and icons windows are made with; registering one that
// exists already succeeds.
int RegisterBackdropClass();
int RegisterGameClass();
int RegisterSubWindowClass();
// The class's procedure, null for a class not registered.
plat::WindowProc WindowClassProc(const char* className);

int ReadDesktopMode(DisplayModeRecord* mode);
// The viewport for a desktop size: height h = desktop height, or desktop width x 0.75 when
// that is smaller; width = h x 4/3 rounded.
plat::Rect ComputeViewport(int32_t desktopWidth, int32_t desktopHeight);
// Reference null is the desktop.
int CentreWindowOn(plat::Window* reference, plat::Window* window);
int PlaceWindowBelow(plat::Window* reference, plat::Window* window);

// The full-screen switch (UI thread, inside the dispatch of its command).
int EnterFullScreen();
int LeaveFullScreen();
plat::Rect* GetViewportRect(plat::Rect* out);

// Shutdown step: releases the device contexts and zeroes the record.
int ReleaseWindowDcs();

} // namespace q2
