#include "scenegraph/scene_snapshot.h"

namespace q2 {

int RestoreSceneSnapshot(const uint8_t*, uint32_t) { return 0; }

int ReadNodeSnapshot(const uint8_t*, uint32_t) { return 0; }

int FinishNodeRestore(SceneNode*) { return 1; }

int RelinkAfterRestore() { return 1; }

} // namespace q2
