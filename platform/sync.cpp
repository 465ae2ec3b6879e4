#include "platform/sync.h"

#include <chrono>
#include <unordered_map>

#include "platform/thread.h"

namespace plat {
namespace {

// One lock and one condition for every handle: waits are few and short, and a single condition
// lets one wait watch any mix of events and threads.
struct HandleTable {
    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<Handle, std::shared_ptr<detail::Waitable>> objects;
    Handle next = 1;
};

HandleTable& Table() {
    // Never destroyed: detached threads may still signal while the process exits.
    static HandleTable* table = new HandleTable;
    return *table;
}

using Clock = std::chrono::steady_clock;

} // namespace

namespace detail {

Handle AddHandle(std::shared_ptr<Waitable> object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (;;) {
        Handle h = t.next;
        t.next = (t.next == INT32_MAX) ? 1 : t.next + 1;
        if (t.objects.find(h) == t.objects.end()) {
            t.objects.emplace(h, std::move(object));
            return h;
        }
    }
}

std::shared_ptr<Waitable> FindHandle(Handle handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(handle);
    return it == t.objects.end() ? nullptr : it->second;
}

void RemoveHandle(Handle handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.objects.erase(handle);
}

void SignalWaitable(Waitable& object) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    object.Signalled = true;
    ++object.SetCount;
    t.changed.notify_all();
}

} // namespace detail

Handle CreateEvent(int initiallySet) {
    auto event = std::make_shared<detail::Waitable>();
    event->IsEvent = true;
    event->Signalled = initiallySet != 0;
    return detail::AddHandle(std::move(event));
}

static int set_event_state(Handle event, bool set) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(event);
    if (it == t.objects.end() || !it->second->IsEvent)
        return 0;
    it->second->Signalled = set;
    if (set) {
        ++it->second->SetCount;
        t.changed.notify_all();
    }
    return 1;
}

int SetEvent(Handle event) {
    return set_event_state(event, true);
}

int ResetEvent(Handle event) {
    return set_event_state(event, false);
}

int IsSignalled(Handle handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(handle);
    return (it != t.objects.end() && it->second->Signalled) ? 1 : 0;
}

uint64_t EventSetCount(Handle event) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(event);
    return (it != t.objects.end() && it->second->IsEvent) ? it->second->SetCount : 0;
}

int WaitersOn(Handle handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(handle);
    return it != t.objects.end() ? it->second->Waiters : 0;
}

int CloseHandle(Handle handle) {
    HandleTable& t = Table();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.objects.erase(handle) ? 1 : 0;
}

int WaitForOne(Handle handle, uint32_t timeoutMs) {
    return WaitForAny(&handle, 1, timeoutMs);
}

int WaitForAny(const Handle* handles, int count, uint32_t timeoutMs) {
    if (!handles || count < 1 || count > kMaxWaitHandles)
        return kWaitFailed;
    HandleTable& t = Table();
    std::unique_lock<std::mutex> lock(t.mutex);
    // Hold the objects themselves, so that closing a handle during the wait changes nothing.
    std::shared_ptr<detail::Waitable> objects[kMaxWaitHandles];
    uint64_t setsAtStart[kMaxWaitHandles];
    for (int i = 0; i < count; ++i) {
        auto it = t.objects.find(handles[i]);
        if (it == t.objects.end())
            return kWaitFailed;
        objects[i] = it->second;
        setsAtStart[i] = it->second->SetCount;
    }
    // Counted as waiting from here until the return, always under the table's lock.
    struct Counted {
        std::shared_ptr<detail::Waitable>* objects;
        int count;
        Counted(std::shared_ptr<detail::Waitable>* o, int n) : objects(o), count(n) {
            for (int i = 0; i < count; ++i)
                ++objects[i]->Waiters;
        }
        ~Counted() {
            for (int i = 0; i < count; ++i)
                --objects[i]->Waiters;
        }
    } counted(objects, count);
    auto first_satisfied = [&]() {
        for (int i = 0; i < count; ++i)
            if (objects[i]->Signalled || objects[i]->SetCount != setsAtStart[i])
                return i;
        return -1;
    };
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int satisfied = first_satisfied();
        if (satisfied >= 0)
            return satisfied;
        if (timeoutMs == kInfinite) {
            t.changed.wait(lock);
        } else if (t.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            satisfied = first_satisfied();
            return satisfied >= 0 ? satisfied : kWaitTimedOut;
        }
    }
}

int CountedLock::Acquire(const std::atomic<int32_t>* giveUp) {
    const uint32_t me = CurrentThreadId();
    std::unique_lock<std::mutex> lock(mutex_);
    if (owner_ == me) {
        ++count_;
        return 1;
    }
    // A thread that takes the lock again at once after its release, while others wait for it,
    // lets one of them have it first: otherwise a loop that holds the lock nearly all the time
    // (the render thread) wins every race and starves the waiters. It gives way for a short
    // while only, as a waiter may be parked by a suspender meanwhile.
    if (count_ == 0 && waiters_ > 0 && lastOwner_ == me) {
        const uint64_t takes = takes_;
        ++givingWay_;
        released_.wait_for(lock, std::chrono::milliseconds(GiveWayMs),
                           [&] { return takes_ != takes || waiters_ == 0; });
        --givingWay_;
    }
    bool safe = false;
    bool waiting = false;
    const auto leave = [&] {
        if (waiting) {
            --waiters_;
            waiting = false;
        }
    };
    for (;;) {
        if (giveUp && giveUp->load() != 0) {
            leave();
            lock.unlock();
            if (safe)
                LeaveSafeWait();
            return 0;
        }
        if (count_ > 0 && IsThreadIdEnded(owner_)) {
            owner_ = 0; // abandoned by a thread that ended holding it
            count_ = 0;
        }
        if (count_ == 0) {
            if (safe) {
                // A suspender may have been told we are parked; honour it before taking.
                lock.unlock();
                LeaveSafeWait();
                safe = false;
                lock.lock();
                continue;
            }
            leave();
            owner_ = me;
            count_ = 1;
            ++takes_;
            if (givingWay_ > 0)
                released_.notify_all(); // the thread giving way learns that the lock was taken
            return 1;
        }
        if (!waiting) {
            ++waiters_;
            waiting = true;
        }
        if (!safe) {
            EnterSafeWait();
            safe = true;
        }
        // The give-up flag is set by other code than ours; poll it as well as being woken.
        released_.wait_for(lock, std::chrono::milliseconds(20));
    }
}

int CountedLock::Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (owner_ != CurrentThreadId() || count_ == 0)
        return 0;
    if (--count_ == 0) {
        lastOwner_ = owner_;
        owner_ = 0;
        released_.notify_all();
    }
    return 1;
}

int CountedLock::Depth() {
    std::lock_guard<std::mutex> lock(mutex_);
    return owner_ == CurrentThreadId() ? count_ : 0;
}

void CountedLock::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    owner_ = 0;
    count_ = 0;
    lastOwner_ = 0;
    released_.notify_all();
}

void CountedLock::WakeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_.notify_all();
}

} // namespace plat
