#pragma once
// Node creators by kind. Each takes SceneLock, creates the node at its path in the tree of the
// key (replacing a node of that path), stores the creator statement and the creating block's
// object folder, and returns 1 or 0.

#include <cstdint>

namespace q2 {

// A group node without a picture (CreateName, choice groups, scene and cut groups).
int CreateNameNode(const char* path, const char* statement, int32_t key, const char* folder);

} // namespace q2
