#pragma once
// Waiting for timed actions and the action-time queries.

#include <cstdint>

namespace q2 {

struct SceneNode;
struct NodeRequest;
struct ScriptBlock;

// Longest single sleep of a hold while a system screen runs, and of a sleep standing in for a
// wait that failed (no event to wait on), so that every flag is re-tested at least this often
// and no wait ever spins.
inline constexpr uint32_t HoldStepMs = 100;

// Waits on the script thread, re-testing the matching nodes once per frame time, until none is
// busy with the activity of the kind (a slot id, 0 for any), until the limit in play-speed
// scaled ms passes (-1: none), or until the script is interrupted, the program quits, the state
// leaves the running range or the render thread stops. A system screen opened meanwhile holds
// the wait without counting its time. 0 for an empty pattern, else 1.
int WaitForAction(const char* pattern, int32_t key, ScriptBlock* block, int32_t limit,
                  int32_t kind);
// The step routine a wait kind asks about, for the request's WaitKindSlot: null for any
// activity (kind 0 and the sound-or-movie kind).
void* WaitKindSlotOf(int32_t kind);
// The wait's per-node test: 1 with request->Flag = 0 when the node is busy with the activity
// whose step routine the request's WaitKindSlot holds (null: any activity), else 0.
int IsNodeBusy(SceneNode* node, NodeRequest* request);

// 1 while anything still runs on the node (an action, a text reveal, an effect, a sound, a
// process or a movie).
int IsNodeBusy(SceneNode* node);

// Remaining and total time in ms of the running action of the node at the path (looked up in
// every tree, the first hit winning); 0 without such a node or action.
int ActionTimeLeft(const char* path);
int ActionTotalTime(const char* path);

} // namespace q2
