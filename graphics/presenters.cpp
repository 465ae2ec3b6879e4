/*
 * Copies the changed part of the back buffer to the game window, either 1:1, through a software
 * scaler or through the platform's scaling, and switches between these ways. SelectPresenter fills
 * the slots in the screen record, and PresentFrame later calls whichever present function is
 * installed. A present function reads the shared dirty rectangle, clamps it in place and hands
 * pixels to the platform layer; emptying the rectangle afterwards is left to PresentFrame.
 * ApplyPresentMode looks at the installed slot, so it has to run after the slots are stored.
 * Exclusive full screen is tracked separately in one DirectDrawState and works only between
 * InitDirectDraw and ReleaseDirectDraw.
 */
#include "graphics/presenters.h"

#include "core/engine.h"
#include "core/windows.h"
#include "platform/present.h"

#include <algorithm>
#include <cstring>

namespace q2 {

namespace {

// Zeroed state means not created, and ToggleExclusiveFullScreen refuses to act on it.
DirectDrawState g_direct_draw;

// Only four slots are replaced here; the menu strip slots keep what the caller's copy already
// holds.
void install_dib_slots(ScreenSlots& slots, ScreenPresentFn present) {
    slots.ScreenPresentSlot = present;
    slots.ScreenLockSlot = LockDibBackBuffer;
    slots.ScreenUnlockSlot = UnlockDibBackBuffer;
    slots.ScreenClearSlot = ClearDibBackBuffer;
}

// Clamps the dirty rectangle to the screen, written back as the presenters do.
void clamp_dirty(DirtyRect& dirty) {
    dirty.left = std::max(dirty.left, 0);
    dirty.top = std::max(dirty.top, 0);
    dirty.right = std::min(dirty.right, ScreenWidth);
    dirty.bottom = std::min(dirty.bottom, ScreenHeight);
}

// Adding 0.5 before the truncating cast rounds non-negative edges to the nearest pixel: edge 401
// of 800 on a 1024-wide view is 513.28, plus 0.5 is 513.78, giving 513. The multiplication is done
// in double, so it cannot overflow an int32.
int32_t map_edge(int32_t value, int32_t size, int32_t full) {
    return static_cast<int32_t>(static_cast<double>(value) * size / full + 0.5);
}

// Shared body of the two software presenters, which differ only in the scaler passed in. The dirty
// rectangle is prepared in 800x600 coordinates, mapped to the viewport, scaled into the viewport
// surface, and only that mapped part is sent to the window.
void present_viewport(void (*scale)(const DibSurface&, DibSurface&, const ViewRect&, int32_t,
                                    int32_t)) {
    ScreenRecord& screen = Screen();
    if (!PrepareScaledRect(screen.dirty) || !screen.back_buffer || !screen.viewport_surface)
        return;
    ViewRect rect{};
    DibSurface& view = *screen.viewport_surface;
    if (!MapRectToViewport(screen.dirty, view.width, view.height, &rect))
        return;
    // The scaler must run before the present call, since PresentRect is given the viewport
    // surface's pixels and not the back buffer's.
    scale(*screen.back_buffer, view, rect, screen.scale_x, screen.scale_y);
    plat::PresentRect(ScreenGameWindow(), view.pixels, view.width, view.height, view.width * 4,
                      rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

} // namespace

// What frame the platform presenter is handed and how it reaches the window.
void ApplyPresentMode(const ScreenRecord& screen) {
    // The slot itself decides the mode. The platform scales only for PresentDirect3D; the software
    // scalers hand over frames that already have viewport size, and everything else, an empty slot
    // included, uses the 800x600 frame.
    const ScreenPresentFn present = screen.slots.ScreenPresentSlot;
    if (present == PresentDirect3D) {
        plat::SetPresentMode(ScreenGameWindow(), plat::PresentModeScaled, ScreenWidth, ScreenHeight,
                             screen.direct3d.back_buffer_width, screen.direct3d.back_buffer_height);
    } else if (present == PresentScaledNearest || present == PresentScaledBilinear) {
        plat::SetPresentMode(ScreenGameWindow(), plat::PresentModeCopy, screen.viewport_width,
                             screen.viewport_height, 0, 0);
    } else {
        plat::SetPresentMode(ScreenGameWindow(), plat::PresentModeCopy, ScreenWidth, ScreenHeight,
                             0, 0);
    }
}

int PrepareScaledRect(DirtyRect& dirty) {
    if (dirty.empty)
        return 0;
    clamp_dirty(dirty);
    if (dirty.left >= dirty.right || dirty.top >= dirty.bottom)
        return 0;
    return ShrinkDirtyRect(dirty);
}

int MapRectToViewport(const DirtyRect& dirty, int32_t view_width, int32_t view_height,
                      ViewRect* out) {
    // Both edges are mapped, rather than an origin and a size, so rectangles that touch in the
    // source also touch in the viewport. On a 1600-wide view 100..200 becomes 200..400.
    ViewRect rect{map_edge(dirty.left, view_width, ScreenWidth),
                  map_edge(dirty.top, view_height, ScreenHeight),
                  map_edge(dirty.right, view_width, ScreenWidth),
                  map_edge(dirty.bottom, view_height, ScreenHeight)};
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, view_width);
    rect.bottom = std::min(rect.bottom, view_height);
    // The rectangle is written even when it turns out empty, so callers must go by the return
    // value.
    if (out)
        *out = rect;
    return rect.left < rect.right && rect.top < rect.bottom ? 1 : 0;
}

void ScaleNearest(const DibSurface& source, DibSurface& view, const ViewRect& rect, int32_t scale_x,
                  int32_t scale_y) {
    // Positions are 16.16 fixed point and start from the rectangle's absolute top, not from zero,
    // so a partial update picks the same source pixels as a full redraw. With a step of 32768
    // (half a source pixel), viewport row 5 is at 163840, which is source row 2.
    uint32_t row_position = static_cast<uint32_t>(rect.top) * static_cast<uint32_t>(scale_y);
    for (int32_t y = rect.top; y < rect.bottom; ++y, row_position += scale_y) {
        const uint32_t* from =
            source.rows[std::min<uint32_t>(row_position >> 16, source.height - 1)];
        uint32_t* to = view.rows[y];
        // The column gets no clamp of its own: the caller's step has to keep every x inside the
        // source. InitScreen's step is (800 << 16) / width rounded down, so the last viewport
        // column stays below source column 800.
        uint32_t column = static_cast<uint32_t>(rect.left) * static_cast<uint32_t>(scale_x);
        for (int32_t x = rect.left; x < rect.right; ++x, column += scale_x)
            to[x] = from[column >> 16];
    }
}

// Blends horizontally in the upper and lower pairs, then vertically between the two results. A
// weight of 0 selects p00's side and 255 the opposite one.
uint32_t BlendBilinear(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx,
                       uint32_t fy) {
    uint32_t result = 0;
    // Each pass handles one 8-bit channel, the top byte included, so no channel can carry into its
    // neighbour.
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (p00 >> shift) & 0xFF, b = (p01 >> shift) & 0xFF;
        const uint32_t c = (p10 >> shift) & 0xFF, d = (p11 >> shift) & 0xFF;
        // The two products are shifted separately and each drops its fraction. With fx = 128, a =
        // 100 and b = 200 this is (12700 >> 8) + (25600 >> 8) = 49 + 100 = 149.
        const uint32_t upper = (((255 - fx) * a) >> 8) + ((fx * b) >> 8);
        const uint32_t lower = (((255 - fx) * c) >> 8) + ((fx * d) >> 8);
        const uint32_t value =
            std::min<uint32_t>((((255 - fy) * upper) >> 8) + ((fy * lower) >> 8), 255);
        result |= value << shift;
    }
    return result;
}

// Steps through the source as ScaleNearest does, but also uses the top eight fraction bits as
// blend weights. Position 0x18000 means source row 1 with weight 0x80 towards row 2.
void ScaleBilinear(const DibSurface& source, DibSurface& view, const ViewRect& rect,
                   int32_t scale_x, int32_t scale_y) {
    const int32_t last_row = source.height - 1;
    uint32_t row_position = static_cast<uint32_t>(rect.top) * static_cast<uint32_t>(scale_y);
    for (int32_t y = rect.top; y < rect.bottom; ++y, row_position += scale_y) {
        const int32_t row = std::min<int32_t>(static_cast<int32_t>(row_position >> 16), last_row);
        // The last picture row is its own lower neighbour.
        const uint32_t* upper = source.rows[row];
        const uint32_t* lower = source.rows[row == last_row ? row : row + 1];
        const uint32_t fy = (row_position >> 8) & 0xFF;
        uint32_t* to = view.rows[y];
        uint32_t column = static_cast<uint32_t>(rect.left) * static_cast<uint32_t>(scale_x);
        for (int32_t x = rect.left; x < rect.right; ++x, column += scale_x) {
            // The right-hand neighbour is the next word in memory: past the last column that is
            // the next row's first pixel (or the spare rows), as the surfaces are laid out.
            const uint32_t c = column >> 16;
            to[x] = BlendBilinear(upper[c], upper[c + 1], lower[c], lower[c + 1],
                                  (column >> 8) & 0xFF, fy);
        }
    }
}

// Picks the largest 4:3 size that fits the mode. 1920x1080 gives min(1080, 1440) = 1080 high and
// 1440 wide; 1280x1024 is limited by its width, min(1024, 960) = 960 high and 1280 wide.
void Direct3DBackBufferSize(int32_t mode_width, int32_t mode_height, int32_t* width,
                            int32_t* height) {
    const int32_t h = std::min(mode_height, static_cast<int32_t>(mode_width * 0.75));
    if (height)
        *height = h;
    if (width)
        *width = static_cast<int32_t>(h * 1.3333333 + 0.5);
}

// There is no shrinking step here because rectangles are not grown while this presenter is
// installed; see presenter_grows in the screen code.
void PresentBitBlt() {
    ScreenRecord& screen = Screen();
    DirtyRect& dirty = screen.dirty;
    if (dirty.empty || !screen.back_buffer)
        return;
    clamp_dirty(dirty);
    // One column and one row more than the rectangle, clipped to the picture by the layer.
    plat::PresentRect(ScreenGameWindow(), screen.back_buffer->pixels, ScreenWidth, ScreenHeight,
                      ScreenPitch, dirty.left, dirty.top, dirty.right - dirty.left + 1,
                      dirty.bottom - dirty.top + 1);
}

void PresentDirect3D() {
    ScreenRecord& screen = Screen();
    DirtyRect& dirty = screen.dirty;
    if (!PrepareScaledRect(dirty) || !screen.back_buffer || !screen.direct3d.device)
        return;
    // The texture is uploaded in back-buffer coordinates and stretched as a whole; the mapped
    // rectangle of the device's back buffer only decides whether anything is left to show.
    const int32_t width = screen.direct3d.back_buffer_width;
    const int32_t height = screen.direct3d.back_buffer_height;
    // The same rounding as in MapRectToViewport, but against the device's back-buffer size, while
    // the far edges are limited by the viewport.
    const int32_t left = std::max(map_edge(dirty.left, width, ScreenWidth), 0);
    const int32_t top = std::max(map_edge(dirty.top, height, ScreenHeight), 0);
    const int32_t right =
        std::min(map_edge(dirty.right, width, ScreenWidth), screen.viewport_width);
    const int32_t bottom =
        std::min(map_edge(dirty.bottom, height, ScreenHeight), screen.viewport_height);
    if (left >= right || top >= bottom)
        return;
    plat::PresentRect(ScreenGameWindow(), screen.back_buffer->pixels, ScreenWidth, ScreenHeight,
                      ScreenPitch, dirty.left, dirty.top, dirty.right - dirty.left,
                      dirty.bottom - dirty.top);
}

void PresentScaledNearest() {
    present_viewport(ScaleNearest);
}

void PresentScaledBilinear() {
    present_viewport(ScaleBilinear);
}

// The texture is the back buffer's own memory: the compositor draws into the same pixels in
// every mode, so a capture or a switch of presenter never meets a stale picture.
void LockTextureBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels) {
    LockDibBackBuffer(width, height, pixels);
}

// Locking only hands out a pointer into the back buffer, so there is nothing to undo.
void UnlockTextureBackBuffer() {}

void ClearTextureBackBuffer() {
    ClearDibBackBuffer();
}

// Success does not imply a device: when the window cannot be scaled in hardware the result is
// still 1 with device left at 0, so callers that need it must test device too. Only an unreadable
// display mode gives 0. A second call while the device exists changes nothing.
int CreateDirect3DPresenter(ScreenRecord& screen) {
    Direct3DState& d3d = screen.direct3d;
    if (d3d.device || d3d.texture)
        return 1;
    int32_t mode_width = 0, mode_height = 0;
    if (!plat::ReadDisplayMode(&mode_width, &mode_height))
        return 0;
    if (!plat::PresenterCanScale(ScreenGameWindow())) {
        // No hardware scaling on this machine: the start goes on without it.
        Core.HardwareScalingAvailable = 0;
        return 1;
    }
    Direct3DBackBufferSize(mode_width, mode_height, &d3d.back_buffer_width,
                           &d3d.back_buffer_height);
    d3d.texture_width = ScreenWidth;
    d3d.texture_height = ScreenHeight;
    d3d.texture_byte_size = ScreenWidth * ScreenHeight * 4;
    const float w = static_cast<float>(d3d.back_buffer_width);
    const float h = static_cast<float>(d3d.back_buffer_height);
    // Four corners of the whole back buffer, in the order top left, top right, bottom left, bottom
    // right; the last two values of each run from 0 to 1 across the texture.
    const float quad[4][6] = {
        {0, 0, 0, 1, 0, 0}, {w, 0, 0, 1, 1, 0}, {0, h, 0, 1, 0, 1}, {w, h, 0, 1, 1, 1}};
    std::memcpy(d3d.quad, quad, sizeof quad);
    d3d.device = 1;
    d3d.texture = 1;
    Core.HardwareScalingAvailable = 1;
    return 1;
}

void ReleaseDirect3DPresenter(ScreenRecord& screen) {
    screen.direct3d.device = 0;
    screen.direct3d.texture = 0;
}

DirectDrawState& DirectDraw() {
    return g_direct_draw;
}

// Starts from a cleared state, so a failure leaves created at 0 and later toggles are refused.
int InitDirectDraw() {
    g_direct_draw = {};
    if (!ScreenGameWindow())
        return 0;
    // The game picture's client size; the strip under it (when on) is not part of the mode.
    g_direct_draw.mode_width = GameClientWidth;
    g_direct_draw.mode_height = GameClientHeight;
    g_direct_draw.created = 1;
    return 1;
}

void ReleaseDirectDraw() {
    // The exclusive mode has to be left before the state is cleared, because the flag is the only
    // record that it was entered.
    if (g_direct_draw.exclusive)
        plat::LeaveExclusiveMode(ScreenGameWindow());
    g_direct_draw = {};
}

// The flag changes only after the platform call succeeds, so a failed switch leaves it describing
// the mode still in force.
int ToggleExclusiveFullScreen() {
    if (!g_direct_draw.created)
        return 0;
    if (g_direct_draw.exclusive) {
        if (!plat::LeaveExclusiveMode(ScreenGameWindow()))
            return 0;
        g_direct_draw.exclusive = 0;
        return 1;
    }
    if (!plat::EnterExclusiveMode(ScreenGameWindow(), g_direct_draw.mode_width,
                                  g_direct_draw.mode_height))
        return 0;
    g_direct_draw.exclusive = 1;
    return 1;
}

int SelectPresenter(int full_screen) {
    ScreenRecord& screen = Screen();
    // Choices are made on a copy and stored at the end, so the early return for a missing device
    // keeps the old slots.
    ScreenSlots slots = screen.slots;
    // Read once, so both tests below act on the same value.
    const int scaled = Core.ScaledFullScreen.load();
    if (!scaled) {
        ReleaseDirect3DPresenter(screen);
        // Toggling only on a difference makes repeated requests for the same state harmless. The
        // result is not checked: a refused mode switch still ends with the 1:1 presenter
        // installed.
        if ((full_screen ? 1 : 0) != g_direct_draw.exclusive)
            ToggleExclusiveFullScreen();
    }
    if (!full_screen || !scaled) {
        install_dib_slots(slots, PresentBitBlt);
    } else {
        switch (Core.ScalingMethod.load()) {
        case 1:
            // Without a device CreateDirect3DPresenter has switched hardware scaling off.
            if (!CreateDirect3DPresenter(screen) || !screen.direct3d.device)
                return 0;
            slots.ScreenPresentSlot = PresentDirect3D;
            slots.ScreenLockSlot = LockTextureBackBuffer;
            slots.ScreenUnlockSlot = UnlockTextureBackBuffer;
            slots.ScreenClearSlot = ClearTextureBackBuffer;
            break;
        case 2:
            install_dib_slots(slots, PresentScaledNearest);
            break;
        case 3:
            install_dib_slots(slots, PresentScaledBilinear);
            break;
        default:
            install_dib_slots(slots, PresentBitBlt);
            break;
        }
    }
    // The slots must be stored first, since ApplyPresentMode reads the present slot from the
    // record.
    screen.slots = slots;
    screen.current_back_buffer = screen.back_buffer;
    ApplyPresentMode(screen);
    // A new presenter starts from an empty frame: the whole picture goes out with the next present.
    UnionDirtyEdges(screen.dirty, 0, 0, ScreenWidth, ScreenHeight, 0);
    // PresentFrame skips the present slot while drawn is 0, so the full rectangle alone would not
    // reach the window.
    screen.drawn = 1;
    return 1;
}

} // namespace q2
