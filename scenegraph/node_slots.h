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
using MaskComposerSlot = int (*)(MaskBuffer* own, const MaskBuffer* parent);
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
// The cube node's render slot and the movie node's frame step.
int RenderCube(SceneNode* node);
int StepMovie(SceneNode* node);
// Draws the afterimage trail's copies over the node's picture at the trail's share of the
// sprite's opacity. 1.
int DrawAfterimage(SceneNode* node);
// The request words every node understands; 1 when the word was handled.
int DefaultRequestHandler(SceneNode* node, const char* word);
// The request words of sprite nodes (blend modes, smoothing, ...) and of process nodes (Open,
// Start, Stop, Pause, Resume), each falling back to the default words.
int SpriteRequestHandler(SceneNode* node, const char* word);
int ProcessRequestHandler(SceneNode* node, const char* word);
// The words of sound and movie nodes (Play, Stop, Pause, Resume, CompulsorySuspend,
// EntrustSuspend), falling back to the sprite words.
int MediaRequestHandler(SceneNode* node, const char* word);
// The activation hook of drawable nodes: RenderSlot becomes RenderSprite (SlotIdle for a node
// with a mask composer, whose mask draws through RenderMask instead) and a pending text step
// becomes StepText. 1.
int ActivateNode(SceneNode* node);

// The numbers slot functions are saved and waited for under.
enum SlotId : int32_t {
    SlotIdNone = 0,
    SlotIdIdle = 0x1001,
    SlotIdPending = 0x1002,
    SlotIdHidden = 0x1003,
    SlotIdFinished = 0x1004,
    SlotIdRenderSprite = 0x2001,
    SlotIdStepText = 0x2002,
    SlotIdRenderMask = 0x2003,
    SlotIdRenderCube = 0x2004,
    SlotIdStepMove = 0x3001,
    SlotIdStepFade = 0x3002,
    SlotIdStepZoom = 0x3003,
    SlotIdStepRotate = 0x3004,
    SlotIdStepShake = 0x3005,
    SlotIdStepTransition = 0x3006,
    SlotIdActivateNode = 0x4001,
    SlotIdAnyAction = 0x5001, // a wait kind only: no function
    SlotIdStepMovie = 0x6001,
};

// The id of a slot function; SlotIdNone for any function without one (and for null).
int32_t SlotToId(NodeStepSlot slot);
// The function of an id. Unknown ids and SlotIdNone give SlotIdle, so a slot restored from
// damaged data is never null; the wait-only SlotIdAnyAction gives null.
NodeStepSlot IdToSlot(int32_t id);

} // namespace q2
