#pragma once
// The glyphs that show typed keys: one record per typeable key, made once at engine start in a
// scratch font, with a lookup table by key character.
#include <cstdint>

#include "text/glyph_slot.h"

namespace q2 {

// A glyph slot made for one key: the key's code, the metrics and the glyph sprite.
using KeyGlyph = GlyphSlot;

// 'a'..'z', '!'..'@', the space, '[' and ']'.
inline constexpr int KeyGlyphCount = 61;

// How a key is drawn: the character whose glyph is shown, the character whose metrics are
// taken, and the changes to the origin x and the top offset.
struct KeyGlyphRule {
    int32_t Key;
    uint32_t Drawn;
    uint32_t Measured;
    int32_t OriginXChange;
    int32_t TopOffsetChange;
};

// The keys in the order their glyphs are made, with their rules.
const KeyGlyphRule* KeyGlyphRules();

// Makes every key glyph in a scratch font ("ＭＳ ゴシック", height 19, weight 500), freeing
// any made before. 0 when the font or a sprite cannot be made (nothing is then left made).
int MakeKeyGlyphs();
// Destroys the key glyphs' sprites and empties the lookup table.
void FreeKeyGlyphs();
// The key glyph of a key code; null for a code without one (any code outside 0..255 too).
const KeyGlyph* FindKeyGlyph(int32_t key);

} // namespace q2
