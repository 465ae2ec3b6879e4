/*
 * Sets the running flag of six action channels and the active flag of each node on the draw list
 * to one value, in a single walk. A value of 1 also shows the hidden nodes; no other value hides
 * one.
 */
#include "scenegraph/draw_list.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/timed_actions.h"

namespace q2 {

namespace {

// Bounds the walk, so that it ends even on a list linked into a ring.
constexpr long MaxListSteps = 1L << 22;

} // namespace

int SetActionsRunning(int on) {
    long steps = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e && e->Node && ++steps < MaxListSteps; e = e->Next) {
        SceneNode* node = e->Node;
        node->TransitionChannel.Running = on;
        node->ShakeChannel.Running = on;
        node->RotateChannel.Running = on;
        node->ZoomChannel.Running = on;
        node->MoveChannel.Running = on;
        node->FadeChannel.Running = on;
        node->Active = on;
        if (on == 1 && !node->Shown) {
            node->Shown = 1;
            InvalidateNode(node);
        }
    }
    return 1;
}

} // namespace q2
