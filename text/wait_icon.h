#pragma once
// The click-wait icon shown while a text waits for a click; one state for the game and one for
// a system screen, each operation using the state of the current EngineState.
#include <cstdint>

namespace q2 {

struct Sprite;

struct WaitIconState {
    int32_t IconX;
    int32_t IconY;
    int32_t IconOpacity;   // 0..255: 0 at attach, +16 at each frame change
    uint32_t FrameCounter; // 16.16: the high half is the current frame index
    uint32_t FrameStep;    // 16.16, added per step
    int32_t ShownFrame;    // the frame seen at the previous step, -1 after attaching
    int32_t FrameTotal;
    Sprite** FrameList; // null-terminated, not owned; null when no icon is shown
};

inline constexpr uint32_t WaitIconFrameStep = 8192;

// The state of the current EngineState: the second one while a system screen runs.
WaitIconState* CurrentWaitIconState();

// Scene start: clears both states.
void ClearWaitIconStates();
// With a list: attaches it at the stored position (animation from frame 0 and opacity 0).
// With null: hides the icon. 1.
int ShowWaitIcon(Sprite** frames);
// Where the next attached icon goes, unless a fixed icon position is set. 1.
int SetWaitIconPosition(int32_t x, int32_t y);
// Advances the icon one frame; 1 when the shown frame changed (its area was made dirty).
int StepWaitIcon();
// Draws the icon over the frame; 1 when a list is attached and the text is not hidden.
int DrawWaitIcon();

} // namespace q2
