// Sprite nodes for the action tests, easing words built from their letter sums, and a step at a
// chosen table position with the clock held still.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "platform/clock.h"
#include "scene_support.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/timed_actions.h"

namespace q2::test {

// A word of lower-case letters whose sum (its first letter twice plus every letter) is sum.
inline std::string EasingWordWithSum(int sum) {
    std::string word = "a";
    int rest = sum - 2 * 'a';
    while (rest > 'z') {
        const int letter = rest - 'z' >= 'a' ? 'z' : rest - 'a';
        word.push_back(static_cast<char>(letter));
        rest -= letter;
    }
    word.push_back(static_cast<char>(rest));
    return word;
}

struct EasingCase {
    const char* Name;
    int Sum;
    double (*Curve)(double);
};

// The eleven curves with their plain-word sums (linear: a sum no other curve has).
inline const EasingCase EasingCases[] = {
    {"linear", 391, [](double t) { return t; }},
    {"in-quad", 407, [](double t) { return t * t; }},
    {"in-cubic", 408, [](double t) { return t * t * t; }},
    {"in-quart", 409, [](double t) { return t * t * t * t; }},
    {"out-quad", 413, [](double t) { return 1 - (1 - t) * (1 - t); }},
    {"out-cubic", 414, [](double t) { return 1 - (1 - t) * (1 - t) * (1 - t); }},
    {"out-quart", 415, [](double t) { return 1 - std::pow(1 - t, 4); }},
    {"in-sine", 767, [](double t) { return 1 - std::cos(std::numbers::pi * t / 2); }},
    {"out-sine", 773, [](double t) { return std::sin(std::numbers::pi * t / 2); }},
    {"in-out-sine", 654, [](double t) { return (1 - std::cos(std::numbers::pi * t)) / 2; }},
    {"out-in-sine", 657, [](double t) { return std::acos(1 - 2 * t) / std::numbers::pi; }},
};

// Runs a step slot at table entry i with the clock held at now, so the entry read is i.
template <typename Channel>
int StepAt(SceneNode* node, Channel& channel, int (*step)(SceneNode*), uint32_t i) {
    channel.TableIndex = i << 16;
    node->Clock = plat::TimeMs();
    return step(node);
}

// The scene without frames for a whole suite, one node tree per test, the actions stepped by the
// test through an instant pacer in the running state.
template <int32_t TreeKey> class SteppedActionTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { StopEngineForScene(); }
    void SetUp() override {
        UseInstantPacer();
        Core.EngineState = StateRunning;
        Core.SkipMode = 0;
        ASSERT_EQ(AddNodeTree(TreeKey), 1);
    }
    void TearDown() override {
        Core.EngineState = StateRunning;
        Core.SkipMode = 0;
        RemoveNodeTree(TreeKey);
        SetFramePacer(nullptr);
    }
};

} // namespace q2::test
