#pragma once
// The list of the engine's own threads: started running or suspended, suspended and resumed by
// handle or by entry function, asked for their state, and stopped all at once.
//
// The list has a guard of its own, which keeps working after the quit flag is set (when
// ThreadListLock, like every numbered lock, does nothing); taking ThreadListLock around these
// calls is harmless. Threads park for SuspendRenderThread at plat::SuspensionPoint().
#include <cstdint>

#include "platform/sync.h"
#include "platform/thread.h"

namespace q2 {

using ThreadEntry = plat::ThreadEntry; // uint32_t (*)(void*)

// GetThreadState results.
enum ThreadState : uint8_t { ThreadEnded = 0, ThreadRunning = 1, ThreadSuspended = 2 };

struct ThreadRecord {
    plat::Handle Handle = plat::kNoHandle; // kNoHandle when the record is free
    uint32_t ThreadId = 0;
    uint8_t State = 0;
    ThreadEntry Entry = nullptr;
    ThreadRecord* Previous = nullptr;
    ThreadRecord* Next = nullptr;
};

// Time StopAllThreads waits for each thread before it gives it up.
inline constexpr uint32_t StopThreadTimeoutMs = 100;

// Readies the list and the numbered locks. 1 on success (also when already done).
int InitThreadsAndLocks();

// Starts entry(argument), running when run is 1, parked before its entry when 0.
// Returns the thread handle, kNoHandle on failure.
plat::Handle StartThread(ThreadEntry entry, void* argument, int run);

// The render thread's body, registered by the scene code so the list can find it.
void SetRenderThreadEntry(ThreadEntry entry);
ThreadEntry RenderThreadEntry();

// Suspends the render thread when it runs; returns once it is parked (or on quit, or when it
// was resumed meanwhile). 1 when it was running.
int SuspendRenderThread();
// Lookups: with an entry the first record of that entry, else the first of that handle
// (kNoHandle matches nothing).
// 1 when a suspended thread was resumed.
int ResumeEngineThread(plat::Handle handle, ThreadEntry entry);
// ThreadEnded (also when nothing matches), ThreadRunning or ThreadSuspended.
int GetThreadState(plat::Handle handle, ThreadEntry entry);
// 1 while the thread runs or is suspended.
int IsThreadAlive(plat::Handle handle, ThreadEntry entry);
// The handle of the first record with that entry, kNoHandle when none.
plat::Handle FindThreadHandle(ThreadEntry entry);
// Closes the handle and removes its record (the thread itself is not touched).
void ForgetThread(plat::Handle handle);

// Resumes suspended threads, asks every thread to stop and waits StopThreadTimeoutMs for
// each. A thread that has not ended by then is given up (it runs on, detached) and the result
// is 0; 1 when every thread ended. Empties the list and closes the numbered locks.
int StopAllThreads();

// A free record linked at the end of the list (the head when the list is empty), or null;
// and a record's removal (closing its handle). Both hold the list's own guard, so they are
// safe from any thread; the list's functions above use them.
ThreadRecord* AllocThreadRecord();
int FreeThreadRecord(ThreadRecord* record);

} // namespace q2
