// The camera of a camera node; its descendants are projected in perspective through it.
#pragma once

#include <cstdint>

namespace q2 {

struct SceneNode;

struct CameraRecord {
    SceneNode* Owner;
    int32_t Changed; // 1 when the camera moved or turned since the last frame
    int32_t BaseX;   // position at creation
    int32_t BaseY;
    int32_t BaseZ;
    int32_t X; // current position
    int32_t Y;
    int32_t Z;
    int32_t AngleX; // whole degrees
    int32_t AngleY;
    int32_t AngleZ;
};

} // namespace q2
