#pragma once
// A font with its colours and outline style, and the glyph drawing built on it. Every glyph
// comes as a 65-level grey bitmap from the font selected into the game window's one device
// context; the engine turns it into 32-bit pixels with its own colour, outline and shadow rules.
#include <cstdint>

#include "platform/font.h"

namespace q2 {

struct GlyphSlot;

// GlyphStyle flags: outline or shadow copies towards LEFT, RIGHT, DOWN, UP; AROUND is all four.
inline constexpr int32_t GlyphStyleLeft = 0x1;
inline constexpr int32_t GlyphStyleRight = 0x10;
inline constexpr int32_t GlyphStyleDown = 0x100;
inline constexpr int32_t GlyphStyleUp = 0x1000;
inline constexpr int32_t GlyphStyleAround = 0x1111;

inline constexpr int GlyphBufferSize = 4096;
inline constexpr int FaceNameSize = 32;
// Styled glyph images are this many pixels wider and taller than the bitmap.
inline constexpr int GlyphStyleMargin = 4;

inline constexpr uint32_t CodeSpace = 0x20;
inline constexpr uint32_t CodeIdeographicSpace = 0x8140;

// The description a font is made from.
struct LogicalFont {
    int32_t Height; // positive: cell height; negative: em height
    int32_t Width;
    int32_t Escapement;
    int32_t Orientation;
    int32_t Weight;
    uint8_t Italic;
    uint8_t Underline;
    uint8_t StrikeOut;
    uint8_t CharSet; // 128, Shift-JIS
    uint8_t OutPrecision;
    uint8_t ClipPrecision;
    uint8_t Quality;
    uint8_t PitchAndFamily;
    char FaceName[FaceNameSize]; // Shift-JIS, at most 31 bytes and the NUL
};

struct FontObject {
    int32_t GlyphStyle;
    uint32_t TextColour;             // 0xRRGGBB
    uint32_t OutlineColour;          // 0xRRGGBB
    plat::Font* Font;                // null when none is made
    plat::Font* PreviousObject;      // what the device context held before Font was selected
    plat::TextMetrics TextMetrics;   // set by callers of DrawGlyphToScreen
    plat::GlyphMetrics GlyphMetrics; // the same
    LogicalFont LogFont;
    uint8_t* GlyphBuffer; // GlyphBufferSize bytes: the last grey bitmap fetched with this font
};

// Clears the record, fills it from the font settings, makes the font, selects it into the game
// window's device context and allocates the glyph buffer. On failure nothing is left made; 0.
int InitFontObject(FontObject* font);
// Puts the previous font back, deletes this one and rebuilds it from the font settings (the
// colours and style too), keeping the glyph buffer. 1 or 0.
int RecreateFont(FontObject* font);
// Refuses a null or empty face; otherwise replaces the font with one of these settings. Style
// and colours stay. 1 or 0 (0 also when the new font cannot be made: then there is none).
int SetFontFace(FontObject* font, const char* face, int32_t height, int32_t weight, int italic,
                int underline, int strikeOut);
// Selects the previous object back and deletes the font.
void ReleaseFontGdi(FontObject* font);
// ReleaseFontGdi and frees the glyph buffer.
void DestroyFont(FontObject* font);

// The size of a glyph image for the code in the currently selected font: the spaces take their
// advance and the cell height, others the bitmap (width rounded up to 4). 1 or 0.
int MeasureGlyph(uint32_t code, int32_t* width, int32_t* height);
// Fills the slot's metrics for its code in the currently selected font. 1 or 0.
int GetCharMetrics(GlyphSlot* slot);
// Draws the glyph into pixels (B, G, R, A; pitch in pixels; rows the rows there are room for)
// in the font's colours and style. Metrics (may be null) receive the bitmap's box, origin and
// advance, with BlackBoxY as the bitmap's row count. The spaces draw nothing. 0 when the glyph
// cannot be fetched or does not fit.
int RenderGlyph(uint32_t code, FontObject* font, plat::GlyphMetrics* metrics, uint8_t* pixels,
                int32_t pitch, int32_t rows = INT32_MAX);
// Draws the bitmap in the font's glyph buffer, as its GlyphMetrics and TextMetrics describe
// it, onto the back buffer with its left at x and its cell top at y. 1.
int DrawGlyphToScreen(int32_t x, FontObject* font, int32_t y);

// Fetches a glyph of the selected font: the size query, then (with buffer) the bitmap, each
// retried while the font layer fails. 0 when it keeps failing or the bitmap exceeds bufferSize.
int FetchGlyph(uint32_t code, plat::GlyphMetrics* metrics, uint8_t* buffer, uint32_t bufferSize,
               uint32_t* size);

} // namespace q2
