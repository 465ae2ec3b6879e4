// A quit cuts the render thread's frame wait short, however long the frame time.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "scene_support.h"

namespace q2 {
namespace {

TEST(RenderQuit, AQuitCutsTheFrameWait) {
    ASSERT_TRUE(test::StartEngineForScene());
    test::BackBuffer buffer;
    ASSERT_EQ(StartScene(), 1);
    // Every frame of an empty scene is an idle frame of one whole frame time.
    Screen().FrameTimes[Screen().FrameRateIndex] = 60000;
    SetRenderActive(1);
    plat::SleepMs(100);
    ASSERT_EQ(GetThreadState(-1, RenderThreadMain), ThreadRunning);
    const uint32_t start = plat::TimeMs();
    RequestQuit();
    while (GetThreadState(-1, RenderThreadMain) != ThreadEnded && plat::TimeMs() - start < 20000)
        plat::SleepMs(5);
    EXPECT_EQ(GetThreadState(-1, RenderThreadMain), ThreadEnded);
    EXPECT_LT(plat::TimeMs() - start, 20000u) << "the thread did not sit out its 60 s frame";
    EXPECT_EQ(StopScene(), 1);
    test::StopEngineForScene();
}

TEST(RenderQuit, TreesFreedAfterTheQuitStillLoseEveryNode) {
    RequestQuit();
    ASSERT_EQ(AddNodeTree(5), 1);
    ASSERT_NE(CreateNode(5, "a"), nullptr);
    ASSERT_NE(CreateNode(5, "a/b"), nullptr);
    ASSERT_NE(CreateNode(5, "c"), nullptr);
    EXPECT_EQ(RemoveNodeTree(5), 1);
    EXPECT_EQ(FirstDrawEntry(), nullptr);
}

} // namespace
} // namespace q2
