// Node deletion: references other nodes hold in both draw lists, a deletion of many nodes at once
// clearing what deleting them one by one clears, every kind of reference to a deleted node
// cleared and none to a node that stays, alias deletes across trees, process words on a
// stand-in process record, Open giving up on a deleted node, and two threads deleting
// overlapping nodes whose freeing lets go of the scene lock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/heap.h"
#include "core/locks.h"
#include "platform/clock.h"
#include "scene_support.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_process.h"
#include "scenegraph/request_words.h"
#include "scripting/script_context.h"
#include "sound/sound_channel.h"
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

int FreeRecord(int32_t, NodeProcess** process) {
    FreeBlock(*process);
    *process = nullptr;
    return 1;
}

int DeleteChannel(SoundChannel** channel) {
    delete *channel;
    *channel = nullptr;
    return 1;
}

NodeCreateArgs ArgsAt(int32_t key, const std::string& path) {
    return NodeCreateArgs{key, path.c_str(), "", "Create();", 0, "10", "20"};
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

// A sound channel record without a stream, whose destroy slot deletes the node "victim": a
// freeing that deletes a further node on its way, as a freed object may.
int DestroyDeletingVictim(SoundChannel** channel) {
    delete *channel;
    *channel = nullptr;
    DeleteNodes("victim", Key);
    return 1;
}

// Nodes d0 .. d8 (at the prefix, in the tree of the key) owning objects that nodes of the game's
// tree borrow, and borrowing from one another: a picture, a window region, a camera, a mask, a
// sound channel and focus links. d0 shows the picture of d8, made after it, and d7 has d8 as its
// focus neighbour.
void MakeBorrowedScene(int32_t key, const std::string& prefix) {
    auto path = [&](int i) { return prefix + "d" + std::to_string(i); };
    auto args = [&](const std::string& p) { return ArgsAt(key, p); };
    SceneNode* d0 = Make(key, path(0).c_str());
    Image* p0 = GiveImage(d0);
    ASSERT_EQ(CreateWindowNode("TRUE", "100", "80", args(path(1))), 1);
    ASSERT_EQ(CreateCameraNode("-300", args(path(2))), 1);
    ASSERT_EQ(CreateMaskNode("TRUE", CreateBlankSprite(20, 10, 0xFFFFFF, 255), args(path(3))), 1);
    Make(key, path(4).c_str());
    ShowPicture(Make(key, (path(4) + "/k").c_str()), p0);
    SceneNode* d5 = Make(key, path(5).c_str());
    auto* channel = new SoundChannel();
    channel->Owner = d5;
    channel->DestroySlot = DestroyDeletingVictim;
    d5->SoundChannel = channel;
    SceneNode* d6 = Make(key, path(6).c_str());
    ShowPicture(d6, p0);
    SceneNode* d7 = Make(key, path(7).c_str());
    d7->FocusDown = d6;
    SceneNode* d8 = Make(key, path(8).c_str());
    Image* p8 = GiveImage(d8);
    ShowPicture(d0, p8);
    d7->FocusRight = d8;
    auto dying = [&](int i) { return Find(key, path(i).c_str()); };

    SceneNode* s0 = Make(Key, "s0");
    s0->Image = p0;
    ShowPicture(Make(Key, "s1"), p0);
    Make(Key, "s2")->ViewRegion = dying(1)->ViewRegion;
    Make(Key, "s3")->CameraRecord = dying(2)->CameraRecord;
    Make(Key, "s4")->MaskBuffer = dying(3)->MaskBuffer;
    Make(Key, "s5")->SoundChannel = channel;
    SceneNode* s6 = Make(Key, "s6");
    s6->FocusUp = dying(4);
    s6->FocusDown = d0;
    s6->FocusLeft = s0;
    s6->FocusRight = d7;
    d7->FocusUp = s6;
    // A mask node whose sprite shows a dying picture, and a child drawing through its mask.
    ASSERT_EQ(CreateMaskNode("TRUE", CreateSpriteForImage(p0),
                             NodeCreateArgs{Key, "s7", "", "CreateMask();", 0, "10", "20"}),
              1);
    Make(Key, "s7/c");
    // Deleted by the freeing of d5's channel while the references to d8 are still to go.
    ShowPicture(Make(Key, "victim"), p8);
    SceneNode* keeper = Make(Key, "keeper");
    GiveImage(keeper);
    ShowPicture(keeper, keeper->Image);
    keeper->FocusUp = s0;
}

// What a node of the game's tree holds after a deletion, by path, to compare two runs.
struct Held {
    std::string path;
    bool image, sprite, screenRegion, ownRegion, camera, mask, channel;
    int32_t saveable;
    bool renderIdle, activateIdle;
    std::string focus[4];
    bool operator==(const Held&) const = default;
};

std::string PathOf(const SceneNode* node) {
    char path[256] = "";
    return node && NodePath(node, path, sizeof path) ? path : "-";
}

std::vector<Held> HeldByGameNodes() {
    std::vector<Held> held;
    std::function<void(SceneNode*)> walk = [&](SceneNode* first) {
        for (SceneNode* n = first; n; n = n->NextSibling) {
            held.push_back(Held{PathOf(n),
                                n->Image != nullptr,
                                n->Sprite != nullptr,
                                n->ViewRegion == &ScreenRegion,
                                n->ViewRegion && n->ViewRegion != &ScreenRegion,
                                n->CameraRecord != nullptr,
                                n->MaskBuffer != nullptr,
                                n->SoundChannel != nullptr,
                                n->Saveable,
                                n->NodeSlots.RenderSlot == SlotIdle,
                                n->NodeSlots.ActivateHook == SlotIdle,
                                {PathOf(n->FocusUp), PathOf(n->FocusDown), PathOf(n->FocusLeft),
                                 PathOf(n->FocusRight)}});
            walk(n->FirstChild);
        }
    };
    walk(FindTreeFirstNode(Key));
    return held;
}

std::string Describe(const std::vector<Held>& held) {
    std::string text;
    for (const Held& h : held) {
        text += h.path + ": image " + std::to_string(h.image) + " sprite " +
                std::to_string(h.sprite) + " region " + std::to_string(h.screenRegion) +
                std::to_string(h.ownRegion) + " camera " + std::to_string(h.camera) + " mask " +
                std::to_string(h.mask) + " channel " + std::to_string(h.channel) + " saveable " +
                std::to_string(h.saveable) + " idle " + std::to_string(h.renderIdle) +
                std::to_string(h.activateIdle) + " focus";
        for (const std::string& f : h.focus)
            text += " " + f;
        text += "\n";
    }
    return text;
}

TEST_F(NodeDeletion, DeletingManyNodesAtOnceClearsWhatDeletingThemOneByOneClears) {
    struct Case {
        const char* what;
        int32_t key;        // the tree of the dying nodes
        const char* prefix; // their place in it
        void (*atOnce)();
        void (*oneByOne)();
    };
    static const char* const Names[] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "d8"};
    const Case cases[] = {
        {"a pattern", Key, "", [] { DeleteNodes("d*", Key); },
         [] {
             for (const char* name : Names)
                 DeleteNodes(name, Key);
         }},
        {"a subtree", Key, "g/", [] { DeleteNodes("g", Key); },
         [] {
             for (const char* name : Names)
                 DeleteNodes((std::string("g/") + name).c_str(), Key);
             DeleteNodes("g", Key);
         }},
        {"another context's tree going", OtherKey, "",
         [] {
             RemoveNodeTree(OtherKey);
             AddNodeTree(OtherKey);
         },
         [] {
             for (const char* name : Names)
                 DeleteNodes(name, OtherKey);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Held> runs[2];
        for (int run = 0; run < 2; ++run) {
            if (*c.prefix)
                Make(c.key, "g");
            MakeBorrowedScene(c.key, c.prefix);
            const std::vector<Held> before = HeldByGameNodes();
            (run == 0 ? c.atOnce : c.oneByOne)();
            runs[run] = HeldByGameNodes();
            EXPECT_NE(runs[run], before) << "the deletion cleared references";
            EXPECT_EQ(Find(Key, "victim"), nullptr) << "the freeing deleted the victim";
            for (int32_t key : {Key, OtherKey})
                for (const char* name : Names)
                    EXPECT_EQ(Find(key, (std::string(c.prefix) + name).c_str()), nullptr);
            DeleteNodes("*", Key);
            DeleteNodes("*", OtherKey);
        }
        EXPECT_TRUE(runs[0] == runs[1]) << "at once:\n"
                                        << Describe(runs[0]) << "one by one:\n"
                                        << Describe(runs[1]);
        // What was borrowed from a dying node is gone; what was not, stays.
        for (const Held& h : runs[0]) {
            if (h.path == "keeper") {
                EXPECT_TRUE(h.image && h.sprite && h.saveable == 1);
                EXPECT_EQ(h.focus[0], "s0");
            } else if (h.path != "s6") {
                EXPECT_EQ(h.saveable, 0) << h.path;
            }
            if (h.path == "s6") {
                EXPECT_EQ(h.focus[0], "-");
                EXPECT_EQ(h.focus[1], "-");
                EXPECT_EQ(h.focus[2], "s0");
                EXPECT_EQ(h.focus[3], "-");
            }
        }
    }
}

// Process records that the test frees itself. A deletion stops the processes of all its nodes
// before it looks for their referrers, so a record that another node points at (which only a
// test makes) must outlive its stop.
std::vector<NodeProcess*> KeptRecords;
int ForgetRecord(int32_t, NodeProcess** process) {
    *process = nullptr;
    return 1;
}

// One kind of reference a node can hold to another: `make` makes the node referred to at the
// path and gives the holder the reference (the node's object, or the node as a neighbour);
// `held` tells whether the holder still has it. Losing an object (not a neighbour) makes the
// holder unsaveable.
struct ReferenceKind {
    const char* what;
    bool object;
    void (*make)(int32_t key, const std::string& path, SceneNode* holder);
    bool (*held)(const SceneNode* holder);
};

template <auto Field> bool holds(const SceneNode* holder) {
    return holder->*Field != nullptr;
}

// The node at the path, made by one of the creators, lends the object its creator made.
template <auto Field, int (*Create)(const NodeCreateArgs&)>
void made_by(int32_t key, const std::string& path, SceneNode* holder) {
    ASSERT_EQ(Create(ArgsAt(key, path)), 1) << path;
    holder->*Field = Find(key, path.c_str())->*Field;
}

int CreateMask(const NodeCreateArgs& args) {
    return CreateMaskNode("TRUE", CreateBlankSprite(20, 10, 0xFFFFFF, 255), args);
}
int CreateWindow(const NodeCreateArgs& args) {
    return CreateWindowNode("TRUE", "100", "80", args);
}
int CreateCamera(const NodeCreateArgs& args) {
    return CreateCameraNode("-300", args);
}

template <auto Link> void neighbour(int32_t key, const std::string& path, SceneNode* holder) {
    holder->*Link = Make(key, path.c_str());
}

const ReferenceKind ReferenceKinds[] = {
    {"mask", true, made_by<&SceneNode::MaskBuffer, CreateMask>, holds<&SceneNode::MaskBuffer>},
    {"image", true,
     [](int32_t key, const std::string& path, SceneNode* holder) {
         holder->Image = GiveImage(Make(key, path.c_str()));
     },
     holds<&SceneNode::Image>},
    {"shown picture", true,
     [](int32_t key, const std::string& path, SceneNode* holder) {
         ShowPicture(holder, GiveImage(Make(key, path.c_str())));
     },
     [](const SceneNode* h) {
         return h->Sprite != nullptr || h->NodeSlots.RenderSlot != SlotIdle;
     }},
    {"window region", true, made_by<&SceneNode::ViewRegion, CreateWindow>,
     holds<&SceneNode::ViewRegion>},
    {"camera", true, made_by<&SceneNode::CameraRecord, CreateCamera>,
     holds<&SceneNode::CameraRecord>},
    {"sound channel", true,
     [](int32_t key, const std::string& path, SceneNode* holder) {
         SceneNode* owner = Make(key, path.c_str());
         auto* channel = new SoundChannel();
         channel->Owner = owner;
         channel->DestroySlot = DeleteChannel;
         owner->SoundChannel = channel;
         holder->SoundChannel = channel;
     },
     holds<&SceneNode::SoundChannel>},
    {"process", true,
     [](int32_t key, const std::string& path, SceneNode* holder) {
         SceneNode* owner = Make(key, path.c_str());
         auto* process = static_cast<NodeProcess*>(AllocBlock(sizeof(NodeProcess)));
         std::memset(process, 0, sizeof *process);
         process->Owner = owner;
         process->Destroy = ForgetRecord;
         KeptRecords.push_back(process);
         owner->NodeProcess = process;
         holder->NodeProcess = process;
     },
     holds<&SceneNode::NodeProcess>},
    {"focus up", false, neighbour<&SceneNode::FocusUp>, holds<&SceneNode::FocusUp>},
    {"focus down", false, neighbour<&SceneNode::FocusDown>, holds<&SceneNode::FocusDown>},
    {"focus left", false, neighbour<&SceneNode::FocusLeft>, holds<&SceneNode::FocusLeft>},
    {"focus right", false, neighbour<&SceneNode::FocusRight>, holds<&SceneNode::FocusRight>},
};

// Every kind of reference to a node that goes is cleared, and a reference of the same kind to a
// node that stays is kept, whichever way the node goes: checked against the references the test
// gave, not against another deletion.
TEST_F(NodeDeletion, EveryKindOfReferenceToADeletedNodeIsClearedAndNoOtherOne) {
    struct Way {
        const char* what;
        int32_t key;        // the tree of the dying nodes
        const char* prefix; // their place in it
        void (*remove)();
    };
    const Way ways[] = {
        {"a pattern", Key, "", [] { DeleteNodes("d*", Key); }},
        {"one by one", Key, "",
         [] {
             for (size_t i = 0; i < std::size(ReferenceKinds); ++i)
                 DeleteNodes(("d" + std::to_string(i)).c_str(), Key);
         }},
        {"a subtree", Key, "g/", [] { DeleteNodes("g", Key); }},
        {"another context's tree going", OtherKey, "",
         [] {
             RemoveNodeTree(OtherKey);
             AddNodeTree(OtherKey);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        if (*way.prefix)
            Make(way.key, "g");
        const size_t count = std::size(ReferenceKinds);
        std::vector<SceneNode*> holders, keepers;
        for (size_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            holders.push_back(Make(Key, ("h" + n).c_str()));
            keepers.push_back(Make(Key, ("k" + n).c_str()));
            ReferenceKinds[i].make(way.key, way.prefix + ("d" + n), holders[i]);
            ReferenceKinds[i].make(Key, "s" + n, keepers[i]);
        }
        for (size_t i = 0; i < count; ++i) {
            holders[i]->Saveable = 1;
            keepers[i]->Saveable = 1;
            ASSERT_TRUE(ReferenceKinds[i].held(holders[i])) << ReferenceKinds[i].what;
        }
        way.remove();
        for (size_t i = 0; i < count; ++i) {
            const ReferenceKind& kind = ReferenceKinds[i];
            EXPECT_EQ(Find(way.key, (way.prefix + ("d" + std::to_string(i))).c_str()), nullptr)
                << kind.what;
            EXPECT_FALSE(kind.held(holders[i])) << kind.what << ": left pointing at a freed node";
            EXPECT_EQ(holders[i]->Saveable, kind.object ? 0 : 1) << kind.what;
            EXPECT_TRUE(kind.held(keepers[i])) << kind.what << ": lost with a node that stays";
            EXPECT_EQ(keepers[i]->Saveable, 1) << kind.what;
        }
        DeleteNodes("*", Key);
        DeleteNodes("*", OtherKey);
        for (NodeProcess* record : KeptRecords)
            FreeBlock(record);
        KeptRecords.clear();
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
        EXPECT_EQ(Find(Key, "first")->NextSibling,
                  c.hostLeft ? Find(Key, "host") : Find(Key, "last"))
            << "the siblings are linked past a deleted node";
        DeleteNodes("*", Key);
    }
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
