// The afterimage trail of a sprite node: up to three lagging copies of its picture.
#pragma once

#include <cstdint>

namespace q2 {

struct SpriteTransform;

struct AfterimageTrail {
    int32_t TrailActive;
    int32_t CopyCount;   // 0..3
    int32_t CopyOpacity; // per mille of the node's opacity
    int32_t LagMs;
    uint32_t MoveClock;
    uint32_t RotateClock;
    uint32_t ZoomClock;
    int32_t MoveLag;
    int32_t RotateLag;
    int32_t ZoomLag;
    uint8_t TrailRunning[4]; // move, rotate, zoom
    int32_t CopyX[4];
    int32_t CopyY[4];
    SpriteTransform* CopyTransforms; // heap block of four transforms
};

} // namespace q2
