#pragma once
// Input events: one manual-reset event per input code in each of two sets (set 1 while a
// system screen runs, set 0 otherwise), the click-held flag, and the mouse cursor: its shape,
// the mapping between the game window and the 800x600 picture, and the auto-hide thread.
#include <atomic>
#include <cstdint>
#include <vector>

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

// A point of the 800x600 picture.
struct PicturePoint {
    int32_t X;
    int32_t Y;
};
// Where a message of the window happened, in picture coordinates: a mouse message's own point
// on the game window (the pointer may have gone on since the message was queued), else where
// the pointer is on the game window now.
PicturePoint MessagePoint(plat::Window* window, uint32_t message, int64_t lparam);

// The presses: every press of Enter, the left button and the down-arrow key, and every turn of
// the wheel towards the player, in one record that everything taking input from them reads. A
// consumer keeps its own mark and asks for what is new since it (NewPresses), so a press let go
// again before anyone looked is seen all the same, and each press is judged by what was shown
// under the pointer as it went down.
enum PressKind : uint32_t {
    PressClick = 1,     // the left button or Enter: held (ClickHeld) until it comes up
    PressDownKey = 2,   // the down-arrow key
    PressWheelDown = 4, // a notch of the wheel towards the player
};

// Something shown under the pointer as a press went down: a button, a scroll bar's knob, a
// backlog voice icon. Object is its record; Number tells it from a record made later at the same
// address (a node's creation number, a backlog row of one view).
struct PressTarget {
    const void* Object;
    int32_t Number;
};

struct Press {
    uint32_t Serial; // 2, 3, ... in the order made; never 0 or 1
    uint32_t Kind;
    int32_t Set; // the input set current as it went down
    PicturePoint Down;
    uint32_t DownMs;
    // Where the pointer is while the press is held, as far as the UI thread has handled its
    // moves: Down at first. The pointer a script reads may have gone on already.
    PicturePoint At;
    // A click is released when it comes up; a key tap or a wheel notch is over as it is made.
    int32_t Released;
    PicturePoint Up;
    uint32_t UpMs;
    // Its input event was set (SetInputEvent): the UI thread lets the scene react first.
    int32_t Raised;
    // A wait that it ended used it up: a select closed when it went down does not count it.
    int32_t Taken;
};

// What the layers that show things find under a press's point as it goes down (the scene's
// buttons and scroll-bar knobs, the backlog's voice icons): each source adds what it finds to
// out. The layers register their sources; the record keeps every target a press finds.
using PressTargetSource = void (*)(int32_t x, int32_t y, std::vector<PressTarget>* out);
// Registers a source; one registered already is kept once. At most PressTargetSources.
void RegisterPressTargetSource(PressTargetSource source);
inline constexpr int PressTargetSources = 4;

// A consumer's place in the record: the last press it has looked at. A mark taken from the record
// is never 0: 0 stands before every press, and for a mark never taken.
struct PressMark {
    uint32_t Serial;
};
// How many presses the record keeps; a consumer that looks less often loses the oldest.
inline constexpr int PressHistory = 64;
// The most presses a consumer that looks every frame or so takes in at one look (a select, the
// backlog's icons): far more than come between two looks.
inline constexpr int PressesPerLook = 16;

// Whether press serial a comes after b; the serials wrap.
inline bool PressAfter(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) > 0;
}
// A mark past every press made so far.
PressMark MarkPresses();
// What NewPresses passes over.
enum PressLook : uint32_t {
    PressesAsMade = 0,
    // A wait that its input events end takes a press once its event has been set, as the events
    // would have it: a wait ended sooner would leave the event to end the next wait too.
    PressesRaised = 1,
};
// The presses made after the mark, of the current input set and of the kinds asked for, oldest
// first, into out (at most max of them, the newest kept); the mark then stands past every press
// made so far, or (PressesRaised) just before the first of those asked for whose event is not
// set yet. The number copied.
int NewPresses(PressMark* mark, uint32_t kinds, Press* out, int max, uint32_t look = PressesAsMade);
// The press of that serial as it stands now (its release may have come since it was first
// seen); 0 when the record no longer holds it.
int FindPress(uint32_t serial, Press* out);
// The presses of the current input set made after `after`, up to and with upTo, are used up.
void TakePresses(uint32_t after, uint32_t upTo);
// 1 when the thing was under the pointer, shown, as the press of that serial went down; 0 also
// when the record no longer holds the press.
int PressShowed(uint32_t serial, const void* object, int32_t number);

// The press bookkeeping of every window procedure. A click holds (ClickHeld) and is recorded
// with what was shown under its point; its release, or a pointer move without the left button,
// ends the hold where it ended; a pointer move with the left button held is where the hold is
// now (Press::At). A key tap of the down arrow or a wheel notch towards the player
// is recorded as made. Each press is in the record before the flag it goes with is set, so a
// reader that sees the flag finds the press.
void NoteClickPress(PicturePoint at);
// Set each time a click's press or its release is noted (a pulse: a waiter resets it before it
// looks at the record, then waits on it), so that a waiter following clicks hears of one as soon
// as it is noted, before the UI thread has handed it to the scene and set its input event.
plat::Handle ClickNotedEvent();
void NoteClickRelease(PicturePoint at);
void NoteMouseMove(uint64_t buttonFlags, PicturePoint at);
void NoteInstantPress(uint32_t kind, PicturePoint at);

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
// The scene's sweep of an input code through the nodes in view (1 when it ran), set by the scene
// as it starts; null hands the codes to nothing.
extern std::atomic<int (*)(int32_t code)> SceneInputDispatch;
// Whether the running game lets the auto-hide thread hide the cursor (the menu may open), set by
// the window procedures; null keeps the cursor shown.
extern std::atomic<int (*)()> CursorMayHide;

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
