#pragma once
// The box the helper draws on an X display itself. SDL's own box answers the keyboard only with
// Enter and Escape and shows no focus, so a player without a mouse could give no answer but the
// default one; this box keeps its look (colours, the X server's core fonts, the buttons in a row
// along the bottom) and lets the keys move between the buttons.
#include <string>
#include <vector>

struct BoxButton {
    int id;
    std::string label; // UTF-8
};

struct BoxRequest {
    unsigned long owner = 0;        // the X window the box belongs to, 0 for none
    bool topMost = false;           // above every window that is not top-most itself
    std::string caption;            // UTF-8
    std::string text;               // UTF-8, lines broken by LF (a CR before it is dropped)
    std::vector<BoxButton> buttons; // left to right
    int defaultIndex = 0; // focused when the box opens; the answer of a box closed by its frame
    int escapeIndex = -1; // the button Escape presses, -1 for none
};

// What ShowXBox gives when the X display cannot be opened (another way may still show a box).
inline constexpr int NoXDisplay = -1;

// Shows the box and waits for it: the id of the button pressed, 0 when no box could be shown
// (no fonts, no window), NoXDisplay without an X display. The box fits the screen it opens on
// (its text wrapped, and cut when too tall, the buttons in view). Without a window manager it
// takes the keyboard whenever it is mapped or raises itself again, and gives it back to its owner
// (or to the window that had it) when it ends; a window manager does both itself. An owner hears
// of the answer first: the box changes its kBoxEndedProperty (platform/message_box.h).
int ShowXBox(const BoxRequest& request);
