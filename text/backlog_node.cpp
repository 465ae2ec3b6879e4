/*
 * Ties the backlog to the scene graph. Creating the node calls ShowBacklog, whose 0 for a backlog
 * already shown refuses a second node; from then on the node's slots mark the rows dirty and draw
 * them. The node keeps no state of its own: everything goes through TheBacklog. Scroll bars are
 * linked afterwards, by replacing their operations with the backlog's.
 */
#include "text/backlog_node.h"

#include <cstring>

#include "core/window_procs.h"
#include "graphics/screen.h"
#include "scenegraph/node_request.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scrollbar.h"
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

// The backlog's scroll operations in the place of a bar's moves.
template <int (*Scroll)()> int scroll_backlog(ScrollbarRecord*) {
    return Scroll();
}

// A linked bar's destruction: the backlog lets go of it first.
int free_linked_scrollbar(ScrollbarRecord** record) {
    // Only the bar currently linked is cleared; a pointer left behind would be dereferenced at the
    // next scroll, when the knob is moved.
    if (record && TheBacklog && TheBacklog->LinkedScrollbar == *record)
        TheBacklog->LinkedScrollbar = nullptr;
    return FreeScrollbar(record);
}

const NodeKind BacklogKind{0, 0, nullptr, nullptr, nullptr, show_on_creation, set_backlog_slots};

} // namespace

int CreateBacklogNode(const NodeCreateArgs& args) {
    return CreateNodeOfKind(BacklogKind, args, nullptr, nullptr);
}

int ApplyScrollbarLink(SceneNode* node, NodeRequest* request) {
    ScrollbarRecord* bar = node->ScrollbarRecord;
    const SceneNode* target = request->TargetNode;
    // The render slot is what identifies a backlog node, so it must stay the function
    // set_backlog_slots installs.
    if (!bar || !target || target->NodeSlots.RenderSlot != RenderBacklog)
        return 0;
    // One bar is remembered: if several match, all get the operations below, but scrolling moves
    // the knob of the last one linked.
    if (TheBacklog)
        TheBacklog->LinkedScrollbar = bar;
    bar->StepForward = scroll_backlog<BacklogLineDown>;
    bar->StepBack = scroll_backlog<BacklogLineUp>;
    bar->PageForward = scroll_backlog<BacklogPageDown>;
    bar->PageBack = scroll_backlog<BacklogPageUp>;
    bar->ToStart = scroll_backlog<BacklogToNewest>;
    bar->ToEnd = scroll_backlog<BacklogToOldest>;
    bar->Drag = DragBacklogScrollbar;
    bar->Destroy = free_linked_scrollbar;
    bar->InputEnabled = 1;
    return 1;
}

int SetNodeScrollbar(const char* pattern, int32_t key, const char* target) {
    // The longest pattern accepted has NodeNameSize - 1 characters, leaving room for the
    // terminator strcpy writes.
    if (!pattern || !*pattern || !target || !*target || std::strlen(pattern) >= NodeNameSize)
        return 0;
    NodeRequest request{};
    request.TreeKey = key;
    std::strcpy(request.Pattern, pattern);
    request.Callback = ApplyScrollbarLink;
    // Held over both lookup and walk, because the request carries a bare pointer to the target
    // node.
    LockScene();
    SceneNode* first = FindTreeFirstNode(key);
    request.TargetNode = FindNodeByPath(first, target);
    const int linked = request.TargetNode ? ForEachMatchingNode(first, &request) : 0;
    UnlockScene();
    return linked;
}

int StepBacklog(SceneNode*) {
    // DrawBacklog clears Changed, not this step. After a one-line scroll it stays set through the
    // draw at 62 or 38, so the rows are dirtied again for the one at 50.
    if (TheBacklog && TheBacklog->Changed)
        InvalidateBacklogRows();
    return 1;
}

int RenderBacklog(SceneNode*) {
    DrawBacklog();
    return 0;
}

} // namespace q2
