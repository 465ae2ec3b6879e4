// The 800x600 mask a mask node composes and its descendants draw through.
#pragma once

#include <cstdint>

namespace q2 {

struct SceneNode;
struct Sprite;
struct MaskBuffer;

constexpr int MaskBufferRowCount = 624; // the first 600 point at pixel rows, the rest stay null

using MaskBufferDestroySlot = int (*)(MaskBuffer** mask);

struct MaskBuffer {
    int32_t ByteSize; // 800 x 600 x 4
    int32_t Dirty;    // 1 when it must be composed again
    SceneNode* Owner; // the mask node
    uint8_t* Pixels;  // B, G, R, A at the same screen positions as the back buffer
    uint8_t** Rows;   // MaskBufferRowCount entries
    struct Sprite* Sprite; // the mask node's sprite, drawn through the mask
    MaskBufferDestroySlot Destroy;
};

} // namespace q2
