#pragma once
// The click-wait icon frames, loaded at engine start from System.ini section "アイコン".
#include "graphics/sprite.h"

namespace q2 {

struct WaitIconFrames {
    ByteClipRect LineIconClip;  // every line-icon sprite points to it as both clip rectangles
    ByteClipRect PageIconClip;
    Sprite** LineWaitIcons;     // null-terminated, or null when the key is missing
    Sprite** PageWaitIcons;
};

// The frames of the run (Core.WaitIcons points here once they are loaded).
extern WaitIconFrames WaitIcons;

// Zeroes frames and loads the icon_line and icon_page lists: "name pattern#count", frames
// 0..count tried in turn until count sprites loaded. 0 when System.ini cannot be read or a
// list cannot be allocated, else 1.
int LoadWaitIcons(WaitIconFrames* frames);
// Destroys every sprite of both lists and frees them.
void FreeWaitIcons(WaitIconFrames* frames);

} // namespace q2
