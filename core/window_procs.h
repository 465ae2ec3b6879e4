#pragma once
// The window procedures: the game window's procedure is switched by the window mode (or
// replaced by another subsystem's own), the SubWindow's likewise; the handlers turn keys,
// clicks, the wheel, the accelerator commands and the close request into engine actions.
//
// Every dispatched message runs under WindowLock (lock 8, DispatchWindowMessage); handlers
// that reach the scene take SceneLock (lock 4) inside it, never the other way round.
#include <atomic>
#include <cstdint>

#include "platform/window.h"

namespace q2 {

enum WindowModeValue : int32_t {
    WindowModeIdle = 0, // any value but the three below
    WindowModeStartup = 1,
    WindowModeGame = 3,
    WindowModeMovie = 4,
};

// Accelerator commands (table 132).
enum AppCommand : uint16_t {
    CmdQuit = 0x8005,
    CmdAutoMode = 0x8009,
    CmdBackSelect = 0x800A,
    CmdHideText = 0x800B,
    CmdBacklog = 0x800C,
    CmdSaveScreen = 0x800D,
    CmdLoadScreen = 0x800E,
    CmdConfigScreen = 0x800F,
    CmdFullScreen = 0x8010,
    CmdResetScreen = 0x801F,
    CmdCtrlEntry = 0x802D, // never matches: a Ctrl press holds Ctrl itself
    CmdMenuScreen = 0x8031,
};
inline constexpr uint16_t FirstAppCommand = 0x8005;
inline constexpr uint16_t LastAppCommand = 0x8031;

// Private messages of the game window.
inline constexpr uint32_t MsgShowCursor = 1037;
inline constexpr uint32_t MsgHideCursor = 1038;
inline constexpr uint32_t MsgEnterScaledFullScreen = 1039;
inline constexpr uint32_t MsgReapplyFullScreen = 1040;

// Accelerator table 132: keys without modifiers and their commands.
inline constexpr int AcceleratorTable132Size = 12;

// The area the backlog's rows are drawn in, a one-line scroll's shifted rows included.
inline constexpr int32_t BacklogRowsAreaX = 60;
inline constexpr int32_t BacklogRowsAreaY = 37;
inline constexpr int32_t BacklogRowsAreaWidth = 429;
inline constexpr int32_t BacklogRowsAreaHeight = 516;
// Marks that area to be drawn again (the rows changed or went).
void InvalidateBacklogRows();
extern const plat::AcceleratorEntry AcceleratorTable132[AcceleratorTable132Size];
// The table as the platform layer uses it, made once.
plat::AcceleratorTable* LoadAcceleratorTable132();

// Start-up step: clears both procedures, then WindowModeStartup. 1.
int InitWindowProcs();
// Switches the procedures under WindowLock, so never while a message is being dispatched. 1.
int SetWindowMode(int32_t mode);
// The same switch without WindowLock, for the two callers that hold SceneLock (the window
// movie on its script thread, the end of a typing round inside a frame).
int SetWindowModeWithoutLock(int32_t mode);
// Installs any procedure as the game window's, under WindowLock. 0 for null, else 1.
int SetCustomWindowProc(plat::WindowProc proc);
plat::WindowProc CurrentGameWindowProc();
plat::WindowProc CurrentSubWindowProc();

// The body of one message-pump step after the message was taken: WindowLock, the accelerator
// table of the game window, else translate and dispatch. The lock is not taken once quitting.
void DispatchWindowMessage(const plat::Message& message);

// Installs the engine's UI wake-up (a MsgWake posted to the UI thread) into WakeUiThread.
void InstallUiWakeHook();

// Ctrl held down. The X server does not repeat the Control key, so a held Ctrl gives one key
// press; the pump repeats it as a held key repeats: from HeldCtrlRepeatDelayMs after the press,
// every HeldCtrlRepeatMs, until the key is let go.
inline constexpr uint32_t HeldCtrlRepeatDelayMs = 500;
inline constexpr uint32_t HeldCtrlRepeatMs = 33;
// How long the UI thread may wait for its next message before RepeatHeldCtrl is due
// (plat::kInfinite while Ctrl is up).
uint32_t HeldCtrlWaitLimit();
// When the repeat is due, under WindowLock and while the game procedure is the window's: skip
// starts again wherever a Ctrl press would start it (read text, the menu may open, no system
// screen). UI thread.
void RepeatHeldCtrl();

intptr_t BackdropWindowProc(plat::Window* window, uint32_t message, uint64_t wparam,
                            int64_t lparam);
intptr_t GameWindowThunk(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam);
intptr_t SubWindowThunk(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam);
intptr_t IdleWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam);
intptr_t StartupWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam);
intptr_t GameWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam);
intptr_t MovieWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam);

// Handlers; each returns 0 unless it passes the message on.
intptr_t HandleCreate(plat::Window* window);
intptr_t HandlePaint(plat::Window* window);
intptr_t HandleAppCommand(uint16_t command);
intptr_t HandleKeyDown(plat::Window* window, uint64_t key, int64_t lparam);
intptr_t HandleKeyUp(plat::Window* window, uint64_t key, int64_t lparam);
intptr_t HandleClose();
intptr_t ConfirmMovieStop();
intptr_t ConfirmMovieQuit();
// up: the wheel turned away from the user (a positive delta).
intptr_t HandleWheel(int up);
intptr_t HandleRightButtonDown();
// The left button and the pointer: lparam is the message's point.
intptr_t HandleLeftButtonDown(plat::Window* window, int64_t lparam);
intptr_t HandleLeftButtonUp(plat::Window* window, int64_t lparam);
intptr_t HandleMouseMove(plat::Window* window, uint64_t buttonFlags, int64_t lparam);
intptr_t HandleSetCursor();
intptr_t HandleMove();

} // namespace q2
