#pragma once
// The display state: the 800x600 back buffer every picture is composed into, the one dirty
// rectangle that collects what changed since the last present, the frame tables and pacing, and
// the screen snapshot used by system screens and thumbnails.
#include <cstdint>

namespace plat {
struct Window;
}

namespace q2 {

struct Image;
struct Sprite;

constexpr int32_t ScreenWidth = 800;
constexpr int32_t ScreenHeight = 600;
// Rows are this many bytes apart in the back buffer.
constexpr int32_t ScreenPitch = ScreenWidth * 4;
// The surfaces carry two spare rows below the picture so that a copy of one row and one column
// more than the dirty rectangle never reads outside the allocation.
constexpr int32_t DibSpareRows = 2;

constexpr int FrameTableSize = 13;
constexpr uint8_t DefaultFrameRateIndex = 4;

// What changed since the last present. Right and bottom are exclusive edges as added; rectangles
// are clipped to the screen on the way in, and emptiness is a flag of its own, so no edge value
// doubles as "unset". While empty, all four edges read -1, which every reader that clips with
// max(x, left) .. min(x + w, right + 1) turns into nothing drawn.
struct DirtyRect {
    int32_t left = -1;
    int32_t top = -1;
    int32_t right = -1;
    int32_t bottom = -1;
    int32_t empty = 1; // 1 when nothing was added since the last clear
};

// Empties the rectangle (empty flag set, edges -1).
void ClearDirtyRect(DirtyRect& rect);
// 1 when nothing has been added since the last clear.
int DirtyRectIsEmpty(const DirtyRect& rect);
// Unions the edges (left, top, right, bottom; right and bottom exclusive) into the rectangle after
// clipping them to the screen; nothing is added when the clipped area is empty. With grow set the
// result grows by one pixel on every side that is not already at the screen's edge (the
// presenters other than the unscaled copy shrink it again).
void UnionDirtyEdges(DirtyRect& rect, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     int grow);
// The presenters' shrink: undoes the growth on every side not at the screen's edge. Returns 0
// (and leaves the rectangle) when it is empty or becomes empty.
int ShrinkDirtyRect(DirtyRect& rect);

// A surface of 32-bit pixels, top row first, with the two spare rows.
struct DibSurface {
    int32_t valid;          // 1 once made
    int32_t width;          // pixels
    int32_t height;         // rows, without the spare rows
    int32_t byte_size;      // width x height x 4
    int32_t byte_size_full; // width x (height + 2) x 4
    uint32_t** rows;        // height + 2 row pointers
    uint32_t* pixels;       // first pixel
};

DibSurface* CreateDibSurface(int32_t width, int32_t height);
int FreeDibSurface(DibSurface* surface);
DibSurface* AttachDibSection(DibSurface* surface);

using ScreenPresentFn = void (*)();
using ScreenLockFn = void (*)(int32_t* width, int32_t* height, uint32_t** pixels);
using ScreenUnlockFn = void (*)();
using MenuStripLockFn = void (*)(int32_t* width, int32_t* height, uint32_t** pixels);
using MenuStripBlitFn = void (*)();
using ScreenClearFn = void (*)();

struct ScreenSlots {
    ScreenPresentFn ScreenPresentSlot;
    ScreenLockFn ScreenLockSlot;
    ScreenUnlockFn ScreenUnlockSlot;
    MenuStripLockFn MenuStripLockSlot;
    MenuStripBlitFn MenuStripBlitSlot;
    ScreenClearFn ScreenClearSlot;
};

// The hardware-scaled presenter's objects: the renderer-backed "device", its 800x600 texture and
// the size the texture is stretched to (the 4:3 back-buffer size of the display mode).
struct Direct3DState {
    int32_t device;  // 1 while the hardware presenter exists
    int32_t texture; // 1 while its texture exists
    int32_t texture_width;
    int32_t texture_height;
    int32_t texture_byte_size;
    int32_t back_buffer_width;
    int32_t back_buffer_height;
    float quad[4][6]; // x, y, z, rhw, u, v of the stretched quad
};

struct ScreenRecord {
    int32_t ready;
    int32_t drawn;
    uint32_t last_tick;
    uint32_t background_colour;
    uint8_t FrameRateIndex;
    DirtyRect dirty;
    int32_t scale_x; // 16.16 steps from viewport to back buffer
    int32_t scale_y;
    int32_t viewport_width;
    int32_t viewport_height;
    int32_t FrameTimes[FrameTableSize];
    double FrameRates[FrameTableSize];
    Image* ScreenSnapshot;
    Direct3DState direct3d;
    DibSurface* current_back_buffer;
    DibSurface* back_buffer;
    DibSurface* menu_strip;
    DibSurface* viewport_surface;
    ScreenSlots slots;
};

// The one display record.
ScreenRecord& Screen();
// The windows the display presents into (the game window, and the SubWindow when the menu strip
// is on); null before the windows exist.
plat::Window* ScreenGameWindow();
plat::Window* ScreenSubWindow();
int ScreenWindowsCreated();
// The viewport's size: the 4:3 area of the desktop the scaled presenters fill.
int ScreenViewportSize(int32_t* width, int32_t* height);

// Frame pacing goes through these so that tests can run it on a clock of their own. A null entry
// (or a null pacer) uses the engine's: the tick count, CurrentSpeedFactor and a wait on the quit
// and state-change events.
struct FramePacer {
    uint32_t (*now)();
    double (*speed_factor)();
    void (*wait)(uint32_t ms);
};
void SetFramePacer(const FramePacer* pacer);
// The wait PaceFrame computes: FrameTimes[index] / factor - elapsed, truncated, never below 0.
uint32_t FrameWaitMs(int32_t frame_time, double factor, uint32_t elapsed);

int InitScreen();
int ReleaseScreen();
int InitFrameRates(ScreenRecord& screen);

// Sets the drawn flag and hands back the back buffer's size, first pixel and dirty rectangle.
void LockBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels, DirtyRect** dirty);
void UnlockBackBuffer();

// Unions (x, y, width, height) into the screen's dirty rectangle, with the presenter's growth.
void AddDirtyRect(int32_t x, int32_t y, int32_t width, int32_t height);
// Unions the box of the sprite's projected corners, clipped to its 4-byte clip rectangle.
void AddDirtySprite(const Sprite* sprite);

void PresentFrame();
uint32_t PaceFrame();
int CaptureScreenSnapshot();

void LockDibBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels);
void UnlockDibBackBuffer();
void ClearDibBackBuffer();
void LockMenuStrip(int32_t* width, int32_t* height, uint32_t** pixels);
void BlitMenuStrip();

} // namespace q2
