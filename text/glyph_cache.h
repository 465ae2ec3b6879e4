#pragma once
// The cache of rendered glyph images: glyphs of fonts that scripts preload, shared by every text
// in a font with the same settings. A list keyed by the font's hash and the character code.
#include <cstdint>

#include "platform/font.h"
#include "text/font_object.h"

namespace q2 {

struct Image;

struct GlyphCacheEntry {
    int32_t FontHash;
    int32_t Code;
    int32_t GlyphHandle; // -1 only for the head
    uint8_t GlyphBuffer[GlyphBufferSize];
    Image* GlyphImage;          // owned
    plat::GlyphMetrics Metrics; // BlackBoxY is the bitmap's row count
    plat::TextMetrics TextMetrics;
    uint32_t Identity; // per-run counter
    GlyphCacheEntry* Previous;
    GlyphCacheEntry* Next;
};

// The settings hash two fonts share when they draw the same glyphs.
int32_t FontHash(const FontObject* font);

// Engine start: an empty cache. 1.
int InitGlyphCache();
// Renders the glyph and keeps it. The handle (0..32767), or -1 on failure.
int32_t CacheGlyphImage(FontObject* font, uint32_t code);
// The first entry for the font's hash and the code, or null.
GlyphCacheEntry* FindGlyphEntry(int32_t fontHash, int32_t code);
// 1 when an entry for the font and code exists, with its copies of the text metrics, bitmap
// (GlyphBufferSize bytes) and glyph metrics in the outputs that are not null; else 0.
int FindCachedGlyph(plat::TextMetrics* textMetrics, const FontObject* font, uint32_t code,
                    uint8_t* bitmap, plat::GlyphMetrics* metrics);
// Frees the entry with that handle and its image. 0 when none has it, or for the head's -1.
int RemoveCachedGlyph(int32_t handle);
// Frees every entry (shutdown and tests).
void ClearGlyphCache();

} // namespace q2
