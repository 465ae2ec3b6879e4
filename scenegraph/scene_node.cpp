/*
 * Gives new nodes and tree roots their starting fields, and describes a node by tree key and path
 * so that it can be found again without a pointer. A path leaves out the root, so it is unique
 * only together with the key. Both lookups climb the Parent links until they meet a node named
 * ROOT.
 */
#include "scenegraph/scene_node.h"

#include <cstring>

#include "core/heap.h"
#include "core/text_helpers.h"
#include "platform/clock.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/view_region.h"

namespace q2 {

namespace {

// Walks are bounded so that a corrupted link can never make one endless.
constexpr int MaxTreeDepth = 4096;

void copy_name(char* to, const char* from) {
    std::strncpy(to, from, NodeNameSize - 1);
    to[NodeNameSize - 1] = 0;
}

} // namespace

// Parent must be linked before the call, because position, region, mask and camera are taken from
// it. Attached objects are set to null without being freed, so a node still owning some must
// release them first.
int InitNodeDefaults(SceneNode* node) {
    if (!node)
        return 0;
    NodeSlots& slots = node->NodeSlots;
    slots.FadeSlot = SlotIdle;
    slots.ZoomSlot = SlotIdle;
    slots.MoveSlot = SlotIdle;
    slots.RotateSlot = SlotIdle;
    slots.ShakeSlot = SlotIdle;
    slots.TransitionSlot = SlotIdle;
    slots.MovieSlot = SlotIdle;
    slots.TextSlot = SlotIdle;
    slots.RenderSlot = SlotIdle;
    slots.ActivateHook = nullptr;
    slots.RequestHandler = DefaultRequestHandler;
    slots.MaskComposer = nullptr;
    slots.DrawRoutine = DrawSpriteByOpacity;
    node->EffectUpdate = SlotIdle;
    node->EffectState = nullptr;
    node->EffectEnd = nullptr;
    node->Image = nullptr;
    node->Sprite = nullptr;
    node->TextObject = nullptr;
    node->SoundChannel = nullptr;
    node->MoviePlayer = nullptr;
    node->NodeProcess = nullptr;
    node->CubeObject = nullptr;
    node->ScrollbarRecord = nullptr;
    node->FontList = nullptr;
    node->ZOrder = 0;
    node->ButtonStateBits = 0;
    node->Clock = plat::TimeMs();
    DrawList* list = CurrentDrawList();
    // Raised before it is stored: a counter at 7 gives this node 8.
    node->CreationSequence = ++list->CreationCounter;
    node->NotSaved = node->Locked = node->Active = node->Shown = 0;
    node->Disused = node->Hideable = node->ChoiceFlag = node->HoverInitialised = 0;
    node->Propagate = 1;
    node->Saveable = 1;
    const SceneNode* parent = node->Parent;
    // A root is cleared to zero, Propagate included, so its direct children start at 0, 0, 0.
    if (parent && parent->Propagate) {
        node->X = parent->X;
        node->Y = parent->Y;
        node->Z = parent->Z;
    } else {
        node->X = node->Y = node->Z = 0;
        node->OriginX = node->OriginY = node->OriginZ = 0;
    }
    // These pointers are shared whatever Propagate says; the Owner of the region, mask or camera
    // tells whose it is.
    node->MaskBuffer = parent ? parent->MaskBuffer : nullptr;
    node->ViewRegion = parent ? parent->ViewRegion : &ScreenRegion;
    node->CameraRecord = parent ? parent->CameraRecord : nullptr;
    std::memset(&node->FadeChannel, 0, sizeof node->FadeChannel);
    std::memset(&node->MoveChannel, 0, sizeof node->MoveChannel);
    std::memset(&node->ZoomChannel, 0, sizeof node->ZoomChannel);
    std::memset(&node->RotateChannel, 0, sizeof node->RotateChannel);
    std::memset(&node->ShakeChannel, 0, sizeof node->ShakeChannel);
    std::memset(&node->TransitionChannel, 0, sizeof node->TransitionChannel);
    std::memset(&node->AfterimageTrail, 0, sizeof node->AfterimageTrail);
    node->CreatorStatement[0] = 0;
    node->Alias[0] = 0;
    node->EffectName[0] = 0;
    node->FocusUp = node->FocusDown = node->FocusLeft = node->FocusRight = nullptr;
    return 1;
}

int InitRootNode(SceneNode* node) {
    if (!node)
        return 0;
    // This leaves the root's slots null, not SlotIdle as in other nodes.
    std::memset(node, 0, sizeof *node);
    copy_name(node->Name, "ROOT");
    node->NameSum = ByteSum(node->Name);
    node->ViewRegion = &ScreenRegion;
    // There is one ScreenRegion, so the root initialised last owns it.
    ScreenRegion.Owner = node;
    return 1;
}

int IsRootNode(const SceneNode* node) {
    return node && std::strcmp(node->Name, "ROOT") == 0 ? 1 : 0;
}

int32_t NodeTreeKey(const SceneNode* node) {
    for (int depth = 0; node && depth < MaxTreeDepth; ++depth, node = node->Parent)
        if (IsRootNode(node)) {
            // All roots bear the same name, so the tree is told by the root's address.
            for (NodeTree* tree = &FirstNodeTree; tree; tree = tree->Next)
                if (&tree->Root == node)
                    return tree->Key;
            return -1;
        }
    return -1;
}

int NodePath(const SceneNode* node, char* buffer, int size) {
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = 0;
    if (!node || IsRootNode(node))
        return 0;
    // Filled from the node upward and written out backwards, so the topmost name comes first.
    const SceneNode* chain[MaxTreeDepth];
    int count = 0;
    size_t length = 0;
    for (const SceneNode* n = node; n && !IsRootNode(n); n = n->Parent) {
        if (count == MaxTreeDepth)
            return 0;
        chain[count++] = n;
        // The count is already raised, so the first name adds no slash: for a/bc, 2 and then 1 + 1
        // make 4.
        length += std::strlen(n->Name) + (count > 1 ? 1 : 0);
    }
    // The ending zero needs a byte too: a length of 4 takes a size of at least 5.
    if (length >= static_cast<size_t>(size))
        return 0;
    char* out = buffer;
    for (int i = count - 1; i >= 0; --i) {
        size_t n = std::strlen(chain[i]->Name);
        std::memcpy(out, chain[i]->Name, n);
        out += n;
        if (i > 0)
            *out++ = '/';
    }
    *out = 0;
    return 1;
}

} // namespace q2
