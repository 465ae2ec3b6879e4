/*
 * Answers snapshot requests with no data: null or 0.
 */
#include "scenegraph/scene_snapshot.h"

namespace q2 {

uint8_t* BuildSceneSnapshot(int, uint32_t* size) {
    // The size pointer is optional.
    if (size)
        *size = 0;
    return nullptr;
}

int WriteNodeSnapshot(uint8_t*, SceneNode*, int) { return 0; }

} // namespace q2
