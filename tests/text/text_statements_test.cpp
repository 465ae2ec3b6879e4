// The font and interval statements through the dispatcher, the bridge rows that set the text
// interval and the last text, and the last-text keeper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/engine.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "platform/sync.h"
#include "scripting/save_slots.h"
#include "scripting/script_context.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"
#include "tests/text/text_support.h"
#include "text/text_settings.h"

namespace {

using namespace q2;
using text_test::Sjis;

// Runs each statement through the real dispatcher against a zeroed script block and context, then
// checks the engine's global settings. Those globals outlive a test, so SetUp puts them back to
// known values before each one. A test either passes statement text to Run or sets a variable and
// calls ApplySystemVariable, and reads the result from TextConfig, Settings or LastText.
class TextStatements : public testing::Test {
  protected:
    void SetUp() override {
        ResetCoreRecord();
        InitThreadsAndLocks();
        InitEngineEvents();
        Core.EngineState = StateRunning;
        ClearGlobalVariables();
        ClearLocalVariables();
        // The cast to void pointer tells the compiler that clearing a class object bytewise is
        // meant. The fields set below must come after it, or they would be wiped.
        std::memset(static_cast<void*>(&block_), 0, sizeof block_);
        block_.InUse = 1;
        block_.State = BlockRunning;
        block_.RunMode = RunModeNormal;
        block_.Kind = BlockKindChapter;
        block_.ProcessThread = -1;
        block_.Event = plat::CreateEvent(0);
        std::memset(static_cast<void*>(&context_), 0, sizeof context_);
        context_.Running = 1;
        TextConfig.TextInterval = 30;
        SetFontSettings("before", 16, 0xFFFFFF, 0, 400, 0);
    }
    void TearDown() override { plat::CloseHandle(block_.Event); }

    // Runs the statement text; returns what follows it.
    std::string Run(const std::string& text) {
        // The cursor points into the caller's string, so the rest is copied into the returned
        // string while that text still lives.
        const char* cursor = text.c_str();
        EXPECT_EQ(DispatchKeywordOnly(&block_, &context_, &cursor), 1) << text;
        return cursor;
    }

    // Reads the keeper the way a script would, through the system variable. The buffer starts
    // zeroed and is far larger than the 121 bytes the keeper can reach in these tests.
    static std::string LastText() {
        char text[512] = {};
        GetVariableText("$SYSTEM_last_text", text, sizeof text);
        return text;
    }

    ScriptBlock block_;
    ScriptContext context_;
};

TEST_F(TextStatements, SetBaseTextIntervalTakesIntegersWithTrailingBlanks) {
    struct Case {
        const char* statement;
        int32_t interval; // afterwards, starting from 30
    };
    // Zero is the lowest value taken: -5 is refused and leaves 30, while 0 is stored. Blanks
    // before the closing bracket do no harm, but a fraction, a word or an empty argument changes
    // nothing.
    const Case cases[] = {
        {"SetBaseTextInterval(20  );", 20}, {"SetBaseTextInterval(20);", 20},
        {"SetBaseTextInterval(-5);", 30},   {"SetBaseTextInterval(1.5);", 30},
        {"SetBaseTextInterval(abc);", 30},  {"SetBaseTextInterval();", 30},
        {"SetBaseTextInterval(0);", 0},
    };
    for (const Case& c : cases) {
        // Set again for each case, so that a refused statement shows as 30 and not as the result
        // of the case before.
        TextConfig.TextInterval = 30;
        // The word after the semicolon shows that the cursor stops right behind the statement, for
        // refused statements as well.
        EXPECT_EQ(Run(std::string(c.statement) + "next"), "next") << c.statement;
        EXPECT_EQ(TextConfig.TextInterval.load(), c.interval) << c.statement;
    }
    // The last case stored 0, and reading the system variable must give that live value.
    double number = 0;
    ASSERT_EQ(GetVariableNumber("$SYSTEM_text_interval", &number), 1);
    EXPECT_EQ(number, 0);
}

TEST_F(TextStatements, SetFontChecksColoursAndSizeAndReadsWeightAndStyleWords) {
    struct Case {
        const char* statement;
        bool taken;
        int32_t size, colour, weight, style;
    };
    // The words count in either case, as BOLD and semibold show, and an unknown style word such as
    // LEFTX gives style 0. With weight and style left out the result is 400 and 0.
    const Case cases[] = {
        {"SetFont(\"Face\", 24, #FF0000, #000080, BOLD, AROUND);", true, 24, 0xFF0000, 700,
         0x1111},
        {"SetFont(Face, 20, #FFFFFF, #000000, semibold, leftdown);", true, 20, 0xFFFFFF, 600,
         0x101},
        // A weight that is neither a word nor an integer gives 400; an integer its value.
        {"SetFont(Face, 20, #FFFFFF, #000000, W5, UP);", true, 20, 0xFFFFFF, 400, 0x1000},
        {"SetFont(Face, 20, #FFFFFF, #000000, 350, LEFTX);", true, 20, 0xFFFFFF, 350, 0},
        {"SetFont(Face, 20, #FFFFFF, #000000);", true, 20, 0xFFFFFF, 400, 0},
        // A size that is not an integer text or a colour that does not parse: nothing.
        {"SetFont(Face, 2x, #FFFFFF, #000000, BOLD, UP);", false, 0, 0, 0, 0},
        {"SetFont(Face, 1.5, #FFFFFF, #000000, BOLD, UP);", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // This colour is in none of the cases, so a statement that failed to set its colour cannot
        // pass by chance.
        SetFontSettings("before", 16, 0x123456, 0, 400, 0);
        EXPECT_EQ(Run(std::string(c.statement) + "x"), "x") << c.statement;
        // The numbers of a refused case are placeholders and are not compared. Face and size must
        // still be the ones set just above.
        if (!c.taken) {
            EXPECT_STREQ(Settings.FontFace, "before") << c.statement;
            EXPECT_EQ(Settings.FontSize, 16) << c.statement;
            continue;
        }
        EXPECT_STREQ(Settings.FontFace, "Face") << c.statement;
        EXPECT_EQ(Settings.FontSize, c.size) << c.statement;
        EXPECT_EQ(Settings.FontColour, c.colour) << c.statement;
        EXPECT_EQ(Settings.FontWeight, c.weight) << c.statement;
        EXPECT_EQ(Settings.FontStyle, c.style) << c.statement;
    }
}

TEST_F(TextStatements, BridgeRowsSetTheIntervalAndTheLastText) {
    SetNumberVariable("$SYSTEM_text_interval", 45);
    ApplySystemVariable("$SYSTEM_text_interval");
    EXPECT_EQ(TextConfig.TextInterval.load(), 45);
    // The variable itself may be given -3, but applying it must leave the interval at 45.
    SetNumberVariable("$SYSTEM_text_interval", -3);
    ApplySystemVariable("$SYSTEM_text_interval");
    EXPECT_EQ(TextConfig.TextInterval.load(), 45);
    const std::string text = Sjis("こんにちは、abc");
    SetTextVariable("$SYSTEM_last_text", text.c_str());
    ApplySystemVariable("$SYSTEM_last_text");
    EXPECT_EQ(LastText(), text);
}

TEST_F(TextStatements, TheLastTextKeeperHoldsAbout120BytesAndIgnoresSystemScreens) {
    EXPECT_EQ(AppendLastText(0), 1);
    EXPECT_EQ(LastText(), "");
    // Codes are appended one at a time: a single byte for ASCII, and a double-byte code as its two
    // Shift-JIS bytes.
    for (char c : std::string("ab"))
        AppendLastText(c);
    AppendLastText(0x82A0); // あ
    EXPECT_EQ(LastText(), "ab" + Sjis("あ"));
    // Characters are taken while fewer than 120 bytes are held: a double-byte one may end at 121.
    AppendLastText(0);
    // 119 bytes are still under 120, so the next kana is taken and ends at 121. The y after it
    // then finds the keeper full and is dropped.
    for (int i = 0; i < 119; ++i)
        AppendLastText('x');
    AppendLastText(0x82A0);
    AppendLastText('y');
    EXPECT_EQ(LastText(), std::string(119, 'x') + Sjis("あ"));
    // A system screen leaves the keeper alone.
    Core.EngineState = StateSystemScreen;
    AppendLastText(0);
    EXPECT_EQ(LastText(), std::string(119, 'x') + Sjis("あ"));
    // Back in the running state the same call with 0 empties the text, so it was the state that
    // held it before.
    Core.EngineState = StateRunning;
    AppendLastText(0);
    EXPECT_EQ(LastText(), "");
}

} // namespace
