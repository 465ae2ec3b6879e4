#include "platform/message_box_helper/x_box.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "platform/message_box.h"
#include "platform/message_box_helper/box_text.h"

namespace {

// The font pattern of the X server's core fonts; the locale's font set adds the Japanese ones.
constexpr const char* FontPattern = "-*-*-medium-r-normal--*-120-*-*-*-*-*-*";

// Colours as 0xRRGGBB: the look of SDL's X11 box, plus the frame of the focused button.
constexpr unsigned long BackgroundRgb = 0x383635;
constexpr unsigned long TextRgb = 0xD1CFCD;
constexpr unsigned long ButtonBorderRgb = 0x8C8781;
constexpr unsigned long ButtonFaceRgb = 0x696663;
constexpr unsigned long HighlightRgb = 0xCDCA35;

// The share of the screen's width and height (in percent) a box may take at most.
constexpr int MaxScreenShare = 80;
constexpr int MinButtonWidth = 64;
constexpr int MinBoxWidth = 200;
constexpr int MinBoxHeight = 100;
// The frame drawn around the focused button, outside its border.
constexpr int FocusFrame = 3;

struct PlacedButton {
    int x, y, width, height; // the button's border rectangle
    int labelX, labelY;      // the label's baseline origin
};

struct Box {
    Display* display = nullptr;
    int screen = 0;
    ::Window window = 0;
    Pixmap canvas = 0;
    GC gc = nullptr;
    XFontSet font = nullptr;
    unsigned long background = 0, text = 0, buttonBorder = 0, buttonFace = 0, highlight = 0;
    int width = 0, height = 0;
    int textX = 0, firstBaseline = 0, lineStep = 0;
    std::vector<std::string> lines;
    std::vector<PlacedButton> placed;
    int focus = 0;        // the button the keys press
    int hover = -1;       // the button under the pointer
    int pressed = -1;     // the button the mouse went down on
    int closedAnswer = 0; // the default button, for a box closed by its frame
    Atom protocols = 0, deleteWindow = 0;
    Atom wmState = 0, stateAbove = 0;
    ::Window focusBefore = 0; // the window that held the keyboard when the box opened
    bool focusWanted = false; // mapped, and not yet given the keyboard
};

// The X library's own handlers end the process, and that exit status would read as an answer:
// an owner window that went away meanwhile is no reason to show no box, and a display that went
// away leaves no box to answer.
int ignore_x_error(Display*, XErrorEvent*) {
    return 0;
}
int display_gone(Display*) {
    _exit(0);
}

unsigned long pixel_of(Display* d, int screen, unsigned long rgb) {
    XColor colour{};
    colour.red = static_cast<unsigned short>(((rgb >> 16) & 0xFF) * 0x101);
    colour.green = static_cast<unsigned short>(((rgb >> 8) & 0xFF) * 0x101);
    colour.blue = static_cast<unsigned short>((rgb & 0xFF) * 0x101);
    if (XAllocColor(d, DefaultColormap(d, screen), &colour))
        return colour.pixel;
    return (rgb & 0x808080) ? WhitePixel(d, screen) : BlackPixel(d, screen);
}

int text_width(XFontSet font, std::string_view text) {
    XRectangle ink, logical;
    Xutf8TextExtents(font, text.data(), static_cast<int>(text.size()), &ink, &logical);
    return logical.width;
}

// The text's lines from the top left, the buttons of equal width in a centred row below them.
// The box fits the screen rectangle it opens on: longer lines are wrapped, a text too tall for it
// loses lines in its middle (its beginning and its end, the question, stay), and the buttons
// always stand below the lines shown.
void lay_out(Box& box, const BoxRequest& request, const int screen[4]) {
    const XFontSetExtents* extents = XExtentsOfFontSet(box.font);
    const int fontHeight = extents->max_logical_extent.height;
    const int ascent = -extents->max_logical_extent.y;
    box.lineStep = fontHeight + 2;
    const int margin = box.lineStep;

    int buttonWidth = MinButtonWidth;
    for (const BoxButton& button : request.buttons)
        buttonWidth = std::max(buttonWidth, text_width(box.font, button.label));
    buttonWidth += fontHeight;
    const int buttonHeight = 2 * fontHeight;
    const int gap = fontHeight;
    const int count = static_cast<int>(request.buttons.size());
    const int row = count * buttonWidth + (count - 1) * gap;

    // Room is left round the box for a window manager's frame and for the desktop around it.
    const int widest = std::max(row + 2 * gap, screen[2] * MaxScreenShare / 100);
    const int tallest = screen[3] * MaxScreenShare / 100;
    const int textWidth = std::max(1, widest - 2 * margin);
    const int textLines = std::max(1, (tallest - 3 * margin - buttonHeight) / box.lineStep);
    box.lines = WrapBoxText(request.text, textWidth, textLines,
                            [&box](std::string_view text) { return text_width(box.font, text); });
    int longest = 0;
    for (const std::string& line : box.lines)
        longest = std::max(longest, text_width(box.font, line));
    box.textX = margin;
    box.firstBaseline = margin + ascent;
    const int textBottom = box.lines.empty() ? 0 : margin + box.lineStep * int(box.lines.size());

    box.width = std::max({MinBoxWidth, longest + 2 * margin, row + 2 * gap});
    box.height = std::max(MinBoxHeight, textBottom + margin + buttonHeight + margin);
    int x = (box.width - row) / 2;
    const int y = box.height - margin - buttonHeight;
    for (const BoxButton& button : request.buttons) {
        const int labelWidth = text_width(box.font, button.label);
        box.placed.push_back({x, y, buttonWidth, buttonHeight, x + (buttonWidth - labelWidth) / 2,
                              y + (buttonHeight - fontHeight) / 2 + ascent});
        x += buttonWidth + gap;
    }
}

int button_at(const Box& box, int x, int y) {
    for (size_t i = 0; i < box.placed.size(); ++i) {
        const PlacedButton& b = box.placed[i];
        if (x >= b.x && x <= b.x + b.width && y >= b.y && y <= b.y + b.height)
            return static_cast<int>(i);
    }
    return -1;
}

// Draws the whole box into its canvas, then puts the canvas on the screen in one piece.
void draw(Box& box, const BoxRequest& request) {
    Display* d = box.display;
    XSetForeground(d, box.gc, box.background);
    XFillRectangle(d, box.canvas, box.gc, 0, 0, static_cast<unsigned>(box.width),
                   static_cast<unsigned>(box.height));
    XSetForeground(d, box.gc, box.text);
    for (size_t i = 0; i < box.lines.size(); ++i)
        Xutf8DrawString(d, box.canvas, box.font, box.gc, box.textX,
                        box.firstBaseline + box.lineStep * static_cast<int>(i), box.lines[i].data(),
                        static_cast<int>(box.lines[i].size()));
    for (size_t i = 0; i < box.placed.size(); ++i) {
        const PlacedButton& b = box.placed[i];
        const int index = static_cast<int>(i);
        if (index == box.focus) {
            XSetForeground(d, box.gc, box.highlight);
            XFillRectangle(d, box.canvas, box.gc, b.x - FocusFrame, b.y - FocusFrame,
                           static_cast<unsigned>(b.width + 2 * FocusFrame + 1),
                           static_cast<unsigned>(b.height + 2 * FocusFrame + 1));
        }
        XSetForeground(d, box.gc, box.buttonFace);
        XFillRectangle(d, box.canvas, box.gc, b.x, b.y, static_cast<unsigned>(b.width),
                       static_cast<unsigned>(b.height));
        XSetForeground(d, box.gc, box.buttonBorder);
        XDrawRectangle(d, box.canvas, box.gc, b.x, b.y, static_cast<unsigned>(b.width),
                       static_cast<unsigned>(b.height));
        // The label under the pointer lights up, and sinks while the mouse holds it down.
        const bool lit = index == box.hover;
        const int sunk = lit && index == box.pressed ? 1 : 0;
        XSetForeground(d, box.gc, lit ? box.highlight : box.text);
        const std::string& label = request.buttons[i].label;
        Xutf8DrawString(d, box.canvas, box.font, box.gc, b.labelX + sunk, b.labelY + sunk,
                        label.data(), static_cast<int>(label.size()));
    }
    XCopyArea(d, box.canvas, box.window, box.gc, 0, 0, static_cast<unsigned>(box.width),
              static_cast<unsigned>(box.height), 0, 0);
    XFlush(d);
}

// Where the box goes, as rectangles (x, y, width, height) on the root: the one it is centred in
// (its owner when there is one, else the screen) and the screen it must fit inside: the monitor
// under the owner's middle, else the primary monitor (the first one without a primary), else the
// whole root.
struct Placement {
    int centre[4];
    int screen[4];
};

Placement placement_for(const Box& box, unsigned long owner) {
    Display* d = box.display;
    const ::Window root = RootWindow(d, box.screen);
    Placement place{{0, 0, DisplayWidth(d, box.screen), DisplayHeight(d, box.screen)},
                    {0, 0, DisplayWidth(d, box.screen), DisplayHeight(d, box.screen)}};
    XWindowAttributes attributes{};
    ::Window child = 0;
    int x = 0, y = 0;
    const bool owned = owner && XGetWindowAttributes(d, owner, &attributes) &&
                       XTranslateCoordinates(d, owner, root, 0, 0, &x, &y, &child);
    const int middleX = x + attributes.width / 2;
    const int middleY = y + attributes.height / 2;
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(d, root, True, &count);
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        const bool under = owned && middleX >= m.x && middleX < m.x + m.width && middleY >= m.y &&
                           middleY < m.y + m.height;
        if (under || (chosen < 0 && m.primary))
            chosen = i;
        if (under)
            break;
    }
    if (count > 0) {
        const XRRMonitorInfo& m = monitors[chosen < 0 ? 0 : chosen];
        const int rect[4] = {m.x, m.y, m.width, m.height};
        std::copy(rect, rect + 4, place.screen);
    }
    if (monitors)
        XRRFreeMonitors(monitors);
    std::copy(place.screen, place.screen + 4, place.centre);
    if (owned) {
        const int rect[4] = {x, y, attributes.width, attributes.height};
        std::copy(rect, rect + 4, place.centre);
    }
    return place;
}

void set_atoms(Display* d, ::Window w, const char* property,
               const std::vector<const char*>& names) {
    std::vector<Atom> atoms;
    for (const char* name : names)
        atoms.push_back(XInternAtom(d, name, False));
    XChangeProperty(d, w, XInternAtom(d, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
}

// The box's window: a dialog for the window manager, of fixed size, named by the caption; with
// an owner, that window's modal dialog (it stays above the owner, and a click on the owner
// gives the keyboard back to the box); top-most, in the window manager's layer above the
// ordinary windows. The state is set before the window is mapped, where the manager reads it.
bool open_window(Box& box, const BoxRequest& request, const Placement& place) {
    Display* d = box.display;
    // Across the middle, a third of the way down, as desktop boxes stand; never past the screen's
    // edges.
    const int* screen = place.screen;
    int x = place.centre[0] + (place.centre[2] - box.width) / 2;
    int y = place.centre[1] + (place.centre[3] - box.height) / 3;
    x = std::clamp(x, screen[0], std::max(screen[0], screen[0] + screen[2] - box.width));
    y = std::clamp(y, screen[1], std::max(screen[1], screen[1] + screen[3] - box.height));

    XSetWindowAttributes attributes{};
    attributes.background_pixel = box.background;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | KeyPressMask |
                            KeyReleaseMask | PointerMotionMask | LeaveWindowMask | FocusChangeMask |
                            StructureNotifyMask;
    box.window = XCreateWindow(d, RootWindow(d, box.screen), x, y, static_cast<unsigned>(box.width),
                               static_cast<unsigned>(box.height), 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (!box.window)
        return false;

    XSizeHints* size = XAllocSizeHints();
    XWMHints* hints = XAllocWMHints();
    XClassHint* names = XAllocClassHint();
    if (!size || !hints || !names) {
        XFree(size);
        XFree(hints);
        XFree(names);
        return false;
    }
    size->flags = USPosition | USSize | PMinSize | PMaxSize;
    size->x = x;
    size->y = y;
    size->width = size->min_width = size->max_width = box.width;
    size->height = size->min_height = size->max_height = box.height;
    hints->flags = InputHint | StateHint;
    hints->input = True;
    hints->initial_state = NormalState;
    char resourceName[] = "q2-message-box";
    char resourceClass[] = "Q2-message-box";
    names->res_name = resourceName;
    names->res_class = resourceClass;
    Xutf8SetWMProperties(d, box.window, request.caption.c_str(), request.caption.c_str(), nullptr,
                         0, size, hints, names);
    XFree(size);
    XFree(hints);
    XFree(names);
    XChangeProperty(d, box.window, XInternAtom(d, "_NET_WM_NAME", False),
                    XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(request.caption.data()),
                    static_cast<int>(request.caption.size()));
    const long pid = static_cast<long>(getpid());
    XChangeProperty(d, box.window, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    set_atoms(d, box.window, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DIALOG"});
    std::vector<const char*> states;
    if (request.owner) {
        XSetTransientForHint(d, box.window, request.owner);
        states = {"_NET_WM_STATE_MODAL", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    }
    if (request.topMost)
        states.push_back("_NET_WM_STATE_ABOVE");
    if (!states.empty())
        set_atoms(d, box.window, "_NET_WM_STATE", states);
    // Without a window manager nothing keeps the box above: it watches the stacking of the
    // root's windows itself.
    if (request.topMost || request.owner)
        XSelectInput(d, RootWindow(d, box.screen), SubstructureNotifyMask);
    box.protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    box.deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, box.window, &box.deleteWindow, 1);

    box.canvas = XCreatePixmap(d, box.window, static_cast<unsigned>(box.width),
                               static_cast<unsigned>(box.height),
                               static_cast<unsigned>(DefaultDepth(d, box.screen)));
    box.gc = XCreateGC(d, box.window, 0, nullptr);
    XMapRaised(d, box.window);
    return box.canvas && box.gc;
}

bool holds_state(const Box& box, ::Window w, Atom state) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool held = false;
    if (XGetWindowProperty(box.display, w, box.wmState, 0, 64, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        data) {
        if (type == XA_ATOM && format == 32) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            held = std::find(atoms, atoms + count, state) != atoms + count;
        }
        XFree(data);
    }
    return held;
}

// Whether a window manager has taken the box into a frame of its own. The manager then decides
// where the keyboard goes (it gives it to a new box, and to a modal box whose owner is clicked),
// and a box that set the focus itself would only cross it.
bool framed(const Box& box) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(box.display, box.window, &root, &parent, &children, &count))
        return false;
    if (children)
        XFree(children);
    return parent != root;
}

// Gives the box the keyboard. Without a window manager nobody else does: keys would go to
// whatever window the pointer is over.
void take_focus(const Box& box) {
    if (framed(box))
        return;
    XSetInputFocus(box.display, box.window, RevertToParent, CurrentTime);
    XFlush(box.display);
}

// Raises the box again when a window it must stay above stands above it among the root's
// windows, and takes the keyboard back with it: a top-most box stays above every ordinary
// window, a box with an owner above the owner, its modal dialog. A window that is top-most itself
// may stay above a top-most box (two top-most windows taking turns would never end), and so may
// a pop-up that bypasses the window manager (a menu). A box that a window manager has put into a
// frame of its own is kept above by the manager.
void keep_in_front(Box& box, const BoxRequest& request) {
    Display* d = box.display;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, RootWindow(d, box.screen), &root, &parent, &children, &count))
        return;
    // The children run from the bottom of the stack to its top.
    bool pastBox = false, buried = false;
    for (unsigned int i = 0; i < count && !buried; ++i) {
        if (children[i] == box.window) {
            pastBox = true;
            continue;
        }
        if (!pastBox)
            continue;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(d, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        if (request.owner && children[i] == request.owner)
            buried = true;
        else if (request.topMost)
            buried =
                !attributes.override_redirect && !holds_state(box, children[i], box.stateAbove);
    }
    if (children)
        XFree(children);
    if (buried) {
        XRaiseWindow(d, box.window);
        take_focus(box);
    }
}

bool viewable(const Box& box, ::Window window) {
    XWindowAttributes attributes;
    return window != 0 && window != PointerRoot && window != RootWindow(box.display, box.screen) &&
           XGetWindowAttributes(box.display, window, &attributes) &&
           attributes.map_state == IsViewable;
}

// The keyboard goes back where it came from when the box ends: to the owner, or to another box of
// the same owner that held it when this one opened (that box still waits for its answer), or
// without an owner to the window that held it, as long as that is still shown and the box still
// holds the keyboard (the player may have turned to another window meanwhile). A window manager
// does that itself.
void give_focus_back(const Box& box, const BoxRequest& request) {
    Display* d = box.display;
    if (framed(box))
        return;
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus != box.window)
        return;
    ::Window back = request.owner ? request.owner : box.focusBefore;
    ::Window ownerOfBefore = 0;
    if (request.owner && box.focusBefore != request.owner && viewable(box, box.focusBefore) &&
        XGetTransientForHint(d, box.focusBefore, &ownerOfBefore) && ownerOfBefore == request.owner)
        back = box.focusBefore;
    if (viewable(box, back))
        XSetInputFocus(d, back, RevertToParent, CurrentTime);
}

// Tells the owner, in the stream of events it reads, where the box's time ends: what the player
// did to the owner before this mark was done while the box stood in front of it, what comes after
// it is meant for the owner. The mark comes before the keyboard goes back to the owner.
void mark_answered(const Box& box, const BoxRequest& request) {
    if (!request.owner)
        return;
    const long pid = static_cast<long>(getpid());
    XChangeProperty(box.display, request.owner,
                    XInternAtom(box.display, plat::kBoxEndedProperty, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
}

// Tab, the right and down arrows move the focus to the next button, Shift+Tab, the left and up
// arrows to the one before, round the row; 0 for any other key.
int focus_step(KeySym key, unsigned int state) {
    switch (key) {
    case XK_Tab:
        return (state & ShiftMask) ? -1 : 1;
    case XK_ISO_Left_Tab:
    case XK_Left:
    case XK_Up:
    case XK_KP_Left:
    case XK_KP_Up:
        return -1;
    case XK_Right:
    case XK_Down:
    case XK_KP_Right:
    case XK_KP_Down:
        return 1;
    default:
        return 0;
    }
}

// Handles events until a button is pressed; its index.
int answer_of(Box& box, const BoxRequest& request) {
    const int count = static_cast<int>(request.buttons.size());
    // Enter, Space and Escape answer when let go, and only after they went down in the box: the
    // key that opened the box, still held, answers nothing.
    KeySym held = NoSymbol;
    for (;;) {
        XEvent e;
        XNextEvent(box.display, &e);
        if ((request.topMost || request.owner) &&
            e.xany.window == RootWindow(box.display, box.screen) &&
            (e.type == ConfigureNotify || e.type == MapNotify || e.type == CirculateNotify)) {
            keep_in_front(box, request);
            continue;
        }
        if (e.xany.window != box.window)
            continue;
        bool redraw = false;
        switch (e.type) {
        case MapNotify:
            // Mapped (again, after a window manager showed a minimised box once more): the
            // keyboard is taken once the box can be seen, which its first drawing tells.
            box.focusWanted = true;
            break;
        case Expose:
            if (e.xexpose.count == 0) {
                XCopyArea(box.display, box.canvas, box.window, box.gc, 0, 0,
                          static_cast<unsigned>(box.width), static_cast<unsigned>(box.height), 0,
                          0);
                if (box.focusWanted) {
                    box.focusWanted = false;
                    take_focus(box);
                }
            }
            break;
        case KeyPress: {
            held = XLookupKeysym(&e.xkey, 0);
            const int step = focus_step(held, e.xkey.state);
            if (step != 0 && count > 1) {
                box.focus = (box.focus + step + count) % count;
                redraw = true;
            }
            break;
        }
        case KeyRelease: {
            const KeySym key = XLookupKeysym(&e.xkey, 0);
            if (key != held)
                break;
            held = NoSymbol;
            if (key == XK_Escape && request.escapeIndex >= 0)
                return request.escapeIndex;
            if (key == XK_Return || key == XK_KP_Enter || key == XK_space)
                return box.focus;
            break;
        }
        case MotionNotify: {
            const int over = button_at(box, e.xmotion.x, e.xmotion.y);
            redraw = over != box.hover;
            box.hover = over;
            break;
        }
        case LeaveNotify:
            redraw = box.hover >= 0;
            box.hover = -1;
            break;
        case ButtonPress:
            if (e.xbutton.button == Button1) {
                box.pressed = button_at(box, e.xbutton.x, e.xbutton.y);
                box.hover = box.pressed;
                if (box.pressed >= 0)
                    box.focus = box.pressed;
                redraw = true;
            }
            break;
        case ButtonRelease:
            if (e.xbutton.button == Button1) {
                if (box.pressed >= 0 && button_at(box, e.xbutton.x, e.xbutton.y) == box.pressed)
                    return box.pressed;
                box.pressed = -1;
                redraw = true;
            }
            break;
        case FocusOut:
            // A press that the box lost the keyboard in the middle of counts for nothing.
            redraw = box.pressed >= 0;
            box.pressed = -1;
            break;
        case ClientMessage:
            if (e.xclient.message_type == box.protocols && e.xclient.format == 32 &&
                static_cast<Atom>(e.xclient.data.l[0]) == box.deleteWindow)
                return box.closedAnswer;
            break;
        default:
            break;
        }
        if (redraw)
            draw(box, request);
    }
}

void close_box(Box& box) {
    if (box.font)
        XFreeFontSet(box.display, box.font);
    if (box.gc)
        XFreeGC(box.display, box.gc);
    if (box.canvas)
        XFreePixmap(box.display, box.canvas);
    if (box.window)
        XDestroyWindow(box.display, box.window);
    XCloseDisplay(box.display);
}

} // namespace

int ShowXBox(const BoxRequest& request) {
    if (request.buttons.empty())
        return 0;
    XSetErrorHandler(ignore_x_error);
    XSetIOErrorHandler(display_gone);
    Box box;
    box.display = XOpenDisplay(nullptr);
    if (!box.display)
        return NoXDisplay;
    box.screen = DefaultScreen(box.display);
    char** missing = nullptr;
    int missingCount = 0;
    box.font = XCreateFontSet(box.display, FontPattern, &missing, &missingCount, nullptr);
    if (missing)
        XFreeStringList(missing);
    if (!box.font) {
        close_box(box);
        return 0;
    }
    box.background = pixel_of(box.display, box.screen, BackgroundRgb);
    box.text = pixel_of(box.display, box.screen, TextRgb);
    box.buttonBorder = pixel_of(box.display, box.screen, ButtonBorderRgb);
    box.buttonFace = pixel_of(box.display, box.screen, ButtonFaceRgb);
    box.highlight = pixel_of(box.display, box.screen, HighlightRgb);
    const int count = static_cast<int>(request.buttons.size());
    box.closedAnswer =
        request.defaultIndex >= 0 && request.defaultIndex < count ? request.defaultIndex : 0;
    box.focus = box.closedAnswer;
    box.wmState = XInternAtom(box.display, "_NET_WM_STATE", False);
    box.stateAbove = XInternAtom(box.display, "_NET_WM_STATE_ABOVE", False);
    int revert = 0;
    XGetInputFocus(box.display, &box.focusBefore, &revert);
    const Placement place = placement_for(box, request.owner);
    lay_out(box, request, place.screen);
    if (!open_window(box, request, place)) {
        close_box(box);
        return 0;
    }
    draw(box, request);
    const int chosen = answer_of(box, request);
    mark_answered(box, request);
    give_focus_back(box, request);
    XUnmapWindow(box.display, box.window);
    close_box(box);
    return request.buttons[static_cast<size_t>(chosen)].id;
}
