#pragma once
// Windows, window procedures and the one message queue of the UI thread, over SDL2.
//
// The engine sees windows as opaque records with a procedure each. Three kinds exist:
// a host window is a real SDL window; a region window is a rectangle inside a host's client
// area (mouse input inside it goes to the region); a virtual window has no surface at all and
// only receives what is posted to it. SDL events are translated into the engine's own message
// records with the constants below, so nothing above this layer knows SDL.
//
// Threads: windows are made, shown and switched on the UI thread (the thread that called
// InitWindowing). PostMessage, SetCursorPos, GetCursorPos, the geometry queries and the
// injection functions may be called from any thread; GetMessage only on the UI thread.
#include <cstdint>

struct SDL_Window;

namespace plat {

struct Window;

// Message ids. Values that the engine's tables mention (the private ids from 1024 on) are
// kept as those tables give them.
inline constexpr uint32_t MsgNull = 0;
inline constexpr uint32_t MsgCreate = 1;
inline constexpr uint32_t MsgMove = 3;     // lparam: client origin, PackPoint
inline constexpr uint32_t MsgActivate = 6; // wparam 1 activated, 0 deactivated
inline constexpr uint32_t MsgPaint = 15;   // the window's surface needs drawing again
inline constexpr uint32_t MsgClose = 16;   // close request; nothing closes by itself
inline constexpr uint32_t MsgEraseBackground = 20;
inline constexpr uint32_t MsgSetCursor = 32;
inline constexpr uint32_t MsgKeyDown = 256;    // wparam key code; lparam bit 30: repeat
inline constexpr uint32_t MsgKeyUp = 257;      // wparam key code
inline constexpr uint32_t MsgChar = 258;       // wparam character byte
inline constexpr uint32_t MsgCommand = 273;    // wparam low word command id, high word 1 from
                                               // an accelerator
inline constexpr uint32_t MsgSysCommand = 274; // wparam SysCommandMinimise
inline constexpr uint32_t MsgTimer = 275;      // wparam timer id
inline constexpr uint32_t MsgVScroll = 277;
inline constexpr uint32_t MsgMouseMove = 512; // wparam ButtonFlag*, lparam PackPoint
inline constexpr uint32_t MsgLButtonDown = 513;
inline constexpr uint32_t MsgLButtonUp = 514;
inline constexpr uint32_t MsgRButtonDown = 516;
inline constexpr uint32_t MsgRButtonUp = 517;
inline constexpr uint32_t MsgMouseWheel = 522; // wparam: delta (120 a notch) << 16 | flags
inline constexpr uint32_t MsgUser = 1024;      // first private id
inline constexpr uint32_t MsgWake = 0x8001;    // posted to wake the UI thread; carries nothing

inline constexpr uint64_t SysCommandMinimise = 0xF020;
inline constexpr int WheelDelta = 120;

// Button and modifier flags in the wparam of mouse messages.
inline constexpr uint64_t ButtonFlagLeft = 0x1;
inline constexpr uint64_t ButtonFlagRight = 0x2;
inline constexpr uint64_t ButtonFlagShift = 0x4;
inline constexpr uint64_t ButtonFlagControl = 0x8;

// Modifier flags of key messages (Message::modifiers) and of the injection calls.
inline constexpr uint32_t ModShift = 0x1;
inline constexpr uint32_t ModCtrl = 0x2;
inline constexpr uint32_t ModAlt = 0x4;

// Key codes. Letters and digits are their upper-case ASCII codes ('A'..'Z', '0'..'9').
inline constexpr uint32_t KeyBackspace = 8;
inline constexpr uint32_t KeyTab = 9;
inline constexpr uint32_t KeyEnter = 13;
inline constexpr uint32_t KeyShift = 16;
inline constexpr uint32_t KeyCtrl = 17;
inline constexpr uint32_t KeyAlt = 18;
inline constexpr uint32_t KeyPause = 19;
inline constexpr uint32_t KeyEscape = 27;
inline constexpr uint32_t KeySpace = 32;
inline constexpr uint32_t KeyPageUp = 33;
inline constexpr uint32_t KeyPageDown = 34;
inline constexpr uint32_t KeyEnd = 35;
inline constexpr uint32_t KeyHome = 36;
inline constexpr uint32_t KeyLeft = 37;
inline constexpr uint32_t KeyUp = 38;
inline constexpr uint32_t KeyRight = 39;
inline constexpr uint32_t KeyDown = 40;
inline constexpr uint32_t KeyInsert = 45;
inline constexpr uint32_t KeyDelete = 46;
inline constexpr uint32_t KeyF1 = 112; // F1..F12 follow on

// A message as GetMessage hands it over.
struct Message {
    Window* window; // null for a message to the thread (MsgWake)
    uint32_t message;
    uint64_t wparam;
    int64_t lparam;
    uint32_t time;      // TimeMs() when it was queued
    uint32_t modifiers; // Mod* held when a key message was made
    uint32_t character; // key down: the character this press types (0 when none)
};

// lparam of mouse and move messages: x in the low 16 bits, y in the next 16, both signed.
inline int64_t PackPoint(int x, int y) {
    return static_cast<int64_t>((static_cast<uint32_t>(y) & 0xFFFFu) << 16 |
                                (static_cast<uint32_t>(x) & 0xFFFFu));
}
inline int PointX(int64_t lparam) {
    return static_cast<int16_t>(lparam & 0xFFFF);
}
inline int PointY(int64_t lparam) {
    return static_cast<int16_t>((lparam >> 16) & 0xFFFF);
}

// A procedure gets every message dispatched to its window. Handled messages return 0.
using WindowProc = intptr_t (*)(Window* window, uint32_t message, uint64_t wparam, int64_t lparam);

struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Opens SDL's video and event subsystems (SDL_VIDEODRIVER=dummy runs without a display) and
// makes the calling thread the UI thread. 1 on success; calling it again returns 1.
int InitWindowing();
// 1 after InitWindowing succeeded.
int WindowingReady();
// 1 when the video driver in use is SDL's dummy driver.
int WindowingHeadless();
// 1 on the thread that called InitWindowing.
int IsUiThread();

// Width, height and refresh rate (0 when unknown) of the primary display. 1 on success.
int GetDesktopMode(int* width, int* height, int* refresh);

// A real window with a client area of the given size, hidden until ShowWindow. The procedure
// receives MsgCreate before this returns. Null on failure.
Window* CreateHostWindow(const char* titleUtf8, int clientWidth, int clientHeight, WindowProc proc);
// A window covering rect (client coordinates of host) inside the host's client area.
Window* CreateRegionWindow(Window* host, const Rect& rect, WindowProc proc);
// A window without a surface; rect is where it counts as being on the desktop.
Window* CreateVirtualWindow(const Rect& rect, WindowProc proc);

// Windows are never destroyed; these change what they do.
WindowProc GetWindowProc(Window* window);
void SetWindowOwner(Window* window, Window* owner);
Window* GetWindowOwner(Window* window);

int ShowWindow(Window* window, int show);
int IsWindowShown(Window* window);
// Raises and focuses the host of the window; records it as the active window.
int ActivateWindow(Window* window);
// The window last activated, or the host that last gained the input focus; null while another
// program's window holds the focus (one of ours lost it, or was hidden or minimised, and none has
// gained it since: raising a window is not enough). A host gaining the focus sends MsgActivate 1,
// losing it MsgActivate 0.
Window* ActiveWindow();
int MinimiseWindow(Window* window);
// Brings the host of the window back to the player: restored when minimised, shown again when
// something else unmapped it, raised, given the keyboard focus (unless a box on the UI thread is
// open in front of it, which takes the focus itself), and recorded as the active window.
int BringToForeground(Window* window);

// A host's client size (the SDL window's size); a region's or virtual window's rect size.
int SetClientSize(Window* window, int width, int height);
int GetClientSize(Window* window, int* width, int* height);
// The window's rectangle on the desktop. A host counts without a frame (SDL gives none); off the
// UI thread a host's (and its regions') position reads as 0, 0.
int GetWindowRect(Window* window, Rect* rect);
// Moves the window's top-left corner to (x, y) on the desktop (regions: inside the host).
int SetWindowPosition(Window* window, int x, int y);

// The part of a host's client area that shows the game picture; mouse positions handed to the
// host's procedure are relative to its top-left corner. Windowed it is the whole client area.
int SetContentRect(Window* host, const Rect& rect);
Rect GetContentRect(Window* host);
// Moves the content rect by (dx, dy) and the host's regions with it, so that they keep their
// place beside the picture (the menu strip under it).
int MoveContent(Window* host, int dx, int dy);
// The window that receives mouse input over the host's area outside its content rect and
// regions (the full-screen surround). Null sends it to the host.
int SetSurroundWindow(Window* host, Window* surround);

// Borderless desktop-sized full screen for a host, and back. The layer's own flag follows the
// request even where no window manager honours it.
int SetFullScreen(Window* host, int on);
int IsFullScreen(Window* host);

// The message queue of the UI thread.
// Posts a message to the window (null: to the UI thread itself). Any thread. 1 on success.
int PostMessage(Window* window, uint32_t message, uint64_t wparam, int64_t lparam);
// Posts MsgWake to the UI thread.
int PostWake();
// On the UI thread calls the procedure at once; from another thread posts and returns 0.
intptr_t SendMessage(Window* window, uint32_t message, uint64_t wparam, int64_t lparam);
// Takes the next message, blocking until one arrives. 1 for a message; -1 off the UI thread.
int GetMessage(Message* message);
// As GetMessage but gives up after timeoutMs: 0 when nothing came.
int GetMessageTimeout(Message* message, uint32_t timeoutMs);
// The place the queue has reached: messages queued from now on come after the mark.
uint64_t QueueMark();
// Takes in what SDL holds, then drops the player's presses (key downs, typed characters, button
// downs, wheel turns) queued after the mark; releases and other messages stay in order. For a box
// that held up the UI thread: what was pressed while it was open was meant for a window it stood
// in front of, but a key or button let go meanwhile is let go for the window too. On the UI thread
// only (else 0); the count dropped.
int DiscardInputAfter(uint64_t mark);
// A message box on the UI thread makes it modal, not frozen: from BeginModal to EndModal (boxes
// opened meanwhile nest) ServeWhileModal goes on handing the windows what the program and the
// system ask of them (paint, activation, moves, posted and thread messages: a later start's
// request to come forward) and holds back the player's input (keys, typed characters, the mouse,
// the close button) in the queue, in order. BringToForeground meanwhile leaves the keyboard to
// the box in front. UI thread only.
using ModalMessageHandler = void (*)(const Message& message);
// What serving does with each message it takes: the program's own handling (DispatchMessage when
// none is set, or after null).
void SetModalMessageHandler(ModalMessageHandler handler);
void BeginModal();
void EndModal();
// Serves the windows for up to timeoutMs (0: only what is queued now). Outside BeginModal and
// EndModal, and off the UI thread, it does nothing.
void ServeWhileModal(uint32_t timeoutMs);
// A key down that types a character posts its MsgChar, to be taken next. 1 when posted.
int TranslateMessage(const Message& message);
// Calls the procedure of the message's window; 0 for thread messages.
intptr_t DispatchMessage(const Message& message);
intptr_t DefaultWindowProc(Window* window, uint32_t message, uint64_t wparam, int64_t lparam);

// Accelerators: keys pressed without Shift, Ctrl or Alt that become commands.
struct AcceleratorEntry {
    uint32_t key;
    uint16_t command;
};
struct AcceleratorTable;
AcceleratorTable* CreateAcceleratorTable(const AcceleratorEntry* entries, int count);
// When the message is a key down matching an entry, calls the window's procedure with
// MsgCommand (wparam 1 << 16 | command) and returns 1; the key then types no character.
int TranslateAccelerator(Window* window, const AcceleratorTable* table, const Message& message);

// The mouse cursor.
inline constexpr uint32_t CursorArrow = 0x7F00;
inline constexpr uint32_t CursorWait = 0x7F02;
inline constexpr uint32_t CursorHand = 0x7F89;
// Adds one to (show) or takes one from the display count; the cursor shows while the count is
// 0 or more. Returns the new count. UI thread.
int ShowCursor(int show);
int IsCursorShown();
// Shows one of the Cursor* shapes (unknown ids show the arrow). 1 on success.
int SetCursorShape(uint32_t shape);
uint32_t CurrentCursorShape();
// The last known cursor position relative to the window's client origin (for a host: its
// content rect). Any thread; 1 on success.
int GetCursorPos(Window* window, int* x, int* y);
// Moves the cursor there. The UI thread then takes a MsgMouseMove for that point even when the
// cursor was there already. Any thread; 1 on success.
int SetCursorPos(Window* window, int x, int y);

// A device context: what drawing to a window's surface goes through.
struct DeviceContext;
DeviceContext* GetWindowDc(Window* window);
Window* WindowOfDc(const DeviceContext* dc);
int ReleaseWindowDc(Window* window, DeviceContext* dc);

// Input injection for tests: SDL events are pushed into SDL's queue so that they take the same
// translation path as real input. Coordinates are client coordinates of the given window.
// With text null a key down of a letter, digit or space types its character (unless Ctrl or
// Alt is held). Any thread.
int InjectKey(Window* window, uint32_t key, int down, uint32_t modifiers, const char* text);
// button: 1 left, 2 right.
int InjectMouseButton(Window* window, int button, int down, int x, int y);
int InjectMouseMove(Window* window, int x, int y);
// Positive notches turn the wheel away from the user.
int InjectMouseWheel(Window* window, int notches);
// The close button of the host's frame.
int InjectCloseRequest(Window* window);
int InjectExpose(Window* window);

// Platform-only: the SDL window of a host (or of a region's host), for the presenter.
SDL_Window* SdlWindowOf(Window* window);

} // namespace plat
