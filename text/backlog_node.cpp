#include "text/backlog_node.h"

#include "graphics/screen.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"
#include "text/backlog.h"
#include "text/backlog_record.h"

namespace q2 {

namespace {

int show_on_creation(SceneNode* node, const NodeCreateArgs& args, void*) {
    node->ZOrder = args.Z;
    node->Shown = 1;
    return ShowBacklog();
}

void set_backlog_slots(SceneNode* node) {
    node->NodeSlots.TextSlot = StepBacklog;
    node->NodeSlots.RenderSlot = RenderBacklog;
    node->NodeSlots.ActivateHook = SlotIdle;
}

const NodeKind BacklogKind{0, 0, nullptr, nullptr, nullptr, show_on_creation, set_backlog_slots};

} // namespace

int CreateBacklogNode(const NodeCreateArgs& args) {
    return CreateNodeOfKind(BacklogKind, args, nullptr, nullptr);
}

int StepBacklog(SceneNode*) {
    if (TheBacklog && TheBacklog->Changed)
        AddDirtyRect(60, 37, 429, 516);
    return 1;
}

int RenderBacklog(SceneNode*) {
    DrawBacklog();
    return 0;
}

} // namespace q2
