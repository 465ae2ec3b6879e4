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

} // namespace q2
