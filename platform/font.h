#pragma once
// Fonts for the engine's own glyph drawing, built on FreeType and fontconfig: a font made by
// face name and height, selected into a device context, gives text metrics and 65-level grey
// glyph bitmaps (levels 0..64, rows padded to 4 bytes) with their origin and advance.
//
// Heights follow the old GDI rule: a positive height is the cell height (ascent + descent), a
// negative one the em height, 0 a default of 16 pixels of cell height. Weights of 600 and more
// are drawn emboldened; italic is a slant. Underline and strike-out are kept in the font but do
// not change glyph bitmaps (they never did: only text output drew them).
//
// Every call may come from any thread; one FreeType library behind one mutex serves them all.
#include <cstdint>
#include <string>

namespace plat {

struct DeviceContext;
struct Font;

// How a face name was resolved to a file.
enum FontRoute : int {
    FontRouteAlias = 1,      // one of the fixed Japanese face names, to its IPA family
    FontRouteFontconfig = 2, // any other name, matched by fontconfig for Japanese text
    FontRouteLastResort = 3, // IPAGothic from its installed path, without fontconfig
};

struct FontFile {
    std::string path;
    int index = 0; // face index inside a collection
    int route = 0; // FontRoute, 0 when nothing was found
};

// The file for a face name given as Shift-JIS bytes. route 0 when no font at all exists.
FontFile ResolveFontFace(const char* faceSjis);

// Null when the face cannot be found or opened, or the height cannot be used.
Font* CreateFont(const char* faceSjis, int32_t height, int32_t weight, int italic, int underline,
                 int strikeOut);
// Deleting a font that is still selected into a device context unselects it there.
void DeleteFont(Font* font);
// The file the font was made from (empty for null).
FontFile FontFileOf(const Font* font);
// The pixel size FreeType renders the font at (pixels per em), 0 for null.
int FontPixelsPerEm(const Font* font);

// Selects a font (null for none) into a device context and returns the one it held before.
// Null dc, or a font already deleted: nothing happens and null is returned.
Font* SelectFont(DeviceContext* dc, Font* font);
Font* SelectedFont(const DeviceContext* dc);

struct TextMetrics {
    int32_t Height;          // Ascent + Descent: the cell height
    int32_t Ascent;          // baseline to cell top
    int32_t Descent;         // baseline to cell bottom
    int32_t InternalLeading; // Height - em height
    int32_t ExternalLeading;
    int32_t AveCharWidth;
    int32_t MaxCharWidth;
    int32_t Weight;
    int32_t Italic;
    int32_t Underlined;
    int32_t StruckOut;
};

// Metrics of the font selected into dc. 1 on success, 0 without a dc or font.
int GetTextMetrics(const DeviceContext* dc, TextMetrics* out);

struct GlyphMetrics {
    uint32_t BlackBoxX; // bitmap width in pixels (1 for a glyph without ink)
    uint32_t BlackBoxY; // bitmap rows (1 for a glyph without ink)
    int32_t OriginX;    // left edge of the black box relative to the pen position
    int32_t OriginY;    // top edge of the black box above the baseline
    int16_t CellIncX;   // advance
    int16_t CellIncY;
};

inline constexpr uint32_t GlyphError = 0xFFFFFFFFu;
// Rows of a grey bitmap are padded to this many bytes.
inline constexpr uint32_t GlyphRowAlign = 4;

inline uint32_t GlyphPitch(uint32_t blackBoxX) {
    return (blackBoxX + GlyphRowAlign - 1) / GlyphRowAlign * GlyphRowAlign;
}

// The grey bitmap of one character of the selected font. code is a Shift-JIS character: a byte
// value, or lead byte * 256 + trail byte. Fills metrics (may be null) and returns the bitmap's
// size in bytes (pitch * BlackBoxY, 0 for a glyph without ink). With buffer null only the size
// is returned; else the bitmap is written when bufferSize holds it, and GlyphError is returned
// when it does not. GlyphError also for no dc, no font or a glyph FreeType cannot render.
uint32_t GetGlyphOutline(const DeviceContext* dc, uint32_t code, GlyphMetrics* metrics,
                         uint32_t bufferSize, uint8_t* buffer);

// The level a FreeType 8-bit coverage value becomes in a 65-level bitmap.
inline uint8_t CoverageToLevel(uint8_t coverage) {
    return static_cast<uint8_t>((coverage * 64u + 127u) / 255u);
}

// The Unicode code point of a Shift-JIS character code, 0 when CP932 has none.
uint32_t SjisCodeToUnicode(uint32_t code);

} // namespace plat
