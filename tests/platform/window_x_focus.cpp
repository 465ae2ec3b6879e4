#include "tests/platform/window_x_focus.h"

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
    if (window_)
        XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

bool OtherXWindow::TakeFocus() {
    if (!window_)
        return false;
    XRaiseWindow(display_, window_);
    XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
    return true;
}

} // namespace windowtest
