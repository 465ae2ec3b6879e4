// The timed actions stepped by hand on the calling thread: values at chosen table entries for
// every easing, exact ends, the clock and its speed factor, and the edge cases of moves, paths,
// fades, zooms, rotations and shakes; the waits' per-node test and the time queries.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "action_support.h"
#include "graphics/image.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/easing_tables.h"
#include "scripting/script_variable.h"

namespace q2 {
namespace {

constexpr int32_t Key = 21;

// Each test gets a fresh tree under Key, so node names can repeat from test to test. The usual
// order is Chip, a Start command, Run and then StepAt; a step taken before Run leaves the node and
// its table position alone.
class ActionTest : public test::SteppedActionTest<Key> {
  protected:
    // The node gets the same position as its sprite, because moves start from the node's X and Y
    // and the tests expect the sprite to follow them.
    SceneNode* Chip(const char* name, int32_t x = 0, int32_t y = 0, int32_t w = 10,
                    int32_t h = 10) {
        SceneNode* node = CreateNode(Key, name);
        EXPECT_NE(node, nullptr);
        EXPECT_NE(test::AttachBlankSprite(node, x, y, w, h, 0xFF0000), nullptr);
        node->X = x;
        node->Y = y;
        return node;
    }
    // A started action waits until actions are set running, so this comes after a Start command
    // and before the first step that is meant to move something.
    static void Run() { SetActionsRunning(1); }
    test::BackBuffer buffer_;
};

// ---- every easing at chosen entries, and the exact ends ----

TEST_F(ActionTest, EveryEasingShapesMovesFadesZoomsAndRotations) {
    for (const test::EasingCase& e : test::EasingCases) {
        // For in-quad the sum 407 gives "ata": 407 less twice 97 leaves 213, which splits into 116
        // ('t') and 97 ('a').
        const std::string word = test::EasingWordWithSum(e.Sum);
        SCOPED_TRACE(std::string(e.Name) + " as " + word);
        SceneNode* node = Chip("n");
        node->Sprite->Transform->Scales[0] = node->Sprite->Transform->Scales[1] = 1000;
        // 1,000 ms is 60 frames; the line 0..100 has 101 points (the target appended).
        ASSERT_EQ(StartMove(Key, nullptr, "n", 1000, "100", "0", nullptr, word.c_str(), nullptr),
                  1);
        // The four actions run on one node together. Each has its own channel and slot, so
        // stepping one must not disturb the values of the others.
        ASSERT_EQ(StartFade(Key, nullptr, "n", 1000, "0", word.c_str(), nullptr), 1);
        ASSERT_EQ(StartZoom(Key, nullptr, "n", 1000, "2000", "1000", word.c_str(), nullptr), 1);
        ASSERT_EQ(StartRotate(Key, nullptr, "n", 1000, "0", "0", "90", word.c_str(), nullptr), 1);
        ASSERT_EQ(node->MoveChannel.FrameCount, 60);
        Run();
        // Entry 59 is the last one before the end, where the curve still decides the value and not
        // the target.
        for (uint32_t i : {6u, 15u, 30u, 45u, 59u}) {
            SCOPED_TRACE(i);
            // The value of the curve is the share of the way covered. In-quad at entry 30 gives
            // 0.25: point trunc(25.25) = 25 of the move, opacity 255 - 63 = 192, scale 1250 and
            // angle 22.5.
            const double f = e.Curve(i / 60.0);
            test::StepAt(node, node->MoveChannel, StepMove, i);
            EXPECT_NEAR(node->X, std::fmin(std::trunc(101 * f), 100.0), 1.0);
            EXPECT_EQ(node->Sprite->X, node->X) << "the picture follows the node";
            test::StepAt(node, node->FadeChannel, StepFade, i);
            EXPECT_NEAR(node->Sprite->Opacity, 255 - std::trunc(255 * f), 1.0);
            test::StepAt(node, node->ZoomChannel, StepZoom, i);
            EXPECT_NEAR(node->Sprite->Transform->Scales[0], 1000 + std::trunc(1000 * f), 1.0);
            // The Y scale starts at its own target of 1000, so no curve may shift it.
            EXPECT_EQ(node->Sprite->Transform->Scales[1], 1000);
            test::StepAt(node, node->RotateChannel, StepRotate, i);
            // The exact angle keeps its fraction and the whole one is cut toward zero, so 22.5
            // shows as 22. Checking both ensures that the cut is not fed back into the exact
            // value.
            EXPECT_NEAR(node->Sprite->Transform->ExactAngles[2], 90 * f, 1e-6);
            EXPECT_EQ(node->Sprite->Transform->Angles[2],
                      static_cast<int32_t>(node->Sprite->Transform->ExactAngles[2]));
        }
        // At entry 60 every step places its target exactly and goes idle.
        test::StepAt(node, node->MoveChannel, StepMove, 60);
        test::StepAt(node, node->FadeChannel, StepFade, 60);
        test::StepAt(node, node->ZoomChannel, StepZoom, 60);
        test::StepAt(node, node->RotateChannel, StepRotate, 60);
        EXPECT_EQ(node->X, 100);
        EXPECT_EQ(node->Sprite->X, 100);
        EXPECT_EQ(node->Sprite->Opacity, 0);
        EXPECT_EQ(node->Sprite->Transform->Scales[0], 2000);
        EXPECT_EQ(node->Sprite->Transform->Angles[2], 90);
        for (NodeStepSlot slot : {node->NodeSlots.MoveSlot, node->NodeSlots.FadeSlot,
                                  node->NodeSlots.ZoomSlot, node->NodeSlots.RotateSlot})
            EXPECT_EQ(slot, SlotIdle);
        // The finishing step also lets go of the table and the path points, so an idle channel
        // holds neither.
        EXPECT_EQ(node->MoveChannel.Table, nullptr);
        EXPECT_EQ(node->MoveChannel.PathPoints, nullptr);
        // The next easing needs a new node at position 0 with full opacity, and it uses the same
        // name.
        DeleteNodes("n", Key);
    }
}

TEST_F(ActionTest, AQuotedWordAndNullPickTheirCurves) {
    SceneNode* node = Chip("n");
    // The word is "ata" again. With its quotes the bytes add up to 34 + 97 + 116 + 97 + 34 = 378,
    // and the second byte counted once more makes 475.
    const std::string quoted = "\"" + test::EasingWordWithSum(407) + "\"";
    // The quoted word sums its second byte once more and both quotes: 68 more than unquoted.
    ASSERT_EQ(EasingSum(quoted.c_str()), 475u);
    StartMove(Key, nullptr, "n", 1000, "100", "0", nullptr, quoted.c_str(), nullptr);
    Run();
    test::StepAt(node, node->MoveChannel, StepMove, 30);
    EXPECT_NEAR(node->X, 101 * 0.25, 1.0) << "in-quad at the half";
    // The first move stopped near 25, so "@100" aims at about 125. Halfway along a linear curve
    // that is 75, while in-quad would give about 50.
    StartMove(Key, nullptr, "n", 1000, "@100", "0", nullptr, "NULLX", nullptr);
    Run();
    test::StepAt(node, node->MoveChannel, StepMove, 30);
    EXPECT_NEAR(node->X, 25 + 50, 1.0) << "linear from where the first move stood";
}

// ---- the clock ----

TEST_F(ActionTest, TheClockAdvancesByElapsedFramesTimesTheSpeedFactor) {
    SceneNode* node = Chip("n");
    // At 60 entries a second this move has about 1,200 of them, so even the 340 entries of the
    // skipping case do not reach its end.
    StartMove(Key, nullptr, "n", 20000, "1000", "0", nullptr, nullptr, nullptr);
    Run();
    struct Case {
        int32_t State;
        int Skip;
        uint32_t Low, High; // entries after 160 ms
    };
    const Case cases[] = {
        {StateRunning, 0, 10, 12},      // factor 1: one entry per 16 ms
        {StateRunning, 1, 320, 340},    // skipping: factor 32
        {StateSystemScreen, 0, 15, 17}, // the system screen: 1.5
        {StateLoading, 0, 0, 0},        // frozen
        {StateNone, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.State * 10 + c.Skip);
        Core.EngineState = c.State;
        Core.SkipMode = c.Skip;
        node->MoveChannel.TableIndex = 0;
        // Setting the clock back stands in for 160 ms of waiting. That is 10 entries at factor 1,
        // 15 at 1.5 and 320 at 32; the upper bounds leave room for the real time that passes
        // before the step.
        node->Clock = plat::TimeMs() - 160;
        StepMove(node);
        // TableIndex is a fixed-point number with the entry in the upper 16 bits and the fraction
        // of an entry in the lower 16.
        const uint32_t entries = node->MoveChannel.TableIndex >> 16;
        EXPECT_GE(entries, c.Low);
        EXPECT_LE(entries, c.High);
    }
}

TEST_F(ActionTest, AFrozenChannelKeepsStillAndResumesWithoutAJump) {
    SceneNode* node = Chip("n");
    StartMove(Key, nullptr, "n", 2000, "200", "0", nullptr, nullptr, nullptr);
    EXPECT_EQ(StepMove(node), 1) << "a channel not running yet reports a change and waits";
    EXPECT_EQ(node->X, 0);
    EXPECT_EQ(node->MoveChannel.TableIndex, 0u);
    Run();
    test::StepAt(node, node->MoveChannel, StepMove, 20);
    const int32_t x = node->X;
    const uint32_t index = node->MoveChannel.TableIndex;
    SetActionsRunning(0);
    // The pause is longer than the whole 2,000 ms move, so counting it would carry the move past
    // its end.
    node->Clock = plat::TimeMs() - 3000; // a long pause
    EXPECT_EQ(StepMove(node), 1);
    EXPECT_EQ(node->X, x);
    EXPECT_EQ(node->MoveChannel.TableIndex, index);
    // The resume restarts the clocks: the paused time is not counted.
    SetActionsRunning(1);
    ResetNodeClocks();
    StepMove(node);
    // One entry of slack covers the real milliseconds between the reset and the step.
    EXPECT_LE((node->MoveChannel.TableIndex >> 16) - (index >> 16), 1u);
}

TEST_F(ActionTest, TheFrameCountIsCappedSoTheTablePositionNeverWraps) {
    EXPECT_EQ(ActionFrameCount(1000), 60);
    // A duration shorter than one frame still gets one entry, so the table of an installed action
    // is never empty.
    EXPECT_EQ(ActionFrameCount(10), 1);
    EXPECT_EQ(ActionFrameCount(-50), 1) << "a negative duration counts as 0";
    EXPECT_EQ(ActionFrameCount(INT32_MAX), MaxActionFrames);
    SceneNode* node = Chip("n");
    StartMove(Key, nullptr, "n", INT32_MAX, "100", "0", nullptr, nullptr, nullptr);
    ASSERT_EQ(node->MoveChannel.FrameCount, MaxActionFrames);
    Run();
    // The longest step the clock makes (65 s at once) from the last entry lands past the end.
    node->MoveChannel.TableIndex = static_cast<uint32_t>(MaxActionFrames - 1) << 16;
    node->Clock = plat::TimeMs() - 65000;
    StepMove(node);
    // 65,000 ms at 16 ms an entry are about 4,062 entries. If the sum went beyond 65,535, the
    // upper half of the index would wrap to a small number and the move would start over instead
    // of ending.
    EXPECT_GE(node->MoveChannel.TableIndex >> 16, static_cast<uint32_t>(MaxActionFrames));
    // The end is checked after one more step, which finds the index already past the last entry
    // and places the target.
    StepMove(node);
    EXPECT_EQ(node->X, 100);
    EXPECT_EQ(node->NodeSlots.MoveSlot, SlotIdle);
}

// ---- moves ----

TEST_F(ActionTest, MoveTargetsAndTheirAdjustments) {
    // The fraction is dropped when the variable is used in a target: "@#dx" from 50 gives 57.
    // Where the other axis names a missing variable, X stays at 50 as well, so one unresolved
    // target holds back both axes.
    ASSERT_EQ(SetNumberVariable("#dx", 7.9), 1);
    ASSERT_NE(FindVariable("#dx"), nullptr);
    struct Case {
        const char* X;
        const char* Y;
        bool Frame;
        int32_t WantX, WantY;
    };
    // The node stands at (50, 60).
    const Case cases[] = {
        {"100", "20", false, 100, 20},        {"@10", "@-5", false, 60, 55},
        {"@#dx", "@$nothing", false, 50, 60}, // a missing variable: the node keeps its place
        {"@#dx", "0", false, 57, 0},          {"abc", nullptr, false, 0, 0}, // atoi, absent 0
        {"50", "100", true, 50, 92},  // frame picture: unchanged axis kept, other -8
        {"@10", "@10", true, 60, 70}, // relative texts get no margin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.X) + "," + (c.Y ? c.Y : "-") + (c.Frame ? " frame" : ""));
        SceneNode* node = Chip("n", 50, 60);
        if (c.Frame)
            node->Sprite->Picture->format = ImageFormatFrame;
        // With duration 0 the command itself places the node, so the results can be read without
        // Run or a step.
        ASSERT_EQ(StartMove(Key, nullptr, "n", 0, c.X, c.Y, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(node->X, c.WantX);
        EXPECT_EQ(node->Y, c.WantY);
        EXPECT_EQ(node->Sprite->X, c.WantX);
        EXPECT_EQ(node->NodeSlots.MoveSlot, SlotIdle) << "duration 0 installs no step";
        if (c.Frame)
            node->Sprite->Picture->format = ImageFormatBlank;
        DeleteNodes("n", Key);
    }
}

TEST_F(ActionTest, APropagatingParentAddsTheOrigin) {
    SceneNode* parent = CreateNode(Key, "p");
    ASSERT_NE(parent, nullptr);
    parent->Propagate = 1;
    SceneNode* child = CreateNode(Key, "p/c");
    ASSERT_NE(child, nullptr);
    ASSERT_NE(test::AttachBlankSprite(child, 0, 0, 4, 4, 0xFF), nullptr);
    // The origin is set by hand to keep the sums plain: 10 + 300 = 310 and 20 + 200 = 220.
    child->OriginX = 300;
    child->OriginY = 200;
    StartMove(Key, nullptr, "p/c", 0, "10", "20", nullptr, nullptr, nullptr);
    EXPECT_EQ(child->X, 310);
    EXPECT_EQ(child->Y, 220);
    // Relative texts count from the node's present X of 310, which already contains the origin;
    // adding it again would give 615.
    StartMove(Key, nullptr, "p/c", 0, "@5", "@0", nullptr, nullptr, nullptr);
    EXPECT_EQ(child->X, 315) << "relative targets take no origin";
    // The state is global, and TearDown sets it back to running, so the next test does not start
    // in the loading state.
    Core.EngineState = StateLoading;
    StartMove(Key, nullptr, "p/c", 0, "10", "20", nullptr, nullptr, nullptr);
    EXPECT_EQ(child->X, 10) << "no origin while loading";
}

TEST_F(ActionTest, AMoveToItsOwnPlaceKeepsStillAndEndsIdle) {
    SceneNode* node = Chip("n", 40, 40);
    StartMove(Key, nullptr, "n", 500, "40", "40", nullptr, nullptr, nullptr);
    ASSERT_EQ(node->NodeSlots.MoveSlot, StepMove);
    const int32_t frames = node->MoveChannel.FrameCount;
    Run();
    for (int32_t i = 0; i < frames; ++i) {
        // A move with no distance still lasts its full duration. Its step returns 0 while nothing
        // changes and 1 when it finishes, so a wait on such a move does not end early.
        EXPECT_EQ(test::StepAt(node, node->MoveChannel, StepMove, static_cast<uint32_t>(i)), 0);
        EXPECT_EQ(node->X, 40);
    }
    EXPECT_EQ(test::StepAt(node, node->MoveChannel, StepMove, static_cast<uint32_t>(frames)), 1);
    EXPECT_EQ(node->NodeSlots.MoveSlot, SlotIdle);
}

TEST_F(ActionTest, ALongLineIsCutAtItsPointCapacityAndStillEndsOnTarget) {
    SceneNode* node = Chip("n");
    StartMove(Key, nullptr, "n", 1000, "30000", "0", nullptr, nullptr, nullptr);
    // The line has a point for each pixel, so 30,000 pixels would need more points than the 16,000
    // it may hold.
    ASSERT_EQ(node->MoveChannel.PointCount, 16000);
    Run();
    test::StepAt(node, node->MoveChannel, StepMove, 59);
    // Entry 59 picks a point near 16000 * 59 / 60 = 15,733. The last step then jumps to the stored
    // target, which the cut line never reaches.
    EXPECT_LT(node->X, 16000);
    test::StepAt(node, node->MoveChannel, StepMove, 60);
    EXPECT_EQ(node->X, 30000);
}

TEST_F(ActionTest, ARealPointAtMinus32768IsPartOfTheLine) {
    // Here -32768, the lowest 16-bit value, is the Y of every point and also lies on the way of X.
    // It must count as a plain coordinate and must not cut the line short.
    SceneNode* node = Chip("n", -32760, -32768);
    StartMove(Key, nullptr, "n", 1000, "-32780", "-32768", nullptr, nullptr, nullptr);
    EXPECT_EQ(node->MoveChannel.PointCount, 21) << "20 line points and the target";
    Run();
    test::StepAt(node, node->MoveChannel, StepMove, 30);
    // trunc(21 * 0.5) = 10 picks the point ten pixels left of -32760, which is already below the
    // 16-bit range.
    EXPECT_NEAR(node->X, -32770, 1);
    EXPECT_EQ(node->Y, -32768);
}

TEST_F(ActionTest, BezierPathsAndTheirRefusals) {
    SceneNode* node = Chip("n", 5, 5);
    // Round brackets hold end points and braces hold control points. One segment is an end point,
    // two control points and another end point, and it is worked out as 1,024 points.
    ASSERT_EQ(
        StartBezierMove(Key, nullptr, "n", 1000, "(0,0){0,100}{100,100}(100,0)", nullptr, nullptr),
        1);
    ASSERT_EQ(node->NodeSlots.MoveSlot, StepMove);
    EXPECT_EQ(node->MoveChannel.PointCount, 1024);
    EXPECT_STREQ(node->MoveChannel.PathText, "(0,0){0,100}{100,100}(100,0)");
    Run();
    test::StepAt(node, node->MoveChannel, StepMove, 30);
    // Half way along the linear table: point 512, t = 0.5 of the curve.
    EXPECT_EQ(node->X, 50);
    // At t = 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8: X is (300 + 100) / 8 = 50 and Y is
    // (300 + 300) / 8 = 75.
    EXPECT_EQ(node->Y, 75);
    test::StepAt(node, node->MoveChannel, StepMove, 60);
    EXPECT_EQ(std::tie(node->X, node->Y, node->Z), std::make_tuple(100, 0, 0));
    EXPECT_EQ(node->NodeSlots.MoveSlot, SlotIdle);

    // Resolved values are what the path text keeps.
    ASSERT_EQ(SetNumberVariable("#by", 40), 1);
    // Relative values count from the node, which the first path left at (100, 0), and not from the
    // point before. So @5 is 105, @-100 is 0 and @#by is 0 + 40.
    StartBezierMove(Key, nullptr, "n", 1000, "(@5,#by){0,0}{0,0}(@-100,@#by)", nullptr, nullptr);
    EXPECT_STREQ(node->MoveChannel.PathText, "(105,40){0,0}{0,0}(0,40)");
    EXPECT_EQ(node->MoveChannel.TargetX, 0);
    EXPECT_EQ(node->MoveChannel.TargetY, 40);

    std::string many = "(0,0)";
    // Each round adds two control points and an end point, which also begins the next segment.
    // That makes 256 segments here, one above the limit, and 255 in the text below.
    for (int i = 0; i < 256; ++i)
        many += "{1,1}{2,2}(3,3)";
    std::string most = "(0,0)";
    for (int i = 0; i < 255; ++i)
        most += "{1,1}{2,2}(3,3)";
    StartBezierMove(Key, nullptr, "n", 1000, most.c_str(), nullptr, nullptr);
    EXPECT_EQ(node->MoveChannel.PointCount, 255 * 1024) << "255 segments is the most";
    // In order: too many segments, no starting end point, an unclosed point after a single control
    // point, a lone point, empty text, one control point where two are needed, an unclosed last
    // point, and a missing variable.
    const char* refused[] = {
        many.c_str(), "{0,0}{1,1}",      "(0,0){1,2}(3,4",      "(5,5)",
        "",           "(0,0){1,1}(2,2)", "(0,0){1,1}{2,2}(3,3", "(0,0){1,1}{2,2}(@$missing,3)"};
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        // A new node for each path shows that a refusal installs nothing and leaves the position
        // alone; "n" still carries the long move from above.
        SceneNode* n = Chip("r", 7, 8);
        EXPECT_EQ(StartBezierMove(Key, nullptr, "r", 1000, path, nullptr, nullptr), 1)
            << "the command still counts as run";
        EXPECT_EQ(n->NodeSlots.MoveSlot, SlotIdle);
        EXPECT_EQ(n->MoveChannel.PathPoints, nullptr);
        EXPECT_EQ(std::tie(n->X, n->Y), std::make_tuple(7, 8));
        DeleteNodes("r", Key);
    }
    // Duration 0 jumps to the last end point.
    StartBezierMove(Key, nullptr, "n", 0, "(0,0){0,0}{0,0}(9,9)", nullptr, nullptr);
    EXPECT_EQ(std::tie(node->X, node->Y), std::make_tuple(9, 9));
    // The 255-segment move was still installed on this node, so the jump has to clear the slot and
    // the path text as well as set the position.
    EXPECT_EQ(node->NodeSlots.MoveSlot, SlotIdle);
    EXPECT_EQ(node->MoveChannel.PathText, nullptr);
}

// ---- fades ----

TEST_F(ActionTest, FadeTargets) {
    // Target is a text in thousandths, while From and Want are opacities from 0 to 255. A target
    // of 500 is 127.5, cut to 127.
    struct Case {
        uint8_t From;
        const char* Target;
        int32_t Duration;
        uint8_t Want;  // target opacity
        bool Installs; // a step is installed
    };
    // The last row shows the loss in going there and back: 128 * 1000 / 255 is cut to 501, and 501
    // * 0.255 to 127. That differs from 128, so "@0" does install a step.
    const Case cases[] = {
        {255, "1000", 500, 255, false}, // nothing to do
        {255, "@-500", 500, 127, true}, // trunc(500 * 0.255)
        {255, "0", 500, 0, true},
        {0, "2000", 500, 255, true}, // clamped to 1000
        {100, "-5", 0, 0, false},    // clamped to 0, at once
        {100, "500", 0, 127, false},
        {128, "@0", 500, 127, true}, // 128 is 501 per mille: back to 127
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Target) + " from " + std::to_string(c.From));
        SceneNode* node = Chip("n");
        node->Sprite->Opacity = c.From;
        StartFade(Key, nullptr, "n", c.Duration, c.Target, nullptr, nullptr);
        EXPECT_EQ(node->NodeSlots.FadeSlot == StepFade, c.Installs);
        if (c.Installs) {
            EXPECT_EQ(node->FadeChannel.TargetOpacity, c.Want);
            Run();
            test::StepAt(node, node->FadeChannel, StepFade, node->FadeChannel.FrameCount);
        }
        EXPECT_EQ(node->Sprite->Opacity, c.Want);
        EXPECT_EQ(node->NodeSlots.FadeSlot, SlotIdle);
        DeleteNodes("n", Key);
    }
    SceneNode* bare = CreateNode(Key, "bare");
    ASSERT_NE(bare, nullptr);
    // The returned 1 tells that the pattern reached a node, not that a fade has begun.
    EXPECT_EQ(StartFade(Key, nullptr, "bare", 500, "0", nullptr, nullptr), 1);
    EXPECT_EQ(bare->NodeSlots.FadeSlot, SlotIdle) << "a node without a sprite is passed over";
    EXPECT_EQ(StepFade(bare), 0);
    EXPECT_EQ(StartFade(Key, nullptr, "", 500, "0", nullptr, nullptr), 0) << "empty pattern";
}

// ---- zooms and rotations ----

TEST_F(ActionTest, ASecondZoomStartsFromTheCurrentScale) {
    SceneNode* node = Chip("n");
    SpriteTransform* t = node->Sprite->Transform;
    t->Scales[0] = t->Scales[1] = 1000;
    StartZoom(Key, nullptr, "n", 1000, "2000", "3000", nullptr, nullptr);
    Run();
    test::StepAt(node, node->ZoomChannel, StepZoom, 30);
    EXPECT_EQ(t->Scales[0], 1500);
    EXPECT_EQ(t->Scales[1], 2000);
    // The new zoom takes over at half way, with the scales at 1500 and 2000. "@0" therefore keeps
    // Y at 2000 and not at the old target of 3000, and half of the way from 1500 to 1000 is 1250.
    StartZoom(Key, nullptr, "n", 1000, "1000", "@0", nullptr, nullptr);
    EXPECT_EQ(node->ZoomChannel.StartScaleX, 1500);
    EXPECT_EQ(node->ZoomChannel.TargetScaleY, 2000);
    Run();
    test::StepAt(node, node->ZoomChannel, StepZoom, 30);
    EXPECT_EQ(t->Scales[0], 1250);
    test::StepAt(node, node->ZoomChannel, StepZoom, 60);
    EXPECT_EQ(t->Scales[0], 1000);
    EXPECT_EQ(node->NodeSlots.ZoomSlot, SlotIdle);
    StartZoom(Key, nullptr, "n", 0, "@500", "700", nullptr, nullptr);
    EXPECT_EQ(t->Scales[0], 1500);
    EXPECT_EQ(t->Scales[1], 700);
}

TEST_F(ActionTest, RotateNeedsATakerAndEndsOnWholeDegrees) {
    EXPECT_EQ(StartRotate(Key, nullptr, "nobody", 500, "0", "0", "90", nullptr, nullptr), 0);
    SceneNode* bare = CreateNode(Key, "bare");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(StartRotate(Key, nullptr, "bare", 500, "0", "0", "90", nullptr, nullptr), 1)
        << "the walk reaches the node even when the setup passes it over";
    EXPECT_EQ(bare->NodeSlots.RotateSlot, SlotIdle);
    SceneNode* node = Chip("n");
    // The three texts are the angles of the three axes in order. The node is new and stands at 0,
    // so "@20" gives 20.
    StartRotate(Key, nullptr, "n", 0, "10", "@20", "-90", nullptr, nullptr);
    EXPECT_EQ(node->Sprite->Transform->Angles[0], 10);
    EXPECT_EQ(node->Sprite->Transform->Angles[1], 20);
    EXPECT_EQ(node->Sprite->Transform->Angles[2], -90);
    StartRotate(Key, nullptr, "n", 1000, "@0", "@0", "@180", nullptr, nullptr);
    Run();
    test::StepAt(node, node->RotateChannel, StepRotate, 20);
    // "@180" from -90 aims at 90. Entry 20 of 60 is a third of the way, which is 60 degrees of the
    // 180.
    EXPECT_NEAR(node->Sprite->Transform->ExactAngles[2], -90 + 60, 1e-6);
    test::StepAt(node, node->RotateChannel, StepRotate, 60);
    EXPECT_EQ(node->Sprite->Transform->Angles[2], 90);
    EXPECT_EQ(node->NodeSlots.RotateSlot, SlotIdle);
}

// ---- shakes ----

TEST_F(ActionTest, ShakeIntervalsAndRefusals) {
    // The intervals match a whole-number division of 16,666 by the rate: 16,666 / 500 is 33. A
    // rate of 0 or less gives -1, with which the shake moves on every frame.
    const std::pair<int32_t, int32_t> intervals[] = {
        {1000, 16}, {500, 33}, {1, 16666}, {0, -1}, {-20, -1}};
    for (auto [rate, want] : intervals)
        EXPECT_EQ(ShakeInterval(rate), want) << rate;
    Chip("n");
    // The highest rate is 1000; 1001 is refused with 0, the same answer as for a name that no node
    // has.
    EXPECT_EQ(StartShake(Key, nullptr, "n", 500, 1, 1, 0, 0, 1001, nullptr, nullptr), 0);
    EXPECT_EQ(StartShake(Key, nullptr, "nobody", 500, 1, 1, 0, 0, 100, nullptr, nullptr), 0);
    EXPECT_EQ(StartShake(Key, nullptr, "n", 500, 1, 1, 0, 0, 1000, nullptr, nullptr), 1);
}

TEST_F(ActionTest, ShakeAmplitudesAreClampedToTheirHalves) {
    SceneNode* node = Chip("n");
    // X is clamped to the signed 16-bit range and Y to the unsigned one. So 70,000 stops at 65,535
    // on Y while 100,000 stops at 32,767 on X, and -5 becomes 0 because Y has no negative values.
    StartShake(Key, nullptr, "n", 500, 100000, 70000, -100000, -5, 0, nullptr, nullptr);
    EXPECT_EQ(node->ShakeChannel.StartAmplitudeX, 32767);
    EXPECT_EQ(node->ShakeChannel.StartAmplitudeY, 65535);
    EXPECT_EQ(node->ShakeChannel.EndAmplitudeX, -32768);
    EXPECT_EQ(node->ShakeChannel.EndAmplitudeY, 0);
}

TEST_F(ActionTest, AShakeAlternatesShrinksAndEndsAtItsOrigin) {
    SceneNode* node = Chip("n", 30, 40);
    StartShake(Key, nullptr, "n", 1000, 10, 0, 0, 0, 0, nullptr, nullptr);
    ASSERT_EQ(node->NodeSlots.ShakeSlot, StepShake);
    EXPECT_EQ(node->ShakeChannel.IntervalMs, -1);
    Run();
    // One more than the starting amplitude of 10, so the first offset passes the check that
    // offsets never grow.
    int32_t previous = 11;
    int sign = 0;
    for (uint32_t i = 1; i < 60; i += 7) {
        EXPECT_EQ(test::StepAt(node, node->ShakeChannel, StepShake, i), 1) << "every frame";
        const int32_t dx = node->ShakeChannel.LastOffsetX;
        EXPECT_LE(std::abs(dx), previous);
        // The amplitude falls in a straight line from 10 to 0: at entry 15 it is 10 - trunc(2.5) =
        // 8.
        EXPECT_NEAR(std::abs(dx), 10 - std::trunc(10 * i / 60.0), 1);
        // Near the end the offset can be 0, which has no direction. Such a sample is passed over
        // and sign keeps the last real one; its first value of 0 accepts either side.
        if (dx != 0) {
            EXPECT_NE(dx > 0 ? 1 : -1, sign) << "right and left by turns";
            sign = dx > 0 ? 1 : -1;
        }
        previous = std::abs(dx);
        EXPECT_EQ(std::tie(node->X, node->Y), std::make_tuple(30, 40));
        EXPECT_EQ(node->Sprite->X, 30) << "only the projection is displaced";
    }
    test::StepAt(node, node->ShakeChannel, StepShake, 60);
    EXPECT_EQ(node->NodeSlots.ShakeSlot, SlotIdle);
    EXPECT_EQ(std::tie(node->X, node->Y), std::make_tuple(30, 40));
}

// ---- the wait decision, the busy test and the time queries ----

TEST_F(ActionTest, TheWaitArgumentDecidesWhetherAndHowLongToWait) {
    struct Case {
        const char* Wait;
        int32_t Duration;
        int Waits;
        int32_t Limit;
    };
    // TRUE in any letter case waits without a limit, given as -1, but only if the action has a
    // duration. A positive number is itself the limit, even at duration 0. The whole text has to
    // match, so "TRUEX" and "12ms" do not wait.
    const Case cases[] = {
        {"TRUE", 500, 1, -1}, {"tRuE", 500, 1, -1}, {"TRUE", 0, 0, 0},   {"TRUEX", 500, 0, 0},
        {"500", 0, 1, 500},   {"+20", 500, 1, 20},  {"0", 500, 0, 0},    {"NULL", 500, 0, 0},
        {nullptr, 500, 0, 0}, {"abc", 500, 0, 0},   {"12ms", 500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Wait ? c.Wait : "(none)");
        int32_t limit = 0;
        EXPECT_EQ(ActionWaitLimit(c.Wait, c.Duration, &limit), c.Waits);
        // The limit counts only when the answer is to wait; the 0 in the other rows is a filler.
        if (c.Waits) {
            EXPECT_EQ(limit, c.Limit);
        }
    }
}

TEST_F(ActionTest, TheBusyTestAsksOnlyForItsKind) {
    SceneNode* node = Chip("n");
    // This array and the two after it run in parallel: entry k is the kind, the slot and the step
    // of the same action.
    const int32_t kinds[] = {SlotIdStepMove,   SlotIdStepFade,  SlotIdStepZoom,
                             SlotIdStepRotate, SlotIdStepShake, SlotIdStepTransition};
    NodeStepSlot* slots[] = {&node->NodeSlots.MoveSlot,  &node->NodeSlots.FadeSlot,
                             &node->NodeSlots.ZoomSlot,  &node->NodeSlots.RotateSlot,
                             &node->NodeSlots.ShakeSlot, &node->NodeSlots.TransitionSlot};
    const NodeStepSlot steps[] = {StepMove,   StepFade,  StepZoom,
                                  StepRotate, StepShake, StepTransition};
    // Asks with a fresh request each time, because the test clears Flag when the node is busy. The
    // result and the flag have to agree: 1 with 0, or 0 with 1.
    auto busy = [node](int32_t kind) {
        NodeRequest request{};
        request.WaitKindSlot = WaitKindSlotOf(kind);
        request.Flag = 1;
        const int r = IsNodeBusy(node, &request);
        EXPECT_EQ(request.Flag, r ? 0 : 1);
        return r;
    };
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        *slots[k] = steps[k];
        // With one slot active, only the question for its own kind may answer busy; the other five
        // must not see it.
        for (int j = 0; j < 6; ++j)
            EXPECT_EQ(busy(kinds[j]), j == k ? 1 : 0);
        EXPECT_EQ(busy(SlotIdNone), 1) << "any activity";
        *slots[k] = SlotPending;
        EXPECT_EQ(busy(kinds[k]), 0) << "pending counts as idle";
        EXPECT_EQ(busy(SlotIdNone), 0);
        *slots[k] = SlotIdle;
    }
    // A transition held at its end no longer counts.
    node->NodeSlots.TransitionSlot = StepTransition;
    // The step is still in its slot here, so the slot alone does not decide whether a transition
    // is busy; Held is read too.
    node->TransitionChannel.Held = 1;
    EXPECT_EQ(busy(SlotIdStepTransition), 0);
    EXPECT_EQ(busy(SlotIdNone), 0);
    node->TransitionChannel.Held = 0;
    node->NodeSlots.TransitionSlot = SlotIdle;
    // A finished text is idle; a running reveal is busy for text waits and any activity.
    node->NodeSlots.TextSlot = SlotFinished;
    EXPECT_EQ(busy(SlotIdStepText), 0);
    node->NodeSlots.TextSlot = StepText;
    EXPECT_EQ(busy(SlotIdStepText), 1);
    EXPECT_EQ(busy(SlotIdNone), 1);
    EXPECT_EQ(busy(SlotIdStepMove), 0);
    node->NodeSlots.TextSlot = SlotIdle;
    EXPECT_EQ(busy(SlotIdStepMovie), 1) << "a kind the wait does not know counts as busy";
    // Every slot used above is idle again, so the call without a request must find nothing either.
    EXPECT_EQ(IsNodeBusy(node), 0);
}

TEST_F(ActionTest, TimeQueriesCountFramesLeftAndTheLongestDuration) {
    SceneNode* node = Chip("n");
    EXPECT_EQ(ActionTimeLeft("n"), 0) << "nothing runs";
    EXPECT_EQ(ActionTotalTime("n"), 0);
    EXPECT_EQ(ActionTimeLeft("nobody"), 0);
    StartFade(Key, nullptr, "n", 1000, "0", nullptr, nullptr);
    StartMove(Key, nullptr, "n", 500, "100", "0", nullptr, nullptr, nullptr);
    // The table positions are written straight into the channels, since the queries read them
    // without a step. The fade has 60 entries and the move 30, so both have 30 left here.
    node->FadeChannel.TableIndex = 30u << 16;
    EXPECT_EQ(ActionTimeLeft("n"), 30 * 16) << "30 frames left of the fade";
    // The total is the longest duration as it was given, not the frames times 16, which would be
    // 960.
    EXPECT_EQ(ActionTotalTime("n"), 1000);
    node->FadeChannel.TableIndex = 59u << 16;
    EXPECT_EQ(ActionTimeLeft("n"), 30 * 16) << "the move has more left now";
    node->MoveChannel.TableIndex = 40u << 16;
    // The move is past its 30 entries and counts as 0, which leaves the one entry of the fade: 16
    // ms.
    EXPECT_EQ(ActionTimeLeft("n"), 16);
    node->FadeChannel.TableIndex = 70u << 16;
    node->MoveChannel.TableIndex = 70u << 16;
    EXPECT_EQ(ActionTimeLeft("n"), 0) << "past the end is never negative";
}

TEST_F(ActionTest, TheWaitEndsAtOnceForAnEmptyPatternOrNoMatch) {
    Chip("n");
    StartMove(Key, nullptr, "n", 1000, "100", "0", nullptr, nullptr, nullptr);
    // An empty pattern is refused with 0, while a wait that finds nothing to wait for returns 1.
    EXPECT_EQ(WaitForAction("", Key, nullptr, -1, SlotIdStepMove), 0);
    const uint32_t start = plat::TimeMs();
    EXPECT_EQ(WaitForAction("nobody", Key, nullptr, -1, SlotIdStepMove), 1);
    EXPECT_EQ(WaitForAction("n", Key, nullptr, -1, SlotIdStepFade), 1) << "the node only moves";
    // Both waits together must take less than the 1,000 ms of the move, which shows that neither
    // waited for it.
    EXPECT_LT(plat::TimeMs() - start, 1000u);
}

} // namespace
} // namespace q2
