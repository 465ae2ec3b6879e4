// The debug-build lock-order check: WindowLock, then SceneLock, then ImageLock; a lock of the
// order taken while a later one is held aborts.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "core/locks.h"
#include "core/thread_list.h"

namespace q2 {
namespace {

// Takes numbered locks on one thread in allowed and forbidden orders. Allowed nestings are judged
// by LockDepth, which counts how often a lock is held; forbidden ones are run in a child process
// that must die with a message naming both locks. Each test starts from a reset core record, then
// the engine events, then the locks, and ends by stopping all threads, which also closes the
// locks.
class LockOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The threadsafe style runs the test again from the start in a fresh process, so the child
        // never forks from a process with other threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ResetCoreRecord();
        ASSERT_EQ(InitEngineEvents(), 1);
        ASSERT_EQ(InitThreadsAndLocks(), 1);
    }
    void TearDown() override { StopAllThreads(); }
};

TEST_F(LockOrder, SceneLockInsideWindowLockIsAllowed) {
    AcquireLock(WindowLock);
    AcquireLock(SceneLock);
    AcquireLock(WindowLock); // taken again while held: allowed
    EXPECT_EQ(LockDepth(WindowLock), 2);
    ReleaseLock(WindowLock);
    ReleaseLock(SceneLock);
    ReleaseLock(WindowLock);
    EXPECT_EQ(LockDepth(WindowLock), 0);
    EXPECT_EQ(LockDepth(SceneLock), 0);
}

TEST_F(LockOrder, ImageLockInsideSceneLockIsAllowed) {
    AcquireLock(WindowLock);
    AcquireLock(SceneLock);
    AcquireLock(ImageLock);
    AcquireLock(SceneLock); // held already: allowed
    EXPECT_EQ(LockDepth(SceneLock), 2);
    ReleaseLock(SceneLock);
    ReleaseLock(ImageLock);
    ReleaseLock(SceneLock);
    ReleaseLock(WindowLock);
    EXPECT_EQ(LockDepth(ImageLock), 0);
}

#ifdef Q2_LOCK_ORDER_CHECK
// The rank is not the lock's number: ThreadListLock is 10 and ImageLock is 3, yet ImageLock may
// not be taken inside ThreadListLock. The messages are regular expressions, hence the escaped
// brackets.
TEST_F(LockOrder, ALockTakenInsideOneAfterItInTheOrderAborts) {
    struct Row {
        int held;
        int taken;
        const char* message;
    } rows[] = {
        {ImageLock, SceneLock, "SceneLock \\(4\\) taken while holding ImageLock \\(3\\)"},
        {ImageLock, WindowLock, "WindowLock \\(8\\) taken while holding ImageLock \\(3\\)"},
        {ThreadListLock, ImageLock,
         "ImageLock \\(3\\) taken while holding ThreadListLock \\(10\\)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.message);
        EXPECT_DEATH(
            {
                AcquireLock(row.held);
                AcquireLock(row.taken);
            },
            row.message);
    }
}

TEST_F(LockOrder, WindowLockInsideSceneLockAborts) {
    EXPECT_DEATH(
        {
            AcquireLock(SceneLock);
            AcquireLock(WindowLock);
        },
        "WindowLock \\(8\\) taken while holding SceneLock \\(4\\)");
}
#endif

} // namespace
} // namespace q2
