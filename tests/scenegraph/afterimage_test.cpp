// Afterimage trails stepped by hand: the copies replay the node's own positions, angles and
// scales a number of table entries late, hold the action open until they have caught up, ignore
// shakes, and lag 32-fold further in skip mode.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "action_support.h"
#include "scenegraph/action_wait.h"
#include "scenegraph/afterimage_trail.h"

namespace q2 {
namespace {

constexpr int32_t Key = 26;

class AfterimageTest : public test::SteppedActionTest<Key> {
  protected:
    void SetUp() override {
        SteppedActionTest::SetUp();
        if (HasFatalFailure())
            return;
        node_ = CreateNode(Key, "n");
        ASSERT_NE(node_, nullptr);
        ASSERT_NE(test::AttachBlankSprite(node_, 0, 0, 10, 10, 0xFF0000), nullptr);
    }
    AfterimageTrail& Trail() { return node_->AfterimageTrail; }
    // Steps the move entry by entry from `from` to `to`, recording the node's x at each entry.
    void MoveThrough(uint32_t from, uint32_t to) {
        for (uint32_t i = from; i <= to; ++i) {
            test::StepAt(node_, node_->MoveChannel, StepMove, i);
            history_[i] = node_->X;
        }
    }
    // A step at the move's end after `ms` of trail time have passed.
    void EndStepAfter(uint32_t ms) {
        Trail().MoveClock = plat::TimeMs() - ms;
        test::StepAt(node_, node_->MoveChannel, StepMove,
                     static_cast<uint32_t>(node_->MoveChannel.FrameCount));
    }
    SceneNode* node_ = nullptr;
    std::map<uint32_t, int32_t> history_;
};

TEST_F(AfterimageTest, CopiesTrailSixTwelveAndEighteenEntriesAndHoldTheMoveUntilTheyArrive) {
    ASSERT_EQ(SetNodeBlur(Key, "n", 1, 3, 500, 100), 1);
    StartMove(Key, nullptr, "n", 1000, "600", "0", nullptr, nullptr, nullptr);
    SetActionsRunning(1);
    ASSERT_EQ(node_->MoveChannel.FrameCount, 60);
    MoveThrough(0, 59);
    // trunc(k x 100 / 16) entries behind: 6, 12, 18.
    EXPECT_EQ(Trail().CopyX[0], history_[59 - 6]);
    EXPECT_EQ(Trail().CopyX[1], history_[59 - 12]);
    EXPECT_EQ(Trail().CopyX[2], history_[59 - 18]);
    EXPECT_NE(history_[53], history_[47]) << "the copies are apart";
    EXPECT_EQ(Trail().TrailRunning[0], 255);

    // The node is on target; the copies keep their lag while no time passes.
    EndStepAfter(0);
    EXPECT_EQ(node_->X, 600);
    EXPECT_EQ(node_->NodeSlots.MoveSlot, StepMove) << "held open for the copies";
    EXPECT_EQ(IsNodeBusy(node_), 1);
    EXPECT_EQ(Trail().CopyX[2], history_[60 - 18]);
    // After the end the lag shrinks by the time that passed (a few ms of slack for a busy
    // machine).
    EndStepAfter(50);
    EXPECT_LE(Trail().MoveLag, 50);
    EXPECT_GE(Trail().MoveLag, 40);
    // With half the lag left the copies sit 3, 6 and 9 entries behind the end.
    Trail().MoveLag = 50;
    EndStepAfter(0);
    EXPECT_EQ(Trail().CopyX[0], history_[57]);
    EXPECT_EQ(Trail().CopyX[1], history_[54]);
    EXPECT_EQ(Trail().CopyX[2], history_[51]);
    EXPECT_EQ(node_->NodeSlots.MoveSlot, StepMove);
    // Once the lag is used up every copy sits on the target and the move ends.
    EndStepAfter(100);
    EXPECT_EQ(Trail().MoveLag, 0);
    EXPECT_EQ(node_->NodeSlots.MoveSlot, StepMove) << "the copies are still behind";
    EndStepAfter(0);
    EXPECT_EQ(node_->NodeSlots.MoveSlot, SlotIdle);
    EXPECT_EQ(IsNodeBusy(node_), 0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(std::tie(Trail().CopyX[k], Trail().CopyY[k]), std::make_tuple(600, 0)) << k;
    EXPECT_EQ(Trail().TrailRunning[0], 0);
    EXPECT_EQ(Trail().MoveLag, 100) << "the snap gives the full lag back";
}

TEST_F(AfterimageTest, SkipModeGrowsTheLagsThirtyTwoFold) {
    ASSERT_EQ(SetNodeBlur(Key, "n", 1, 3, 500, 100), 1);
    StartMove(Key, nullptr, "n", 20000, "700", "0", nullptr, nullptr, nullptr);
    SetActionsRunning(1);
    ASSERT_GT(node_->MoveChannel.FrameCount, 700);
    Core.SkipMode = 1;
    MoveThrough(0, 700);
    // trunc(k x 100 x 32 / 16): 200, 400 and 600 entries behind.
    EXPECT_EQ(Trail().CopyX[0], history_[500]);
    EXPECT_EQ(Trail().CopyX[1], history_[300]);
    EXPECT_EQ(Trail().CopyX[2], history_[100]);
    EXPECT_LT(history_[100], history_[300]);
}

TEST_F(AfterimageTest, AShakeDoesNotMoveTheCopies) {
    node_->X = node_->Sprite->X = 30;
    ASSERT_EQ(SetNodeBlur(Key, "n", 1, 2, 500, 100), 1);
    StartShake(Key, nullptr, "n", 1000, 10, 10, 0, 0, 0, nullptr, nullptr);
    SetActionsRunning(1);
    for (uint32_t i = 1; i <= 61; i += 6)
        test::StepAt(node_, node_->ShakeChannel, StepShake, i);
    EXPECT_EQ(node_->NodeSlots.ShakeSlot, SlotIdle);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(std::tie(Trail().CopyX[k], Trail().CopyY[k]), std::make_tuple(30, 0)) << k;
    EXPECT_EQ(Trail().TrailRunning[0] | Trail().TrailRunning[1] | Trail().TrailRunning[2], 0);
}

TEST_F(AfterimageTest, RotationsAndZoomsAreReplayedLate) {
    ASSERT_EQ(SetNodeBlur(Key, "n", 1, 1, 500, 160), 1); // one copy, 10 entries behind
    StartRotate(Key, nullptr, "n", 1000, "0", "0", "120", nullptr, nullptr);
    StartZoom(Key, nullptr, "n", 1000, "2000", "3000", nullptr, nullptr);
    SetActionsRunning(1);
    std::map<uint32_t, std::tuple<int32_t, int32_t, int32_t>> seen;
    for (uint32_t i = 0; i < 60; ++i) {
        test::StepAt(node_, node_->RotateChannel, StepRotate, i);
        test::StepAt(node_, node_->ZoomChannel, StepZoom, i);
        const SpriteTransform* t = node_->Sprite->Transform;
        seen[i] = {t->Angles[2], t->Scales[0], t->Scales[1]};
    }
    const SpriteTransform& copy = Trail().CopyTransforms[0];
    EXPECT_EQ(std::make_tuple(copy.Angles[2], copy.Scales[0], copy.Scales[1]), seen[49]);
    EXPECT_NE(seen[49], seen[59]);
    EXPECT_EQ(copy.Angles[0], 0);
}

TEST_F(AfterimageTest, CountsAndOpacitiesOutOfRangeAreRefused) {
    struct Case {
        int32_t Copies, Opacity;
        int Started;
    };
    const Case cases[] = {{3, 500, 1}, {0, 500, 1},  {4, 500, 0},  {-1, 500, 0}, {2, 0, 0},
                          {2, 1, 1},   {2, 1000, 1}, {2, 1001, 0}, {2, -7, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Copies) + " copies at " + std::to_string(c.Opacity));
        FreeAfterimage(node_);
        EXPECT_EQ(StartAfterimage(&Trail(), node_->Sprite, c.Copies, c.Opacity, 100), c.Started);
        EXPECT_EQ(Trail().TrailActive, c.Started);
        if (c.Started) {
            EXPECT_EQ(Trail().CopyCount, c.Copies);
            EXPECT_EQ(Trail().CopyOpacity, c.Opacity);
        }
    }
    EXPECT_EQ(StartAfterimage(&Trail(), nullptr, 1, 500, 100), 0) << "no sprite";

    // No copies: a move is stepped without any copy changing.
    FreeAfterimage(node_);
    ASSERT_EQ(StartAfterimage(&Trail(), node_->Sprite, 0, 500, 100), 1);
    StartMove(Key, nullptr, "n", 500, "100", "0", nullptr, nullptr, nullptr);
    SetActionsRunning(1);
    test::StepAt(node_, node_->MoveChannel, StepMove, 10);
    EXPECT_EQ(StepAfterimage(node_, StepMove), 0);
    test::StepAt(node_, node_->MoveChannel, StepMove,
                 static_cast<uint32_t>(node_->MoveChannel.FrameCount));
    EXPECT_EQ(node_->NodeSlots.MoveSlot, SlotIdle);
}

TEST_F(AfterimageTest, SwitchingOffOnlyStopsTheTrail) {
    ASSERT_EQ(SetNodeBlur(Key, "n", 1, 2, 400, 100), 1);
    SpriteTransform* copies = Trail().CopyTransforms;
    EXPECT_EQ(SetNodeBlur(Key, "n", 0, 0, 0, 0), 1);
    EXPECT_EQ(Trail().TrailActive, 0);
    EXPECT_EQ(Trail().CopyTransforms, copies) << "the buffer stays until the node is freed";
    EXPECT_EQ(Trail().CopyCount, 2);
    EXPECT_EQ(SetNodeBlur(Key, "n", 1, 5, 400, 100), 1) << "a sprite node counts even if refused";
    EXPECT_EQ(Trail().TrailActive, 0) << "a refused start leaves the trail as it was";
    CreateNode(Key, "bare");
    EXPECT_EQ(SetNodeBlur(Key, "bare", 1, 2, 400, 100), 0) << "no sprite: not counted";
}

} // namespace
} // namespace q2
