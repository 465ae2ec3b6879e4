/*
 * Finds the windows of programs under test, sends them pointer and keyboard input through the
 * XTEST extension, and reads their pixels back to locate the buttons of a box. A static object
 * first tries to start a private X server and put it in $DISPLAY, which each XInput then opens.
 * Input goes to whatever the pointer is over or the focus is on, so callers use Focus and MoveTo
 * before they click or type. Waits poll until a time limit or, with AsLongAsItRuns, for as long as
 * the program or window exists. Without a usable display, searches find nothing and input is
 * refused.
 */
#include "tests/support/x_input.h"

// The reader's header comes before Xlib, whose macros (None, Bool) clash with what it includes.
#include "tests/support/x_readback.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// A test program that sends synthetic input runs on an X server of its own for its whole run:
// its pointer and keyboard are nobody else's, and a shared server that another run picked at the
// same moment (or whose credentials differ) cannot get in the way. It starts before main, so every
// test environment and window of the program finds it in $DISPLAY; without Xvfb, $DISPLAY stays.
struct OwnXServer {
    // The server member is constructed before this body runs, so its start has already succeeded
    // or failed when $DISPLAY is set.
    OwnXServer() {
        if (server.Started())
            setenv("DISPLAY", server.Display().c_str(), 1);
    }
    PrivateXServer server{1280, 1024};
};

// Static objects in other source files have no fixed order relative to this one, so their
// constructors must not rely on $DISPLAY having been switched.
OwnXServer own_server;

// _NET_WM_PID of the window, -1 when it has none.
long WindowPid(Display* d, Window w, Atom pidAtom) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    // A property of another type still counts as success, with its real type and no items, so
    // type, format and count are checked before the value is read.
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        // Xlib hands out 32-bit items as an array of long, even where long has 64 bits, hence the
        // cast to unsigned long.
        if (type == XA_CARDINAL && format == 32 && count == 1)
            pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// The text of a name property whatever its type (STRING, UTF8_STRING, ...).
std::string NameProperty(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length is counted in 32-bit units: 1024 of them are 4096 bytes, and a longer name is cut
    // there.
    if (XGetWindowProperty(d, w, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        if (format == 8)
            name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name;
}

// An empty title matches every window. Otherwise either name property may match, and the whole
// text must be equal, byte for byte.
bool NameIs(Display* d, Window w, const std::string& title) {
    if (title.empty())
        return true;
    return NameProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False)) == title ||
           NameProperty(d, w, XA_WM_NAME) == title;
}

bool Viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Xlib's default handler would end the test program; Xlib ignores the value returned here.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}

// The programs under test make and destroy windows while we look at them: an error about a
// window that went meanwhile is no failure, so for as long as this stands errors are let pass.
class XErrorsLetPass {
  public:
    // The handler belongs to the whole process, not to one display. Nested guards work because
    // each puts back the handler it found, in reverse order.
    explicit XErrorsLetPass(Display* display)
        : display_(display), previous_(XSetErrorHandler(ignore_x_error)) {}
    ~XErrorsLetPass() {
        // Errors arrive later than the requests that caused them. Without this sync, one still on
        // its way would reach the restored handler.
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    XErrorsLetPass(const XErrorsLetPass&) = delete;
    XErrorsLetPass& operator=(const XErrorsLetPass&) = delete;

  private:
    Display* display_;
    XErrorHandler previous_;
};

} // namespace

XInput::XInput() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return;
    display_ = XOpenDisplay(name);
    if (!display_)
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    // The input methods check only display_, so a connection without XTEST is closed and nulled
    // here.
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
}

XInput::~XInput() {
    if (display_)
        XCloseDisplay(display_);
}

unsigned long XInput::FindWindow(int pid, const std::string& title, int timeoutMs,
                                 unsigned long besides) {
    // With no pid there is no process to ask about, so the search then ends only when a window is
    // found.
    if (timeoutMs == AsLongAsItRuns)
        return FindWindowWhile([pid] { return pid <= 0 || ProcessRuns(pid); }, pid, title, besides);
    // A timeout of 0 still gives two looks, one right after the other, because FindWindowWhile
    // looks before it asks and once more afterwards.
    const long long limit = NowMs() + timeoutMs;
    return FindWindowWhile([limit] { return NowMs() < limit; }, pid, title, besides);
}

// Passes pid 0, so a box shown by any process counts, and only the title and besides choose
// between windows.
unsigned long XInput::FindBoxOf(RunningProgram& asker, const std::string& title,
                                unsigned long besides) {
    return FindWindowWhile(
        [&asker] {
            // The search holds the caller, who cannot read the program's output meanwhile, so it
            // is read between looks.
            asker.ReadOutput(0);
            return asker.Alive();
        },
        0, title, besides);
}

// Looks at the direct children of the root, which the server lists from the bottom of the stack
// up; of several matches, the lowest in the stack is returned.
unsigned long XInput::FindWindowWhile(const std::function<bool()>& stillWanted, int pid,
                                      const std::string& title, unsigned long besides) {
    if (!display_)
        return 0;
    // A window without this property reads as -1 and cannot match a real pid; with pid 0 the
    // property is not asked for at all.
    const Atom pidAtom = XInternAtom(display_, "_NET_WM_PID", False);
    for (bool last = false;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        // A window listed by XQueryTree may be gone before its properties are read; the guard
        // covers the whole round.
        XErrorsLetPass errors(display_);
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i)
                if (children[i] != besides &&
                    (pid == 0 || WindowPid(display_, children[i], pidAtom) == pid) &&
                    NameIs(display_, children[i], title) && Viewable(display_, children[i]))
                    found = children[i];
            if (children)
                XFree(children);
        }
        if (found || last)
            return found;
        // One more look once it is no longer wanted: it may have come meanwhile.
        last = !stillWanted();
        if (!last)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

unsigned long XInput::WaitForProgramWindow(RunningProgram& program, const std::string& title,
                                           int timeoutMs) {
    // With AsLongAsItRuns the limit is never reached, so only a window or the end of the program
    // ends the loop.
    const long long limit =
        timeoutMs == AsLongAsItRuns ? std::numeric_limits<long long>::max() : NowMs() + timeoutMs;
    for (;;) {
        const unsigned long window = FindWindow(program.Pid(), title, 0);
        if (window)
            return window;
        // The output is read once more, so that the program's last words are there for the
        // caller's failure message.
        if (!program.Alive()) {
            program.ReadOutput(0);
            return 0;
        }
        if (NowMs() >= limit)
            return 0;
        // This is the loop's pause as well as its reading of output; FindWindow with a timeout of
        // 0 does not sleep.
        program.ReadOutput(50);
    }
}

// Only the search for the window is bounded by windowMs; the marker is awaited for as long as the
// program runs. On success the window has been given the focus and the pointer moved to (400, 300)
// inside it; any failed step gives 0.
unsigned long XInput::ShowProgramWindow(RunningProgram& program, const std::string& marker,
                                        int windowMs) {
    if (!program.Started() || !program.WaitForErr("Debug Information: " + marker, AsLongAsItRuns))
        return 0;
    const unsigned long window = WaitForProgramWindow(program, "Tessaloom", windowMs);
    if (window == 0 || !Focus(window) || !MoveTo(window, 400, 300))
        return 0;
    return window;
}

namespace {

// A button of a box as a run of drawn pixels on one row: first and one past the last column.
struct ButtonRun {
    int start, end, row;
};

// The buttons are the runs of non-background pixels (20 or wider) on a row just above the lowest
// drawn row, the buttons' lower edge.
std::vector<ButtonRun> button_runs(const Picture& box) {
    std::vector<ButtonRun> runs;
    // The top left pixel stands for the background, so the box must have its plain colour there
    // and around the buttons.
    const uint32_t background = box.At(0, 0);
    int lowest = -1;
    for (int y = box.height - 1; y >= 0 && lowest < 0; --y)
        for (int x = 0; x < box.width && lowest < 0; ++x)
            if (box.At(x, y) != background)
                lowest = y;
    // Covers a blank picture, where lowest is still -1, as well as drawing too near the top to
    // have a row 5 above it.
    if (lowest < 6)
        return runs;
    // Five rows up, the row crosses the buttons rather than their edge: a lowest drawn row of 180
    // gives row 175.
    const int row = lowest - 5;
    for (int x = 0; x < box.width;) {
        if (box.At(x, row) == background) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < box.width && box.At(x, row) != background)
            ++x;
        // Narrower runs are taken for something other than a button and dropped.
        if (x - start >= 20)
            runs.push_back({start, x, row});
    }
    return runs;
}

} // namespace

// Centred across only: a run from 40 to 120 gives x = 80, while y is the scanned row near the
// button's lower edge. Both are relative to the picture.
std::vector<std::pair<int, int>> BoxButtonCentres(const Picture& box) {
    std::vector<std::pair<int, int>> centres;
    for (const ButtonRun& run : button_runs(box))
        centres.push_back({(run.start + run.end) / 2, run.row});
    return centres;
}

// The focused button is recognised by being drawn at least 4 pixels wider than the narrowest.
// Widths 80, 88 and 80 give index 1; equal widths, two wide buttons or no buttons give -1. A
// single button has nothing to compare with and counts as focused.
int BoxFocusedButton(const Picture& box) {
    const std::vector<ButtonRun> runs = button_runs(box);
    if (runs.size() == 1)
        return 0;
    int narrowest = box.width;
    for (const ButtonRun& run : runs)
        narrowest = std::min(narrowest, run.end - run.start);
    int focused = -1;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].end - runs[i].start < narrowest + 4)
            continue;
        if (focused >= 0)
            return -1;
        focused = static_cast<int>(i);
    }
    return focused;
}

ProgramOptions WindowedProgramOptions(const GameFolder& folder, int timeoutMs) {
    ProgramOptions options = GameProgramOptions(folder, timeoutMs);
    // SDL then opens its windows on the X server, where XInput can find them.
    options.environment.push_back("SDL_VIDEODRIVER=x11");
    return options;
}

// Paints from outside the program, so the black stays until something is drawn over it. The window
// must exist, as X errors are not let pass here.
bool XInput::PaintBlack(unsigned long window) {
    XWindowAttributes a;
    if (!display_ || !XGetWindowAttributes(display_, window, &a))
        return false;
    GC gc = XCreateGC(display_, window, 0, nullptr);
    XSetForeground(display_, gc, BlackPixel(display_, DefaultScreen(display_)));
    XFillRectangle(display_, window, gc, 0, 0, static_cast<unsigned>(a.width),
                   static_cast<unsigned>(a.height));
    XFreeGC(display_, gc);
    return XSync(display_, False) != 0;
}

// The size is asked for on each read, so a resized window is read whole. The reader's error text
// is dropped; callers learn only that the read failed.
bool XInput::ReadWindow(unsigned long window, Picture& picture) {
    if (!display_ || !window)
        return false;
    XErrorsLetPass errors(display_);
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, window, &a))
        return false;
    std::string error;
    return ReadXWindow(display_, window, a.width, a.height, picture, error);
}

bool XInput::Stands(unsigned long window) {
    if (!display_ || !window)
        return false;
    XErrorsLetPass errors(display_);
    XWindowAttributes a;
    return XGetWindowAttributes(display_, window, &a) != 0;
}

// With AsLongAsItRuns the limit is ignored, and the wait ends when the window is destroyed.
bool XInput::WaitingOn(unsigned long window, long long limit, int timeoutMs) {
    return timeoutMs == AsLongAsItRuns ? Stands(window) : NowMs() < limit;
}

// Returns the buttons of the last successful read, which may be fewer than count when the wait
// ends first. A timeout of 0 reads nothing and gives an empty list.
std::vector<std::pair<int, int>> XInput::WaitForBoxButtons(unsigned long box, size_t count,
                                                           int timeoutMs) {
    std::vector<std::pair<int, int>> centres;
    const long long limit = NowMs() + timeoutMs;
    while (box && centres.size() < count && WaitingOn(box, limit, timeoutMs)) {
        Picture picture;
        if (ReadWindow(box, picture))
            centres = BoxButtonCentres(picture);
        if (centres.size() < count)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return centres;
}

// Returns the last focus seen, so callers compare it with wanted. A wanted of -1 returns at once,
// since shown starts there.
int XInput::WaitForBoxFocus(unsigned long box, int wanted, int timeoutMs) {
    int shown = -1;
    const long long limit = NowMs() + timeoutMs;
    while (box && shown != wanted && WaitingOn(box, limit, timeoutMs)) {
        Picture picture;
        if (ReadWindow(box, picture))
            shown = BoxFocusedButton(picture);
        if (shown != wanted)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return shown;
}

bool XInput::Focus(unsigned long window) {
    if (!display_ || !window)
        return false;
    XRaiseWindow(display_, window);
    // The server refuses the focus to a window that is not viewable; FindWindow returns only
    // viewable ones.
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    // True means the server has handled the requests, not that the window holds the focus;
    // WaitForFocus checks that.
    return Flush();
}

bool XInput::FocusAgain(unsigned long window) {
    if (!display_ || !window)
        return false;
    // Focusing a window that already has the focus changes nothing, so it is taken away first and
    // the window sees it leave and return.
    XSetInputFocus(display_, None, RevertToNone, CurrentTime);
    if (!Flush())
        return false;
    return Focus(window);
}

unsigned long XInput::FocusedWindow() {
    if (!display_)
        return 0;
    Window focus = 0;
    int revert = 0;
    // The answer may also be None (0) or PointerRoot (1), which are not windows.
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

bool XInput::WaitForFocus(unsigned long window, int timeoutMs) {
    const long long limit = NowMs() + timeoutMs;
    for (;;) {
        if (window && FocusedWindow() == window)
            return true;
        // One more look when the wait is over, as the focus may have arrived since the last one.
        if (!WaitingOn(window, limit, timeoutMs))
            return window && FocusedWindow() == window;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Moves the pointer to the first screen corner that none of the windows covers; when all four are
// covered it stays where it is and the result is false.
bool XInput::MovePointerAway(const std::vector<unsigned long>& windows) {
    if (!display_)
        return false;
    XErrorsLetPass errors(display_);
    const Window root = DefaultRootWindow(display_);
    const int width = DisplayWidth(display_, DefaultScreen(display_));
    const int height = DisplayHeight(display_, DefaultScreen(display_));
    // On a 1280 by 1024 screen these are (2, 2), (1277, 2), (2, 1021) and (1277, 1021).
    const int corners[4][2] = {{2, 2}, {width - 3, 2}, {2, height - 3}, {width - 3, height - 3}};
    for (const auto& corner : corners) {
        bool covered = false;
        for (unsigned long w : windows) {
            XWindowAttributes a;
            int x = 0, y = 0;
            Window child = 0;
            // A window that has gone covers nothing and is passed over.
            if (!XGetWindowAttributes(display_, w, &a) ||
                !XTranslateCoordinates(display_, w, root, 0, 0, &x, &y, &child))
                continue;
            covered = covered || (corner[0] >= x && corner[0] < x + a.width && corner[1] >= y &&
                                  corner[1] < y + a.height);
        }
        if (!covered) {
            XTestFakeMotionEvent(display_, DefaultScreen(display_), corner[0], corner[1],
                                 CurrentTime);
            return Flush();
        }
    }
    return false;
}

bool XInput::MoveTo(unsigned long window, int x, int y) {
    if (!display_ || !window)
        return false;
    int rootX = 0, rootY = 0;
    Window child = 0;
    // XTEST takes screen positions: for a window at (100, 50), the point (400, 300) becomes (500,
    // 350).
    if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY,
                               &child))
        return false;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
    return Flush();
}

// The button stays down on the server until Release, also for whatever is sent afterwards.
bool XInput::Press(int button) {
    if (!display_ || button < 1)
        return false;
    XTestFakeButtonEvent(display_, static_cast<unsigned int>(button), True, CurrentTime);
    return Flush();
}

bool XInput::Release(int button) {
    if (!display_ || button < 1)
        return false;
    XTestFakeButtonEvent(display_, static_cast<unsigned int>(button), False, CurrentTime);
    return Flush();
}

bool XInput::Click(int button) {
    return Press(button) && Release(button);
}

bool XInput::Wheel(int notches) {
    // X reports the wheel as buttons, 4 for up and 5 for down: Wheel(-2) clicks button 5 twice,
    // and Wheel(0) sends nothing and succeeds.
    const int button = notches > 0 ? 4 : 5;
    for (int i = notches > 0 ? notches : -notches; i > 0; --i)
        if (!Click(button))
            return false;
    return true;
}

bool XInput::Key(const std::string& name, bool down) {
    if (!display_)
        return false;
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol)
        return false;
    // This finds the key but not the Shift it may need: "A" and "a" give the same key.
    const KeyCode code = XKeysymToKeycode(display_, sym);
    if (code == 0)
        return false;
    XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
    return Flush();
}

bool XInput::TapKey(const std::string& name) {
    return Key(name, true) && Key(name, false);
}

// Takes names separated by blanks: "Shift+Tab Return" holds Shift_L around Tab, then taps Return.
// A failure stops the sequence, with the earlier keys already sent.
bool XInput::TapKeys(const std::string& keys) {
    std::istringstream names(keys);
    std::string name;
    while (names >> name) {
        const std::string shift = "Shift+";
        const bool shifted = name.rfind(shift, 0) == 0;
        if (shifted)
            name.erase(0, shift.size());
        if (shifted && !Key("Shift_L", true))
            return false;
        const bool tapped = TapKey(name);
        // Shift goes up again whatever became of the key.
        if ((shifted && !Key("Shift_L", false)) || !tapped)
            return false;
    }
    return true;
}

// Letters and digits are their own key names; other characters need an entry below, or Key does
// not know them and typing stops. No Shift is sent, so a capital goes out as its plain key.
bool XInput::Type(const std::string& text) {
    for (char c : text) {
        std::string name;
        if (c == ' ')
            name = "space";
        else if (c == '-')
            name = "minus";
        else if (c == '.')
            name = "period";
        else if (c == ',')
            name = "comma";
        else
            name = std::string(1, c);
        if (!TapKey(name))
            return false;
    }
    return true;
}

// Callers check display_ first, as XSync needs an open connection.
bool XInput::Flush() {
    // XSync, not XFlush: the server has taken the event before the caller goes on.
    return XSync(display_, False) != 0;
}

} // namespace testsupport
