#pragma once
// The numbered process-wide locks. They are recursive: the owner may take a lock again and
// every take is matched by one release. Once the quit flag is set taking and releasing do
// nothing, and a thread blocked in a take is let go, so shutdown never blocks on a lock: code
// that runs after a take re-tests Core.QuitFlag before it touches shared records.
//
// Order, outermost first: WindowLock (8), SceneLock (4), ImageLock (3), ThreadListLock (10).
// A thread holding one of them may take the ones after it, never one before it (taking a lock
// it already holds is always allowed):
//   - SceneLock may be taken while WindowLock is held, never the other way round;
//   - ImageLock may be taken while SceneLock is held (statements that load a picture for a node
//     or replace a node's picture hold the scene), never the other way round: whatever repaints
//     the scene (a SCREEN or VIDEO capture) does so before it takes ImageLock;
//   - ThreadListLock is innermost.
// Debug builds (Q2_LOCK_ORDER_CHECK) abort when a thread takes one of these four while it holds
// one after it in the order.
#include <cstdint>

namespace q2 {

enum LockNumber : int {
    SpareLock = 1, // 1, 2, 7 and 9 guard nothing
    SpareLock2 = 2,
    ImageLock = 3,
    SceneLock = 4,
    ScriptLoadLock = 5,
    TextLayoutLock = 6,
    SpareLock7 = 7,
    WindowLock = 8,
    SpareLock9 = 9,
    ThreadListLock = 10,
};

inline constexpr int LockSlotCount = 16;
inline constexpr int HighestLockNumber = 10;

// Blocks until the calling thread holds lock n (1..10). Nothing for other numbers, for locks
// not created (before InitThreadsAndLocks, after StopAllThreads) and once the quit flag is set.
void AcquireLock(int n);
// Releases one take of lock n by its owner; nothing otherwise.
void ReleaseLock(int n);

// Lock table lifetime, called by InitThreadsAndLocks / StopAllThreads.
int CreateLocks();
void CloseLocks();
// Lets every thread blocked in AcquireLock re-test the quit flag (RequestQuit calls it).
void WakeLockWaiters();
// How many takes of lock n the calling thread holds (0 when it does not own it).
int LockDepth(int n);

} // namespace q2
