/*
 * Turns window messages into engine actions. DispatchWindowMessage notes the Ctrl key, takes
 * WindowLock and offers the message to the accelerator table; what the table leaves is dispatched.
 * The thunks forward to the procedure that the window mode, or another subsystem, has stored in
 * two atomic pointers. The game procedure passes messages to handlers, which change engine flags,
 * script variables and input events or request a system script. A held Ctrl is repeated apart from
 * the messages, by HeldCtrlWaitLimit and RepeatHeldCtrl working on the state that the dispatch
 * recorded.
 */
#include "core/window_procs.h"

#include "core/engine.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/string_table.h"
#include "core/system_settings.h"
#include "core/system_variable_names.h"
#include "core/windows.h"
#include "graphics/presenters.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "scenegraph/node_input.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/window_movie.h"
#include "scripting/save_slots.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "scripting/system_variables.h"
#include "text/backlog.h"

namespace q2 {

// A key found here reaches the window procedure as a MsgCommand with the id, not as a key press. A
// new id must lie between FirstAppCommand and LastAppCommand, or GameWindowProc drops it.
const plat::AcceleratorEntry AcceleratorTable132[AcceleratorTable132Size] = {
    {plat::KeyEscape, CmdQuit},    {'A', CmdAutoMode},     {'R', CmdBackSelect},
    {plat::KeySpace, CmdHideText}, {'B', CmdBacklog},      {'S', CmdSaveScreen},
    {'L', CmdLoadScreen},          {'C', CmdConfigScreen}, {'F', CmdFullScreen},
    {'T', CmdResetScreen},         {'M', CmdMenuScreen},   {plat::KeyCtrl, CmdCtrlEntry},
};

namespace {

// Atomic because the thunks and the getters read them without a lock, and SetWindowModeWithoutLock
// may store while WindowLock is not held. Null sends messages to the default procedure.
std::atomic<plat::WindowProc> g_game_proc{nullptr};
std::atomic<plat::WindowProc> g_sub_proc{nullptr};

// Ctrl's state as the game's window messages tell it, whichever procedure took them (a typing
// round or a film may have the window when the key goes down or up). UI thread only.
bool g_ctrl_held = false;
// The TimeMs value at which the next repeat falls due; it has a meaning only while g_ctrl_held is
// set.
uint32_t g_ctrl_repeat_due = 0;

// The codes OpenBacklog is given for the keys and the wheel, and for the right button.
constexpr int32_t BacklogKeyCode = 38;
constexpr int32_t BacklogRightButtonCode = 516;

// The truncated number of a variable; 0 when it does not exist.
int variable_int(const char* name) {
    double value = 0;
    if (!GetVariableNumber(name, &value))
        return 0;
    // The fraction is dropped toward zero: 2.9 gives 2, and 0.5 gives 0, which the callers take as
    // off.
    return static_cast<int>(value);
}

// Under the scene lock: the render thread reads and resets the dirty rectangle in its frames.
void whole_screen_dirty() {
    // Some callers hold SceneLock already, such as toggle_text_erase and switch_full_screen, so
    // this depends on the lock letting its own thread in again.
    AcquireLock(SceneLock);
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    ReleaseLock(SceneLock);
}

// The dirty rectangle and the drawn flag are set in one hold of the scene, so a frame drawn under
// that lock sees both or neither. The pause comes after the release, which leaves the scene free
// for the render thread while the UI thread sleeps.
void toggle_text_erase() {
    SetTextErase(Core.TextHidden.load() ? 0 : 1);
    AcquireLock(SceneLock);
    whole_screen_dirty();
    Screen().drawn = 1;
    ReleaseLock(SceneLock);
    plat::SleepMs(100);
}

// Enter, the down arrow and the left click first end skip or auto mode, show hidden text or
// finish the text being revealed. Returns 1 when that used the input up.
int advance_step(bool byClick) {
    if (!IsRenderThreadRunning() || !CanOpenMenu())
        return 0;
    // Ending skip or auto mode and showing hidden text all return 0, so the same press still goes
    // on as input. Only a press that finished a text reveal is swallowed.
    if (Core.SkipMode.load()) {
        SetSkip(0);
        return 0;
    }
    if (Core.TextHidden.load()) {
        SetTextErase(0);
        whole_screen_dirty();
        return 0;
    }
    const int autoOn = byClick ? Core.AutoMode.load() : IsSkipOrAutoActive();
    if (autoOn) {
        // Created when missing: otherwise auto mode could never be ended by input.
        SetNumberVariable(TextAutoName, 0);
        SyncTextAuto();
        return 0;
    }
    return FinishTextNodes() == 1 ? 1 : 0;
}

// The advance step of a click or Enter, then, unless it used the press up, the press noted with
// what it finds shown. One hold of the scene for both: each would wait for the frame the render
// thread draws under it. 1 when the press was noted.
int advance_step_then_note_click(bool byClick, PicturePoint at) {
    AcquireLock(SceneLock);
    const bool usedUp = advance_step(byClick) != 0;
    if (!usedUp)
        NoteClickPress(at);
    ReleaseLock(SceneLock);
    return usedUp ? 0 : 1;
}

// The full-screen switches reach the scene, so they run under SceneLock (inside WindowLock).
void switch_full_screen(int toggle) {
    AcquireLock(SceneLock);
    // With toggle 1 a full-screen window goes back and any other enters. With toggle 0 the path
    // ends in EnterFullScreen whatever the present state.
    if (toggle && WindowState.FullScreen.load()) {
        LeaveFullScreen();
    } else {
        // The call is a toggle, so it is made only while the exclusive flag is set.
        if (!toggle && DirectDraw().exclusive)
            ToggleExclusiveFullScreen();
        EnterFullScreen();
    }
    if (toggle)
        whole_screen_dirty();
    ReleaseLock(SceneLock);
}

// Blocks the UI thread until the box is answered. Any result other than Yes counts as no.
int ask_yes_no(int stringId) {
    char text[512];
    LoadResourceString(text, sizeof text, stringId);
    int answer = plat::ShowMessageBox(WindowState.GameWindow, WindowState.Title, text,
                                      plat::kMbYesNo | plat::kMbIconQuestion);
    return answer == plat::kIdYes ? 1 : 0;
}

void wake_ui() {
    plat::PostWake();
}

// Runs ahead of the accelerator table and the procedures, so the key's state stays right whoever
// takes the message afterwards.
void note_ctrl(const plat::Message& message) {
    if (message.wparam != plat::KeyCtrl)
        return;
    if (message.message == plat::MsgKeyDown) {
        // The key's own repeats (where a server sends them) do not put the repeat off.
        if (!g_ctrl_held)
            g_ctrl_repeat_due = plat::TimeMs() + HeldCtrlRepeatDelayMs;
        g_ctrl_held = true;
    } else if (message.message == plat::MsgKeyUp) {
        // The due time can stay as it is: nobody reads it while the flag is clear, and the next
        // press sets a new one.
        g_ctrl_held = false;
    }
}

// What a Ctrl press checks before it starts skip.
bool skip_may_start() {
    // SkipLock blocks skip in every case, while unread text blocks it only when SkipAbsolute is
    // off. The answer can be out of date as soon as the script moves on, which is why
    // RepeatHeldCtrl looks at unread text again after starting skip.
    return CanOpenMenu() && IsRenderThreadRunning() && !Core.SkipLock.load() &&
           (Core.SkipAbsolute.load() || !Core.UnreadTextReached.load());
}

} // namespace

plat::AcceleratorTable* LoadAcceleratorTable132() {
    // Made by the first call and kept for the rest of the run; later calls get the same pointer,
    // so no caller may destroy it.
    static plat::AcceleratorTable* table =
        plat::CreateAcceleratorTable(AcceleratorTable132, AcceleratorTable132Size);
    return table;
}

void InstallUiWakeHook() {
    WakeUiThread = wake_ui;
}

int InitWindowProcs() {
    // Until the mode is set below, both thunks fall back to the default procedure.
    g_game_proc = nullptr;
    g_sub_proc = nullptr;
    // The auto-hide thread hides the cursor only where the menu may open.
    CursorMayHide = CanOpenMenu;
    // Takes WindowLock, so the numbered locks must be ready before this step.
    return SetWindowMode(WindowModeStartup);
}

int SetWindowModeWithoutLock(int32_t mode) {
    switch (mode) {
    case WindowModeStartup:
        g_game_proc = StartupWindowProc;
        g_sub_proc = IdleWindowProc;
        break;
    case WindowModeGame:
        g_game_proc = GameWindowProc;
        g_sub_proc = IdleWindowProc;
        break;
    case WindowModeMovie:
        g_game_proc = MovieWindowProc;
        g_sub_proc = IdleWindowProc;
        break;
    default:
        // WindowModeIdle and unknown values end here. Only the game window goes idle; the sub
        // window keeps the procedure it had.
        g_game_proc = IdleWindowProc;
        break;
    }
    return 1;
}

int SetWindowMode(int32_t mode) {
    AcquireLock(WindowLock);
    SetWindowModeWithoutLock(mode);
    ReleaseLock(WindowLock);
    return 1;
}

int SetCustomWindowProc(plat::WindowProc proc) {
    // A null procedure is refused, so the one in place stays.
    if (!proc)
        return 0;
    AcquireLock(WindowLock);
    // Stays in force until the next mode switch. Meanwhile RepeatHeldCtrl starts no skip, since it
    // compares this pointer with GameWindowProc.
    g_game_proc = proc;
    ReleaseLock(WindowLock);
    return 1;
}

plat::WindowProc CurrentGameWindowProc() {
    return g_game_proc.load();
}
plat::WindowProc CurrentSubWindowProc() {
    return g_sub_proc.load();
}

void DispatchWindowMessage(const plat::Message& message) {
    note_ctrl(message);
    // Read once and kept: the quit flag may be set while the message is handled, and the release
    // must still match what was done at the start.
    const bool locked = !Core.QuitFlag.load();
    if (locked)
        AcquireLock(WindowLock);
    // A message claimed by the table is not translated or dispatched as well, so one key press
    // cannot act both as a command and as a key.
    if (!plat::TranslateAccelerator(WindowState.GameWindow, WindowState.Accelerators, message)) {
        plat::TranslateMessage(message);
        plat::DispatchMessage(message);
    }
    if (locked)
        ReleaseLock(WindowLock);
}

void InvalidateBacklogRows() {
    AddDirtyRect(BacklogRowsAreaX, BacklogRowsAreaY, BacklogRowsAreaWidth, BacklogRowsAreaHeight);
}

uint32_t HeldCtrlWaitLimit() {
    if (!g_ctrl_held)
        return plat::kInfinite;
    // The signed difference stays right when the millisecond counter wraps. Due at 1500 and now
    // 1480 gives 20; now 1510 gives -10, returned as 0 so that the pump does not wait.
    const int32_t left = static_cast<int32_t>(g_ctrl_repeat_due - plat::TimeMs());
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

void RepeatHeldCtrl() {
    if (!g_ctrl_held || static_cast<int32_t>(plat::TimeMs() - g_ctrl_repeat_due) < 0)
        return;
    // Counted from now rather than from the old due time, so a late pump does not fire a burst:
    // due at 1500 but reached at 1600, the next repeat is at 1633. It is moved on before the quit
    // test, as otherwise HeldCtrlWaitLimit would keep returning 0 while quitting.
    g_ctrl_repeat_due = plat::TimeMs() + HeldCtrlRepeatMs;
    if (Core.QuitFlag.load())
        return;
    // Held across the test and SetSkip, so SetWindowMode cannot put in another procedure between
    // them.
    AcquireLock(WindowLock);
    // A typing round's or a film's procedure takes no Ctrl press.
    if (g_game_proc.load() == GameWindowProc && !Core.SkipMode.load() && skip_may_start()) {
        SetSkip(1);
        // The script may have reached unread text while the checks ran: it ends skip only
        // before it goes on, so the repeat takes back what it started.
        if (!Core.SkipAbsolute.load() && Core.UnreadTextReached.load())
            SetSkip(0);
    }
    ReleaseLock(WindowLock);
}

intptr_t GameWindowThunk(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    // The auto-hide thread's show and hide change the show count whichever procedure is current
    // (a movie, a typing round, idle): one dropped there would leave a hide unmatched for good.
    if ((message == MsgShowCursor || message == MsgHideCursor) && !Core.QuitFlag.load()) {
        // Only the quit flag stops this; the message never reaches the current procedure.
        plat::ShowCursor(message == MsgShowCursor ? 1 : 0);
        return 0;
    }
    // Loaded once, so the pointer tested is the pointer called even if the mode changes in
    // between.
    plat::WindowProc proc = g_game_proc.load();
    if (!proc)
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    return proc(window, message, wparam, lparam);
}

intptr_t SubWindowThunk(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    plat::WindowProc proc = g_sub_proc.load();
    if (!proc)
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    return proc(window, message, wparam, lparam);
}

intptr_t BackdropWindowProc(plat::Window* window, uint32_t message, uint64_t wparam,
                            int64_t lparam) {
    switch (message) {
    case plat::MsgActivate:
        // A zero wparam means the backdrop is losing activation. Otherwise the activation is
        // handed on, so the backdrop does not keep the keyboard from the game window.
        if (wparam && WindowState.GameWindow)
            plat::ActivateWindow(WindowState.GameWindow);
        return 0;
    case plat::MsgPaint:
        // The surround is black; the presenter clears everything outside the picture.
        return 0;
    case plat::MsgClose:
        // The backdrop never closes by itself: the request goes to the game window, whose current
        // procedure decides.
        if (WindowState.GameWindow)
            plat::PostMessage(WindowState.GameWindow, plat::MsgClose, 0, 0);
        return 0;
    case plat::MsgSysCommand:
        // Minimising the backdrop takes the windows it owns along.
        if ((wparam & 0xFFF0) == plat::SysCommandMinimise && WindowState.GameWindow) {
            // Minimised directly instead of by a posted system command: GameWindowProc posts
            // minimise commands to the backdrop, so posting one back would send the request round
            // in circles.
            plat::MinimiseWindow(WindowState.GameWindow);
            return 0;
        }
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    default:
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    }
}

intptr_t IdleWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    if (!Core.QuitFlag.load()) {
        // Close requests are swallowed while the engine runs. Once the quit flag is set they reach
        // the default procedure.
        if (message == plat::MsgClose)
            return 0;
        if (message == plat::MsgMouseMove)
            return HandleMouseMove(window, wparam, lparam);
    }
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}

intptr_t StartupWindowProc(plat::Window* window, uint32_t message, uint64_t wparam,
                           int64_t lparam) {
    if (message == plat::MsgCreate)
        return HandleCreate(window);
    return plat::DefaultWindowProc(window, message, wparam, lparam);
}

intptr_t GameWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    // Once quitting, DispatchWindowMessage no longer takes WindowLock and the numbered locks do
    // nothing, so no handler is entered any more.
    if (Core.QuitFlag.load())
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    switch (message) {
    case plat::MsgCreate:
        return HandleCreate(window);
    case plat::MsgMove:
        // In full screen the backdrop does not follow the game window.
        return WindowState.FullScreen.load() ? 0 : HandleMove();
    case plat::MsgPaint:
        return HandlePaint(window);
    case plat::MsgClose:
        return HandleClose();
    case plat::MsgSetCursor:
        return HandleSetCursor();
    case plat::MsgKeyDown:
        return HandleKeyDown(window, wparam, lparam);
    case plat::MsgKeyUp:
        return HandleKeyUp(window, wparam, lparam);
    case plat::MsgCommand: {
        const uint16_t id = static_cast<uint16_t>(wparam & 0xFFFF);
        // Ids outside the engine's range are dropped here; those inside it without a case of their
        // own are dropped by HandleAppCommand.
        if (id >= FirstAppCommand && id <= LastAppCommand)
            return HandleAppCommand(id);
        return 0;
    }
    case plat::MsgSysCommand:
        // The low four bits of a system command are reserved for the system and are masked off
        // before the comparison. With a backdrop the request goes there, and the backdrop
        // minimises both windows; without one the default procedure does the work.
        if ((wparam & 0xFFF0) == plat::SysCommandMinimise && WindowState.BackdropWindow) {
            plat::PostMessage(WindowState.BackdropWindow, plat::MsgSysCommand, wparam, lparam);
            return 0;
        }
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    case plat::MsgMouseWheel:
        // The wheel delta sits in the high word, so its sign is the sign of the 32-bit value:
        // 0x00780000 is positive and counts as up, 0xFF880000 is negative and counts as down.
        return HandleWheel(static_cast<int32_t>(static_cast<uint32_t>(wparam)) > 0 ? 1 : 0);
    case plat::MsgVScroll: {
        // Scroll requests: line up (0) and page up (2) count as the wheel turned up.
        const uint64_t request = wparam & 0xFFFF;
        return HandleWheel(request == 0 || request == 2 ? 1 : 0);
    }
    case plat::MsgMouseMove:
        return HandleMouseMove(window, wparam, lparam);
    case plat::MsgLButtonDown:
        return HandleLeftButtonDown(window, lparam);
    case plat::MsgLButtonUp:
        return HandleLeftButtonUp(window, lparam);
    case plat::MsgRButtonDown:
        return HandleRightButtonDown();
    case MsgEnterScaledFullScreen:
        switch_full_screen(0);
        return 0;
    case MsgReapplyFullScreen:
        // Unlike the message above, this enters full screen again without looking at exclusive
        // mode.
        AcquireLock(SceneLock);
        EnterFullScreen();
        ReleaseLock(SceneLock);
        return 0;
    default:
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    }
}

intptr_t MovieWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    if (Core.QuitFlag.load())
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    switch (message) {
    case plat::MsgCreate:
        return HandleCreate(window);
    case plat::MsgMove:
        return WindowState.FullScreen.load() ? 0 : HandleMove();
    case plat::MsgClose:
        return ConfirmMovieQuit();
    case plat::MsgCommand:
        // Quit is the only accelerator command a film obeys. It comes back as MsgClose and so
        // leads to the question in ConfirmMovieQuit.
        if ((wparam & 0xFFFF) == CmdQuit && WindowState.GameWindow)
            plat::PostMessage(WindowState.GameWindow, plat::MsgClose, 0, 0);
        return 0;
    case plat::MsgEraseBackground:
        // Nonzero reports the background as erased, so the window system does not paint it over
        // the film.
        return 1;
    case plat::MsgLButtonDown:
        return ConfirmMovieStop();
    default:
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    }
}

intptr_t HandleCreate(plat::Window* window) {
    plat::ShowWindow(window, 1);
    return 0;
}

intptr_t HandlePaint(plat::Window*) {
    // Nothing is painted here; the picture is marked dirty and the render thread draws it in a
    // later frame.
    whole_screen_dirty();
    return 0;
}

intptr_t HandleMove() {
    WindowRecord& ws = WindowState;
    if (ws.BackdropWindow && ws.GameWindow) {
        plat::Rect r{};
        plat::GetWindowRect(ws.GameWindow, &r);
        plat::SetWindowPosition(ws.BackdropWindow, r.left, r.top);
        // The backdrop's client area gets the outer size of the game window: edges 100 to 900 and
        // 50 to 650 give 800 by 600.
        plat::SetClientSize(ws.BackdropWindow, r.right - r.left, r.bottom - r.top);
        plat::ShowWindow(ws.BackdropWindow, 1);
        // Comes last, so that showing the backdrop does not leave it active in front of the game
        // window.
        plat::ActivateWindow(ws.GameWindow);
    }
    return 0;
}

intptr_t HandleSetCursor() {
    plat::SetCursorShape(GetCursorId());
    return 0;
}

intptr_t HandleAppCommand(uint16_t command) {
    switch (command) {
    case CmdQuit:
        // Posted, not called, so the close runs as a message of its own through whichever
        // procedure is current by then.
        if (WindowState.GameWindow)
            plat::PostMessage(WindowState.GameWindow, plat::MsgClose, 0, 0);
        return 0;
    case CmdAutoMode:
        // A missing variable reads as 0, so the first press creates it with 1. The variable is
        // flipped even where the menu may not open; only the call that follows it up is held back.
        SetNumberVariable(TextAutoName, variable_int(TextAutoName) == 0 ? 1 : 0);
        SignalSystemVariable();
        if (CanOpenMenu() && IsRenderThreadRunning())
            SyncTextAuto();
        return 0;
    case CmdBackSelect:
        // A lock variable that does not exist reads as 0, so the command stays open until a script
        // sets the lock. The save and load commands follow the same rule.
        if (CanOpenMenu() && SlotExists(PreviousChoiceSlot) &&
            variable_int(BackselectLockName) == 0)
            RequestSystemScript(Settings.BackScriptPath, nullptr);
        return 0;
    case CmdHideText:
        if (CanOpenMenu() && IsRenderThreadRunning())
            toggle_text_erase();
        return 0;
    case CmdBacklog:
        OpenBacklog(CmdBacklog);
        return 0;
    case CmdSaveScreen:
        if (variable_int(SaveLockName) == 0)
            RequestSystemScript(Settings.SaveScriptPath, MenuSaveEnableName);
        return 0;
    case CmdLoadScreen:
        if (variable_int(LoadLockName) == 0)
            RequestSystemScript(Settings.LoadScriptPath, MenuLoadEnableName);
        return 0;
    case CmdConfigScreen:
        RequestSystemScript(Settings.ConfigScriptPath, MenuConfigEnableName);
        return 0;
    case CmdFullScreen:
        if (IsMenuUnlocked()) {
            switch_full_screen(1);
            // The UI thread handles no messages for a second after the switch, so a quick second
            // press cannot flip the mode back at once.
            plat::SleepMs(1000);
        }
        return 0;
    case CmdResetScreen:
        RequestSystemScript(Settings.ResetScriptPath, nullptr);
        return 0;
    case CmdMenuScreen:
        RequestSystemScript(Settings.MenuScriptPath, MenuEnableName);
        return 0;
    default:
        return 0;
    }
}

intptr_t HandleKeyDown(plat::Window* window, uint64_t key, int64_t lparam) {
    switch (key) {
    case plat::KeyTab:
        SetInputEvent(InputTab, 1);
        return 0;
    case plat::KeyEnter:
        // When the press only finished a text reveal, neither the press nor the input event is
        // recorded, and a waiting script does not move on.
        if (!advance_step_then_note_click(false, MessagePoint(window, plat::MsgKeyDown, lparam)))
            return 0;
        SetInputEvent(InputEnter, 1);
        return 0;
    case plat::KeyCtrl:
        if (skip_may_start())
            SetSkip(1);
        // Set whether or not skip started, so scripts can see Ctrl even where skip is barred.
        SetInputEvent(InputCtrl, 1);
        return 0;
    case plat::KeyEscape:
        // Without Shift or Ctrl the key arrives as CmdQuit instead.
        if (IsRenderThreadRunning() && WindowState.GameWindow)
            plat::PostMessage(WindowState.GameWindow, plat::MsgClose, 0, 0);
        return 0;
    case plat::KeySpace:
        if (IsRenderThreadRunning())
            toggle_text_erase();
        return 0;
    default:
        break;
    }
    // Zero means the key is not a navigation key, and it goes to the default procedure.
    const int32_t code = NavigationCode(key);
    if (!code)
        return plat::DefaultWindowProc(window, plat::MsgKeyDown, key, lparam);
    if (key == plat::KeyPageUp || key == plat::KeyUp) {
        // When the backlog does not open, the key goes on as ordinary navigation input.
        if (OpenBacklog(BacklogKeyCode))
            return 0;
    } else if (key == plat::KeyDown) {
        if (advance_step(false))
            return 0;
        // Noted as an instant press because HandleKeyUp reports a click release for Enter only.
        NoteInstantPress(PressDownKey, MessagePoint(window, plat::MsgKeyDown, lparam));
    }
    SetInputEvent(code, 1);
    return 0;
}

intptr_t HandleKeyUp(plat::Window* window, uint64_t key, int64_t lparam) {
    switch (key) {
    case plat::KeyTab:
        SetInputEvent(InputActivity, 1);
        SetInputEvent(InputTab, 0);
        return 0;
    case plat::KeyEnter:
        // Also runs after a press that was used up by a reveal, so a release can arrive without a
        // noted press. The left button behaves the same way.
        NoteClickRelease(MessagePoint(window, plat::MsgKeyUp, lparam));
        SetInputEvent(InputEnterUp, 1);
        SetInputEvent(InputEnter, 0);
        return 0;
    case plat::KeyCtrl:
        // Letting go ends skip however it was started, but only where the menu may open; the input
        // event is cleared in any case.
        if (CanOpenMenu())
            SetSkip(0);
        SetInputEvent(InputCtrl, 0);
        return 0;
    case plat::KeyEscape:
        SetInputEvent(InputEscape, 0);
        return 0;
    default:
        break;
    }
    const int32_t code = NavigationCode(key);
    if (!code)
        return plat::DefaultWindowProc(window, plat::MsgKeyUp, key, lparam);
    SetInputEvent(InputActivity, 1);
    SetInputEvent(code, 0);
    return 0;
}

intptr_t HandleWheel(int up) {
    // Ending skip or showing hidden text uses the wheel step up, unlike a click, which goes on as
    // input after either.
    if (Core.SkipMode.load()) {
        SetSkip(0);
        plat::SleepMs(500);
        return 0;
    }
    if (Core.TextHidden.load()) {
        SetTextErase(0);
        whole_screen_dirty();
        return 0;
    }
    if (up && OpenBacklog(BacklogKeyCode))
        return 0;
    if (!IsRenderThreadRunning())
        return 0;
    // A step down that finishes a reveal stops here. A step up gets this far only when the backlog
    // did not open, and then counts as plain input without a noted press.
    if (!up && CanOpenMenu() && FinishTextNodes() == 1)
        return 0;
    if (!up)
        NoteInstantPress(PressWheelDown,
                         MessagePoint(WindowState.GameWindow, plat::MsgMouseWheel, 0));
    SetInputEvent(up ? InputWheelUp : InputWheelDown, 1);
    return 0;
}

intptr_t HandleLeftButtonDown(plat::Window* window, int64_t lparam) {
    if (!advance_step_then_note_click(true, MessagePoint(window, plat::MsgLButtonDown, lparam)))
        return 0;
    // The down and up events are kept opposite: setting one clears the other, here and in the
    // release handler.
    SetInputEvent(InputLeftDown, 1);
    SetInputEvent(InputLeftUp, 0);
    return 0;
}

intptr_t HandleLeftButtonUp(plat::Window* window, int64_t lparam) {
    NoteClickRelease(MessagePoint(window, plat::MsgLButtonUp, lparam));
    SetInputEvent(InputLeftUp, 1);
    SetInputEvent(InputLeftDown, 0);
    return 0;
}

intptr_t HandleRightButtonDown() {
    // Set before the branches, so the press is recorded as input whichever of the three actions
    // follows.
    SetInputEvent(InputRightDown, 1);
    SetInputEvent(InputRightUp, 0);
    if (Core.SkipMode.load()) {
        SetSkip(0);
        plat::SleepMs(500);
    } else if (IsBacklogVisible()) {
        if (BacklogNeedsRedraw())
            InvalidateBacklogRows();
        // While the backlog shows, the right button goes to it under a code of its own instead of
        // requesting the menu script.
        OpenBacklog(BacklogRightButtonCode);
    } else {
        RequestSystemScript(Settings.MenuScriptPath, MenuEnableName);
    }
    return 0;
}

intptr_t HandleMouseMove(plat::Window* window, uint64_t buttonFlags, int64_t lparam) {
    NoteMouseMove(buttonFlags, MessagePoint(window, plat::MsgMouseMove, lparam));
    SetInputEvent(InputActivity, 1);
    plat::SetCursorShape(GetCursorId());
    return 0;
}

intptr_t HandleClose() {
    if (Core.EngineState.load() == StateRunning) {
        // A close request never destroys the window; it works through the variable. While running,
        // a nonzero value means a close is already pending, and the second request takes it back
        // to 0.
        double value = 0;
        if (GetVariableNumber(MenuCloseEnableName, &value) && static_cast<int>(value) != 0) {
            SetNumberVariable(MenuCloseEnableName, 0);
            SignalSystemVariable();
            return 0;
        }
        if (Settings.CloseScriptPath[0]) {
            // With a close script set, the variable is left alone and the script handles the
            // request. Without one, the variable becomes 1 and the next request clears it.
            RequestSystemScript(Settings.CloseScriptPath, nullptr);
        } else {
            SetNumberVariable(MenuCloseEnableName, 1);
            SignalSystemVariable();
        }
    } else {
        // In any other engine state the request just flips the variable between 0 and 1, and no
        // script is asked for.
        SetNumberVariable(MenuCloseEnableName, variable_int(MenuCloseEnableName) == 0 ? 1 : 0);
        SignalSystemVariable();
    }
    plat::SleepMs(100);
    return 0;
}

intptr_t ConfirmMovieStop() {
    // Either flag alone is enough to let a click stop the film; with both clear the click is
    // ignored.
    if (!WindowMovieIsBreakable() && !Core.BreakPlayMovie.load())
        return 0;
    // The film stands still while the question is open, so each answer must end in StopWindowMovie
    // or RunWindowMovie, or it would stay paused.
    PauseWindowMovie();
    if (ask_yes_no(StringConfirmMovieStop))
        StopWindowMovie();
    else
        RunWindowMovie();
    return 0;
}

intptr_t ConfirmMovieQuit() {
    PauseWindowMovie();
    if (ask_yes_no(StringConfirmQuit)) {
        // The film is stopped before quitting is requested, since MovieWindowProc handles nothing
        // more once the quit flag is set.
        StopWindowMovie();
        RequestQuit();
    } else {
        RunWindowMovie();
    }
    return 0;
}

} // namespace q2
