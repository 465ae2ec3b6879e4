/*
 * Owns the screen record: the back buffer, the viewport surface, the menu strip, the dirty
 * rectangle and the slots that lead to the current presenter. Drawing code locks the back buffer,
 * changes pixels and reports the area through AddDirtyRect or AddDirtySprite; PresentFrame then
 * shows that area, empties the rectangle and waits out the rest of the frame time. InitScreen
 * needs the windows to exist already, and ReleaseScreen undoes it. The surfaces are heap blocks
 * with a row table, freed through FreeDibSurface.
 */
#include "graphics/screen.h"

#include "core/engine.h"
#include "core/file_object.h"
#include "core/locks.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/presenters.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"
#include "platform/present.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace q2 {

namespace {

ScreenRecord g_screen;
// Kept outside the screen record, so hooks installed by SetFramePacer survive InitScreen and
// ReleaseScreen.
FramePacer g_pacer;

int32_t clamp_edge(int32_t value, int32_t limit) {
    return std::clamp(value, 0, limit);
}

// Edges already on the screen border stay there, so the result never leaves 0..800 by 0..600.
void grow_by_one(DirtyRect& rect) {
    if (rect.left > 0)
        --rect.left;
    if (rect.top > 0)
        --rect.top;
    if (rect.right < ScreenWidth)
        ++rect.right;
    if (rect.bottom < ScreenHeight)
        ++rect.bottom;
}

// Must match the presenters: those that go through PrepareScaledRect take one pixel off again,
// while PresentBitBlt does not.
int presenter_grows() {
    return g_screen.slots.ScreenPresentSlot != PresentBitBlt;
}

constexpr int32_t kMenuStripWidth = 460;
constexpr int32_t kMenuStripHeight = 30;
// A present that must be on screen (the first black picture) is waited for this long at most.
constexpr uint32_t kFirstPictureTimeoutMs = 2000;

uint32_t engine_clock() {
    return plat::TimeMs();
}

void engine_frame_wait(uint32_t ms) {
    EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, ms);
}

// "bgcolor" of the window section, 0 when the file or the key is missing.
uint32_t read_background_colour() {
    uint32_t colour = 0;
    char value[16];
    if (ReadSystemIniText(IniSectionWindow, "bgcolor", value, sizeof value))
        ParseColour(value, &colour, nullptr);
    return colour;
}

// The pointer is cleared after freeing, which makes a second release do nothing.
void free_surface(DibSurface*& surface) {
    if (surface && FreeDibSurface(surface))
        surface = nullptr;
}

void release_surfaces() {
    free_surface(g_screen.back_buffer);
    free_surface(g_screen.viewport_surface);
    free_surface(g_screen.menu_strip);
    // This is a second pointer to back_buffer, not an owner, so it is cleared and not freed.
    g_screen.current_back_buffer = nullptr;
}

} // namespace

void ClearDirtyRect(DirtyRect& rect) {
    rect.left = rect.top = rect.right = rect.bottom = -1;
    // The flag decides emptiness, not the -1 edges: UnionDirtyEdges overwrites the edges while it
    // is set, so -1 never enters a minimum.
    rect.empty = 1;
}

int DirtyRectIsEmpty(const DirtyRect& rect) {
    return rect.empty ? 1 : 0;
}

void UnionDirtyEdges(DirtyRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int grow) {
    // Clamping first makes areas wholly off the screen collapse and drop out: -50..-10 becomes
    // 0..0 and is ignored, while -10..50 becomes 0..50.
    left = clamp_edge(left, ScreenWidth);
    right = clamp_edge(right, ScreenWidth);
    top = clamp_edge(top, ScreenHeight);
    bottom = clamp_edge(bottom, ScreenHeight);
    if (left >= right || top >= bottom)
        return;
    if (rect.empty) {
        rect.left = left;
        rect.top = top;
        rect.right = right;
        rect.bottom = bottom;
        rect.empty = 0;
    } else {
        rect.left = std::min(rect.left, left);
        rect.top = std::min(rect.top, top);
        rect.right = std::max(rect.right, right);
        rect.bottom = std::max(rect.bottom, bottom);
    }
    // Growth applies to the united rectangle, so every growing call widens it again, even for an
    // area already covered.
    if (grow)
        grow_by_one(rect);
}

int ShrinkDirtyRect(DirtyRect& rect) {
    if (rect.empty)
        return 0;
    // Reverses one grow_by_one. An edge on the border is left alone, because growth stops there.
    // The new edges are stored only when something remains; otherwise the rectangle is unchanged
    // and 0 is returned.
    int32_t left = rect.left > 0 ? rect.left + 1 : rect.left;
    int32_t top = rect.top > 0 ? rect.top + 1 : rect.top;
    int32_t right = rect.right < ScreenWidth ? rect.right - 1 : rect.right;
    int32_t bottom = rect.bottom < ScreenHeight ? rect.bottom - 1 : rect.bottom;
    if (left >= right || top >= bottom)
        return 0;
    rect.left = left;
    rect.top = top;
    rect.right = right;
    rect.bottom = bottom;
    return 1;
}

ScreenRecord& Screen() {
    return g_screen;
}

plat::Window* ScreenGameWindow() {
    return WindowState.GameWindow;
}

plat::Window* ScreenSubWindow() {
    return WindowState.SubWindow;
}

int ScreenWindowsCreated() {
    return WindowState.WindowsCreated.load() ? 1 : 0;
}

// The outputs are written only on success, and either may be null.
int ScreenViewportSize(int32_t* width, int32_t* height) {
    const plat::Rect& view = WindowState.Viewport;
    const int32_t w = view.right - view.left, h = view.bottom - view.top;
    if (w <= 0 || h <= 0)
        return 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
    return 1;
}

DibSurface* CreateDibSurface(int32_t width, int32_t height) {
    // The limit keeps byte_size within int32: 16384 x 16384 x 4 is 1073741824.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    auto* surface = static_cast<DibSurface*>(std::calloc(1, sizeof(DibSurface)));
    if (!surface)
        return nullptr;
    surface->width = width;
    surface->height = height;
    if (!AttachDibSection(surface)) {
        std::free(surface);
        return nullptr;
    }
    return surface;
}

// Allocates zeroed pixels and a row table for the size already set in the surface. Existing pixels
// and rows pointers are overwritten without being freed, so the surface must not own any. On
// failure the surface itself still belongs to the caller.
DibSurface* AttachDibSection(DibSurface* surface) {
    if (!surface || surface->width <= 0 || surface->height <= 0)
        return nullptr;
    const size_t width = static_cast<size_t>(surface->width);
    // The spare rows follow the picture in the same block, so ScaleBilinear can read the word
    // after the last pixel.
    const size_t rows = static_cast<size_t>(surface->height) + DibSpareRows;
    auto* pixels = static_cast<uint32_t*>(std::calloc(width * rows, 4));
    auto* table = static_cast<uint32_t**>(std::calloc(rows, sizeof(uint32_t*)));
    if (!pixels || !table) {
        std::free(pixels);
        std::free(table);
        return nullptr;
    }
    for (size_t row = 0; row < rows; ++row)
        table[row] = pixels + row * width;
    surface->pixels = pixels;
    surface->rows = table;
    // Covers the visible rows only; the clears use this size and so leave the spare rows
    // untouched.
    surface->byte_size = surface->width * surface->height * 4;
    surface->byte_size_full = static_cast<int32_t>(width * rows * 4);
    surface->valid = 1;
    return surface;
}

int FreeDibSurface(DibSurface* surface) {
    if (!surface)
        return 0;
    std::free(surface->pixels);
    std::free(surface->rows);
    std::free(surface);
    return 1;
}

int InitFrameRates(ScreenRecord& screen) {
    static constexpr double rates[FrameTableSize] = {960, 480, 240, 120, 60, 50, 40,
                                                     30,  20,  10,  5,   4,  2};
    for (int i = 0; i < FrameTableSize; ++i) {
        screen.FrameRates[i] = rates[i];
        // Whole milliseconds, rounded down: 60 frames a second gives 16 and 960 gives 1.
        screen.FrameTimes[i] = static_cast<int32_t>(1000.0 / rates[i]);
    }
    screen.FrameRateIndex = DefaultFrameRateIndex;
    return 1;
}

void LockBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels, DirtyRect** dirty) {
    // Taking the lock counts as drawing, whether or not the caller changes a pixel; PresentFrame
    // checks this flag.
    g_screen.drawn = 1;
    // Before the display starts there is no surface: callers get a zero size and no pixels.
    if (g_screen.slots.ScreenLockSlot)
        g_screen.slots.ScreenLockSlot(width, height, pixels);
    else
        LockDibBackBuffer(width, height, pixels);
    // Points at the live rectangle, so whatever the caller changes there takes effect at the next
    // present.
    if (dirty)
        *dirty = &g_screen.dirty;
}

void UnlockBackBuffer() {
    if (g_screen.slots.ScreenUnlockSlot)
        g_screen.slots.ScreenUnlockSlot();
}

void AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Sums in 64 bits so that a huge width cannot wrap into a small edge.
    auto edge = [](int32_t a, int32_t b) {
        // Starting at 100 with a width of INT32_MAX, the edge stops at INT32_MAX; a wrapped sum
        // would be negative and the area would be thrown away as empty.
        return static_cast<int32_t>(
            std::clamp<int64_t>(static_cast<int64_t>(a) + b, INT32_MIN, INT32_MAX));
    };
    UnionDirtyEdges(g_screen.dirty, x, y, edge(x, width), edge(y, height), presenter_grows());
}

void AddDirtySprite(const Sprite* sprite) {
    if (!sprite || !sprite->Transform)
        return;
    const SpriteTransform& transform = *sprite->Transform;
    // A corner count other than 3 is treated as four corners. The dirty area is the box around
    // them, which also covers rotated shapes.
    const int corners = transform.CornerCount == 3 ? 3 : 4;
    int32_t min_x = transform.ScreenX[0], max_x = transform.ScreenX[0];
    int32_t min_y = transform.ScreenY[0], max_y = transform.ScreenY[0];
    for (int i = 1; i < corners; ++i) {
        min_x = std::min<int32_t>(min_x, transform.ScreenX[i]);
        max_x = std::max<int32_t>(max_x, transform.ScreenX[i]);
        min_y = std::min<int32_t>(min_y, transform.ScreenY[i]);
        max_y = std::max<int32_t>(max_y, transform.ScreenY[i]);
    }
    if (const ByteClipRect* clip = sprite->Clip32) {
        // Left and Width are in bytes, four to a pixel, while Top and Height are in rows: Left 400
        // with Width 80 covers columns 100 to 120. Negative sizes count as zero.
        const int32_t left = clip->Left / 4;
        const int32_t right = left + std::max(clip->Width, 0) / 4;
        const int32_t top = clip->Top;
        const int32_t bottom = top + std::max(clip->Height, 0);
        min_x = std::max(min_x, left);
        max_x = std::min(max_x, right);
        min_y = std::max(min_y, top);
        max_y = std::min(max_y, bottom);
    }
    // A picture one row tall projects to corners on one row, and that row is drawn all the same
    // (a horizontal edge fills its row): its row still counts.
    if (max_y == min_y)
        ++max_y;
    UnionDirtyEdges(g_screen.dirty, min_x, min_y, max_x, max_y, presenter_grows());
}

uint32_t FrameWaitMs(int32_t frame_time, double factor, uint32_t elapsed) {
    // Written as a negated test so that NaN falls back to normal speed along with zero and
    // negative factors.
    if (!(factor > 0.0))
        factor = 1.0;
    // A factor of 2 halves the frame: 16 / 2 - 3 ms already spent leaves 5. A late frame goes
    // negative and returns 0, which avoids converting a negative double to unsigned.
    const double wait = std::trunc(frame_time / factor - static_cast<double>(elapsed));
    return wait > 0.0 ? static_cast<uint32_t>(wait) : 0;
}

// The structure is copied, so the caller's need not outlive the call. Null restores the engine's
// own clock, wait and speed.
void SetFramePacer(const FramePacer* pacer) {
    g_pacer = pacer ? *pacer : FramePacer{};
}

uint32_t PaceFrame() {
    uint32_t (*now)() = g_pacer.now ? g_pacer.now : engine_clock;
    const double factor = g_pacer.speed_factor ? g_pacer.speed_factor() : CurrentSpeedFactor();
    // The remainder keeps the index inside the table.
    const int32_t frame_time = g_screen.FrameTimes[g_screen.FrameRateIndex % FrameTableSize];
    // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFFF0 to 0x10
    // is 32.
    const uint32_t elapsed = now() - g_screen.last_tick;
    const uint32_t wait = FrameWaitMs(frame_time, factor, elapsed);
    if (wait > 0)
        (g_pacer.wait ? g_pacer.wait : engine_frame_wait)(wait);
    // The clock is read again after the wait, so the next frame is measured from the real end of
    // this one, whether the wait ran short or long.
    g_screen.last_tick = now();
    return g_screen.last_tick;
}

void PresentFrame() {
    // The present slot needs the dirty rectangle, so clearing comes after it. Clearing and pacing
    // also happen when nothing was drawn, which keeps idle frames at the same rate.
    if (g_screen.drawn && g_screen.slots.ScreenPresentSlot)
        g_screen.slots.ScreenPresentSlot();
    ClearDirtyRect(g_screen.dirty);
    g_screen.drawn = 0;
    PaceFrame();
}

void LockDibBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels) {
    DibSurface* surface = g_screen.current_back_buffer;
    if (width)
        *width = surface ? surface->width : 0;
    if (height)
        *height = surface ? surface->height : 0;
    if (pixels)
        *pixels = surface ? surface->pixels : nullptr;
}

void UnlockDibBackBuffer() {}

// Only the pixels are zeroed; the dirty rectangle is not touched, so callers must report the area
// themselves.
void ClearDibBackBuffer() {
    DibSurface* surface = g_screen.current_back_buffer;
    if (!surface || !surface->pixels)
        return;
    std::memset(surface->pixels, 0, static_cast<size_t>(surface->byte_size));
}

void LockMenuStrip(int32_t* width, int32_t* height, uint32_t** pixels) {
    DibSurface* surface = g_screen.menu_strip;
    if (width)
        *width = surface ? surface->width : 0;
    if (height)
        *height = surface ? surface->height : 0;
    if (pixels)
        *pixels = surface ? surface->pixels : nullptr;
}

void BlitMenuStrip() {
    DibSurface* surface = g_screen.menu_strip;
    if (!surface)
        return;
    plat::PresentRegion(ScreenSubWindow(), surface->pixels, surface->width, surface->height,
                        surface->width * 4);
    // The strip starts empty after each blit, so its whole content has to be drawn again before
    // the next one.
    std::memset(surface->pixels, 0, static_cast<size_t>(surface->byte_size));
}

// Under SceneLock, the clear and the capture together: the UI thread takes the snapshot while a
// script thread may still redraw the scene.
int CaptureScreenSnapshot() {
    AcquireLock(SceneLock);
    if (g_screen.slots.ScreenClearSlot)
        g_screen.slots.ScreenClearSlot();
    // A later capture refreshes the same image object, so the snapshot pointer stays the same
    // between calls.
    if (g_screen.ScreenSnapshot)
        RefreshScreenImage(g_screen.ScreenSnapshot);
    else
        g_screen.ScreenSnapshot = CaptureScreenImage(ScreenWidth);
    const int captured = g_screen.ScreenSnapshot ? 1 : 0;
    ReleaseLock(SceneLock);
    return captured;
}

int InitScreen() {
    plat::Window* game = ScreenGameWindow();
    int32_t view_width = 0, view_height = 0;
    if (!ScreenWindowsCreated() || !game || !ScreenViewportSize(&view_width, &view_height))
        return 0;
    // Resets the record without freeing anything, so an earlier InitScreen must have been followed
    // by ReleaseScreen.
    g_screen = ScreenRecord{};
    ClearDirtyRect(g_screen.dirty);
    g_screen.slots = {PresentBitBlt, LockDibBackBuffer, UnlockDibBackBuffer,
                      LockMenuStrip, BlitMenuStrip,     ClearDibBackBuffer};
    g_screen.back_buffer = CreateDibSurface(ScreenWidth, ScreenHeight);
    g_screen.viewport_surface = CreateDibSurface(view_width, view_height);
    plat::Window* sub = ScreenSubWindow();
    if (sub)
        g_screen.menu_strip = CreateDibSurface(kMenuStripWidth, kMenuStripHeight);
    // The presenter is opened last, so when this test fails it is not open and only the surfaces
    // need releasing. The menu strip is required only when there is a sub window.
    if (!g_screen.back_buffer || !g_screen.viewport_surface || (sub && !g_screen.menu_strip) ||
        !plat::OpenPresenter(game)) {
        release_surfaces();
        return 0;
    }
    g_screen.viewport_width = view_width;
    g_screen.viewport_height = view_height;
    // A machine without hardware scaling passes this test, since CreateDirect3DPresenter still
    // returns 1.
    if (!InitFrameRates(g_screen) || !InitDirectDraw() || !CreateDirect3DPresenter(g_screen)) {
        ReleaseDirectDraw();
        plat::ClosePresenter(game);
        release_surfaces();
        return 0;
    }
    g_screen.background_colour = read_background_colour();
    g_screen.current_back_buffer = g_screen.back_buffer;
    // Source pixels per viewport pixel in 16.16, rounded down: a 1600-wide viewport gives 52428800
    // / 1600 = 32768, or one half.
    g_screen.scale_x = (ScreenWidth << 16) / view_width;
    g_screen.scale_y = (ScreenHeight << 16) / view_height;
    ApplyPresentMode(g_screen);
    // Works only once current_back_buffer is set, because the clear does nothing without it.
    g_screen.slots.ScreenClearSlot();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    // Nothing has locked the back buffer yet, so the flag is set by hand to get the first black
    // picture presented.
    g_screen.drawn = 1;
    PresentFrame();
    plat::WaitPresented(game, plat::RefreshPresenter(game), kFirstPictureTimeoutMs);
    // Set last: ReleaseScreen does nothing until then, so the failure paths above do their own
    // cleanup.
    g_screen.ready = 1;
    return 1;
}

int ReleaseScreen() {
    if (!g_screen.ready)
        return 1;
    // Exclusive mode is left while the presenter is still open, and the surfaces are freed only
    // after it has been closed.
    ReleaseDirectDraw();
    ReleaseDirect3DPresenter(g_screen);
    plat::ClosePresenter(ScreenGameWindow());
    release_surfaces();
    if (g_screen.ScreenSnapshot && g_screen.ScreenSnapshot->destroy)
        g_screen.ScreenSnapshot->destroy(&g_screen.ScreenSnapshot);
    g_screen = ScreenRecord{};
    ClearDirtyRect(g_screen.dirty);
    return 1;
}

} // namespace q2
