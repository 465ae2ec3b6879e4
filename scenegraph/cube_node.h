#pragma once
// The cube node: a CubeObject drawn each frame into its own picture and composed through the
// node's draw routine like a sprite.
#include <cstdint>

#include "graphics/cube_renderer.h"
#include "scenegraph/node_creation.h"

namespace q2 {

// Creates the node at args.Path with ZOrder args.Z (no position texts) and a cube over the six
// faces (copied; the caller keeps them). Fails, leaving no node, for faces that are not six
// squares of one size and for a node below a camera. 1 or 0.
int CreateCubeNode(const Image* const faces[CubeFaceCount], const NodeCreateArgs& args);

// The field of view of the cube nodes the pattern matches in the key's tree (clamped to
// 1..179), their matrices rebuilt and the nodes invalidated. 1 when a cube node was changed.
int SetNodeFov(const char* pattern, int32_t key, int32_t degrees);

} // namespace q2
