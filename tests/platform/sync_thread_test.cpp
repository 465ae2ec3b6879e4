// Events, waits and threads of the platform layer, on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>

#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tests/support/poll_until.h"

namespace {

struct WaiterArgs {
    plat::Handle Event;
    std::atomic<int>* Woken;
};

uint32_t WaitOnEvent(void* p) {
    auto* args = static_cast<WaiterArgs*>(p);
    int r = plat::WaitForOne(args->Event, plat::kInfinite);
    if (r == 0)
        args->Woken->fetch_add(1);
    return 0;
}

TEST(Event, StaysSetUntilResetAndWakesEveryWaiter) {
    plat::Handle event = plat::CreateEvent(0);
    ASSERT_NE(event, plat::kNoHandle);
    std::atomic<int> woken{0};
    WaiterArgs args{event, &woken};
    plat::Handle threads[4];
    for (plat::Handle& t : threads) {
        t = plat::CreateThread(WaitOnEvent, &args, 1, nullptr);
        ASSERT_NE(t, plat::kNoHandle);
    }
    ASSERT_TRUE(testsupport::PollUntil([&] { return plat::WaitersOn(event) == 4; }));
    EXPECT_EQ(woken.load(), 0);
    ASSERT_EQ(plat::SetEvent(event), 1);
    for (plat::Handle t : threads)
        EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    EXPECT_EQ(woken.load(), 4);
    // Still set: a wait after the wake-up ends at once, and waiting does not reset it.
    EXPECT_EQ(plat::WaitForOne(event, 0), 0);
    EXPECT_EQ(plat::WaitForOne(event, 0), 0);
    EXPECT_EQ(plat::IsSignalled(event), 1);
    plat::ResetEvent(event);
    EXPECT_EQ(plat::IsSignalled(event), 0);
    EXPECT_EQ(plat::WaitForOne(event, 10), plat::kWaitTimedOut);
    for (plat::Handle t : threads)
        plat::CloseHandle(t);
    plat::CloseHandle(event);
}

// A manual-reset event releases the threads waiting at the moment it is set, even when it is
// reset again before they run: a key's down and up pulses must both reach a waiter.
TEST(Event, SetFollowedAtOnceByResetStillReleasesEveryWaiter) {
    plat::Handle event = plat::CreateEvent(0);
    std::atomic<int> woken{0};
    WaiterArgs args{event, &woken};
    plat::Handle threads[3];
    for (plat::Handle& t : threads)
        t = plat::CreateThread(WaitOnEvent, &args, 1, nullptr);
    // Every waiter is inside its wait before the pulse.
    ASSERT_TRUE(testsupport::PollUntil([&] { return plat::WaitersOn(event) == 3; }));
    const uint64_t sets = plat::EventSetCount(event);
    plat::SetEvent(event);
    plat::ResetEvent(event);
    EXPECT_EQ(plat::EventSetCount(event), sets + 1);
    EXPECT_TRUE(testsupport::PollUntil([&] { return woken.load() == 3; }));
    EXPECT_EQ(plat::IsSignalled(event), 0);
    plat::SetEvent(event); // frees any waiter the pulse missed, so the joins never hang
    for (plat::Handle t : threads) {
        EXPECT_EQ(plat::JoinThread(t, 5000), 1);
        plat::CloseHandle(t);
    }
    plat::CloseHandle(event);
}

TEST(Event, CreatedSetIsSignalled) {
    plat::Handle event = plat::CreateEvent(1);
    EXPECT_EQ(plat::WaitForOne(event, 0), 0);
    plat::CloseHandle(event);
}

TEST(WaitForAny, ReportsLowestSignalledIndex) {
    plat::Handle events[5];
    for (plat::Handle& e : events)
        e = plat::CreateEvent(0);
    plat::SetEvent(events[4]);
    plat::SetEvent(events[2]);
    EXPECT_EQ(plat::WaitForAny(events, 5, 1000), 2);
    plat::SetEvent(events[0]);
    EXPECT_EQ(plat::WaitForAny(events, 5, 1000), 0);
    for (plat::Handle e : events)
        plat::CloseHandle(e);
}

struct SetLaterArgs {
    plat::Handle Event;
    uint32_t DelayMs;
};

uint32_t SetLater(void* p) {
    auto* args = static_cast<SetLaterArgs*>(p);
    plat::SleepMs(args->DelayMs);
    plat::SetEvent(args->Event);
    return 0;
}

TEST(WaitForAny, WakesWhenAnotherThreadSets) {
    plat::Handle events[3] = {plat::CreateEvent(0), plat::CreateEvent(0), plat::CreateEvent(0)};
    SetLaterArgs args{events[1], 20};
    plat::Handle t = plat::CreateThread(SetLater, &args, 1, nullptr);
    EXPECT_EQ(plat::WaitForAny(events, 3, 10000), 1);
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    plat::CloseHandle(t);
    for (plat::Handle e : events)
        plat::CloseHandle(e);
}

TEST(WaitForAny, TimeOutHasItsOwnResult) {
    plat::Handle events[2] = {plat::CreateEvent(0), plat::CreateEvent(0)};
    const uint32_t start = plat::TimeMs();
    EXPECT_EQ(plat::WaitForAny(events, 2, 30), plat::kWaitTimedOut);
    EXPECT_GE(plat::TimeMs() - start, 29u);
    EXPECT_EQ(plat::WaitForAny(events, 2, 0), plat::kWaitTimedOut);
    for (plat::Handle e : events)
        plat::CloseHandle(e);
}

TEST(WaitForAny, FailsOnBadArguments) {
    plat::Handle good = plat::CreateEvent(1);
    plat::Handle closed = plat::CreateEvent(1);
    plat::CloseHandle(closed);
    plat::Handle withBad[2] = {good, closed};
    EXPECT_EQ(plat::WaitForAny(withBad, 2, 100), plat::kWaitFailed);
    EXPECT_EQ(plat::WaitForAny(&good, 0, 100), plat::kWaitFailed);
    EXPECT_EQ(plat::WaitForAny(nullptr, 1, 100), plat::kWaitFailed);
    plat::Handle many[plat::kMaxWaitHandles + 1];
    for (plat::Handle& h : many)
        h = good;
    EXPECT_EQ(plat::WaitForAny(many, plat::kMaxWaitHandles + 1, 100), plat::kWaitFailed);
    EXPECT_EQ(plat::WaitForAny(many, plat::kMaxWaitHandles, 100), 0);
    EXPECT_EQ(plat::WaitForOne(plat::kNoHandle, 100), plat::kWaitFailed);
    EXPECT_EQ(plat::SetEvent(closed), 0);
    plat::CloseHandle(good);
}

uint32_t ReturnSeven(void*) {
    return 7;
}

TEST(Thread, HandleIsSignalledWhenItEndsAndKeepsExitCode) {
    uint32_t id = 0;
    plat::Handle t = plat::CreateThread(ReturnSeven, nullptr, 1, &id);
    ASSERT_NE(t, plat::kNoHandle);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(plat::ThreadIdOf(t), id);
    plat::Handle event = plat::CreateEvent(0);
    plat::Handle both[2] = {event, t};
    EXPECT_EQ(plat::WaitForAny(both, 2, 5000), 1);
    EXPECT_EQ(plat::IsThreadAlive(t), 0);
    uint32_t code = 0;
    EXPECT_EQ(plat::GetThreadExitCode(t, &code), 1);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(plat::ResetEvent(t), 0); // a thread handle is not an event
    plat::CloseHandle(t);
    plat::CloseHandle(event);
}

struct Looper {
    std::atomic<int> Count{0};
    std::atomic<int> Stop{0};
};

uint32_t LoopWithSuspensionPoint(void* p) {
    auto* l = static_cast<Looper*>(p);
    while (!l->Stop.load() && !plat::StopRequested()) {
        plat::SuspensionPoint();
        l->Count.fetch_add(1);
        plat::SleepMs(1);
    }
    return 3;
}

TEST(Thread, CreatedSuspendedRunsNothingUntilResumed) {
    Looper looper;
    plat::Handle t = plat::CreateThread(LoopWithSuspensionPoint, &looper, 0, nullptr);
    ASSERT_NE(t, plat::kNoHandle);
    plat::SleepMs(50);
    EXPECT_EQ(looper.Count.load(), 0);
    EXPECT_EQ(plat::IsThreadParked(t), 1);
    EXPECT_EQ(plat::IsThreadAlive(t), 1);
    uint32_t code = 0;
    plat::GetThreadExitCode(t, &code);
    EXPECT_EQ(code, plat::kStillActive);
    EXPECT_EQ(plat::ResumeThread(t), 1);
    EXPECT_TRUE(testsupport::PollUntil([&] { return looper.Count.load() > 0; }));
    EXPECT_EQ(plat::ResumeThread(t), 0); // running: nothing to resume
    looper.Stop = 1;
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    plat::CloseHandle(t);
}

TEST(Thread, SuspendParksAtSuspensionPointAndReportsIt) {
    Looper looper;
    plat::Handle t = plat::CreateThread(LoopWithSuspensionPoint, &looper, 1, nullptr);
    ASSERT_TRUE(testsupport::PollUntil([&] { return looper.Count.load() > 2; }));
    EXPECT_EQ(plat::SuspendThread(t), 1);
    EXPECT_EQ(plat::IsThreadParked(t), 1);
    const int parkedAt = looper.Count.load();
    plat::SleepMs(50);
    EXPECT_EQ(looper.Count.load(), parkedAt);
    EXPECT_EQ(plat::ResumeThread(t), 1);
    EXPECT_TRUE(testsupport::PollUntil([&] { return looper.Count.load() > parkedAt; }));
    EXPECT_EQ(plat::IsThreadParked(t), 0);
    // A stop request lets a parked thread go on so that it can see the request.
    EXPECT_EQ(plat::SuspendThread(t), 1);
    EXPECT_EQ(plat::RequestStop(t), 1);
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    uint32_t code = 0;
    plat::GetThreadExitCode(t, &code);
    EXPECT_EQ(code, 3u);
    plat::CloseHandle(t);
}

struct LockArgs {
    plat::CountedLock* Lock;
    std::atomic<int> Held{0};
    std::atomic<int> Done{0};
};

uint32_t TakeAndRelease(void* p) {
    auto* a = static_cast<LockArgs*>(p);
    a->Lock->Acquire(nullptr);
    a->Held = 1;
    a->Lock->Release();
    a->Done = 1;
    return 0;
}

TEST(Thread, ThreadBlockedInLockTakeCountsAsParkedAndDoesNotTakeWhileSuspended) {
    plat::CountedLock lock;
    ASSERT_EQ(lock.Acquire(nullptr), 1);
    LockArgs args;
    args.Lock = &lock;
    plat::Handle t = plat::CreateThread(TakeAndRelease, &args, 1, nullptr);
    // The thread has no suspension point before the take, so the suspend returns only once it
    // is blocked in the take, which counts as parked: it does not wait for the lock.
    EXPECT_EQ(plat::SuspendThread(t), 1);
    EXPECT_EQ(plat::IsThreadParked(t), 1);
    lock.Release();
    plat::SleepMs(50);
    EXPECT_EQ(args.Held.load(), 0); // a suspended thread does not take the lock
    EXPECT_EQ(plat::ResumeThread(t), 1);
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    EXPECT_EQ(args.Done.load(), 1);
    plat::CloseHandle(t);
}

std::atomic<int> ObservedNice{-100};

uint32_t RecordNice(void*) {
    errno = 0;
    ObservedNice = getpriority(PRIO_PROCESS, 0); // per thread on Linux
    return 0;
}

TEST(Thread, BelowNormalPriorityLowersTheThread) {
    const int mainNice = getpriority(PRIO_PROCESS, 0);
    plat::Handle t = plat::CreateThread(RecordNice, nullptr, 0, nullptr);
    EXPECT_EQ(plat::SetThreadPriority(t, plat::kPriorityBelowNormal), 1);
    plat::ResumeThread(t);
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    if (mainNice < 19) {
        EXPECT_GT(ObservedNice.load(), mainNice);
    }
    plat::CloseHandle(t);
    EXPECT_EQ(plat::SetThreadPriority(t, plat::kPriorityNormal), 0);
    // Time-critical cannot be granted here; the thread runs at normal priority.
    t = plat::CreateThread(RecordNice, nullptr, 0, nullptr);
    EXPECT_EQ(plat::SetThreadPriority(t, plat::kPriorityTimeCritical), 1);
    plat::ResumeThread(t);
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    EXPECT_EQ(ObservedNice.load(), mainNice);
    plat::CloseHandle(t);
}

TEST(Thread, JoinTimesOutOnRunningThread) {
    Looper looper;
    plat::Handle t = plat::CreateThread(LoopWithSuspensionPoint, &looper, 1, nullptr);
    EXPECT_EQ(plat::JoinThread(t, 20), 0);
    EXPECT_EQ(plat::IsThreadAlive(t), 1);
    looper.Stop = 1;
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    plat::CloseHandle(t);
    EXPECT_EQ(plat::JoinThread(t, 0), 0); // closed handle
}

TEST(CountedLock, OwnerTakesAgainAndOthersWaitForEveryRelease) {
    plat::CountedLock lock;
    ASSERT_EQ(lock.Acquire(nullptr), 1);
    ASSERT_EQ(lock.Acquire(nullptr), 1);
    EXPECT_EQ(lock.Depth(), 2);
    LockArgs args;
    args.Lock = &lock;
    plat::Handle t = plat::CreateThread(TakeAndRelease, &args, 1, nullptr);
    plat::SleepMs(30);
    EXPECT_EQ(args.Held.load(), 0);
    lock.Release();
    plat::SleepMs(30);
    EXPECT_EQ(args.Held.load(), 0);
    lock.Release();
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    EXPECT_EQ(args.Held.load(), 1);
    EXPECT_EQ(lock.Release(), 0); // not the owner any more
    plat::CloseHandle(t);
}

// A holder that releases the lock and takes it again at once, over and over (as the render
// thread does with the scene lock around each frame), lets a waiting thread in: without giving
// way it would win every race for the lock and starve the waiter.
TEST(CountedLock, ATakerBackRightAfterItsReleaseLetsAWaiterInFirst) {
    plat::CountedLock lock;
    ASSERT_EQ(lock.Acquire(nullptr), 1);
    LockArgs args;
    args.Lock = &lock;
    plat::Handle t = plat::CreateThread(TakeAndRelease, &args, 1, nullptr);
    // The suspend returns once the thread is blocked in the take.
    ASSERT_EQ(plat::SuspendThread(t), 1);
    ASSERT_EQ(plat::ResumeThread(t), 1);
    int cycles = 0;
    for (; cycles < 50 && !args.Held.load(); ++cycles) {
        lock.Release();
        ASSERT_EQ(lock.Acquire(nullptr), 1);
        plat::SleepMs(2); // the holder's work
    }
    EXPECT_EQ(args.Held.load(), 1) << "the waiter never got the lock in " << cycles << " cycles";
    lock.Release();
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    plat::CloseHandle(t);
}

uint32_t TakeAndKeep(void* p) {
    static_cast<plat::CountedLock*>(p)->Acquire(nullptr);
    return 0;
}

TEST(CountedLock, LockOfAnEndedOwnerIsAbandonedToTheNextTaker) {
    plat::CountedLock lock;
    plat::Handle t = plat::CreateThread(TakeAndKeep, &lock, 1, nullptr);
    ASSERT_EQ(plat::JoinThread(t, 5000), 1);
    plat::CloseHandle(t);
    EXPECT_EQ(lock.Acquire(nullptr), 1);
    EXPECT_EQ(lock.Depth(), 1);
    EXPECT_EQ(lock.Release(), 1);
}

TEST(CountedLock, GiveUpFlagEndsABlockedTake) {
    // The main thread is not started here, so its end cannot be known: its lock stays held.
    plat::CountedLock held;
    ASSERT_EQ(held.Acquire(nullptr), 1);
    static std::atomic<int32_t> giveUp;
    static std::atomic<int> result;
    giveUp = 0;
    result = -1;
    struct Args {
        plat::CountedLock* Lock;
    } args{&held};
    plat::Handle taker = plat::CreateThread(
        [](void* p) -> uint32_t {
            result = static_cast<Args*>(p)->Lock->Acquire(&giveUp);
            return 0;
        },
        &args, 1, nullptr);
    plat::SleepMs(30);
    EXPECT_EQ(result.load(), -1);
    giveUp = 1;
    EXPECT_EQ(plat::JoinThread(taker, 5000), 1);
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(plat::IsThreadIdEnded(plat::CurrentThreadId()), 0);
    plat::CloseHandle(taker);
    held.Release();
}

} // namespace
