// The easing tables and the action clock that the sound fades step along.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/engine.h"
#include "platform/clock.h"
#include "scenegraph/easing_tables.h"

using namespace q2;

namespace {

TEST(EasingTables, WordsSelectCurvesBySum) {
    EXPECT_EQ(EasingSum("abc"), 391u);
    EXPECT_EQ(EasingSum("\"abc\""), 459u);
    // Words made to reach a sum: the first byte counts twice.
    auto word = [](std::initializer_list<int> bytes) {
        std::string w;
        for (int b : bytes)
            w += static_cast<char>(b);
        return w;
    };
    struct Case {
        std::string Word;
        EasingFunction Curve;
    };
    const Case cases[] = {{"abc", EaseLinear},
                          {"NULLABLE", EaseLinear},
                          {"nUlL", EaseLinear},
                          {word({100, 207}), EaseInQuad},               // 407
                          {"\"" + word({100, 207}) + "\"", EaseInQuad}, // 475
                          {word({100, 208}), EaseInCubic},              // 408
                          {word({100, 215}), EaseOutQuart},             // 415
                          {word({100, 200, 200, 173}), EaseOutSine},    // 773
                          {word({100, 200, 200, 167}), EaseInSine},     // 767
                          {word({100, 200, 200, 54}), EaseInOutSine},   // 654
                          {word({100, 200, 200, 57}), EaseOutInSine},   // 657
                          {word({100, 209}), EaseInQuart},              // 409
                          {word({100, 210}), EaseLinear}};              // 410: no curve
    for (const Case& c : cases)
        EXPECT_EQ(SelectEasing(c.Word.c_str()), c.Curve) << EasingSum(c.Word.c_str());
    EXPECT_EQ(SelectEasing(nullptr), EaseLinear);
}

TEST(EasingTables, TablesHoldNPlusOneEntries) {
    EasingTable table = nullptr;
    ASSERT_EQ(EaseLinear(&table, 1, 300.0), 1);
    EXPECT_EQ(table[0], 0.0);
    EXPECT_EQ(table[1], 300.0);
    ASSERT_EQ(EaseInQuad(&table, 4, 100.0), 1);
    EXPECT_DOUBLE_EQ(table[2], 25.0);
    EXPECT_DOUBLE_EQ(table[4], 100.0);
    EXPECT_EQ(table[5], -1.0);
    ASSERT_EQ(EaseOutSine(&table, 2, 10.0), 1);
    EXPECT_NEAR(table[1], 7.0710678118654755, 1e-12); // 10 sin(pi / 4)
    ASSERT_EQ(EaseOutInSine(&table, 2, 10.0), 1);
    EXPECT_DOUBLE_EQ(table[1], 5.0);
    FreeEasingTable(&table);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(AllocEasingTable(&table, 0), 0);
    EXPECT_EQ(EasingFrameCount(10), 1);
    EXPECT_EQ(EasingFrameCount(1000), 60);
}

uint32_t g_now = 0;
uint32_t FixedClock() {
    return g_now;
}

TEST(EasingTables, ClockMovesOnlyInRunningStates) {
    // Worked by hand: the elapsed ms times the speed factor (1 at the default speed, 32 while
    // skipping, 1.5 in a system screen), cut to whole ms, in 16.16 frames of 16 ms (the default
    // frame time before the frame tables exist: 4096 per ms), times the step.
    struct Case {
        int32_t State;
        int32_t Skip;
        int32_t Step;
        uint32_t ElapsedMs;
        uint32_t Position; // starting from 7
    };
    const Case cases[] = {
        {StateLoading, 0, 1, 160, 7},           {StateNone, 0, 1, 160, 7},
        {StateRunning, 0, 1, 160, 655367},      {StateRunning, 0, 2, 160, 1310727},
        {StateRunning, 0, 1, 1, 4103},          {StateRunning, 1, 1, 160, 20971527},
        {StateSystemScreen, 0, 1, 160, 983047}, {StateSystemScreen, 1, 1, 160, 983047},
        {StateSystemScreen, 0, 1, 161, 987143}, // 241.5 ms scaled, cut to 241
    };
    plat::SetClockSource(FixedClock);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.State << " skip " << c.Skip << " step " << c.Step
                                        << " after " << c.ElapsedMs << " ms");
        ResetCoreRecord();
        Core.EngineState = c.State;
        Core.SkipMode = c.Skip;
        g_now = 100000;
        uint32_t position = 7;
        int32_t step = c.Step;
        StepActionClock(&position, &step, g_now - c.ElapsedMs);
        EXPECT_EQ(position, c.Position);
    }
    plat::SetClockSource(nullptr);
    Core.SkipMode = 0;
    Core.EngineState = StateNone;
}

} // namespace
