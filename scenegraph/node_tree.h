#pragma once
// The node trees of the script contexts, keyed by ContextId.

#include <cstdint>

namespace q2 {

struct SceneNode;

// Registers a new tree for the key (takes SceneLock). 1, or 0 for key -1 or no memory.
int AddNodeTree(int32_t key);
// Unlocks and deletes every node of the tree and unregisters it. 0 when no tree has the key.
int RemoveNodeTree(int32_t key);
// The root of the tree with that key; null for -1 or no such tree.
SceneNode* FindTreeRoot(int32_t key);

} // namespace q2
