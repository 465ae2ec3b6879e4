#pragma once
// One laid-out character of a text: its code, metrics and the sprite that shows it.
#include <cstdint>

namespace q2 {

struct Sprite;

// A character code is a single-byte character's byte value, or a double-byte character's lead
// byte * 256 + trail byte.
struct GlyphSlot {
    int32_t Code;
    int32_t OriginX;
    int32_t TopOffset;   // font ascent minus the glyph origin's y
    int32_t BitmapWidth; // black-box width rounded up to a multiple of 4
    int32_t BitmapHeight;
    int32_t AdvanceX;
    int32_t AdvanceY;
    int32_t TextHeight;  // the font's cell height
    Sprite* GlyphSprite; // null: the slot is empty (end of text, or only a script or voice)
};

} // namespace q2
