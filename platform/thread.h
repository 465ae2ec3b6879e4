#pragma once
// Threads started running or suspended, with cooperative suspension.
//
// Linux has no way to freeze another thread, so suspension is cooperative: a suspended thread
// parks at its next SuspensionPoint() (every loop the engine suspends calls one), and
// SuspendThread returns once it is parked. A thread created suspended parks before its entry
// runs. A thread blocked between EnterSafeWait and LeaveSafeWait (a blocked CountedLock take,
// that is every numbered-lock take) counts as parked while it blocks and parks before it leaves,
// as a frozen thread would: it does not take the lock while suspended.
// Thread handles live in the same space as events (platform/sync.h): a thread handle is
// signalled once the thread has ended, so it can be part of WaitForAny.
#include <cstdint>

#include "platform/sync.h"

namespace plat {

// A thread's entry; its return value is the thread's exit code.
using ThreadEntry = uint32_t (*)(void* argument);

// Exit code reported while the thread still runs (or waits to start).
inline constexpr uint32_t kStillActive = 259;

// Starts a thread on entry(argument); startRunning 0 creates it parked until ResumeThread.
// Stores the new thread's id into *threadId when given. kNoHandle on failure.
Handle CreateThread(ThreadEntry entry, void* argument, int startRunning, uint32_t* threadId);

// Asks the thread to park at its next suspension point; returns at once. 1 on success.
int RequestSuspend(Handle thread);
// Waits until a thread asked to park has parked, ended, or been resumed (or the time-out
// passes: 0). Called on the current thread's own handle it parks right there. 1 when parked
// or ended.
int WaitUntilParked(Handle thread, uint32_t timeoutMs = kInfinite);
// RequestSuspend followed by WaitUntilParked without limit.
int SuspendThread(Handle thread);
// Lets a parked (or created-suspended) thread go on, cancelling a pending request.
// 1 when the thread was suspended or asked to suspend, else 0.
int ResumeThread(Handle thread);
// 1 while the thread is parked (or asked to park and blocked in a safe region).
int IsThreadParked(Handle thread);

// Called by a thread in its loops: parks while a suspension is requested. Does nothing on
// threads not started by CreateThread.
void SuspensionPoint();

// Marks the current thread as blocked in a wait that touches no shared state, so that a
// suspender need not wait for it; LeaveSafeWait parks first when a suspension was requested
// meanwhile. Used in pairs by blocking takes; nothing on foreign threads.
void EnterSafeWait();
void LeaveSafeWait();

// Asks a thread to end: sets its stop request and lets it go on if it was parked. Threads see
// the request through StopRequested(). 1 on success.
int RequestStop(Handle thread);
// 1 when a stop was requested for the current thread.
int StopRequested();

// Waits up to timeoutMs for the thread to end: 1 ended, 0 still running or bad handle.
int JoinThread(Handle thread, uint32_t timeoutMs);
// 1 while the thread has not ended (running, parked or not yet started).
int IsThreadAlive(Handle thread);
// Stores the exit code (kStillActive while alive). 1 on success, 0 for a bad handle.
int GetThreadExitCode(Handle thread, uint32_t* exitCode);
// The system thread id stored at creation; 0 for a bad handle.
uint32_t ThreadIdOf(Handle thread);
// Scheduling priorities. Below normal is applied as a higher nice value; raising above normal
// needs privileges the game does not have, so time-critical is recorded but runs as normal.
inline constexpr int kPriorityBelowNormal = -1;
inline constexpr int kPriorityNormal = 0;
inline constexpr int kPriorityTimeCritical = 15;
// 1 on success (also when the system keeps the thread at normal), 0 for a bad handle.
int SetThreadPriority(Handle thread, int priority);

// The calling thread's id (also for threads not started here).
uint32_t CurrentThreadId();
// 1 when the id is that of a thread started by CreateThread that has ended; 0 while it runs
// and for threads started elsewhere, whose end is not known.
int IsThreadIdEnded(uint32_t id);
// The calling thread's handle when CreateThread started it, else kNoHandle. The handle is the
// creator's: it stays valid until the creator closes it.
Handle CurrentThreadHandle();

} // namespace plat
