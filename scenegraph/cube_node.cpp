/*
 * Shows a cube in the scene by drawing it into a picture that its node then treats as a sprite.
 * Creation hands a finished cube to the general node code along with CubeKind, whose functions
 * attach, place and free it. RenderCube redraws the picture before composing it, and a new field
 * of view reaches the cubes through a pattern walk made under the scene lock.
 */
#include "scenegraph/cube_node.h"

#include <cstring>

#include "core/engine.h"
#include "graphics/sprite.h"
#include "scenegraph/node_request.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"

namespace q2 {
namespace {

void discard_cube(void* object) {
    auto* cube = static_cast<CubeObject*>(object);
    FreeCube(&cube);
}

// The cube's picture is also the node's sprite, though the cube owns it (the node's deletion
// frees it through the cube).
void attach_cube(SceneNode* node, void* object) {
    auto* cube = static_cast<CubeObject*>(object);
    node->CubeObject = cube;
    node->Sprite = cube->Sprite;
}

int place_cube(SceneNode* node, const NodeCreateArgs& args, void*) {
    // A camera projects sprites, not a scene of its own: a cube cannot lie below one.
    if (node->CameraRecord)
        return 0;
    node->ZOrder = args.Z;
    node->X = 0;
    node->Y = 0;
    // Uses the sprite that attach_cube stored, so the cube has to be attached before it is placed.
    PlaceNodeSprite(node, node->Sprite, args.Z);
    return 1;
}

void set_cube_slots(SceneNode* node) {
    node->NodeSlots.ActivateHook = SlotIdle;
    node->NodeSlots.RequestHandler = SpriteRequestHandler;
    node->NodeSlots.RenderSlot = RenderCube;
}

int apply_fov(SceneNode* node, NodeRequest* request) {
    // The pattern can also match nodes of other kinds; those have no cube and are left as they
    // are.
    if (!node->CubeObject)
        return 0;
    SetCubeFov(node->CubeObject, request->Number);
    InvalidateNode(node);
    return 1;
}

const NodeKind CubeKind{0, 0, attach_cube, discard_cube, place_cube, nullptr, set_cube_slots};

} // namespace

int CreateCubeNode(const Image* const faces[CubeFaceCount], const NodeCreateArgs& args) {
    CubeObject* cube = CreateCubeObject(faces);
    if (!cube)
        return 0;
    return CreateNodeOfKind(CubeKind, args, cube, nullptr);
}

int SetNodeFov(const char* pattern, int32_t key, int32_t degrees) {
    // The length is tested here because the strcpy below does not check the room in
    // request.Pattern.
    if (!pattern || !*pattern || std::strlen(pattern) >= NodeNameSize)
        return 0;
    NodeRequest request{};
    request.TreeKey = key;
    std::strcpy(request.Pattern, pattern);
    request.Number = degrees;
    request.Callback = apply_fov;
    LockScene();
    const int changed = ForEachMatchingNode(FindTreeFirstNode(key), &request);
    UnlockScene();
    return changed;
}

int RenderCube(SceneNode* node) {
    if ((node->Hideable && Core.TextHidden.load()) || !node->Active)
        return 0;
    CubeObject* cube = node->CubeObject;
    if (!cube || !node->Sprite || !node->NodeSlots.DrawRoutine)
        return 0;
    DrawCubePicture(cube);
    // A draw routine that answers 0 clears Shown, but the node still counts as rendered and the
    // result stays 1.
    if (node->NodeSlots.DrawRoutine(node->Sprite, node->MaskBuffer, &node->TransitionChannel,
                                    node->EffectState) == 0)
        node->Shown = 0;
    return 1;
}

} // namespace q2
