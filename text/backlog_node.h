#pragma once
// The backlog node: shows the backlog while it exists.
#include "scenegraph/node_creation.h"

namespace q2 {

struct SceneNode;

// A node without a position at draw order args.Z that shows the backlog; 0 (and no node) when
// the backlog cannot be shown, also when it is shown already.
int CreateBacklogNode(const NodeCreateArgs& args);
// The node's text slot: marks the rows' area dirty while the rows change. 1.
int StepBacklog(SceneNode* node);
// The node's render slot: draws the rows. 0.
int RenderBacklog(SceneNode* node);

} // namespace q2
