/*
 * Runs threads as detached std::threads, each described by a ThreadObject that its handle and the
 * running thread share. Control calls look the object up by handle, change its flags under its
 * mutex and notify its condition variable; the target thread acts on them itself when it reaches a
 * suspension point, leaves a safe wait or asks for its stop flag. At the end run_thread retires
 * the id, records the exit code and then signals the handle, in that order, so a finished wait
 * finds the results in place.
 */
#include "platform/thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace plat {
namespace {

struct ThreadObject : detail::Waitable {
    std::mutex mutex;
    std::condition_variable changed; // parking, resuming and ending all notify it
    // What was asked for; parked and safeWait tell what the thread is doing. A thread counts as
    // suspended when the request and one of those two hold together.
    bool suspendRequested = false;
    bool parked = false;
    bool safeWait = false;
    bool stopRequested = false;
    bool ended = false;
    uint32_t exitCode = kStillActive;
    uint32_t id = 0;
    long systemId = 0; // the kernel's thread id, once running
    int priority = kPriorityNormal;
    // Set before the thread starts and not changed afterwards, so CurrentThreadHandle reads it
    // without the mutex.
    Handle handle = kNoHandle;
    ThreadEntry entry = nullptr;
    void* argument = nullptr;
};

// Ids of threads started here count up from 1; threads started elsewhere (the first thread)
// get ids with the top bit set, so that an id tells whether its end can be known.
constexpr uint32_t kForeignIdBit = 0x80000000u;
// Starts at 1 because 0 stands for "no id".
std::atomic<uint32_t> nextThreadId{1};
std::atomic<uint32_t> nextForeignId{1};
// Null on threads not started here, which turns the calls a thread makes about itself into no-ops.
// run_thread's own reference keeps the object alive while this points to it.
thread_local ThreadObject* currentThread = nullptr;
thread_local uint32_t currentThreadId = 0;

// Ids of the threads started here that have not ended yet.
struct LiveIds {
    std::mutex mutex;
    std::unordered_set<uint32_t> ids;
};

LiveIds& live_ids() {
    static LiveIds* live = new LiveIds; // never destroyed: detached threads may outlive exit
    return *live;
}

std::shared_ptr<ThreadObject> find_thread(Handle handle) {
    std::shared_ptr<detail::Waitable> object = detail::FindHandle(handle);
    // The cast below relies on a handle that is not an event being a thread.
    if (!object || object->IsEvent)
        return nullptr;
    return std::static_pointer_cast<ThreadObject>(object);
}

// Parks while a suspension is requested; called with the thread's own lock held.
void park_locked(ThreadObject& t, std::unique_lock<std::mutex>& lock) {
    if (!t.suspendRequested)
        return;
    t.parked = true;
    t.changed.notify_all();
    // The wait releases the mutex, so a resume can clear the request. Until this thread wakes,
    // parked stays true after that resume, which is why readers test the request as well.
    t.changed.wait(lock, [&] { return !t.suspendRequested; });
    t.parked = false;
}

void apply_priority(long systemId, int priority) {
    // Relative to the process's own nice value (the first thread's); only lowering is possible
    // without privileges, and a failure leaves the thread where it was.
    errno = 0;
    int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    // -1 is also a valid nice value, so only errno tells a failure apart.
    if (base == -1 && errno != 0)
        base = 0;
    // With a base of 0, below normal gives 5; with a base of 17 it gives 22, which is capped at
    // 19. Normal and above keep the base.
    int nice = priority < kPriorityNormal ? base + 5 : base;
    setpriority(PRIO_PROCESS, static_cast<id_t>(systemId), nice > 19 ? 19 : nice);
}

void run_thread(std::shared_ptr<ThreadObject> t) {
    currentThread = t.get();
    currentThreadId = t->id;
    {
        // Storing the system id and reading the priority under one lock loses no SetThreadPriority
        // call: an earlier one is applied here, a later one finds the id.
        std::lock_guard<std::mutex> lock(t->mutex);
        t->systemId = syscall(SYS_gettid);
        if (t->priority != kPriorityNormal)
            apply_priority(t->systemId, t->priority);
    }
    // A thread created suspended stops here, before its entry runs.
    SuspensionPoint();
    uint32_t code = t->entry(t->argument);
    {
        // The id goes first, so whoever sees the thread as ended also gets 1 from IsThreadIdEnded.
        std::lock_guard<std::mutex> lock(live_ids().mutex);
        live_ids().ids.erase(t->id);
    }
    {
        std::lock_guard<std::mutex> lock(t->mutex);
        // The flag and the code change under one lock, so no reader finds an ended thread with
        // kStillActive left from the start.
        t->ended = true;
        t->exitCode = code;
        t->changed.notify_all();
    }
    detail::SignalWaitable(*t);
    currentThread = nullptr;
}

} // namespace

Handle CreateThread(ThreadEntry entry, void* argument, int startRunning, uint32_t* threadId) {
    if (!entry)
        return kNoHandle;
    auto t = std::make_shared<ThreadObject>();
    t->entry = entry;
    t->argument = argument;
    t->suspendRequested = startRunning == 0;
    t->id = nextThreadId.fetch_add(1);
    Handle h = detail::AddHandle(t);
    t->handle = h;
    {
        // The id must be listed before the thread starts; a short thread could otherwise erase it
        // first and then be listed as live for good.
        std::lock_guard<std::mutex> lock(live_ids().mutex);
        live_ids().ids.insert(t->id);
    }
    try {
        // Nothing joins the std::thread; its end is seen through the handle. If starting it
        // throws, the handle and the live id are taken back.
        std::thread(run_thread, t).detach();
    } catch (...) {
        detail::RemoveHandle(h);
        std::lock_guard<std::mutex> lock(live_ids().mutex);
        live_ids().ids.erase(t->id);
        return kNoHandle;
    }
    if (threadId)
        *threadId = t->id;
    return h;
}

int RequestSuspend(Handle thread) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    // Requests are not counted: one ResumeThread cancels any number of them.
    t->suspendRequested = true;
    return 1;
}

int WaitUntilParked(Handle thread, uint32_t timeoutMs) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t)
        return 0;
    std::unique_lock<std::mutex> lock(t->mutex);
    // A thread waiting for itself would never see itself park, so it parks here and returns 1 once
    // resumed, or at once when no request is pending.
    if (t.get() == currentThread) {
        park_locked(*t, lock);
        return 1;
    }
    // A cancelled request also ends the wait, since the thread may then never park.
    auto settled = [&] { return t->parked || t->safeWait || t->ended || !t->suspendRequested; };
    if (timeoutMs == kInfinite)
        t->changed.wait(lock, settled);
    else
        t->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), settled);
    // Tested again because the wait may have ended by a resume or the time-out: parked with the
    // request already cleared gives 0, while an ended thread gives 1.
    return (t->suspendRequested && (t->parked || t->safeWait)) || t->ended ? 1 : 0;
}

int SuspendThread(Handle thread) {
    if (!RequestSuspend(thread))
        return 0;
    // A resume that comes between the two calls makes this return 0 unless the thread has ended.
    return WaitUntilParked(thread, kInfinite);
}

int ResumeThread(Handle thread) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    if (!t->suspendRequested)
        return 0;
    t->suspendRequested = false;
    t->changed.notify_all();
    return 1;
}

int IsThreadParked(Handle thread) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->suspendRequested && (t->parked || t->safeWait) ? 1 : 0;
}

void SuspensionPoint() {
    ThreadObject* t = currentThread;
    if (!t)
        return;
    std::unique_lock<std::mutex> lock(t->mutex);
    park_locked(*t, lock);
}

void EnterSafeWait() {
    ThreadObject* t = currentThread;
    if (!t)
        return;
    std::lock_guard<std::mutex> lock(t->mutex);
    // Entering does not park; the notification releases a suspender that is already waiting.
    t->safeWait = true;
    t->changed.notify_all();
}

void LeaveSafeWait() {
    ThreadObject* t = currentThread;
    if (!t)
        return;
    std::unique_lock<std::mutex> lock(t->mutex);
    // The mutex is held from clearing safeWait until parked is set, so with a request pending no
    // suspender sees the thread as neither.
    t->safeWait = false;
    park_locked(*t, lock);
}

int RequestStop(Handle thread) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    t->stopRequested = true;
    // A parked thread could not see the stop request, so the suspension is dropped with it.
    t->suspendRequested = false;
    t->changed.notify_all();
    return 1;
}

int StopRequested() {
    ThreadObject* t = currentThread;
    if (!t)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->stopRequested ? 1 : 0;
}

int JoinThread(Handle thread, uint32_t timeoutMs) {
    // Turns away event handles, which WaitForOne would accept.
    if (!find_thread(thread))
        return 0;
    return WaitForOne(thread, timeoutMs) == 0 ? 1 : 0;
}

int IsThreadAlive(Handle thread) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    return t->ended ? 0 : 1;
}

int GetThreadExitCode(Handle thread, uint32_t* exitCode) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t || !exitCode)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    *exitCode = t->exitCode;
    return 1;
}

int SetThreadPriority(Handle thread, int priority) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    if (!t)
        return 0;
    std::lock_guard<std::mutex> lock(t->mutex);
    t->priority = priority;
    // Before the start the priority is only recorded and run_thread applies it; after the end the
    // kernel may have given the id to another thread.
    if (t->systemId != 0 && !t->ended)
        apply_priority(t->systemId, priority);
    return 1;
}

uint32_t ThreadIdOf(Handle thread) {
    std::shared_ptr<ThreadObject> t = find_thread(thread);
    return t ? t->id : 0;
}

uint32_t CurrentThreadId() {
    // A thread not started here gets its id on its first call and keeps it; the first such id is
    // 0x80000001.
    if (currentThreadId == 0)
        currentThreadId = kForeignIdBit | nextForeignId.fetch_add(1);
    return currentThreadId;
}

int IsThreadIdEnded(uint32_t id) {
    if (id == 0 || (id & kForeignIdBit))
        return 0;
    std::lock_guard<std::mutex> lock(live_ids().mutex);
    // Absence from the live set counts as ended, so the answer means something only for ids
    // already handed out.
    return live_ids().ids.count(id) ? 0 : 1;
}

Handle CurrentThreadHandle() {
    ThreadObject* t = currentThread;
    return t ? t->handle : kNoHandle;
}

} // namespace plat
