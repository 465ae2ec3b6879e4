// The easing tables and the action clock that the sound fades step along.
#include <gtest/gtest.h>

#include <cmath>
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

TEST(EasingTables, ClockMovesOnlyInRunningStates) {
    // The clock advances by the elapsed ms times the speed factor (1 at the default speed, 32
    // while skipping, 1.5 in a system screen), in 16.16 frames of 16 ms (the default frame time
    // before the frame tables exist), times the step. Elapsed time is real, so it is bounded by
    // readings taken before and after the step.
    struct Case {
        int32_t State;
        int32_t Skip;
        int32_t Step;
        double Factor; // 0: the clock stands still
    };
    const Case cases[] = {
        {StateLoading, 0, 1, 0.0}, {StateNone, 0, 1, 0.0},        {StateRunning, 0, 1, 1.0},
        {StateRunning, 0, 2, 1.0}, {StateRunning, 1, 1, 32.0},    {StateSystemScreen, 0, 1, 1.5},
        {StateSystemScreen, 1, 1, 1.5},
    };
    auto advance = [](uint32_t elapsed, double factor, int32_t step) {
        const uint32_t scaled = static_cast<uint32_t>(std::trunc(elapsed * factor));
        return scaled * 65536u / 16u * static_cast<uint32_t>(step);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.State << " skip " << c.Skip << " step " << c.Step);
        ResetCoreRecord();
        Core.EngineState = c.State;
        Core.SkipMode = c.Skip;
        const uint32_t past = plat::TimeMs() - 160;
        uint32_t position = 7;
        int32_t step = c.Step;
        const uint32_t before = plat::TimeMs() - past;
        StepActionClock(&position, &step, past);
        const uint32_t after = plat::TimeMs() - past;
        if (c.Factor == 0.0) {
            EXPECT_EQ(position, 7u);
            continue;
        }
        EXPECT_GE(position, 7u + advance(before, c.Factor, c.Step));
        EXPECT_LE(position, 7u + advance(after, c.Factor, c.Step));
    }
    Core.SkipMode = 0;
    Core.EngineState = StateNone;
}

} // namespace
