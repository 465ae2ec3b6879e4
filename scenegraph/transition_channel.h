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

struct SceneNode;
struct NodeRequest;
struct ScriptBlock;

// 255 / softness; 0 stands for a softness of 0, a hard edge with no fall-off.
double RuleRampScale(int32_t softness);
// The ramp at setup for thresholds s and e (0..255).
void BuildInitialRamp(uint8_t ramp[256], int32_t s, int32_t e, double rampScale);
// One frame's ramp for the eased threshold travel v (clamped so no entry past 0..255 is touched).
// The edge above the threshold T falls by (255.0 / T) x rampScale per entry: floating division.
void StepRuleRamp(uint8_t ramp[256], int32_t s, int32_t e, int32_t v, double rampScale);
// Entries from `from` fall from 255 by `drop` until below 0 (hard: only `from` is 255); the
// entries after the edge are cleared up to the first one that already is 0.
void WriteRampEdge(uint8_t ramp[256], int32_t from, double drop, bool hard);

// The node's rule transition: setup (a NodeCallback, always 1), frame step, reset (1).
int SetupTransition(SceneNode* node, NodeRequest* request);
int ResetTransition(SceneNode* node);
// DrawTransition on the nodes of the pattern: start and end per mille of the rule's range,
// softness 0..1000 (else 0), rule image name (NULL: cancel). 0 when no node took the request.
int StartTransition(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
                    int32_t start, int32_t end, int32_t softness, const char* easing,
                    const char* rule, const char* wait);

} // namespace q2
