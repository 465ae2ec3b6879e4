/*
 * Renders glyphs into images and keeps them in a doubly linked list behind g_head, so that texts
 * with equal font settings can show the same image. CacheGlyphImage appends an entry at the tail,
 * FindGlyphEntry looks one up by hash, key and code, and CreateGlyphSprite borrows the image and
 * counts itself in Users. An entry removed while Users is above zero moves to the g_retired list,
 * where ReleaseCachedGlyphImage frees it at the last release. New images are measured and drawn
 * with the font selected into the game's device context, so the font passed in must be that one.
 */
#include "text/glyph_cache.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/heap.h"
#include "core/windows.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "platform/clock.h"
#include "platform/sync.h"

namespace q2 {
namespace {

GlyphCacheEntry g_head = {};
// Entries taken out of the cache while glyph sprites still show their image.
GlyphCacheEntry g_retired = {};
uint32_t g_next_identity = 1;
// Guards the list and every entry's link; taken for each whole operation.
plat::RecursiveMutex g_cache_lock;

bool SameKey(const GlyphFontKey& a, const GlyphFontKey& b) {
    return a.GlyphStyle == b.GlyphStyle && a.TextColour == b.TextColour &&
           a.OutlineColour == b.OutlineColour && a.Height == b.Height && a.Weight == b.Weight &&
           a.Italic == b.Italic && a.Underline == b.Underline && a.StrikeOut == b.StrikeOut &&
           std::strncmp(a.FaceName, b.FaceName, FaceNameSize) == 0;
}

int StyleMargin(const FontObject* font) {
    return font->GlyphStyle != 0 ? GlyphStyleMargin : 0;
}

// A blank image the glyph is drawn into, or null.
Image* MakeGlyphImage(const FontObject* font, uint32_t code) {
    int32_t width = 0, height = 0;
    // MeasureGlyph goes by the selected font; the one passed in decides the margin alone. A 24 by
    // 22 bitmap gives a 28 by 26 image when a style is set.
    if (!MeasureGlyph(code, &width, &height))
        return nullptr;
    const int margin = StyleMargin(font);
    return CreateImage(width + margin, height + margin, 0, 0);
}

GlyphCacheEntry* LastEntry() {
    GlyphCacheEntry* entry = &g_head;
    while (entry->Next)
        entry = entry->Next;
    return entry;
}

// A new entry sits at the tail, so the entries ahead of it are all the others in the cache.
// Retired ones may share its number, since RemoveCachedGlyph searches the live list alone.
bool HandleTakenBefore(const GlyphCacheEntry* entry, int32_t handle) {
    for (const GlyphCacheEntry* e = g_head.Next; e && e != entry; e = e->Next)
        if (e->GlyphHandle == handle)
            return true;
    return false;
}

void Unlink(GlyphCacheEntry* entry) {
    if (entry->Previous)
        entry->Previous->Next = entry->Next;
    if (entry->Next)
        entry->Next->Previous = entry->Previous;
}

void FreeEntry(GlyphCacheEntry* entry) {
    if (entry->GlyphImage && entry->GlyphImage->destroy)
        entry->GlyphImage->destroy(&entry->GlyphImage);
    FreeBlock(entry);
}

} // namespace

int32_t FontHash(const FontObject* font) {
    const LogicalFont& lf = font->LogFont;
    const size_t faceLength = strnlen(lf.FaceName, FaceNameSize);
    uint32_t faceSum = 0;
    for (size_t i = 0; i < faceLength; ++i)
        faceSum += static_cast<uint8_t>(lf.FaceName[i]);
    // Different settings can give the same sum: outline colour 2 with text colour 0 adds as much
    // as 0 with 1. That is why lookups compare the whole key too. Unsigned arithmetic lets large
    // sums wrap without undefined behaviour.
    uint32_t h = font->OutlineColour + 2u * font->TextColour +
                 3u * static_cast<uint32_t>(font->GlyphStyle) + 5u * lf.Underline + 6u * lf.Italic +
                 4u * lf.StrikeOut + 7u * static_cast<uint32_t>(lf.Weight) +
                 8u * static_cast<uint32_t>(lf.Height) + 1u + faceSum;
    return static_cast<int32_t>(h * static_cast<uint32_t>(faceLength + 1));
}

GlyphFontKey FontKeyOf(const FontObject* font) {
    GlyphFontKey key = {};
    const LogicalFont& lf = font->LogFont;
    key.GlyphStyle = font->GlyphStyle;
    key.TextColour = font->TextColour;
    key.OutlineColour = font->OutlineColour;
    key.Height = lf.Height;
    key.Weight = lf.Weight;
    key.Italic = lf.Italic;
    key.Underline = lf.Underline;
    key.StrikeOut = lf.StrikeOut;
    std::memcpy(key.FaceName, lf.FaceName, FaceNameSize);
    key.FaceName[FaceNameSize - 1] = '\0';
    return key;
}

int InitGlyphCache() {
    plat::MutexGuard guard(g_cache_lock);
    g_head.GlyphHandle = -1;
    g_head.Previous = nullptr;
    g_head.Next = nullptr;
    return 1;
}

// Does not look for an existing entry: caching the same glyph twice makes two, each with its own
// handle, and lookups find the older one until it is removed.
int32_t CacheGlyphImage(FontObject* font, uint32_t code) {
    if (!font)
        return -1;
    plat::MutexGuard guard(g_cache_lock);
    GlyphCacheEntry* last = LastEntry();
    // Made before the entry, so that a glyph that cannot be measured leaves the list as it was.
    Image* image = MakeGlyphImage(font, code);
    if (!image)
        return -1;
    auto* entry = static_cast<GlyphCacheEntry*>(AllocBlock(sizeof(GlyphCacheEntry)));
    if (!entry) {
        image->destroy(&image);
        return -1;
    }
    entry->Previous = last;
    last->Next = entry;
    entry->GlyphImage = image;
    if (!RenderGlyph(code, font, &entry->Metrics, image->pixels, image->width, image->height)) {
        // A half-made entry would be found by later lookups: it goes again.
        Unlink(entry);
        FreeEntry(entry);
        return -1;
    }
    if (code == CodeSpace || code == CodeIdeographicSpace) {
        // The spaces draw nothing, but texts take their advance from here.
        FetchGlyph(code, &entry->Metrics, nullptr, 0, nullptr);
    }
    plat::GetTextMetrics(WindowState.GameDc, &entry->TextMetrics);
    // The font's buffer changes with the next glyph fetched, so the entry keeps its own copy.
    if (font->GlyphBuffer)
        std::memcpy(entry->GlyphBuffer, font->GlyphBuffer, GlyphBufferSize);
    entry->FontHash = FontHash(font);
    entry->FontKey = FontKeyOf(font);
    entry->Code = static_cast<int32_t>(code);
    entry->Identity = g_next_identity++;
    // The identity differs from call to call, so two glyphs of one font cached within the same
    // millisecond still get different seeds.
    std::srand(plat::TimeMs() + static_cast<uint32_t>(entry->FontHash) + entry->Identity +
               static_cast<uint32_t>(std::time(nullptr)));
    // The mask keeps the number at 0 to 32767, clear of the -1 that means failure or the head.
    int32_t handle = std::rand() & 0x7FFF;
    while (HandleTakenBefore(entry, handle))
        handle = std::rand() & 0x7FFF;
    entry->GlyphHandle = handle;
    return handle;
}

GlyphCacheEntry* FindGlyphEntry(const FontObject* font, int32_t code) {
    if (!font)
        return nullptr;
    const int32_t hash = FontHash(font);
    const GlyphFontKey key = FontKeyOf(font);
    plat::MutexGuard guard(g_cache_lock);
    for (GlyphCacheEntry* e = g_head.Next; e; e = e->Next)
        if (e->FontHash == hash && e->Code == code && SameKey(e->FontKey, key))
            return e;
    return nullptr;
}

int FindCachedGlyph(plat::TextMetrics* textMetrics, const FontObject* font, uint32_t code,
                    uint8_t* bitmap, plat::GlyphMetrics* metrics) {
    if (!font)
        return 0;
    // Held from the lookup to the last copy, so that no other thread can free the entry in
    // between. FindGlyphEntry takes the same lock again, which a recursive mutex allows.
    plat::MutexGuard guard(g_cache_lock);
    const GlyphCacheEntry* entry = FindGlyphEntry(font, static_cast<int32_t>(code));
    if (!entry)
        return 0;
    if (textMetrics)
        *textMetrics = entry->TextMetrics;
    if (bitmap)
        std::memcpy(bitmap, entry->GlyphBuffer, GlyphBufferSize);
    if (metrics)
        *metrics = entry->Metrics;
    return 1;
}

int RemoveCachedGlyph(int32_t handle) {
    if (handle == -1)
        return 0;
    plat::MutexGuard guard(g_cache_lock);
    for (GlyphCacheEntry* e = g_head.Next; e; e = e->Next) {
        if (e->GlyphHandle == handle) {
            Unlink(e);
            if (e->Users > 0) {
                // Texts still show the image: it waits for the last of them.
                e->Previous = &g_retired;
                e->Next = g_retired.Next;
                if (g_retired.Next)
                    g_retired.Next->Previous = e;
                g_retired.Next = e;
            } else {
                FreeEntry(e);
            }
            return 1;
        }
    }
    return 0;
}

void ReleaseCachedGlyphImage(const Image* image) {
    if (!image)
        return;
    plat::MutexGuard guard(g_cache_lock);
    for (GlyphCacheEntry* list : {&g_head, &g_retired}) {
        for (GlyphCacheEntry* e = list->Next; e; e = e->Next) {
            if (e->GlyphImage != image)
                continue;
            if (e->Users > 0)
                --e->Users;
            // A live entry stays at zero users, ready for the next text; a retired one can no
            // longer be looked up, so it goes.
            if (list == &g_retired && e->Users == 0) {
                Unlink(e);
                FreeEntry(e);
            }
            return;
        }
    }
}

void ClearGlyphCache() {
    plat::MutexGuard guard(g_cache_lock);
    // Users is not consulted here: sprites that borrow an image must be gone before, or they point
    // at freed memory.
    for (GlyphCacheEntry* list : {&g_head, &g_retired}) {
        GlyphCacheEntry* e = list->Next;
        while (e) {
            GlyphCacheEntry* next = e->Next;
            FreeEntry(e);
            e = next;
        }
        list->Next = nullptr;
    }
    InitGlyphCache();
}

Sprite* CreateGlyphSprite(FontObject* font, uint32_t code) {
    Sprite* sprite = CreateSprite();
    if (!sprite)
        return nullptr;
    if (!font) {
        DestroySprite(&sprite);
        return nullptr;
    }
    plat::MutexGuard guard(g_cache_lock);
    // The count rises under the same lock as the lookup, so a removal on another thread sees the
    // new user and retires the entry instead of freeing it.
    if (GlyphCacheEntry* entry = FindGlyphEntry(font, static_cast<int32_t>(code))) {
        sprite->Picture = entry->GlyphImage;
        sprite->OwnsImage = 0;
        ++entry->Users;
        return sprite;
    }
    // Not cached: the sprite gets an image of its own, which OwnsImage marks, and the cache stays
    // unchanged.
    Image* image = MakeGlyphImage(font, code);
    if (!image) {
        DestroySprite(&sprite);
        return nullptr;
    }
    // A glyph too large for the glyph buffer stays blank, as it always has.
    RenderGlyph(code, font, nullptr, image->pixels, image->width, image->height);
    sprite->Picture = image;
    sprite->OwnsImage = 1;
    return sprite;
}

} // namespace q2
