// The font layer: face names to files, GDI heights, text metrics and 65-level glyph bitmaps,
// checked against FreeType's own rendering of the same glyph.
#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include "platform/font.h"
#include "tests/text/text_support.h"

namespace {

using text_test::Sjis;

// Asks the font layer for files, metrics and glyph bitmaps, and opens the files it names directly
// with FreeType to get independent answers to compare. A face name goes in as Shift-JIS bytes and
// comes back as a file and a route, or as a font that must be selected into a device context
// before metrics or glyphs can be read from it. A glyph is fetched in two calls, first for its
// size and then for its bytes. Tests that own fonts through FontPtr deselect them before the
// pointer goes out of scope, so no context is left holding a deleted font.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(const plat::FontFile& file) {
        // When either step fails, face stays null. Family() then gives an empty string and
        // RenderReference an empty result, so a bad file shows up as a failed comparison.
        if (FT_Init_FreeType(&library) == 0)
            FT_New_Face(library, file.path.c_str(), file.index, &face);
    }
    // The face goes first, because FT_Done_FreeType also destroys the faces that still belong to
    // the library.
    ~FreeTypeFace() {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    // Returns a copy, so the name outlives a temporary FreeTypeFace, as in the alias test.
    std::string Family() const { return face && face->family_name ? face->family_name : ""; }
};

// Lets unique_ptr own a font. It is not called for a null pointer, so a refused font needs no
// special case.
struct FontDeleter {
    void operator()(plat::Font* font) const { plat::DeleteFont(font); }
};
using FontPtr = std::unique_ptr<plat::Font, FontDeleter>;

// The converted name is a temporary that lives until CreateFont returns. The first of the three
// zeros is the italic flag, which is why the italic test calls CreateFont itself. The result is
// empty when the font is refused.
FontPtr MakeFont(const char* faceUtf8, int32_t height, int32_t weight = 400) {
    return FontPtr(plat::CreateFont(Sjis(faceUtf8).c_str(), height, weight, 0, 0, 0));
}

struct AliasCase {
    const char* faceUtf8;
    const char* family;
};

TEST(FontFaces, JapaneseSystemFacesResolveThroughTheAliasTable) {
    const AliasCase cases[] = {
        {"ＭＳ ゴシック", "IPAGothic"},
        {"ＭＳ Ｐゴシック", "IPAPGothic"},
        {"ＭＳ 明朝", "IPAMincho"},
        {"ＭＳ Ｐ明朝", "IPAPMincho"},
    };
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.faceUtf8);
        plat::FontFile file = plat::ResolveFontFace(Sjis(c.faceUtf8).c_str());
        // The route is checked as well as the family, since fontconfig could arrive at the same
        // file without the alias table.
        EXPECT_EQ(file.route, plat::FontRouteAlias);
        EXPECT_EQ(FreeTypeFace(file).Family(), c.family);
    }
}

TEST(FontFaces, OtherNamesGoToFontconfigForJapaneseText) {
    // The name is plain ASCII, whose letters have the same bytes in Shift-JIS, so it needs no
    // conversion.
    plat::FontFile named = plat::ResolveFontFace("IPAMincho");
    EXPECT_EQ(named.route, plat::FontRouteFontconfig);
    EXPECT_EQ(FreeTypeFace(named).Family(), "IPAMincho");

    // A face nobody has still gets a font that draws Japanese.
    plat::FontFile unknown = plat::ResolveFontFace(Sjis("存在しない書体").c_str());
    EXPECT_EQ(unknown.route, plat::FontRouteFontconfig);
    FreeTypeFace face(unknown);
    ASSERT_NE(face.face, nullptr);
    // FreeType returns index 0 for a character the face lacks; 0x3042 is あ.
    EXPECT_NE(FT_Get_Char_Index(face.face, 0x3042), 0u);
}

TEST(FontFaces, AFaceNameIsNotTakenForAnAliasBySimilarity) {
    // A full-width space instead of the plain one is a different name.
    plat::FontFile file = plat::ResolveFontFace(Sjis("ＭＳ　ゴシック").c_str());
    EXPECT_EQ(file.route, plat::FontRouteFontconfig);
}

TEST(FontHeights, PositiveIsTheCellHeightNegativeTheEmHeight) {
    plat::DeviceContext* dc = text_test::MakeDc();
    ASSERT_NE(dc, nullptr);
    // IPAGothic has 2048 units per em and a Windows cell of 1802 + 401 units, so a cell height
    // h takes round(h * 2048 / 2203) pixels per em: 12 -> 11, 16 -> 15, 24 -> 22, 37 -> 34.
    const int heights[][2] = {{12, 11}, {16, 15}, {24, 22}, {37, 34}};
    for (const auto& [height, ppem] : heights) {
        SCOPED_TRACE(height);
        FontPtr font = MakeFont("ＭＳ ゴシック", height);
        ASSERT_TRUE(font);
        EXPECT_EQ(plat::FontPixelsPerEm(font.get()), ppem);
        plat::SelectFont(dc, font.get());
        plat::TextMetrics tm = {};
        ASSERT_EQ(plat::GetTextMetrics(dc, &tm), 1);
        EXPECT_EQ(tm.Height, height);
        EXPECT_EQ(tm.Ascent + tm.Descent, tm.Height);
        EXPECT_GT(tm.Ascent, tm.Descent);
        // Internal leading is the part of the cell beyond the em: for height 24 at 22 pixels per
        // em it is 2.
        EXPECT_EQ(tm.InternalLeading, tm.Height - plat::FontPixelsPerEm(font.get()));
        EXPECT_GT(tm.AveCharWidth, 0);
        EXPECT_GE(tm.MaxCharWidth, tm.AveCharWidth);
        // The font dies at the end of this round while the context serves the next one, so it is
        // deselected here.
        plat::SelectFont(dc, nullptr);
    }
    FontPtr em = MakeFont("ＭＳ ゴシック", -20);
    ASSERT_TRUE(em);
    EXPECT_EQ(plat::FontPixelsPerEm(em.get()), 20);
    plat::SelectFont(dc, em.get());
    plat::TextMetrics tm = {};
    ASSERT_EQ(plat::GetTextMetrics(dc, &tm), 1);
    // With an em of 20 pixels the cell is larger, about 20 * 2203 / 2048 = 21.5 pixels, so only a
    // lower bound is checked.
    EXPECT_GE(tm.Height, 20);
    EXPECT_EQ(tm.Weight, 400);
    plat::SelectFont(dc, nullptr);
}

// One height of each sign is tried, since a cell height is scaled to an em height while a negative
// one gives it directly.
TEST(FontHeights, HeightsNoBitmapCouldServeAreRefused) {
    EXPECT_FALSE(MakeFont("ＭＳ ゴシック", 100000));
    EXPECT_FALSE(MakeFont("ＭＳ ゴシック", -5000));
}

TEST(FontSelection, SelectReturnsThePreviousFontAndDeletingUnselects) {
    plat::DeviceContext* dc = text_test::MakeDc();
    ASSERT_NE(dc, nullptr);
    FontPtr a = MakeFont("ＭＳ ゴシック", 16);
    // A raw pointer, because the test deletes this font itself while it is still selected; a
    // FontPtr would delete it a second time.
    plat::Font* b = plat::CreateFont(Sjis("ＭＳ 明朝").c_str(), 16, 400, 0, 0, 0);
    ASSERT_TRUE(a);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(plat::SelectFont(dc, a.get()), nullptr);
    EXPECT_EQ(plat::SelectFont(dc, b), a.get());
    EXPECT_EQ(plat::SelectedFont(dc), b);
    plat::DeleteFont(b);
    EXPECT_EQ(plat::SelectedFont(dc), nullptr);
    plat::TextMetrics tm;
    // With no font selected, metrics report 0 and glyph calls GlyphError, so callers can tell this
    // from a blank glyph, whose size is 0.
    EXPECT_EQ(plat::GetTextMetrics(dc, &tm), 0);
    EXPECT_EQ(plat::GetGlyphOutline(dc, 'A', nullptr, 0, nullptr), plat::GlyphError);
    // A deleted font is never selected again.
    EXPECT_EQ(plat::SelectFont(dc, b), nullptr);
    // The null returned just above would also mean that no font was selected before, so this check
    // is the one that shows the deleted font was refused.
    EXPECT_EQ(plat::SelectedFont(dc), nullptr);
    EXPECT_EQ(plat::SelectFont(nullptr, a.get()), nullptr);
    EXPECT_EQ(plat::GetGlyphOutline(nullptr, 'A', nullptr, 0, nullptr), plat::GlyphError);
}

// The layer is given code and height, FreeType gets unicode and ppem. A wrong height conversion in
// the layer therefore shows up as a bitmap of another size.
struct GlyphCase {
    uint32_t code;    // Shift-JIS
    uint32_t unicode; // the same character
    int height;
    int weight;
    int ppem; // IPAGothic's pixels per em for the cell height (see FontHeights)
};

// FreeType's own render of the glyph, as the layer is meant to produce it.
struct Reference {
    int width = 0, rows = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

// Renders from the same file the font uses. Any failure returns a Reference with width 0, which
// the caller must check before comparing.
Reference RenderReference(const plat::Font* font, uint32_t unicode, int ppem) {
    Reference r;
    FreeTypeFace face(plat::FontFileOf(font));
    // Embedded bitmaps are excluded at loading, so the coverage comes from the outline even at
    // small sizes where a font may carry ready-made bitmaps.
    if (!face.face || FT_Set_Pixel_Sizes(face.face, 0, static_cast<FT_UInt>(ppem)) != 0 ||
        FT_Load_Char(face.face, unicode, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 ||
        FT_Render_Glyph(face.face->glyph, FT_RENDER_MODE_NORMAL) != 0)
        return r;
    const FT_Bitmap& b = face.face->glyph->bitmap;
    r.width = static_cast<int>(b.width);
    r.rows = static_cast<int>(b.rows);
    r.left = face.face->glyph->bitmap_left;
    r.top = face.face->glyph->bitmap_top;
    // The advance is in 1/64 pixel, and adding 32 before the shift rounds it to the nearest pixel:
    // 700 gives 732 >> 6 = 11.
    r.advance = static_cast<int>((face.face->glyph->advance.x + 32) >> 6);
    // FreeType's rows are pitch bytes apart, which can exceed the width. The copy drops that
    // padding, so coverage is indexed by y * width + x.
    for (int y = 0; y < r.rows; ++y)
        for (int x = 0; x < r.width; ++x)
            r.coverage.push_back(b.buffer[y * b.pitch + x]);
    return r;
}

// FreeType's 256 coverage steps on the 65 grey levels, to the nearest level (64 / 255 never
// lands on a half).
int CoverageLevel(int coverage) {
    return static_cast<int>(std::lround(coverage * 64.0 / 255.0));
}

TEST(GlyphBitmaps, LevelsAreFreeTypeCoverageScaledTo65Levels) {
    // The rounding at the steps that matter: nothing stays nothing, full stays full, and the
    // first level begins at coverage 2.
    const int anchors[][2] = {{0, 0}, {1, 0}, {2, 1}, {6, 2}, {128, 32}, {254, 64}, {255, 64}};
    // The helper is proven on fixed values before it judges any glyph: 2 * 64 / 255 is 0.502 and
    // rounds to 1, while 1 gives 0.251 and rounds to 0.
    for (const auto& [coverage, level] : anchors)
        ASSERT_EQ(CoverageLevel(coverage), level) << coverage;
    plat::DeviceContext* dc = text_test::MakeDc();
    ASSERT_NE(dc, nullptr);
    const GlyphCase cases[] = {
        {'A', 'A', 24, 400, 22},       {'g', 'g', 16, 400, 15},
        {0x82A0, 0x3042, 24, 400, 22}, // あ
        {0x8ABF, 0x6F22, 32, 400, 30}, // 漢
        {0x82A0, 0x3042, 13, 400, 12},
    };
    for (const GlyphCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.code << std::dec << " at " << c.height);
        FontPtr font = MakeFont("ＭＳ ゴシック", c.height, c.weight);
        ASSERT_TRUE(font);
        plat::SelectFont(dc, font.get());
        Reference ref = RenderReference(font.get(), c.unicode, c.ppem);
        ASSERT_GT(ref.width, 0);

        plat::GlyphMetrics gm = {};
        const uint32_t size = plat::GetGlyphOutline(dc, c.code, &gm, 0, nullptr);
        // Bitmap rows are padded to a multiple of four bytes: a width of 21 takes 24 bytes, a
        // width of 20 stays at 20.
        const uint32_t pitch = (static_cast<uint32_t>(ref.width) + 3) / 4 * 4;
        EXPECT_EQ(size, pitch * static_cast<uint32_t>(ref.rows));
        EXPECT_EQ(gm.BlackBoxX, static_cast<uint32_t>(ref.width));
        EXPECT_EQ(gm.BlackBoxY, static_cast<uint32_t>(ref.rows));
        EXPECT_EQ(gm.OriginX, ref.left);
        EXPECT_EQ(gm.OriginY, ref.top);
        EXPECT_EQ(gm.CellIncX, ref.advance);
        EXPECT_EQ(gm.CellIncY, 0);

        // The buffer has eight spare bytes and is filled with 0xEE, which is no valid level, so an
        // untouched byte can be told from a written one.
        std::vector<uint8_t> bitmap(size + 8, 0xEE);
        EXPECT_EQ(plat::GetGlyphOutline(dc, c.code, &gm, size, bitmap.data()), size);
        int top = 0;
        for (int y = 0; y < ref.rows; ++y) {
            for (uint32_t x = 0; x < pitch; ++x) {
                const uint8_t got = bitmap[y * pitch + x];
                if (x >= static_cast<uint32_t>(ref.width)) {
                    ASSERT_EQ(got, 0) << "padding at " << x << "," << y;
                    continue;
                }
                const int cov = ref.coverage[y * ref.width + x];
                ASSERT_EQ(got, CoverageLevel(cov)) << "at " << x << "," << y;
                top = std::max<int>(top, got);
            }
        }
        // At least one pixel must be above half coverage, so a faint or empty bitmap cannot pass.
        EXPECT_GT(top, 32);
        EXPECT_LE(top, 64);
        EXPECT_EQ(bitmap[size], 0xEE) << "wrote past the bitmap";
        plat::SelectFont(dc, nullptr);
    }
}

TEST(GlyphBitmaps, SizeQueryShortBufferAndBlankGlyphs) {
    plat::DeviceContext* dc = text_test::MakeDc();
    ASSERT_NE(dc, nullptr);
    FontPtr font = MakeFont("ＭＳ ゴシック", 24);
    ASSERT_TRUE(font);
    plat::SelectFont(dc, font.get());
    const uint32_t size = plat::GetGlyphOutline(dc, 0x82A0, nullptr, 0, nullptr);
    ASSERT_NE(size, plat::GlyphError);
    ASSERT_GT(size, 0u);
    // One byte too few must be refused outright, leaving the start of the buffer unwritten.
    std::vector<uint8_t> shortBuffer(size - 1, 0xEE);
    EXPECT_EQ(plat::GetGlyphOutline(dc, 0x82A0, nullptr, size - 1, shortBuffer.data()),
              plat::GlyphError);
    EXPECT_EQ(shortBuffer[0], 0xEE);

    // The plain and the full-width space have no pixels, so their size is 0, which is not an
    // error: the metrics are still filled, with a 1 by 1 box and a positive advance.
    for (uint32_t space : {0x20u, 0x8140u}) {
        plat::GlyphMetrics gm = {};
        EXPECT_EQ(plat::GetGlyphOutline(dc, space, &gm, 0, nullptr), 0u);
        EXPECT_EQ(gm.BlackBoxX, 1u);
        EXPECT_EQ(gm.BlackBoxY, 1u);
        EXPECT_GT(gm.CellIncX, 0);
    }
    plat::GlyphMetrics half = {}, full = {};
    plat::GetGlyphOutline(dc, 0x20, &half, 0, nullptr);
    plat::GetGlyphOutline(dc, 0x8140, &full, 0, nullptr);
    // A full-width character advances by one whole em, 22 pixels at this height.
    EXPECT_EQ(full.CellIncX, plat::FontPixelsPerEm(font.get()));
    EXPECT_LT(half.CellIncX, full.CellIncX);
    plat::SelectFont(dc, nullptr);
}

TEST(GlyphBitmaps, ShiftJisCodesMapToUnicode) {
    EXPECT_EQ(plat::SjisCodeToUnicode('A'), 0x41u);
    EXPECT_EQ(plat::SjisCodeToUnicode(0x82A0), 0x3042u);
    // The trail byte equals an ASCII backslash, so the code must be read as a pair.
    EXPECT_EQ(plat::SjisCodeToUnicode(0x835C), 0x30BDu); // ソ, trail byte 0x5C
    EXPECT_EQ(plat::SjisCodeToUnicode(0xB1), 0xFF71u);   // half-width ｱ
    EXPECT_EQ(plat::SjisCodeToUnicode(0x8140), 0x3000u);
    EXPECT_EQ(plat::SjisCodeToUnicode(0), 0u);
    // A lead byte with a zero trail byte is no character and maps to 0.
    EXPECT_EQ(plat::SjisCodeToUnicode(0x8100), 0u);
}

TEST(GlyphBitmaps, BoldAndItalicChangeTheBitmap) {
    plat::DeviceContext* dc = text_test::MakeDc();
    ASSERT_NE(dc, nullptr);
    // Sums the grey levels of an H as a measure of its ink. It leaves the context without a font,
    // so the metrics calls further down must select theirs again.
    auto inkOf = [&](plat::Font* font) {
        plat::SelectFont(dc, font);
        const uint32_t size = plat::GetGlyphOutline(dc, 'H', nullptr, 0, nullptr);
        std::vector<uint8_t> bitmap(size);
        plat::GetGlyphOutline(dc, 'H', nullptr, size, bitmap.data());
        plat::SelectFont(dc, nullptr);
        long sum = 0;
        for (uint8_t v : bitmap)
            sum += v;
        return sum;
    };
    FontPtr regular = MakeFont("ＭＳ ゴシック", 24, 400);
    FontPtr bold = MakeFont("ＭＳ ゴシック", 24, 700);
    FontPtr italic(plat::CreateFont(Sjis("ＭＳ ゴシック").c_str(), 24, 400, 1, 0, 0));
    ASSERT_TRUE(regular && bold && italic);
    EXPECT_GT(inkOf(bold.get()), inkOf(regular.get()));
    plat::GlyphMetrics upright = {}, slanted = {};
    plat::SelectFont(dc, regular.get());
    plat::GetGlyphOutline(dc, 'H', &upright, 0, nullptr);
    plat::SelectFont(dc, italic.get());
    plat::GetGlyphOutline(dc, 'H', &slanted, 0, nullptr);
    plat::SelectFont(dc, nullptr);
    // Slanting moves the top of the H sideways against its foot, which widens its box.
    EXPECT_GT(slanted.BlackBoxX, upright.BlackBoxX);
}

TEST(GlyphBitmaps, ThreadsWithTheirOwnContextsGetTheSameBitmaps) {
    plat::DeviceContext* first = text_test::MakeDc();
    ASSERT_NE(first, nullptr);
    FontPtr font = MakeFont("ＭＳ Ｐゴシック", 20);
    ASSERT_TRUE(font);
    plat::SelectFont(first, font.get());
    const uint32_t size = plat::GetGlyphOutline(first, 0x82A0, nullptr, 0, nullptr);
    std::vector<uint8_t> expected(size);
    plat::GetGlyphOutline(first, 0x82A0, nullptr, size, expected.data());
    plat::SelectFont(first, nullptr);

    std::vector<plat::DeviceContext*> dcs;
    for (int i = 0; i < 4; ++i)
        dcs.push_back(text_test::MakeDc());
    // Sized before any thread starts, so the elements stay in place, and each thread writes only
    // its own without a lock.
    std::vector<int> mismatches(dcs.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < dcs.size(); ++i) {
        // The index is captured by value because the loop goes on changing it. Everything else is
        // shared by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            plat::Font* own = plat::CreateFont(Sjis("ＭＳ Ｐゴシック").c_str(), 20, 400, 0, 0, 0);
            plat::SelectFont(dcs[i], own);
            std::vector<uint8_t> bitmap(size);
            for (int round = 0; round < 50; ++round) {
                if (plat::GetGlyphOutline(dcs[i], 0x82A0, nullptr, size, bitmap.data()) != size ||
                    bitmap != expected)
                    ++mismatches[i];
                // Asks for another letter between rounds, so the next あ is not simply the glyph
                // requested last.
                plat::GetGlyphOutline(dcs[i], 'A' + round % 26, nullptr, 0, nullptr);
            }
            plat::DeleteFont(own);
        });
    }
    // The counts are read only after every thread has ended.
    for (std::thread& t : threads)
        t.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

} // namespace
