#include "core/locks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/engine.h"
#include "platform/sync.h"

namespace q2 {
namespace {

// Static for the whole run and never destroyed, so a thread that ends or is given up while it
// holds a lock cannot leave a destroyed lock behind.
struct LockSlot {
    std::atomic<int> Number{0}; // 0 while the lock is not created
    plat::CountedLock Lock;
};

LockSlot LockTable[LockSlotCount];

LockSlot* slot_of(int n) {
    if (n < 1 || n > HighestLockNumber)
        return nullptr;
    LockSlot* slot = &LockTable[n - 1];
    return slot->Number.load() == n ? slot : nullptr;
}

#ifdef Q2_LOCK_ORDER_CHECK
struct OrderedLock {
    int Number;
    const char* Name;
};

// The order of locks.h, outermost first.
constexpr OrderedLock LockOrderTable[] = {
    {WindowLock, "WindowLock"},
    {SceneLock, "SceneLock"},
    {ImageLock, "ImageLock"},
    {ThreadListLock, "ThreadListLock"},
};

// Taking a lock of the order while holding one after it aborts; taking a lock again is fine.
void check_lock_order(int n) {
    constexpr int count = sizeof LockOrderTable / sizeof LockOrderTable[0];
    int rank = 0;
    while (rank < count && LockOrderTable[rank].Number != n)
        ++rank;
    if (rank == count || LockTable[n - 1].Lock.Depth() > 0)
        return;
    for (int later = rank + 1; later < count; ++later) {
        const OrderedLock& held = LockOrderTable[later];
        if (LockTable[held.Number - 1].Lock.Depth() > 0) {
            std::fprintf(stderr, "lock order violation: %s (%d) taken while holding %s (%d)\n",
                         LockOrderTable[rank].Name, n, held.Name, held.Number);
            std::abort();
        }
    }
}
#endif

} // namespace

int CreateLocks() {
    for (int n = 1; n <= HighestLockNumber; ++n) {
        LockSlot& slot = LockTable[n - 1];
        slot.Lock.Reset();
        slot.Number.store(n);
    }
    return 1;
}

void CloseLocks() {
    for (LockSlot& slot : LockTable) {
        slot.Number.store(0);
        slot.Lock.Reset();
    }
}

void WakeLockWaiters() {
    for (LockSlot& slot : LockTable)
        slot.Lock.WakeAll();
}

void AcquireLock(int n) {
    if (Core.QuitFlag.load())
        return;
    LockSlot* slot = slot_of(n);
    if (!slot)
        return;
#ifdef Q2_LOCK_ORDER_CHECK
    check_lock_order(n);
#endif
    slot->Lock.Acquire(&Core.QuitFlag);
}

void ReleaseLock(int n) {
    if (Core.QuitFlag.load())
        return;
    if (LockSlot* slot = slot_of(n))
        slot->Lock.Release();
}

int LockDepth(int n) {
    LockSlot* slot = slot_of(n);
    return slot ? slot->Lock.Depth() : 0;
}

} // namespace q2
