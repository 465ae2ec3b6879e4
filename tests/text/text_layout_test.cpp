// Text layout: kinsoku, centring, ruby, waits and escapes of standalone text; line ends, pages,
// markers, inline blocks and comments of message text; the measures; the text settings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/locks.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/wait_icon_frames.h"
#include "platform/sjis.h"
#include "scripting/script_variable.h"
#include "tests/support/temp_folder.h"
#include "tests/text/text_layout_support.h"
#include "text/font_object.h"
#include "text/glyph_cache.h"
#include "text/text_reveal.h"
#include <unistd.h>

namespace {

using namespace q2;
using text_test::Code;
using text_test::LaidOut;
using text_test::Placed;
using text_test::Sjis;

// IPAGothic at a cell height of 16 pixels: every full-width character advances 15.
constexpr int32_t Adv = 15;
constexpr int32_t Em = 16;
// First line of a standalone text: the ruby height (10 without ruby rate) and the 16-pixel
// offset added at the end of the layout.
constexpr int32_t StandaloneTop = 10 + 16;

class TextLayout : public testing::Test {
  protected:
    void SetUp() override {
        InitThreadsAndLocks();
        text_test::UseDefaultFontSettings(16);
        // The fixed-pitch face: every full-width character advances alike.
        std::strcpy(Settings.FontFace, "IPAGothic");
        ASSERT_NE(WindowState.GameDc, nullptr);
        text_test::UseTextSettings();
        WaitIcons.LineWaitIcons = lineIcons_;
        WaitIcons.PageWaitIcons = pageIcons_;
        // The layouts' assumption about the face, checked once.
        FontObject font;
        ASSERT_EQ(InitFontObject(&font), 1);
        GlyphSlot slot{};
        slot.Code = Code("あ");
        ASSERT_EQ(GetCharMetrics(&slot), 1);
        DestroyFont(&font);
        ASSERT_EQ(slot.AdvanceX, Adv);
        ASSERT_EQ(slot.TextHeight, Em);
    }
    void TearDown() override {
        WaitIcons.LineWaitIcons = nullptr;
        WaitIcons.PageWaitIcons = nullptr;
    }
    Sprite* lineIcons_[1] = {nullptr};
    Sprite* pageIcons_[1] = {nullptr};
};

std::string Describe(const std::vector<Placed>& glyphs) {
    std::string out;
    for (const Placed& g : glyphs)
        out += "(" + std::to_string(g.code) + " " + std::to_string(g.penX) + "," +
               std::to_string(g.lineTop) + ")";
    return out;
}

TEST_F(TextLayout, KinsokuInANarrowBox) {
    // A 60-pixel box holds three full-width characters: the fourth would reach the edge.
    struct Case {
        const char* text;
        const char* badStart;
        const char* badEnd;
        // line index (0, 1, 2) of each glyph in order
        std::vector<int> lines;
        std::vector<int> columns;
    };
    const Case cases[] = {
        // No sets: a plain wrap before the fourth character.
        {"あいうえお", "", "", {0, 0, 0, 1, 1}, {0, 1, 2, 0, 1}},
        // A bad_start full stop hangs past the edge; the next character wraps.
        {"あいう。えお", "。", "", {0, 0, 0, 0, 1, 1}, {0, 1, 2, 3, 0, 1}},
        // Only one character hangs: the second full stop wraps although it is bad_start.
        {"あいう。。え", "。", "", {0, 0, 0, 0, 1, 1}, {0, 1, 2, 3, 0, 1}},
        // bad_end vetoes the hang.
        {"あいう。え", "。", "。", {0, 0, 0, 1, 1}, {0, 1, 2, 0, 1}},
        // Nothing carries a bad_end character to the next line.
        {"あい「う", "", "「", {0, 0, 0, 1}, {0, 1, 2, 0}},
        // A BR does not clear a hang: after it the next overflow wraps.
        {"あいう。<BR>かきく。", "。", "", {0, 0, 0, 0, 1, 1, 1, 2}, {0, 1, 2, 3, 0, 1, 2, 0}},
    };
    for (const Case& c : cases) {
        text_test::UseTextSettings(c.badStart, c.badEnd);
        LaidOut out;
        text_test::LayoutStandalone(&out, Sjis(c.text), 4 * Adv, 200);
        ASSERT_NE(out.text, nullptr) << c.text;
        const std::vector<Placed> glyphs = text_test::PlacedGlyphs(out.text);
        ASSERT_EQ(glyphs.size(), c.lines.size()) << c.text << " " << Describe(glyphs);
        for (size_t k = 0; k < glyphs.size(); ++k) {
            EXPECT_EQ(glyphs[k].lineTop, StandaloneTop + c.lines[k] * Em)
                << c.text << " glyph " << k << " " << Describe(glyphs);
            EXPECT_EQ(glyphs[k].penX, c.columns[k] * Adv)
                << c.text << " glyph " << k << " " << Describe(glyphs);
        }
    }
}

TEST_F(TextLayout, CentringShiftsEachLineByHalfItsFreeSpace) {
    struct Case {
        const char* text;
        std::vector<bool> centred; // per glyph
    };
    const Case cases[] = {
        {"<CENTER>あい<BR>う</CENTER>", {true, true, true}},
        // A BR directly after the closing tag still centres that line.
        {"<CENTER>あい</CENTER><BR>う", {true, true, false}},
        {"あい<BR><CENTER>う", {false, false, true}},
        // A wrap inside centring centres both lines.
        {"<CENTER>あいうえお", {true, true, true, true, true}},
        // MIDDLE is read and does nothing.
        {"<MIDDLE>あい</MIDDLE>", {false, false}},
    };
    const int32_t box = 4 * Adv + 8;
    for (const Case& c : cases) {
        LaidOut out;
        text_test::LayoutStandalone(&out, Sjis(c.text), box, 200);
        ASSERT_NE(out.text, nullptr) << c.text;
        const TextObject* t = out.text;
        ASSERT_EQ(text_test::GlyphCount(t), static_cast<int>(c.centred.size())) << c.text;
        // Lines by their top; the shift of a centred line comes from its last glyph.
        int k = 0;
        while (k < static_cast<int>(c.centred.size())) {
            int last = k;
            const int32_t top = t->Glyphs[k].GlyphSprite->Y - t->Glyphs[k].TopOffset;
            while (last + 1 < static_cast<int>(c.centred.size()) &&
                   t->Glyphs[last + 1].GlyphSprite->Y - t->Glyphs[last + 1].TopOffset == top)
                ++last;
            const GlyphSlot& end = t->Glyphs[last];
            const int32_t endPen = (last - k) * Adv;
            const int32_t shift = (box - end.BitmapWidth - (end.OriginX + endPen)) >> 1;
            for (int j = k; j <= last; ++j) {
                const GlyphSlot& g = t->Glyphs[j];
                const int32_t expected = g.OriginX + (j - k) * Adv + (c.centred[j] ? shift : 0);
                EXPECT_EQ(g.GlyphSprite->X, expected) << c.text << " glyph " << j;
            }
            k = last + 1;
        }
    }
}

TEST_F(TextLayout, WaitsEscapesAndTagSpellings) {
    struct Case {
        const char* text;
        std::vector<const char*> shown;
        int waitGlyph; // glyph with extra wait, -1 none
        int32_t wait;
        int clickWaitGlyph; // -1 none
    };
    const Case cases[] = {
        // Only "<BR>" and "<br>" break lines; "<Br>" is an unknown tag without effect.
        {"あ<Br>い", {"あ", "い"}, -1, 0, -1},
        {"A.B", {"A", "B"}, 1, 100, -1},
        {"A,B", {"A", "B"}, 1, 500, -1},
        {"A.,B", {"A", "B"}, 1, 600, -1},
        {"A&.B", {"A", ".", "B"}, -1, 0, -1},
        {"<PRE>A.B</PRE>", {"A", ".", "B"}, -1, 0, -1},
        {"A<K>B", {"A", "B"}, -1, 0, 1},
        // An escaped tag is shown and sets nothing.
        {"A\\<K>B", {"A", "<", "K", ">", "B"}, -1, 0, -1},
        {"\\.A\\,", {".", "A", ","}, -1, 0, -1},
        // A backslash right after an escaped character is shown itself and escapes nothing.
        {"\\\\\\A", {"\\", "\\", "A"}, -1, 0, -1},
        {"\\.\\,", {".", "\\"}, 2, 500, -1},
    };
    for (const Case& c : cases) {
        LaidOut out;
        text_test::LayoutStandalone(&out, Sjis(c.text), 400, 100);
        ASSERT_NE(out.text, nullptr) << c.text;
        const TextObject* t = out.text;
        ASSERT_EQ(text_test::GlyphCount(t), static_cast<int>(c.shown.size())) << c.text;
        for (size_t k = 0; k < c.shown.size(); ++k) {
            EXPECT_EQ(t->Glyphs[k].Code, Code(c.shown[k])) << c.text << " glyph " << k;
            EXPECT_EQ(t->Glyphs[k].GlyphSprite->Y - t->Glyphs[k].TopOffset, StandaloneTop)
                << c.text << " glyph " << k;
        }
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(t->ExtraWait[k], k == c.waitGlyph ? c.wait : 0) << c.text << " " << k;
            EXPECT_EQ(t->ClickWaitState[k], k == c.clickWaitGlyph ? 1 : 0) << c.text << " " << k;
        }
    }
}

TEST_F(TextLayout, ValueTextIsLaidOutInPlaceOfTheTag) {
    SetTextVariable("$inserted", Sjis("かき.").c_str());
    LaidOut out;
    text_test::LayoutStandalone(&out, Sjis("あ<VALUE NAME=$inserted>い<VALUE NAME=$missing>"), 400,
                                100);
    ASSERT_NE(out.text, nullptr);
    const std::vector<Placed> glyphs = text_test::PlacedGlyphs(out.text);
    const char* shown[] = {"あ", "か", "き", "い", "0"};
    ASSERT_EQ(glyphs.size(), 5u) << Describe(glyphs);
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(glyphs[k].code, Code(shown[k])) << k;
    // The inserted text follows the layout's rules: its full stop is a wait.
    EXPECT_EQ(out.text->ExtraWait[3], 100);
}

TEST_F(TextLayout, StandaloneTextIsCutAtTheBottomOfItsSurface) {
    // Three lines of 16 pixels need 26 + 48 pixels: a 60-pixel surface holds only the first
    // two (the first line starts at the 10-pixel ruby height; the 16-pixel offset comes after).
    LaidOut out;
    text_test::LayoutStandalone(&out, Sjis("あい<BR>うえ<BR>おか"), 200, 10 + 2 * Em + 1);
    ASSERT_NE(out.text, nullptr);
    EXPECT_EQ(text_test::GlyphCount(out.text), 4);
}

TEST_F(TextLayout, RubyRateSetsTheFirstLineAndTheRubyFontHeight) {
    struct Case {
        float rate;
        int32_t rubyHeight;
    };
    // An empty ruby_rate gives 10 pixels; 50 gives half the 16-pixel font.
    for (Case c : {Case{0.0f, 10}, Case{0.5f, 8}, Case{0.75f, 12}}) {
        text_test::UseTextSettings("", "", c.rate);
        EXPECT_EQ(RubyHeight(16), c.rubyHeight);
        LaidOut standalone;
        text_test::LayoutStandalone(&standalone, Sjis("あ"), 100, 100);
        ASSERT_NE(standalone.text, nullptr);
        EXPECT_EQ(text_test::PlacedGlyphs(standalone.text)[0].lineTop, c.rubyHeight + 16);
        LaidOut message;
        text_test::LayoutMessage(&message, Sjis("あ"), 100, 100);
        ASSERT_NE(message.text, nullptr);
        EXPECT_EQ(text_test::PlacedGlyphs(message.text)[0].lineTop, c.rubyHeight);
    }
}

TEST_F(TextLayout, RubyRecordsItsGlyphsAndBase) {
    LaidOut out;
    text_test::LayoutStandalone(&out, Sjis("あ<RUBY='かんじ'>漢字</RUBY>い<RUBY=\"ふ\">ふ"), 400,
                                100);
    ASSERT_NE(out.text, nullptr);
    const TextObject* t = out.text;
    ASSERT_EQ(text_test::GlyphCount(t), 5);
    EXPECT_EQ(t->RubyStart[0], -1);
    EXPECT_EQ(t->RubyStart[1], 0);
    EXPECT_EQ(t->RubyCount[1], 3);
    EXPECT_EQ(t->RubyBaseLength[1], 2);
    EXPECT_EQ(t->RubyStart[4], 3);
    EXPECT_EQ(t->RubyCount[4], 1);
    // To the end of the text when the ruby is never closed.
    EXPECT_EQ(t->RubyBaseLength[4], 1);
    const char* ruby[] = {"か", "ん", "じ", "ふ"};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(t->RubySlots[k].Code, Code(ruby[k]));
        ASSERT_NE(t->RubySlots[k].GlyphSprite, nullptr);
        // Ruby glyphs come from the ruby-height font.
        EXPECT_EQ(t->RubySlots[k].TextHeight, 10);
    }
    // The font is back at its own height for the base glyphs.
    EXPECT_EQ(t->Glyphs[4].TextHeight, Em);
}

TEST_F(TextLayout, MessagePagesLineEndsAndTheFinalClickWait) {
    // Two lines fit a page of 10 + 2 * 16 pixels; an empty line ends a page with a click wait.
    const std::string text = Sjis("あい\r\nうえ\r\nおか\r\n\r\nきく\nけ\n\n");
    LaidOut out;
    text_test::LayoutMessage(&out, text, 200, 10 + 2 * Em);
    ASSERT_NE(out.text, nullptr);
    const TextObject* t = out.text;
    const std::vector<Placed> glyphs = text_test::PlacedGlyphs(t);
    ASSERT_EQ(glyphs.size(), 9u) << Describe(glyphs);
    const int32_t tops[] = {10, 10, 26, 26, 10, 10, 10, 10, 26};
    for (int k = 0; k < 9; ++k)
        EXPECT_EQ(glyphs[k].lineTop, tops[k]) << "glyph " << k << Describe(glyphs);
    struct Expect {
        int glyph;
        int32_t lineBreak, pageClear, clickWait;
        bool pageIcon;
    };
    const Expect expects[] = {
        {0, 0, 0, 0, false},
        {2, 1, 0, 0, false},
        // The third line overflows: a new page without a click wait.
        {4, 1, 1, 0, false},
        // The empty line: a click wait with the page icon and a page clear.
        {6, 1, 0, 1, true},
        {8, 1, 0, 0, false},
        // The empty line at the end: a click wait after the last glyph, nothing to clear.
        {9, 1, 0, 1, true},
    };
    for (const Expect& e : expects) {
        EXPECT_EQ(t->BacklogLineBreak[e.glyph], e.lineBreak) << e.glyph;
        EXPECT_EQ(t->ClickWaitState[e.glyph], e.clickWait) << e.glyph;
        EXPECT_EQ(t->WaitIconList[e.glyph], e.pageIcon ? pageIcons_ : nullptr) << e.glyph;
    }
    EXPECT_EQ(t->PageClear[4], 1);
    EXPECT_EQ(t->PageClear[6], 1);
    EXPECT_EQ(t->PageClear[9], 0);
    EXPECT_EQ(t->Glyphs[9].GlyphSprite, nullptr);
}

TEST_F(TextLayout, MessageMarkersBlocksAndComments) {
    struct Case {
        const char* text;
        int32_t glyphs;
        int32_t secondLineTop; // top of the last glyph
        int32_t nextX, nextY;
    };
    const Case cases[] = {
        {"あ\r\nい", 2, 26, 0, 0},
        // A join marker: the line end makes no break.
        {"あ<!>\r\nい", 2, 10, 0, 0},
        {"あ<!\r\n\r\nい", 2, 10, 0, 0},
        // Without a line end after it the marker is dropped.
        {"あ<!>い", 2, 10, 0, 0},
        // The continue marker at the end hands its position on.
        {"あい<?>\r\n", 2, 10, 2 * Adv, 0},
        {"あ\r\nい<?\n", 2, 26, Adv, Em},
        // Comments and the line ends after them leave no break.
        {"あ// note\r\nい", 2, 10, 0, 0},
        {"あ/* a /* b */ c */\r\nい", 2, 10, 0, 0},
        // An inline block takes a slot of its own and its line ends.
        {"あ{ x = 1; }\r\nい", 3, 10, 0, 0},
    };
    for (const Case& c : cases) {
        LaidOut out;
        int32_t nextX = -1, nextY = -1;
        text_test::LayoutMessage(&out, Sjis(c.text), 200, 200, &nextX, &nextY);
        ASSERT_NE(out.text, nullptr) << c.text;
        const std::vector<Placed> glyphs = text_test::PlacedGlyphs(out.text);
        ASSERT_EQ(glyphs.size(), 2u) << c.text;
        EXPECT_EQ(glyphs[1].lineTop, c.secondLineTop) << c.text;
        EXPECT_EQ(nextX, c.nextX) << c.text;
        EXPECT_EQ(nextY, c.nextY) << c.text;
        int slots = 0;
        while (slots < TextGlyphCapacity &&
               (out.text->Glyphs[slots].GlyphSprite || out.text->InlineScript[slots]))
            ++slots;
        EXPECT_EQ(slots, c.glyphs) << c.text;
    }
    LaidOut block;
    const std::string text = Sjis("あ{ x = 1; }い");
    text_test::LayoutMessage(&block, text, 200, 200);
    ASSERT_NE(block.text, nullptr);
    EXPECT_EQ(block.text->InlineScript[1], block.source.c_str() + 3);
    EXPECT_EQ(block.text->Glyphs[1].GlyphSprite, nullptr);
    LaidOut open;
    text_test::LayoutMessage(&open, Sjis("あ{ x = 1;"), 200, 200);
    EXPECT_EQ(open.text, nullptr);
}

// Texts that end inside a tag, a line-break spelling, a closing pre tag or an escape, each in
// a heap buffer holding exactly the text and its NUL, so a read past the end is caught by the
// address sanitizer. Every layout and measure shows what stands before the cut.
TEST_F(TextLayout, TextsEndingMidwayThroughATagReadNothingPastTheirEnd) {
    struct Case {
        const char* text;
        std::vector<const char*> shown;
    };
    const Case cases[] = {
        // The script line of a text statement cut short by the end of its file.
        {"reateText(\"msg\", 30, <R",
         {"r", "e", "a", "t", "e", "T", "e", "x", "t", "(", "\"", "m", "s", "g", "\"", " ", "3",
          "0", " "}},
        {"あ<", {"あ"}},
        {"あ<B", {"あ"}},
        {"あ<BR", {"あ"}},
        {"あ<br", {"あ"}},
        {"あ&", {"あ", "&"}},
        {"あ\\", {"あ", "\\"}},
        {"<PRE>あ<", {"あ", "<"}},
        {"<PRE>あ</P", {"あ", "<", "/", "P"}},
        {"<PRE>あ</pr", {"あ", "<", "/", "p", "r"}},
    };
    for (const Case& c : cases) {
        const std::string sjis = Sjis(c.text);
        std::vector<char> exact(sjis.begin(), sjis.end());
        exact.push_back('\0');
        exact.shrink_to_fit();
        const char* start = exact.data();
        const char* end = start + sjis.size();
        for (const bool message : {false, true}) {
            Sprite* surface = CreateBlankSprite(400, 100, 0, 0);
            ASSERT_NE(surface, nullptr);
            TextObject* t =
                message ? LayoutMessageText(surface, start, end, nullptr, nullptr, 0, 16, 400, 100)
                        : LayoutText(start, surface);
            ASSERT_NE(t, nullptr) << c.text << (message ? " (message)" : "");
            EXPECT_EQ(text_test::GlyphCount(t), static_cast<int>(c.shown.size()))
                << c.text << (message ? " (message)" : "");
            for (size_t k = 0; k < c.shown.size() && k < TextGlyphCapacity; ++k)
                EXPECT_EQ(t->Glyphs[k].Code, Code(c.shown[k])) << c.text << " glyph " << k;
            t->TextDestroySlot(&t);
            DestroySprite(&surface);
        }
        int32_t width = 0, height = 0;
        EXPECT_EQ(MeasureText(start, &width, &height, 400, 100), 1) << c.text;
        EXPECT_EQ(MeasureMessageText(start, end, &width, &height, 0, 16, 400, 100), 1) << c.text;
    }
}

// A message range ends where its caller says, also when the script text goes on after it: a
// lead byte at the last byte of the range stands alone and a line-break spelling cut by the
// range's end breaks nothing.
TEST_F(TextLayout, MessageRangesEndWhereTheirCallerSays) {
    const std::string text = Sjis("あい<BR>う");
    LaidOut out;
    out.source = text;
    out.surface = CreateBlankSprite(400, 100, 0, 0);
    ASSERT_NE(out.surface, nullptr);
    const char* start = out.source.c_str();
    out.text = LayoutMessageText(out.surface, start, start + 6, nullptr, nullptr, 0, 16, 400, 100);
    ASSERT_NE(out.text, nullptr);
    ASSERT_EQ(text_test::GlyphCount(out.text), 2);
    EXPECT_EQ(out.text->Glyphs[1].Code, Code("い"));
    EXPECT_EQ(out.text->BacklogLineBreak[2], 0);
    LaidOut cut;
    cut.source = text;
    cut.surface = CreateBlankSprite(400, 100, 0, 0);
    ASSERT_NE(cut.surface, nullptr);
    start = cut.source.c_str();
    cut.text = LayoutMessageText(cut.surface, start, start + 3, nullptr, nullptr, 0, 16, 400, 100);
    ASSERT_NE(cut.text, nullptr);
    ASSERT_EQ(text_test::GlyphCount(cut.text), 2);
    EXPECT_EQ(cut.text->Glyphs[1].Code, static_cast<unsigned char>(text[2]));
}

// A tag's inserted text is laid out in a buffer of the layout's own, so a brace in it shows as
// a character and never becomes an inline script pointing into that buffer.
TEST_F(TextLayout, InsertedTextNeverStartsAnInlineScript) {
    SetTextVariable("$braces", "{x}");
    LaidOut out;
    text_test::LayoutMessage(&out, Sjis("あ<VALUE NAME=$braces>い"), 400, 100);
    ASSERT_NE(out.text, nullptr);
    const std::vector<Placed> glyphs = text_test::PlacedGlyphs(out.text);
    const char* shown[] = {"あ", "{", "x", "}", "い"};
    ASSERT_EQ(glyphs.size(), 5u) << Describe(glyphs);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(glyphs[k].code, Code(shown[k])) << k;
        EXPECT_EQ(out.text->InlineScript[k], nullptr) << k;
    }
}

TEST_F(TextLayout, MessageLineHeightZeroTakesTheTallestGlyph) {
    LaidOut out;
    text_test::LayoutMessage(&out, Sjis("あ\r\nい<FONT SIZE=24>う\r\nえ"), 300, 300, nullptr,
                             nullptr, 0);
    ASSERT_NE(out.text, nullptr);
    const std::vector<Placed> glyphs = text_test::PlacedGlyphs(out.text);
    ASSERT_EQ(glyphs.size(), 4u);
    EXPECT_EQ(glyphs[0].lineTop, 10);
    EXPECT_EQ(glyphs[1].lineTop, 10 + Em);
    EXPECT_EQ(glyphs[3].lineTop, 10 + Em + out.text->Glyphs[2].TextHeight);
    EXPECT_EQ(out.text->Glyphs[2].TextHeight, 24);
}

TEST_F(TextLayout, ATextKeepsTheCachedGlyphImagesItShowsWhenTheirEntriesGo) {
    InitGlyphCache();
    FontObject font;
    ASSERT_EQ(InitFontObject(&font), 1);
    const int32_t handle = CacheGlyphImage(&font, static_cast<uint32_t>(Code("あ")));
    ASSERT_GE(handle, 0);
    DestroyFont(&font);
    {
        LaidOut out;
        text_test::LayoutMessage(&out, Sjis("ああい"), 200, 100);
        ASSERT_NE(out.text, nullptr);
        Sprite* shared = out.text->Glyphs[1].GlyphSprite;
        ASSERT_NE(shared, nullptr);
        // Texts in the cached font share its image.
        EXPECT_EQ(shared->OwnsImage, 0);
        EXPECT_EQ(out.text->Glyphs[0].GlyphSprite->Picture, shared->Picture);
        EXPECT_EQ(out.text->Glyphs[2].GlyphSprite->OwnsImage, 1);
        // The font node goes: the cache forgets the glyph, the text still draws it (a freed
        // image would be reported as a use after free).
        EXPECT_EQ(RemoveCachedGlyph(handle), 1);
        EXPECT_EQ(FindCachedGlyph(nullptr, &out.text->Font, static_cast<uint32_t>(Code("あ")),
                                  nullptr, nullptr),
                  0);
        EXPECT_EQ(CopyGlyphImage(out.surface->Picture, shared->Picture, 0, 0), 1);
    }
    // The text freed the image with its last sprite (a kept one would be reported as a leak).
    ClearGlyphCache();
}

TEST_F(TextLayout, MeasuresFollowTheLayoutRules) {
    int32_t width = 0, height = 0;
    // Three glyphs on one line: widest x 45, bottom 10 + 16; both plus 32.
    ASSERT_EQ(MeasureText(Sjis("あいう").c_str(), &width, &height, 0, 0), 1);
    EXPECT_EQ(width, 3 * Adv + 32);
    EXPECT_EQ(height, 10 + Em + 32);
    // A width limit wraps by the kinsoku rule; a height limit ends the measure.
    ASSERT_EQ(MeasureText(Sjis("あいうえお").c_str(), &width, &height, 2 * Adv + 8, 0), 1);
    EXPECT_EQ(width, 2 * Adv + 32);
    EXPECT_EQ(height, 10 + 3 * Em + 32);
    ASSERT_EQ(MeasureText(Sjis("あいうえお").c_str(), &width, &height, 2 * Adv + 8, 10 + Em), 1);
    EXPECT_EQ(height, 10 + Em + 32);
    EXPECT_EQ(MeasureText("", &width, &height, 0, 0), 0);
    EXPECT_EQ(MeasureText(std::string(2048, 'a').c_str(), &width, &height, 0, 0), 0);
    EXPECT_EQ(MeasureText("a", nullptr, &height, 0, 0), 0);
    // The message measure only grows its outputs: widest x + 1 and bottom + 1.
    const std::string message = Sjis("あい\r\nう");
    width = height = 0;
    ASSERT_EQ(MeasureMessageText(message.c_str(), message.c_str() + message.size(), &width, &height,
                                 0, 16, 800, 600),
              1);
    EXPECT_EQ(width, 2 * Adv + 1);
    EXPECT_EQ(height, 10 + 2 * Em + 1);
    width = 500;
    ASSERT_EQ(MeasureMessageText(message.c_str(), message.c_str() + message.size(), &width, &height,
                                 0, 16, 800, 600),
              1);
    EXPECT_EQ(width, 500);
    EXPECT_EQ(
        MeasureMessageText(message.c_str(), message.c_str(), &width, &height, 0, 16, 800, 600), 0);
}

TEST_F(TextLayout, LayoutsHoldTheLayoutLockAndLeaveTheFontUnselected) {
    plat::Font* before = plat::SelectedFont(WindowState.GameDc);
    LaidOut out;
    text_test::LayoutStandalone(&out, Sjis("<FONT SIZE=30>あ<RUBY=い>う"), 200, 200);
    ASSERT_NE(out.text, nullptr);
    EXPECT_EQ(plat::SelectedFont(WindowState.GameDc), before);
    EXPECT_EQ(LockDepth(TextLayoutLock), 0);
    // The description stays for the reveal's ruby height; the font itself is gone.
    EXPECT_EQ(out.text->Font.Font, nullptr);
    EXPECT_EQ(out.text->Font.GlyphBuffer, nullptr);
    EXPECT_EQ(out.text->Font.LogFont.Height, 30);
}

TEST_F(TextLayout, StartFontKeepsTheSettingsTheLayoutBeganWith) {
    FontObject settings{};
    ASSERT_EQ(InitFontObject(&settings), 1);
    const LogicalFont begun = settings.LogFont;
    const uint32_t colour = settings.TextColour;
    DestroyFont(&settings);
    ASSERT_NE(begun.Height, 30);
    ASSERT_NE(colour, 0xFF0000u);
    LaidOut out;
    text_test::LayoutStandalone(&out, Sjis("<FONT SIZE=30 INCOLOR=#FF0000>あ"), 200, 200);
    ASSERT_NE(out.text, nullptr);
    EXPECT_EQ(out.text->Font.LogFont.Height, 30);
    EXPECT_EQ(out.text->Font.TextColour, 0xFF0000u);
    EXPECT_EQ(out.text->StartFont.LogFont.Height, begun.Height);
    EXPECT_EQ(out.text->StartFont.LogFont.Weight, begun.Weight);
    EXPECT_STREQ(out.text->StartFont.LogFont.FaceName, begun.FaceName);
    EXPECT_EQ(out.text->StartFont.TextColour, colour);
}

class TextSettingsFile : public testing::Test {
  protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ = folderGuard_.Make("text-settings");
        std::filesystem::create_directories(folder_ / "system");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override { std::filesystem::current_path(previous_); }
    void WriteIni(const std::string& utf8) {
        std::ofstream(folder_ / "system" / "System.ini", std::ios::binary) << Sjis(utf8.c_str());
    }
    testsupport::TempFolder folderGuard_;
    std::filesystem::path previous_, folder_;
};

TEST_F(TextSettingsFile, ReadsTheTextSectionAndKeysMissingFromItReadAsZero) {
    WriteIni("[テキスト]\r\nmargin_line=3\r\nbad_start=。、」\r\nbad_end=「\r\nruby_rate=50\r\n"
             "[フォント]\r\nmargin_row=40\r\n");
    ClearGlobalVariables();
    ClearLocalVariables();
    ASSERT_EQ(LoadTextSettings(), 1);
    EXPECT_EQ(TextConfig.LetterSpacing, 3);
    // margin_row stands in another section: the text section lacks it.
    EXPECT_EQ(TextConfig.LineHeight, 0);
    EXPECT_FLOAT_EQ(TextConfig.RubyRate, 0.5f);
    EXPECT_EQ(TextConfig.TextInterval.load(), 30);
    EXPECT_EQ(IsLineStartForbidden(Code("、")), 1);
    EXPECT_EQ(IsLineStartForbidden(Code("」")), 1);
    EXPECT_EQ(IsLineStartForbidden(Code("「")), 0);
    EXPECT_EQ(IsLineEndForbidden(Code("「")), 1);
    // A trail byte that equals a single-byte character does not match it.
    EXPECT_EQ(IsLineStartForbidden(0x42), 0);
    double number = -1;
    ASSERT_EQ(GetVariableNumber("#SYSTEM_text_speed", &number), 1);
    EXPECT_EQ(number, 1000);
    ASSERT_EQ(GetVariableNumber("#SYSTEM_text_auto", &number), 1);
    EXPECT_EQ(number, 0);
}

TEST_F(TextSettingsFile, DefaultsWithoutSystemIniAndTheIntervalVariable) {
    ClearLocalVariables();
    SetNumberVariable("$SYSTEM_text_interval", 45.9);
    ASSERT_EQ(LoadTextSettings(), 1);
    EXPECT_EQ(TextConfig.TextInterval.load(), 45);
    EXPECT_EQ(TextConfig.LineHeight, 16);
    EXPECT_EQ(TextConfig.LetterSpacing, 0);
    EXPECT_EQ(TextConfig.RubyRate, 0.0f);
    EXPECT_EQ(SetTextInterval(-5), 0);
    EXPECT_EQ(TextConfig.TextInterval.load(), 45);
    EXPECT_EQ(SetTextInterval(20), 1);
    EXPECT_EQ(TextConfig.TextInterval.load(), 20);
    double number = 0;
    ASSERT_EQ(GetVariableNumber("$SYSTEM_text_interval", &number), 1);
    EXPECT_EQ(number, 20);
}

} // namespace
