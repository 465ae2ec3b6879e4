// The key glyphs: made in the table's order in the scratch font, each drawing its own glyph or
// its replacement with the metrics the table names, and found only for typeable keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "graphics/sprite.h"
#include "tests/text/text_support.h"
#include "text/font_object.h"
#include "text/glyph_cache.h"
#include "typing/key_glyphs.h"

namespace {

using namespace q2;

// Checks the key glyphs against a second, hand-built copy of their rules. ExpectedRules gives for
// every key the code whose picture it shows, the code whose metrics it takes and the shifts added
// to them. The fixture makes the key glyphs and a font of its own; the tests draw each picture
// afresh with that font, measure through GetCharMetrics and compare. Row order counts, because
// rows are matched with KeyGlyphRules by index.
struct Expected {
    int32_t key;
    uint32_t drawn;
    uint32_t measured;
    int32_t originChange;
    int32_t topChange;
};

// 26 letters, 32 keys from '!' to '@' and 3 single keys make 61 rows. The comma is both drawn and
// measured as 0x8141, while '[' is drawn as 0x8175 but measured as itself.
std::vector<Expected> ExpectedRules() {
    std::vector<Expected> rules;
    for (int32_t k = 'a'; k <= 'z'; ++k)
        rules.push_back({k, uint32_t(k), uint32_t(k), -3, 2});
    for (int32_t k = '!'; k <= '@'; ++k) {
        uint32_t drawn = k == ',' ? 0x8141u : k == '.' ? 0x8142u : k == '-' ? 0x815Bu : uint32_t(k);
        rules.push_back({k, drawn, drawn, -3, 2});
    }
    rules.push_back({' ', 0x81A0, ' ', -4, -10});
    rules.push_back({'[', 0x8175, '[', -3, 2});
    rules.push_back({']', 0x8176, ']', -3, 2});
    return rules;
}

class KeyGlyphTest : public testing::Test {
  protected:
    void SetUp() override {
        text_test::UseDefaultFontSettings();
        ASSERT_NE(WindowState.GameDc, nullptr);
        InitGlyphCache();
        ASSERT_EQ(MakeKeyGlyphs(), 1);
        ASSERT_EQ(InitFontObject(&font_), 1);
        ASSERT_EQ(SetFontFace(&font_, text_test::Sjis("ＭＳ ゴシック").c_str(), 19, 500, 0, 0, 0),
                  1);
    }
    void TearDown() override {
        FreeKeyGlyphs();
        DestroyFont(&font_);
        ClearGlyphCache();
    }
    // Zeroed because TearDown hands it to DestroyFont even when an ASSERT in SetUp stops before
    // InitFontObject.
    FontObject font_ = {};
};

// A missing picture counts as different. Sizes are compared first, so memcmp runs over equal
// lengths of 4 bytes a pixel.
bool SamePicture(const Image* a, const Image* b) {
    if (!a || !b || a->width != b->width || a->height != b->height)
        return false;
    return std::memcmp(a->pixels, b->pixels, size_t(a->width) * 4 * size_t(a->height)) == 0;
}

TEST_F(KeyGlyphTest, EveryKeyIsMadeInOrderWithItsGlyphAndMetrics) {
    const std::vector<Expected> rules = ExpectedRules();
    ASSERT_EQ(static_cast<int>(rules.size()), KeyGlyphCount);
    for (int n = 0; n < KeyGlyphCount; ++n) {
        const Expected& want = rules[n];
        SCOPED_TRACE(want.key);
        EXPECT_EQ(KeyGlyphRules()[n].Key, want.key);
        const KeyGlyph* glyph = FindKeyGlyph(want.key);
        ASSERT_NE(glyph, nullptr);
        ASSERT_NE(glyph->GlyphSprite, nullptr);
        EXPECT_EQ(glyph->Code, want.key);

        GlyphSlot metrics{};
        metrics.Code = static_cast<int32_t>(want.measured);
        ASSERT_EQ(GetCharMetrics(&metrics), 1);
        EXPECT_EQ(glyph->OriginX, metrics.OriginX + want.originChange);
        EXPECT_EQ(glyph->TopOffset, metrics.TopOffset + want.topChange);
        EXPECT_EQ(glyph->AdvanceX, metrics.AdvanceX);
        EXPECT_EQ(glyph->BitmapWidth, metrics.BitmapWidth);
        EXPECT_EQ(glyph->TextHeight, metrics.TextHeight);

        Sprite* drawn = CreateGlyphSprite(&font_, want.drawn);
        ASSERT_NE(drawn, nullptr);
        EXPECT_TRUE(SamePicture(glyph->GlyphSprite->Picture, drawn->Picture));
        DestroySprite(&drawn);
    }
}

TEST_F(KeyGlyphTest, ReplacedKeysDoNotDrawTheirOwnCharacter) {
    for (int32_t key : std::initializer_list<int32_t>{',', '.', '-', '[', ']'}) {
        SCOPED_TRACE(key);
        Sprite* own = CreateGlyphSprite(&font_, static_cast<uint32_t>(key));
        ASSERT_NE(own, nullptr);
        EXPECT_FALSE(SamePicture(FindKeyGlyph(key)->GlyphSprite->Picture, own->Picture));
        DestroySprite(&own);
    }
}

TEST_F(KeyGlyphTest, KeysWithoutAGlyphFindNone) {
    // Several picks sit right beside typeable keys: 'A' follows '@' and 'Z' precedes '['. -1, 256
    // and 0x82A0 do not fit in a byte.
    for (int32_t key : std::initializer_list<int32_t>{0, 'A', 'Z', '\\', '^', '_', '`', '{', '~',
                                                      0x7F, 255, 256, -1, 0x82A0}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(FindKeyGlyph(key), nullptr);
    }
    // TearDown frees the glyphs again after this, so FreeKeyGlyphs has to accept a second call.
    FreeKeyGlyphs();
    EXPECT_EQ(FindKeyGlyph('a'), nullptr);
}

} // namespace
