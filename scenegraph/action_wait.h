#pragma once
// Waiting for timed actions and the action-time queries.

namespace q2 {

struct SceneNode;

// 1 while anything still runs on the node (an action, a text reveal, an effect, a sound, a
// process or a movie).
int IsNodeBusy(SceneNode* node);

// Remaining and total time in ms of the running action of the node at the path (looked up in
// every tree, the first hit winning); 0 without such a node or action.
int ActionTimeLeft(const char* path);
int ActionTotalTime(const char* path);

} // namespace q2
