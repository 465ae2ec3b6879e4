#pragma once
// The backlog node: shows the backlog while it exists.
#include "scenegraph/node_creation.h"

namespace q2 {

struct SceneNode;
struct NodeRequest;

// A node without a position at draw order args.Z that shows the backlog; 0 (and no node) when
// the backlog cannot be shown, also when it is shown already.
int CreateBacklogNode(const NodeCreateArgs& args);
// The node's text slot: marks the rows' area dirty while the rows change. 1.
int StepBacklog(SceneNode* node);
// The node's render slot: draws the rows. 0.
int RenderBacklog(SceneNode* node);

// The walk's callback of SetNodeScrollbar: when the request's target is the backlog node and the
// node has a scroll bar, the backlog takes the bar over (its moves and drag become the backlog's,
// its input is enabled). 1 when linked.
int ApplyScrollbarLink(SceneNode* node, NodeRequest* request);
// Links every scroll bar matching the pattern in the tree of the key to the backlog node at the
// target path of that tree. 0 for an empty name, a missing target or no bar linked.
int SetNodeScrollbar(const char* pattern, int32_t key, const char* target);

} // namespace q2
