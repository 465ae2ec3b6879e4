#pragma once
// The timed actions of the nodes (moves, fades, zooms, rotations, shakes, transitions).

namespace q2 {

struct SceneNode;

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
