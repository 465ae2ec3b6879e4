#pragma once
// The click-wait icon shown while a text waits for a click; one state for the game and one for
// a system screen, each operation using the state of the current EngineState.

namespace q2 {

// Scene start: clears both states.
void ClearWaitIconStates();
// Advances the icon one frame; 1 when the shown frame changed (its area was made dirty).
int StepWaitIcon();
// Draws the icon over the frame; 1 when a list is attached and the text is not hidden.
int DrawWaitIcon();

} // namespace q2
