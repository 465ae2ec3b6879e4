// The render thread for real: frames only while resumed, the frame gate, the tree-change gate,
// the end of its loop outside the running states, and StopScene.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/clock.h"
#include "scene_support.h"
#include "scenegraph/node_commands.h"

namespace q2 {
namespace {

constexpr int32_t Key = 11;

std::atomic<int> g_frames{0};

int CountFrame(SceneNode*) {
    g_frames.fetch_add(1);
    return 0;
}

class RenderThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(test::StartEngineForScene());
        test::UseInstantPacer();
        ASSERT_EQ(StartScene(), 1);
        ASSERT_EQ(AddNodeTree(Key), 1);
        LockScene();
        counter_ = CreateNode(Key, "counter");
        ASSERT_NE(counter_, nullptr);
        counter_->NodeSlots.FadeSlot = CountFrame;
        UnlockScene();
        g_frames = 0;
    }
    void TearDown() override {
        if (IsRenderThreadRunning())
            SetRenderActive(0);
        RemoveNodeTree(Key);
        test::StopEngineForScene();
        SetFramePacer(nullptr);
    }
    test::BackBuffer buffer_;
    SceneNode* counter_ = nullptr;
};

TEST_F(RenderThreadTest, FramesRunOnlyWhileResumed) {
    plat::SleepMs(50);
    EXPECT_EQ(IsRenderThreadRunning(), 0) << "the scene starts with the thread suspended";
    EXPECT_EQ(g_frames.load(), 0);
    SetRenderActive(1);
    EXPECT_EQ(IsRenderThreadRunning(), 1);
    ASSERT_TRUE(testsupport::PollUntil([] { return g_frames.load() >= 3; }));
    SetRenderActive(0);
    EXPECT_EQ(IsRenderThreadRunning(), 0);
    const int held = g_frames.load();
    plat::SleepMs(100);
    EXPECT_EQ(g_frames.load(), held) << "no frame while suspended";
    SetRenderActive(1);
    ASSERT_TRUE(testsupport::PollUntil([held] { return g_frames.load() > held + 2; }));
}

TEST_F(RenderThreadTest, StopSceneEndsTheThreadAndClosesTheGates) {
    SetRenderActive(1);
    ASSERT_TRUE(testsupport::PollUntil([] { return g_frames.load() >= 1; }));
    EXPECT_NE(FrameEvent(), -1);
    EXPECT_EQ(StopScene(), 1);
    EXPECT_EQ(FindThreadHandle(RenderThreadMain), -1);
    EXPECT_EQ(FrameEvent(), -1);
    EXPECT_EQ(TreeChangeEvent(), -1);
    EXPECT_EQ(IsSceneRunning(), 0);
    EXPECT_EQ(IsRenderThreadRunning(), 0);
    const int held = g_frames.load();
    EXPECT_EQ(SetRenderActive(1), 1) << "does nothing once the scene stopped";
    plat::SleepMs(50);
    EXPECT_EQ(g_frames.load(), held);
    EXPECT_EQ(SetRenderPriority(1), 0) << "no thread to set";
    EXPECT_EQ(StopScene(), 1) << "a second stop is harmless";
}

TEST_F(RenderThreadTest, ASuspendedThreadIsEndedByStopScene) {
    EXPECT_EQ(SetRenderPriority(1), 1);
    EXPECT_EQ(SetRenderPriority(0), 1);
    EXPECT_NE(FindThreadHandle(RenderThreadMain), -1);
    EXPECT_EQ(StopScene(), 1);
    EXPECT_EQ(FindThreadHandle(RenderThreadMain), -1);
    EXPECT_EQ(g_frames.load(), 0);
}

TEST_F(RenderThreadTest, TheThreadLeavesItsLoopWhenASlotLoadBegins) {
    SetRenderActive(1);
    ASSERT_TRUE(testsupport::PollUntil([] { return g_frames.load() >= 1; }));
    SetEngineState(StateLoadRequested);
    EXPECT_TRUE(
        testsupport::PollUntil([] { return GetThreadState(-1, RenderThreadMain) == ThreadEnded; }));
    SetEngineState(StateRunning);
}

TEST_F(RenderThreadTest, TheFrameEventIsResetWhileAFrameWaitsForTheScene) {
    SetRenderActive(1);
    ASSERT_TRUE(testsupport::PollUntil([] { return g_frames.load() >= 1; }));
    LockScene();
    EXPECT_TRUE(testsupport::PollUntil([] { return plat::IsSignalled(FrameEvent()) == 0; }))
        << "the next frame has begun and waits for the lock";
    const int held = g_frames.load();
    plat::SleepMs(50);
    EXPECT_EQ(g_frames.load(), held) << "no frame runs while a script holds the scene";
    EXPECT_EQ(plat::IsSignalled(FrameEvent()), 0);
    UnlockScene();
    EXPECT_EQ(plat::WaitForOne(FrameEvent(), 5000), 0);
    EXPECT_TRUE(testsupport::PollUntil([held] { return g_frames.load() > held; }));
}

TEST_F(RenderThreadTest, DeletionWaitsForTheTreeChangeGate) {
    LockScene();
    ASSERT_NE(CreateNode(Key, "doomed"), nullptr);
    UnlockScene();
    plat::ResetEvent(TreeChangeEvent());
    std::atomic<int> done{0};
    std::thread deleter([&done] {
        DeleteNodes("doomed", Key);
        done = 1;
    });
    plat::SleepMs(100);
    EXPECT_EQ(done.load(), 0) << "the deletion holds back while the gate is closed";
    plat::SetEvent(TreeChangeEvent());
    deleter.join();
    EXPECT_EQ(done.load(), 1);
    LockScene();
    EXPECT_EQ(FindNodeByPath(FindTreeFirstNode(Key), "doomed"), nullptr);
    UnlockScene();
    EXPECT_EQ(plat::IsSignalled(TreeChangeEvent()), 1) << "the gate opens again after deleting";
}

TEST_F(RenderThreadTest, PausingWithNothingVisibleRedrawsTheScreenOnce) {
    LockScene();
    SceneNode* node = CreateNode(Key, "faded");
    ASSERT_NE(test::AttachBlankSprite(node, 0, 0, 10, 10, 0xFF0000), nullptr);
    node->Sprite->Opacity = 0;
    UnlockScene();
    SetRenderActive(1);
    // The first frame clears the screen after its steps ran; once the second frame's steps ran
    // the first one has drawn, and the frames after it have nothing dirty to clear.
    ASSERT_TRUE(testsupport::PollUntil([] { return g_frames.load() >= 2; }));
    const int clears = buffer_.clears();
    SetRenderActive(0);
    EXPECT_EQ(buffer_.clears(), clears + 1) << "the calling thread cleared and drew the scene";
    EXPECT_TRUE(DirtyRectIsEmpty(Screen().dirty));
}

TEST_F(RenderThreadTest, ResumingRedrawsAnUncoveredScreenFirst) {
    LockScene();
    SceneNode* node = CreateNode(Key, "chip");
    ASSERT_NE(test::AttachBlankSprite(node, 0, 0, 10, 10, 0x00FF00), nullptr);
    UnlockScene();
    AddDirtyRect(20, 20, 5, 5); // outside the chip: nothing covers it
    SetRenderActive(1);
    EXPECT_GE(buffer_.clears(), 1);
    EXPECT_GE(buffer_.presents(), 1);
    // The render thread draws on meanwhile; frames hold the scene lock while they draw.
    LockScene();
    const uint32_t chip = buffer_.At(2, 2);
    UnlockScene();
    EXPECT_EQ(chip, 0x00FF00u);
}

TEST_F(RenderThreadTest, ResumingKeepsTheDirtyAreaOfABandInFront) {
    // A first run marks the whole screen dirty when the thread starts; get it behind us.
    SetRenderActive(1);
    ASSERT_TRUE(testsupport::PollUntil([] { return g_frames.load() >= 2; }));
    SetRenderActive(0);
    LockScene();
    SceneNode* back = CreateNode(Key, "back");
    SceneNode* band = CreateNode(Key, "band");
    SceneNode* chip = CreateNode(Key, "chip");
    ASSERT_TRUE(back && band && chip);
    ASSERT_NE(test::AttachBlankSprite(back, 0, 0, ScreenWidth, ScreenHeight, 0x0000FF), nullptr);
    ASSERT_NE(test::AttachBlankSprite(band, 0, 0, ScreenWidth, 300, 0xFF0000), nullptr);
    ASSERT_NE(test::AttachBlankSprite(chip, 10, 10, 10, 10, 0x00FF00), nullptr);
    back->ZOrder = 0;
    band->ZOrder = 1;
    chip->ZOrder = 2;
    UnlockScene();
    // The full-width band in front trims the search's rectangle and the back node covers the
    // rest, so the resume itself draws nothing: the frames must still draw the band's rows.
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    SetRenderActive(1);
    EXPECT_TRUE(testsupport::PollUntil([this] {
        LockScene();
        const bool drawn = buffer_.At(15, 15) == 0x00FF00u && buffer_.At(400, 100) == 0xFF0000u &&
                           buffer_.At(400, 500) == 0x0000FFu;
        UnlockScene();
        return drawn;
    })) << "the rows under the band were never drawn";
}

std::atomic<int> g_churning{0};

// Replaces one node over and over, as a process script may while the game script pauses.
void ChurnNodes() {
    while (g_churning.load()) {
        LockScene();
        CreateNode(Key, "churn");
        UnlockScene();
        plat::SleepMs(1);
    }
}

TEST_F(RenderThreadTest, PausingReadsTheListUnderTheSceneLock) {
    // Nothing is visible, so every pause looks through the whole list while another thread
    // keeps changing it; the race checker sees an unguarded look.
    g_churning = 1;
    std::thread churn(ChurnNodes);
    for (int i = 0; i < 15; ++i) {
        SetRenderActive(1);
        plat::SleepMs(2);
        SetRenderActive(0);
    }
    g_churning = 0;
    churn.join();
    EXPECT_EQ(IsRenderThreadRunning(), 0);
    LockScene();
    EXPECT_NE(FindNodeByPath(FindTreeFirstNode(Key), "churn"), nullptr);
    UnlockScene();
}

} // namespace
} // namespace q2
