#pragma once
// The cache of rendered glyph images: glyphs of fonts that scripts preload, shared by every text
// in a font with the same settings. A list keyed by the font's settings and the character code,
// behind a lock of its own: script threads add entries, node deletion removes them and layouts
// on other threads look them up.
#include <cstdint>

#include "platform/font.h"
#include "text/font_object.h"

namespace q2 {

struct Image;

// Every setting of a font that changes its glyph images; two fonts share cache entries only
// when these are all equal (the hash alone can collide).
struct GlyphFontKey {
    int32_t GlyphStyle;
    uint32_t TextColour;
    uint32_t OutlineColour;
    int32_t Height;
    int32_t Weight;
    uint8_t Italic;
    uint8_t Underline;
    uint8_t StrikeOut;
    char FaceName[FaceNameSize];
};

struct GlyphCacheEntry {
    int32_t FontHash;
    GlyphFontKey FontKey;
    int32_t Code;
    int32_t GlyphHandle; // -1 only for the head
    uint8_t GlyphBuffer[GlyphBufferSize];
    Image* GlyphImage;          // owned
    plat::GlyphMetrics Metrics; // BlackBoxY is the bitmap's row count
    plat::TextMetrics TextMetrics;
    uint32_t Identity; // per-run counter
    int32_t Users;     // glyph sprites showing the image
    GlyphCacheEntry* Previous;
    GlyphCacheEntry* Next;
};

// The settings hash two fonts share when they draw the same glyphs.
int32_t FontHash(const FontObject* font);

// Engine start: an empty cache. 1.
int InitGlyphCache();
// Renders the glyph and keeps it. The handle (0..32767), or -1 on failure.
int32_t CacheGlyphImage(FontObject* font, uint32_t code);
// The key of a font's settings.
GlyphFontKey FontKeyOf(const FontObject* font);
// The first entry for the font (its hash and its whole key) and the code, or null. The entry
// stays valid until RemoveCachedGlyph or ClearGlyphCache frees it.
GlyphCacheEntry* FindGlyphEntry(const FontObject* font, int32_t code);
// 1 when an entry for the font and code exists, with its copies of the text metrics, bitmap
// (GlyphBufferSize bytes) and glyph metrics in the outputs that are not null; else 0.
int FindCachedGlyph(plat::TextMetrics* textMetrics, const FontObject* font, uint32_t code,
                    uint8_t* bitmap, plat::GlyphMetrics* metrics);
// Takes the entry with that handle out of the cache; its image is freed at once, or when the last
// glyph sprite showing it lets it go. 0 when none has it, or for the head's -1.
int RemoveCachedGlyph(int32_t handle);
// A glyph sprite that showed a cached image lets it go (texts do so when they are freed).
void ReleaseCachedGlyphImage(const Image* image);
// Frees every entry (shutdown and tests).
void ClearGlyphCache();

} // namespace q2
