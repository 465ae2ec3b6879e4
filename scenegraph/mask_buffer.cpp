/*
 * Builds and tears down the full-screen mask of a node, with its pixel block, row table and
 * sprite. CreateMaskBuffer attaches the mask to the node only after every allocation succeeded, so
 * a failure leaves the node unchanged, and FreeMaskBuffer serves both that failure and normal
 * destruction.
 */
#include "scenegraph/mask_buffer.h"

#include <cstring>

#include "core/heap.h"
#include "graphics/mask_composer.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/scene_node.h"

namespace q2 {

int CreateMaskBuffer(SceneNode* node, Sprite* sprite) {
    if (!node || !sprite)
        return 0;
    auto* mask = static_cast<MaskBuffer*>(AllocBlock(sizeof(MaskBuffer)));
    if (!mask)
        return 0;
    // Cleared first, so FreeMaskBuffer can take a half-built record and finds no sprite to
    // destroy.
    std::memset(mask, 0, sizeof *mask);
    mask->Owner = node;
    mask->ByteSize = MaskBufferByteSize;
    mask->Dirty = 1;
    mask->Destroy = FreeMaskBuffer;
    mask->Pixels = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(MaskBufferByteSize)));
    mask->Rows = static_cast<uint8_t**>(AllocBlock(sizeof(uint8_t*) * MaskBufferRowCount));
    if (!mask->Pixels || !mask->Rows) {
        FreeMaskBuffer(&mask); // the sprite is not the mask's yet
        return 0;
    }
    std::memset(mask->Pixels, 0, static_cast<size_t>(MaskBufferByteSize));
    std::memset(mask->Rows, 0, sizeof(uint8_t*) * MaskBufferRowCount);
    // Rows lie ScreenPitch bytes apart; entries from ScreenHeight on keep their null.
    for (int row = 0; row < ScreenHeight; ++row)
        mask->Rows[row] = mask->Pixels + static_cast<size_t>(row) * ScreenPitch;
    mask->Sprite = sprite;
    PlaceNodeSprite(node, sprite, node->ZOrder);
    node->MaskBuffer = mask;
    node->NodeSlots.MaskComposer = ComposeMask;
    return 1;
}

int FreeMaskBuffer(MaskBuffer** mask) {
    if (!mask || !*mask)
        return 0;
    MaskBuffer* record = *mask;
    // The sprite goes through its own destroy slot while the record still holds it.
    if (record->Sprite && record->Sprite->SpriteDestroy)
        record->Sprite->SpriteDestroy(&record->Sprite);
    FreeBlock(record->Rows);
    FreeBlock(record->Pixels);
    std::memset(record, 0, sizeof *record);
    FreeBlock(record);
    *mask = nullptr;
    return 1;
}

} // namespace q2
