#pragma once
// The presenters that copy the dirty rectangle of the back buffer to the screen, the choice among
// them when the window mode changes, the hardware-scaled presenter and the exclusive display mode.
#include "graphics/screen.h"

#include <cstdint>

namespace q2 {

// The unscaled copy: the dirty rectangle, one column and one row more, 1:1 into the window.
void PresentBitBlt();
// Hardware scaling: the texture stretched over the 4:3 back-buffer size with linear filtering.
void PresentDirect3D();
// Software scaling into the viewport surface, then a 1:1 copy of it into the window.
void PresentScaledNearest();
void PresentScaledBilinear();

// Chooses the presenter for the requested full-screen state; 0 only when the hardware presenter
// is asked for and cannot be had (the previous slots stay).
int SelectPresenter(int full_screen);
// Tells the platform presenter the frame size and stretch the current present slot needs.
void ApplyPresentMode(const ScreenRecord& screen);
int CreateDirect3DPresenter(ScreenRecord& screen);
void ReleaseDirect3DPresenter(ScreenRecord& screen);

// The display-mode side of exclusive full screen.
struct DirectDrawState {
    int32_t created;
    int32_t mode_width; // the game window's client size when created: the exclusive mode's size
    int32_t mode_height;
    int32_t exclusive; // 1 while this code has the display in an exclusive mode
};
DirectDrawState& DirectDraw();
int InitDirectDraw();
void ReleaseDirectDraw();
// Enters or leaves the exclusive display mode for the game window.
int ToggleExclusiveFullScreen();

void LockTextureBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels);
void UnlockTextureBackBuffer();
void ClearTextureBackBuffer();

// A rectangle of viewport pixels; right and bottom exclusive.
struct ViewRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The scaling presenters' common start on a dirty rectangle: clamp (written back), shrink by the
// growth AddDirtyRect added. 0 when nothing is left to present.
int PrepareScaledRect(DirtyRect& dirty);
// Maps a prepared rectangle to viewport pixels (value x size / full size + 0.5, truncated, within
// the viewport). 0 when the result is empty.
int MapRectToViewport(const DirtyRect& dirty, int32_t view_width, int32_t view_height,
                      ViewRect* out);
// Fills the rectangle of the viewport surface from the 800x600 source with 16.16 steps.
void ScaleNearest(const DibSurface& source, DibSurface& view, const ViewRect& rect, int32_t scale_x,
                  int32_t scale_y);
void ScaleBilinear(const DibSurface& source, DibSurface& view, const ViewRect& rect,
                   int32_t scale_x, int32_t scale_y);
// The bilinear blend of one pixel from its four neighbours with 8-bit weights.
uint32_t BlendBilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                       uint32_t fy);

// The hardware presenter's back-buffer size for a display mode: the height, at most 3/4 of the
// width, and 4/3 of that height, rounded.
void Direct3DBackBufferSize(int32_t mode_width, int32_t mode_height, int32_t* width,
                            int32_t* height);

} // namespace q2
