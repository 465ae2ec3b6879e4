#pragma once
// The function slots of a node and the slot functions every node starts with.

#include <cstdint>

namespace q2 {

struct SceneNode;
struct MaskBuffer;

// Step slots report 1 (changed), 0, or the negative codes below.
using NodeStepSlot = int (*)(SceneNode* node);
using NodeRenderSlot = int (*)(SceneNode* node);
using NodeRequestSlot = int (*)(SceneNode* node, const char* word);
using MaskComposerSlot = int (*)(MaskBuffer* own, MaskBuffer* parent);
using EffectEndSlot = int (*)(SceneNode* node, int finish);

enum SlotResult : int32_t {
    SlotResultIdle = -1,
    SlotResultPending = -2,
    SlotResultHidden = -3,
    SlotResultTextWaiting = -4,
    SlotResultFinished = -5,
    SlotResultEffectWaiting = -6,
};

// Markers: SlotIdle returns -1; the others set the node's Shown flag and return -2, -3, -5.
int SlotIdle(SceneNode* node);
int SlotPending(SceneNode* node);
int SlotHidden(SceneNode* node);
int SlotFinished(SceneNode* node);
// Draws a sprite node through its DrawRoutine (1), or nothing (0) when it is frozen or hidden.
int RenderSprite(SceneNode* node);
// Composes a mask node's mask through its MaskComposer. 1.
int RenderMask(SceneNode* node);
// The text reveal step of text nodes.
int StepText(SceneNode* node);
// The request words every node understands; 1 when the word was handled.
int DefaultRequestHandler(SceneNode* node, const char* word);

} // namespace q2
