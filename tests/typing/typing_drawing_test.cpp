// What a frame of the round draws on the typing surface: the typed keys centred over their
// unit in place of its hidden kana, the rest of the text, the flash of a finished unit.
// Expected pictures are composed here from the glyphs' own metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "graphics/image.h"
#include "graphics/sprite.h"
#include "scripting/script_variable.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/text/text_support.h"
#include "tests/typing/typing_support.h"
#include "text/font_object.h"
#include "text/glyph_cache.h"
#include "text/text_object.h"
#include "typing/key_glyphs.h"
#include "typing/typing_game.h"
#include "typing/typing_round.h"
#include "typing/typing_variables.h"

namespace {

using namespace q2;

constexpr int SurfaceWidth = 240;
constexpr int SurfaceHeight = 64;
// Leaves rows free above the line, which the caret needs: its bar starts four rows higher, at 12.
constexpr int LineY = 16;

// Plays keys through the engine's own round and table and compares the surface, byte for byte,
// with a picture composed here. Lay must come first, as it places the glyphs and starts the round.
// Type or TypingUpdate then draws a frame, Expected builds the wanted picture from the same
// glyphs, and SurfaceIs compares and destroys it.
class TypingDrawingTest : public testing::Test {
  protected:
    void SetUp() override {
        text_test::UseDefaultFontSettings(20);
        ASSERT_NE(WindowState.GameDc, nullptr);
        InitGlyphCache();
        ASSERT_EQ(MakeKeyGlyphs(), 1);
        ASSERT_EQ(InitFontObject(&font_), 1);
        // The zeroed memory matters: the first glyph slot without a sprite marks the end of the
        // text, both in TearDown and in Expected.
        text_ = static_cast<TextObject*>(std::calloc(1, sizeof(TextObject)));
        ASSERT_NE(text_, nullptr);
        text_->TargetImage = CreateImage(SurfaceWidth, SurfaceHeight, 0, 0);
        ASSERT_NE(text_->TargetImage, nullptr);
        // The same blit that Expected uses, so both pictures blend glyph edges alike.
        text_->GlyphDrawSlot = BlitImage;
        // A small table in which k begins か, き and きゃ but kx begins nothing, which gives the miss
        // test its wrong key.
        auto table = typing_test::Sorted({"ka,か", "ki,き", "kya,きゃ", "xya,ゃ"});
        EngineTypingTable() = *table;
        ClearLocalVariables();
        ClearGlobalVariables();
        // Set after the variables are cleared, so that the clearing cannot undo it.
        SetNumberVariable(TypingEnableName, 1);
    }
    void TearDown() override {
        // The sprites go first, as text_ holds the only pointers to them.
        for (int g = 0; g < TextGlyphCapacity && text_->Glyphs[g].GlyphSprite; ++g)
            DestroySprite(&text_->Glyphs[g].GlyphSprite);
        DestroyImage(&text_->TargetImage);
        std::free(text_);
        FreeKeyGlyphs();
        DestroyFont(&font_);
        ClearGlyphCache();
    }

    // Lays the text out on one line as the standalone layout places glyphs.
    void Lay(const char* utf8) {
        // x is the pen position: each glyph stands at the pen plus its own offset, and the pen
        // then moves by the advance. Call this once per test, because it overwrites the sprite
        // pointers that TearDown destroys.
        int32_t x = 0;
        const std::vector<int32_t> codes = typing_test::Codes(utf8);
        for (size_t g = 0; g < codes.size(); ++g) {
            GlyphSlot& slot = text_->Glyphs[g];
            // The code must be in the slot before the metrics are asked for, since the slot is all
            // that call receives.
            slot.Code = codes[g];
            ASSERT_EQ(GetCharMetrics(&slot), 1);
            slot.GlyphSprite = CreateGlyphSprite(&font_, static_cast<uint32_t>(codes[g]));
            ASSERT_NE(slot.GlyphSprite, nullptr);
            slot.GlyphSprite->X = slot.OriginX + x;
            slot.GlyphSprite->Y = slot.TopOffset + LineY;
            x += slot.AdvanceX;
        }
        TypingRound& round = EngineTypingRound();
        ResetTypingRound(&round);
        round.Text = text_;
        BeginTypingRound(&round, static_cast<int32_t>(codes.size()));
    }

    void Type(char key) {
        // One key and one drawn frame, so frames counted in a test begin after this one.
        TypingKeyInput(static_cast<unsigned char>(key));
        TypingUpdate(text_);
    }

    // The expected surface: the keys centred over glyphs [first, first + count), then the
    // glyphs from shownFrom on.
    Image* Expected(int first, int count, const char* keys, int shownFrom) {
        Image* image = CreateImage(SurfaceWidth, SurfaceHeight, 0, 0);
        const int n = static_cast<int>(std::strlen(keys));
        int total = 0;
        // Centring uses advances, not picture widths. Three or more keys count four pixels more,
        // which moves them two to the left. For a glyph at 40 with advance 20 and three keys of 8,
        // the total is 28 and x is 40 + 10 - 14 = 36.
        for (int k = 0; k < n; ++k)
            total += FindKeyGlyph(keys[k])->AdvanceX;
        if (n > 2)
            total += 4;
        int base = 0;
        for (int g = first; g < first + count; ++g)
            base += text_->Glyphs[g].AdvanceX;
        const GlyphSlot& unit = text_->Glyphs[first];
        int x = std::max(0, unit.GlyphSprite->X + base / 2 - total / 2);
        // Taking off the kana's own top offset gives the top of the line, to which each key adds
        // its offset.
        const int top = unit.GlyphSprite->Y - unit.TopOffset;
        for (int k = 0; k < n; ++k) {
            const KeyGlyph* key = FindKeyGlyph(keys[k]);
            BlitImage(image, key->GlyphSprite->Picture, std::max(0, key->OriginX + x),
                      key->TopOffset + top);
            x += key->AdvanceX;
        }
        // With no keys given, only this loop draws. The caller owns the returned image and
        // normally hands it to SurfaceIs.
        for (int g = shownFrom; g < TextGlyphCapacity && text_->Glyphs[g].GlyphSprite; ++g)
            BlitImage(image, text_->Glyphs[g].GlyphSprite->Picture, text_->Glyphs[g].GlyphSprite->X,
                      text_->Glyphs[g].GlyphSprite->Y);
        return image;
    }

    bool SurfaceIs(Image* expected) {
        // Compares 240 * 4 * 64 bytes at once, which relies on four bytes per pixel and rows
        // without padding. The expected image is destroyed here and must not be used afterwards.
        const bool same = std::memcmp(text_->TargetImage->pixels, expected->pixels,
                                      size_t(SurfaceWidth) * 4 * SurfaceHeight) == 0;
        DestroyImage(&expected);
        return same;
    }

    FontObject font_ = {};
    TextObject* text_ = nullptr;
};

TEST_F(TypingDrawingTest, TypedKeysReplaceTheirKanaCentredOverTheUnit) {
    Lay("かき");
    Type('k');
    // Checks first that the surface differs from one without the key, so the next comparison
    // cannot pass with nothing drawn.
    EXPECT_FALSE(SurfaceIs(Expected(0, 1, "", 1))) << "the key must show";
    EXPECT_TRUE(SurfaceIs(Expected(0, 1, "k", 1)));
    Type('a');
    EXPECT_TRUE(SurfaceIs(Expected(0, 1, "ka", 1)));
}

TEST_F(TypingDrawingTest, AUnitOfTwoKanaCentresItsKeysOverBoth) {
    Lay("きゃか");
    Type('k');
    Type('y');
    // Both kana are hidden from the first key on, and the keys are centred over their joint
    // advance.
    EXPECT_TRUE(SurfaceIs(Expected(0, 2, "ky", 2)));
    Type('a');
    // Three keys: four pixels more between them when they are centred.
    EXPECT_TRUE(SurfaceIs(Expected(0, 2, "kya", 2)));
}

TEST_F(TypingDrawingTest, AFinishedUnitsKeysStayForThreeFramesThenOnlyTheTextIsLeft) {
    Lay("かき");
    Type('k');
    Type('a');
    // The frame that took the last key already drew them; they stay for three more and are gone on
    // the fourth.
    for (int frame = 0; frame < 3; ++frame) {
        TypingUpdate(text_);
        EXPECT_TRUE(SurfaceIs(Expected(0, 1, "ka", 1))) << frame;
    }
    TypingUpdate(text_);
    EXPECT_TRUE(SurfaceIs(Expected(0, 1, "", 1)));
}

TEST_F(TypingDrawingTest, AMissShowsTheUnitsKanaAgain) {
    Lay("かき");
    Type('k');
    Type('x');
    // The whole unit is shown from glyph 0 and the k typed before is no longer drawn.
    EXPECT_TRUE(SurfaceIs(Expected(0, 1, "", 0)));
    EXPECT_EQ(TypingVariableInt(TypingCountMissName), 1);
}

// The engine start's table and caret bar, read from a copy of the demo game as the current folder.
TEST_F(TypingDrawingTest, TheCaretBlinksBesideTheFirstShownGlyph) {
    const std::filesystem::path before = std::filesystem::current_path();
    testsupport::TempFolder gameGuard("typing-caret");
    const std::string game = gameGuard.path();
    std::filesystem::copy(std::filesystem::path(Q2_SOURCE_DIR) / "game", game,
                          std::filesystem::copy_options::recursive);
    // The table is found through the current folder. It is put back before the result is asserted,
    // so a failed load does not leave later tests in the temporary folder.
    std::filesystem::current_path(game);
    const int loaded = LoadTypingTable();
    std::filesystem::current_path(before);
    ASSERT_EQ(loaded, 1);
    const Image* bar = TypingCaretBar();
    ASSERT_NE(bar, nullptr);
    // Far above the four entries SetUp put in, so the demo's table has replaced them.
    EXPECT_GT(EngineTypingTable().Count, 600);

    Lay("かき");
    SetNumberVariable(TypingEnableName, 1);
    Type('k');
    Type('a'); // か done: き is the first glyph still shown
    // Four frames pass until the finished unit's keys are gone, then 39 quiet ones. The next
    // update is the fortieth, on which the bar appears.
    for (int frame = 0; frame < 4 + 39; ++frame)
        TypingUpdate(text_);
    TypingUpdate(text_); // the fortieth quiet frame
    const GlyphSlot& first = text_->Glyphs[1];
    Image* expected = Expected(0, 1, "", 1);
    // Expected has already drawn き once. The caret frame draws it again under the bar, and the
    // comparison of bytes has to include that second blit.
    BlitImage(expected, first.GlyphSprite->Picture, first.GlyphSprite->X, first.GlyphSprite->Y);
    // The bar ends where the glyph begins, or starts at the left edge if there is no room, four
    // rows above the top of the line.
    BlitImage(expected, bar, std::max(0, first.GlyphSprite->X - bar->width),
              first.GlyphSprite->Y - first.TopOffset - 4);
    EXPECT_TRUE(SurfaceIs(expected));
    for (int frame = 0; frame < 40; ++frame)
        TypingUpdate(text_);
    EXPECT_TRUE(SurfaceIs(Expected(0, 1, "", 1))) << "off for the next forty frames";
}

} // namespace
