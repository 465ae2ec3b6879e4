// Rule transitions: the rule picture sampled once into one byte per pixel of the node's clip, and
// the 256-entry ramp that each frame moves, eased, between the start and end thresholds.
#include "scenegraph/transition_channel.h"

#include <cmath>
#include <cstring>

#include "core/heap.h"
#include "core/text_helpers.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/easing_tables.h"
#include "scenegraph/node_request.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/view_region.h"

namespace q2 {

namespace {

// Clamps first, so callers may pass values outside 0..1000, then cuts the fraction: 500 gives 127
// and 999 gives 254. Only 1000 and above reach 255, the end value at which StepTransition drops
// the channel.
int32_t threshold_of(int32_t perMille) {
    if (perMille < 0)
        perMille = 0;
    if (perMille > 1000)
        perMille = 1000;
    return static_cast<int32_t>(perMille * 0.255);
}

bool starts_with_null(const char* name) {
    return name && std::strlen(name) >= 4 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' &&
           (name[2] | 0x20) == 'l' && (name[3] | 0x20) == 'l';
}

// Samples the green bytes of the rule sprite's spans, row by row, into w x h bytes.
void sample_rule(const Sprite* rule, uint8_t* out, int32_t w, int32_t h) {
    const SpanTable& spans = rule->Transform->Spans;
    const Image* image = rule->Picture;
    // Rows past the span table, like the rows skipped below, are not written, so the caller must
    // have zeroed the buffer.
    const int32_t rows = h < SpanTableRows ? h : SpanTableRows;
    for (int32_t r = 0; r < rows; ++r) {
        const SpanRow& row = spans.Rows[r];
        if (row.LeftX >= w || row.RightX < 0 || row.RightX == row.LeftX)
            continue;
        const int32_t n = row.RightX >= w ? w : row.RightX;
        uint8_t* dst = out + static_cast<ptrdiff_t>(w) * r;
        int32_t y = spans.VStart[r] >> 16;
        if (y < 0)
            y = 0;
        if (y >= image->height)
            y = image->height - 1;
        const uint8_t* src = image->rows[y];
        int64_t u = spans.UStart[r];
        for (int32_t k = 0; k < n; ++k, u += spans.DU[r]) {
            int64_t x = u >> 16;
            if (x < 0)
                x = 0;
            if (x >= image->width)
                x = image->width - 1;
            dst[k] = src[x * 4 + 1];
        }
    }
}

} // namespace

// The fall per entry for an edge at 255: softness 100 gives 2.55, so 255 reaches 0 after 100
// entries. For a lower edge T the ramp functions multiply it by 255 / T, which shortens the
// fall-off.
double RuleRampScale(int32_t softness) { return softness > 0 ? 255.0 / softness : 0.0; }

// With from 10 and drop 100, entries 10, 11 and 12 become 255, 155 and 55; the next value is below
// 0 and ends the edge. The second loop then wipes what an earlier, longer edge left behind. A from
// outside 0..255 leaves the ramp as it is.
void WriteRampEdge(uint8_t ramp[256], int32_t from, double drop, bool hard) {
    if (from < 0 || from > 255)
        return;
    int32_t i = from;
    double value = 255.0;
    while (i <= 255) {
        ramp[i++] = static_cast<uint8_t>(value);
        if (hard)
            break;
        value -= drop;
        if (value < 0)
            break;
    }
    while (i <= 255 && ramp[i] != 0)
        ramp[i++] = 0;
}

// Both directions give the same shape: 255 below s, the edge from s upwards, 0 after it. Equal
// thresholds leave the whole ramp at 255. For s 100 and a scale of 1 the drop is 2.55, so entries
// 100, 101 and 102 hold 255, 252 and 249.
void BuildInitialRamp(uint8_t ramp[256], int32_t s, int32_t e, double rampScale) {
    std::memset(ramp, s < e ? 0 : 255, 256);
    if (s == e)
        return;
    if (s < e)
        std::memset(ramp, 255, static_cast<size_t>(s));
    else
        std::memset(ramp + s + 1, 0, static_cast<size_t>(255 - s));
    // A zero softness or a zero start is a hard edge: only entry s is shown.
    const bool hard = rampScale == 0.0 || s == 0;
    const double drop = hard ? 0.0 : 255.0 * rampScale / s;
    int32_t i = s;
    for (double value = 255.0; i <= 255 && value >= 0; value -= drop) {
        ramp[i++] = static_cast<uint8_t>(value);
        if (hard)
            break;
    }
}

void StepRuleRamp(uint8_t ramp[256], int32_t s, int32_t e, int32_t v, double rampScale) {
    if (s == e)
        return;
    // The clamp keeps both fills inside the ramp: a rise covers s to s + v, at most 255, and a
    // fall covers s - v to s, at least 0.
    const int32_t room = s < e ? 255 - s : s;
    if (v < 0)
        v = 0;
    if (v > room)
        v = room;
    int32_t t = 0, h = 0;
    if (s < e) {
        t = s + v + 1;
        h = t;
        std::memset(ramp + s, 255, static_cast<size_t>(v + 1));
    } else {
        t = s - v - 1;
        // At t == 0 the edge still needs a divisor, so h becomes 1 and the fall is 255 x rampScale
        // per entry.
        h = t == 0 ? 1 : t;
        std::memset(ramp + (s - v), 0, static_cast<size_t>(v + 1));
    }
    // A fall that has used up all of s gives -1 and has no edge to write. Entries above s may
    // still hold part of the previous edge; StepTransition clears them when a transition to 0
    // ends.
    if (t < 0)
        return;
    // Floating division: the edge of a threshold above 255 still falls off.
    const bool hard = rampScale == 0.0;
    WriteRampEdge(ramp, t, hard ? 0.0 : (255.0 / h) * rampScale, hard);
}

// The frees come before the memset, which would lose both pointers. The memset also sets Running
// to 0, so a channel that is set up again does not advance until Running is set.
int ResetTransition(SceneNode* node) {
    TransitionChannel& c = node->TransitionChannel;
    FreeBlock(c.RuleBuffer);
    FreeEasingTable(&c.Table);
    std::memset(&c, 0, sizeof c);
    node->NodeSlots.DrawRoutine = DrawSpriteByOpacity;
    node->NodeSlots.TransitionSlot = SlotIdle;
    return 1;
}

int SetupTransition(SceneNode* node, NodeRequest* request) {
    TransitionChannel& c = node->TransitionChannel;
    if (!node->Sprite)
        return 1;
    // Works once: this setup request is swallowed and the transition in place stays unchanged.
    if (c.SkipNextSetup) {
        c.SkipNextSetup = 0;
        return 1;
    }
    // Runs before the name test, so a null name cancels the current transition. It also zeroes
    // RuleName, which keeps the bounded strncpy below terminated.
    ResetTransition(node);
    const char* name = request->EffectName;
    if (!name || starts_with_null(name))
        return 1;
    std::strncpy(c.RuleName, name, sizeof c.RuleName - 1);
    const ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    const int32_t w = region->ClipBytes32.Width / 4;
    const int32_t h = region->ClipBytes32.Height;
    if (w <= 0 || h <= 0)
        return ResetTransition(node);
    Sprite* rule = CreateSpriteFromFile(name);
    if (!rule)
        return ResetTransition(node);
    c.RuleBuffer = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(w) * h));
    if (!c.RuleBuffer || !rule->Transform || !rule->Picture) {
        rule->SpriteDestroy(&rule);
        return ResetTransition(node);
    }
    std::memset(c.RuleBuffer, 0, static_cast<size_t>(w) * h);
    c.Duration = request->Duration < 0 ? 0 : request->Duration;
    c.TableIndex = 0;
    c.Step = 1;
    c.StartThreshold = threshold_of(request->StartValue);
    c.EndThreshold = threshold_of(request->EndValue);

    // Gives the rule sprite the size of the clip instead of its picture's: 800 x 600 puts the
    // corners at 400 and 300 either side of the anchor. This has to precede ProjectSprite, and
    // sample_rule comes after it.
    SpriteTransform* t = rule->Transform;
    const double hw = w >> 1, hh = h >> 1;
    t->AnchorX = hw;
    t->AnchorY = hh;
    const double corners[4][2] = {{-hw, hh}, {hw, hh}, {hw, -hh}, {-hw, -hh}};
    for (int k = 0; k < 4; ++k) {
        t->Corners[k][0] = corners[k][0];
        t->Corners[k][1] = corners[k][1];
        t->Corners[k][2] = 0;
    }
    rule->Clip24 = const_cast<ByteClipRect*>(&region->ClipBytes24);
    rule->Clip32 = const_cast<ByteClipRect*>(&region->ClipBytes32);
    ProjectSprite(t, nullptr, h < SpanTableRows ? h : SpanTableRows, rule->X, rule->Y);
    sample_rule(rule, c.RuleBuffer, w, h);

    const int32_t softness = request->ActionParameter;
    c.RampScale = RuleRampScale(softness);
    c.FrameCount = ActionFrameCount(c.Duration);
    BuildInitialRamp(c.RuleRamp, c.StartThreshold, c.EndThreshold, c.RampScale);
    const int32_t amplitude = c.StartThreshold > c.EndThreshold
                                  ? c.StartThreshold - c.EndThreshold
                                  : c.EndThreshold - c.StartThreshold;
    // Without a table the slots stay as ResetTransition left them: the node is drawn by opacity
    // and no step runs, while the channel keeps RuleBuffer until its next reset.
    if (SelectEasing(request->EasingName)(&c.Table, c.FrameCount, amplitude) == 0 || !c.Table) {
        rule->SpriteDestroy(&rule);
        return 1;
    }
    std::memset(c.EasingName, 0, sizeof c.EasingName);
    if (request->EasingName)
        std::strncpy(c.EasingName, request->EasingName, sizeof c.EasingName - 1);
    node->NodeSlots.DrawRoutine = DrawSpriteThroughRule;
    node->NodeSlots.TransitionSlot = StepTransition;
    rule->SpriteDestroy(&rule);
    return 1;
}

int StepTransition(SceneNode* node) {
    TransitionChannel& c = node->TransitionChannel;
    if (!c.Running)
        return 1;
    c.SkipNextSetup = 0;
    if (c.Held)
        return 0;
    const uint32_t i = c.TableIndex >> 16;
    // This entry was reached by an earlier step, so the last table value has already gone into the
    // ramp before the transition ends.
    if (i > static_cast<uint32_t>(c.FrameCount) || !c.Table) {
        // At 255 the rule is no longer needed and the channel is dropped. Any other end keeps rule
        // and ramp in use, and Held makes later steps return early.
        if (c.EndThreshold == 255) {
            ResetTransition(node);
        } else {
            if (c.EndThreshold == 0)
                std::memset(c.RuleRamp, 0, sizeof c.RuleRamp);
            c.Held = 1;
        }
        InvalidateNode(node);
        return 1;
    }
    StepActionClock(&c.TableIndex, &c.Step, node->Clock);
    const uint32_t next = c.TableIndex >> 16;
    if (next == i)
        return 0;
    // One clock step may pass the end. Index FrameCount is the highest one read, so the table
    // needs FrameCount + 1 entries.
    const uint32_t at = next < static_cast<uint32_t>(c.FrameCount) ? next : c.FrameCount;
    const int32_t v = static_cast<int32_t>(c.Table[at]);
    StepRuleRamp(c.RuleRamp, c.StartThreshold, c.EndThreshold, v, c.RampScale);
    InvalidateNode(node);
    return 1;
}

int StartTransition(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
                    int32_t start, int32_t end, int32_t softness, const char* easing,
                    const char* rule, const char* wait) {
    if (softness < 0 || softness > 1000)
        return 0;
    // The request borrows the caller's strings; SetupTransition copies the names it keeps. Start
    // and end are clamped there, whereas a softness out of range is refused here before a node is
    // touched.
    NodeRequest request{};
    request.Duration = duration;
    request.StartValue = start;
    request.EndValue = end;
    request.ActionParameter = softness;
    request.EasingName = easing;
    request.EffectName = rule;
    request.Callback = SetupTransition;
    return RunActionCommand(key, block, pattern, SlotIdStepTransition, true, &request, wait);
}

} // namespace q2
