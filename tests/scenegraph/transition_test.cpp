// Rule transitions: the ramp tables at setup and per frame, the edge cases of their ends, and a
// gradient rule revealing a node's pixels in the order of its brightness on a stand-in back
// buffer, stepped at chosen entries with the node's clock set back by hand.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "action_support.h"
#include "graphics/compositor.h"
#include "rule_images.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/transition_channel.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

constexpr int32_t Key = 25;
constexpr uint32_t Red = 0xFF0000;

using Ramp = std::array<uint8_t, 256>;

void WriteGreyColumns(const std::string& path, const std::vector<uint8_t>& columns, int height) {
    const std::string bytes = test::GreyColumnsBmp(columns, height);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

class TransitionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::StartSceneWithoutFrames());
        dir_ = dirGuard_.Make("transition");
        ASSERT_FALSE(dir_.empty());
        // Eight columns, grey 16, 48, ..., 240. Stretched over the 800-pixel clip, the first and
        // the last column sit on the clip's edges: column c (c < 7) covers screen x from
        // 800c / 7 to 800(c + 1) / 7.
        std::vector<uint8_t> greys;
        for (int c = 0; c < 8; ++c)
            greys.push_back(static_cast<uint8_t>(16 + 32 * c));
        WriteGreyColumns((dir_ / "gradient.bmp").string(), greys, 2);
        gradient_ = "file:" + (dir_ / "gradient.bmp").string();
    }
    static void TearDownTestSuite() {
        test::StopEngineForScene();
        dirGuard_.Remove();
    }
    void SetUp() override {
        test::UseInstantPacer();
        Core.EngineState = StateRunning;
        Core.SkipMode = 0;
        ASSERT_EQ(AddNodeTree(Key), 1);
        node_ = CreateNode(Key, "bg");
        ASSERT_NE(node_, nullptr);
        ASSERT_NE(test::AttachBlankSprite(node_, 0, 0, ScreenWidth, ScreenHeight, Red), nullptr);
        node_->NodeSlots.DrawRoutine = DrawSpriteByOpacity;
    }
    void TearDown() override {
        RemoveNodeTree(Key);
        SetFramePacer(nullptr);
    }
    int Start(int32_t duration, int32_t start, int32_t end, int32_t softness,
              const std::string& rule, const char* easing = nullptr) {
        const int r = StartTransition(Key, nullptr, "bg", duration, start, end, softness, easing,
                                      rule.c_str(), nullptr);
        SetActionsRunning(1);
        return r;
    }
    // One step that lands on entry i: the position one entry before, the clock 20 ms back
    // (1.25 frames of 16 ms).
    int StepTo(uint32_t i) {
        node_->TransitionChannel.TableIndex = (i - 1) << 16;
        node_->Clock = plat::TimeMs() - 20;
        return StepTransition(node_);
    }
    // Runs the channel past its last entry.
    void StepToEnd() {
        const uint32_t n = static_cast<uint32_t>(node_->TransitionChannel.FrameCount);
        StepTo(n);
        node_->TransitionChannel.TableIndex = (n + 1) << 16;
        StepTransition(node_);
    }
    Ramp RampOf() const {
        Ramp r{};
        std::memcpy(r.data(), node_->TransitionChannel.RuleRamp, 256);
        return r;
    }
    bool DrawsNormally() const {
        return node_->NodeSlots.DrawRoutine == DrawSpriteByOpacity &&
               node_->NodeSlots.TransitionSlot == SlotIdle &&
               node_->TransitionChannel.RuleBuffer == nullptr;
    }
    static inline testsupport::TempFolder dirGuard_;
    static inline std::filesystem::path dir_;
    static inline std::string gradient_;
    test::BackBuffer buffer_;
    SceneNode* node_ = nullptr;
};

// Pixel classes: the node's red (full weight through a rule rounds a little low) or the cleared
// back buffer.
enum class Px { Node, Clear, Other };
Px ClassOf(uint32_t word) {
    if (word == 0)
        return Px::Clear;
    return (word >> 16) >= 0xF0 && (word & 0xFFFF) == 0 ? Px::Node : Px::Other;
}

// The screen x in the middle of rule column c.
int ColumnX(int c) {
    return (2 * c + 1) * 400 / 7;
}

// Entries lo..hi of the ramp all equal want.
::testing::AssertionResult Span(const Ramp& r, int lo, int hi, int want) {
    for (int i = lo; i <= hi; ++i)
        if (r[i] != want)
            return ::testing::AssertionFailure() << "entry " << i << " is " << int(r[i]);
    return ::testing::AssertionSuccess();
}

// ---- the ramp tables ----

TEST(RuleRamp, InitialRampsForHardAndSoftEdges) {
    Ramp r{};
    // Softness 0: a hard edge at the start threshold.
    BuildInitialRamp(r.data(), 50, 200, RuleRampScale(0));
    EXPECT_TRUE(Span(r, 0, 50, 255));
    EXPECT_TRUE(Span(r, 51, 255, 0));
    BuildInitialRamp(r.data(), 200, 50, RuleRampScale(0));
    EXPECT_TRUE(Span(r, 0, 200, 255));
    EXPECT_TRUE(Span(r, 201, 255, 0));
    BuildInitialRamp(r.data(), 127, 127, RuleRampScale(0));
    EXPECT_TRUE(Span(r, 0, 255, 255)) << "start equal to end shows everything";

    // Softness 200: scale 1.275; from s the entries fall by 255 x 1.275 / s.
    BuildInitialRamp(r.data(), 50, 200, RuleRampScale(200)); // drop 6.5025
    EXPECT_TRUE(Span(r, 0, 50, 255));
    EXPECT_EQ(r[51], 248);
    EXPECT_EQ(r[52], 241);
    EXPECT_EQ(r[89], 1); // 255 - 39 x 6.5025 = 1.4025
    EXPECT_TRUE(Span(r, 90, 255, 0));
    BuildInitialRamp(r.data(), 200, 50, RuleRampScale(200)); // drop 1.625625
    EXPECT_TRUE(Span(r, 0, 200, 255));
    EXPECT_EQ(r[201], 253);
    EXPECT_EQ(r[255], 165); // 255 - 55 x 1.625625 = 165.59
    BuildInitialRamp(r.data(), 127, 127, RuleRampScale(200));
    EXPECT_TRUE(Span(r, 0, 255, 255));

    // A start of 0 is a hard edge whatever the softness: only entry 0 is shown.
    BuildInitialRamp(r.data(), 0, 255, RuleRampScale(200));
    EXPECT_EQ(r[0], 255);
    EXPECT_TRUE(Span(r, 1, 255, 0));
}

TEST(RuleRamp, FrameRampsMoveTheThresholdWithAFloatingDivisionEdge) {
    Ramp r{};
    // Rising, softness 1000 (scale 0.255), travel 99: T = 100, drop (255.0 / 100) x 0.255.
    BuildInitialRamp(r.data(), 0, 255, RuleRampScale(1000));
    StepRuleRamp(r.data(), 0, 255, 99, RuleRampScale(1000));
    EXPECT_TRUE(Span(r, 0, 100, 255));
    EXPECT_EQ(r[101], 254);
    EXPECT_EQ(r[110], 248) << "integer division (255 / 100 = 2) would give 249";
    EXPECT_EQ(r[255], 154); // 255 - 155 x 0.65025 = 154.21

    // Rising, softness 0: shown up to T, hidden above.
    BuildInitialRamp(r.data(), 0, 255, RuleRampScale(0));
    StepRuleRamp(r.data(), 0, 255, 99, RuleRampScale(0));
    EXPECT_TRUE(Span(r, 0, 100, 255));
    EXPECT_TRUE(Span(r, 101, 255, 0));

    // Falling, softness 0: hidden from s down to s - v, the edge at T = s - v - 1.
    BuildInitialRamp(r.data(), 255, 0, RuleRampScale(0));
    StepRuleRamp(r.data(), 255, 0, 99, RuleRampScale(0));
    EXPECT_TRUE(Span(r, 0, 155, 255));
    EXPECT_TRUE(Span(r, 156, 255, 0));

    // Falling to T = 0: the edge width counts as 1, softness 1000 drops 65.025 per entry.
    BuildInitialRamp(r.data(), 255, 0, RuleRampScale(1000));
    StepRuleRamp(r.data(), 255, 0, 254, RuleRampScale(1000));
    EXPECT_EQ(r[0], 255);
    EXPECT_EQ(r[1], 189);
    EXPECT_EQ(r[2], 124);
    EXPECT_EQ(r[3], 59);
    EXPECT_TRUE(Span(r, 4, 255, 0));

    // A soft edge that shrinks clears what the wider edge of an earlier frame left.
    BuildInitialRamp(r.data(), 0, 255, RuleRampScale(1000));
    StepRuleRamp(r.data(), 0, 255, 10, RuleRampScale(1000)); // T 11: drop 5.9, reaches ~54
    EXPECT_GT(r[40], 0);
    StepRuleRamp(r.data(), 0, 255, 10, RuleRampScale(0));
    EXPECT_TRUE(Span(r, 12, 255, 0));
}

TEST(RuleRamp, ThresholdsAtAndPastTheEndsStayInsideTheRamp) {
    // The arrays sit in a vector of exactly 256 bytes so that a write past either end is caught.
    struct Case {
        int32_t S, E, V;
        int ShownUpTo; // entries 0..ShownUpTo are 255, the rest 0 (softness 0)
    };
    const Case cases[] = {
        {0, 255, 255, 255}, // T = 256: nothing past the last entry
        {0, 255, 400, 255}, // an eased overshoot is held at the last entry
        {0, 255, -30, 1},   // an undershoot counts as no travel: T = 1
        {255, 0, 255, -1},  // T = -1: all hidden
        {255, 0, 900, -1},  {100, 200, 155, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.S) + ">" + std::to_string(c.E) + " v " + std::to_string(c.V));
        std::vector<uint8_t> r(256);
        BuildInitialRamp(r.data(), c.S, c.E, RuleRampScale(0));
        StepRuleRamp(r.data(), c.S, c.E, c.V, RuleRampScale(0));
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(r[i], i <= c.ShownUpTo ? 255 : 0) << i;
    }
}

// ---- the channel on a node ----

TEST_F(TransitionTest, TheRuleIsStretchedOverTheClip) {
    ASSERT_EQ(Start(1000, 0, 1000, 0, gradient_), 1);
    const TransitionChannel& c = node_->TransitionChannel;
    ASSERT_NE(c.RuleBuffer, nullptr);
    EXPECT_EQ(node_->NodeSlots.DrawRoutine, DrawSpriteThroughRule);
    EXPECT_EQ(node_->NodeSlots.TransitionSlot, StepTransition);
    EXPECT_STREQ(c.RuleName, gradient_.c_str());
    EXPECT_EQ(c.StartThreshold, 0);
    EXPECT_EQ(c.EndThreshold, 255);
    EXPECT_EQ(c.FrameCount, 60);
    EXPECT_EQ(c.Duration, 1000);
    // An 8x2 picture over 800x600, the same in every row.
    for (int row : {0, 1, 299, 599})
        for (int col = 0; col < 7; ++col)
            for (int x : {800 * col / 7 + 2, ColumnX(col), 800 * (col + 1) / 7 - 2}) {
                SCOPED_TRACE(std::to_string(row) + "," + std::to_string(x));
                EXPECT_EQ(c.RuleBuffer[row * ScreenWidth + x], 16 + 32 * col);
            }
}

TEST_F(TransitionTest, AGradientRuleRevealsInTheOrderOfItsBrightness) {
    ASSERT_EQ(Start(1000, 0, 1000, 0, gradient_), 1);
    // Linear over 60 entries: at entry i the threshold is trunc(255 i / 60) + 1 and rule bytes
    // up to it are shown.
    struct Case {
        uint32_t Entry;
        int ShownColumns; // columns of grey 16 + 32c at or below the threshold
    };
    const Case cases[] = {{15, 2}, {30, 4}, {45, 6}, {60, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Entry);
        ASSERT_EQ(StepTo(c.Entry), 1);
        Screen().slots.ScreenClearSlot();
        test::DrawNodeSprite(node_);
        for (int col = 0; col < 7; ++col)
            for (int y : {0, 300, 599})
                EXPECT_EQ(ClassOf(buffer_.At(ColumnX(col), y)),
                          col < c.ShownColumns ? Px::Node : Px::Clear)
                    << "column " << col;
    }
    StepToEnd();
    EXPECT_TRUE(DrawsNormally());
}

TEST_F(TransitionTest, HidingFollowsFallingBrightness) {
    ASSERT_EQ(Start(1000, 1000, 0, 0, gradient_), 1);
    ASSERT_EQ(StepTo(30), 1); // travel 127: T = 255 - 128 = 127, bytes above it hidden
    Screen().slots.ScreenClearSlot();
    test::DrawNodeSprite(node_);
    for (int col = 0; col < 7; ++col)
        EXPECT_EQ(ClassOf(buffer_.At(ColumnX(col), 200)), col < 4 ? Px::Node : Px::Clear) << col;
}

TEST_F(TransitionTest, EndsInNormalDrawingOrHeld) {
    struct Case {
        int32_t Start, End;
        bool Normal;   // back to normal drawing
        int LastShown; // held: ramp entries 0..LastShown are 255, the rest 0
    };
    const Case cases[] = {
        {0, 1000, true, 0},
        {1000, 0, false, -1},
        {0, 500, false, 128}, // threshold 127: travel 127, hard edge at T = 128
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Start) + ">" + std::to_string(c.End));
        ASSERT_EQ(Start(500, c.Start, c.End, 0, gradient_), 1);
        EXPECT_EQ(IsNodeBusy(node_), 1);
        StepToEnd();
        if (c.Normal) {
            EXPECT_TRUE(DrawsNormally());
            EXPECT_EQ(node_->TransitionChannel.Held, 0);
        } else {
            EXPECT_EQ(node_->TransitionChannel.Held, 1);
            EXPECT_EQ(node_->NodeSlots.DrawRoutine, DrawSpriteThroughRule);
            const Ramp r = RampOf();
            for (int i = 0; i < 256; ++i)
                EXPECT_EQ(r[i], i <= c.LastShown ? 255 : 0) << i;
            EXPECT_EQ(StepTransition(node_), 0) << "a held transition no longer changes";
            EXPECT_EQ(IsNodeBusy(node_), 0) << "held counts as not busy";
        }
        ResetTransition(node_);
    }
}

TEST_F(TransitionTest, StartEqualToEndStaysShownUntilItsEnd) {
    ASSERT_EQ(Start(500, 400, 400, 300, gradient_), 1);
    const uint32_t n = static_cast<uint32_t>(node_->TransitionChannel.FrameCount);
    for (uint32_t i : {1u, n / 2, n}) {
        StepTo(i);
        EXPECT_TRUE(Span(RampOf(), 0, 255, 255)) << i;
    }
    StepToEnd();
    EXPECT_EQ(node_->TransitionChannel.Held, 1);
    EXPECT_TRUE(Span(RampOf(), 0, 255, 255));
}

TEST_F(TransitionTest, NullCancelsAHeldTransition) {
    ASSERT_EQ(Start(500, 1000, 0, 0, gradient_), 1);
    StepToEnd();
    ASSERT_EQ(node_->TransitionChannel.Held, 1);
    EXPECT_EQ(Start(500, 0, 1000, 0, "null"), 1);
    EXPECT_TRUE(DrawsNormally());
    EXPECT_EQ(node_->TransitionChannel.Held, 0);
    EXPECT_EQ(node_->TransitionChannel.RuleName[0], 0);
    Screen().slots.ScreenClearSlot();
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    test::DrawNodeSprite(node_);
    EXPECT_EQ(buffer_.At(ColumnX(6), 300), Red) << "drawn as a whole, not through the rule";
}

TEST_F(TransitionTest, RefusalsAndFailures) {
    EXPECT_EQ(Start(500, 0, 1000, 1001, gradient_), 0);
    EXPECT_EQ(Start(500, 0, 1000, -1, gradient_), 0);
    EXPECT_TRUE(DrawsNormally());
    EXPECT_EQ(StartTransition(Key, nullptr, "nobody", 500, 0, 1000, 0, nullptr, gradient_.c_str(),
                              nullptr),
              0)
        << "no node took the request";
    EXPECT_EQ(Start(500, 0, 1000, 1000, gradient_), 1) << "softness 1000 is allowed";
    EXPECT_EQ(node_->NodeSlots.TransitionSlot, StepTransition);
    // A rule that cannot be loaded leaves the node reset, the command run.
    EXPECT_EQ(Start(500, 0, 1000, 0, "file:" + (dir_ / "missing.bmp").string()), 1);
    EXPECT_TRUE(DrawsNormally());
    SceneNode* bare = CreateNode(Key, "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(
        StartTransition(Key, nullptr, "bare", 500, 0, 1000, 0, nullptr, gradient_.c_str(), nullptr),
        1);
    EXPECT_EQ(bare->NodeSlots.TransitionSlot, SlotIdle) << "no sprite: passed over";
}

} // namespace
} // namespace q2
