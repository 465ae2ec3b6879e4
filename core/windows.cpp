/*
 * Creates the program's windows, keeps their handles and geometry in the one WindowState record,
 * and moves the game window between windowed and full-screen layout. InitWindows clears the
 * record, reads the class name and title, then has CreateGameWindow make the backdrop, the game
 * window and the optional strip in that order, as each later one is owned by the one before. A
 * window's procedure is looked up by class name in a small table, so its class is registered
 * first. Centring and the viewport work from the desktop size read at creation.
 */
#include "core/windows.h"

#include <cstring>
#include <string>

#include "core/control_bar.h"
#include "core/engine.h"
#include "core/file_object.h"
#include "core/string_table.h"
#include "core/system_settings.h"
#include "core/system_variable_names.h"
#include "core/text_helpers.h"
#include "core/window_procs.h"
#include "graphics/presenters.h"
#include "platform/sjis.h"
#include "scripting/script_variable.h"

namespace q2 {

WindowRecord WindowState;

namespace {

constexpr const char* BackdropClassName = "QuillmarkSystem2.0";
constexpr const char* SubWindowClassName = "SubWindow";
constexpr int IconResource = 107;
constexpr int SmallSubWindowIconResource = 108;

struct WindowClass {
    char Name[256];
    plat::WindowProc Procedure;
    int Icon;
    int SmallIcon;
};

// Entries are added and never removed, so this bounds the distinct names of the whole run; three
// callers register one name each.
constexpr int WindowClassCapacity = 8;
WindowClass g_classes[WindowClassCapacity];
int g_class_count = 0;

int register_window_class(const char* name, plat::WindowProc proc, int icon, int smallIcon) {
    if (!name || !name[0])
        return 0;
    // The first registration wins: a repeated name reports success but keeps its old procedure and
    // icons.
    for (int i = 0; i < g_class_count; ++i)
        if (std::strcmp(g_classes[i].Name, name) == 0)
            return 1;
    const size_t length = std::strlen(name);
    if (g_class_count == WindowClassCapacity || length >= sizeof g_classes[0].Name)
        return 0; // a name that does not fit is refused, never cut into another
    WindowClass& c = g_classes[g_class_count++];
    std::memcpy(c.Name, name, length + 1);
    c.Procedure = proc;
    c.Icon = icon;
    c.SmallIcon = smallIcon;
    return 1;
}

// Only forgets the handles and releases nothing, so ReleaseWindowDcs gives the contexts back
// before calling it. The fields are set one by one because the atomic flags rule out assigning a
// fresh record.
void reset_window_record() {
    WindowRecord& w = WindowState;
    w.Initialised = 0;
    w.WindowsCreated = 0;
    std::memset(w.ClassName, 0, sizeof w.ClassName);
    std::memset(w.Title, 0, sizeof w.Title);
    w.BackdropWindow = nullptr;
    w.GameWindow = nullptr;
    w.SubWindow = nullptr;
    w.Accelerators = nullptr;
    w.GameDc = nullptr;
    w.SubWindowDc = nullptr;
    w.FullScreen = 0;
    w.Viewport = plat::Rect{0, 0, 0, 0};
    w.DesktopMode = DisplayModeRecord{0, 0, 0};
}

std::string title_utf8() {
    return plat::SjisToUtf8(WindowState.Title);
}

// 600 rows, or 630 with the strip. Creation and LeaveFullScreen both take the height from here, so
// the two agree.
int game_client_height_with_strip() {
    return GameClientHeight + (MenuStripEnabled() ? SubWindowHeight : 0);
}

// The size the window takes on the desktop.
void window_size(plat::Window* window, int* width, int* height) {
    plat::Rect r{};
    plat::GetWindowRect(window, &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

} // namespace

plat::WindowProc WindowClassProc(const char* className) {
    if (!className)
        return nullptr;
    for (int i = 0; i < g_class_count; ++i)
        if (std::strcmp(g_classes[i].Name, className) == 0)
            return g_classes[i].Procedure;
    return nullptr;
}

int RegisterBackdropClass() {
    return register_window_class(BackdropClassName, BackdropWindowProc, IconResource, IconResource);
}

// Needs the class name that InitWindows loads; an empty one is refused, and CreateGameWindow then
// fails.
int RegisterGameClass() {
    return register_window_class(WindowState.ClassName, GameWindowThunk, IconResource,
                                 IconResource);
}

int RegisterSubWindowClass() {
    return register_window_class(SubWindowClassName, SubWindowThunk, IconResource,
                                 SmallSubWindowIconResource);
}

int InitWindows() {
    // Comes first, because it would wipe the class name and title stored below.
    reset_window_record();
    LoadResourceString(WindowState.ClassName, sizeof WindowState.ClassName, StringWindowClassName);

    FileObject ini;
    char value[IniValueLimit] = {};
    int titled = 0;
    // Each step runs only if the one before it succeeded. Whichever fails, titled stays 0 and the
    // resource string is used instead.
    if (OpenFileObject(&ini, SystemIniPath) && ini.FileOpLoad(&ini) && ini.DataBuffer &&
        ReadIniValue(ini.DataBuffer, IniSectionWindow, "title", value, sizeof value, IniText)) {
        CopySjisCut(WindowState.Title, sizeof WindowState.Title, value);
        titled = 1;
    }
    ReleaseFileObject(&ini);
    if (!titled)
        LoadResourceString(WindowState.Title, sizeof WindowState.Title, StringProductTitle);

    InstallUiWakeHook();
    if (!CreateGameWindow())
        return 0;
    plat::ActivateWindow(WindowState.GameWindow);
    WindowState.WindowsCreated = 1;
    // Set only after window creation has succeeded; ReleaseWindowDcs does nothing while it is 0.
    WindowState.Initialised = 1;
    return 1;
}

int CreateBackdropWindow() {
    if (!RegisterBackdropClass())
        return 0;
    plat::Window* backdrop =
        plat::CreateVirtualWindow(plat::Rect{0, 0, BackdropStartWidth, BackdropStartHeight},
                                  WindowClassProc(BackdropClassName));
    if (!backdrop)
        return 0;
    WindowState.BackdropWindow = backdrop;
    CentreWindowOn(nullptr, backdrop);
    plat::ShowWindow(backdrop, 1);
    return 1;
}

int CreateGameWindow() {
    if (!Core.Initialised.load())
        return 0;
    if (!plat::InitWindowing())
        return 0;
    // Must come before the windows are made: centring them on the desktop and computing the
    // viewport both use this size.
    if (!ReadDesktopMode(&WindowState.DesktopMode))
        return 0;
    if (!CreateBackdropWindow() || !RegisterGameClass())
        return 0;
    std::string title = title_utf8();
    plat::Window* game =
        plat::CreateHostWindow(title.c_str(), GameClientWidth, game_client_height_with_strip(),
                               WindowClassProc(WindowState.ClassName));
    if (!game)
        return 0;
    WindowState.GameWindow = game;
    plat::SetWindowOwner(game, WindowState.BackdropWindow);
    // The game area is the top 600 rows; with the strip on, the 30 rows below stay free for it.
    plat::SetContentRect(game, plat::Rect{0, 0, GameClientWidth, GameClientHeight});
    WindowState.GameDc = plat::GetWindowDc(game);
    if (!WindowState.GameDc)
        return 0;
    WindowState.Accelerators = LoadAcceleratorTable132();
    CentreWindowOn(nullptr, game);
    plat::ShowWindow(game, 1);
    // Kept for EnterFullScreen, which centres it on the same stored desktop size.
    WindowState.Viewport =
        ComputeViewport(WindowState.DesktopMode.Width, WindowState.DesktopMode.Height);
    if (MenuStripEnabled() && !CreateSubWindow())
        return 0;
    plat::ActivateWindow(game);
    return 1;
}

int CreateSubWindow() {
    if (!RegisterSubWindowClass() || !WindowState.GameWindow)
        return 0;
    // Made at the left edge under the game area. PlaceWindowBelow then centres it, at left (800 -
    // 460) / 2 = 170 and top 600.
    plat::Window* sub = plat::CreateRegionWindow(
        WindowState.GameWindow,
        plat::Rect{0, GameClientHeight, SubWindowWidth, GameClientHeight + SubWindowHeight},
        WindowClassProc(SubWindowClassName));
    if (!sub)
        return 0;
    WindowState.SubWindow = sub;
    plat::SetWindowOwner(sub, WindowState.GameWindow);
    WindowState.SubWindowDc = plat::GetWindowDc(sub);
    if (!WindowState.SubWindowDc)
        return 0;
    PlaceWindowBelow(WindowState.GameWindow, sub);
    plat::ShowWindow(sub, 1);
    return 1;
}

int ReadDesktopMode(DisplayModeRecord* mode) {
    if (!mode)
        return 0;
    // Read into locals so that a failed query leaves the caller's record as it was.
    int w = 0, h = 0, refresh = 0;
    if (!plat::GetDesktopMode(&w, &h, &refresh))
        return 0;
    mode->Width = w;
    mode->Height = h;
    mode->RefreshRate = refresh;
    return 1;
}

plat::Rect ComputeViewport(int32_t desktopWidth, int32_t desktopHeight) {
    int32_t h = desktopHeight;
    int32_t fromWidth = static_cast<int32_t>(desktopWidth * 0.75);
    if (fromWidth < h)
        h = fromWidth;
    int32_t w = static_cast<int32_t>(h * 1.3333333 + 0.5);
    return plat::Rect{0, 0, w, h};
}

// Also shows the window, and counts a null window as success. An 800x630 window on a 1920x1080
// desktop goes to (1920 - 800) / 2 = 560 and (1080 - 630) / 2 = 225.
int CentreWindowOn(plat::Window* reference, plat::Window* window) {
    if (!window)
        return 1;
    plat::Rect ref{0, 0, WindowState.DesktopMode.Width, WindowState.DesktopMode.Height};
    if (reference)
        plat::GetWindowRect(reference, &ref);
    int w, h;
    window_size(window, &w, &h);
    plat::SetWindowPosition(window, (ref.right - w) / 2, (ref.bottom - h) / 2);
    plat::ShowWindow(window, 1);
    return 1;
}

int PlaceWindowBelow(plat::Window* reference, plat::Window* window) {
    if (!reference || !window)
        return 1;
    int w, h;
    plat::GetClientSize(window, &w, &h);
    // The non-null test keeps two windows that both lack a surface from counting as sharing one.
    // Inside a shared surface the position comes from the reference's content rectangle, otherwise
    // from its window rectangle.
    if (plat::SdlWindowOf(window) && plat::SdlWindowOf(window) == plat::SdlWindowOf(reference) &&
        window != reference) {
        // A strip inside the same surface: under the game area, centred.
        plat::Rect content = plat::GetContentRect(reference);
        int left = content.left + ((content.right - content.left) - w) / 2;
        plat::SetWindowPosition(window, left, content.bottom);
    } else {
        plat::Rect ref{};
        plat::GetWindowRect(reference, &ref);
        plat::SetWindowPosition(window, ref.left + ((ref.right - ref.left) - w) / 2, ref.bottom);
    }
    plat::ShowWindow(window, 1);
    return 1;
}

// The geometry changes only when ScaledFullScreen is set; otherwise just the presenter, the flag
// and the script variable switch over. The backdrop is sized to the desktop before it becomes the
// game window's surround.
int EnterFullScreen() {
    WindowRecord& ws = WindowState;
    ws.FullScreen = 1;
    if (Core.ScaledFullScreen.load()) {
        const int32_t dw = ws.DesktopMode.Width;
        const int32_t dh = ws.DesktopMode.Height;
        const int32_t vw = ws.Viewport.right - ws.Viewport.left;
        const int32_t vh = ws.Viewport.bottom - ws.Viewport.top;
        plat::SetWindowPosition(ws.BackdropWindow, 0, 0);
        plat::SetClientSize(ws.BackdropWindow, dw, dh);
        plat::ShowWindow(ws.BackdropWindow, 1);
        plat::SetFullScreen(ws.GameWindow, 1);
        // Splits the spare desktop evenly: a 1440x1080 viewport on 1920x1080 starts at left 240,
        // top 0.
        const int32_t left = (dw - vw) / 2;
        const int32_t top = (dh - vh) / 2;
        plat::SetContentRect(ws.GameWindow, plat::Rect{left, top, left + vw, top + vh});
        plat::SetSurroundWindow(ws.GameWindow, ws.BackdropWindow);
        plat::ShowWindow(ws.GameWindow, 1);
        // The strip stays where it was, under the top-most backdrop: it takes no input there.
        if (ws.SubWindow)
            plat::ShowWindow(ws.SubWindow, 0);
    }
    SelectPresenter(1);
    plat::ShowWindow(ws.GameWindow, 1);
    plat::ActivateWindow(ws.GameWindow);
    SetNumberVariable(WindowFullName, 1);
    return 1;
}

// Restores the windowed layout without asking whether EnterFullScreen took the scaled path, so it
// does not depend on that setting still being the same.
int LeaveFullScreen() {
    WindowRecord& ws = WindowState;
    SelectPresenter(0);
    plat::SetFullScreen(ws.GameWindow, 0);
    plat::SetSurroundWindow(ws.GameWindow, nullptr);
    plat::SetContentRect(ws.GameWindow, plat::Rect{0, 0, GameClientWidth, GameClientHeight});
    plat::SetClientSize(ws.GameWindow, GameClientWidth, game_client_height_with_strip());
    if (ws.SubWindow)
        plat::ShowWindow(ws.SubWindow, 1);
    plat::SetClientSize(ws.BackdropWindow, GameClientWidth, GameClientHeight);
    plat::SetWindowPosition(ws.BackdropWindow, 0, 0);
    plat::ShowWindow(ws.BackdropWindow, 1);
    ws.FullScreen = 0;
    // Centring reads each window's current size, so it has to follow the resizing above.
    CentreWindowOn(nullptr, ws.BackdropWindow);
    CentreWindowOn(nullptr, ws.GameWindow);
    plat::ShowWindow(ws.GameWindow, 1);
    plat::ActivateWindow(ws.GameWindow);
    SetNumberVariable(WindowFullName, 0);
    return 1;
}

plat::Rect* GetViewportRect(plat::Rect* out) {
    if (out)
        *out = WindowState.Viewport;
    return out;
}

int ReleaseWindowDcs() {
    if (!WindowState.Initialised.load())
        return 1;
    // The handles are read from the record, so the contexts go back before it is cleared. Clearing
    // also zeroes Initialised, which makes a second call do nothing.
    if (WindowState.GameWindow && WindowState.GameDc)
        plat::ReleaseWindowDc(WindowState.GameWindow, WindowState.GameDc);
    if (WindowState.SubWindow && WindowState.SubWindowDc)
        plat::ReleaseWindowDc(WindowState.SubWindow, WindowState.SubWindowDc);
    reset_window_record();
    return 1;
}

} // namespace q2
