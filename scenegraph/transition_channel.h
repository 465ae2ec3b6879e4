// The rule-transition action of a node: the rule bytes over the node's clip rectangle and the
// ramp that turns a rule byte into a reveal weight.
#pragma once

#include <cstdint>

namespace q2 {

struct TransitionChannel {
    int32_t Running;
    int32_t SkipNextSetup;
    int32_t Held;
    int32_t Duration;
    uint32_t TableIndex;
    int32_t Step;
    int32_t StartThreshold;
    int32_t EndThreshold;
    uint8_t* RuleBuffer; // clip width x clip height bytes, rows from the clip's top
    uint8_t RuleRamp[256];
    double RampScale;
    double* Table;
    int32_t FrameCount;
    char EasingName[16];
    char RuleName[260];
};

} // namespace q2
