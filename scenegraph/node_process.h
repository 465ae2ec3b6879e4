#pragma once
// The link of a process node to the script block it runs on a thread of its own.

#include <cstdint>

#include "platform/sync.h"

namespace q2 {

struct SceneNode;
struct ScriptBlock;
struct NodeProcess;

using NodeProcessDestroySlot = int (*)(int32_t key, NodeProcess** process);

struct NodeProcess {
    SceneNode* Owner;
    plat::Handle BlockEvent;
    ScriptBlock* Block;
    NodeProcessDestroySlot Destroy; // StopNodeProcess
};

// How long a deleted process node's thread is given to end.
inline constexpr uint32_t ProcessStopTimeoutMs = 1000;

// Lets go of every take of SceneLock the calling thread holds, whatever its count, so that a
// process thread can run; the count to hand to RetakeSceneLock.
int ReleaseSceneLockFully();
// Takes SceneLock that many times again (not once quitting).
void RetakeSceneLock(int depth);

// The destroy slot of a process node, called by FreeNode with SceneLock held: lets go of the
// lock, tells the block to stop and waits up to ProcessStopTimeoutMs for its thread (a quit ends
// the wait), takes the lock again unless quitting, and frees the record. A thread that has not
// ended is asked to stop and left to run out detached: it stays on the thread list, so shutdown
// waits for it once more. 1.
int StopNodeProcess(int32_t key, NodeProcess** process);

} // namespace q2
