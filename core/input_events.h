#pragma once
// Input events: one manual-reset event per input code in each of two sets (set 1 while a
// system screen runs, set 0 otherwise), the click-held flag, and the mouse cursor: its shape,
// the mapping between the game window and the 800x600 picture, and the auto-hide thread.
#include <atomic>
#include <cstdint>

#include "core/engine.h"
#include "platform/sync.h"
#include "platform/window.h"

namespace q2 {

enum InputCode : int32_t {
    InputEnter = 257,
    InputSpare1 = 258,
    InputCtrl = 260,
    InputSpare2 = 259,
    InputTab = 261,
    InputEscape = 262,
    InputEnterUp = 273,
    InputSpare1Up = 274,
    InputCtrlUp = 276,
    InputSpare2Up = 275,
    InputTabUp = 277,
    InputEscapeUp = 278,
    InputLeft = 1283,
    InputRight = 1284,
    InputUp = 1281,
    InputDown = 1282,
    InputPageUp = 1285,
    InputPageDown = 1286,
    InputHome = 1287,
    InputEnd = 1288,
    InputRightDown = 770,
    InputLeftDown = 769,
    InputRightUp = 772,
    InputLeftUp = 771,
    InputSpareButton2 = 774,
    InputSpareButton1 = 773,
    InputWheelDown = 1026,
    InputWheelUp = 1025,
    InputActivity = 768,
};

inline constexpr int InputCodeCount = 29;
// The codes in slot order.
extern const int32_t InputCodeOfSlot[InputCodeCount];
// The slot of a code, -1 for a code that is not an input code.
int InputSlotOfCode(int32_t code);
// The input code a paging or arrow key raises; 0 for any other key.
int32_t NavigationCode(uint64_t key);

struct InputEventSet {
    constexpr InputEventSet() {
        for (plat::Handle& h : Events)
            h = plat::kNoHandle;
    }
    plat::Handle Events[InputCodeCount];
};

struct InputEventTable {
    InputEventSet Sets[2];
    std::atomic<plat::Handle> CursorHideThread{plat::kNoHandle}; // kNoHandle while it does not run
};

extern InputEventTable InputEvents;

// 1 while Enter or the left button is held.
extern std::atomic<int32_t> ClickHeld;
// Counts the presses of Enter and the left button, so that a press released again before anyone
// looked at ClickHeld is still seen.
extern std::atomic<uint32_t> ClickPresses;
// Whether press count a (a ClickPresses value) comes after b; the counts wrap.
inline bool PressCountAfter(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}
// The presses (as a ClickPresses value) that something has used up in the current input set,
// so that no select counts them as its own: those that ended a click wait (a text's, the key
// wait), those a select looked at before one of its cases was chosen, and every press made
// while the other set was current (a system screen's clicks are none of the game's).
uint32_t TakenClickPresses();
// The presses up to upTo count as used up in the current set; the mark never goes back.
void TakeClickPresses(uint32_t upTo);

// A point of the 800x600 picture.
struct PicturePoint {
    int32_t X;
    int32_t Y;
};
// Where a message of the window happened, in picture coordinates: a mouse message's own point
// on the game window (the pointer may have gone on since the message was queued), else where
// the pointer is on the game window now.
PicturePoint MessagePoint(plat::Window* window, uint32_t message, int64_t lparam);
// The press bookkeeping of Enter and the left button, one for every window procedure: a press
// holds (ClickHeld), is counted (ClickPresses) and keeps its point; a release, or a pointer move
// without the left button, ends the hold and keeps the point where it ended. Each point is
// stored before the flag it goes with, so a reader that sees the flag finds its point.
void NoteClickPress(PicturePoint at);
void NoteClickRelease(PicturePoint at);
void NoteMouseMove(uint64_t buttonFlags, PicturePoint at);
// The point of the last press, and the point where the last hold ended.
PicturePoint LastClickPress();
PicturePoint LastClickRelease();

// How long the cursor may rest before the auto-hide thread hides it.
inline constexpr uint32_t CursorIdleHideMs = 5000;

// Scene start: both event sets and the auto-hide thread. 1 when all exist.
int CreateInputEvents();
// Scene stop: closes the events and ends the auto-hide thread. 1.
int CloseInputEvents();
// The code's event in the current set; kNoHandle for an unknown code or no event.
plat::Handle GetInputEvent(int32_t code);
// The code's event in the given set (0 or 1); kNoHandle as above.
plat::Handle GetInputEventOfSet(int set, int32_t code);
// The set in use now: 1 in StateSystemScreen, else 0.
int CurrentInputEventSet();
// on: hands the code to the scene first (all codes but InputActivity; a sweep that ran is
// followed by 32 ms), then sets the event; off: resets it. Unknown codes do nothing. 1.
int SetInputEvent(int32_t code, int on);

// The click and wheel events that end a key wait (Enter, the left button, the wheel towards the
// player) in the current set, with how often each had been set when the mark was taken. A
// waiter that waits in steps resets these events at each step; the mark still sees a pulse
// that landed between two steps, before the next step's reset.
struct InputPulseMark {
    plat::Handle Events[3] = {plat::kNoHandle, plat::kNoHandle, plat::kNoHandle};
    uint64_t SetCounts[3] = {0, 0, 0};
};
InputPulseMark MarkInputPulses();
// WaitClick or WaitWheel when one of the marked events was set since the mark, else 0.
uint32_t InputPulsesSince(const InputPulseMark& mark);

// Engine start: remembers the record and fills it (shown, arrow, a fresh CursorEvent). 0 for
// a null record or when the event cannot be made.
int InitCursor(CursorRecord* record);
// Engine shutdown: closes the CursorEvent.
void CloseCursor();
// The cursor shape to show: the record's CursorId, the arrow without a record.
uint32_t GetCursorId();
// Stores the shape (CursorArrow, CursorWait or CursorHand) and asks the game window to show it.
int SetCursorId(uint32_t id);
// The cursor position in picture coordinates (0..799, 0..599 inside the picture) for the game
// window, in client coordinates for other windows.
void GetGameCursorPos(plat::Window* window, int* x, int* y);
// Moves the cursor to a picture position; the UI thread then takes a mouse-move message, also
// when the cursor was there already.
void SetGameCursorPos(plat::Window* window, int x, int y);
// The auto-hide thread: hides the cursor after CursorIdleHideMs without input in the running
// game and shows it again on input, through messages to the game window.
uint32_t CursorHideThread(void* argument);

} // namespace q2
