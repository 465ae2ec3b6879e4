// A round started by CreateSystem in a loaded context: the laid-out typing text becomes a text
// node at its parent's origin, the effect nodes are named from formats with one integer
// conversion, texts of 128 glyphs or more are refused, and the reveal of the node hands every
// frame to the matcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/locks.h"
#include "core/system_settings.h"
#include "core/window_procs.h"
#include "scenegraph/node_commands.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/text/script_text_support.h"
#include "tests/text/text_layout_support.h"
#include "tests/typing/typing_support.h"
#include "text/glyph_cache.h"
#include "text/text_node.h"
#include "text/text_reveal.h"
#include "typing/typing_game.h"
#include "typing/typing_round.h"
#include "typing/typing_table.h"
#include "typing/typing_variables.h"

namespace q2 {
namespace {

using text_test::Sjis;

constexpr char StartStatement[] = "CreateSystem(\"typing\", 5, \"TYPING\");";

std::string Repeat(const std::string& unit, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += unit;
    return s;
}

class TypingRoundStart : public text_test::ScriptTextTest {
  protected:
    void SetUp() override {
        ClearLocalVariables();
        ClearGlobalVariables();
        SetWindowMode(WindowModeGame);
        LoadScript("typing-round-start", "// fixture\r\nchapter main\r\n{\r\n}\r\n");
    }
    void TearDown() override {
        ScriptTextTest::TearDown();
        SetWindowMode(WindowModeGame);
    }
    void Start(const std::string& utf8Text) {
        ASSERT_EQ(SetTextVariable(TypingStringName, Sjis(utf8Text.c_str()).c_str()), 1);
        const char* cursor = StartStatement;
        ASSERT_EQ(DispatchKeywordOnly(block_, context_, &cursor), 1);
    }
    SceneNode* TypingNode() { return Node("typing"); }
};

TEST_F(TypingRoundStart, TheTypingTextNodeSitsAtItsParentsOriginAndTheMatcherIsInstalled) {
    Start("さくら");
    SceneNode* node = TypingNode();
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->TextObject, nullptr);
    // No position is given: the node sits at (0, 0) of its parent.
    EXPECT_EQ(node->X, 0);
    EXPECT_EQ(node->Y, 0);
    EXPECT_EQ(node->ZOrder, 5);
    EXPECT_EQ(node->TextObject->TextUpdateSlot, TypingUpdate);
    EXPECT_EQ(node->TextObject->TextDestroySlot, DestroyTypingText);
    EXPECT_EQ(node->TextObject->OwningContext, context_->Id);
    // The default width of the typing surface.
    EXPECT_EQ(node->Sprite->Picture->width, 800);
    EXPECT_EQ(TypingVariableInt(TypingEnableName), 1);
    EXPECT_EQ(CurrentGameWindowProc(), TypingWindowProc);
    const TypingRound& round = EngineTypingRound();
    EXPECT_EQ(round.TextLength, 3);
    EXPECT_EQ(round.CurrentGlyph, 0);
    EXPECT_EQ(round.CurrentEntry, -1);
    EXPECT_EQ(round.Text, node->TextObject);

    // Deleting the node mid-round frees the text; the end of the round asks for the game
    // procedure back, which the window procedure carries out.
    EXPECT_EQ(DeleteNodes("typing", context_->Id), 1);
    EXPECT_EQ(CarryOutTypingSwitchBack(), 1);
    EXPECT_EQ(CurrentGameWindowProc(), GameWindowProc);
}

// A text wider than the surface wraps there, and the surface is tall enough for every line.
// A load ends by giving the window the game procedure; a round the restore made again takes the
// typing procedure back, and without a round nothing changes.
TEST_F(TypingRoundStart, AfterALoadARunningRoundGetsItsProcedureBack) {
    EXPECT_EQ(ReinstallTypingProcedure(), 0);
    EXPECT_NE(CurrentGameWindowProc(), TypingWindowProc);
    Start("さくら");
    SetWindowMode(WindowModeGame);
    ASSERT_NE(CurrentGameWindowProc(), TypingWindowProc);
    EXPECT_EQ(ReinstallTypingProcedure(), 1);
    EXPECT_EQ(CurrentGameWindowProc(), TypingWindowProc);
}

TEST_F(TypingRoundStart, TheTextWidthVariableSetsTheSurfaceWidthAndTheTextWrapsThere) {
    SetNumberVariable(TypingTextWidthName, 300.7);
    Start(Repeat("あ", 40));
    SceneNode* node = TypingNode();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Sprite->Picture->width, 300);
    EXPECT_EQ(EngineTypingRound().TextLength, 40);
    const GlyphSlot* glyphs = node->TextObject->Glyphs;
    const Sprite* last = glyphs[39].GlyphSprite;
    ASSERT_NE(last, nullptr);
    // 40 glyphs of 16 pixels need more than two lines of 300.
    EXPECT_GE(last->Y, glyphs[0].GlyphSprite->Y + 2 * 16);
    EXPECT_LE(last->X + last->Picture->width, 300);
    EXPECT_LE(last->Y + last->Picture->height, node->Sprite->Picture->height);
}

TEST_F(TypingRoundStart, EffectNodeNamesComeOnlyFromFormatsWithOneIntegerConversion) {
    struct Case {
        const char* format;
        std::vector<std::string> names; // glyphs 0, 1, 2
    };
    const Case cases[] = {
        {"good%d", {"good0", "good1", "good2"}},
        {"g%02d", {"g00", "g01", "g02"}},
        {"g%x", {"g0", "g1", "g2"}},
        {"100%%g%d", {"100%g0", "100%g1", "100%g2"}},
        {"g%d%d", {"", "", ""}},
        {"g%s", {"", "", ""}},
        {"g%n", {"", "", ""}},
        {"g", {"", "", ""}},
        {"", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        SetTextVariable(TypingEffectGoodName, c.format);
        SetTextVariable(TypingEffectBadName, "bad%d");
        Start("さくら");
        ASSERT_NE(TypingNode(), nullptr);
        const TypingRound& round = EngineTypingRound();
        for (int g = 0; g < 3; ++g) {
            EXPECT_EQ(std::string(round.GoodEffectNames[g]), c.names[g]) << g;
            EXPECT_EQ(std::string(round.BadEffectNames[g]), "bad" + std::to_string(g)) << g;
        }
        DeleteNodes("typing", context_->Id);
    }
}

TEST_F(TypingRoundStart, TextsOf128GlyphsOrMoreAreRefused) {
    struct Case {
        int glyphs;
        bool starts;
    };
    for (Case c : {Case{127, true}, Case{128, false}, Case{200, false}, Case{0, false}}) {
        SCOPED_TRACE(c.glyphs);
        SetWindowMode(WindowModeGame);
        SetNumberVariable(TypingEnableName, 7);
        Start(Repeat("あ", c.glyphs));
        SceneNode* node = TypingNode();
        EXPECT_EQ(node != nullptr, c.starts);
        if (c.starts) {
            EXPECT_EQ(TypingVariableInt(TypingEnableName), 1);
            EXPECT_EQ(EngineTypingRound().TextLength, c.glyphs);
            EXPECT_EQ(CurrentGameWindowProc(), TypingWindowProc);
            DeleteNodes("typing", context_->Id);
        } else {
            // A refused round leaves the script's view untouched and the game procedure on.
            EXPECT_EQ(TypingVariableInt(TypingEnableName), 7);
            EXPECT_EQ(CurrentGameWindowProc(), GameWindowProc);
        }
    }
}

// The frames run with SceneLock held, as the render thread runs them; built with the lock-order
// check, a frame that took WindowLock for the switch back would abort the test.
TEST_F(TypingRoundStart, TheNodesRevealRunsTheMatcherEachFrameAndEndsTheRoundWithoutWindowLock) {
    auto table = typing_test::Sorted({"sa,さ", "ku,く", "ra,ら"});
    EngineTypingTable() = *table;
    Start("さくら");
    SceneNode* node = TypingNode();
    ASSERT_NE(node, nullptr);
    const std::string keys = "sakura";
    for (size_t k = 0; k < keys.size(); ++k) {
        TypingKeyInput(static_cast<uint8_t>(keys[k]));
        LockScene();
        AdvanceText(node);
        UnlockScene();
        EXPECT_EQ(TypingVariableInt(TypingCountCorrectName), int(k) + 1) << k;
    }
    EXPECT_EQ(TypingVariableInt(TypingCountName), 6);
    EXPECT_EQ(TypingVariableInt(TypingCountMissName), 0);
    EXPECT_EQ(TypingVariableInt(TypingEnableName), 0);
    EXPECT_EQ(CarryOutTypingSwitchBack(), 1);
    EXPECT_EQ(CurrentGameWindowProc(), GameWindowProc);
}

#ifdef Q2_LOCK_ORDER_CHECK
// The check the frames above pass: the game procedure switched in with SceneLock held aborts.
TEST_F(TypingRoundStart, TheWindowSwitchInsideSceneLockIsCaught) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // The child ends in an abort that runs no destructor: its folder goes first.
            folderGuard_.Remove();
            LockScene();
            SetWindowMode(WindowModeGame);
        },
        "lock order violation");
}
#endif

} // namespace
} // namespace q2
