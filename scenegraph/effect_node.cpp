/*
 * Starts named effects on scene nodes by filling a NodeRequest and letting ForEachMatchingNode
 * hand the matching nodes to ApplyEffect. DrawNodeEffect does this under the scene lock for the
 * nodes a pattern selects. CreateEffectNode goes through CreateNodeOfKind with EffectKind, whose
 * start_node_effect runs the same walk using the new node's own path as the pattern. The surface
 * size reaches that hook as an EffectArea behind the creator's untyped pointer.
 */
#include "scenegraph/effect_node.h"

#include <cstdlib>
#include <cstring>

#include "graphics/effects.h"
#include "scenegraph/node_request.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scripting/script_context.h"

namespace q2 {

namespace {

// Null or text without a leading number gives 0, and "12px" gives 12. Clamping covers platforms
// where long is wider than 32 bits.
int32_t area_side(const char* text) {
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > INT32_MAX   ? INT32_MAX
           : value < INT32_MIN ? INT32_MIN
                               : static_cast<int32_t>(value);
}

struct EffectArea {
    const char* EffectName;
    int32_t Width;
    int32_t Height;
};

// After the position: the effect is started on the new node through the pattern walk, as
// DrawEffect would.
int start_node_effect(SceneNode* node, const NodeCreateArgs& args, void* extra) {
    const auto* area = static_cast<const EffectArea*>(extra);
    NodeRequest request{};
    request.TreeKey = args.Key;
    std::strcpy(request.Pattern, args.Path); // the creator refuses paths that do not fit
    request.AreaWidth = area->Width;
    request.AreaHeight = area->Height;
    request.EffectName = area->EffectName;
    request.Callback = ApplyEffect;
    return ForEachMatchingNode(FindTreeFirstNode(args.Key), &request) ? 1 : 0;
}

// The hook is stored for later activations, and the first one is made here directly.
void activate_effect_node(SceneNode* node) {
    node->NodeSlots.ActivateHook = ActivateNode;
    ActivateNode(node);
}

const NodeKind EffectKind{1, 0, nullptr, nullptr, nullptr, start_node_effect, activate_effect_node};

} // namespace

int ApplyEffect(SceneNode* node, NodeRequest* request) {
    return StartNodeEffect(node, request);
}

int DrawNodeEffect(const char* pattern, int32_t key, int32_t duration, const char* effectName,
                   int32_t startValue, int32_t endValue, const char* easingName,
                   ScriptContext* context, ScriptBlock* block) {
    if (!pattern || !*pattern || std::strlen(pattern) >= static_cast<size_t>(NodeNameSize))
        return 0;
    LockScene();
    NodeRequest request{};
    request.TreeKey = key;
    std::strcpy(request.Pattern, pattern);
    request.Duration = duration;
    request.EffectName = effectName;
    request.StartValue = startValue;
    request.EndValue = endValue;
    request.EasingName = easingName;
    request.Context = context;
    request.Block = block;
    // Without both pointers there is no offset to take, so Number keeps the 0 of the cleared
    // request.
    if (block && block->Cursor && block->BodyStart)
        request.Number = static_cast<int32_t>(block->Cursor - block->BodyStart);
    request.Callback = ApplyEffect;
    ForEachMatchingNode(FindTreeFirstNode(key), &request);
    UnlockScene();
    // 1 means the pattern was accepted and the walk ran, even when no node matched or no effect
    // started.
    return 1;
}

int CreateEffectNode(const char* widthText, const char* heightText, const char* effectName,
                     const NodeCreateArgs& args) {
    EffectArea area{effectName, area_side(widthText), area_side(heightText)};
    return CreateNodeOfKind(EffectKind, args, nullptr, &area);
}

} // namespace q2
