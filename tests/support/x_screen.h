#pragma once
// The windows on the X server as a player would judge them: which is where, which is above which,
// which is minimised, which holds the keyboard, with or without a window manager running on the
// server.
#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

// A connection of the test's own for looking at windows and the window manager. X errors about
// windows that went meanwhile are let pass while it is open.
class XScreen {
  public:
    XScreen();
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool Ready() const { return display_ != nullptr; }
    unsigned long Root() const;

    // The manager's check window once a window manager runs on the screen, else 0.
    unsigned long ManagerCheck();

    // The viewable window whose _NET_WM_PID is pid (any for 0) and whose name is title (any for
    // an empty title): among the managed windows under a window manager, among the root's
    // children without one. 0 when none appears within the time (AsLongAsItRuns: while process
    // pid runs).
    unsigned long Find(int pid, const std::string& title, int timeoutMs);

    // The viewable window whose _NET_WM_PID is pid highest in the stack (of a program with
    // several, such as the game window above its backdrop); 0 when it has none.
    unsigned long TopmostOf(int pid);

    // The root's children from the bottom of the stack to its top.
    std::vector<unsigned long> TopLevels();
    // The root's child that holds the window: its frame under a window manager, else itself.
    unsigned long TopLevelOf(unsigned long w);

    // Whether upper is stacked above lower: the server stacks the top level of upper above that
    // of lower, and a window manager says the same in _NET_CLIENT_LIST_STACKING.
    bool StackedAbove(unsigned long upper, unsigned long lower);
    // Whether upper is stacked above lower within the time (AsLongAsItRuns: while both windows
    // stand), asked every 20 ms.
    bool ComesAbove(unsigned long upper, unsigned long lower, int timeoutMs);
    // Whether the window still exists on the server.
    bool Stands(unsigned long w);

    // Whether the window's _NET_WM_STATE holds the state named (as "_NET_WM_STATE_ABOVE").
    bool HoldsState(unsigned long w, const char* state);
    // Xlib's map state of the window (IsUnmapped, IsUnviewable, IsViewable); -1 when it cannot be
    // read.
    int MapState(unsigned long w);
    // ICCCM's WM_STATE of the window: 1 normal, 3 iconic; -1 when it has none (never managed).
    long WmState(unsigned long w);
    // Minimises the window as a player does: the iconify request to the window manager, or,
    // without one, unmapped, as a window manager unmaps what it minimises.
    void Minimise(unsigned long w);

    // The window's rectangle on the root: x, y, width, height.
    bool RectOf(unsigned long w, int rect[4]);

    unsigned long Focused();

    // Waits until the window manager has handled everything the server gave it before this
    // call: it answers a frame-extents request after the events queued ahead of it. True
    // without a window manager. AsLongAsItRuns: while a window manager runs.
    bool ManagerCaughtUp(int timeoutMs);

    // An ordinary window of this connection's own, mapped over w's rectangle and raised, once
    // the window manager has handled it; 0 when it cannot be made. It goes with DestroyWindow or
    // with the connection.
    unsigned long RaiseWindowOver(unsigned long w);
    // Destroys a window of this connection's own; true once the window manager has handled that.
    bool DestroyWindow(unsigned long w);

  private:
    _XDisplay* display_;
    void (*previous_)() = nullptr; // the error handler before, as Xlib gave it
};

} // namespace testsupport
