#pragma once
// Node commands by name pattern ('*' prefix, '/' path or '@' alias) in one context's tree.

#include <cstdint>

namespace q2 {

// Deletes every node matching the pattern in the tree of the key. 0 for an empty pattern.
int DeleteNodes(const char* pattern, int32_t key);

} // namespace q2
