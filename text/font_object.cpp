/*
 * Creates a font from logical settings, keeps it selected in the game's device context, and blends
 * its grey glyph bitmaps into 32-bit pixels with optional outline copies. Glyph queries go through
 * FetchGlyph and use whichever font the context has selected; the FontObject given to RenderGlyph
 * supplies the buffer, colours and style, not the glyph shape. The glyph buffer is shared state:
 * RenderGlyph fills it, while DrawGlyphToScreen fetches nothing and draws what the buffer and the
 * stored metrics already describe. Setting up selects the font and remembers the object it
 * displaced, and releasing puts that object back before deleting the font.
 */
#include "text/font_object.h"

#include <algorithm>
#include <cstring>

#include "core/heap.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "core/windows.h"
#include "graphics/screen.h"
#include "text/glyph_slot.h"

namespace q2 {
namespace {

// The font layer is asked again this many more times before a glyph counts as lost.
constexpr int GlyphRetries = 1000;

plat::DeviceContext* GameDc() {
    return WindowState.GameDc;
}

bool IsSpace(uint32_t code) {
    return code == CodeSpace || code == CodeIdeographicSpace;
}

int32_t RoundUp4(uint32_t value) {
    return static_cast<int32_t>(plat::GlyphPitch(value));
}

uint32_t GlyphCall(uint32_t code, plat::GlyphMetrics* metrics, uint32_t bufferSize,
                   uint8_t* buffer) {
    uint32_t result = plat::GlyphError;
    // Runs up to 1 + GlyphRetries times with no wait in between, so a code that keeps failing
    // costs 1001 calls before GlyphError is returned.
    for (int attempt = 0; attempt <= GlyphRetries; ++attempt) {
        result = plat::GetGlyphOutline(GameDc(), code, metrics, bufferSize, buffer);
        if (result != plat::GlyphError)
            break;
    }
    return result;
}

// Leaves font->Font non-null only when the font is also selected, which is what ReleaseFontGdi
// relies on when it restores PreviousObject.
int CreateAndSelect(FontObject* font) {
    const LogicalFont& lf = font->LogFont;
    font->Font =
        plat::CreateFont(lf.FaceName, lf.Height, lf.Weight, lf.Italic, lf.Underline, lf.StrikeOut);
    if (!font->Font)
        return 0;
    if (!GameDc()) {
        plat::DeleteFont(font->Font);
        font->Font = nullptr;
        return 0;
    }
    // The displaced object is kept because the font has to be deselected before it can be deleted.
    font->PreviousObject = plat::SelectFont(GameDc(), font->Font);
    return 1;
}

void SetLogicalFont(LogicalFont* lf, const char* face, int32_t height, int32_t weight, int italic,
                    int underline, int strikeOut) {
    // At most 31 bytes of the face, never half of a double-byte character.
    char faceCopy[FaceNameSize] = {};
    // Copied before *lf is cleared, so face may point into lf->FaceName itself.
    CopySjisCut(faceCopy, FaceNameSize, face ? face : "");
    *lf = LogicalFont{};
    lf->Height = height;
    lf->Weight = weight;
    lf->Italic = italic ? 1 : 0;
    lf->Underline = underline ? 1 : 0;
    lf->StrikeOut = strikeOut ? 1 : 0;
    // CreateAndSelect does not pass these two fields on to CreateFont; they are only recorded in
    // the structure.
    lf->CharSet = 128;
    lf->PitchAndFamily = 1;
    std::memcpy(lf->FaceName, faceCopy, FaceNameSize);
}

// Colours, style and description from the font settings of System.ini.
void FillFromSettings(FontObject* font) {
    font->GlyphStyle = Settings.FontStyle;
    // The top byte is cleared because RenderGlyph puts the alpha there with an OR.
    font->TextColour = static_cast<uint32_t>(Settings.FontColour) & 0xFFFFFF;
    font->OutlineColour = static_cast<uint32_t>(Settings.FontOutlineColour) & 0xFFFFFF;
    SetLogicalFont(&font->LogFont, Settings.FontFace, Settings.FontSize, Settings.FontWeight, 0, 0,
                   0);
}

// The pitch counts pixels, not bytes: with pitch 32, pixel (3, 2) is at byte (2 * 32 + 3) * 4 =
// 268. memcpy lets the byte pointer be read as a word without alignment or aliasing trouble.
uint32_t ReadPixel(const uint8_t* pixels, int32_t pitch, int x, int y) {
    uint32_t word;
    std::memcpy(&word, pixels + (static_cast<size_t>(y) * pitch + x) * 4, 4);
    return word;
}

void WritePixel(uint8_t* pixels, int32_t pitch, int x, int y, uint32_t word) {
    std::memcpy(pixels + (static_cast<size_t>(y) * pitch + x) * 4, &word, 4);
}

int Channel(uint32_t word, int shift) {
    return static_cast<int>((word >> shift) & 0xFF);
}

uint32_t Pack(int b, int g, int r, int a) {
    return static_cast<uint32_t>(b & 0xFF) | static_cast<uint32_t>(g & 0xFF) << 8 |
           static_cast<uint32_t>(r & 0xFF) << 16 | static_cast<uint32_t>(a & 0xFF) << 24;
}

// The weights a grey level gives: the outline copies' 4L - 1 and the text's 4L + 31.
int CopyWeight(int level) {
    // Level 1 gives 3 and level 64 already reaches 255. Level 0 would give -1, so callers skip
    // empty pixels first.
    return std::min(4 * level - 1, 255);
}
int TextWeight(int level) {
    // Heavier than the copies at faint levels: level 1 gives 35, and the cap of 255 is reached at
    // level 56.
    return std::min(4 * level + 31, 255);
}

// Moves each of B, G, R towards the colour by (w * (colour - current)) >> 8.
uint32_t MoveTowards(uint32_t word, uint32_t colour, int w, int alpha) {
    // The shift rounds down, so at w = 255 a channel going from 0 to 255 stops at 254, while one
    // going from 255 to 0 arrives exactly at 0.
    int b = Channel(word, 0), g = Channel(word, 8), r = Channel(word, 16);
    b += (w * (Channel(colour, 0) - b)) >> 8;
    g += (w * (Channel(colour, 8) - g)) >> 8;
    r += (w * (Channel(colour, 16) - r)) >> 8;
    return Pack(b, g, r, alpha);
}

// A view of grey levels, one byte per pixel, that does not own them; here they live in the font's
// GlyphBuffer.
struct GreyBitmap {
    const uint8_t* levels;
    int width; // padded row width in bytes
    int rows;
};

// Direct overwrites the pixel, Blend mixes an outline copy with what is there, and Text mixes the
// glyph's own colour on top.
enum class Pass { Direct, Blend, Text };

// Draws the bitmap once with its corner at (ox, oy). There is no bounds check here, so the caller
// must make sure that the shifted bitmap fits.
void DrawPass(const GreyBitmap& bitmap, uint8_t* pixels, int32_t pitch, int ox, int oy,
              uint32_t colour, Pass pass) {
    for (int y = 0; y < bitmap.rows; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const int level = bitmap.levels[y * bitmap.width + x];
            // Empty pixels keep their old colour and alpha, which lets copies at different offsets
            // build up around each other.
            if (level == 0)
                continue;
            const uint32_t current = ReadPixel(pixels, pitch, ox + x, oy + y);
            const int alpha = Channel(current, 24);
            uint32_t next;
            if (pass == Pass::Direct) {
                next = (colour & 0xFFFFFF) | static_cast<uint32_t>(CopyWeight(level)) << 24;
            } else if (pass == Pass::Blend) {
                const int a = CopyWeight(level);
                // Alpha moves towards the weight and is capped at 192. With a = 255, an empty
                // pixel gets min(254, 192) = 192, and one left at 255 by a Direct pass drops to
                // 192.
                const int newAlpha = std::min(alpha + ((a * (a - alpha)) >> 8), 192);
                // A pixel with alpha 0 has no colour worth mixing, so it takes the outline colour
                // outright instead of being darkened by leftover values.
                next = alpha == 0 ? Pack(Channel(colour, 0), Channel(colour, 8),
                                         Channel(colour, 16), newAlpha)
                                  : MoveTowards(current, colour, a, newAlpha);
            } else {
                // The text can raise the alpha left by the outline but never lowers it.
                next = MoveTowards(current, colour, TextWeight(level),
                                   std::max(alpha, CopyWeight(level)));
            }
            WritePixel(pixels, pitch, ox + x, oy + y, next);
        }
    }
}

} // namespace

// Asks for the size first, then fetches the bitmap if a buffer is given; a null buffer makes it a
// pure metrics query. A bitmap too large for the buffer is refused before anything is written to
// it. A size of 0 counts as success, and metrics and size are set only on success.
int FetchGlyph(uint32_t code, plat::GlyphMetrics* metrics, uint8_t* buffer, uint32_t bufferSize,
               uint32_t* size) {
    plat::GlyphMetrics gm = {};
    const uint32_t needed = GlyphCall(code, &gm, 0, nullptr);
    if (needed == plat::GlyphError)
        return 0;
    if (buffer) {
        if (needed > bufferSize)
            return 0;
        if (needed > 0 && GlyphCall(code, &gm, bufferSize, buffer) != needed)
            return 0;
    }
    if (metrics)
        *metrics = gm;
    if (size)
        *size = needed;
    return 1;
}

// Resets the object without releasing what it held, so use it on a new or destroyed one;
// RecreateFont is for a live font. On failure no font stays selected.
int InitFontObject(FontObject* font) {
    if (!font)
        return 0;
    *font = FontObject{};
    FillFromSettings(font);
    if (!CreateAndSelect(font))
        return 0;
    font->GlyphBuffer = static_cast<uint8_t*>(AllocBlock(GlyphBufferSize));
    if (!font->GlyphBuffer) {
        ReleaseFontGdi(font);
        return 0;
    }
    return 1;
}

// Rereads the settings but keeps an existing glyph buffer. The old font is released first, so if
// creation fails the object is left without a font.
int RecreateFont(FontObject* font) {
    if (!font)
        return 0;
    ReleaseFontGdi(font);
    FillFromSettings(font);
    if (!CreateAndSelect(font))
        return 0;
    if (!font->GlyphBuffer)
        font->GlyphBuffer = static_cast<uint8_t*>(AllocBlock(GlyphBufferSize));
    return font->GlyphBuffer ? 1 : 0;
}

int SetFontFace(FontObject* font, const char* face, int32_t height, int32_t weight, int italic,
                int underline, int strikeOut) {
    // Rejected before the release, so a null or empty face leaves the current font in place.
    if (!font || !face || !*face)
        return 0;
    // The face may be this font's own name.
    char faceCopy[FaceNameSize] = {};
    // Stops one byte short of the zeroed array, which keeps the terminator.
    std::strncpy(faceCopy, face, FaceNameSize - 1);
    ReleaseFontGdi(font);
    SetLogicalFont(&font->LogFont, faceCopy, height, weight, italic, underline, strikeOut);
    return CreateAndSelect(font);
}

// Does nothing when no font is held, so repeated calls are harmless. If several font objects are
// alive, release them in reverse order of creation, since a later one's PreviousObject is the
// earlier one's font.
void ReleaseFontGdi(FontObject* font) {
    if (!font || !font->Font)
        return;
    plat::SelectFont(GameDc(), font->PreviousObject);
    plat::DeleteFont(font->Font);
    font->Font = nullptr;
    font->PreviousObject = nullptr;
}

void DestroyFont(FontObject* font) {
    if (!font)
        return;
    ReleaseFontGdi(font);
    FreeBlock(font->GlyphBuffer);
    font->GlyphBuffer = nullptr;
}

// The width is the padded row width and the height is the bitmap size divided by it: a box 13 wide
// with 320 bytes gives 16 and 320 / 16 = 20. Spaces report their advance and the font's line
// height instead.
int MeasureGlyph(uint32_t code, int32_t* width, int32_t* height) {
    plat::GlyphMetrics gm = {};
    uint32_t size = 0;
    if (!width || !height || !FetchGlyph(code, &gm, nullptr, 0, &size))
        return 0;
    if (IsSpace(code)) {
        plat::TextMetrics tm = {};
        if (!plat::GetTextMetrics(GameDc(), &tm))
            return 0;
        *width = gm.CellIncX;
        *height = tm.Height;
        return 1;
    }
    *width = RoundUp4(gm.BlackBoxX);
    *height = static_cast<int32_t>(size / static_cast<uint32_t>(*width));
    return 1;
}

int GetCharMetrics(GlyphSlot* slot) {
    plat::GlyphMetrics gm = {};
    plat::TextMetrics tm = {};
    uint32_t size = 0;
    if (!slot || !FetchGlyph(static_cast<uint32_t>(slot->Code), &gm, nullptr, 0, &size) ||
        !plat::GetTextMetrics(GameDc(), &tm))
        return 0;
    slot->OriginX = gm.OriginX;
    // OriginY is measured up from the baseline, so this is the drop from the top of the line to
    // the bitmap: ascent 20 and origin 15 give 5.
    slot->TopOffset = tm.Ascent - gm.OriginY;
    slot->BitmapWidth = RoundUp4(gm.BlackBoxX);
    slot->BitmapHeight =
        IsSpace(static_cast<uint32_t>(slot->Code))
            ? static_cast<int32_t>(gm.BlackBoxY)
            : static_cast<int32_t>(size / static_cast<uint32_t>(slot->BitmapWidth));
    slot->AdvanceX = gm.CellIncX;
    slot->AdvanceY = gm.CellIncY;
    slot->TextHeight = tm.Height;
    return 1;
}

// Renders into pixels whose pitch is counted in pixels. Where the glyph has no ink the destination
// is left as it was, and styled passes also mix with its contents.
int RenderGlyph(uint32_t code, FontObject* font, plat::GlyphMetrics* metrics, uint8_t* pixels,
                int32_t pitch, int32_t rows) {
    // Succeeds without touching metrics or pixels, so a caller must not read metrics after a
    // space.
    if (IsSpace(code))
        return 1;
    if (!font || !font->GlyphBuffer || !pixels)
        return 0;
    plat::GlyphMetrics gm = {};
    uint32_t size = 0;
    if (!FetchGlyph(code, &gm, font->GlyphBuffer, GlyphBufferSize, &size))
        return 0;
    GreyBitmap bitmap{font->GlyphBuffer, RoundUp4(gm.BlackBoxX), 0};
    bitmap.rows = static_cast<int>(size / static_cast<uint32_t>(bitmap.width));
    if (metrics) {
        *metrics = gm;
        // The box height is replaced by the number of rows the bitmap really has. This happens
        // before the fit test, so metrics are filled even when that test fails.
        metrics->BlackBoxY = static_cast<uint32_t>(bitmap.rows);
    }
    const bool styled = font->GlyphStyle != 0;
    // Styled passes are shifted right and down, and DrawPass does not clip, so the margin has to
    // cover the largest shift used below.
    const int margin = styled ? GlyphStyleMargin : 0;
    // The bitmap comes from the font layer: it must fit the pixels it is drawn into.
    if (bitmap.width + margin > pitch || bitmap.rows + margin > rows)
        return 0;
    if (!styled) {
        const uint32_t colour = font->TextColour & 0xFFFFFF;
        for (int i = 0; i < bitmap.width * bitmap.rows; ++i) {
            const int level = font->GlyphBuffer[i];
            if (level == 0)
                continue;
            const int alpha = TextWeight(level);
            WritePixel(pixels, pitch, i % bitmap.width, i / bitmap.width,
                       colour | static_cast<uint32_t>(alpha) << 24);
            // After an unstyled render the buffer holds alpha values from 35 to 255 instead of the
            // fetched levels.
            font->GlyphBuffer[i] = static_cast<uint8_t>(alpha);
        }
        return 1;
    }
    const int32_t style = font->GlyphStyle;
    const bool around = style == GlyphStyleAround;
    const bool left = style & GlyphStyleLeft, down = style & GlyphStyleDown;
    // The text moves by 2 to make room for an outline copy at (0, 0). With only the left bit set
    // the text stays at (0, 0) and the copy goes to (2, 0), showing on its right.
    const int tx = (style & GlyphStyleRight) ? 2 : 0;
    const int ty = (style & GlyphStyleUp) ? 2 : 0;
    const uint32_t outline = font->OutlineColour;
    // This pass must come first, because Direct ignores and overwrites whatever is already there.
    if (around || (down && left))
        DrawPass(bitmap, pixels, pitch, tx + 2, ty + 2, outline, Pass::Direct);
    if (around || (down && !left))
        DrawPass(bitmap, pixels, pitch, 0, ty + 2, outline, Pass::Blend);
    if (around || (left && !down))
        DrawPass(bitmap, pixels, pitch, tx + 2, 0, outline, Pass::Blend);
    if (around || (style & (GlyphStyleUp | GlyphStyleRight)))
        DrawPass(bitmap, pixels, pitch, 0, 0, outline, Pass::Blend);
    // Drawn last so that the text lies over every outline copy.
    DrawPass(bitmap, pixels, pitch, tx, ty, font->TextColour, Pass::Text);
    return 1;
}

// Draws the glyph held in GlyphBuffer, with y as the top of the text line. The result is 1 even
// when nothing is drawn.
int DrawGlyphToScreen(int32_t x, FontObject* font, int32_t y) {
    if (!font || !font->GlyphBuffer)
        return 1;
    int32_t width = 0, height = 0;
    uint32_t* screen = nullptr;
    DirtyRect* dirty = nullptr;
    LockBackBuffer(&width, &height, &screen, &dirty);
    const plat::GlyphMetrics& gm = font->GlyphMetrics;
    const int pitchBytes = RoundUp4(gm.BlackBoxX);
    const int boxW = static_cast<int>(gm.BlackBoxX);
    // The stored box can never describe more than the glyph buffer holds.
    const int boxH = std::min(static_cast<int>(gm.BlackBoxY), GlyphBufferSize / pitchBytes);
    const int left = x + gm.OriginX;
    const int top = y + font->TextMetrics.Ascent - gm.OriginY;
    // The dirty rectangle only decides whether to draw at all; it does not cut the glyph. Without
    // one the clip box is empty and nothing is drawn.
    const int clipL = std::clamp(dirty ? dirty->left : 0, 0, 800);
    const int clipT = std::clamp(dirty ? dirty->top : 0, 0, 600);
    // The dirty rectangle's right and bottom edges are inclusive.
    const int clipR = std::clamp(dirty ? dirty->right + 1 : 0, 0, 800);
    const int clipB = std::clamp(dirty ? dirty->bottom + 1 : 0, 0, 600);
    const bool overlaps = dirty && !dirty->empty && left < clipR && left + boxW > clipL &&
                          top < clipB && top + boxH > clipT;
    if (screen && overlaps && width > 0 && height > 0) {
        auto* bytes = reinterpret_cast<uint8_t*>(screen);
        // Drawn whole, but never outside the back buffer.
        auto blend = [&](int ox, int oy, uint32_t colour) {
            for (int row = 0; row < boxH; ++row) {
                const int sy = top + oy + row;
                if (sy < 0 || sy >= height)
                    continue;
                for (int col = 0; col < boxW; ++col) {
                    const int sx = left + ox + col;
                    // Rows are pitchBytes apart, but only boxW columns are read, which leaves out
                    // the padding.
                    const int level = font->GlyphBuffer[row * pitchBytes + col];
                    if (level == 0 || sx < 0 || sx >= width)
                        continue;
                    const uint32_t current = ReadPixel(bytes, width, sx, sy);
                    // The text and its copies both use CopyWeight here, and the screen pixel keeps
                    // its own alpha.
                    WritePixel(
                        bytes, width, sx, sy,
                        MoveTowards(current, colour, CopyWeight(level), Channel(current, 24)));
                }
            }
        };
        const int32_t style = font->GlyphStyle;
        if (style == 0) {
            blend(0, 0, font->TextColour);
        } else {
            const bool around = style == GlyphStyleAround;
            const bool leftFlag = style & GlyphStyleLeft, down = style & GlyphStyleDown;
            // The same scheme as in RenderGlyph, but with shifts of 1 pixel instead of 2.
            const int tx = (style & GlyphStyleRight) ? 1 : 0;
            const int ty = (style & GlyphStyleUp) ? 1 : 0;
            if (around || (down && leftFlag))
                blend(tx + 1, ty + 1, font->OutlineColour);
            if (around || (down && !leftFlag))
                blend(0, ty + 1, font->OutlineColour);
            if (around || (leftFlag && !down))
                blend(tx + 1, 0, font->OutlineColour);
            if (around || (style & (GlyphStyleUp | GlyphStyleRight)))
                blend(0, 0, font->OutlineColour);
            blend(tx, ty, font->TextColour);
        }
    }
    // Reached whether or not anything was drawn, so it pairs with the lock above; the early return
    // comes before that lock.
    UnlockBackBuffer();
    return 1;
}

} // namespace q2
