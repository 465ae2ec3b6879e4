// Node deletion: references other nodes hold in both draw lists, alias deletes across trees,
// process words on a stand-in process record, Open giving up on a deleted node, and two threads
// deleting overlapping nodes whose freeing lets go of the scene lock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/heap.h"
#include "core/locks.h"
#include "platform/clock.h"
#include "scene_support.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_process.h"
#include "scenegraph/request_words.h"
#include "scripting/script_context.h"
#include "watchdog.h"

namespace q2 {
namespace {

constexpr int32_t Key = 31;
constexpr int32_t OtherKey = 32;

SceneNode* Make(int32_t key, const char* path) {
    LockScene();
    SceneNode* node = CreateNode(key, path);
    UnlockScene();
    EXPECT_NE(node, nullptr) << path;
    return node;
}

SceneNode* Find(int32_t key, const char* path) {
    return FindNodeByPath(FindTreeFirstNode(key), path);
}

// A picture the node owns.
Image* GiveImage(SceneNode* node) {
    Image* image = CreateImage(8, 8, 0x112233, 255);
    image->owner = node;
    node->Image = image;
    return image;
}

// A sprite of the node's own over a picture it does not own.
Sprite* ShowPicture(SceneNode* node, Image* picture) {
    Sprite* sprite = CreateSpriteForImage(picture);
    sprite->Owner = node;
    node->Sprite = sprite;
    node->NodeSlots.RenderSlot = RenderSprite;
    node->Saveable = 1;
    return sprite;
}

class NodeDeletion : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        ASSERT_EQ(AddNodeTree(Key), 1);
        ASSERT_EQ(AddNodeTree(OtherKey), 1);
    }
    void TearDown() override {
        SetEngineState(StateRunning);
        RemoveNodeTree(Key);
        RemoveNodeTree(OtherKey);
        EXPECT_EQ(MainDrawList.Head.Next, nullptr);
        EXPECT_EQ(OverlayDrawList.Head.Next, nullptr);
    }
};

TEST_F(NodeDeletion, ReferencesToADeletedNodeGoFromBothDrawLists) {
    SceneNode* owner = Make(Key, "owner");
    Image* picture = GiveImage(owner);
    SceneNode* viewer = Make(Key, "viewer");
    ShowPicture(viewer, picture);
    viewer->FocusUp = owner;
    viewer->FocusRight = owner;
    // A node of the system screen's list borrowing the same picture and pointing at the node.
    SetEngineState(StateSystemScreen);
    SceneNode* overlay = Make(OtherKey, "menu");
    ASSERT_NE(FindDrawListEntry(overlay), nullptr) << "made on the system screen's list";
    overlay->Image = picture;
    overlay->FocusLeft = owner;
    overlay->Saveable = 1;
    SetEngineState(StateRunning);

    EXPECT_EQ(DeleteNodes("owner", Key), 1);
    EXPECT_EQ(Find(Key, "owner"), nullptr);
    EXPECT_EQ(viewer->Sprite, nullptr);
    EXPECT_EQ(viewer->NodeSlots.RenderSlot, SlotIdle);
    EXPECT_EQ(viewer->Saveable, 0);
    EXPECT_EQ(viewer->FocusUp, nullptr);
    EXPECT_EQ(viewer->FocusRight, nullptr);
    EXPECT_EQ(overlay->Image, nullptr);
    EXPECT_EQ(overlay->FocusLeft, nullptr);
    EXPECT_EQ(overlay->Saveable, 0);
}

// Nodes sharing pictures among themselves go in one walk; the order of freeing must not make
// one of them touch a picture already freed (the address sanitizer would stop the test).
TEST_F(NodeDeletion, NodesSharingPicturesGoTogetherInOneWalk) {
    struct Case {
        const char* pattern;
        int left; // nodes left of the five
    };
    const Case cases[] = {{"*", 0}, {"g", 2}, {"g*", 1}, {"x", 4}};
    for (const Case& c : cases) {
        SceneNode* g = Make(Key, "g");
        Image* parentPicture = GiveImage(g);
        SceneNode* child = Make(Key, "g/c");
        Image* childPicture = GiveImage(child);
        ShowPicture(g, childPicture); // the parent shows its child's picture
        ShowPicture(Make(Key, "g/d"), parentPicture);
        ShowPicture(Make(Key, "g2"), childPicture);
        ShowPicture(Make(Key, "x"), parentPicture);
        EXPECT_EQ(DeleteNodes(c.pattern, Key), 1);
        int left = 0;
        for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next) {
            ++left;
            if (e->Node->Sprite) {
                EXPECT_NE(e->Node->Sprite->Picture, nullptr);
            }
        }
        EXPECT_EQ(left, c.left) << c.pattern;
        DeleteNodes("*", Key);
    }
}

TEST_F(NodeDeletion, AnAliasDeletesANodeOfAnotherTree) {
    struct Case {
        const char* pattern;
        bool hostLeft, kidLeft, siblingLeft;
    };
    const Case cases[] = {
        {"@hero", false, false, true},
        {"@hero/kid", true, false, true},
        {"@her*", false, false, true},
        {"@nobody", true, true, true},
    };
    for (const Case& c : cases) {
        Make(Key, "first");
        SceneNode* host = Make(Key, "host");
        Make(Key, "host/kid");
        Make(Key, "last");
        std::strcpy(host->Alias, "hero");
        EXPECT_EQ(DeleteNodes(c.pattern, OtherKey), 1) << c.pattern;
        EXPECT_EQ(Find(Key, "host") != nullptr, c.hostLeft) << c.pattern;
        EXPECT_EQ(Find(Key, "host/kid") != nullptr, c.kidLeft) << c.pattern;
        ASSERT_NE(Find(Key, "first"), nullptr) << c.pattern;
        ASSERT_NE(Find(Key, "last"), nullptr) << c.pattern;
        EXPECT_EQ(Find(Key, "first")->NextSibling, c.hostLeft ? Find(Key, "host") : Find(Key, "last"))
            << "the siblings are linked past a deleted node";
        DeleteNodes("*", Key);
    }
}

int FreeRecord(int32_t, NodeProcess** process) {
    FreeBlock(*process);
    *process = nullptr;
    return 1;
}

// A process record without a thread: the words act on its block's state alone.
struct StandInProcess {
    ScriptBlock block{};
    NodeProcess* record = nullptr;
    void Attach(SceneNode* node) {
        record = static_cast<NodeProcess*>(AllocBlock(sizeof(NodeProcess)));
        std::memset(record, 0, sizeof *record);
        record->Owner = node;
        record->Block = &block;
        record->Destroy = FreeRecord;
        block.Event = plat::kNoHandle;
        block.ProcessThread = plat::kNoHandle;
        node->NodeProcess = record;
        node->NodeSlots.RequestHandler = ProcessRequestHandler;
    }
};

TEST_F(NodeDeletion, ProcessWordsChangeTheBlockStateAsTheyMay) {
    struct Case {
        BlockState before;
        const char* word;
        int result;
        BlockState after;
    };
    const Case cases[] = {
        {BlockRunning, "Pause", 1, BlockPaused},
        {BlockProcessAtBegin, "Pause", 1, BlockProcessAtBegin},
        {BlockPaused, "Resume", 1, BlockResumeRequested},
        {BlockRunning, "Resume", 1, BlockRunning},
        {BlockRunning, "Stop", 1, BlockProcessEnded},
        {BlockProcessAtBegin, "Open", 1, BlockProcessAtBegin},
        {BlockRunning, "Lock", 1, BlockRunning},
        {BlockRunning, "pause", 0, BlockRunning},
    };
    for (const Case& c : cases) {
        SceneNode* node = Make(Key, "p");
        StandInProcess process;
        process.Attach(node);
        process.block.State = c.before;
        LockScene();
        EXPECT_EQ(node->NodeSlots.RequestHandler(node, c.word), c.result) << c.word;
        UnlockScene();
        EXPECT_EQ(process.block.State.load(), c.after) << c.word;
        node->Locked = 0;
        DeleteNodes("p", Key);
    }
    SceneNode* plain = Make(Key, "n");
    LockScene();
    EXPECT_EQ(plain->NodeSlots.RequestHandler(plain, "Stop"), 0) << "only a process node stops";
    UnlockScene();
}

TEST_F(NodeDeletion, OpenGivesUpWithZeroWhenItsNodeIsDeletedWhileItWaits) {
    SceneNode* node = Make(Key, "p");
    StandInProcess process;
    process.Attach(node);
    process.block.State = BlockRunning; // nobody runs it: Open would wait its whole bound
    std::atomic<bool> deleted{false};
    test::Watchdog watchdog("Open on a deleted node", 30);
    std::thread deleter([&] {
        plat::SleepMs(20);
        DeleteNodes("p", Key);
        deleted = true;
    });
    const uint32_t began = plat::TimeMs();
    LockScene();
    LockScene();
    const int result = OpenProcessNode(node);
    EXPECT_EQ(LockDepth(SceneLock), 2) << "both takes of the lock are back";
    UnlockScene();
    UnlockScene();
    deleter.join();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(deleted.load());
    EXPECT_LT(plat::TimeMs() - began, ProcessRequestTimeoutMs) << "it noticed the deletion";
}

// The destroy slot of a stand-in process: lets go of the lock for a moment, as stopping a real
// process thread does.
int ReleasingDestroy(int32_t, NodeProcess** process) {
    const int depth = ReleaseSceneLockFully();
    plat::SleepMs(1);
    RetakeSceneLock(depth);
    FreeBlock(*process);
    *process = nullptr;
    return 1;
}

// A group owning a picture and a process record, a child and a sibling showing the picture.
void MakeBatch(const std::string& prefix) {
    LockScene();
    SceneNode* group = CreateNode(Key, prefix.c_str());
    if (group) {
        Image* shared = GiveImage(group);
        auto* record = static_cast<NodeProcess*>(AllocBlock(sizeof(NodeProcess)));
        std::memset(record, 0, sizeof *record);
        record->Owner = group;
        record->Destroy = ReleasingDestroy;
        group->NodeProcess = record;
        if (SceneNode* child = CreateNode(Key, (prefix + "/c").c_str()))
            ShowPicture(child, shared);
        if (SceneNode* other = CreateNode(Key, (prefix + "x").c_str()))
            ShowPicture(other, shared);
    }
    UnlockScene();
}

TEST_F(NodeDeletion, TwoThreadsDeletingOverlappingNodesNeitherHangNorFreeTwice) {
    test::Watchdog watchdog("two deleting threads", 120);
    constexpr int Rounds = 150;
    // One thread deletes by pattern; the other makes nodes of the same names, which replaces
    // (deletes) the ones still there, and deletes a part of them by pattern too.
    auto deleting = [] {
        for (int i = 0; i < Rounds; ++i) {
            MakeBatch("n" + std::to_string(i % 5));
            DeleteNodes("n*", Key);
        }
    };
    auto replacing = [] {
        for (int i = 0; i < Rounds; ++i) {
            MakeBatch("n" + std::to_string(i % 5));
            MakeBatch("n" + std::to_string((i + 2) % 5));
            if (i % 10 == 0)
                DeleteNodes("n1*", Key);
        }
    };
    std::thread a(deleting);
    std::thread b(replacing);
    a.join();
    b.join();
    DeleteNodes("*", Key);
    EXPECT_EQ(FindTreeFirstNode(Key), nullptr);
    EXPECT_EQ(FirstDrawEntry(), nullptr);
}

} // namespace
} // namespace q2
