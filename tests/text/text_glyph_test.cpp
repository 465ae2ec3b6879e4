// Font objects, glyph measuring and rendering in the engine's colours and styles, glyph sprites
// and the glyph cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "tests/text/text_support.h"
#include "text/font_object.h"
#include "text/glyph_cache.h"
#include "text/glyph_slot.h"

namespace {

using namespace q2;

// Codes are Shift-JIS: one byte for ASCII, and for the double-byte characters the lead byte in the
// high half, so 0x82A0 is the bytes 0x82 0xA0.
constexpr uint32_t CodeA = 'A';
constexpr uint32_t CodeHiraganaA = 0x82A0;   // あ
constexpr uint32_t CodeBlackSquare = 0x81A1; // ■

// The tests share one device context, WindowState.GameDc, and the font layer measures with
// whatever font is selected there. A test therefore has to initialise its font object before it
// calls Levels or MeasureGlyph. The two font objects start zeroed in each test, since GoogleTest
// builds a new fixture for every one.
class GlyphTest : public testing::Test {
  protected:
    void SetUp() override {
        // Tests overwrite Settings and TearDown does not put the values back, so the defaults have
        // to be set again here.
        text_test::UseDefaultFontSettings();
        ASSERT_NE(WindowState.GameDc, nullptr);
        InitGlyphCache();
    }
    void TearDown() override {
        // Both objects are destroyed even in tests that initialised one or none of them, so
        // DestroyFont has to accept a zeroed font object.
        DestroyFont(&font_);
        DestroyFont(&other_);
        ClearGlyphCache();
    }

    // The grey bitmap the font layer gives for the code in the selected font.
    std::vector<uint8_t> Levels(uint32_t code, plat::GlyphMetrics* gm) {
        // The first call passes no buffer and only asks for the size in bytes; the second fills a
        // buffer of exactly that size. The bytes are coverage levels from 0 to 64, in rows padded
        // to a multiple of four bytes, which is why the tests index them with a rounded-up pitch
        // and not with BlackBoxX.
        const uint32_t size = plat::GetGlyphOutline(WindowState.GameDc, code, gm, 0, nullptr);
        std::vector<uint8_t> levels(size);
        plat::GetGlyphOutline(WindowState.GameDc, code, gm, size, levels.data());
        return levels;
    }

    FontObject font_ = {};
    FontObject other_ = {};
};

TEST_F(GlyphTest, InitFontObjectTakesTheFontSettingsAndSelectsTheFont) {
    // Kept so the end of the test can show that releasing the font selects the earlier one again.
    plat::Font* before = plat::SelectedFont(WindowState.GameDc);
    Settings.FontColour = 0x123456;
    Settings.FontOutlineColour = 0x654321;
    Settings.FontStyle = GlyphStyleAround;
    ASSERT_EQ(InitFontObject(&font_), 1);
    EXPECT_NE(font_.Font, nullptr);
    EXPECT_EQ(plat::SelectedFont(WindowState.GameDc), font_.Font);
    EXPECT_EQ(font_.PreviousObject, before);
    EXPECT_NE(font_.GlyphBuffer, nullptr);
    EXPECT_EQ(font_.TextColour, 0x123456u);
    EXPECT_EQ(font_.OutlineColour, 0x654321u);
    EXPECT_EQ(font_.GlyphStyle, GlyphStyleAround);
    EXPECT_EQ(font_.LogFont.Height, 16);
    EXPECT_EQ(font_.LogFont.Weight, 400);
    EXPECT_EQ(font_.LogFont.CharSet, 128);
    EXPECT_EQ(font_.LogFont.PitchAndFamily, 1);
    EXPECT_STREQ(font_.LogFont.FaceName, DefaultFontFace);
    // The release has to select PreviousObject back into the context as well as clear the Font
    // field.
    ReleaseFontGdi(&font_);
    EXPECT_EQ(font_.Font, nullptr);
    EXPECT_EQ(plat::SelectedFont(WindowState.GameDc), before);
}

TEST_F(GlyphTest, InitFontObjectFailsWithoutTheGameWindowContext) {
    plat::DeviceContext* dc = WindowState.GameDc;
    // The context is shared by all tests, so it must be put back at the end. The checks in between
    // are EXPECT and not ASSERT, because an ASSERT would return before the restoring line.
    WindowState.GameDc = nullptr;
    EXPECT_EQ(InitFontObject(&font_), 0);
    EXPECT_EQ(font_.Font, nullptr);
    EXPECT_EQ(font_.GlyphBuffer, nullptr);
    WindowState.GameDc = dc;
}

TEST_F(GlyphTest, SetFontFaceRefusesEmptyFacesAndCutsLongOnes) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    // These values differ from those in Settings, so the checks below can tell a call that keeps
    // the object's own colours and style from one that reads Settings again.
    font_.TextColour = 0xABCDEF;
    font_.GlyphStyle = GlyphStyleDown;
    EXPECT_EQ(SetFontFace(&font_, nullptr, 20, 400, 0, 0, 0), 0);
    EXPECT_EQ(SetFontFace(&font_, "", 20, 400, 0, 0, 0), 0);
    EXPECT_EQ(font_.LogFont.Height, 16) << "a refused face changes nothing";

    // Forty characters do not fit: the face name keeps 31 of them and the terminating zero, 32
    // bytes in all.
    const std::string longFace(40, 'x');
    ASSERT_EQ(SetFontFace(&font_, longFace.c_str(), 20, 700, 1, 1, 1), 1);
    EXPECT_EQ(std::strlen(font_.LogFont.FaceName), 31u);
    EXPECT_EQ(font_.LogFont.Height, 20);
    EXPECT_EQ(font_.LogFont.Weight, 700);
    EXPECT_EQ(font_.LogFont.Italic, 1);
    EXPECT_EQ(font_.LogFont.Underline, 1);
    EXPECT_EQ(font_.LogFont.StrikeOut, 1);
    EXPECT_EQ(font_.TextColour, 0xABCDEFu);
    EXPECT_EQ(font_.GlyphStyle, GlyphStyleDown);
    EXPECT_EQ(plat::SelectedFont(WindowState.GameDc), font_.Font);

    // Unlike SetFontFace, which keeps colour and style, RecreateFont goes back to Settings for
    // everything: the height returns from 20 to 16, the colour to white and the style to 0.
    ASSERT_EQ(RecreateFont(&font_), 1);
    EXPECT_EQ(font_.LogFont.Height, 16);
    EXPECT_EQ(font_.TextColour, 0xFFFFFFu);
    EXPECT_EQ(font_.GlyphStyle, 0);
    EXPECT_STREQ(font_.LogFont.FaceName, DefaultFontFace);
}

TEST_F(GlyphTest, MeasureAndCharMetricsFollowTheBitmap) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    plat::TextMetrics tm = {};
    ASSERT_EQ(plat::GetTextMetrics(WindowState.GameDc, &tm), 1);
    for (uint32_t code : {CodeA, CodeHiraganaA}) {
        SCOPED_TRACE(code);
        plat::GlyphMetrics gm = {};
        std::vector<uint8_t> levels = Levels(code, &gm);
        int32_t w = 0, h = 0;
        ASSERT_EQ(MeasureGlyph(code, &w, &h), 1);
        // The reported width is the padded row length and not the black box: a box 13 pixels wide
        // gives (13 + 3) / 4 * 4 = 16, and one of 16 stays 16. Heights are not rounded.
        EXPECT_EQ(w, static_cast<int32_t>((gm.BlackBoxX + 3) / 4 * 4));
        EXPECT_EQ(h, static_cast<int32_t>(gm.BlackBoxY));

        GlyphSlot slot = {};
        slot.Code = static_cast<int32_t>(code);
        ASSERT_EQ(GetCharMetrics(&slot), 1);
        EXPECT_EQ(slot.OriginX, gm.OriginX);
        // OriginY is the height of the bitmap's top above the baseline and Ascent the distance
        // from the top of the line to the baseline. With an ascent of 14 and an origin of 12 the
        // bitmap starts 2 rows below the top of the line.
        EXPECT_EQ(slot.TopOffset, tm.Ascent - gm.OriginY);
        EXPECT_EQ(slot.BitmapWidth, w);
        EXPECT_EQ(slot.BitmapHeight, h);
        EXPECT_EQ(slot.AdvanceX, gm.CellIncX);
        EXPECT_EQ(slot.AdvanceY, 0);
        EXPECT_EQ(slot.TextHeight, tm.Height);
    }
    // Spaces have no ink to measure, so MeasureGlyph answers with the advance, not rounded to
    // four, and the full text height. GetCharMetrics does not share that height rule, so the two
    // calls disagree on the height of a space.
    for (uint32_t space : {CodeSpace, CodeIdeographicSpace}) {
        plat::GlyphMetrics gm = {};
        Levels(space, &gm);
        int32_t w = 0, h = 0;
        ASSERT_EQ(MeasureGlyph(space, &w, &h), 1);
        EXPECT_EQ(w, gm.CellIncX);
        EXPECT_EQ(h, tm.Height);
        GlyphSlot slot = {};
        slot.Code = static_cast<int32_t>(space);
        ASSERT_EQ(GetCharMetrics(&slot), 1);
        EXPECT_EQ(slot.BitmapHeight, 1) << "the spaces take the black-box height";
        EXPECT_EQ(slot.AdvanceX, gm.CellIncX);
    }
    int32_t w, h;
    EXPECT_EQ(MeasureGlyph(CodeA, nullptr, &h), 0);
    ReleaseFontGdi(&font_);
    EXPECT_EQ(MeasureGlyph(CodeA, &w, &h), 0) << "no font selected";
}

TEST_F(GlyphTest, UnstyledGlyphsAreTheTextColourWithLevelAlpha) {
    Settings.FontColour = 0x3366CC;
    ASSERT_EQ(InitFontObject(&font_), 1);
    plat::GlyphMetrics gm = {};
    const std::vector<uint8_t> levels = Levels(CodeHiraganaA, &gm);
    const int pitch = static_cast<int>((gm.BlackBoxX + 3) / 4 * 4);
    const int rows = static_cast<int>(gm.BlackBoxY);
    // A filler other than zero tells a pixel that was skipped from one that was written as
    // transparent black.
    const uint32_t untouched = 0x5A5A5A5A;
    std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * rows, untouched);
    plat::GlyphMetrics out = {};
    ASSERT_EQ(RenderGlyph(CodeHiraganaA, &font_, &out, reinterpret_cast<uint8_t*>(pixels.data()),
                          pitch, rows),
              1);
    EXPECT_EQ(out.BlackBoxX, gm.BlackBoxX);
    EXPECT_EQ(out.BlackBoxY, gm.BlackBoxY);
    EXPECT_EQ(out.OriginX, gm.OriginX);
    EXPECT_EQ(out.OriginY, gm.OriginY);
    EXPECT_EQ(out.CellIncX, gm.CellIncX);
    bool sawFull = false;
    for (int i = 0; i < pitch * rows; ++i) {
        const int level = levels[i];
        if (level == 0) {
            ASSERT_EQ(pixels[i], untouched) << "level 0 pixels stay as they were";
            continue;
        }
        // Level 1 gives 4 + 31 = 35, and level 56 already gives 224 + 31 = 255, so levels 56 to 64
        // are all fully opaque. Level 0 must be handled before this line, as the formula would
        // turn it into 31.
        const uint32_t alpha = std::min(4 * level + 31, 255);
        ASSERT_EQ(pixels[i], 0x3366CCu | alpha << 24);
        // RenderGlyph turns the levels in the font's own buffer into alpha, so raw levels must be
        // fetched separately, as Levels does. One index serves both arrays because the target has
        // the same pitch as the bitmap.
        ASSERT_EQ(font_.GlyphBuffer[i], alpha) << "the glyph buffer holds the alpha";
        sawFull = sawFull || level == 64;
    }
    // Guards against a bitmap without solid pixels, for which the loop would pass without testing
    // the strongest level.
    EXPECT_TRUE(sawFull);
    // No target is given, so a space has to succeed before the pixel pointer or the pitch is
    // looked at.
    EXPECT_EQ(RenderGlyph(CodeSpace, &font_, nullptr, nullptr, 0), 1) << "spaces draw nothing";
}

// The pixel a copy or the text pass makes over a transparent target, from the level alone.
uint32_t LoneCopyPixel(uint32_t colour, int level) {
    // The weight is applied twice, once as source alpha and once as blend factor, then capped at
    // 192. Level 32 gives a = 127 and 127 * 127 >> 8 = 63; level 64 gives a = 255, then 254, cut
    // to 192. Callers must treat level 0 themselves: here it would return the colour with zero
    // alpha, while an untouched pixel is plain 0.
    const int a = std::min(4 * level - 1, 255);
    const int alpha = std::min((a * a) >> 8, 192);
    return (colour & 0xFFFFFF) | static_cast<uint32_t>(alpha) << 24;
}

// The rendered pixels together with the raw levels they came from. The picture is larger than the
// bitmap by the style margin, so the two have separate sizes and row lengths. An empty pixel
// vector means that rendering failed.
struct StyledImage {
    std::vector<uint32_t> pixels;
    int width = 0, rows = 0, bitmapWidth = 0, bitmapRows = 0;
    std::vector<uint8_t> levels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int level(int x, int y) const {
        // Positions outside the bitmap count as level 0, which lets tests ask for a shifted copy
        // at (x - 4, y - 4) without checking the bounds first.
        if (x < 0 || y < 0 || x >= bitmapWidth || y >= bitmapRows)
            return 0;
        return levels[static_cast<size_t>(y) * bitmapWidth + x];
    }
};

class StyledGlyphTest : public GlyphTest {
  protected:
    // Settings must be filled before InitFontObject, which copies them into the font object.
    // Failure is reported through empty pixels because ASSERT macros cannot be used in a function
    // that returns a value; callers assert on that first.
    StyledImage Render(int32_t style, uint32_t code) {
        StyledImage image;
        Settings.FontStyle = style;
        Settings.FontColour = 0xFFFFFF;
        Settings.FontOutlineColour = 0x102030;
        Settings.FontSize = 24;
        if (InitFontObject(&font_) != 1)
            return image;
        plat::GlyphMetrics gm = {};
        image.levels = Levels(code, &gm);
        image.bitmapWidth = static_cast<int>((gm.BlackBoxX + 3) / 4 * 4);
        image.bitmapRows = static_cast<int>(gm.BlackBoxY);
        image.width = image.bitmapWidth + GlyphStyleMargin;
        image.rows = image.bitmapRows + GlyphStyleMargin;
        // The target starts fully transparent, which is the condition under which LoneCopyPixel
        // predicts the result.
        image.pixels.assign(static_cast<size_t>(image.width) * image.rows, 0);
        if (RenderGlyph(code, &font_, nullptr, reinterpret_cast<uint8_t*>(image.pixels.data()),
                        image.width, image.rows) != 1)
            image.pixels.clear();
        return image;
    }
};

TEST_F(StyledGlyphTest, AroundDrawsFourDiagonalCopiesAndTheTextInTheMiddle) {
    // A solid square has many pixels at level 64, which the check of the middle needs.
    StyledImage img = Render(GlyphStyleAround, CodeBlackSquare);
    ASSERT_FALSE(img.pixels.empty());
    const uint32_t outline = 0x102030;
    // The top-left two by two pixels see only the copy at (0, 0) (copy 4).
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(img.at(x, y), img.level(x, y) ? LoneCopyPixel(outline, img.level(x, y)) : 0u);
    // The bottom-right ones see only copy 1 at (4, 4), written directly.
    for (int y = img.rows - 2; y < img.rows; ++y) {
        for (int x = img.width - 2; x < img.width; ++x) {
            const int level = img.level(x - 4, y - 4);
            // A direct write keeps the plain weight as alpha, neither squared nor capped: level 64
            // gives 255 and level 32 gives 127, where a blended copy would give 192 and 63. The
            // difference shows which copy is drawn first.
            const uint32_t expected =
                level ? outline | static_cast<uint32_t>(std::min(4 * level - 1, 255)) << 24 : 0u;
            EXPECT_EQ(img.at(x, y), expected) << x << "," << y;
        }
    }
    // The top-right corner: copy 3 at (4, 0); the bottom-left: copy 2 at (0, 4).
    const int rx = img.width - 1, by = img.rows - 1;
    EXPECT_EQ(img.at(rx, 0),
              img.level(rx - 4, 0) ? LoneCopyPixel(outline, img.level(rx - 4, 0)) : 0u);
    EXPECT_EQ(img.at(0, by),
              img.level(0, by - 4) ? LoneCopyPixel(outline, img.level(0, by - 4)) : 0u);
    // Full text pixels in the middle are opaque and within one step of white.
    int full = 0;
    for (int y = 0; y < img.bitmapRows; ++y) {
        for (int x = 0; x < img.bitmapWidth; ++x) {
            if (img.level(x, y) != 64)
                continue;
            // The text pass is shifted by (2, 2), halfway between the copies at 0 and 4.
            const uint32_t p = img.at(x + 2, y + 2);
            ++full;
            EXPECT_EQ(p >> 24, 255u);
            // A blend with weight 255 and a shift by 8 can stop one short of its target: from 0x10
            // to 0xFF it gives 16 + (255 * 239 >> 8) = 254. Hence 254 is accepted.
            for (int shift : {0, 8, 16})
                EXPECT_GE((p >> shift) & 0xFF, 254u);
        }
    }
    EXPECT_GT(full, 0);
}

TEST_F(StyledGlyphTest, RightAloneCopiesOnceAtTheOriginAndShiftsTheText) {
    // The image has the full style margin although this style uses only part of it, so there are
    // rows below the bitmap that can be checked for stray copies.
    StyledImage img = Render(GlyphStyleRight, CodeA);
    ASSERT_FALSE(img.pixels.empty());
    // Columns 0 and 1 hold only the copy; the text starts at column 2.
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < 2; ++x)
            ASSERT_EQ(img.at(x, y),
                      img.level(x, y) ? LoneCopyPixel(0x102030, img.level(x, y)) : 0u);
    // Nothing is drawn below the bitmap: no copy goes down.
    for (int y = img.bitmapRows; y < img.rows; ++y)
        for (int x = 0; x < img.width; ++x)
            ASSERT_EQ(img.at(x, y), 0u);
}

TEST_F(StyledGlyphTest, DownLeftWritesItsCopyDirectlyBelowRight) {
    StyledImage img = Render(GlyphStyleDown | GlyphStyleLeft, CodeA);
    ASSERT_FALSE(img.pixels.empty());
    // Only rows below the unshifted bitmap are compared, since there the copy at (2, 2) appears
    // without the text over it. The first such row shows the bitmap's second last row, and margin
    // rows past the copy are expected to stay 0.
    for (int y = img.bitmapRows; y < img.rows; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const int level = img.level(x - 2, y - 2);
            const uint32_t expected =
                level ? 0x102030u | static_cast<uint32_t>(std::min(4 * level - 1, 255)) << 24 : 0u;
            ASSERT_EQ(img.at(x, y), expected) << x << "," << y;
        }
    }
}

TEST_F(GlyphTest, RenderRefusesPixelsTooSmallForTheBitmap) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    plat::GlyphMetrics gm = {};
    Levels(CodeHiraganaA, &gm);
    const int pitch = static_cast<int>((gm.BlackBoxX + 3) / 4 * 4);
    std::vector<uint32_t> pixels(static_cast<size_t>(pitch) * gm.BlackBoxY, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(pixels.data());
    // Each call is short in one dimension only, first by one step of four pixels in width and then
    // by one row, so both limits are tested on their own.
    EXPECT_EQ(RenderGlyph(CodeHiraganaA, &font_, nullptr, bytes, pitch - 4,
                          static_cast<int32_t>(gm.BlackBoxY)),
              0);
    EXPECT_EQ(RenderGlyph(CodeHiraganaA, &font_, nullptr, bytes, pitch,
                          static_cast<int32_t>(gm.BlackBoxY) - 1),
              0);
    // The sizes have to be checked before the first pixel is written, so a refused call leaves no
    // partial glyph.
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; }));
}

TEST_F(GlyphTest, BitmapsBeyondTheGlyphBufferFailToRender) {
    // The size is chosen so that the square's bitmap exceeds GlyphBufferSize, and the assertion
    // below confirms that it does.
    Settings.FontSize = 120;
    ASSERT_EQ(InitFontObject(&font_), 1);
    plat::GlyphMetrics gm = {};
    const size_t size = Levels(CodeBlackSquare, &gm).size();
    ASSERT_GT(size, static_cast<size_t>(GlyphBufferSize));
    std::vector<uint32_t> pixels(size * 2, 0);
    // The target is declared as 1024 by 1024 so that the refusal comes from the glyph buffer limit
    // and not from the check on the target's size.
    EXPECT_EQ(RenderGlyph(CodeBlackSquare, &font_, nullptr,
                          reinterpret_cast<uint8_t*>(pixels.data()), 1024, 1024),
              0);
    // The sprite keeps its blank image; the cache makes no entry.
    Sprite* sprite = CreateGlyphSprite(&font_, CodeBlackSquare);
    ASSERT_NE(sprite, nullptr);
    ASSERT_NE(sprite->Picture, nullptr);
    // The centre of a black square would be solid if anything had been drawn, so one blank pixel
    // there is enough evidence.
    EXPECT_EQ(ImagePixel(sprite->Picture, sprite->Picture->width / 2, sprite->Picture->height / 2),
              0u);
    DestroySprite(&sprite);
    EXPECT_EQ(CacheGlyphImage(&font_, CodeBlackSquare), -1);
    EXPECT_EQ(FindGlyphEntry(&font_, static_cast<int32_t>(CodeBlackSquare)), nullptr);
}

TEST_F(GlyphTest, GlyphSpritesOwnTheirImageUnlessTheGlyphIsCached) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    int32_t w = 0, h = 0;
    ASSERT_EQ(MeasureGlyph(CodeHiraganaA, &w, &h), 1);
    Sprite* own = CreateGlyphSprite(&font_, CodeHiraganaA);
    ASSERT_NE(own, nullptr);
    ASSERT_NE(own->Picture, nullptr);
    EXPECT_EQ(own->OwnsImage, 1);
    EXPECT_EQ(own->Picture->width, w);
    EXPECT_EQ(own->Picture->height, h);
    EXPECT_TRUE(own->Picture->format & ImageAlphaFlag);
    // The image holds the rendered glyph.
    std::vector<uint32_t> expected(static_cast<size_t>(w) * h, 0);
    // A second object with the same settings renders the reference picture, so the comparison does
    // not depend on what creating the sprite left in font_'s glyph buffer.
    FontObject scratch = {};
    ASSERT_EQ(InitFontObject(&scratch), 1);
    RenderGlyph(CodeHiraganaA, &scratch, nullptr, reinterpret_cast<uint8_t*>(expected.data()), w,
                h);
    DestroyFont(&scratch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(ImagePixel(own->Picture, x, y), expected[static_cast<size_t>(y) * w + x]);
    DestroySprite(&own);

    const int32_t handle = CacheGlyphImage(&font_, CodeHiraganaA);
    ASSERT_GE(handle, 0);
    GlyphCacheEntry* entry = FindGlyphEntry(&font_, static_cast<int32_t>(CodeHiraganaA));
    ASSERT_NE(entry, nullptr);
    // Now that the glyph is cached, the sprite borrows the entry's picture. OwnsImage 0 is what
    // keeps DestroySprite from freeing an image that the cache and other sprites still use.
    Sprite* shared = CreateGlyphSprite(&font_, CodeHiraganaA);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Picture, entry->GlyphImage);
    EXPECT_EQ(shared->OwnsImage, 0);
    DestroySprite(&shared);
    EXPECT_NE(entry->GlyphImage, nullptr) << "the cache keeps its image";

    EXPECT_EQ(CreateGlyphSprite(nullptr, CodeHiraganaA), nullptr);
}

TEST_F(GlyphTest, ASpaceSpriteIsAsWideAsItsAdvanceAndBlank) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    plat::GlyphMetrics gm = {};
    Levels(CodeIdeographicSpace, &gm);
    plat::TextMetrics tm = {};
    plat::GetTextMetrics(WindowState.GameDc, &tm);
    Sprite* sprite = CreateGlyphSprite(&font_, CodeIdeographicSpace);
    ASSERT_NE(sprite, nullptr);
    // The sprite's width is rounded up to four even for a space, unlike the plain advance from
    // MeasureGlyph: an advance of 6 gives a picture 8 pixels wide.
    EXPECT_EQ(sprite->Picture->width, (gm.CellIncX + 3) / 4 * 4);
    EXPECT_EQ(sprite->Picture->height, tm.Height);
    for (int y = 0; y < sprite->Picture->height; ++y)
        for (int x = 0; x < sprite->Picture->width; ++x)
            ASSERT_EQ(ImagePixel(sprite->Picture, x, y), 0u);
    DestroySprite(&sprite);
}

TEST_F(GlyphTest, FontHashFollowsEverySetting) {
    // Filled by hand and never initialised: the hash depends on the fields alone and needs no real
    // font or context.
    FontObject f = {};
    f.OutlineColour = 3;
    f.TextColour = 5;
    f.GlyphStyle = 0x10;
    f.LogFont.Underline = 1;
    f.LogFont.Italic = 1;
    f.LogFont.StrikeOut = 1;
    f.LogFont.Weight = 400;
    f.LogFont.Height = 16;
    std::strcpy(f.LogFont.FaceName, "AB");
    // The sum is 3 + 10 + 48 + 15 + 2800 + 128 + 1 + 131 = 3136, and the hash is 9408. The face
    // name enters as the sum of its characters, so their order does not matter.
    const int32_t h = 3 + 2 * 5 + 3 * 0x10 + 5 + 6 + 4 + 7 * 400 + 8 * 16 + 1 + ('A' + 'B');
    EXPECT_EQ(FontHash(&f), h * 3);
    // Wrapping 32-bit arithmetic.
    f.TextColour = 0xFFFFFF;
    f.LogFont.Height = 0x7FFFFFFF;
    // Computed unsigned because signed overflow is undefined in C++. The height term alone wraps:
    // 8 * 0x7FFFFFFF is 0x3FFFFFFF8, of which 0xFFFFFFF8 remains.
    const uint32_t wrapped = (3u + 2u * 0xFFFFFFu + 3u * 0x10u + 5u + 6u + 4u + 7u * 400u +
                              8u * 0x7FFFFFFFu + 1u + 'A' + 'B') *
                             3u;
    EXPECT_EQ(FontHash(&f), static_cast<int32_t>(wrapped));
}

TEST_F(GlyphTest, TheCacheSharesGlyphsBetweenFontsWithTheSameSettings) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    const int32_t a = CacheGlyphImage(&font_, CodeA);
    const int32_t hira = CacheGlyphImage(&font_, CodeHiraganaA);
    ASSERT_GE(a, 0);
    // Valid handles run from 0 to 32767; negative values are left for failure.
    ASSERT_LE(a, 32767);
    ASSERT_GE(hira, 0);
    EXPECT_NE(a, hira);

    ASSERT_EQ(InitFontObject(&other_), 1);
    EXPECT_EQ(FontHash(&other_), FontHash(&font_));
    plat::TextMetrics tm = {};
    plat::GlyphMetrics gm = {};
    // The filler shows up any byte of the bitmap that the lookup fails to write.
    std::vector<uint8_t> bitmap(GlyphBufferSize, 0xEE);
    ASSERT_EQ(FindCachedGlyph(&tm, &other_, CodeA, bitmap.data(), &gm), 1);
    plat::GlyphMetrics fresh = {};
    const std::vector<uint8_t> levels = Levels(CodeA, &fresh);
    EXPECT_EQ(gm.BlackBoxX, fresh.BlackBoxX);
    EXPECT_EQ(gm.BlackBoxY, fresh.BlackBoxY);
    EXPECT_EQ(gm.OriginY, fresh.OriginY);
    EXPECT_EQ(gm.CellIncX, fresh.CellIncX);
    EXPECT_EQ(tm.Height, 16);
    // The cache stores alpha and not raw levels, so a hit returns level 1 as 35 and level 64 as
    // 255, while 0 stays 0.
    for (size_t i = 0; i < levels.size(); ++i)
        ASSERT_EQ(bitmap[i], levels[i] ? std::min(4 * levels[i] + 31, 255) : 0);
    EXPECT_EQ(FindGlyphEntry(&other_, static_cast<int32_t>(CodeA))->GlyphHandle, a);
    // Glyph sprites of both fonts show the one cached image.
    Sprite* first = CreateGlyphSprite(&font_, CodeA);
    Sprite* second = CreateGlyphSprite(&other_, CodeA);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->Picture, second->Picture);
    EXPECT_EQ(first->Picture,
              FindGlyphEntry(&font_, static_cast<int32_t>(CodeA))->GlyphImage);
    DestroySprite(&first);
    DestroySprite(&second);

    // The same pair cached again gets its own handle; lookups keep taking the first.
    const int32_t again = CacheGlyphImage(&other_, CodeA);
    ASSERT_GE(again, 0);
    EXPECT_NE(again, a);
    EXPECT_EQ(FindGlyphEntry(&font_, static_cast<int32_t>(CodeA))->GlyphHandle, a);

    // Another colour is another font.
    other_.TextColour = 0xFF0000;
    // The key is read from the object's fields at each lookup, so changing a colour takes effect
    // without recreating the font. The outputs may all be null when only the presence of a glyph
    // is asked for.
    EXPECT_NE(FontHash(&other_), FontHash(&font_));
    EXPECT_EQ(FindCachedGlyph(nullptr, &other_, CodeA, nullptr, nullptr), 0);
    EXPECT_EQ(FindCachedGlyph(nullptr, &font_, 'B', nullptr, nullptr), 0);

    // Removal goes by handle and reports 0 for one that is already gone or negative. With the
    // first entry removed, the later duplicate becomes the one that lookups find.
    EXPECT_EQ(RemoveCachedGlyph(a), 1);
    EXPECT_EQ(RemoveCachedGlyph(a), 0);
    EXPECT_EQ(RemoveCachedGlyph(-1), 0);
    EXPECT_EQ(FindGlyphEntry(&font_, static_cast<int32_t>(CodeA))->GlyphHandle, again);
    EXPECT_EQ(RemoveCachedGlyph(again), 1);
    EXPECT_EQ(FindCachedGlyph(nullptr, &font_, CodeA, nullptr, nullptr), 0);
    EXPECT_EQ(FindCachedGlyph(nullptr, &font_, CodeHiraganaA, nullptr, nullptr), 1);
}

TEST_F(GlyphTest, FontsWhoseHashesCollideDoNotShareCachedGlyphs) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    ASSERT_EQ(InitFontObject(&other_), 1);
    // Outline 2 + 2 x text 0 equals outline 0 + 2 x text 1: one hash, two colourings.
    font_.TextColour = 0;
    font_.OutlineColour = 2;
    other_.TextColour = 1;
    other_.OutlineColour = 0;
    ASSERT_EQ(FontHash(&font_), FontHash(&other_));
    const int32_t handle = CacheGlyphImage(&font_, CodeHiraganaA);
    ASSERT_GE(handle, 0);
    // Equal hashes only narrow the search; a hit also needs the settings themselves to match.
    // Without that second comparison other_ would be given a glyph in font_'s colours.
    EXPECT_EQ(FindCachedGlyph(nullptr, &font_, CodeHiraganaA, nullptr, nullptr), 1);
    EXPECT_EQ(FindCachedGlyph(nullptr, &other_, CodeHiraganaA, nullptr, nullptr), 0);
    EXPECT_EQ(FindGlyphEntry(&other_, static_cast<int32_t>(CodeHiraganaA)), nullptr);
    Sprite* own = CreateGlyphSprite(&other_, CodeHiraganaA);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->OwnsImage, 1);
    EXPECT_NE(own->Picture, FindGlyphEntry(&font_, static_cast<int32_t>(CodeHiraganaA))->GlyphImage);
    DestroySprite(&own);
    // The face is part of the key too: same sums, another name.
    std::strcpy(other_.LogFont.FaceName, font_.LogFont.FaceName);
    // With the colours equal again other_ finds the entry, which proves that the miss after the
    // swap below comes from the face name alone.
    other_.TextColour = font_.TextColour;
    other_.OutlineColour = font_.OutlineColour;
    EXPECT_EQ(FindCachedGlyph(nullptr, &other_, CodeHiraganaA, nullptr, nullptr), 1);
    std::swap(other_.LogFont.FaceName[0], other_.LogFont.FaceName[1]);
    // Swapping two bytes keeps their sum and so the hash, as "AB" and "BA" both add up to 131. If
    // the first two bytes are equal the name has not changed and there is nothing to test.
    if (other_.LogFont.FaceName[0] != other_.LogFont.FaceName[1]) {
        ASSERT_EQ(FontHash(&font_), FontHash(&other_));
        EXPECT_EQ(FindCachedGlyph(nullptr, &other_, CodeHiraganaA, nullptr, nullptr), 0);
    }
}

TEST_F(GlyphTest, LookupsWhileOtherThreadsAddAndRemoveEntries) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    ASSERT_GE(CacheGlyphImage(&font_, CodeA), 0);
    std::atomic<bool> stop{false};
    // The readers count misses in an atomic, and the main thread checks the total once they have
    // finished.
    std::atomic<int> misses{0};
    // Entries come and go on one thread (the font selected into the one context stays put);
    // lookups of the entry that stays run on two others.
    std::thread changer([&] {
        for (int round = 0; round < 200; ++round) {
            // Rendering for the cache uses the shared context and the font's glyph buffer, so this
            // one thread does all the adding; the readers only look up.
            const int32_t h = CacheGlyphImage(&font_, CodeHiraganaA);
            if (h >= 0)
                RemoveCachedGlyph(h);
        }
        stop = true;
    });
    auto look = [&] {
        while (!stop) {
            if (!FindCachedGlyph(nullptr, &font_, CodeA, nullptr, nullptr))
                ++misses;
            // The result is ignored because it depends on timing; the call is there to search
            // while this very entry is being added or removed.
            FindCachedGlyph(nullptr, &font_, CodeHiraganaA, nullptr, nullptr);
        }
    };
    std::thread reader1(look), reader2(look);
    // The changer sets stop as its last act, so joining it first guarantees that the readers'
    // loops end.
    changer.join();
    reader1.join();
    reader2.join();
    EXPECT_EQ(misses.load(), 0);
    // Every successful add was paired with a removal, so no entry for this code may remain.
    EXPECT_EQ(FindCachedGlyph(nullptr, &font_, CodeHiraganaA, nullptr, nullptr), 0);
}

TEST_F(GlyphTest, ACachedSpaceKeepsItsAdvance) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    plat::GlyphMetrics fresh = {};
    Levels(CodeSpace, &fresh);
    ASSERT_GE(CacheGlyphImage(&font_, CodeSpace), 0);
    plat::GlyphMetrics gm = {};
    ASSERT_EQ(FindCachedGlyph(nullptr, &font_, CodeSpace, nullptr, &gm), 1);
    EXPECT_EQ(gm.CellIncX, fresh.CellIncX);
    // Rules out the case where both advances are equal only because both are 0.
    EXPECT_GT(gm.CellIncX, 0);
}

TEST_F(GlyphTest, ManyHandlesStayDistinct) {
    ASSERT_EQ(InitFontObject(&font_), 1);
    std::vector<int32_t> handles;
    for (uint32_t code = 'a'; code <= 'z'; ++code)
        handles.push_back(CacheGlyphImage(&font_, code));
    std::vector<int32_t> sorted = handles;
    std::sort(sorted.begin(), sorted.end());
    // Sorting brings equal handles together, so one pass over neighbours finds duplicates. It also
    // puts a failed call's -1 in front, where the next check catches it.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_GE(sorted.front(), 0);
}

// A back buffer of the test's own behind the screen's lock slot.
std::vector<uint32_t>& TestBackBuffer() {
    // A static buffer lets the lock function reach the pixels, as its signature has no parameter
    // for passing them in.
    static std::vector<uint32_t> pixels;
    return pixels;
}
// Reports a fixed 800 by 600, so the buffer must hold 480,000 pixels before anything locks the
// screen.
void LockTestBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels) {
    *width = 800;
    *height = 600;
    *pixels = TestBackBuffer().data();
}
void UnlockTestBackBuffer() {}

TEST_F(GlyphTest, GlyphsDrawStraightOntoTheBackBufferInsideTheDirtyRectangle) {
    Settings.FontColour = 0xFF8000;
    ASSERT_EQ(InitFontObject(&font_), 1);
    uint32_t size = 0;
    // DrawGlyphToScreen takes no character code: it draws what the font object holds, so the
    // metrics, the raw levels and the text metrics are put there first. These are levels and not
    // the alpha that RenderGlyph leaves in the same buffer.
    ASSERT_EQ(
        FetchGlyph(CodeHiraganaA, &font_.GlyphMetrics, font_.GlyphBuffer, GlyphBufferSize, &size),
        1);
    ASSERT_EQ(plat::GetTextMetrics(WindowState.GameDc, &font_.TextMetrics), 1);
    const std::vector<uint8_t> levels(font_.GlyphBuffer, font_.GlyphBuffer + size);

    // The background alpha of 0x80 is neither 0 nor 255, so the comparison shows that drawing
    // changes the colour and leaves the alpha alone.
    const uint32_t background = 0x80112233;
    TestBackBuffer().assign(800 * 600, background);
    ScreenSlots saved = Screen().slots;
    Screen().slots.ScreenLockSlot = LockTestBackBuffer;
    Screen().slots.ScreenUnlockSlot = UnlockTestBackBuffer;

    // Outside the dirty rectangle nothing is drawn.
    ClearDirtyRect(Screen().dirty);
    // The rectangle lies well away from the glyph near (100, 50). The draw still returns 1, so
    // being clipped away is not a failure. The arguments are x, font, y in that order.
    UnionDirtyEdges(Screen().dirty, 400, 400, 500, 500, 0);
    EXPECT_EQ(DrawGlyphToScreen(100, &font_, 50), 1);
    EXPECT_TRUE(std::all_of(TestBackBuffer().begin(), TestBackBuffer().end(),
                            [&](uint32_t p) { return p == background; }));

    // The union with the whole screen widens the rectangle to cover the glyph, and the same call
    // now draws.
    UnionDirtyEdges(Screen().dirty, 0, 0, 800, 600, 0);
    EXPECT_EQ(DrawGlyphToScreen(100, &font_, 50), 1);
    const plat::GlyphMetrics& gm = font_.GlyphMetrics;
    const int pitch = static_cast<int>((gm.BlackBoxX + 3) / 4 * 4);
    const int left = 100 + gm.OriginX;
    const int top = 50 + font_.TextMetrics.Ascent - gm.OriginY;
    int changed = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const int bx = x - left, by = y - top;
            int level = 0;
            // The limit is BlackBoxX although rows are stepped by the padded pitch, so the padding
            // columns are expected to leave the background as it is.
            if (bx >= 0 && by >= 0 && bx < static_cast<int>(gm.BlackBoxX) &&
                by < static_cast<int>(gm.BlackBoxY))
                level = levels[static_cast<size_t>(by) * pitch + bx];
            uint32_t expected = background;
            if (level) {
                const int w = std::min(4 * level - 1, 255);
                auto move = [&](int current, int target) {
                    // The shift rounds down, so directions differ. At level 64 the weight is 255:
                    // red rises from 17 by 255 * 238 >> 8 = 237 to 254, one short of its target,
                    // while blue falls from 51 by the full 51 to 0.
                    return current + ((w * (target - current)) >> 8);
                };
                expected = 0x80000000u | static_cast<uint32_t>(move(0x11, 0xFF)) << 16 |
                           static_cast<uint32_t>(move(0x22, 0x80)) << 8 |
                           static_cast<uint32_t>(move(0x33, 0x00));
                ++changed;
            }
            ASSERT_EQ(TestBackBuffer()[static_cast<size_t>(y) * 800 + x], expected)
                << x << "," << y;
        }
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(Screen().drawn, 1);
    // The screen object outlives this test, so its own lock functions are put back and the dirty
    // rectangle emptied for the tests that follow.
    Screen().slots = saved;
    ClearDirtyRect(Screen().dirty);
}

} // namespace
