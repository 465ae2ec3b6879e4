// Span walks outside the blend family: composing a mask node's mask, copying a sprite's spans
// into an image, and the in-place 3x3 box blur.
#pragma once

#include <cstdint>

namespace q2 {

struct MaskBuffer;
struct Sprite;

// Rebuilds the mask from its sprite (through the parent mask when there is one) inside the dirty
// rectangle's columns, then clears the dirty flag. Nothing happens while the flag is 0 or less.
// Always 1.
int ComposeMask(MaskBuffer* mask, const MaskBuffer* parent);
// Writes rows 0 .. rows - 1 of the sprite's spans, unblended, into the destination (row r at
// destination + r * pitch * 4 bytes, columns 0 .. pitch - 1). The sprite must have been projected
// with the same row count.
void CopySpriteIntoImage(int rows, uint8_t* destination, int32_t pitch, const Sprite* sprite);
// In place, top to bottom and left to right: neighbours above and to the left already hold their
// new values. 0 (nothing changed) without pixels or for a side of 4 or less.
int BoxBlur3x3(uint8_t* pixels, int32_t width, int32_t height);

} // namespace q2
