#pragma once
// Presenting frames in a window. A presenter thread owns the SDL renderer and its texture; a
// present from any thread copies a rectangle into the staging frame under the presenter's own
// mutex and wakes that thread. No present waits for the UI thread or takes an engine lock; a
// caller that must know the picture is on screen waits on the sequence number with a time-out.
#include <cstdint>

namespace plat {

struct Window;

enum PresentMode : int {
    // The frame is drawn 1:1 at the window's top-left corner (the unscaled copy).
    PresentModeCopy = 0,
    // The frame is stretched over (0, 0, out width, out height) with linear filtering.
    PresentModeScaled = 1,
};

// Each host window has at most one presenter (a handful of windows in all).
// Starts the presenter thread for the window and waits (with a time-out) until its renderer is
// made. 0 when no renderer at all can be made. Opening an open presenter returns 1.
int OpenPresenter(Window* window);
// Stops the thread and frees the renderer. Safe to call when nothing is open.
void ClosePresenter(Window* window);

// 1 when the renderer scales in hardware: accelerated, with 800x600 textures allowed.
int PresenterCanScale(Window* window);

// Sets the staging frame's size and how it reaches the window. The frame is cleared to black when
// its size changes. 0 for sizes out of range or no presenter.
int SetPresentMode(Window* window, int mode, int32_t frame_width, int32_t frame_height,
                   int32_t out_width, int32_t out_height);

// Copies the rectangle (x, y, width, height) of a source picture (rows pitch bytes apart, source
// width x height) into the staging frame at the same place, clipped to the source and the frame,
// and wakes the presenter. Returns the sequence number the caller may wait for, or 0 when nothing
// was copied.
uint64_t PresentRect(Window* window, const uint32_t* pixels, int32_t source_width,
                     int32_t source_height, int32_t pitch, int32_t x, int32_t y, int32_t width,
                     int32_t height);
// Shows a picture in a region window (the menu strip) through its host's presenter, over the
// frame at the region's place, until the next picture for it. Clipped to the region's size.
// Returns the sequence number, 0 when the host has no presenter.
uint64_t PresentRegion(Window* region, const uint32_t* pixels, int32_t width, int32_t height,
                       int32_t pitch);
// Draws the last frame again (the window was exposed or resized). Returns the sequence number.
uint64_t RefreshPresenter(Window* window);
// The last sequence number the presenter has put on screen.
uint64_t PresentedSequence(Window* window);
// 1 once the presenter has put frame sequence on screen; 0 after the time-out.
int WaitPresented(Window* window, uint64_t sequence, uint32_t timeout_ms);

// The current display mode of the first display; 0 when it cannot be read.
int ReadDisplayMode(int32_t* width, int32_t* height);
// Exclusive full screen at width x height where the display offers that mode, else desktop full
// screen with the host's content rect (and its regions) moved to the middle of the display, black
// around it. 0 when neither can be set. Runs on the UI thread.
int EnterExclusiveMode(Window* window, int32_t width, int32_t height);
// Back to a window and the desktop's display mode, the content rect where it was. 0 on failure.
int LeaveExclusiveMode(Window* window);

} // namespace plat
