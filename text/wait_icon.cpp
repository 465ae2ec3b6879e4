/*
 * Animates the icon shown while a text waits for a click. ShowWaitIcon takes a frame list and
 * places it at the position stored by SetWaitIconPosition, so the position must be set first.
 * StepWaitIcon then advances the frame and the fade, and DrawWaitIcon draws the result. All of
 * them work on the state CurrentWaitIconState picks.
 */
#include "text/wait_icon.h"

#include <algorithm>

#include "core/engine.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"

namespace q2 {
namespace {

// The second state serves the system screen, so an icon there leaves the game's own icon
// untouched.
WaitIconState g_states[2];

// Fixed icon positions count only when both are set.
constexpr int32_t PositionUnset = -32768;

bool TextHidden() {
    return Core.TextHidden.load() != 0;
}

// The frame on show, or null for a list without sprites.
Sprite* CurrentFrame(const WaitIconState& s) {
    if (!s.FrameList || s.FrameTotal < 1)
        return nullptr;
    // The counter is 16.16 fixed point: the high half is the frame index.
    const int32_t f = static_cast<int32_t>(s.FrameCounter >> 16);
    return f < s.FrameTotal ? s.FrameList[f] : nullptr;
}

} // namespace

WaitIconState* CurrentWaitIconState() {
    return &g_states[Core.EngineState.load() == StateSystemScreen ? 1 : 0];
}

void ClearWaitIconStates() {
    for (WaitIconState& s : g_states) {
        s = WaitIconState{};
        // The step is set here because ShowWaitIcon does not touch it.
        s.FrameStep = WaitIconFrameStep;
    }
}

int ShowWaitIcon(Sprite** frames) {
    WaitIconState& s = *CurrentWaitIconState();
    if (!frames) {
        // The frame must be marked dirty before the list is dropped, as CurrentFrame needs the
        // list.
        if (Sprite* shown = CurrentFrame(s))
            AddDirtySprite(shown);
        s.FrameList = nullptr;
        return 1;
    }
    s.IconOpacity = 0;
    s.FrameTotal = 0;
    s.FrameCounter = 0;
    // No frame has index -1, so the first StepWaitIcon sees a change and starts the fade.
    s.ShownFrame = -1;
    s.FrameList = frames;
    int32_t count = 0;
    for (Sprite** p = frames; *p; ++p, ++count) {
        Sprite* sprite = *p;
        sprite->X = s.IconX;
        sprite->Y = s.IconY;
        const Image* image = sprite->Picture;
        const int32_t width = image ? image->width : 0, height = image ? image->height : 0;
        // Clip rectangles count bytes across: at X 100 and width 16 this one gets 300 and 48, the
        // 32-bit one 400 and 64.
        if (sprite->Clip24)
            *sprite->Clip24 = ByteClipRect{3 * s.IconX, s.IconY, 3 * width, height};
        if (sprite->Clip32)
            *sprite->Clip32 = ByteClipRect{4 * s.IconX, s.IconY, 4 * width, height};
        if (sprite->Transform)
            ProjectSprite(sprite->Transform, nullptr, SpanTableRows, s.IconX, s.IconY);
    }
    s.FrameTotal = count;
    return 1;
}

int SetWaitIconPosition(int32_t x, int32_t y) {
    const int32_t fixedX = Core.TextIconPositionX.load(), fixedY = Core.TextIconPositionY.load();
    if (fixedX != PositionUnset && fixedY != PositionUnset) {
        x = fixedX;
        y = fixedY;
    }
    WaitIconState& s = *CurrentWaitIconState();
    s.IconX = x;
    s.IconY = y;
    return 1;
}

int StepWaitIcon() {
    WaitIconState& s = *CurrentWaitIconState();
    // A list without sprites counts as no icon.
    if (TextHidden() || !s.FrameList || s.FrameTotal < 1)
        return 0;
    const int32_t f = static_cast<int32_t>(s.FrameCounter >> 16);
    int result = 0;
    if (f != s.ShownFrame) {
        // Opacity grows by 16 per frame change and reaches 255 at the sixteenth.
        s.IconOpacity = std::min(s.IconOpacity + 16, 255);
        if (Sprite* frame = CurrentFrame(s))
            AddDirtySprite(frame);
        result = 1;
    }
    s.ShownFrame = f;
    s.FrameCounter += s.FrameStep;
    if (static_cast<int32_t>(s.FrameCounter >> 16) >= s.FrameTotal)
        s.FrameCounter = 0;
    return result;
}

int DrawWaitIcon() {
    WaitIconState& s = *CurrentWaitIconState();
    if (TextHidden() || !s.FrameList || s.FrameTotal < 1)
        return 0;
    Sprite* frame = CurrentFrame(s);
    if (!frame)
        return 0;
    frame->Opacity = static_cast<uint8_t>(s.IconOpacity & 0xFF);
    // Before the first step the opacity is 0: there is an icon, but nothing to draw.
    if (frame->Opacity == 0)
        return 1;
    if (frame->Opacity == 255) {
        if (frame->DrawOpaque)
            frame->DrawOpaque(frame, nullptr);
    } else if (frame->DrawTranslucent) {
        frame->DrawTranslucent(frame, nullptr);
    }
    return 1;
}

} // namespace q2
