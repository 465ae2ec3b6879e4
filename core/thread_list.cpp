/*
 * Keeps a linked list of the engine's threads and starts, suspends, resumes, looks up and stops
 * them through the platform layer. InitThreadsAndLocks comes first, StartThread adds a record for
 * each thread, and StopAllThreads empties the list, waits for the threads and closes the numbered
 * locks. One recursive mutex guards the list; waits for a thread to park or end are made without
 * holding it. The render thread is found by its entry function, which is kept apart in an atomic.
 */
#include "core/thread_list.h"

#include <atomic>
#include <new>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/locks.h"
#include "platform/clock.h"

namespace q2 {
namespace {

// The first record is static and stays in the list even when it is empty; an empty one has no
// handle and no entry. Further records are heap blocks linked behind it.
ThreadRecord Head;
bool Ready = false;
std::atomic<ThreadEntry> RenderEntry{nullptr};

// The list's own guard. ThreadListLock, like every numbered lock, does nothing once the quit
// flag is set, but the list is walked and changed during shutdown as well.
plat::RecursiveMutex& list_mutex() {
    // Allocated once and not deleted, so the mutex stays usable while static objects are
    // destroyed. It is recursive because StartThread, ForgetThread and StopAllThreads hold it
    // while calling functions that take it again.
    static plat::RecursiveMutex* mutex = new plat::RecursiveMutex;
    return *mutex;
}

// A non-null entry decides the search and the handle is then ignored. The handle counts only
// without an entry, and kNoHandle matches nothing, so an empty Head is not returned by mistake.
ThreadRecord* find_record(plat::Handle handle, ThreadEntry entry) {
    for (ThreadRecord* r = &Head; r; r = r->Next) {
        if (entry) {
            if (r->Entry == entry)
                return r;
        } else if (handle != plat::kNoHandle && r->Handle == handle) {
            return r;
        }
    }
    return nullptr;
}

} // namespace

int InitThreadsAndLocks() {
    plat::MutexGuard guard(list_mutex());
    if (Ready)
        return 1;
    Head = ThreadRecord{};
    if (!CreateLocks())
        return 0;
    // Set only once the locks exist, so a failed call can be repeated; after a success further
    // calls change nothing.
    Ready = true;
    return 1;
}

ThreadRecord* AllocThreadRecord() {
    plat::MutexGuard guard(list_mutex());
    ThreadRecord* last = &Head;
    while (last->Next)
        last = last->Next;
    // Head is reused only when it is empty and stands alone. The record returned has no handle
    // yet, so the caller must hold the list guard until it is filled in, or a second call could
    // hand out Head again.
    if (last == &Head && Head.Handle == plat::kNoHandle)
        return &Head;
    void* block = AllocBlock(sizeof(ThreadRecord));
    if (!block)
        return nullptr;
    ThreadRecord* record = new (block) ThreadRecord{};
    record->Previous = last;
    last->Next = record;
    return record;
}

int FreeThreadRecord(ThreadRecord* record) {
    if (!record)
        return 0;
    plat::MutexGuard guard(list_mutex());
    // Closing depends on the handle still being set: a caller that needs the handle afterwards
    // clears the field first, as StopAllThreads does.
    if (record->Handle != plat::kNoHandle)
        plat::CloseHandle(record->Handle);
    record->Entry = nullptr;
    record->Handle = plat::kNoHandle;
    // Head is not heap memory and anchors the list, so it is just emptied and its Next link stays.
    if (record == &Head)
        return 1;
    if (record->Previous)
        record->Previous->Next = record->Next;
    if (record->Next)
        record->Next->Previous = record->Previous;
    // The record was built with placement new in a block from AllocBlock, so it is destroyed by
    // hand and the block is given back to FreeBlock.
    record->~ThreadRecord();
    FreeBlock(record);
    return 1;
}

plat::Handle StartThread(ThreadEntry entry, void* argument, int run) {
    // Held until the record is complete: a new thread that looks itself up in the list waits here
    // and then finds its handle, entry and state filled in.
    plat::MutexGuard guard(list_mutex());
    ThreadRecord* record = AllocThreadRecord();
    if (!record)
        return plat::kNoHandle;
    uint32_t id = 0;
    plat::Handle handle = plat::CreateThread(entry, argument, run, &id);
    if (handle == plat::kNoHandle) {
        FreeThreadRecord(record);
        return plat::kNoHandle;
    }
    record->Handle = handle;
    record->ThreadId = id;
    record->Entry = entry;
    record->State = run ? ThreadRunning : ThreadSuspended;
    return handle;
}

void SetRenderThreadEntry(ThreadEntry entry) {
    RenderEntry.store(entry);
}

ThreadEntry RenderThreadEntry() {
    return RenderEntry.load();
}

int SuspendRenderThread() {
    ThreadEntry entry = RenderEntry.load();
    if (!entry)
        return 0;
    plat::Handle handle = plat::kNoHandle;
    {
        plat::MutexGuard guard(list_mutex());
        ThreadRecord* record = find_record(plat::kNoHandle, entry);
        if (!record || record->State != ThreadRunning)
            return 0;
        // Marked before the wait, so that ResumeEngineThread can accept a resume meanwhile and the
        // loop below can notice it by the changed state.
        record->State = ThreadSuspended;
        handle = record->Handle;
        plat::RequestSuspend(handle);
    }
    // Wait outside the list's guard: the render thread may use the list before it parks. Stop
    // waiting on quit, or when someone resumed it meanwhile.
    while (!plat::WaitUntilParked(handle, 20)) {
        if (Core.QuitFlag.load())
            break;
        plat::MutexGuard guard(list_mutex());
        ThreadRecord* record = find_record(handle, nullptr);
        if (!record || record->State != ThreadSuspended)
            break;
    }
    // The result says that the suspend was requested; after a quit or an early resume the thread
    // may not be parked.
    return 1;
}

int ResumeEngineThread(plat::Handle handle, ThreadEntry entry) {
    plat::MutexGuard guard(list_mutex());
    ThreadRecord* record = find_record(handle, entry);
    // Threads created with run 0 are also marked suspended, so this is how they get their first
    // start. A running or unknown thread gives 0.
    if (!record || record->State != ThreadSuspended)
        return 0;
    plat::ResumeThread(record->Handle);
    record->State = ThreadRunning;
    return 1;
}

int GetThreadState(plat::Handle handle, ThreadEntry entry) {
    plat::MutexGuard guard(list_mutex());
    ThreadRecord* record = find_record(handle, entry);
    // State is not updated when a thread ends by itself, so the platform is asked first. A thread
    // missing from the list also reports as ended.
    if (!record || !plat::IsThreadAlive(record->Handle))
        return ThreadEnded;
    return record->State;
}

int IsThreadAlive(plat::Handle handle, ThreadEntry entry) {
    plat::MutexGuard guard(list_mutex());
    ThreadRecord* record = find_record(handle, entry);
    return record && plat::IsThreadAlive(record->Handle) ? 1 : 0;
}

plat::Handle FindThreadHandle(ThreadEntry entry) {
    if (!entry)
        return plat::kNoHandle;
    plat::MutexGuard guard(list_mutex());
    ThreadRecord* record = find_record(plat::kNoHandle, entry);
    // The handle still belongs to the list, which closes it when the record is freed.
    return record ? record->Handle : plat::kNoHandle;
}

// Closes the handle and drops the record without asking the thread to stop or waiting for it.
void ForgetThread(plat::Handle handle) {
    plat::MutexGuard guard(list_mutex());
    if (ThreadRecord* record = find_record(handle, nullptr))
        FreeThreadRecord(record);
}

int StopAllThreads() {
    struct Pending {
        plat::Handle Handle;
        uint8_t State;
    };
    // Handles and states are copied out because the records are gone by the time of the joins,
    // which run without the guard so that an ending thread can still use the list.
    std::vector<Pending> pending;
    {
        plat::MutexGuard guard(list_mutex());
        if (!Ready)
            return 1;
        for (ThreadRecord* r = &Head; r; r = r->Next)
            if (r->Handle != plat::kNoHandle)
                pending.push_back({r->Handle, r->State});
        // The list is emptied first; the handles are closed once each thread was waited for.
        while (Head.Next) {
            // Clearing the handle keeps FreeThreadRecord from closing it; the copy in pending is
            // still needed for the stop and the join.
            Head.Next->Handle = plat::kNoHandle;
            FreeThreadRecord(Head.Next);
        }
        Head = ThreadRecord{};
    }
    int allEnded = 1;
    for (const Pending& p : pending) {
        // A suspended thread has to run again before it can act on the stop request.
        if (p.State == ThreadSuspended) {
            plat::ResumeThread(p.Handle);
            plat::SleepMs(10);
        }
        plat::RequestStop(p.Handle);
        // A thread cannot be killed safely: one that does not end in time runs on detached,
        // its platform record kept alive by the thread itself.
        if (!plat::JoinThread(p.Handle, StopThreadTimeoutMs))
            allEnded = 0;
        plat::CloseHandle(p.Handle);
    }
    plat::MutexGuard guard(list_mutex());
    // The numbered locks go last, after every thread has been waited for, since threads may use
    // them until they end. With Ready false a repeated call returns 1 at once.
    CloseLocks();
    Ready = false;
    return allEnded;
}

} // namespace q2
