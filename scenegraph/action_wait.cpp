#include "scenegraph/action_wait.h"

#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"

namespace q2 {

int IsNodeBusy(SceneNode* node) {
    return node->NodeSlots.MoveSlot != SlotIdle || node->NodeSlots.FadeSlot != SlotIdle ||
           node->NodeSlots.ZoomSlot != SlotIdle || node->NodeSlots.RotateSlot != SlotIdle ||
           node->NodeSlots.ShakeSlot != SlotIdle || node->NodeSlots.TransitionSlot != SlotIdle;
}

} // namespace q2
