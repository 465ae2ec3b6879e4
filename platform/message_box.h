#pragma once
// Message boxes. Captions and texts are Shift-JIS and converted here.
//
// With a display, a box is shown by the helper program q2-message-box beside the running
// program (started with posix_spawn; the engine's threads make a fork of its own unsafe), and the
// caller waits for the answer. The helper ends with the program, however the program ends. When
// the helper is missing or shows no box, the box falls back to the stderr line below. A helper
// that ends without an answer while the box is up (killed, crashed) leaves the question open:
// the box is shown again, and when it cannot be (after a few showings, or when no box comes up
// any more) it writes the stderr line and answers the button that changes nothing, Cancel or
// else No where it has one (else its default).
// The player answers a shown box with the mouse, or with the keys: Tab, Shift+Tab and the arrow
// keys move the focus (drawn as a frame round the button, on the default button when the box
// opens), Enter and Space press the focused button, Escape presses Cancel (or the only button).
//
// Without a display (SDL's dummy video driver, no display to open) or with
// Q2_MESSAGE_BOXES=stderr, a box writes exactly one line to stderr,
// "<caption>: <text>" in UTF-8 with every line break of the text written as the two
// characters \n, and returns its default button.
// Q2_MESSAGE_BOX_ANSWER=ok|cancel|yes|no|abort|retry|ignore overrides that answer (for tests of the
// question boxes).
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

struct Window;

// Style bits: one button set, one icon, one default button, and top-most or not.
inline constexpr uint32_t kMbOk = 0x0;
inline constexpr uint32_t kMbOkCancel = 0x1;
inline constexpr uint32_t kMbAbortRetryIgnore = 0x2;
inline constexpr uint32_t kMbYesNoCancel = 0x3;
inline constexpr uint32_t kMbYesNo = 0x4;
inline constexpr uint32_t kMbButtonMask = 0xF;
inline constexpr uint32_t kMbIconError = 0x10;
inline constexpr uint32_t kMbIconQuestion = 0x20;
inline constexpr uint32_t kMbIconWarning = 0x30;
inline constexpr uint32_t kMbIconInformation = 0x40;
inline constexpr uint32_t kMbIconMask = 0xF0;
inline constexpr uint32_t kMbDefaultButton1 = 0x000;
inline constexpr uint32_t kMbDefaultButton2 = 0x100;
inline constexpr uint32_t kMbDefaultButton3 = 0x200;
inline constexpr uint32_t kMbDefaultMask = 0xF00;
// The box stays above every window that is not top-most itself, whether or not it has an owner.
inline constexpr uint32_t kMbTopMost = 0x40000;

// Buttons a box returns.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// The label a button of the box reads: in Japanese (はい, いいえ, キャンセル, ...) when the
// box's text (UTF-8) has Japanese characters, else in English (Yes, No, Cancel, ...).
const char* ButtonLabel(int id, std::string_view textUtf8);

// Shows the box and returns the button chosen. A box shown on the UI thread is modal: while it
// is open the thread goes on serving the windows (see BeginModal in platform/window.h) and holds
// back the player's input; the keys and clicks that reached the program's windows meanwhile are
// dropped when it ends, as a box in front of its owner takes them. owner is the owning window (a
// region stands for its host) or null. A box with an owner is a modal dialog of that window for the
// window manager: it stays above the owner, and a click on the owner brings the box's keyboard
// focus back. A top-most box (kMbTopMost) is above the other windows for the window manager, and
// without one it raises itself again whenever a window that is not top-most is stacked over it.
// Null caption or text count as empty. errno is as it was before the call.
int ShowMessageBox(Window* owner, const char* captionSjis, const char* textSjis, uint32_t style);

// A window of another toolkit than this layer's, on a thread of its own (the updater's GTK
// dialog on its main thread), that the boxes shown on that thread stand in front of as the UI
// thread's boxes stand in front of its windows: a box without an owner of its own is tied to it
// (above it, and its modal dialog for a window manager), and while the box is open the window is
// served (painted again when uncovered) while the player's presses and moves on it are dropped,
// up to the moment the box is answered.
struct BoxHost {
    unsigned long xWindow = 0;          // the window's X window; 0 when it is none
    void (*hold)(void* user) = nullptr; // a box has opened
    void (*serve)(void* user, uint32_t timeoutMs) = nullptr; // serve it for up to timeoutMs
    void (*release)(void* user) = nullptr;                   // the box has ended
    void* user = nullptr;
};
// The host of the boxes the calling thread shows from now on (kept by pointer); null for none.
void SetBoxHost(const BoxHost* host);
// The property of its owner (an X window) that a shown box changes once it is answered, before
// the keyboard goes back to the owner (its value: the helper's process id). In the events the
// owner reads, what the player did to it before that change was done while the box stood in
// front of it; what comes after is meant for the owner.
inline constexpr const char* kBoxEndedProperty = "_Q2_MESSAGE_BOX_ENDED";

// The UTF-8 stderr line of a box, without its final line break.
std::string MessageLine(const char* captionSjis, const char* textSjis);

} // namespace plat
