// CreateEffect and DrawEffect run in a loaded context over the real node tree, then one frame
// composed into a stand-in back buffer: the nodes they make or change, the pictures drawn, and
// the statements that must do nothing.
#include <gtest/gtest.h>

#include <string>

#include "graphics/effect_states.h"
#include "graphics/effects.h"
#include "scenegraph/timed_actions.h"
#include "tests/scripting/node_statement_fixture.h"

namespace q2 {
namespace {

// The tests share one empty chapter, and the base fixture deletes the nodes after each, so an
// effect left running by one test cannot reach the next.
class EffectStatements : public test::NodeStatementTest {
  protected:
    void SetUp() override { LoadContext("effect-stmt"); }
};

TEST_F(EffectStatements, AMonochromeNodeShowsTheSceneBehindItInGrey) {
    Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #FF0000);");
    Run("CreateEffect(\"grey\", 5, 100, 50, 200, 100, \"Monochrome\");");
    SceneNode* node = Node("grey");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->Sprite, nullptr);
    EXPECT_EQ(node->NodeSlots.DrawRoutine, DrawMonochromeFilter);
    EXPECT_EQ(node->NodeSlots.ActivateHook, ActivateNode);
    EXPECT_STREQ(node->CreatorStatement, "CreateEffect(\"grey\",5,100,50,200,100,\"Monochrome\");");
    Frame();
    // Worked out: 255 x 28 = 7140, and 7140 >> 8 = 27 = 0x1B, the same in all three bytes.
    EXPECT_EQ(buffer_.At(150, 80), 0x1B1B1Bu) << "red's grey level is 255 x 28 >> 8";
    EXPECT_EQ(buffer_.At(100, 50), 0x1B1B1Bu);
    // The node covers columns 100 to 299 and rows 50 to 149, so this is its last pixel; the pixels
    // checked after it lie outside and keep the plain red.
    EXPECT_EQ(buffer_.At(299, 149), 0x1B1B1Bu);
    EXPECT_EQ(buffer_.At(99, 80), 0xFF0000u);
    EXPECT_EQ(buffer_.At(150, 49), 0xFF0000u);
    EXPECT_EQ(buffer_.At(320, 80), 0xFF0000u);
}

TEST_F(EffectStatements, CreateEffectMakesNothingForBadSizesOrAnEffectThatDoesNotStart) {
    // The cases in turn: a width with a letter in it, an empty height, an effect name that is
    // unknown, a known name in the wrong case, a zero width, and a position word that does not
    // exist.
    const char* statements[] = {
        "CreateEffect(\"a\", 1, 0, 0, 20x, 20, \"Rain\");",
        "CreateEffect(\"b\", 1, 0, 0, 20, , \"Rain\");",
        "CreateEffect(\"c\", 1, 0, 0, 20, 20, \"Storm\");",
        "CreateEffect(\"d\", 1, 0, 0, 20, 20, \"rain\");",
        "CreateEffect(\"e\", 1, 0, 0, 0, 20, \"Sepia\");",
        "CreateEffect(\"f\", 1, NOWHERE, 0, 20, 20, \"Rain\");",
    };
    for (const char* statement : statements) {
        Run(statement);
        // The text before the name, CreateEffect(" , is 14 characters long, so index 14 is the
        // node's name. A case added here must keep a name of one letter.
        const char name[2] = {statement[14], 0};
        EXPECT_EQ(Node(name), nullptr) << statement;
    }
}

TEST_F(EffectStatements, CreateEffectGivesRainItsSurfaceAtTheNodesPlace) {
    Run("CreateEffect(\"rain\", 3, 40, 30, 160, 120, \"Rain falls\");");
    SceneNode* node = Node("rain");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->Sprite, nullptr);
    // The statement said "Rain falls", yet the node carries the effect's own name: words after it
    // do not stop the effect from being found.
    EXPECT_STREQ(node->EffectName, "Rain");
    EXPECT_EQ(node->EffectUpdate, UpdateRainEffect);
    EXPECT_EQ(node->Sprite->X, 40);
    EXPECT_EQ(node->Sprite->Y, 30);
    EXPECT_EQ(node->Sprite->Picture->original_width, 160);
    EXPECT_EQ(node->Sprite->Picture->original_height, 120);
    EXPECT_EQ(node->ZOrder, 3);
    // Nothing is checked after this frame; it is drawn so that the rain's update and drawing run
    // once on the new surface.
    Frame();
}

TEST_F(EffectStatements, DrawEffectStartsAnEffectOnEveryMatchingNode) {
    Run("CreateColor(\"box1\", 1, 0, 0, 100, 60, #00FF00);");
    Run("CreateColor(\"box2\", 1, 200, 0, 100, 60, #0000FF);");
    Run("CreateColor(\"other\", 1, 400, 0, 100, 60, #0000FF);");
    Run("DrawEffect(\"box*\", 500, \"Mosaic\", 0, 1000, NULL);");
    for (const char* name : {"box1", "box2"}) {
        SceneNode* node = Node(name);
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->EffectName, "Mosaic") << name;
        ASSERT_NE(node->EffectState, nullptr);
        // static_cast checks nothing at run time, so reading the state as a MosaicState relies on
        // the effect being Mosaic, which the name check above covers.
        const auto* s = static_cast<const MosaicState*>(node->EffectState);
        EXPECT_EQ(s->Timing.Duration, 500);
        // 500 ms in 30 frames is 60 frames a second.
        EXPECT_EQ(s->Timing.FrameCount, 30);
        EXPECT_EQ(s->EndBlock, 6);
    }
    EXPECT_EQ(Node("other")->EffectState, nullptr);
    Frame();
}

TEST_F(EffectStatements, DrawEffectWithAValueOutsideTheScaleEndsTheRunningEffect) {
    Run("CreateColor(\"box\", 1, 0, 0, 100, 60, #00FF00);");
    Run("DrawEffect(\"box\", 500, \"LowWave\", 0, 1000, NULL);");
    ASSERT_NE(Node("box")->EffectState, nullptr);
    // 1001 is one past the top of the scale of 0 to 1000. The statement starts nothing, but it
    // still ends the LowWave that was running.
    Run("DrawEffect(\"box\", 500, \"LowWave\", 1001, 0, NULL);");
    EXPECT_EQ(Node("box")->EffectState, nullptr);
    // No effect runs by now, so this shows that a value below the scale starts none.
    Run("DrawEffect(\"box\", 500, \"Split\", -1, 0, NULL);");
    EXPECT_EQ(Node("box")->EffectState, nullptr);
    // The node is back on the ordinary sprite drawing and not left with an effect's routine.
    EXPECT_EQ(Node("box")->NodeSlots.DrawRoutine, DrawSpriteByOpacity);
}

TEST_F(EffectStatements, DeletingANodeEndsItsEffect) {
    // What the effects hold would be reported by the leak check at exit.
    Run("CreateColor(\"box\", 1, 0, 0, 120, 60, #00FF00);");
    Run("DrawEffect(\"box\", 500, \"Ripple\", 0, 1000, NULL);");
    Run("CreateEffect(\"drops\", 1, 0, 0, 200, 100, \"Drop\");");
    Run("CreateColor(\"tiles\", 1, 0, 100, 128, 64, #0000FF);");
    Run("DrawEffect(\"tiles\", 500, \"TurnOver\", 0, 1000, NULL);");
    // Without a running effect on each of the three nodes the deletions below would prove nothing.
    ASSERT_NE(Node("box")->EffectState, nullptr);
    ASSERT_NE(Node("drops")->EffectState, nullptr);
    ASSERT_NE(Node("tiles")->EffectState, nullptr);
    // One frame lets the effects work before their nodes go, so whatever they take up while
    // drawing has to be given back too.
    Frame();
    EXPECT_EQ(DeleteNodes("box", context_->Id), 1);
    EXPECT_EQ(DeleteNodes("drops", context_->Id), 1);
    EXPECT_EQ(DeleteNodes("tiles", context_->Id), 1);
    EXPECT_EQ(Node("box"), nullptr);
}

} // namespace
} // namespace q2
