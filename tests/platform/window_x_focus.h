#pragma once
// A plain X window of the test's own, mapped on $DISPLAY, that can take the input focus away
// from the windows of the layer under test, and go again.

struct _XDisplay;

namespace windowtest {

// Where the X server sends the focus when the window that holds it goes (Xlib's RevertTo...).
enum class FocusReverts { ToNone, ToPointerRoot, ToParent };

class OtherXWindow {
  public:
    // Opens $DISPLAY, maps the window and waits (up to timeoutMs) until it is viewable.
    explicit OtherXWindow(int timeoutMs);
    ~OtherXWindow();
    OtherXWindow(const OtherXWindow&) = delete;
    OtherXWindow& operator=(const OtherXWindow&) = delete;

    bool Ready() const { return window_ != 0; }
    // Raises this window and gives it the keyboard focus.
    bool TakeFocus(FocusReverts reverts = FocusReverts::ToPointerRoot);
    // Destroys the window, as its program closes it; true once the server has done so.
    bool Close();
    // Names the window on the root as a window manager's check window (_NET_SUPPORTING_WM_CHECK),
    // as a manager does once it runs; the name goes with the object.
    bool PoseAsWindowManager();
    // The window's X id (0 once closed).
    unsigned long Id() const { return window_; }

  private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    bool posing_ = false;
};

} // namespace windowtest
