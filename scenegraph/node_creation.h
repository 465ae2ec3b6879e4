#pragma once
// Node creators by kind. Each takes SceneLock, creates the node at its path in the tree of the
// key (replacing a node of that path), stores the creator statement and the creating block's
// object folder, and returns 1 or 0.

#include <cstdint>

namespace q2 {

struct Sprite;
struct TextObject;

// A group node without a picture (CreateName, choice groups, scene and cut groups).
int CreateNameNode(const char* path, const char* statement, int32_t key, const char* folder);

// A text node at the position texts x and y, which takes the sprite and the laid-out text.
int CreateTextNode(int32_t key, const char* path, const char* folder, const char* statement,
                   int32_t z, const char* x, const char* y, Sprite* sprite, TextObject* text);

} // namespace q2
