#pragma once
// The optional 460x30 menu strip under the game picture: System.ini section メニュー, key
// "enable". When it is on, start-up loads its image set from "./Data/ctrl/" as sprites and the
// windows include the SubWindow; when it is off nothing of it exists. No frame draws the strip.
#include <cstdint>

#include "graphics/sprite.h"

namespace q2 {

struct ControlBarImage {
    ByteClipRect Clip24; // for 3-byte pixels
    ByteClipRect Clip32; // for 4-byte pixels
    Sprite* Picture;
};

inline constexpr int ControlBarAutoFrames = 15;
inline constexpr int ControlBarNormalFrames = 2;
inline constexpr int ControlBarSpeedFrames = 12;
inline constexpr int ControlBarSaveFrames = 3;
inline constexpr int ControlBarLoadFrames = 3;
inline constexpr int ControlBarMovieFrames = 7;
inline constexpr int ControlBarWaitFrames = 3;
inline constexpr int ControlBarCursorFrames = 18;

struct ControlBar {
    int32_t Enabled; // set only once the whole image set loaded
    int32_t SliderShown;
    int32_t IconFrame;
    int32_t WaitFrame;
    uint32_t LastTick;
    int32_t ScrollPosition; // 16.16 frames of the wait-cursor scroll
    int32_t ScrollStep;
    ControlBarImage Background;
    ControlBarImage SliderBar;
    ControlBarImage SliderThumb;
    ControlBarImage Auto[ControlBarAutoFrames];
    ControlBarImage Normal[ControlBarNormalFrames];
    ControlBarImage Speed[ControlBarSpeedFrames];
    ControlBarImage Save[ControlBarSaveFrames];
    ControlBarImage Load[ControlBarLoadFrames];
    ControlBarImage Button1;
    ControlBarImage Button2;
    ControlBarImage Movie[ControlBarMovieFrames];
    ControlBarImage Wait[ControlBarWaitFrames];
    ControlBarImage Cursor[ControlBarCursorFrames];
};

// The one control-bar record.
ControlBar& ControlBarState();
// 1 while the menu strip is on (its images loaded): the windows then include the SubWindow.
int MenuStripEnabled();

// Start-up step: 1 when the bar is off or fully loaded, 0 when an image of the set is missing.
int LoadControlBar();
// Makes the slot's sprite from "./Data/ctrl/" + name, placed at (x, y) of the strip. 0 when the
// image cannot be had.
int LoadControlBarImage(ControlBarImage& slot, const char* name, int32_t x, int32_t y);
// Shutdown step: destroys every sprite; always 1.
int ReleaseControlBar();
// Restarts the wait-cursor animation when a key wait begins; always 1.
int StartControlBarScroll();

} // namespace q2
