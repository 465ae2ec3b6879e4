// DrawTransition and SetBlur run as statements in a loaded context over the real node tree: a
// rule picture in the script's folder wipes a red picture in over a blue one, checked by pixel
// classes half way and at the end.
#include <gtest/gtest.h>

#include <vector>

#include "scenegraph/action_wait.h"
#include "scenegraph/transition_channel.h"
#include "tests/scenegraph/rule_images.h"
#include "tests/scripting/node_statement_fixture.h"

namespace q2 {
namespace {

constexpr uint32_t Blue = 0x0000FF;

// Three grey columns, dark, light, light. The corner columns sit on the clip's
// edges, so the dark column covers the left half of the screen and the light ones the right.
std::string DarkLeftRule() { return test::GreyColumnsBmp({40, 220, 220}, 2); }

class TransitionStatements : public test::NodeStatementTest {
  protected:
    void SetUp() override {
        LoadContext("transition-stmt");
        if (HasFatalFailure())
            return;
        testsupport::WriteFile(folder_ + "/rule.bmp", DarkLeftRule());
        Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #0000FF);");
        Run("CreateColor(\"fg\", 1, 0, 0, 800, 600, #FF0000);");
    }
    // The red of the picture drawn through the rule at full weight (rounding lets a trace of
    // the blue below through).
    static bool IsRed(uint32_t w) {
        return (w >> 16) >= 0xF0 && ((w >> 8) & 0xFF) == 0 && (w & 0xFF) < 0x10;
    }
};

TEST_F(TransitionStatements, ARuleWipesThePictureInDarkPartsFirst) {
    Run("DrawTransition(\"fg\", 300, 0, 1000, 0, NULL, \"rule.bmp\", NULL);");
    SceneNode* fg = Node("fg");
    ASSERT_NE(fg, nullptr);
    ASSERT_EQ(fg->NodeSlots.TransitionSlot, StepTransition);
    ASSERT_NE(fg->TransitionChannel.RuleBuffer, nullptr);
    // Half way the threshold is near 128: the dark half (40) shows, the light half (220) not.
    LockScene();
    SetActionsRunning(1);
    const uint32_t half = static_cast<uint32_t>(fg->TransitionChannel.FrameCount / 2);
    fg->TransitionChannel.TableIndex = (half - 1) << 16;
    fg->Clock = plat::TimeMs() - 20;
    StepTransition(fg);
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    DrawFrame();
    UnlockScene();
    for (int y : {0, 300, 599}) {
        EXPECT_TRUE(IsRed(buffer_.At(100, y))) << y;
        EXPECT_TRUE(IsRed(buffer_.At(390, y))) << y;
        EXPECT_EQ(buffer_.At(410, y), Blue) << y;
        EXPECT_EQ(buffer_.At(700, y), Blue) << y;
    }
    // Frames until the end: normal drawing of the whole red picture.
    const uint32_t start = plat::TimeMs();
    while (IsNodeBusy(fg) && plat::TimeMs() - start < 3000) {
        Frame();
        plat::SleepMs(4);
    }
    Frame();
    EXPECT_EQ(fg->NodeSlots.TransitionSlot, SlotIdle);
    EXPECT_EQ(fg->TransitionChannel.RuleBuffer, nullptr);
    for (int x : {0, 399, 400, 799})
        EXPECT_EQ(buffer_.At(x, 300), 0xFF0000u) << x;
}

TEST_F(TransitionStatements, ArgumentsReachTheirCommands) {
    SceneNode* fg = Node("fg");
    Run("DrawTransition(\"fg\", 300, 0, 1000, 1001, NULL, \"rule.bmp\", NULL);");
    EXPECT_EQ(fg->NodeSlots.TransitionSlot, SlotIdle) << "softness above 1000";
    Run("DrawTransition(\"fg\", 300ms, 200, 600, 500, ata, \"rule.bmp\", NULL);");
    ASSERT_EQ(fg->NodeSlots.TransitionSlot, StepTransition);
    const TransitionChannel& c = fg->TransitionChannel;
    EXPECT_EQ(c.Duration, 300) << "the leading integer of the time";
    EXPECT_EQ(c.StartThreshold, 51);  // trunc(200 x 0.255)
    EXPECT_EQ(c.EndThreshold, 153);   // trunc(600 x 0.255)
    EXPECT_DOUBLE_EQ(c.RampScale, 0.51);
    EXPECT_STREQ(c.EasingName, "ata");
    EXPECT_STREQ(c.RuleName, "rule.bmp");
    Run("DrawTransition(\"fg\", 300, 0, 1000, 0, NULL, NULL, NULL);");
    EXPECT_EQ(fg->NodeSlots.TransitionSlot, SlotIdle) << "rule NULL cancels";

    Run("SetBlur(\"fg\", tRuE, 2, 600, 120);");
    EXPECT_EQ(fg->AfterimageTrail.TrailActive, 1);
    EXPECT_EQ(fg->AfterimageTrail.CopyCount, 2);
    EXPECT_EQ(fg->AfterimageTrail.CopyOpacity, 600);
    EXPECT_EQ(fg->AfterimageTrail.LagMs, 120);
    Run("SetBlur(\"fg\", yes, 2, 600, 120);");
    EXPECT_EQ(fg->AfterimageTrail.TrailActive, 0) << "only TRUE switches on";
}

} // namespace
} // namespace q2
