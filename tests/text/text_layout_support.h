#pragma once
// Text objects laid out for the layout and reveal tests: the font settings, the text settings
// and the pieces of a laid-out text as plain values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "graphics/sprite.h"
#include "tests/text/text_support.h"
#include "text/glyph_cache.h"
#include "text/glyph_slot.h"
#include "text/text_layout.h"
#include "text/text_object.h"
#include "text/text_settings.h"

namespace text_test {

// Text settings as the tests state them (defaults: no kinsoku, no ruby rate, line height 16).
inline void UseTextSettings(const char* badStartUtf8 = "", const char* badEndUtf8 = "",
                            float rubyRate = 0.0f, int32_t lineHeight = 16) {
    std::memset(q2::TextConfig.BadStart, 0, q2::KinsokuSetSize);
    std::memset(q2::TextConfig.BadEnd, 0, q2::KinsokuSetSize);
    std::strcpy(q2::TextConfig.BadStart, Sjis(badStartUtf8).c_str());
    std::strcpy(q2::TextConfig.BadEnd, Sjis(badEndUtf8).c_str());
    q2::TextConfig.RubyRate = rubyRate;
    q2::TextConfig.LineHeight = lineHeight;
    q2::TextConfig.LetterSpacing = 0;
    q2::TextConfig.TextInterval = 30;
}

// A laid-out text with its surface; frees both.
struct LaidOut {
    q2::Sprite* surface = nullptr;
    q2::TextObject* text = nullptr;
    std::string source; // message text points into it
    LaidOut() = default;
    LaidOut(const LaidOut&) = delete;
    LaidOut& operator=(const LaidOut&) = delete;
    ~LaidOut() {
        if (text)
            text->TextDestroySlot(&text);
        if (surface)
            q2::DestroySprite(&surface);
    }
};

inline void LayoutStandalone(LaidOut* out, const std::string& sjis, int32_t width,
                             int32_t height) {
    out->surface = q2::CreateBlankSprite(width, height, 0, 0);
    ASSERT_NE(out->surface, nullptr);
    out->text = q2::LayoutText(sjis.c_str(), out->surface);
}

inline void LayoutMessage(LaidOut* out, const std::string& sjis, int32_t width, int32_t height,
                          int32_t* nextX = nullptr, int32_t* nextY = nullptr,
                          int32_t lineHeight = 16) {
    out->source = sjis;
    out->surface = q2::CreateBlankSprite(width, height, 0, 0);
    ASSERT_NE(out->surface, nullptr);
    const char* start = out->source.c_str();
    out->text = q2::LayoutMessageText(out->surface, start, start + out->source.size(), nextX,
                                      nextY, 0, lineHeight, width, height);
}

// A glyph as the tests see it: code, pen x (sprite x minus origin), line top (sprite y minus
// the top offset).
struct Placed {
    int32_t code;
    int32_t penX;
    int32_t lineTop;
};

inline std::vector<Placed> PlacedGlyphs(const q2::TextObject* t) {
    std::vector<Placed> out;
    for (int i = 0; i < q2::TextGlyphCapacity; ++i) {
        const q2::GlyphSlot& g = t->Glyphs[i];
        if (!g.GlyphSprite)
            continue;
        out.push_back({g.Code, g.GlyphSprite->X - g.OriginX, g.GlyphSprite->Y - g.TopOffset});
    }
    return out;
}

// Glyph slots in use up to the first empty one.
inline int GlyphCount(const q2::TextObject* t) {
    int n = 0;
    while (n < q2::TextGlyphCapacity && t->Glyphs[n].GlyphSprite)
        ++n;
    return n;
}

inline int32_t Code(const char* utf8) {
    const std::string s = Sjis(utf8);
    if (s.size() == 2)
        return static_cast<unsigned char>(s[0]) * 256 + static_cast<unsigned char>(s[1]);
    return static_cast<unsigned char>(s[0]);
}

// The 16-pixel IPA Gothic message font with the plain text settings and a fresh glyph cache.
inline void UseIpaGothicText() {
    UseDefaultFontSettings(16);
    std::strcpy(q2::Settings.FontFace, "IPAGothic");
    UseTextSettings();
    q2::InitGlyphCache();
}

} // namespace text_test
