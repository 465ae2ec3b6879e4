/*
 * Draws scene nodes through their render slots, marks waiting states, and translates slot
 * functions to numbers and back. ActivateNode picks the render slot; RenderSprite then draws
 * through the node's DrawRoutine and, while an afterimage trail runs, has DrawAfterimage repeat
 * the draw with the sprite's opacity and transform swapped for a time. SlotToId and IdToSlot
 * search one shared table, so a function without a row is saved as SlotIdNone and comes back as
 * SlotIdle.
 */
#include "scenegraph/node_slots.h"

#include "core/engine.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"

namespace q2 {

namespace {

struct SlotIdRow {
    int32_t Id;
    NodeStepSlot Slot;
};

// Every function with an id; the render slots share the step slots' type.
const SlotIdRow SlotIdTable[] = {
    {SlotIdIdle, SlotIdle},
    {SlotIdPending, SlotPending},
    {SlotIdHidden, SlotHidden},
    {SlotIdFinished, SlotFinished},
    {SlotIdRenderSprite, RenderSprite},
    {SlotIdStepText, StepText},
    {SlotIdRenderMask, RenderMask},
    {SlotIdRenderCube, RenderCube},
    {SlotIdStepMove, StepMove},
    {SlotIdStepFade, StepFade},
    {SlotIdStepZoom, StepZoom},
    {SlotIdStepRotate, StepRotate},
    {SlotIdStepShake, StepShake},
    {SlotIdStepTransition, StepTransition},
    {SlotIdActivateNode, ActivateNode},
    {SlotIdStepMovie, StepMovie},
};

// Neither the sprite nor DrawRoutine is checked here; RenderSprite tests both before it draws or
// calls DrawAfterimage.
int draw_node_sprite(SceneNode* node) {
    return node->NodeSlots.DrawRoutine(node->Sprite, node->MaskBuffer, &node->TransitionChannel,
                                       node->EffectState);
}

} // namespace

int SlotIdle(SceneNode*) {
    return SlotResultIdle;
}

int SlotPending(SceneNode* node) {
    node->Shown = 1;
    return SlotResultPending;
}

int SlotHidden(SceneNode* node) {
    node->Shown = 1;
    return SlotResultHidden;
}

int SlotFinished(SceneNode* node) {
    node->Shown = 1;
    return SlotResultFinished;
}

int ActivateNode(SceneNode* node) {
    node->NodeSlots.RenderSlot = node->NodeSlots.MaskComposer ? SlotIdle : RenderSprite;
    // Only a pending text step is started; a text slot in another state, such as SlotFinished,
    // stays as it is.
    if (node->NodeSlots.TextSlot == SlotPending)
        node->NodeSlots.TextSlot = StepText;
    return 1;
}

int RenderSprite(SceneNode* node) {
    if ((node->Hideable && Core.TextHidden.load()) || !node->Active)
        return 0;
    if (!node->Sprite || !node->NodeSlots.DrawRoutine)
        return 0;
    if (draw_node_sprite(node) == 0)
        node->Shown = 0;
    AfterimageTrail& trail = node->AfterimageTrail;
    const bool catchingUp = trail.TrailRunning[0] || trail.TrailRunning[1] || trail.TrailRunning[2];
    if (trail.TrailActive && trail.CopyCount > 0 && trail.CopyTransforms && catchingUp)
        DrawAfterimage(node);
    return 1;
}

int DrawAfterimage(SceneNode* node) {
    Sprite* sprite = node->Sprite;
    AfterimageTrail& trail = node->AfterimageTrail;
    if (!sprite || !trail.CopyTransforms)
        return 1;
    const uint8_t opacity = sprite->Opacity;
    SpriteTransform* own = sprite->Transform;
    // Opacity 200 with CopyOpacity 500 gives 200 * 500 / 1000 = 100 for each copy. The saved
    // opacity and transform must go back after the loop, or the node's next draw would start from
    // the copy's values.
    sprite->Opacity = static_cast<uint8_t>(opacity * trail.CopyOpacity / 1000);
    const int count = trail.CopyCount < 4 ? trail.CopyCount : 4;
    // At most four copies are drawn, highest index first: with three the order is 2, 1, 0, so copy
    // 0 lands on top.
    for (int i = count - 1; i >= 0; --i) {
        sprite->Transform = trail.CopyTransforms + i;
        draw_node_sprite(node);
    }
    sprite->Opacity = opacity;
    sprite->Transform = own;
    return 1;
}

int RenderMask(SceneNode* node) {
    if (node->NodeSlots.MaskComposer)
        node->NodeSlots.MaskComposer(node->MaskBuffer,
                                     node->Parent ? node->Parent->MaskBuffer : nullptr);
    return 1;
}

int32_t SlotToId(NodeStepSlot slot) {
    if (!slot)
        return SlotIdNone;
    for (const SlotIdRow& row : SlotIdTable)
        if (row.Slot == slot)
            return row.Id;
    return SlotIdNone;
}

NodeStepSlot IdToSlot(int32_t id) {
    // Tested first because this id has no row and would otherwise end as SlotIdle.
    if (id == SlotIdAnyAction)
        return nullptr;
    for (const SlotIdRow& row : SlotIdTable)
        if (row.Id == id)
            return row.Slot;
    return SlotIdle;
}

} // namespace q2
