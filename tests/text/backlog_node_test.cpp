// The backlog node: made, it shows the backlog with its slots; a second one is refused while the
// first shows; deleted, it hides the backlog.
#include <gtest/gtest.h>

#include <memory>

#include "core/heap.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/scene_node.h"
#include "tests/scenegraph/scene_support.h"
#include "text/backlog.h"
#include "text/backlog_node.h"
#include "text/backlog_record.h"

namespace q2 {
namespace {

// Adding the tree, creating, finding and deleting nodes, and removing the tree must all use this
// same id.
constexpr int32_t Key = 9;

// The record comes from AllocBlock, so it goes back through FreeBlock; the default delete would
// not match the allocation.
struct BacklogDeleter {
    void operator()(Backlog* log) const { FreeBlock(log); }
};

class BacklogNode : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        ASSERT_EQ(AddNodeTree(Key), 1);
        owned_.reset(static_cast<Backlog*>(AllocBlock(sizeof(Backlog))));
        owned_->WritePosition = owned_->Codes;
        TheBacklog = owned_.get();
    }
    // The block itself is freed later, when the fixture object is destroyed after this method. The
    // record therefore outlives the node tree, and TheBacklog no longer points at it by the time
    // it goes.
    void TearDown() override {
        RemoveNodeTree(Key);
        TheBacklog = nullptr;
    }
    static NodeCreateArgs Args(const char* path, int32_t z) {
        return NodeCreateArgs{Key, path, "", "CreateBacklog(\"b\",5);", z, nullptr, nullptr};
    }
    static SceneNode* Find(const char* path) {
        return FindNodeByPath(FindTreeFirstNode(Key), path);
    }
    std::unique_ptr<Backlog, BacklogDeleter> owned_;
};

TEST_F(BacklogNode, ShowsTheBacklogWhileItExists) {
    // An offset other than 0 is set first, so the later check for 0 proves that creating the node
    // resets the scrolling.
    TheBacklog->ScrollOffset = -3;
    ASSERT_EQ(CreateBacklogNode(Args("b", 5)), 1);
    SceneNode* node = Find("b");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->ZOrder, 5);
    EXPECT_EQ(node->Shown, 1);
    EXPECT_EQ(node->NodeSlots.TextSlot, StepBacklog);
    EXPECT_EQ(node->NodeSlots.RenderSlot, RenderBacklog);
    EXPECT_EQ(TheBacklog->Visible, 1);
    EXPECT_EQ(TheBacklog->ScrollOffset, 0);

    // A second node is refused and leaves the first one's backlog shown.
    EXPECT_EQ(CreateBacklogNode(Args("c", 5)), 0);
    EXPECT_EQ(Find("c"), nullptr);
    EXPECT_EQ(TheBacklog->Visible, 1);

    EXPECT_EQ(DeleteNodes("b", Key), 1);
    EXPECT_EQ(Find("b"), nullptr);
    EXPECT_EQ(TheBacklog->Visible, 0);
}

// Only the global pointer is cleared; owned_ still holds the block and frees it with the fixture.
// Creation must report 0 and leave no half-made node in the tree.
TEST_F(BacklogNode, NoBacklogNoNode) {
    TheBacklog = nullptr;
    EXPECT_EQ(CreateBacklogNode(Args("b", 0)), 0);
    EXPECT_EQ(Find("b"), nullptr);
}

} // namespace
} // namespace q2
