/*
 * Asks the X server in $DISPLAY about windows (owner, title, stacking, state, focus) and changes a
 * few of them, with or without a window manager. ManagerCheck decides which source counts: the
 * lists a manager keeps on the root window, or the root's own children. Waits poll, and with
 * AsLongAsItRuns they end when the process, window or manager concerned is gone instead of by the
 * clock. Methods that change windows sync with the server, and ManagerCaughtUp then waits for the
 * manager where its reaction matters. Apart from construction and destruction, the methods need an
 * open display.
 */
#include "tests/support/x_screen.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/program_runner.h"

// Last: Xlib's macros (None, Bool, Status) clash with what comes before.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

namespace {

// A window can vanish between being listed and being asked about. Xlib's default handler would end
// the process; with this one the call just reports failure.
int let_errors_pass(Display*, XErrorEvent*) {
    return 0;
}

// The 32-bit items of a property of the given type (windows, atoms), empty when it has none.
std::vector<unsigned long> list_property(Display* d, Window w, const char* property, Atom wanted) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // The length counts 32-bit units, so at most 4096 items are read.
    if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 4096, False, wanted, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // On a type mismatch the call still succeeds, hence the check. Xlib hands out format 32
        // items as C longs, which are 8 bytes on 64-bit Linux, so they are read as unsigned long
        // and not as uint32_t.
        if (type == wanted && format == 32)
            items.assign(reinterpret_cast<unsigned long*>(data),
                         reinterpret_cast<unsigned long*>(data) + count);
        XFree(data);
    }
    return items;
}

// The first name that is not empty wins, _NET_WM_NAME before WM_NAME. Any type is accepted because
// the two are usually stored as different string types. The limit of 1024 units cuts a title after
// 4096 bytes.
std::string name_of(Display* d, Window w) {
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(d, w, XInternAtom(d, property, False), 0, 1024, False,
                               AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
            data) {
            if (format == 8)
                name.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        if (!name.empty())
            return name;
    }
    return std::string();
}

// IsViewable also requires every ancestor to be mapped, so a client in an unmapped frame does not
// count. A window that is gone gives false.
bool viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// The window itself when it carries _NET_WM_PID, else the child of it that does (a window
// manager's frame holds the client); 0 for neither.
unsigned long client_in(Display* d, Window w) {
    // The search goes one level down and no deeper.
    if (!list_property(d, w, "_NET_WM_PID", XA_CARDINAL).empty())
        return w;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long client = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !client; ++i)
            if (!list_property(d, children[i], "_NET_WM_PID", XA_CARDINAL).empty())
                client = children[i];
        if (children)
            XFree(children);
    }
    return client;
}

// Where w stands in the list, -1 when it is not there.
int index_in(const std::vector<unsigned long>& list, unsigned long w) {
    const auto at = std::find(list.begin(), list.end(), w);
    return at == list.end() ? -1 : static_cast<int>(at - list.begin());
}

} // namespace

XScreen::XScreen() : display_(XOpenDisplay(nullptr)) {
    // Kept as a plain function pointer and cast back in the destructor. The handler applies to the
    // whole process for as long as this object lives.
    if (display_)
        previous_ = reinterpret_cast<void (*)()>(XSetErrorHandler(let_errors_pass));
}

XScreen::~XScreen() {
    if (!display_)
        return;
    // Lets the errors of earlier requests arrive before the old handler, which may end the
    // process, is back.
    XSync(display_, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous_));
    XCloseDisplay(display_);
}

unsigned long XScreen::Root() const {
    return DefaultRootWindow(display_);
}

// A manager names a window on the root, and that window must name itself: root says 0x400001 and
// 0x400001 says 0x400001. A root property left behind by a manager that has gone fails the second
// step, since its window went too.
unsigned long XScreen::ManagerCheck() {
    const std::vector<unsigned long> check =
        list_property(display_, Root(), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.size() != 1)
        return 0;
    const std::vector<unsigned long> own =
        list_property(display_, check[0], "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return own.size() == 1 && own[0] == check[0] ? check[0] : 0;
}

unsigned long XScreen::Find(int pid, const std::string& title, int timeoutMs) {
    // The limit is not used with AsLongAsItRuns. For pid 0 there is then no process to watch, so
    // the search goes on until a window matches.
    const long long limit = NowMs() + timeoutMs;
    for (bool last = false;;) {
        std::vector<unsigned long> candidates =
            list_property(display_, Root(), "_NET_CLIENT_LIST", XA_WINDOW);
        // Without a manager nobody keeps the client list up to date, so the root's children
        // replace whatever it says.
        if (ManagerCheck() == 0)
            candidates = TopLevels();
        for (unsigned long w : candidates) {
            const std::vector<unsigned long> owner =
                pid ? list_property(display_, w, "_NET_WM_PID", XA_CARDINAL)
                    : std::vector<unsigned long>{};
            const bool ofPid = pid == 0 || (owner.size() == 1 && owner[0] == unsigned(pid));
            if (ofPid && (title.empty() || name_of(display_, w) == title) && viewable(display_, w))
                return w;
        }
        if (last)
            return 0;
        // One more look once the wait is over: the window may have come meanwhile.
        last = timeoutMs == AsLongAsItRuns ? pid > 0 && !ProcessRuns(pid) : NowMs() >= limit;
        if (!last)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// TopLevels runs from bottom to top, so the loop goes through to its end and the last match is the
// topmost.
unsigned long XScreen::TopmostOf(int pid) {
    unsigned long top = 0;
    for (unsigned long level : TopLevels()) {
        const unsigned long client = client_in(display_, level);
        if (!client || !viewable(display_, client))
            continue;
        const std::vector<unsigned long> owner =
            list_property(display_, client, "_NET_WM_PID", XA_CARDINAL);
        if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid))
            top = client;
    }
    return top;
}

std::vector<unsigned long> XScreen::TopLevels() {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<unsigned long> windows;
    // XQueryTree lists children in stacking order, the lowest first; TopmostOf and StackedAbove
    // depend on this order.
    if (XQueryTree(display_, Root(), &root, &parent, &children, &count)) {
        windows.assign(children, children + count);
        if (children)
            XFree(children);
    }
    return windows;
}

// Climbs from a client to the frame that stands directly on the root, or stays at the window
// itself when it has none. The root has parent 0, on which the next query fails, so asking for the
// root gives 0.
unsigned long XScreen::TopLevelOf(unsigned long w) {
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, w, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return w;
        w = parent;
    }
}

bool XScreen::StackedAbove(unsigned long upper, unsigned long lower) {
    const std::vector<unsigned long> stack = TopLevels();
    // Frames are compared, as clients inside them are not among the root's children. In a stack of
    // {5, 9, 12}, 12 is above 5 because 2 > 0. Two windows in the same frame get equal places, and
    // neither is above the other.
    const int upperAt = index_in(stack, TopLevelOf(upper));
    const int lowerAt = index_in(stack, TopLevelOf(lower));
    if (upperAt < 0 || lowerAt < 0 || upperAt <= lowerAt)
        return false;
    if (ManagerCheck() == 0)
        return true;
    // The manager's own list must agree with the server. It holds clients and not frames, so upper
    // and lower are looked up as they were given.
    const std::vector<unsigned long> managed =
        list_property(display_, Root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const int upperListed = index_in(managed, upper);
    const int lowerListed = index_in(managed, lower);
    return upperListed >= 0 && lowerListed >= 0 && upperListed > lowerListed;
}

// True for an unmapped window too, as long as it has not been destroyed.
bool XScreen::Stands(unsigned long w) {
    XWindowAttributes a;
    return XGetWindowAttributes(display_, w, &a) != 0;
}

bool XScreen::ComesAbove(unsigned long upper, unsigned long lower, int timeoutMs) {
    const long long limit = NowMs() + timeoutMs;
    while (!StackedAbove(upper, lower)) {
        // The answer is taken afresh when the wait ends, because the order may have changed since
        // the loop's condition was tested.
        if (timeoutMs == AsLongAsItRuns ? !Stands(upper) || !Stands(lower) : NowMs() >= limit)
            return StackedAbove(upper, lower);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

bool XScreen::HoldsState(unsigned long w, const char* state) {
    const std::vector<unsigned long> states = list_property(display_, w, "_NET_WM_STATE", XA_ATOM);
    return index_in(states, XInternAtom(display_, state, False)) >= 0;
}

int XScreen::MapState(unsigned long w) {
    XWindowAttributes a;
    // -1 stands apart from Xlib's own values, which start at 0 for IsUnmapped.
    return XGetWindowAttributes(display_, w, &a) ? a.map_state : -1;
}

long XScreen::WmState(unsigned long w) {
    const Atom state = XInternAtom(display_, "WM_STATE", False);
    // This property uses its own name as its type. The first item is the state: 0 withdrawn, 1
    // normal, 3 iconic; -1 means that there is no such property.
    const std::vector<unsigned long> items = list_property(display_, w, "WM_STATE", state);
    return items.empty() ? -1 : static_cast<long>(items[0]);
}

void XScreen::Minimise(unsigned long w) {
    // XIconifyWindow merely sends a request to the root, which has no effect unless a manager acts
    // on it; on a bare server the window is unmapped instead. The sync covers the server, not the
    // manager's reaction.
    if (ManagerCheck() != 0)
        XIconifyWindow(display_, w, DefaultScreen(display_));
    else
        XUnmapWindow(display_, w);
    XSync(display_, False);
}

bool XScreen::RectOf(unsigned long w, int rect[4]) {
    XWindowAttributes a;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a frame, so the window's
    // corner (0, 0) is translated to root coordinates. After false, rect is not to be used.
    if (!XGetWindowAttributes(display_, w, &a) ||
        !XTranslateCoordinates(display_, w, Root(), 0, 0, &rect[0], &rect[1], &child))
        return false;
    rect[2] = a.width;
    rect[3] = a.height;
    return true;
}

// Besides a window this can be 0 for no focus or 1 for PointerRoot.
unsigned long XScreen::Focused() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

// Puts a question behind everything sent to the manager so far: once the unmapped probe window
// carries its answer, the manager has normally dealt with the earlier requests. A manager that
// does not answer holds this up until the limit or, with AsLongAsItRuns, until it goes.
bool XScreen::ManagerCaughtUp(int timeoutMs) {
    if (ManagerCheck() == 0)
        return true;
    const Window probe = XCreateSimpleWindow(display_, Root(), 0, 0, 10, 10, 0, 0, 0);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    // With these masks the event reaches the client that has selected them on the root, which is
    // the manager.
    XSendEvent(display_, Root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XSync(display_, False);
    bool answered = false;
    const long long limit = NowMs() + timeoutMs;
    // As long as it runs: a manager that has gone takes its check window with it.
    while (!answered && (timeoutMs == AsLongAsItRuns ? ManagerCheck() != 0 : NowMs() < limit)) {
        // The answer is four numbers, the frame's widths at the left, right, top and bottom.
        answered = list_property(display_, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() == 4;
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    return answered;
}

// The cover has the size and place of w and belongs to the caller, who removes it with
// DestroyWindow. It is given no _NET_WM_PID, so TopmostOf passes over it. On 0 no cover is left
// behind.
unsigned long XScreen::RaiseWindowOver(unsigned long w) {
    int rect[4];
    if (!RectOf(w, rect))
        return 0;
    const Window cover = XCreateSimpleWindow(
        display_, Root(), rect[0], rect[1], static_cast<unsigned>(rect[2]),
        static_cast<unsigned>(rect[3]), 0, BlackPixel(display_, DefaultScreen(display_)),
        WhitePixel(display_, DefaultScreen(display_)));
    if (!cover)
        return 0;
    // Where it was asked to stand, not where a window manager would place a new window.
    XSizeHints* size = XAllocSizeHints();
    if (size) {
        size->flags = USPosition | USSize;
        size->x = rect[0];
        size->y = rect[1];
        size->width = rect[2];
        size->height = rect[3];
        XSetWMNormalHints(display_, cover, size);
        XFree(size);
    }
    XMapRaised(display_, cover);
    XSync(display_, False);
    // Mapped at once on a bare server; a window manager maps it once it has framed it.
    while (!viewable(display_, cover) && ManagerCheck() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!viewable(display_, cover) || !ManagerCaughtUp(AsLongAsItRuns)) {
        DestroyWindow(cover);
        return 0;
    }
    // Mapped, and then raised once more as a player raises a window he clicks.
    XRaiseWindow(display_, cover);
    // Under a manager the raise is a request that it carries out later, so the stacking order can
    // be relied on only after the wait that follows.
    XSync(display_, False);
    if (!ManagerCaughtUp(AsLongAsItRuns)) {
        DestroyWindow(cover);
        return 0;
    }
    return cover;
}

bool XScreen::DestroyWindow(unsigned long w) {
    // The result tells whether the manager caught up, not whether w existed: an error for a
    // missing window is swallowed by the handler.
    XDestroyWindow(display_, w);
    XSync(display_, False);
    // A window manager gives the keyboard to another window when the focused one goes: that is
    // over before a test gives it to a window of its choice.
    return ManagerCaughtUp(AsLongAsItRuns);
}

} // namespace testsupport
