#pragma once
// A named display node: its attached objects, six action channels and slot table, its place in
// its context's tree and in one of the two draw lists.

#include <cstdint>

#include "core/text_helpers.h"
#include "graphics/compositor.h"
#include "scenegraph/action_channel.h"
#include "scenegraph/afterimage_trail.h"
#include "scenegraph/node_request.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/transition_channel.h"

namespace q2 {

struct Image;
struct Sprite;
struct TextObject;
struct SoundChannel;
struct MoviePlayer;
struct NodeProcess;
struct CameraRecord;
struct CubeObject;
struct ScrollbarRecord;
struct MaskBuffer;
struct ViewRegion;
struct GlyphHandleList;

struct NodeSlots {
    NodeStepSlot FadeSlot;
    NodeStepSlot ZoomSlot;
    NodeStepSlot MoveSlot;
    NodeStepSlot RotateSlot;
    NodeStepSlot ShakeSlot;
    NodeStepSlot TransitionSlot;
    NodeStepSlot MovieSlot;
    NodeStepSlot TextSlot;
    NodeRenderSlot RenderSlot;
    NodeStepSlot ActivateHook;
    NodeRequestSlot RequestHandler;
    MaskComposerSlot MaskComposer;
    DrawRoutineSlot DrawRoutine;
};

constexpr int NodeStatementSize = 512;
constexpr int EffectNameSize = 64;

struct SceneNode {
    char Name[NodeNameSize];
    char ObjectFolder[NodeNameSize];
    char Alias[NodeNameSize];
    char CreatorStatement[NodeStatementSize];
    int32_t NotSaved;
    int32_t Locked;
    int32_t Active;
    int32_t Shown;
    int32_t Disused;
    int32_t Hideable;
    int32_t ChoiceFlag;
    int32_t HoverInitialised;
    int32_t ButtonStateBits;
    int32_t NameSum;
    int32_t ZOrder;
    int32_t CreationSequence;
    uint32_t Clock;
    int32_t SavedId;
    int32_t SavedFocusIds[4];
    int32_t Reserved;
    int32_t Propagate;
    int32_t Saveable;
    int32_t TreeKey;
    int32_t* FontList; // glyph-cache handles of a font node, ending with -1
    int32_t TrimAbove;
    int32_t TrimBelow;
    int32_t OriginX;
    int32_t OriginY;
    int32_t OriginZ;
    int32_t X;
    int32_t Y;
    int32_t Z;
    struct FadeChannel FadeChannel;
    struct MoveChannel MoveChannel;
    struct ZoomChannel ZoomChannel;
    struct RotateChannel RotateChannel;
    struct ShakeChannel ShakeChannel;
    struct TransitionChannel TransitionChannel;
    struct AfterimageTrail AfterimageTrail;
    struct ViewRegion* ViewRegion;
    struct MaskBuffer* MaskBuffer;
    struct Image* Image;
    struct Sprite* Sprite;
    struct TextObject* TextObject;
    struct SoundChannel* SoundChannel;
    struct MoviePlayer* MoviePlayer;
    struct NodeProcess* NodeProcess;
    struct CameraRecord* CameraRecord;
    struct CubeObject* CubeObject;
    struct ScrollbarRecord* ScrollbarRecord;
    struct NodeSlots NodeSlots;
    char EffectName[EffectNameSize];
    void* EffectState;
    NodeStepSlot EffectUpdate;
    EffectEndSlot EffectEnd;
    SceneNode* FocusUp;
    SceneNode* FocusDown;
    SceneNode* FocusLeft;
    SceneNode* FocusRight;
    SceneNode* Parent;
    SceneNode* PreviousSibling;
    SceneNode* NextSibling;
    SceneNode* FirstChild;
    // The draw-list entry holding the node (kept by the draw list), null while it has none.
    struct DrawListEntry* ListEntry;
};

// The defaults of a new node: idle slots, inherited position, region, mask and camera, and the
// next creation number of the current draw list. 1.
int InitNodeDefaults(SceneNode* node);
// Clears a tree root, names it ROOT and makes it the owner of ScreenRegion. 1.
int InitRootNode(SceneNode* node);
// 1 when the node is a tree root (named ROOT).
int IsRootNode(const SceneNode* node);
// Key of the tree the node lives in, found through its root; -1 for null.
int32_t NodeTreeKey(const SceneNode* node);
// The full path (a/b/c) without ROOT into buffer; 0 for null, the root, or a path that does not
// fit (the buffer is then cleared).
int NodePath(const SceneNode* node, char* buffer, int size);

} // namespace q2
