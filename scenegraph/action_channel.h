// The five timed-action channels of a node (the transition has its own record). A channel whose
// slot holds SlotIdle owns nothing; tables and points are freed only by the channel's reset.
#pragma once

#include <cstdint>

#include "graphics/sprite.h"

namespace q2 {

struct FadeChannel {
    int32_t Running;       // 1 while the channel may advance
    int32_t SkipNextSetup; // set by the restore so the rebuilt channel survives its first frame
    uint32_t TableIndex;   // 16.16 table position
    int32_t Step;
    uint8_t StartOpacity;
    uint8_t TargetOpacity;
    int32_t Duration;
    double* Table;
    int32_t FrameCount;
    char EasingName[16];
};

struct MoveChannel {
    int32_t Running;
    int32_t SkipNextSetup;
    int32_t StartX;
    int32_t StartY;
    int32_t StartZ;
    int32_t TargetX;
    int32_t TargetY;
    int32_t TargetZ;
    uint32_t TableIndex;
    int32_t Step;
    int32_t Duration;
    double* Table;
    int32_t FrameCount;
    char* PathText;          // heap text of a Bezier path, null for a line
    SourcePoint* PathPoints; // heap points of the path
    char EasingName[16];
    int32_t PointCount; // points in PathPoints
};

struct ZoomChannel {
    int32_t Running;
    int32_t SkipNextSetup;
    int32_t StartScaleX;
    int32_t StartScaleY;
    int32_t TargetScaleX;
    int32_t TargetScaleY;
    uint32_t TableIndex;
    int32_t Step;
    int32_t Duration;
    double* TableX;
    double* TableY;
    int32_t FrameCount;
    char EasingName[16];
};

struct RotateChannel {
    int32_t Running;
    int32_t SkipNextSetup;
    int32_t StartAngleX;
    int32_t StartAngleY;
    int32_t StartAngleZ;
    int32_t TargetAngleX;
    int32_t TargetAngleY;
    int32_t TargetAngleZ;
    uint32_t TableIndex;
    int32_t Step;
    int32_t Duration;
    double* TableX;
    double* TableY;
    double* TableZ;
    int32_t FrameCount;
    char EasingName[16];
};

struct ShakeChannel {
    int32_t Running;
    int32_t SkipNextSetup;
    int16_t StartAmplitudeX;
    int16_t EndAmplitudeX;
    uint16_t StartAmplitudeY;
    uint16_t EndAmplitudeY;
    uint32_t TableIndex;
    int32_t Step;
    int32_t Duration;
    uint32_t LastShakeTime;
    int32_t Sign;
    int32_t LastOffsetX;
    int32_t LastOffsetY;
    int32_t IntervalMs;
    double* TableX;
    double* TableY;
    int32_t FrameCount;
    char EasingName[16];
};

} // namespace q2
