/*
 * Handles the window messages while a typing round has the window. TypingWindowProc first looks
 * for quitting and for a finished round, and then sorts the message: characters and accelerator
 * commands become typing keys, Enter the bomb, while mouse, wheel and navigation keys still become
 * input events. A close request does not close anything here; it flips a script variable. When a
 * round has ended, CarryOutTypingSwitchBack restores the game mode and the message goes on to the
 * game's procedure.
 */
#include <cstdint>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/system_variable_names.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "graphics/screen.h"
#include "scripting/script_variable.h"
#include "typing/typing_game.h"
#include "typing/typing_round.h"
#include "typing/typing_variables.h"

namespace q2 {

namespace {

// The game's accelerator commands give their letters back to typing.
struct CommandLetter {
    uint16_t command;
    uint32_t letter;
};

// These keys come in as MsgCommand and not as characters, so each command is turned back into the
// letter that was pressed; a command not listed types nothing.
constexpr CommandLetter CommandLetters[] = {
    {CmdAutoMode, 'A'},    {CmdBackSelect, 'R'}, {CmdHideText, ' '},     {CmdBacklog, 'B'},
    {CmdSaveScreen, 'S'},  {CmdLoadScreen, 'L'}, {CmdConfigScreen, 'C'}, {CmdFullScreen, 'F'},
    {CmdResetScreen, 'T'}, {CmdMenuScreen, 'M'},
};

// Posted, not called, so it comes back later as a MsgClose of its own, which flips the close
// variable.
void post_close() {
    if (WindowState.GameWindow)
        plat::PostMessage(WindowState.GameWindow, plat::MsgClose, 0, 0);
}

intptr_t mouse_move(plat::Window* window, uint32_t message, uint64_t flags, int64_t lparam) {
    NoteMouseMove(flags, MessagePoint(window, message, lparam));
    SetInputEvent(InputActivity, 1);
    return HandleSetCursor();
}

intptr_t key_down(plat::Window* window, uint64_t key, int64_t lparam) {
    switch (key) {
    case plat::KeyBackspace:
        OfferTypingBackspace(&EngineTypingRound());
        return 0;
    case plat::KeyTab:
        SetInputEvent(InputTab, 1);
        return 0;
    case plat::KeyEnter:
        // Held still, the round leaves Enter to the script's buttons, which read the press
        // record: a tap let go before a select looks at ClickHeld still counts.
        if (TypingVariableInt(TypingLockName) != 0)
            NoteClickPress(MessagePoint(window, plat::MsgKeyDown, lparam));
        else
            TypingKeyInput(TypingBombKey);
        SetInputEvent(InputEnter, 1);
        return 0;
    case plat::KeyEscape:
        post_close();
        return 0;
    default:
        break;
    }
    // A code of 0 means the key does not steer, and the default procedure gets it. Down also
    // leaves an instant press on record besides its event.
    if (const int32_t code = NavigationCode(key)) {
        if (code == InputDown)
            NoteInstantPress(PressDownKey, MessagePoint(window, plat::MsgKeyDown, lparam));
        SetInputEvent(code, 1);
        return 0;
    }
    return plat::DefaultWindowProc(window, plat::MsgKeyDown, key, lparam);
}

// A release does what it does in the game, Ctrl ending skip among it; then it counts as a
// pointer move with the key code in place of the button flags.
intptr_t key_up(plat::Window* window, uint64_t key, int64_t lparam) {
    HandleKeyUp(window, key, lparam);
    return mouse_move(window, plat::MsgKeyUp, key, lparam);
}

void toggle_close_enable() {
    double value = 0;
    GetVariableNumber(MenuCloseEnableName, &value);
    // Flips the variable: a number that truncates to 0 becomes 1, so 0.5 gives 1, and others, such
    // as 5, become 0.
    SetNumberVariable(MenuCloseEnableName, TruncateToInt(value) != 0 ? 0 : 1);
    SignalSystemVariable();
}

} // namespace

intptr_t TypingWindowProc(plat::Window* window, uint32_t message, uint64_t wparam, int64_t lparam) {
    if (Core.QuitFlag.load())
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    // A round that ended in a frame gets the game procedure back here, outside SceneLock; the
    // message then goes to the game procedure.
    if (CarryOutTypingSwitchBack()) {
        if (message == MsgTypingSwitchBack)
            return 0;
        plat::WindowProc game = CurrentGameWindowProc();
        return game ? game(window, message, wparam, lparam) : 0;
    }
    switch (message) {
    // Reached when the request was already met by an earlier message or belongs to a round since
    // replaced; nothing is left to do.
    case MsgTypingSwitchBack:
        return 0;
    case plat::MsgMove:
        return WindowState.FullScreen.load() ? 0 : HandleMove();
    case plat::MsgPaint:
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        return 0;
    case plat::MsgClose:
        toggle_close_enable();
        return 0;
    case plat::MsgSetCursor:
        return HandleSetCursor();
    case plat::MsgKeyDown:
        return key_down(window, wparam, lparam);
    case plat::MsgKeyUp:
        return key_up(window, wparam, lparam);
    case plat::MsgMouseMove:
        return mouse_move(window, message, wparam, lparam);
    case plat::MsgChar:
        TypingKeyInput(static_cast<uint32_t>(wparam & 0xFF));
        return 0;
    case plat::MsgCommand: {
        const uint16_t id = static_cast<uint16_t>(wparam & 0xFFFF);
        if (id == CmdQuit) {
            post_close();
            return 0;
        }
        for (const CommandLetter& c : CommandLetters)
            if (c.command == id)
                TypingKeyInput(c.letter);
        return 0;
    }
    case plat::MsgVScroll:
    case plat::MsgMouseWheel: {
        // A wheel message carries its signed turn in the upper half of the low 32 bits, so their
        // sign is the direction: a turn of -120 gives 0xFF880000, negative and so down, and 120
        // gives 0x00780000, up.
        const bool down = static_cast<int32_t>(static_cast<uint32_t>(wparam)) <= 0;
        if (down)
            NoteInstantPress(PressWheelDown, MessagePoint(window, message, lparam));
        SetInputEvent(down ? InputWheelDown : InputWheelUp, 1);
        return 0;
    }
    case plat::MsgLButtonDown:
        NoteClickPress(MessagePoint(window, message, lparam));
        // Press and release events are set as opposites, so a release left from an earlier click
        // cannot be read as this one's.
        SetInputEvent(InputLeftDown, 1);
        SetInputEvent(InputLeftUp, 0);
        return 0;
    case plat::MsgLButtonUp:
        return HandleLeftButtonUp(window, lparam);
    case plat::MsgRButtonDown:
        SetInputEvent(InputRightDown, 1);
        SetInputEvent(InputRightUp, 0);
        return 0;
    case plat::MsgRButtonUp:
        SetInputEvent(InputRightUp, 1);
        SetInputEvent(InputRightDown, 0);
        return 0;
    default:
        return plat::DefaultWindowProc(window, message, wparam, lparam);
    }
}

} // namespace q2
