#pragma once
// The timed actions of the nodes (moves, fades, zooms, rotations, shakes, transitions).

#include <cstdint>

namespace q2 {

struct SceneNode;
struct ScriptBlock;

// The action commands: each takes SceneLock, sets the action up on every node matching the
// pattern in the tree of the key, and waits as the wait text says (null: no wait). 1 when run.
int StartMove(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration, const char* x,
              const char* y, const char* z, const char* easing, const char* wait);
int StartFade(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
              const char* opacity, const char* easing, const char* wait);
int StartZoom(int32_t key, ScriptBlock* block, const char* pattern, int32_t duration,
              const char* scaleX, const char* scaleY, const char* easing, const char* wait);

// Lets every action channel of the current draw list advance (1) or holds them (0).
// Also sets every node's Active flag; switching on shows and invalidates nodes not shown yet.
int SetActionsRunning(int on);

// The step slots of the actions.
int StepMove(SceneNode* node);
int StepFade(SceneNode* node);
int StepZoom(SceneNode* node);
int StepRotate(SceneNode* node);
int StepShake(SceneNode* node);
int StepTransition(SceneNode* node);

} // namespace q2
