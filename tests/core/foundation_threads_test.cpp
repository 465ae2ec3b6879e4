// Thread list, numbered locks, engine events and the engine wait, on real threads.
#include <gtest/gtest.h>

#include <atomic>

#include "core/engine.h"
#include "core/locks.h"
#include "core/thread_list.h"
#include "core/wait_list.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tests/support/poll_until.h"

namespace q2 {
namespace {

// Threads here outlive single tests when a test fails, so they only touch static state.
std::atomic<int> LoopCount{0};
// Ends every CountingLoop at once, including one whose record was dropped from the thread list.
std::atomic<int> LoopStop{0};
// Set just before the take, so a test can wait until the thread has reached the lock before it
// judges whether the thread is blocked.
std::atomic<int> LockAttempted{0};
// Set as soon as AcquireLock returns. After a quit that happens without the lock being owned, so
// there it does not prove ownership.
std::atomic<int> LockTaken{0};
std::atomic<int> LockCallReturned{0};
// The only thing that ends IgnoresStopRequests; a test that starts that thread must set it before
// it finishes.
std::atomic<int> StubbornRelease{0};
std::atomic<int> StubbornFinished{0};

// The well-behaved thread: it can be parked at its suspension point and ends on LoopStop or on a
// stop request. A LoopCount that stands still shows that it is parked.
uint32_t CountingLoop(void*) {
    while (!LoopStop.load() && !plat::StopRequested()) {
        plat::SuspensionPoint();
        LoopCount.fetch_add(1);
        plat::SleepMs(1);
    }
    return 0;
}

uint32_t ReturnAtOnce(void*) {
    return 0;
}

// Never looks at stop requests, which forces StopAllThreads into its time-out.
uint32_t IgnoresStopRequests(void*) {
    while (!StubbornRelease.load())
        plat::SleepMs(1);
    StubbornFinished = 1;
    return 0;
}

uint32_t TakeLockArgument(void* p) {
    // The lock number travels in the pointer value itself, so no storage has to outlive the test
    // that started the thread.
    const int n = static_cast<int>(reinterpret_cast<intptr_t>(p));
    LockAttempted = 1;
    AcquireLock(n);
    LockTaken = 1;
    ReleaseLock(n);
    LockCallReturned = 1;
    return 0;
}

// Quits, or keeps setting an event until the waiter has seen it (the wait resets the event when
// it starts, so a single early set could be lost).
struct DelayedSet {
    std::atomic<plat::Handle> Event{-1};
    // Chooses what the setter does: 1 requests a quit, 0 sets Event. Foundation does not reset it,
    // so it has to be set before each start of SetAfterDelay.
    std::atomic<int> Quit{0};
    // Tells the setter that the waiter is through, which ends its loop early.
    std::atomic<int> Seen{0};
};
DelayedSet Later;

uint32_t SetAfterDelay(void*) {
    // Gives the test thread time to enter its wait first.
    plat::SleepMs(30);
    if (Later.Quit.load()) {
        RequestQuit();
        return 0;
    }
    // 2000 rounds of 5 ms come to about 10 seconds, as long as the longest waits in these tests,
    // so the setter does not give up before the waiter does.
    for (int i = 0; i < 2000 && !Later.Seen.load(); ++i) {
        plat::SetEvent(Later.Event.load());
        plat::SleepMs(5);
    }
    return 0;
}

// Starts the setter for one event and waits for it to finish after the wait returned.
class Foundation : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order counts: the record is reset before the events and locks are created, since a
        // reset afterwards would lose them.
        ResetCoreRecord();
        ASSERT_EQ(InitEngineEvents(), 1);
        ASSERT_EQ(InitThreadsAndLocks(), 1);
        LoopCount = 0;
        LoopStop = 0;
        LockAttempted = 0;
        LockTaken = 0;
        LockCallReturned = 0;
        // The render entry and the two hooks are global and may still be set from an earlier test.
        SetRenderThreadEntry(nullptr);
        WakeUiThread = nullptr;
        EngineWaitInputEvent = nullptr;
    }
    void TearDown() override {
        // While the quit flag is set, takes return without locking, so it is cleared before the
        // threads are stopped.
        Core.QuitFlag = 0;
        // Set before StopAllThreads so that the counting loops are already on their way out when
        // it waits for them.
        LoopStop = 1;
        StopAllThreads();
        WakeUiThread = nullptr;
        EngineWaitInputEvent = nullptr;
    }
};

using Locks = Foundation;
using ThreadList = Foundation;
using EngineWaits = Foundation;
using EngineStateTest = Foundation;

// The lock counts its owner's takes: two takes need two releases, and the first release, from
// depth 2 to 1, must not let the other thread in.
TEST_F(Locks, OwnerTakesTwiceAndAnotherThreadBlocksUntilBothReleases) {
    AcquireLock(ImageLock);
    AcquireLock(ImageLock);
    EXPECT_EQ(LockDepth(ImageLock), 2);
    plat::Handle t = StartThread(TakeLockArgument, reinterpret_cast<void*>(intptr_t{ImageLock}), 1);
    ASSERT_NE(t, -1);
    // The taker runs up to the take before the test looks whether it got through.
    ASSERT_TRUE(testsupport::PollUntil([] { return LockAttempted.load() == 1; }));
    // A blocked thread gives no signal of its own, so the test waits a little and checks that
    // nothing has happened.
    plat::SleepMs(40);
    EXPECT_EQ(LockTaken.load(), 0);
    ReleaseLock(ImageLock);
    plat::SleepMs(40);
    EXPECT_EQ(LockTaken.load(), 0);
    ReleaseLock(ImageLock);
    EXPECT_EQ(plat::JoinThread(t, 5000), 1);
    EXPECT_EQ(LockTaken.load(), 1);
    EXPECT_EQ(LockDepth(ImageLock), 0);
}

// A quit must never leave a thread stuck on a lock. A take that is already blocked returns, and so
// does any later one, without the lock changing hands.
TEST_F(Locks, AfterQuitTakingReturnsAtOnceAndBlockedTakerIsFreed) {
    AcquireLock(SceneLock);
    plat::Handle t = StartThread(TakeLockArgument, reinterpret_cast<void*>(intptr_t{SceneLock}), 1);
    ASSERT_NE(t, -1);
    ASSERT_TRUE(testsupport::PollUntil([] { return LockAttempted.load() == 1; }));
    plat::SleepMs(40);
    EXPECT_EQ(LockCallReturned.load(), 0);
    RequestQuit();
    EXPECT_EQ(plat::JoinThread(t, 5000), 1); // let go although the lock is still held
    EXPECT_EQ(LockCallReturned.load(), 1);
    // With the quit flag set no take blocks, not even of a lock another thread holds.
    LockCallReturned = 0;
    plat::Handle t2 =
        StartThread(TakeLockArgument, reinterpret_cast<void*>(intptr_t{SceneLock}), 1);
    EXPECT_EQ(plat::JoinThread(t2, 5000), 1);
    EXPECT_EQ(LockCallReturned.load(), 1);
    // The depth stays at 1 because releases are ignored after a quit as well.
    ReleaseLock(SceneLock); // does nothing now
    EXPECT_EQ(LockDepth(SceneLock), 1);
}

// 0 and 11 lie just outside the lock numbers. Taking a lock that has been closed is ignored too
// and leaves its depth at 0, until the locks are created again.
TEST_F(Locks, NumbersOutsideTheTableAndClosedLocksDoNothing) {
    AcquireLock(0);
    AcquireLock(11);
    ReleaseLock(11);
    EXPECT_EQ(LockDepth(11), 0);
    StopAllThreads(); // closes the locks
    AcquireLock(ImageLock);
    EXPECT_EQ(LockDepth(ImageLock), 0);
    ASSERT_EQ(InitThreadsAndLocks(), 1);
    AcquireLock(ImageLock);
    EXPECT_EQ(LockDepth(ImageLock), 1);
    ReleaseLock(ImageLock);
}

TEST_F(ThreadList, StartedSuspendedRunsNothingUntilResumed) {
    // The last argument says whether the thread runs at once (1) or starts suspended (0).
    plat::Handle t = StartThread(CountingLoop, nullptr, 0);
    ASSERT_NE(t, -1);
    plat::SleepMs(50);
    EXPECT_EQ(LoopCount.load(), 0);
    EXPECT_EQ(GetThreadState(t, nullptr), ThreadSuspended);
    EXPECT_EQ(IsThreadAlive(t, nullptr), 1);
    // Resuming returns 1 only when it changed something; the same call on a running thread gives 0
    // further down.
    EXPECT_EQ(ResumeEngineThread(t, nullptr), 1);
    EXPECT_TRUE(testsupport::PollUntil([] { return LoopCount.load() > 0; }));
    EXPECT_EQ(GetThreadState(t, nullptr), ThreadRunning);
    EXPECT_EQ(ResumeEngineThread(t, nullptr), 0); // running: stays running
}

// A thread can be named by its handle or, with -1 as the handle, by its entry function.
TEST_F(ThreadList, RenderThreadSuspendsOnceParksAndResumesByEntry) {
    SetRenderThreadEntry(CountingLoop);
    plat::Handle t = StartThread(CountingLoop, nullptr, 1);
    ASSERT_TRUE(testsupport::PollUntil([] { return LoopCount.load() > 2; }));
    // The call returns only once the thread has parked, so the next line can check that without
    // polling.
    EXPECT_EQ(SuspendRenderThread(), 1);
    EXPECT_EQ(plat::IsThreadParked(t), 1);
    EXPECT_EQ(GetThreadState(-1, CountingLoop), ThreadSuspended);
    // Read after the thread has parked, so the number cannot move any more unless the suspension
    // fails.
    const int parkedAt = LoopCount.load();
    plat::SleepMs(40);
    EXPECT_EQ(LoopCount.load(), parkedAt);
    EXPECT_EQ(SuspendRenderThread(), 0); // already suspended
    EXPECT_EQ(ResumeEngineThread(-1, CountingLoop), 1);
    EXPECT_TRUE(testsupport::PollUntil([&] { return LoopCount.load() > parkedAt; }));
    EXPECT_EQ(ResumeEngineThread(-1, CountingLoop), 0);
}

std::atomic<int> NeverParksRelease{0};
std::atomic<int> NeverParksStarted{0};

// Has no suspension point, so a request to suspend it is never met. It does not look at stop
// requests either.
uint32_t NeverParks(void*) {
    NeverParksStarted = 1;
    while (!NeverParksRelease.load())
        plat::SleepMs(1);
    return 0;
}

// SuspendRenderThread waits for the thread to park, and here that never happens. The quit,
// requested from another thread after 30 ms, is what ends the wait, and the call still returns 1.
TEST_F(ThreadList, SuspendingARenderThreadThatNeverParksEndsOnQuit) {
    NeverParksRelease = 0;
    NeverParksStarted = 0;
    SetRenderThreadEntry(NeverParks);
    ASSERT_NE(StartThread(NeverParks, nullptr, 1), -1);
    // Past the suspension point every thread passes before its entry runs.
    ASSERT_TRUE(testsupport::PollUntil([] { return NeverParksStarted.load() == 1; }));
    Later.Quit = 1;
    ASSERT_NE(StartThread(SetAfterDelay, nullptr, 1), -1);
    EXPECT_EQ(SuspendRenderThread(), 1);
    EXPECT_EQ(Core.QuitFlag.load(), 1);
    // Without this the thread would ignore the stop request in TearDown and cost the full
    // time-out.
    NeverParksRelease = 1;
}

// No entry set, and an entry set with no thread started for it, both count as having no render
// thread.
TEST_F(ThreadList, SuspendWithoutRenderThreadDoesNothing) {
    EXPECT_EQ(SuspendRenderThread(), 0);
    SetRenderThreadEntry(CountingLoop);
    EXPECT_EQ(SuspendRenderThread(), 0);
}

// The end of a thread does not remove its record: it can still be found by entry until
// ForgetThread unlinks the record and closes the handle.
TEST_F(ThreadList, EndedThreadReportsZeroWhileItsRecordRemains) {
    plat::Handle t = StartThread(ReturnAtOnce, nullptr, 1);
    ASSERT_NE(t, -1);
    ASSERT_EQ(plat::JoinThread(t, 5000), 1);
    EXPECT_EQ(GetThreadState(t, nullptr), ThreadEnded);
    EXPECT_EQ(IsThreadAlive(t, nullptr), 0);
    EXPECT_EQ(FindThreadHandle(ReturnAtOnce), t); // still listed
    ForgetThread(t);
    EXPECT_EQ(FindThreadHandle(ReturnAtOnce), -1);
    EXPECT_EQ(plat::IsSignalled(t), 0); // the handle was closed
}

// Handle -1 with a null entry must not match by accident, even with a live thread in the list.
TEST_F(ThreadList, LookupWithNoHandleAndNoEntryFindsNothing) {
    plat::Handle t = StartThread(CountingLoop, nullptr, 1);
    ASSERT_NE(t, -1);
    EXPECT_EQ(GetThreadState(-1, nullptr), ThreadEnded);
    EXPECT_EQ(IsThreadAlive(-1, nullptr), 0);
    EXPECT_EQ(ResumeEngineThread(-1, nullptr), 0);
    EXPECT_EQ(IsThreadAlive(t, nullptr), 1);
}

// Unlinking is tried in the middle and at the head of the list; the remaining threads must still
// be found with their state intact.
TEST_F(ThreadList, RecordsAreReusedAndUnlinked) {
    plat::Handle a = StartThread(CountingLoop, nullptr, 1);
    plat::Handle b = StartThread(ReturnAtOnce, nullptr, 1);
    plat::Handle c = StartThread(CountingLoop, nullptr, 0);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    ASSERT_NE(c, -1);
    ForgetThread(b); // a middle record
    EXPECT_EQ(IsThreadAlive(a, nullptr), 1);
    EXPECT_EQ(GetThreadState(c, nullptr), ThreadSuspended);
    ForgetThread(a); // the head
    EXPECT_EQ(GetThreadState(c, nullptr), ThreadSuspended);
    // The first thread has been forgotten but still runs, so the shared flag ends it.
    LoopStop = 1;
    EXPECT_EQ(StopAllThreads(), 1);
}

// A second init must not create the locks anew, or a lock held at that moment would lose its
// owner. After StopAllThreads has closed them, the same call creates them again.
TEST_F(ThreadList, InitTwiceCreatesOnceAndAgainAfterStopAll) {
    AcquireLock(TextLayoutLock);
    EXPECT_EQ(InitThreadsAndLocks(), 1); // already done: the held lock stays held
    EXPECT_EQ(LockDepth(TextLayoutLock), 1);
    ReleaseLock(TextLayoutLock);
    EXPECT_EQ(StopAllThreads(), 1);
    EXPECT_EQ(StopAllThreads(), 1); // nothing to stop
    EXPECT_EQ(InitThreadsAndLocks(), 1);
    AcquireLock(TextLayoutLock);
    EXPECT_EQ(LockDepth(TextLayoutLock), 1);
    ReleaseLock(TextLayoutLock);
}

// A suspended thread cannot notice a stop request, so it has to be run again before it can end.
// Both threads end in time, which gives 1.
TEST_F(ThreadList, StopAllWithSuspendedThreadThatEndsWhenRunReturnsOne) {
    ASSERT_NE(StartThread(ReturnAtOnce, nullptr, 0), -1);
    ASSERT_NE(StartThread(CountingLoop, nullptr, 0), -1); // ends on the stop request
    EXPECT_EQ(StopAllThreads(), 1);
    EXPECT_EQ(FindThreadHandle(ReturnAtOnce), -1);
}

TEST_F(ThreadList, StopAllWithThreadIgnoringRequestReturnsZeroAfterTimeOut) {
    StubbornRelease = 0;
    StubbornFinished = 0;
    ASSERT_NE(StartThread(IgnoresStopRequests, nullptr, 1), -1);
    const uint32_t start = plat::TimeMs();
    EXPECT_EQ(StopAllThreads(), 0);
    // The 5 ms are slack for the clock. The unsigned difference stays right even if the
    // millisecond count wraps round between the two readings.
    EXPECT_GE(plat::TimeMs() - start, StopThreadTimeoutMs - 5);
    EXPECT_EQ(FindThreadHandle(IgnoresStopRequests), -1);
    // Given up, not killed: it still runs and ends when it wants to.
    EXPECT_EQ(StubbornFinished.load(), 0);
    // Lets the abandoned thread end before the next test runs.
    StubbornRelease = 1;
    EXPECT_TRUE(testsupport::PollUntil([] { return StubbornFinished.load() == 1; }));
}

TEST_F(EngineStateTest, SetEngineStateRecordsPreviousSetsEventAndWakesUi) {
    // Static so that the lambda needs no capture. It is set to zero again in the next line because
    // it keeps its value when the test is repeated in one process.
    static std::atomic<int> wakes{0};
    wakes = 0;
    WakeUiThread = [] { wakes.fetch_add(1); };
    EXPECT_EQ(SetEngineState(StateStart), 1);
    EXPECT_EQ(SetEngineState(StateRunning), 1);
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
    EXPECT_EQ(Core.PreviousEngineState.load(), StateStart);
    EXPECT_EQ(plat::IsSignalled(Core.StateChangedEvent.load()), 1);
    // Each state change wakes the UI thread once, and the quit request adds a third wake.
    EXPECT_EQ(wakes.load(), 2);
    RequestQuit();
    EXPECT_EQ(Core.QuitFlag.load(), 1);
    EXPECT_EQ(plat::IsSignalled(Core.QuitEvent.load()), 1);
    EXPECT_EQ(wakes.load(), 3);
}

// Running means 256 to 511, that is 256 once the low byte is cleared: 400 gives 256, while 512
// stays 512 and is out.
TEST_F(EngineStateTest, RunningRangeIsTheLowByteCleared) {
    const struct {
        int32_t State;
        int Running;
    } cases[] = {{0, 0},   {1, 0},   {255, 0}, {256, 1}, {400, 1},
                 {511, 1}, {512, 0}, {513, 0}, {514, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(IsRunningState(c.State), c.Running) << c.State;
}

// The system screen gives 1.5 whatever the other two say. After that skip mode gives 32, and only
// then does the index count: 1 is 0.5, 3 is normal speed, 8 is 5.5 and 12 is 32.
TEST_F(EngineStateTest, SpeedFactorPrefersSystemScreenThenSkipThenIndex) {
    const struct {
        int32_t State;
        int Skip;
        int Index;
        double Factor;
    } cases[] = {
        {StateRunning, 0, 3, 1.0},       {StateRunning, 0, 1, 0.5},  {StateRunning, 0, 12, 32.0},
        {StateRunning, 0, 8, 5.5},       {StateRunning, 1, 3, 32.0}, {StateSystemScreen, 1, 3, 1.5},
        {StateSystemScreen, 0, 12, 1.5}, {StateLoading, 1, 1, 32.0},
    };
    for (const auto& c : cases) {
        Core.EngineState = c.State;
        Core.SkipMode = c.Skip;
        Core.SpeedIndex = c.Index;
        EXPECT_DOUBLE_EQ(CurrentSpeedFactor(), c.Factor) << c.State << " " << c.Skip;
    }
}

// Index 12 is a factor of 32, so 1000 ms shrink to 31.25 ms. The wide upper bounds allow for a
// busy machine and still lie below the unscaled times.
TEST_F(EngineStateTest, ScaledSleepShortensWithSpeedAndStopsOutsideRunningRange) {
    Core.EngineState = StateRunning;
    Core.SpeedIndex = 12;
    uint32_t start = plat::TimeMs();
    SleepScaled(1000);
    uint32_t elapsed = plat::TimeMs() - start;
    EXPECT_GE(elapsed, 31u);
    EXPECT_LT(elapsed, 900u);
    // A state outside the running range cuts the sleep short, even at normal speed.
    Core.EngineState = StateLoadRequested;
    Core.SpeedIndex = 3;
    start = plat::TimeMs();
    SleepScaled(3000);
    EXPECT_LT(plat::TimeMs() - start, 2000u);
    Core.EngineState = StateRunning;
    // Only the flag is set here, not the quit event, so the sleep has to look at the flag itself.
    Core.QuitFlag = 1;
    start = plat::TimeMs();
    SleepScaled(3000);
    EXPECT_LT(plat::TimeMs() - start, 2000u);
}

// Keeps setting one event from another thread for as long as the object lives. The event must
// outlive the object, so the tests put it in an inner block and close the handles after it.
class SetterScope {
  public:
    explicit SetterScope(plat::Handle event) {
        // Later is filled before the thread starts, because the thread reads it without further
        // agreement.
        Later.Quit = 0;
        Later.Seen = 0;
        Later.Event = event;
        thread_ = StartThread(SetAfterDelay, nullptr, 1);
    }
    ~SetterScope() {
        // Seen ends the loop and the join waits for the thread, so no late set reaches a closed
        // handle or the next SetterScope.
        Later.Seen = 1;
        plat::JoinThread(thread_, 5000);
    }
    bool Started() const { return thread_ != -1; }

  private:
    plat::Handle thread_;
};

// With nothing to wait on the result is 0, which is distinct from a time-out.
TEST_F(EngineWaits, MaskZeroWithoutExtraHandleReturnsZero) {
    EXPECT_EQ(EngineWait(0, -1, 1000), 0u);
}

TEST_F(EngineWaits, TimeOutHasItsOwnResult) {
    EXPECT_EQ(EngineWait(WaitQuit, -1, 20), static_cast<uint32_t>(WaitTimedOut));
}

// A wait first resets the events it is about to wait on, so only what happens during the wait ends
// it. This is why SetAfterDelay sets its event again and again.
TEST_F(EngineWaits, EventSetBeforeTheWaitDoesNotEndIt) {
    plat::SetEvent(Core.StateChangedEvent.load());
    plat::SetEvent(Core.SkipEvent.load());
    plat::SetEvent(Core.SystemVariableEvent.load());
    EXPECT_EQ(EngineWait(WaitStateChanged | WaitSkip | WaitSystemVariable, -1, 20),
              static_cast<uint32_t>(WaitTimedOut));
    EXPECT_EQ(plat::IsSignalled(Core.StateChangedEvent.load()), 0);
}

// Quit is the exception to that reset: once requested, it ends this wait and every one after it.
TEST_F(EngineWaits, QuitEventIsNeverResetByAWait) {
    RequestQuit();
    EXPECT_EQ(EngineWait(WaitQuit, -1, 5000), static_cast<uint32_t>(WaitQuit));
    EXPECT_EQ(EngineWait(WaitQuit | WaitStateChanged, -1, 5000), static_cast<uint32_t>(WaitQuit));
    EXPECT_EQ(plat::IsSignalled(Core.QuitEvent.load()), 1);
    // Not even when a caller hands the quit event in as its own handle.
    EXPECT_EQ(EngineWait(0, Core.QuitEvent.load(), 5000), static_cast<uint32_t>(WaitExtraHandle));
    EXPECT_EQ(plat::IsSignalled(Core.QuitEvent.load()), 1);
    EXPECT_EQ(EngineWait(WaitQuit, -1, 5000), static_cast<uint32_t>(WaitQuit));
}

// The state event is signalled after the quit, and the answer must still be the quit.
TEST_F(EngineWaits, QuitAndStateChangeBothSetGiveQuit) {
    SetEngineState(StateRunning);
    RequestQuit();
    SetEngineState(StateStart);
    EXPECT_EQ(EngineWait(WaitQuit | WaitStateChanged, -1, 5000), static_cast<uint32_t>(WaitQuit));
}

TEST_F(EngineWaits, WakesOnQuitFromAnotherThread) {
    Later.Quit = 1;
    ASSERT_NE(StartThread(SetAfterDelay, nullptr, 1), -1);
    EXPECT_EQ(EngineWait(WaitQuit | WaitStateChanged | WaitSkip, -1, 10000),
              static_cast<uint32_t>(WaitQuit));
}

TEST_F(EngineWaits, WaitWithoutQuitInMaskStillEndsOnQuit) {
    Later.Quit = 1;
    ASSERT_NE(StartThread(SetAfterDelay, nullptr, 1), -1);
    // The quit event is added to a mask that lacks it, so no wait outlasts a quit, and the caller
    // has to expect WaitQuit without having asked for it.
    EXPECT_EQ(EngineWait(WaitSkip, -1, 10000), static_cast<uint32_t>(WaitQuit));
    // The caller's own event is reset first, so the quit ends this wait.
    plat::Handle extra = plat::CreateEvent(1);
    EXPECT_EQ(EngineWait(0, extra, 1000), static_cast<uint32_t>(WaitQuit));
    plat::CloseHandle(extra);
    // A requested handle signalled together with the quit wins: an ended render thread.
    SetRenderThreadEntry(ReturnAtOnce);
    plat::Handle render = StartThread(ReturnAtOnce, nullptr, 1);
    // Joined first, so the thread's handle is certainly signalled when the wait below starts.
    ASSERT_EQ(plat::JoinThread(render, 5000), 1);
    EXPECT_EQ(EngineWait(WaitRenderThreadEnd, -1, 1000),
              static_cast<uint32_t>(WaitRenderThreadEnd));
}

TEST_F(EngineWaits, ExtraHandleIsResetFirstAndReportedByItsBit) {
    // The event is created signalled. The first wait resets it and times out, which shows that an
    // old signal in the caller's own handle does not count either.
    plat::Handle extra = plat::CreateEvent(1);
    EXPECT_EQ(EngineWait(0, extra, 20), static_cast<uint32_t>(WaitTimedOut));
    {
        SetterScope setter(extra);
        ASSERT_TRUE(setter.Started());
        EXPECT_EQ(EngineWait(WaitStateChanged, extra, 10000),
                  static_cast<uint32_t>(WaitExtraHandle));
    }
    plat::CloseHandle(extra);
}

// Input events of two sets, as the input code would hand them out.
plat::Handle InputEvents[2][3];
// Stands in for the hook that hands out input events: set 0 belongs to the game, set 1 to the
// system screen.
plat::Handle TestInputEvent(int set, int which) {
    return InputEvents[set][which];
}

TEST_F(EngineWaits, ClickAndWheelComeFromTheSetOfTheCurrentState) {
    for (auto& set : InputEvents)
        for (plat::Handle& e : set)
            e = plat::CreateEvent(0);
    EngineWaitInputEvent = TestInputEvent;
    Core.EngineState = StateSystemScreen;
    {
        SetterScope setter(InputEvents[1][WaitInputLeftDown]);
        EXPECT_EQ(EngineWait(WaitClick | WaitWheel, -1, 10000), static_cast<uint32_t>(WaitClick));
    }
    // Outside the system screen the game's set 0 is waited on; set 1 does not count.
    Core.EngineState = StateRunning;
    // Signalled on purpose in the set that is not in use, so a wait that mixed up the sets would
    // end at once.
    plat::SetEvent(InputEvents[1][WaitInputWheelDown]);
    EXPECT_EQ(EngineWait(WaitWheel, -1, 20), static_cast<uint32_t>(WaitTimedOut));
    {
        SetterScope setter(InputEvents[0][WaitInputWheelDown]);
        EXPECT_EQ(EngineWait(WaitClick | WaitWheel, -1, 10000), static_cast<uint32_t>(WaitWheel));
    }
    for (auto& set : InputEvents)
        for (plat::Handle& e : set)
            plat::CloseHandle(e);
}

// Every reason with its handles and the caller's own: the wait holds them all, and the last of
// them (the caller's, or the quit event added for a mask without it) still ends it.
TEST_F(EngineWaits, EveryReasonAndTheCallersHandleAllWakeTheWait) {
    for (auto& set : InputEvents)
        for (plat::Handle& e : set)
            e = plat::CreateEvent(0);
    EngineWaitInputEvent = TestInputEvent;
    // A render thread that keeps running gives the list its handle without ever signalling it.
    SetRenderThreadEntry(CountingLoop);
    ASSERT_NE(StartThread(CountingLoop, nullptr, 1), -1);
    const uint32_t every = WaitQuit | WaitStateChanged | WaitSystemVariable | WaitSkip | WaitClick |
                           WaitWheel | WaitRenderThreadEnd;
    plat::Handle extra = plat::CreateEvent(0);
    {
        SetterScope setter(extra);
        ASSERT_TRUE(setter.Started());
        EXPECT_EQ(EngineWait(every, extra, 10000), static_cast<uint32_t>(WaitExtraHandle));
    }
    {
        // Sets the quit event alone, without the quit flag, so the wait must wake through the
        // handle. The mask leaves quit out, which makes it the handle added by the wait itself.
        SetterScope setter(Core.QuitEvent.load());
        ASSERT_TRUE(setter.Started());
        EXPECT_EQ(EngineWait(every & ~static_cast<uint32_t>(WaitQuit), extra, 10000),
                  static_cast<uint32_t>(WaitQuit));
    }
    // No wait resets this event, so the test does it by hand.
    plat::ResetEvent(Core.QuitEvent.load());
    plat::CloseHandle(extra);
    for (auto& set : InputEvents)
        for (plat::Handle& e : set)
            plat::CloseHandle(e);
}

TEST_F(EngineWaits, ReasonsWithoutHandlesAddNothing) {
    // No input events and no render thread yet: nothing to wait on.
    EXPECT_EQ(EngineWait(WaitClick | WaitWheel | WaitRenderThreadEnd, -1, 1000), 0u);
}

TEST_F(EngineWaits, RenderThreadEndWakesTheWait) {
    SetRenderThreadEntry(CountingLoop);
    ASSERT_NE(StartThread(CountingLoop, nullptr, 1), -1);
    // A live render thread does not end the wait; its handle is signalled only when it ends, which
    // LoopStop brings about.
    EXPECT_EQ(EngineWait(WaitRenderThreadEnd, -1, 20), static_cast<uint32_t>(WaitTimedOut));
    LoopStop = 1;
    EXPECT_EQ(EngineWait(WaitStateChanged | WaitRenderThreadEnd, -1, 10000),
              static_cast<uint32_t>(WaitRenderThreadEnd));
}

// A list sized for two holds two: a third handle is refused and never waited on, and a missing
// one takes no place.
TEST(WaitLists, AHandlePastTheSizeIsRefusedAndTheWaitTakesWhatTheListHolds) {
    const plat::Handle first = plat::CreateEvent(0);
    const plat::Handle second = plat::CreateEvent(0);
    // Created signalled: if it had slipped into the list, the first wait would return at once
    // instead of timing out.
    const plat::Handle third = plat::CreateEvent(1);
    WaitList<2> waits;
    EXPECT_FALSE(waits.Add(plat::kNoHandle, 9));
    EXPECT_TRUE(waits.Add(first, 1));
    EXPECT_TRUE(waits.Add(second, 2));
    EXPECT_FALSE(waits.Add(third, 3));
    // Tried twice, since a refused handle must not move the count past the size.
    EXPECT_FALSE(waits.Add(third, 3));
    EXPECT_EQ(waits.Count, 2);
    EXPECT_EQ(waits.Handles[1], second);
    EXPECT_EQ(waits.Reasons[1], 2u);
    // The third is set, but no part of the wait.
    EXPECT_EQ(waits.Wait(20), plat::kWaitTimedOut);
    plat::SetEvent(second);
    // Wait returns the position in the list, and Reasons at that position tells what the handle
    // stood for.
    const int woke = waits.Wait(1000);
    ASSERT_EQ(woke, 1);
    EXPECT_EQ(waits.Reasons[woke], 2u);
    EXPECT_EQ(WaitList<1>().Wait(20), plat::kWaitFailed) << "an empty list has nothing to wait on";
    for (plat::Handle h : {first, second, third})
        plat::CloseHandle(h);
}

} // namespace
} // namespace q2
