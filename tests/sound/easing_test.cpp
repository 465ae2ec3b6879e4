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
    EXPECT_DOUBLE_EQ(table[1], 10.0 * std::sin(0.5 * 3.141592653589793 * 0.5));
    ASSERT_EQ(EaseOutInSine(&table, 2, 10.0), 1);
    EXPECT_DOUBLE_EQ(table[1], 5.0);
    FreeEasingTable(&table);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(AllocEasingTable(&table, 0), 0);
    EXPECT_EQ(EasingFrameCount(10), 1);
    EXPECT_EQ(EasingFrameCount(1000), 60);
}

TEST(EasingTables, ClockMovesOnlyInRunningStates) {
    ResetCoreRecord();
    uint32_t position = 0;
    int32_t step = 1;
    uint32_t past = plat::TimeMs() - 160;
    Core.EngineState = StateLoading;
    StepActionClock(&position, &step, past);
    EXPECT_EQ(position, 0u);
    Core.EngineState = StateRunning;
    StepActionClock(&position, &step, past);
    EXPECT_GE(position >> 16, 10u); // at least 160 ms of 16 ms frames
    uint32_t normal = position;
    position = 0;
    Core.SkipMode = 1;
    StepActionClock(&position, &step, past);
    EXPECT_GE(position, normal * 30);
    Core.SkipMode = 0;
    Core.EngineState = StateNone;
}

} // namespace
