/*
 * Opens a separate connection to the X server and puts a window of its own there, so that focus
 * changes come from another client. The constructor sets window_ only once the window is viewable,
 * and the other methods take a non-zero window_ as leave to act. They end in XSync, so the server
 * has handled their requests when they return.
 */
#include "tests/platform/window_x_focus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace windowtest {

OtherXWindow::OtherXWindow(int timeoutMs) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return;
    display_ = XOpenDisplay(name);
    if (!display_)
        return;
    const int screen = DefaultScreen(display_);
    const ::Window w =
        XCreateSimpleWindow(display_, RootWindow(display_, screen), 900, 0, 200, 200, 0,
                            BlackPixel(display_, screen), WhitePixel(display_, screen));
    XStoreName(display_, w, "another program");
    XMapRaised(display_, w);
    XSync(display_, False);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        XWindowAttributes a;
        // XSetInputFocus fails with BadMatch on a window that is not viewable, so window_ stays 0
        // until the map has taken effect.
        if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) {
            window_ = w;
            return;
        }
        if (std::chrono::steady_clock::now() >= limit) {
            XDestroyWindow(display_, w);
            XSync(display_, False);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

OtherXWindow::~OtherXWindow() {
    if (!display_)
        return;
    // The root window outlives this client, so its property would stay behind if it were not
    // deleted before the connection closes.
    if (posing_)
        XDeleteProperty(display_, DefaultRootWindow(display_),
                        XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False));
    if (window_)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool OtherXWindow::TakeFocus(FocusReverts reverts) {
    if (!window_)
        return false;
    const int revert = reverts == FocusReverts::ToNone     ? RevertToNone
                       : reverts == FocusReverts::ToParent ? RevertToParent
                                                           : RevertToPointerRoot;
    XRaiseWindow(display_, window_);
    XSetInputFocus(display_, window_, revert, CurrentTime);
    XSync(display_, False);
    return true;
}

bool OtherXWindow::Close() {
    if (!window_)
        return false;
    XDestroyWindow(display_, window_);
    // With the id at 0 the destructor does not destroy the window again. posing_ stays as it was,
    // so the root property is still removed there.
    window_ = 0;
    return XSync(display_, False) != 0;
}

bool OtherXWindow::PoseAsWindowManager() {
    if (!window_)
        return false;
    const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    const ::Window w = window_;
    // The check window must carry the property naming itself as well, because clients follow the
    // root's property and look for the same one there.
    XChangeProperty(display_, w, check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&w), 1);
    XChangeProperty(display_, DefaultRootWindow(display_), check, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&w), 1);
    posing_ = true;
    return XSync(display_, False) != 0;
}

} // namespace windowtest
