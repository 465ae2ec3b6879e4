#pragma once
// Manual-reset events, waits on several handles, and a recursive mutex.
//
// Events and threads (platform/thread.h) share one handle space so that a single wait can mix
// them: a thread handle counts as signalled once the thread has ended. Handles are small
// positive integers; -1 (kNoHandle) is "none". A handle stays valid until CloseHandle.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace plat {

using Handle = int32_t;
inline constexpr Handle kNoHandle = -1;

// Time-out value that waits without limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Results of WaitForOne / WaitForAny besides the index of the signalled handle.
inline constexpr int kWaitTimedOut = -2;
inline constexpr int kWaitFailed = -1;

// Most handles one wait may take.
inline constexpr int kMaxWaitHandles = 64;

// A manual-reset event: once set it stays set, waking every waiter, until ResetEvent.
// Returns kNoHandle on failure.
Handle CreateEvent(int initiallySet = 0);
int SetEvent(Handle event);   // 1, or 0 when the handle is not an event
int ResetEvent(Handle event); // 1, or 0 when the handle is not an event
// 1 while an event is set or a thread has ended; 0 otherwise (also for a bad handle).
int IsSignalled(Handle handle);
// How many times the event has been set since it was made (a set that a reset at once
// followed still counts); 0 for a bad handle. Two readings differ when a set came between them.
uint64_t EventSetCount(Handle event);
// How many waits are blocked on the handle right now (0 for a bad handle). A wait counted here
// has taken its start state, so any later set releases it.
int WaitersOn(Handle handle);

// Closes an event or a thread handle (the thread itself runs on). 1 on success.
int CloseHandle(Handle handle);

// Waits until the handle is signalled: 0, kWaitTimedOut, or kWaitFailed for a bad handle.
int WaitForOne(Handle handle, uint32_t timeoutMs);

// Waits until any of the handles is signalled and returns the lowest signalled index.
// kWaitTimedOut when the time-out passes; kWaitFailed when count is 0 or above
// kMaxWaitHandles, or any handle is bad. Waiting never changes an event's state.
int WaitForAny(const Handle* handles, int count, uint32_t timeoutMs);

// A mutex that its owner may take again; every Lock is matched by one Unlock.
class RecursiveMutex {
  public:
    void Lock() { mutex_.lock(); }
    int TryLock() { return mutex_.try_lock() ? 1 : 0; }
    void Unlock() { mutex_.unlock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    bool try_lock() { return TryLock() != 0; }
    void unlock() { Unlock(); }

  private:
    std::recursive_mutex mutex_;
};

// Holds a RecursiveMutex for its scope.
class MutexGuard {
  public:
    explicit MutexGuard(RecursiveMutex& m) : mutex_(m) { mutex_.Lock(); }
    ~MutexGuard() { mutex_.Unlock(); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

  private:
    RecursiveMutex& mutex_;
};

// A lock with an owner thread and a take count, which a take can give up when a flag it
// watches becomes non-zero. The engine's numbered locks are built on it; it lives as long as
// its owner keeps it (the numbered locks are static), so a thread that ends while holding it
// cannot break it. A lock whose owner ended without releasing it is abandoned: the next
// taker gets it. A thread blocked in Acquire counts as parked for SuspendThread.
class CountedLock {
  public:
    // 1 once the calling thread holds the lock (taken again by its owner: count + 1);
    // 0 when *giveUp (if given) became non-zero first.
    int Acquire(const std::atomic<int32_t>* giveUp);
    // Drops one take of the calling thread: 1, or 0 when it does not own the lock.
    int Release();
    // Takes of the calling thread (0 when another thread or nobody owns it).
    int Depth();
    // Forgets the owner and the count, as a fresh lock.
    void Reset();
    // Makes blocked takes re-test their give-up flag.
    void WakeAll();

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    // How long a thread taking the lock again right after its release gives way to waiters.
    static constexpr int GiveWayMs = 2;
    uint32_t owner_ = 0; // thread id, 0 for none
    int count_ = 0;
    uint32_t lastOwner_ = 0; // the thread that released it last
    int waiters_ = 0;        // threads blocked in Acquire
    uint64_t takes_ = 0;     // counts every first take
    int givingWay_ = 0;      // threads giving way to the waiters
};

namespace detail {
// What a handle refers to. Signalled is guarded by the handle table's lock.
struct Waitable {
    virtual ~Waitable() = default;
    bool IsEvent = false;
    bool Signalled = false;
    // Counts every set, so a wait that began before a set is satisfied by it even when the
    // event is reset again before the waiter runs (as a manual-reset event releases its
    // waiters at the set).
    uint64_t SetCount = 0;
    // Waits that are inside WaitForAny on this object now.
    int Waiters = 0;
};
Handle AddHandle(std::shared_ptr<Waitable> object);
std::shared_ptr<Waitable> FindHandle(Handle handle);
void RemoveHandle(Handle handle);
// Marks the object signalled and wakes every wait.
void SignalWaitable(Waitable& object);
} // namespace detail

} // namespace plat
