// The markup tag parser on a text object: tags, attributes, values, rejection and where the
// parse position ends, Shift-JIS stepping, ruby, VALUE and VOICE.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/heap.h"
#include "core/wait_icon_frames.h"
#include "graphics/sprite.h"
#include "scripting/script_variable.h"
#include "sound/sound_channel.h"
#include "tests/text/text_support.h"
#include "text/markup_parser.h"
#include "text/text_object.h"

namespace {

using namespace q2;
using text_test::Sjis;

// Feeds short Shift-JIS tag strings to ParseTextTag and checks what the call returned, where the
// parse position stopped and which fields of the text object, font or replacement buffer changed.
// SetUp builds a bare TextObject with a live font, Parse runs one tag on it, and the tests read
// text_, rest_, centre_, middle_ and replacement_ afterwards. State carries over from one Parse to
// the next within a test, so some tests lean on the order of their calls, while table tests that
// need untouched slots rebuild the object by hand. The font is selected into WindowState.GameDc,
// which must exist first.
class MarkupTest : public testing::Test {
  protected:
    void SetUp() override {
        text_test::UseDefaultFontSettings();
        ASSERT_NE(WindowState.GameDc, nullptr);
        text_ = static_cast<TextObject*>(AllocBlock(sizeof(TextObject)));
        ASSERT_NE(text_, nullptr);
        // Zero is a real value in both arrays: </INTERVAL> stores 0 and a ruby may start at slot
        // 0. So -1 has to mark an unset entry. The other per-glyph arrays are left as AllocBlock
        // returns them, and the tests expect zeros there.
        for (int i = 0; i < TextGlyphCapacity; ++i) {
            text_->IntervalOverride[i] = -1;
            text_->RubyStart[i] = -1;
        }
        ASSERT_EQ(InitFontObject(&text_->Font), 1);
    }
    // Also called in mid-test by the table loops, always paired with a SetUp. What the text object
    // points to goes first, then its font, and the block last, because the slots, the tags and the
    // font are all reached through it.
    void TearDown() override {
        for (GlyphSlot& slot : text_->RubySlots)
            if (slot.GlyphSprite)
                DestroySprite(&slot.GlyphSprite);
        for (VoiceTag*& tag : text_->VoiceTags) {
            // The sound slot is reached through the tag, so it must be destroyed before the tag's
            // block is freed.
            if (tag && tag->Voice)
                tag->Voice->DestroySlot(&tag->Voice);
            FreeBlock(tag);
            tag = nullptr;
        }
        DestroyFont(&text_->Font);
        FreeBlock(text_);
    }

    // Parses the tag at the start of source; rest_ is what the position stands on afterwards.
    int Parse(const std::string& source, int sideEffects = 1) {
        // The text object keeps a bare pointer into the string, so the source is copied into a
        // member that outlives the call; a temporary argument would leave ParsePosition dangling.
        source_ = source;
        text_->ParsePosition = source_.data();
        // Emptied before the call, so a tag that inserts nothing reads back as "" and not as the
        // previous case's text.
        replacement_[0] = '\0';
        const int result = ParseTextTag(text_, replacement_, &centre_, &middle_, sideEffects);
        const char* end = source_.data() + source_.size();
        // Standing exactly on the end is allowed: that is the terminating zero, and rest_ then
        // becomes "".
        if (text_->ParsePosition < source_.data() || text_->ParsePosition > end)
            ADD_FAILURE() << "position left the text";
        rest_ = text_->ParsePosition;
        return result;
    }

    TextObject* text_ = nullptr;
    std::string source_;
    std::string rest_;
    char replacement_[TagReplacementSize] = {};
    // -7 is neither the 1 of an opening tag nor the 0 of a closing one, so a value still at -7
    // proves the parser left it alone.
    int32_t centre_ = -7;
    int32_t middle_ = -7;
};

struct TagCase {
    const char* source;
    int result;
    const char* rest;
    // A std::function and not a plain function pointer, because the <K> case captures the local
    // icons array. Null means that only the result and the position are checked.
    std::function<void(const TextObject&, int32_t centre, int32_t middle)> check;
};

TEST_F(MarkupTest, SimpleTagsActAtTheCurrentGlyph) {
    Sprite* icons[1] = {nullptr};
    // The <K> case compares WaitIconList with this very array, so the address matters and not the
    // null entry in it.
    WaitIcons.LineWaitIcons = icons;
    const TagCase cases[] = {
        {"<K>abc", 1, "abc",
         [&](const TextObject& t, int32_t, int32_t) {
             EXPECT_EQ(t.ClickWaitState[3], 1);
             EXPECT_EQ(t.WaitIconList[3], icons);
             EXPECT_EQ(t.BacklogLineBreak[3], 1);
         }},
        {"</k>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.ClickWaitState[3], 1); }},
        {"<CENTER>x", 1, "x", [](const TextObject&, int32_t c, int32_t) { EXPECT_EQ(c, 1); }},
        {"</center>x", 1, "x", [](const TextObject&, int32_t c, int32_t) { EXPECT_EQ(c, 0); }},
        {"<MIDDLE>", 1, "", [](const TextObject&, int32_t, int32_t m) { EXPECT_EQ(m, 1); }},
        {"</Middle>", 1, "", [](const TextObject&, int32_t, int32_t m) { EXPECT_EQ(m, 0); }},
        {"<PRE>x", 1, "x", [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.PreMode, 1); }},
        {"</pre>x", 1, "x", [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.PreMode, 0); }},
        {"<WAIT=250>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.ExtraWait[3], 250); }},
        {"<wait = \"40\">x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.ExtraWait[3], 40); }},
        {"<INTERVAL=70>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.IntervalOverride[3], 70); }},
        {"</INTERVAL>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.IntervalOverride[3], 0); }},
        {"</RUBY>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.RubyStart[3], -1); }},
        // Unknown tags do nothing; keywords inside them still act.
        {"<XYZ q=1>rest", 1, "rest",
         [](const TextObject& t, int32_t c, int32_t m) {
             EXPECT_EQ(t.ClickWaitState[3], 0);
             EXPECT_EQ(t.ExtraWait[3], 0);
             EXPECT_EQ(c, -7);
             EXPECT_EQ(m, -7);
         }},
        {"<Br>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.ClickWaitState[3], 0); }},
        {"<BACK>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.ClickWaitState[3], 1); }},
        {"<XWAIT=5>x", 1, "x",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.ExtraWait[3], 5); }},
        // Rejected: no attributes, a missing or non-integer value. The position stands one
        // character after the keyword's start.
        {"<WAIT>x", 0, "AIT>x", nullptr},
        {"<WAIT 5>x", 0, "AIT 5>x", nullptr},
        {"<WAIT=abc>x", 0, "AIT=abc>x", nullptr},
        {"<INTERVAL=1.5>x", 0, "NTERVAL=1.5>x", nullptr},
        {"<FONT>x", 0, "ONT>x", nullptr},
        {"<RUBY>x", 0, "UBY>x", nullptr},
        {"<VALUE>x", 0, "ALUE>x", nullptr},
        {"<VOICE>x", 0, "OICE>x", nullptr},
        // Truncated tags end at the text's end and never step past it.
        {"<", 1, "", nullptr},
        {"<WAIT=10", 1, "",
         [](const TextObject& t, int32_t, int32_t) { EXPECT_EQ(t.ExtraWait[3], 10); }},
        {"<XYZ", 1, "", nullptr},
        {"<\x83", 1, "", nullptr},
        {"<CENT", 1, "", [](const TextObject&, int32_t c, int32_t) { EXPECT_EQ(c, -7); }},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.source);
        // The fixture runs once per test, not once per case. Without a fresh object the
        // ClickWaitState of 1 left by <K> would break the later cases that expect 0. The fixture's
        // own TearDown frees the object of the last case.
        TearDown();
        SetUp();
        // A slot other than 0, so a tag that wrote to the first glyph instead of the current one
        // would fail.
        text_->CurrentGlyph = 3;
        centre_ = middle_ = -7;
        EXPECT_EQ(Parse(c.source), c.result);
        EXPECT_EQ(rest_, c.rest);
        if (c.check)
            c.check(*text_, centre_, middle_);
    }
    // The array lives on this test's stack, so the global must let go of it before the test
    // returns.
    WaitIcons.LineWaitIcons = nullptr;
}

TEST_F(MarkupTest, TrailBytesThatLookLikeLettersOrBracketsAreNotTags) {
    const std::string ga = "\x83\x4B"; // ガ: its trail byte is 'K'
    const std::string o = "\x83\x49";  // オ: 'I'
    const std::string so = "\x83\x5C"; // ソ: '\'
    const std::string bo = "\x83\x7B"; // ボ: '{'
    const std::string ma = "\x83\x7D"; // マ: '}'
    const std::string gt = "\x81\x84"; // ＞ is not '>'
    EXPECT_EQ(Parse("<" + ga + ">x"), 1);
    EXPECT_EQ(rest_, "x");
    // Must be read before the third parse, which sets this same entry to 1 on the same object.
    EXPECT_EQ(text_->ClickWaitState[0], 0);
    EXPECT_EQ(Parse("<" + o + ">x"), 1);
    EXPECT_EQ(text_->Font.LogFont.Italic, 0);
    // If the trail byte of the full-width sign closed the tag, the rest would be "K>x" and no
    // click wait would be set.
    EXPECT_EQ(Parse("<" + so + bo + ma + gt + "K>x"), 1);
    EXPECT_EQ(rest_, "x");
    EXPECT_EQ(text_->ClickWaitState[0], 1) << "the real K before '>' still acts";
}

TEST_F(MarkupTest, StyleTagsRemakeTheFont) {
    struct StyleCase {
        const char* source;
        uint8_t LogicalFont::*field;
        uint8_t value;
    };
    // The cases share one font, and each closing tag follows its opening one, so the 0 it expects
    // is a change from 1 and not the starting value.
    const StyleCase cases[] = {
        {"<I>", &LogicalFont::Italic, 1},    {"</I>", &LogicalFont::Italic, 0},
        {"<u>", &LogicalFont::Underline, 1}, {"</U>", &LogicalFont::Underline, 0},
        {"<S>", &LogicalFont::StrikeOut, 1}, {"</s>", &LogicalFont::StrikeOut, 0},
    };
    for (const StyleCase& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Parse(c.source), 1);
        EXPECT_EQ(rest_, "");
        EXPECT_EQ(text_->Font.LogFont.*c.field, c.value);
        // The remade font may reuse the old one's address, so only its selection is checked.
        EXPECT_NE(text_->Font.Font, nullptr);
        EXPECT_EQ(plat::SelectedFont(WindowState.GameDc), text_->Font.Font);
    }
}

TEST_F(MarkupTest, FontAttributesActInOrderAndTheClosingTagRestoresTheSettings) {
    EXPECT_EQ(Parse("<FONT INCOLOR=#FF0000 OUTCOLOR=#00FF00>x"), 1);
    EXPECT_EQ(rest_, "x");
    EXPECT_EQ(text_->Font.TextColour, 0xFF0000u);
    EXPECT_EQ(text_->Font.OutlineColour, 0x00FF00u);

    EXPECT_EQ(Parse("<font size=24>x"), 1);
    EXPECT_EQ(text_->Font.LogFont.Height, 24);
    plat::TextMetrics tm = {};
    // Reads the font selected into the device context, so it shows that the remade font is in use
    // and not merely that LogFont was edited.
    ASSERT_EQ(plat::GetTextMetrics(WindowState.GameDc, &tm), 1);
    EXPECT_EQ(tm.Height, 24);

    const std::string mincho = Sjis("ＭＳ 明朝");
    // The face name holds a space, which the quotes keep inside the value; the comma after them
    // separates the attributes.
    EXPECT_EQ(Parse("<FONT FACE=\"" + mincho + "\", SIZE=20>x"), 1);
    EXPECT_STREQ(text_->Font.LogFont.FaceName, mincho.c_str());
    EXPECT_EQ(text_->Font.LogFont.Height, 20);

    // A bad SIZE keeps what came before it and ignores what follows.
    EXPECT_EQ(Parse("<FONT INCOLOR=#112233 SIZE=big OUTCOLOR=#445566>x"), 0);
    EXPECT_EQ(rest_, "ONT INCOLOR=#112233 SIZE=big OUTCOLOR=#445566>x");
    EXPECT_EQ(text_->Font.TextColour, 0x112233u);
    // Still the colour of the first tag in this test: OUTCOLOR=#445566 stands after the bad SIZE
    // and is not reached.
    EXPECT_EQ(text_->Font.OutlineColour, 0x00FF00u);
    EXPECT_EQ(Parse("<FONT SIZE>x"), 0);

    // The tags before have changed the face and both colours, so these checks see real restoring,
    // back to the settings that SetUp put in place.
    EXPECT_EQ(Parse("</FONT>x"), 1);
    EXPECT_EQ(rest_, "x");
    EXPECT_EQ(text_->Font.LogFont.Height, 16);
    EXPECT_EQ(text_->Font.TextColour, 0xFFFFFFu);
    EXPECT_EQ(text_->Font.OutlineColour, 0u);
    EXPECT_STREQ(text_->Font.LogFont.FaceName, DefaultFontFace);
    EXPECT_EQ(plat::SelectedFont(WindowState.GameDc), text_->Font.Font);
}

TEST_F(MarkupTest, RubyMakesGlyphsForTheFollowingBaseCharacters) {
    text_->CurrentGlyph = 5;
    const std::string kana = Sjis("かな");
    const std::string base = Sjis("漢字");
    ASSERT_EQ(Parse("<RUBY='" + kana + "'>" + base + "</ruby>x"), 1);
    EXPECT_EQ(rest_, base + "</ruby>x");
    EXPECT_EQ(text_->RubyStart[5], 0);
    EXPECT_EQ(text_->RubyCount[5], 2);
    // Counted in characters, not bytes: the two kanji take four bytes.
    EXPECT_EQ(text_->RubyBaseLength[5], 2);
    // A two-byte code is packed lead byte first: 0x82 and 0xA9 give 0x82A9.
    EXPECT_EQ(text_->RubySlots[0].Code, 0x82A9); // か
    EXPECT_EQ(text_->RubySlots[1].Code, 0x82C8); // な
    ASSERT_NE(text_->RubySlots[0].GlyphSprite, nullptr);
    ASSERT_NE(text_->RubySlots[1].GlyphSprite, nullptr);
    EXPECT_GT(text_->RubySlots[0].AdvanceX, 0);
    // Drawn at the ruby height (10 without a ruby rate), then back to the text's height.
    EXPECT_EQ(text_->RubySlots[0].TextHeight, 10);
    EXPECT_EQ(text_->Font.LogFont.Height, 16);

    // A second ruby starts at the first free slot; a space ends the value; tags count as
    // characters of the base up to the closing tag or the text's end.
    text_->CurrentGlyph = 9;
    ASSERT_EQ(Parse("<RUBY=\"ab cd\">x<K>y"), 1);
    // RubyStart indexes RubySlots, which all rubies of the text share. The first ruby took slots 0
    // and 1, so 'a' goes to 2 and 'b' to 3; "cd" is dropped after the space.
    EXPECT_EQ(text_->RubyStart[9], 2);
    EXPECT_EQ(text_->RubyCount[9], 2);
    EXPECT_EQ(text_->RubySlots[3].Code, 'b');
    // x is 1, <K> is 3 and y is 1, which makes 5. With no closing tag the base runs to the end of
    // the text.
    EXPECT_EQ(text_->RubyBaseLength[9], 5);
}

TEST_F(MarkupTest, RubyValuesDropQuotesAndBackslashesUnlessEscaped) {
    struct RubyCase {
        const char* source;
        std::vector<int32_t> codes;
    };
    // An unescaped quote is dropped wherever it stands, without ending the value, while a comma
    // does end it. In the last case, taking the trail byte 0x5C for an escape would keep the quote
    // and give two codes instead of one.
    const RubyCase cases[] = {
        {"<RUBY=a\\'b>", {'a', '\'', 'b'}},
        {"<RUBY=\"a\"b\">", {'a', 'b'}},
        {"<RUBY=a\\\\b>", {'a', '\\', 'b'}},
        {"<RUBY='x,y'>", {'x'}},
        // Trail bytes 0x5C, 0x7B, 0x7D stay inside their characters.
        {"<RUBY=\x83\x5C\x83\x7B\x83\x7D>", {0x835C, 0x837B, 0x837D}},
        {"<RUBY=\x83\x5C'>", {0x835C}},
    };
    for (const RubyCase& c : cases) {
        SCOPED_TRACE(c.source);
        TearDown();
        SetUp();
        ASSERT_EQ(Parse(c.source), 1);
        ASSERT_EQ(text_->RubyCount[0], static_cast<int32_t>(c.codes.size()));
        for (size_t i = 0; i < c.codes.size(); ++i)
            EXPECT_EQ(text_->RubySlots[i].Code, c.codes[i]);
    }
}

TEST_F(MarkupTest, MeasuringMakesNoRubyGlyphs) {
    // With side effects off the tag is still consumed, so the position moves on, but no slot is
    // filled and RubyStart keeps its -1. A tag without a value is rejected all the same.
    ASSERT_EQ(Parse("<RUBY='ab'>xy</RUBY>", 0), 1);
    EXPECT_EQ(rest_, "xy</RUBY>");
    EXPECT_EQ(text_->RubySlots[0].GlyphSprite, nullptr);
    EXPECT_EQ(text_->RubyStart[0], -1);
    EXPECT_EQ(Parse("<RUBY>", 0), 0);
}

TEST_F(MarkupTest, ValueInsertsAVariablesTextOrNumber) {
    ASSERT_EQ(SetTextVariable("$markup_name", Sjis("太郎").c_str()), 1);
    ASSERT_EQ(SetNumberVariable("$markup_count", 3.7), 1);
    ASSERT_EQ(SetNumberVariable("$markup_minus", -2.5), 1);
    struct ValueCase {
        const char* source;
        // Owns its text because Sjis returns a temporary; a bare pointer into it would dangle once
        // the table is built.
        std::string inserted;
    };
    // Numbers are cut towards zero: 3.7 gives 3, and -2.5 gives -2 where rounding down would give
    // -3. A tag without NAME succeeds and inserts nothing, unlike the empty NAME= below, which is
    // rejected.
    const ValueCase cases[] = {
        {"<VALUE NAME=$markup_name>", Sjis("太郎")},
        {"<value name=\"$markup_count\">", "3"},
        {"<VALUE NAME=$markup_minus>", "-2"},
        {"<VALUE NAME=$markup_never_set>", "0"},
        {"<VALUE TYPE=x>", ""},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.source);
        ASSERT_EQ(Parse(std::string(c.source) + "z"), 1);
        EXPECT_EQ(rest_, "z");
        EXPECT_EQ(std::string(replacement_), c.inserted);
    }
    EXPECT_NE(FindVariable("$markup_never_set"), nullptr) << "a missing variable is created";
    EXPECT_EQ(Parse("<VALUE NAME=>"), 0);
}

TEST_F(MarkupTest, VoiceWithoutASoundLeavesNoTagAndSwallowsTheLineEnd) {
    struct VoiceCase {
        const char* source;
        int result;
        const char* rest;
    };
    // At most two line-end characters go with the tag: "\r\n" and "\n\n" vanish whole, while the
    // third "\n" of a row stays in the text.
    const VoiceCase cases[] = {
        {"<VOICE NAME=abc SRC=missing.ogg>\r\nX", 1, "X"},
        {"<VOICE NAME=\"a\",SRC=\"missing.ogg\">\nX", 1, "X"},
        {"<VOICE NAME=a>\n\nX", 1, "X"},
        {"<VOICE NAME=a>\n\n\nX", 1, "\nX"},
        {"<VOICE NAME=a>X", 1, "X"},
        {"<VOICE MODE=ON>X", 0, "OICE MODE=ON>X"},
        {"<VOICE NAME>X", 0, "OICE NAME>X"},
    };
    for (const VoiceCase& c : cases) {
        SCOPED_TRACE(c.source);
        text_->CurrentGlyph = 2;
        EXPECT_EQ(Parse(c.source), c.result);
        EXPECT_EQ(rest_, c.rest);
        EXPECT_EQ(text_->VoiceTags[2], nullptr);
        EXPECT_EQ(text_->CurrentGlyph, 2);
    }
    // Measuring reads no attributes at all.
    EXPECT_EQ(Parse("<VOICE MODE=ON>\nX", 0), 1);
    // The same MODE=ON tag is rejected above with side effects on. Here it passes, and its line
    // end is still swallowed.
    EXPECT_EQ(rest_, "X");
}

TEST_F(MarkupTest, PerGlyphTagsPastTheLastSlotWriteNothing) {
    // One past the last valid index. WAIT, INTERVAL and K still count as parsed here, but RUBY
    // reports 0.
    text_->CurrentGlyph = TextGlyphCapacity;
    EXPECT_EQ(Parse("<K><WAIT=5>"), 1);
    EXPECT_EQ(Parse("<WAIT=5>"), 1);
    EXPECT_EQ(Parse("<INTERVAL=5>"), 1);
    EXPECT_EQ(Parse("</INTERVAL>"), 1);
    EXPECT_EQ(Parse("<RUBY=a>"), 0);
    text_->CurrentGlyph = -1;
    EXPECT_EQ(Parse("<K>"), 1);
    EXPECT_EQ(Parse("<WAIT=5>"), 1);
}

TEST_F(MarkupTest, LongAttributeTextsAreCutAt511Bytes) {
    // The value has 601 digits, so the cut falls inside it. The position must still clear the
    // whole tag, not just the part that was kept.
    std::string source = "<WAIT=1" + std::string(600, '0') + ">x";
    EXPECT_EQ(Parse(source), 1);
    EXPECT_EQ(rest_, "x");
    std::string face = "<FONT FACE=\"" + std::string(700, 'q') + "\">x";
    EXPECT_EQ(Parse(face), 1);
    // Two limits apply: the cut at 511 bytes also loses the closing quote, and the face name then
    // keeps 31 characters plus its terminating zero.
    EXPECT_EQ(std::strlen(text_->Font.LogFont.FaceName), 31u);
}

} // namespace
