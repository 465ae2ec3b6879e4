// Timed actions with the real render thread: frames only while a script waits, a pause that
// returns only after the running frame and lets no frame start before the resume, paused time
// not counted, the waits' limits, the system-screen hold, the tree-change gate, and commands
// issued from other threads against live frames.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "action_support.h"
#include "scenegraph/action_wait.h"
#include "scripting/script_context.h"
#include "scripting/script_thread.h"

namespace q2 {
namespace {

// Runs timed actions against a live render thread and checks how pausing, waiting and ticking fit
// together. The fixture starts the engine and builds one node that only counts and stretches
// frames and another that the actions animate. Tests turn frames on and off directly or, for a
// script's wait, through the switch taken around it, then compare frame counts, table positions
// and elapsed time. State shared with the render thread is read under the scene lock, through
// atomics, or after a pause has returned. Time bounds are loose on purpose, so that a busy machine
// does not fail them.
constexpr int32_t Key = 23;

std::atomic<int> g_frames{0};
std::atomic<int> g_in_frame{0};
// How long each frame sleeps inside the step. A test raises it to make frames long enough to be
// caught in progress.
std::atomic<int> g_frame_ms{0};

// A step slot that marks the time a frame's steps take.
int SlowFrame(SceneNode*) {
    // The flag goes up before the sleep and down after it, so a reader that sees 1 knows the step
    // is still inside its frame.
    g_in_frame = 1;
    g_frames.fetch_add(1);
    plat::SleepMs(static_cast<uint32_t>(g_frame_ms.load()));
    g_in_frame = 0;
    return 0;
}

class ActionThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::StartEngineForScene());
        ASSERT_EQ(StartScene(), 1);
        ASSERT_EQ(AddNodeTree(Key), 1);
        block_ = std::make_unique<ScriptBlock>();
        block_->State = BlockRunning;
        block_->RunMode = RunModeNormal;
        block_->Kind = BlockKindChapter;
        block_->Event = plat::CreateEvent();
        // The nodes are made and wired up under the scene lock, so that a frame cannot step a
        // half-built node.
        LockScene();
        counter_ = CreateNode(Key, "counter");
        ASSERT_NE(counter_, nullptr);
        // The counting step sits on a node of its own, so actions issued on the chip cannot
        // replace it.
        counter_->NodeSlots.MovieSlot = SlowFrame;
        chip_ = CreateNode(Key, "chip");
        ASSERT_NE(chip_, nullptr);
        ASSERT_NE(test::AttachBlankSprite(chip_, 0, 0, 10, 10, 0xFF0000), nullptr);
        UnlockScene();
        // These counters are globals that outlive a test, so each test has to start them from
        // zero.
        g_frames = 0;
        g_frame_ms = 0;
    }
    void TearDown() override {
        // Frames are stopped before the tree they step is removed, and the block's event is closed
        // last, after the engine has stopped.
        if (IsRenderThreadRunning())
            SetRenderActive(0);
        RemoveNodeTree(Key);
        test::StopEngineForScene();
        plat::CloseHandle(block_->Event);
    }
    // Reads under the lock the frames hold.
    template <typename F> auto Locked(F f) {
        // The result is returned by value, copied before the unlock, so it stays valid once frames
        // may change the node again.
        LockScene();
        auto v = f();
        UnlockScene();
        return v;
    }
    test::BackBuffer buffer_;
    std::unique_ptr<ScriptBlock> block_;
    SceneNode* counter_ = nullptr;
    SceneNode* chip_ = nullptr;
};

TEST_F(ActionThreads, APauseReturnsOnlyAfterTheRunningFrameAndNoFrameStartsBeforeTheResume) {
    g_frame_ms = 20;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SetRenderActive(1);
        // Waiting for a frame in progress makes the pause land inside its 20 ms sleep; a pause
        // between frames would prove nothing.
        ASSERT_TRUE(testsupport::PollUntil([] { return g_in_frame.load() == 1; }));
        SetRenderActive(0);
        EXPECT_EQ(g_in_frame.load(), 0) << "the frame in progress ended first";
        const int held = g_frames.load();
        // 60 ms is room for about three 20 ms frames, so one that slipped past the pause would
        // show in the count.
        plat::SleepMs(60);
        EXPECT_EQ(g_frames.load(), held) << "no frame while paused";
        EXPECT_EQ(IsRenderThreadRunning(), 0);
    }
}

TEST_F(ActionThreads, PauseAndResumeFromTwoThreadsAtOnceStaySerialised) {
    g_frame_ms = 2;
    // At 100 seconds the move far outlasts the test, so it cannot run out while the two threads
    // toggle the frames.
    StartMove(Key, nullptr, "chip", 100000, "5000", "0", nullptr, nullptr, nullptr);
    std::atomic<int> go{0};
    auto toggler = [&go] {
        // Both threads spin here until released together, which makes their calls overlap rather
        // than run one after the other.
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < 20; ++i) {
            SetRenderActive(1);
            SetRenderActive(0);
        }
    };
    std::thread a(toggler), b(toggler);
    go = 1;
    a.join();
    b.join();
    // Each loop ends on a pause, so whichever thread finishes last leaves the frames paused. This
    // further pause also checks that pausing twice does no harm.
    SetRenderActive(0);
    EXPECT_EQ(IsRenderThreadRunning(), 0);
    const int held = g_frames.load();
    plat::SleepMs(50);
    EXPECT_EQ(g_frames.load(), held);
    SetRenderActive(1);
    EXPECT_TRUE(testsupport::PollUntil([held] { return g_frames.load() > held + 2; }))
        << "frames run on";
}

TEST_F(ActionThreads, PausedTimeDoesNotCount) {
    StartMove(Key, nullptr, "chip", 4000, "1000", "0", nullptr, nullptr, nullptr);
    SetRenderActive(1);
    plat::SleepMs(200);
    SetRenderActive(0);
    // The table index keeps its fraction in the low 16 bits; the shift leaves whole entries of
    // about 16 ms each.
    const uint32_t before = Locked([this] { return chip_->MoveChannel.TableIndex >> 16; });
    EXPECT_GT(before, 0u);
    plat::SleepMs(500);
    EXPECT_EQ(Locked([this] { return chip_->MoveChannel.TableIndex >> 16; }), before);
    SetRenderActive(1);
    plat::SleepMs(48);
    SetRenderActive(0);
    const uint32_t after = Locked([this] { return chip_->MoveChannel.TableIndex >> 16; });
    EXPECT_GE(after, before);
    // 48 / 16 gives 3 entries and the limit of 12 leaves room for late wakeups, yet stays well
    // below the 31 entries (500 / 16) that a counted pause would add.
    EXPECT_LE(after - before, 12u) << "about 3 entries for 48 ms; 31 more would count the pause";
}

TEST_F(ActionThreads, AMoveIssuedWhileTheScriptRunsStartsWhenTheWaitBegins) {
    // The render thread is drawing frames before the move is issued, so a move that started at
    // once would have been stepped in the time below.
    SetRenderActive(1);
    ASSERT_TRUE(testsupport::PollUntil([] { return g_frames.load() >= 2; }));
    SetRenderActive(0);
    const int framesBefore = g_frames.load();
    // With a null limit the command does not wait by itself, so the script's wait can be played
    // out step by step below.
    StartMove(Key, block_.get(), "chip", 300, "90", "0", nullptr, nullptr, nullptr);
    plat::SleepMs(100);
    EXPECT_EQ(g_frames.load(), framesBefore) << "no frame while the script runs";
    EXPECT_EQ(Locked([this] { return chip_->X; }), 0);
    EXPECT_EQ(Locked([this] { return chip_->MoveChannel.TableIndex; }), 0u);
    const uint32_t start = plat::TimeMs();
    SwitchRenderForWait(1, block_.get());
    EXPECT_EQ(WaitForAction("chip", Key, block_.get(), -1, SlotIdStepMove), 1);
    SwitchRenderForWait(0, block_.get());
    // 18 entries of 16 ms make 288 ms; the bound of 250 leaves some slack.
    EXPECT_GE(plat::TimeMs() - start, 250u) << "300 ms of 16 ms frames: 18 entries";
    EXPECT_EQ(chip_->X, 90);
    EXPECT_EQ(chip_->Sprite->X, 90);
    EXPECT_EQ(chip_->NodeSlots.MoveSlot, SlotIdle);
    EXPECT_EQ(IsRenderThreadRunning(), 0) << "the script goes on with the frames paused";
}

TEST_F(ActionThreads, ALimitEndsTheWaitWhileTheMoveGoesOn) {
    const uint32_t start = plat::TimeMs();
    // The last argument is the limit: the command waits 500 ms of a 2000 ms move, so the node must
    // be found part of the way along.
    EXPECT_EQ(StartMove(Key, block_.get(), "chip", 2000, "1000", "0", nullptr, nullptr, "500"), 1);
    const uint32_t took = plat::TimeMs() - start;
    EXPECT_GE(took, 490u);
    EXPECT_LT(took, 1500u);
    EXPECT_EQ(IsRenderThreadRunning(), 0) << "the command paused the frames again";
    EXPECT_EQ(chip_->NodeSlots.MoveSlot, StepMove);
    EXPECT_GT(chip_->X, 0);
    EXPECT_LT(chip_->X, 1000);
    // TRUE waits to the end.
    EXPECT_EQ(StartMove(Key, block_.get(), "chip", 200, "@10", "5", nullptr, nullptr, "TRUE"), 1);
    EXPECT_EQ(chip_->NodeSlots.MoveSlot, SlotIdle);
    // X depends on how far the first move had got when this one replaced it, so the check is on Y.
    EXPECT_EQ(chip_->Y, 5);
}

TEST_F(ActionThreads, ASystemScreenHoldsTheWaitWithoutCountingItsTime) {
    // 8000 ms is far longer than the test, so the wait below can end only by its 300 ms limit, not
    // by the move finishing.
    StartMove(Key, block_.get(), "chip", 8000, "1000", "0", nullptr, nullptr, nullptr);
    std::atomic<int> done{0};
    std::atomic<int> started{0};
    std::atomic<uint32_t> took{0};
    std::thread waiter([&] {
        const uint32_t start = plat::TimeMs();
        SwitchRenderForWait(1, block_.get());
        started = 1;
        WaitForAction("chip", Key, block_.get(), 300, SlotIdStepMove);
        took = plat::TimeMs() - start;
        done = 1;
    });
    // The screen opens 100 ms into the wait, however late the waiting thread got going.
    EXPECT_TRUE(testsupport::PollUntil([&] { return started.load() == 1; }));
    plat::SleepMs(100);
    SetEngineState(StateSystemScreen);
    plat::SleepMs(500);
    // About 600 ms have passed by now, twice the limit, so a wait that counted the screen's time
    // would already be over.
    EXPECT_EQ(done.load(), 0) << "held while the screen is open";
    SetEngineState(StateRunning);
    waiter.join();
    // The sum is 800 ms; 50 ms of slack are allowed.
    EXPECT_GE(took.load(), 750u) << "300 ms of waiting plus the 500 ms on the screen";
    SwitchRenderForWait(0, block_.get());
}

TEST_F(ActionThreads, TheWaitWalksOnlyThroughAnOpenTreeGateAndEndsOnItsBlockEvent) {
    StartMove(Key, block_.get(), "chip", 8000, "1000", "0", nullptr, nullptr, nullptr);
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "gate closed, then the move ends" : "interrupted");
        if (how == 0)
            plat::ResetEvent(TreeChangeEvent());
        std::atomic<int> done{0};
        std::thread waiter([&] {
            SwitchRenderForWait(1, block_.get());
            // A limit of -1 sets no time bound, so the wait has to end through the move or the
            // block's event.
            WaitForAction("chip", Key, block_.get(), -1, SlotIdStepMove);
            done = 1;
        });
        plat::SleepMs(100);
        EXPECT_EQ(done.load(), 0);
        if (how == 0) {
            // The frames are live here, so the move is reset under the lock they hold.
            LockScene();
            ResetMove(chip_); // the move is over, but the closed gate keeps the wait from seeing it
            UnlockScene();
            plat::SleepMs(100);
            EXPECT_EQ(done.load(), 0);
            plat::SetEvent(TreeChangeEvent());
        } else {
            plat::SetEvent(block_->Event);
        }
        EXPECT_TRUE(testsupport::PollUntil([&done] { return done.load() == 1; }));
        waiter.join();
        // Only the second round sets the event, so that is where this check has weight: a signal
        // left behind would end the next wait at once.
        EXPECT_EQ(plat::IsSignalled(block_->Event), 0) << "the wait consumed the event";
        SwitchRenderForWait(0, block_.get());
        // The first round's move was reset, so the second round needs a new one to wait for.
        StartMove(Key, block_.get(), "chip", 8000, "1000", "0", nullptr, nullptr, nullptr);
    }
}

TEST_F(ActionThreads, SkippingStopsWhenTheWaitingBlockReachesUnreadText) {
    static const char text[] = "chapter body text, long enough for the read positions";
    struct Case {
        uint32_t ReadOffset;
        int32_t Absolute;
        int SkipAfter;
    };
    // The cursor stands at offset 10. Read up to 5, the text there is unread and skipping stops;
    // read up to 40, it goes on; with the absolute flag it goes on even over unread text.
    const Case cases[] = {{5, 0, 0}, {40, 0, 1}, {5, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ReadOffset * 10 + c.Absolute);
        block_->BodyStart = text;
        block_->Cursor = text + 10;
        block_->ReadOffset = c.ReadOffset;
        Core.SkipAbsolute = c.Absolute;
        Core.SkipMode = 1;
        EXPECT_EQ(StartMove(Key, block_.get(), "chip", 300, "@50", "0", nullptr, nullptr, "TRUE"),
                  1);
        EXPECT_EQ(Core.SkipMode.load(), c.SkipAfter);
        EXPECT_EQ(chip_->NodeSlots.MoveSlot, SlotIdle);
    }
    // The skip settings live in the global core state and would carry over into later tests.
    Core.SkipMode = 0;
    Core.SkipAbsolute = 0;
}

TEST_F(ActionThreads, CommandsFromOtherThreadsAgainstLiveFrames) {
    SetRenderActive(1);
    std::atomic<int> stop{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 40; ++i) {
                // Durations cycle through 0, 15, 30 and 45 ms, so some commands are instant or
                // shorter than one 16 ms entry and others are still running when the next arrives.
                const int32_t ms = (i % 4) * 15;
                const std::string v = std::to_string((i * 37 + t) % 400);
                // Adding the thread number makes the threads issue different kinds at the same
                // step: at i = 0 they start a move, a fade and a zoom.
                switch ((i + t) % 5) {
                case 0:
                    StartMove(Key, nullptr, "chip", ms, v.c_str(), "@1", nullptr, "ata", nullptr);
                    break;
                case 1:
                    StartFade(Key, nullptr, "chip", ms, v.c_str(), nullptr, nullptr);
                    break;
                case 2:
                    StartZoom(Key, nullptr, "chip", ms, "@10", v.c_str(), nullptr, nullptr);
                    break;
                case 3:
                    StartRotate(Key, nullptr, "chip", ms, "0", "0", v.c_str(), nullptr, nullptr);
                    break;
                default:
                    StartShake(Key, nullptr, "chip", ms, 5, 5, 0, 0, 0, nullptr, nullptr);
                }
                plat::SleepMs(1);
            }
        });
    // This thread keeps asking for times while the others replace the very actions being asked
    // about.
    threads.emplace_back([&stop] {
        while (!stop.load()) {
            ActionTimeLeft("chip");
            ActionTotalTime("chip");
            plat::SleepMs(1);
        }
    });
    // Only the three issuing threads are joined here; the polling one ends only once stop is set,
    // so joining it now would hang.
    for (int t = 0; t < 3; ++t)
        threads[t].join();
    // Whatever the threads left running, these last commands set known targets, which makes the
    // end state checkable.
    StartMove(Key, nullptr, "chip", 60, "77", "88", nullptr, nullptr, nullptr);
    StartFade(Key, nullptr, "chip", 60, "0", nullptr, nullptr);
    StartRotate(Key, nullptr, "chip", 60, "0", "0", "90", nullptr, nullptr);
    SwitchRenderForWait(1, block_.get()); // what a command's own wait does first
    // No single slot is named, as the move, the fade and the rotation must all be over for the
    // checks below; the 5000 ms limit keeps a stuck action from hanging the test.
    EXPECT_EQ(WaitForAction("chip", Key, block_.get(), 5000, SlotIdNone), 1);
    stop = 1;
    threads.back().join();
    SetRenderActive(0);
    EXPECT_EQ(chip_->NodeSlots.MoveSlot, SlotIdle);
    EXPECT_EQ(std::make_pair(chip_->X, chip_->Y), std::make_pair(77, 88));
    EXPECT_EQ(chip_->Sprite->Opacity, 0);
    EXPECT_EQ(chip_->Sprite->Transform->Angles[2], 90);
}

} // namespace
} // namespace q2
