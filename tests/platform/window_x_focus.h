#pragma once
// A plain X window of the test's own, mapped on $DISPLAY, that can take the input focus away
// from the windows of the layer under test.

struct _XDisplay;

namespace windowtest {

class OtherXWindow {
  public:
    // Opens $DISPLAY, maps the window and waits (up to timeoutMs) until it is viewable.
    explicit OtherXWindow(int timeoutMs);
    ~OtherXWindow();
    OtherXWindow(const OtherXWindow&) = delete;
    OtherXWindow& operator=(const OtherXWindow&) = delete;

    bool Ready() const { return window_ != 0; }
    // Gives this window the keyboard focus.
    bool TakeFocus();

  private:
    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
};

} // namespace windowtest
