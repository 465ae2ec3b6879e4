#pragma once
// The held flag of a button step (a select's HeldAtSelect, a request's Flag): whether a press is
// down, and whether it is the select's own. Only the select's own press presses and clicks a
// button, and only one it went down on (that was shown there as it went down and still shows). A
// press that came since the last look presses a button the pointer is on even when the button has
// not yet seen the pointer come in; one let go again before the look clicks it in the same step.
// A press that did not go down on the button (none was shown there, it came before the select,
// something else used it up, it chose a case already) neither presses nor clicks it: held, the
// button only leaves; up, a hit only brings the pointer's look.

#include <cstdint>

namespace q2 {

enum ButtonHeldFlag : int32_t {
    ButtonNotHeld = 0,
    ButtonHeldDown = 1,
    ButtonFreshPress = 2,
    ButtonHeldElsewhere = 3,
    ButtonUpUnpressed = 4,
    ButtonFreshClick = 5,
};

// The select's own press is down (a fresh click counts as down for the step that presses).
inline bool OwnPressDown(ButtonHeldFlag flag) {
    return flag == ButtonHeldDown || flag == ButtonFreshPress || flag == ButtonFreshClick;
}
// Some press is down, whosever it is.
inline bool AnyPressDown(ButtonHeldFlag flag) {
    return OwnPressDown(flag) || flag == ButtonHeldElsewhere;
}
// A press came since the select last looked.
inline bool IsFreshPress(ButtonHeldFlag flag) {
    return flag == ButtonFreshPress || flag == ButtonFreshClick;
}

} // namespace q2
