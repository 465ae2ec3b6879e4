// The 800x600 mask a mask node composes and its descendants draw through.
#pragma once

#include <cstdint>

namespace q2 {

struct SceneNode;
struct Sprite;
struct MaskBuffer;

constexpr int MaskBufferRowCount = 624; // the first 600 point at pixel rows, the rest stay null
constexpr int32_t MaskBufferByteSize = 800 * 600 * 4;

using MaskBufferDestroySlot = int (*)(MaskBuffer** mask);

struct MaskBuffer {
    int32_t ByteSize;      // 800 x 600 x 4
    int32_t Dirty;         // 1 when it must be composed again
    SceneNode* Owner;      // the mask node
    uint8_t* Pixels;       // B, G, R, A at the same screen positions as the back buffer
    uint8_t** Rows;        // MaskBufferRowCount entries
    struct Sprite* Sprite; // the mask node's sprite, drawn through the mask
    MaskBufferDestroySlot Destroy;
};

// Gives the node a zeroed mask around the sprite (placed at the node and projected) and the
// composer ComposeMask. 1, or 0 with nothing left allocated when memory runs out (the sprite is
// then not touched).
int CreateMaskBuffer(SceneNode* node, Sprite* sprite);
// Destroys the mask's sprite, frees rows, pixels and the record, and clears *mask. 1; 0 for null.
int FreeMaskBuffer(MaskBuffer** mask);

} // namespace q2
