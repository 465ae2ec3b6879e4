#pragma once
// Synthetic player input through the X server (the XTest extension), as real pointer moves,
// clicks, wheel turns and key presses arrive: for end-to-end tests of a program's own window.
// A test program that links this runs on an X server of its own (started before main, in
// $DISPLAY), so its pointer and keyboard are nobody else's and such tests may run side by side.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/game_folder.h"
#include "tests/support/program_runner.h"
#include "tests/support/x_readback.h"

struct _XDisplay;

namespace testsupport {

class XInput {
  public:
    // Opens $DISPLAY; Ready() is false without a display or without XTest.
    XInput();
    ~XInput();
    XInput(const XInput&) = delete;
    XInput& operator=(const XInput&) = delete;

    bool Ready() const { return display_ != nullptr; }

    // The viewable top-level window whose _NET_WM_PID is pid (any window for pid 0) and whose
    // name is title (any name for an empty title), other than besides, waited for up to
    // timeoutMs (AsLongAsItRuns: as long as process pid runs); 0 when none appears.
    unsigned long FindWindow(int pid, const std::string& title, int timeoutMs,
                             unsigned long besides = 0);
    // FindWindow, waited for while stillWanted() holds (a box's asker runs, its question is not
    // answered yet); 0 once it no longer does and the window is not there.
    unsigned long FindWindowWhile(const std::function<bool()>& stillWanted, int pid,
                                  const std::string& title, unsigned long besides = 0);
    // The window named title of a box the program asks for (the window of its helper, any pid),
    // other than besides, waited for while the program runs (what it says meanwhile is read into
    // its ErrSoFar()); 0 when it ends first.
    unsigned long FindBoxOf(RunningProgram& asker, const std::string& title,
                            unsigned long besides = 0);
    // The viewable top-level window of the started program named title (FindWindow), waited for
    // while the program lives, up to timeoutMs (AsLongAsItRuns: no limit but the program's end);
    // what it says meanwhile is read into its ErrSoFar(). 0 when it ends or the time passes first.
    unsigned long WaitForProgramWindow(RunningProgram& program, const std::string& title,
                                       int timeoutMs);
    // The game window of a started program once it said "Debug Information: <marker>" on stderr
    // (waited for as long as the program runs) and the window was found (within windowMs),
    // raised, focused and with the pointer at its middle (400, 300); 0 when a step fails (the
    // program's stderr so far says why when the marker did not come).
    unsigned long ShowProgramWindow(RunningProgram& program, const std::string& marker,
                                    int windowMs);
    // Raises the window and gives it the keyboard focus.
    bool Focus(unsigned long window);
    // Takes the focus away and gives it back, so that the window hears of it as a new focus
    // even when the server's focus never left it.
    bool FocusAgain(unsigned long window);
    // The window that holds the keyboard focus (0 for none, 1 for the pointer's root).
    unsigned long FocusedWindow();
    // Whether the window holds the keyboard focus within the time (AsLongAsItRuns: while the
    // window stands, as its program runs), asked every 20 ms.
    bool WaitForFocus(unsigned long window, int timeoutMs);
    // Whether the window still exists on the server (a box's window goes with its helper).
    bool Stands(unsigned long window);

    // Moves the pointer to a corner of the screen that none of the windows covers, so that keys
    // reach only the window that holds the focus (without a window manager the server gives them
    // to the window under the pointer while the focus is on the root). False when every corner
    // is covered.
    bool MovePointerAway(const std::vector<unsigned long>& windows);

    // Moves the pointer to (x, y) inside the window.
    bool MoveTo(unsigned long window, int x, int y);
    // Button 1 left, 2 middle, 3 right, 4 wheel up, 5 wheel down.
    bool Press(int button);
    bool Release(int button);
    bool Click(int button);
    // Turns the wheel: notches > 0 away from the player (up), < 0 towards (down).
    bool Wheel(int notches);
    // A key by its X key name ("Return", "Escape", "a", "Page_Down"): down, or up.
    bool Key(const std::string& name, bool down);
    bool TapKey(const std::string& name);
    // Taps the keys named in turn, separated by blanks; "Shift+Tab" holds Shift for that key.
    bool TapKeys(const std::string& keys);
    // The window's content as it stands on the screen now (its whole size); false when it
    // cannot be read.
    bool ReadWindow(unsigned long window, Picture& picture);
    // Fills the window with black, as a game draws its window again once a box is gone: a window
    // that draws nothing keeps whatever covered it last (the box before, buttons and all), and a
    // new box shows what lies beneath it until it has drawn itself.
    bool PaintBlack(unsigned long window);
    // The box's button centres (BoxButtonCentres) once at least count are drawn, read every
    // 50 ms for up to timeoutMs (AsLongAsItRuns: while the box stands); what the last read
    // showed when they never are.
    std::vector<std::pair<int, int>> WaitForBoxButtons(unsigned long box, size_t count,
                                                       int timeoutMs);
    // The focused button of the box (BoxFocusedButton) once it is the one wanted, read every
    // 50 ms for up to timeoutMs (AsLongAsItRuns: while the box stands); what the last read
    // showed when it never is.
    int WaitForBoxFocus(unsigned long box, int wanted, int timeoutMs);
    // Types plain ASCII text (letters, digits, space, punctuation without Shift) key by key.
    bool Type(const std::string& text);

  private:
    bool Flush();
    // Whether a wait of timeoutMs on the window, begun with the limit, goes on.
    bool WaitingOn(unsigned long window, long long limit, int timeoutMs);
    _XDisplay* display_ = nullptr;
};

// The middle of each button of a message box read back from the screen, left to right: the
// buttons are the runs of non-background pixels on a row just above the lowest drawn row (the
// buttons' lower edge). Empty while the box has not drawn its buttons.
std::vector<std::pair<int, int>> BoxButtonCentres(const Picture& box);
// The button of a message box (left to right, as BoxButtonCentres counts them) that holds the
// keyboard focus: the one drawn wider than the others by the frame round it, the only one of a
// one-button box. -1 while no button, or more than one, is drawn so.
int BoxFocusedButton(const Picture& box);

// The options that run Tessaloom in the folder with its real X11 window (on this program's own
// X server), stopped after timeoutMs.
ProgramOptions WindowedProgramOptions(const GameFolder& folder, int timeoutMs);

} // namespace testsupport
