// What must end the program: the lock-order check around the window lock, and the quit
// question of a window-mode movie.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "platform/window.h"

namespace q2 {
namespace {

// Each test starts from a reset core record, with the events, the locks and the window procedures
// set up in that order, since the tests take these locks and dispatch to these procedures.
class WindowLockOrder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The threadsafe style runs the test binary anew for each death statement, so the child
        // goes through SetUp itself instead of being forked in the middle of a process with
        // threads.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ResetCoreRecord();
        ASSERT_EQ(InitEngineEvents(), 1);
        ASSERT_EQ(InitThreadsAndLocks(), 1);
        ASSERT_EQ(InitWindowProcs(), 1);
        std::strcpy(WindowState.Title, "Tessaloom");
    }
    void TearDown() override { StopAllThreads(); }
};

TEST_F(WindowLockOrder, SwitchAndDispatchRunInsideWindowLockWithSceneLockInside) {
    AcquireLock(WindowLock);
    EXPECT_EQ(SetWindowMode(WindowModeGame), 1); // WindowLock again: recursive
    AcquireLock(SceneLock);
    EXPECT_EQ(CurrentGameWindowProc(), GameWindowProc);
    ReleaseLock(SceneLock);
    ReleaseLock(WindowLock);
    DispatchWindowMessage(plat::Message{nullptr, plat::MsgWake, 0, 0, 0, 0, 0});
    // Depth zero shows that the dispatch also gave back whatever it took itself, besides the two
    // releases above.
    EXPECT_EQ(LockDepth(WindowLock), 0);
    EXPECT_EQ(LockDepth(SceneLock), 0);
}

#ifdef Q2_LOCK_ORDER_CHECK
TEST_F(WindowLockOrder, SwitchingTheModeWhileHoldingSceneLockAborts) {
    // The statement runs in a child process, so SceneLock, which it never releases, does not stay
    // held for later tests.
    EXPECT_DEATH(
        {
            AcquireLock(SceneLock);
            SetWindowMode(WindowModeGame);
        },
        "WindowLock \\(8\\) taken while holding SceneLock \\(4\\)");
}

TEST_F(WindowLockOrder, DispatchingWhileHoldingSceneLockAborts) {
    EXPECT_DEATH(
        {
            AcquireLock(SceneLock);
            DispatchWindowMessage(plat::Message{nullptr, plat::MsgWake, 0, 0, 0, 0, 0});
        },
        "WindowLock \\(8\\) taken while holding SceneLock \\(4\\)");
}

// This variant does not take WindowLock, so nothing is acquired out of order under SceneLock.
TEST_F(WindowLockOrder, TheUnlockedSwitchIsAllowedUnderSceneLock) {
    AcquireLock(SceneLock);
    EXPECT_EQ(SetWindowModeWithoutLock(WindowModeMovie), 1);
    ReleaseLock(SceneLock);
    EXPECT_EQ(CurrentGameWindowProc(), MovieWindowProc);
}
#endif

TEST_F(WindowLockOrder, AnsweringYesToTheMovieQuitQuestionQuits) {
    // Code 3 needs both the quit flag and the signalled quit event; with either one missing the
    // child exits with 4. The last argument is matched against the child's stderr.
    EXPECT_EXIT(
        {
            ConfirmMovieQuit();
            std::exit(Core.QuitFlag.load() && plat::IsSignalled(Core.QuitEvent.load()) ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "Tessaloom: ");
}

TEST_F(WindowLockOrder, AnsweringNoLetsTheMovieRunOn) {
    // The answer is set in the child's environment only, so other tests do not see it.
    EXPECT_EXIT(
        {
            setenv("Q2_MESSAGE_BOX_ANSWER", "no", 1);
            ConfirmMovieQuit();
            std::exit(Core.QuitFlag.load() ? 3 : 4);
        },
        ::testing::ExitedWithCode(4), "Tessaloom: ");
}

TEST_F(WindowLockOrder, CloseRequestDoesNotQuit) {
    SetEngineState(StateRunning);
    EXPECT_EQ(HandleClose(), 0);
    EXPECT_EQ(Core.QuitFlag.load(), 0);
}

// The value -1 means no event, and both sets must give it for each code in the slot table.
TEST(InputEventsBeforeTheScene, EverySlotHoldsNoEvent) {
    for (int set = 0; set < 2; ++set)
        for (int32_t code : InputCodeOfSlot)
            EXPECT_EQ(GetInputEventOfSet(set, code), -1) << code;
    EXPECT_EQ(SetInputEvent(InputEnter, 1), 1); // nothing to set, nothing touched
    EXPECT_EQ(GetCursorId(), plat::CursorArrow);
}

} // namespace
} // namespace q2
