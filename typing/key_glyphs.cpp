/*
 * Builds a sprite and metrics for each typeable key and finds them again by key code. A table
 * built at compile time says which character is drawn and which is measured for a key;
 * MakeKeyGlyphs walks it and fills g_glyphs and g_lookup. The lookup points into the glyph array,
 * so both are emptied together. FindKeyGlyph finds nothing until MakeKeyGlyphs has succeeded, and
 * a record it returned loses its sprite once FreeKeyGlyphs runs.
 */
#include "typing/key_glyphs.h"

#include <cstring>

#include "graphics/sprite.h"
#include "platform/sjis.h"
#include "text/font_object.h"

namespace q2 {

namespace {

constexpr int32_t DefaultOriginXChange = -3;
constexpr int32_t DefaultTopOffsetChange = 2;

constexpr uint32_t CodeIdeographicComma = 0x8141;    // 、
constexpr uint32_t CodeIdeographicFullStop = 0x8142; // 。
constexpr uint32_t CodeLongVowelMark = 0x815B;       // ー
constexpr uint32_t CodeWhiteSquare = 0x81A0;         // □
constexpr uint32_t CodeOpeningBracket = 0x8175;      // 「
constexpr uint32_t CodeClosingBracket = 0x8176;      // 」

constexpr int32_t ScratchFontHeight = 19;
constexpr int32_t ScratchFontWeight = 500;
constexpr char ScratchFaceUtf8[] = "ＭＳ ゴシック";

// The constructor writes 26 letters, 32 characters from '!' to '@' and 3 single keys: 61 rules,
// exactly KeyGlyphCount. A further key needs the count raised too, or the constexpr table no
// longer compiles.
struct RuleTable {
    KeyGlyphRule rules[KeyGlyphCount];
    constexpr RuleTable() : rules{} {
        int n = 0;
        for (int32_t k = 'a'; k <= 'z'; ++k)
            rules[n++] = {k, uint32_t(k), uint32_t(k), DefaultOriginXChange,
                          DefaultTopOffsetChange};
        for (int32_t k = '!'; k <= '@'; ++k) {
            uint32_t drawn = uint32_t(k);
            if (k == ',')
                drawn = CodeIdeographicComma;
            else if (k == '.')
                drawn = CodeIdeographicFullStop;
            else if (k == '-')
                drawn = CodeLongVowelMark;
            // The three replacements take the metrics of the glyph they draw.
            rules[n++] = {k, drawn, drawn, DefaultOriginXChange, DefaultTopOffsetChange};
        }
        // These three keep the metrics of the key character itself.
        rules[n++] = {' ', CodeWhiteSquare, ' ', -4, -10};
        rules[n++] = {'[', CodeOpeningBracket, '[', DefaultOriginXChange, DefaultTopOffsetChange};
        rules[n++] = {']', CodeClosingBracket, ']', DefaultOriginXChange, DefaultTopOffsetChange};
    }
};

constexpr RuleTable g_rules;

KeyGlyph g_glyphs[KeyGlyphCount];
KeyGlyph* g_lookup[256];

} // namespace

const KeyGlyphRule* KeyGlyphRules() {
    return g_rules.rules;
}

void FreeKeyGlyphs() {
    for (KeyGlyph& glyph : g_glyphs)
        if (glyph.GlyphSprite)
            DestroySprite(&glyph.GlyphSprite);
    std::memset(g_glyphs, 0, sizeof g_glyphs);
    std::memset(g_lookup, 0, sizeof g_lookup);
}

int MakeKeyGlyphs() {
    // The old glyphs go first, so a failure further down leaves no glyphs at all rather than the
    // earlier set.
    FreeKeyGlyphs();
    FontObject font{};
    if (!InitFontObject(&font))
        return 0;
    const std::string face = plat::Utf8ToSjis(ScratchFaceUtf8);
    if (!SetFontFace(&font, face.c_str(), ScratchFontHeight, ScratchFontWeight, 0, 0, 0)) {
        DestroyFont(&font);
        return 0;
    }
    int made = 1;
    for (int n = 0; n < KeyGlyphCount && made; ++n) {
        const KeyGlyphRule& rule = g_rules.rules[n];
        KeyGlyph& glyph = g_glyphs[n];
        glyph.GlyphSprite = CreateGlyphSprite(&font, rule.Drawn);
        if (!glyph.GlyphSprite) {
            made = 0;
            break;
        }
        // Code carries the character to measure into GetCharMetrics and becomes the key only
        // afterwards. For ',' it is 0x8141 during the call and ',' after it; for the space it is '
        // ' both times, although □ is drawn.
        glyph.Code = static_cast<int32_t>(rule.Measured);
        GetCharMetrics(&glyph);
        glyph.Code = rule.Key;
        glyph.OriginX += rule.OriginXChange;
        glyph.TopOffset += rule.TopOffsetChange;
        g_lookup[rule.Key] = &glyph;
    }
    DestroyFont(&font);
    if (!made)
        FreeKeyGlyphs();
    return made;
}

// A code in range but without a rule, such as 'A' or TypingBombKey, reads a null slot.
const KeyGlyph* FindKeyGlyph(int32_t key) {
    if (key < 0 || key > 255)
        return nullptr;
    return g_lookup[key];
}

} // namespace q2
