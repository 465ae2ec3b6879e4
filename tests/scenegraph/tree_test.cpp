// Node trees: creation by path, lookups, the pattern walker, deletion and the draw-list order.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "scene_support.h"
#include "scenegraph/node_commands.h"

namespace q2 {
namespace {

// Runs node trees and their draw lists through create, look up, walk, sort and delete calls, and
// compares the outcome as lists of node paths. Walk collects paths through a file-level pointer
// that its callbacks write to, and DrawOrder reads them off the current draw list, so expectations
// are plain string vectors. The fixture starts each test with one empty tree under Key, and
// afterwards removes that tree and the one under Key + 1. Teardown then expects an empty draw
// list, so an entry left behind fails the test that left it.
constexpr int32_t Key = 7;

// Points at a local vector of Walk and is null outside it, so RecordPath may only reach a node
// while Walk is running.
std::vector<std::string>* g_visited = nullptr;

int RecordPath(SceneNode* node, NodeRequest*) {
    char path[512];
    NodePath(node, path, sizeof path);
    g_visited->push_back(path);
    return 1;
}

// Swaps the callback inside the request during the walk. The walker has to read Callback afresh
// for the next node to notice this; it then gets 0 from ReturnZero and stops, leaving just the
// first path recorded.
int RecordOnceThenStop(SceneNode* node, NodeRequest* request) {
    RecordPath(node, request);
    request->Callback = ReturnZero;
    return 1;
}

// Runs one pattern over the Key tree and returns the paths in visiting order. The walker's own
// result goes to the optional pointer, because the return value is already taken by the paths.
std::vector<std::string> Walk(const char* pattern, int recurse = 0,
                              NodeCallback callback = RecordPath, int* result = nullptr) {
    std::vector<std::string> visited;
    g_visited = &visited;
    NodeRequest request{};
    std::strcpy(request.Pattern, pattern);
    request.Recurse = recurse;
    request.Callback = callback;
    int acted = ForEachMatchingNode(FindTreeFirstNode(Key), &request);
    EXPECT_STREQ(request.Pattern, pattern) << "the walker puts the pattern back";
    if (result)
        *result = acted;
    g_visited = nullptr;
    return visited;
}

// Reads the list as it is linked now and does not sort it, so a test that expects ZOrder must call
// SortDrawList first. Which list is read depends on the engine state at the time of the call.
std::vector<std::string> DrawOrder() {
    std::vector<std::string> order;
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next) {
        char path[512];
        NodePath(e->Node, path, sizeof path);
        order.push_back(path);
    }
    return order;
}

class NodeTreeTest : public ::testing::Test {
  protected:
    // The first tree record is cleared before AddNodeTree, so Key takes that record;
    // TheFirstTreeIsReusedOnceFreed relies on this. A fatal failure here keeps the test body from
    // running.
    void SetUp() override {
        ResetCoreRecord();
        ClearFirstNodeTree();
        ClearDrawLists();
        InitScreenRegion();
        ASSERT_EQ(AddNodeTree(Key), 1);
    }
    // The results are ignored because a test may have removed either tree itself, and a second
    // removal returns 0. The draw list check looks at the list of the current engine state, so a
    // test that changes the state must set it back.
    void TearDown() override {
        RemoveNodeTree(Key);
        RemoveNodeTree(Key + 1);
        EXPECT_EQ(FirstDrawEntry(), nullptr) << "every node went with its tree";
    }
    // Counts a null node as a failure and works on the Key tree, so tests of refused paths or of
    // the second tree call CreateNode directly.
    SceneNode* Make(const char* path) {
        SceneNode* node = CreateNode(Key, path);
        EXPECT_NE(node, nullptr) << path;
        return node;
    }
    // Parents come before their children because CreateNode refuses a path whose parent is
    // missing. menu/btn2 is made before menu/btn1/img, so a depth-first walk and the creation
    // order give different lists.
    void BuildSample() {
        for (const char* path :
             {"bg", "bg2", "menu", "menu/btn1", "menu/btn2", "menu/btn1/img", "face", "face/eyes"})
            Make(path);
        std::strcpy(FindNodeByPath(FindTreeFirstNode(Key), "face")->Alias, "face");
    }
};

TEST_F(NodeTreeTest, RootsAreNamedRootAndKeyedByContext) {
    SceneNode* root = FindTreeRoot(Key);
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->Name, "ROOT");
    EXPECT_EQ(root->ViewRegion, &ScreenRegion);
    EXPECT_EQ(FindTreeRoot(-1), nullptr);
    EXPECT_EQ(FindTreeRoot(Key + 1), nullptr);
    EXPECT_EQ(AddNodeTree(-1), 0);
    ASSERT_EQ(AddNodeTree(Key + 1), 1);
    EXPECT_NE(FindTreeRoot(Key + 1), root);
    EXPECT_EQ(CreateNode(Key + 1, "a/b"), nullptr) << "no parent yet";
    ASSERT_NE(CreateNode(Key + 1, "a"), nullptr);
    SceneNode* b = CreateNode(Key + 1, "a/b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(NodeTreeKey(b), Key + 1);
    EXPECT_EQ(b->TreeKey, Key + 1);
    EXPECT_EQ(NodeTreeKey(nullptr), -1);
    EXPECT_EQ(RemoveNodeTree(Key + 1), 1);
    EXPECT_EQ(FindTreeRoot(Key + 1), nullptr);
    EXPECT_EQ(RemoveNodeTree(Key + 1), 0);
}

// The first tree lives in the fixed record FirstNodeTree. Removing it sets its key to -1 and
// leaves the record in place, so trees added later stay reachable and the next added tree can take
// it again.
TEST_F(NodeTreeTest, TheFirstTreeIsReusedOnceFreed) {
    EXPECT_EQ(FirstNodeTree.Key, Key);
    ASSERT_EQ(AddNodeTree(Key + 1), 1);
    ASSERT_EQ(RemoveNodeTree(Key), 1);
    EXPECT_EQ(FirstNodeTree.Key, -1);
    EXPECT_NE(FindTreeRoot(Key + 1), nullptr) << "later trees stay linked";
    ASSERT_EQ(AddNodeTree(Key), 1);
    EXPECT_EQ(FindTreeRoot(Key), &FirstNodeTree.Root);
}

TEST_F(NodeTreeTest, CreateNodeRefusesBadPaths) {
    Make("menu");
    // NodeNameSize characters and a terminator need one byte more than NodeNameSize.
    const std::string longName(NodeNameSize, 'x');
    for (const char* path : {"", "/a", "a/", "missing/x", "ROOT", longName.c_str()})
        EXPECT_EQ(CreateNode(Key, path), nullptr) << path;
    EXPECT_EQ(CreateNode(-1, "a"), nullptr);
    EXPECT_EQ(CreateNode(Key + 1, "a"), nullptr) << "no tree for that key";
    EXPECT_EQ(CreateNode(Key, nullptr), nullptr);
    // A refused creation must leave no draw entry behind either.
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"menu"}));
}

// The replacement is a new node appended after its siblings, not the old one reset in place: bg
// moves behind other, and bg/child is gone.
TEST_F(NodeTreeTest, CreatingAPathAgainReplacesTheNodeAndItsChildren) {
    SceneNode* first = Make("bg");
    Make("bg/child");
    Make("other");
    SceneNode* second = Make("bg");
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(Walk("*"), (std::vector<std::string>{"other", "bg"}));
    EXPECT_EQ(FindNodeByPath(FindTreeFirstNode(Key), "bg"), second);
    SortDrawList();
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"other", "bg"}))
        << "the new node is drawn after older nodes of the same ZOrder";
}

TEST_F(NodeTreeTest, ALockedNodeCannotBeReplacedOrDeleted) {
    Make("keep")->Locked = 1;
    EXPECT_EQ(CreateNode(Key, "keep"), nullptr);
    // The result says that the pattern matched, not that something was deleted: it is 1 although
    // the locked node stays.
    EXPECT_EQ(DeleteNodes("keep", Key), 1);
    EXPECT_NE(FindNodeByPath(FindTreeFirstNode(Key), "keep"), nullptr);
}

TEST_F(NodeTreeTest, ChildrenStartAtAPropagatingParentsPosition) {
    SceneNode* parent = Make("p");
    parent->X = 10;
    parent->Y = 20;
    parent->Z = 30;
    SceneNode* child = Make("p/c");
    EXPECT_EQ(child->X, 10);
    EXPECT_EQ(child->Y, 20);
    EXPECT_EQ(child->Z, 30);
    EXPECT_EQ(child->Parent, parent);
    // The flag is read when a child is created, so p/d starts at 0 while p/c has already taken
    // over 10, 20, 30.
    parent->Propagate = 0;
    SceneNode* other = Make("p/d");
    EXPECT_EQ(other->X, 0);
    EXPECT_EQ(other->OriginX, 0);
    EXPECT_EQ(other->PreviousSibling, child);
    EXPECT_EQ(other->NodeSlots.RenderSlot, SlotIdle);
    EXPECT_EQ(other->NodeSlots.DrawRoutine, DrawSpriteByOpacity);
    EXPECT_EQ(other->Propagate, 1);
    EXPECT_EQ(other->Saveable, 1);
    // The sum covers the node's own name, not its path p/d.
    EXPECT_EQ(other->NameSum, ByteSum("d"));
    EXPECT_GT(other->CreationSequence, child->CreationSequence);
}

TEST_F(NodeTreeTest, PathsAndAliasesFindNodes) {
    BuildSample();
    SceneNode* first = FindTreeFirstNode(Key);
    // A trailing slash is accepted here although CreateNode refuses it. A star yields the first
    // match in sibling order, so b* gives bg and not bg2. An @ part is looked up by alias wherever
    // it stands, so menu/@face leaves menu and finds the top-level face.
    struct Case {
        const char* path;
        const char* expected; // null: nothing found
    } cases[] = {
        {"menu/btn1/img", "menu/btn1/img"},
        {"menu/btn2", "menu/btn2"},
        {"menu/", "menu"},
        {"menu/btn*", "menu/btn1"},
        {"bg", "bg"},
        {"b*", "bg"},
        {"@face", "face"},
        {"menu/@face", "face"},
        {"menu/nope", nullptr},
        {"nope", nullptr},
        {"menu/btn1/img/x", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SceneNode* found = FindNodeByPath(first, c.path);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << c.path;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.path;
        char path[256];
        ASSERT_EQ(NodePath(found, path, sizeof path), 1);
        EXPECT_STREQ(path, c.expected) << c.path;
    }
    // An alias can also name the parent of a new node; the finished path shows the parent's name,
    // not the alias.
    SceneNode* mouth = Make("@face/mouth");
    char path[256];
    ASSERT_EQ(NodePath(mouth, path, sizeof path), 1);
    EXPECT_STREQ(path, "face/mouth");
}

TEST_F(NodeTreeTest, AnAliasIsFoundFromATreeWithoutNodes) {
    BuildSample();
    ASSERT_EQ(AddNodeTree(Key + 1), 1);
    ASSERT_EQ(FindTreeFirstNode(Key + 1), nullptr);
    SceneNode* face = FindNodeByPath(FindTreeFirstNode(Key), "face");
    EXPECT_EQ(FindNodeByPath(FindTreeFirstNode(Key + 1), "@face"), face)
        << "aliases reach the nodes of every tree";
    EXPECT_EQ(FindNodeByPath(nullptr, "face"), nullptr);
    EXPECT_EQ(FindNodeByPath(FindTreeFirstNode(Key), "bg/@face"), nullptr)
        << "a level without children ends the lookup";
    // The key passed in does not decide where the node goes: the alias leads to face in the other
    // tree, and mouth becomes its child there.
    SceneNode* mouth = CreateNode(Key + 1, "@face/mouth");
    ASSERT_NE(mouth, nullptr);
    EXPECT_EQ(mouth->Parent, face);
}

TEST_F(NodeTreeTest, NodePathFailsForTheRootAndForSmallBuffers) {
    BuildSample();
    char path[64];
    EXPECT_EQ(NodePath(FindTreeRoot(Key), path, sizeof path), 0);
    EXPECT_EQ(NodePath(nullptr, path, sizeof path), 0);
    SceneNode* img = FindNodeByPath(FindTreeFirstNode(Key), "menu/btn1/img");
    // Filling the buffer first shows that a failed call empties it and does not leave old text
    // behind.
    std::strcpy(path, "junk");
    // The path has 4 + 1 + 4 + 1 + 3 = 13 characters, so with its terminator it needs 14 bytes.
    EXPECT_EQ(NodePath(img, path, 13), 0) << "13 bytes cannot hold menu/btn1/img";
    EXPECT_STREQ(path, "");
    EXPECT_EQ(NodePath(img, path, 14), 1);
    EXPECT_STREQ(path, "menu/btn1/img");
}

TEST_F(NodeTreeTest, PatternsMatchNodesWithTheirChildrenAndAtNamesSearchTheTree) {
    BuildSample();
    using V = std::vector<std::string>;
    // A match brings its children along, so menu/btn1 also yields its img. Names without a star
    // must match whole: b and menu/btn find nothing. An @ part compares aliases, not names, so
    // @eyes finds nothing because BuildSample gives an alias to face alone.
    struct Case {
        const char* pattern;
        V expected;
    } cases[] = {
        {"bg", {"bg"}},
        {"bg*", {"bg", "bg2"}},
        {"*",
         {"bg", "bg2", "menu", "menu/btn1", "menu/btn1/img", "menu/btn2", "face", "face/eyes"}},
        {"menu/btn*", {"menu/btn1", "menu/btn1/img", "menu/btn2"}},
        {"menu/btn1", {"menu/btn1", "menu/btn1/img"}},
        {"menu/btn", {}},
        {"men/btn1", {}},
        {"m*/btn2", {"menu/btn2"}},
        {"*/*/img", {"menu/btn1/img"}},
        {"@face", {"face", "face/eyes"}},
        {"@fa*", {"face", "face/eyes"}},
        {"@face/eyes", {"face/eyes"}},
        {"@eyes", {}},
        {"nothing", {}},
        {"b", {}},
    };
    for (const Case& c : cases) {
        int result = -1;
        EXPECT_EQ(Walk(c.pattern, 0, RecordPath, &result), c.expected) << c.pattern;
        // The result is a flag and not a count: the pattern * visits eight nodes and still returns
        // 1.
        EXPECT_EQ(result, c.expected.empty() ? 0 : 1) << c.pattern;
    }
}

// Clearing Propagate on menu stops the walk from going below it, and Recurse set to 1 overrides
// that. btn1 still propagates, so its img appears as well.
TEST_F(NodeTreeTest, ChildrenOfANonPropagatingNodeNeedRecurse) {
    BuildSample();
    FindNodeByPath(FindTreeFirstNode(Key), "menu")->Propagate = 0;
    EXPECT_EQ(Walk("menu"), (std::vector<std::string>{"menu"}));
    EXPECT_EQ(Walk("menu", 1),
              (std::vector<std::string>{"menu", "menu/btn1", "menu/btn1/img", "menu/btn2"}));
}

TEST_F(NodeTreeTest, ReturnZeroEndsTheWalk) {
    BuildSample();
    EXPECT_EQ(Walk("*", 0, RecordOnceThenStop), (std::vector<std::string>{"bg"}));
    EXPECT_EQ(Walk("*", 0, ReturnZero), (std::vector<std::string>{}));
    NodeRequest request{};
    EXPECT_EQ(ForEachMatchingNode(FindTreeFirstNode(Key), nullptr), 0);
    std::strcpy(request.Pattern, "bg");
    // RecordPath is never reached here, as there is no first node to start from; g_visited is null
    // outside Walk.
    request.Callback = RecordPath;
    EXPECT_EQ(ForEachMatchingNode(nullptr, &request), 0);
}

TEST_F(NodeTreeTest, DeletionTakesChildrenAndDrawEntries) {
    BuildSample();
    SceneNode* btn1 = FindNodeByPath(FindTreeFirstNode(Key), "menu/btn1");
    ASSERT_NE(test::AttachBlankSprite(btn1, 0, 0, 16, 16, 0xFF0000), nullptr);
    btn1->Locked = 1; // a lock inside a deleted subtree does not save it
    EXPECT_EQ(DeleteNodes("menu", Key), 1);
    EXPECT_EQ(Walk("*"), (std::vector<std::string>{"bg", "bg2", "face", "face/eyes"}));
    // The list was never sorted, so this is creation order with the four entries of the menu
    // subtree taken out.
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"bg", "bg2", "face", "face/eyes"}));
    EXPECT_EQ(DeleteNodes("bg*", Key), 1);
    EXPECT_EQ(Walk("*"), (std::vector<std::string>{"face", "face/eyes"}));
    EXPECT_EQ(DeleteNodes("@face", Key), 1);
    EXPECT_EQ(FindTreeFirstNode(Key), nullptr);
    EXPECT_EQ(FirstDrawEntry(), nullptr);
    EXPECT_EQ(DeleteNodes("", Key), 0);
    EXPECT_EQ(DeleteNodes(nullptr, Key), 0);
}

TEST_F(NodeTreeTest, DeletingAMiddleSiblingKeepsTheChainLinked) {
    Make("a");
    Make("b");
    Make("c");
    EXPECT_EQ(DeleteNodes("b", Key), 1);
    SceneNode* a = FindTreeFirstNode(Key);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->NextSibling, nullptr);
    EXPECT_STREQ(a->NextSibling->Name, "c");
    EXPECT_EQ(a->NextSibling->PreviousSibling, a);
    // Deleting the first sibling is a separate case: the tree's first node must move on to c,
    // whose back link must become null.
    EXPECT_EQ(DeleteNodes("a", Key), 1);
    ASSERT_NE(FindTreeFirstNode(Key), nullptr);
    EXPECT_STREQ(FindTreeFirstNode(Key)->Name, "c");
    EXPECT_EQ(FindTreeFirstNode(Key)->PreviousSibling, nullptr);
}

// A lock holds against DeleteNodes and against replacement, but not against removal of the whole
// tree.
TEST_F(NodeTreeTest, RemoveNodeTreeDeletesLockedNodesToo) {
    Make("a")->Locked = 1;
    Make("a/b")->Locked = 1;
    ASSERT_EQ(RemoveNodeTree(Key), 1);
    EXPECT_EQ(FindTreeRoot(Key), nullptr);
    EXPECT_EQ(FirstDrawEntry(), nullptr);
}

TEST_F(NodeTreeTest, AnotherNodesPictureIsDroppedWhenItsOwnerGoes) {
    SceneNode* owner = Make("owner");
    SceneNode* viewer = Make("viewer");
    ASSERT_NE(test::AttachBlankSprite(owner, 0, 0, 8, 8, 0x00FF00), nullptr);
    // The picture now belongs to owner, while a second sprite made from it is hung on viewer by
    // hand. Deleting owner must therefore also detach the sprite of a node outside its subtree.
    owner->Sprite->Picture->owner = owner;
    Sprite* shared = CreateSpriteForImage(owner->Sprite->Picture);
    ASSERT_NE(shared, nullptr);
    shared->Owner = viewer;
    viewer->Sprite = shared;
    viewer->NodeSlots.RenderSlot = test::DrawNodeSprite;
    EXPECT_EQ(DeleteNodes("owner", Key), 1);
    EXPECT_EQ(viewer->Sprite, nullptr);
    EXPECT_EQ(viewer->NodeSlots.RenderSlot, SlotIdle);
    EXPECT_EQ(viewer->Saveable, 0);
}

TEST_F(NodeTreeTest, DrawListOrderFollowsZOrderThenCreation) {
    struct Node {
        const char* name;
        int32_t z;
    } nodes[] = {{"front", 5}, {"back", -3}, {"mid1", 0}, {"mid2", 0}, {"top", 5}};
    // ZOrder is set after the entry was appended, so the list stays in creation order until it is
    // sorted. Sorting gives -3 for back, 0 for mid1 and mid2, and 5 for front and top, with ties
    // in creation order.
    for (const Node& n : nodes)
        Make(n.name)->ZOrder = n.z;
    EXPECT_EQ(CurrentDrawList()->Sorted, 0);
    SortDrawList();
    EXPECT_EQ(CurrentDrawList()->Sorted, 1);
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"back", "mid1", "mid2", "front", "top"}));
    Make("late")->ZOrder = -10;
    EXPECT_EQ(CurrentDrawList()->Sorted, 0) << "an append clears the sorted flag";
    SortDrawList();
    EXPECT_EQ(DrawOrder().front(), "late");
    SortDrawListByCreation();
    EXPECT_EQ(DrawOrder(),
              (std::vector<std::string>{"front", "back", "mid1", "mid2", "top", "late"}));
    // Sorting by creation leaves the flag cleared, since that is not the drawing order; the next
    // SortDrawList has real work to do.
    EXPECT_EQ(MainDrawList.Sorted, 0);
    // late is now at the tail of the list, so LastSavedEntry has to step back over it to reach
    // top.
    FindNodeByPath(FindTreeFirstNode(Key), "late")->NotSaved = 1;
    ASSERT_NE(LastSavedEntry()->Node, nullptr);
    EXPECT_STREQ(LastSavedEntry()->Node->Name, "top");
}

TEST_F(NodeTreeTest, SystemScreenNodesGoToTheOverlayList) {
    Make("game");
    // The engine state picks the list at creation, and also the list that DrawOrder reads: menu
    // goes to the overlay list, while game stays in the main one.
    Core.EngineState = StateSystemScreen;
    Make("menu");
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"menu"}));
    EXPECT_EQ(FindNodeByAlias("x"), nullptr);
    Core.EngineState = StateRunning;
    EXPECT_EQ(DrawOrder(), (std::vector<std::string>{"game"}));
    EXPECT_EQ(DeleteNodes("menu", Key), 1) << "deletion finds the entry in either list";
    EXPECT_EQ(OverlayDrawList.Head.Next, nullptr);
}

// Long levels are searched through an index of their names and appended to at their last
// node: lookups and appends must keep agreeing with the links while nodes come and go.
TEST_F(NodeTreeTest, ALongLevelKeepsFindingItsNodesWhileNodesComeAndGo) {
    constexpr int Count = 300;
    for (int i = 0; i < Count; ++i)
        Make(("n" + std::to_string(i)).c_str());
    Make("n7/child");
    auto find = [](const std::string& path) {
        return FindNodeByPath(FindTreeFirstNode(Key), path.c_str());
    };
    // Steps of 37 sample nine names from n0 to n296, spread over the level.
    for (int i = 0; i < Count; i += 37) {
        SceneNode* node = find("n" + std::to_string(i));
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->Name, "n" + std::to_string(i));
    }
    EXPECT_EQ(find("n300"), nullptr);
    EXPECT_EQ(find("n"), nullptr) << "a name is matched whole";
    ASSERT_NE(find("n7/child"), nullptr);
    // Gone nodes are not found, new ones are, and a replaced node is the new one.
    ASSERT_EQ(DeleteNodes("n150", Key), 1);
    EXPECT_EQ(find("n150"), nullptr);
    SceneNode* appended = Make("extra");
    SceneNode* replaced = Make("n20");
    EXPECT_EQ(find("extra"), appended);
    EXPECT_EQ(find("n20"), replaced);
    EXPECT_NE(replaced, nullptr);
    EXPECT_EQ(find("n150"), nullptr);
    // Appends land after the last sibling, in order, and the chain stays linked both ways.
    std::vector<std::string> names;
    SceneNode* previous = nullptr;
    // Starting with a null previous node also checks that the first sibling has no back link.
    for (SceneNode* n = FindTreeFirstNode(Key); n; n = n->NextSibling) {
        EXPECT_EQ(n->PreviousSibling, previous);
        previous = n;
        names.push_back(n->Name);
    }
    // Removing n150 and adding extra cancel out, replacing n20 changes nothing, and n7/child is on
    // another level, so 300 remain.
    ASSERT_EQ(names.size(), static_cast<size_t>(Count));
    EXPECT_EQ(names[names.size() - 2], "extra");
    EXPECT_EQ(names.back(), "n20");
    // A level's nodes made by another thread are found by this one.
    std::thread other([] { EXPECT_NE(CreateNode(Key, "from_other_thread"), nullptr); });
    // The join comes before the lookup, so the two threads do not use the tree at the same time.
    other.join();
    EXPECT_NE(find("from_other_thread"), nullptr);
    EXPECT_EQ(Walk("n29*"), (std::vector<std::string>{"n29", "n290", "n291", "n292", "n293", "n294",
                                                      "n295", "n296", "n297", "n298", "n299"}));
}

// Sorting a long list in any order leaves the draw order and keeps every node's entry found.
TEST_F(NodeTreeTest, SortingALongListKeepsTheOrderAndEveryEntry) {
    constexpr int Count = 400;
    std::vector<SceneNode*> nodes;
    // A fixed seed gives the same ZOrder values on every run.
    uint32_t seed = 12345;
    for (int i = 0; i < Count; ++i) {
        SceneNode* node = Make(("s" + std::to_string(i)).c_str());
        seed = seed * 1103515245u + 12345u;
        // The remainder lies in 0 to 8, so ZOrder lies in -4 to 4. The first node gets 54236 % 9 -
        // 4 = -2. With 400 nodes on nine values there are many ties, which the creation sequence
        // must settle.
        node->ZOrder = static_cast<int32_t>(seed >> 16) % 9 - 4;
        nodes.push_back(node);
    }
    SortDrawList();
    int seen = 0;
    const SceneNode* before = nullptr;
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next, ++seen) {
        // Sorting relinks the list, and the lookup from a node to its entry must still agree with
        // the links afterwards.
        EXPECT_EQ(FindDrawListEntry(e->Node), e);
        if (before) {
            EXPECT_TRUE(before->ZOrder < e->Node->ZOrder ||
                        (before->ZOrder == e->Node->ZOrder &&
                         before->CreationSequence < e->Node->CreationSequence))
                << e->Node->Name;
        }
        before = e->Node;
    }
    EXPECT_EQ(seen, Count);
    SortDrawListByCreation();
    seen = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next, ++seen) {
        EXPECT_EQ(e->Node, nodes[static_cast<size_t>(seen)]);
        EXPECT_EQ(FindDrawListEntry(e->Node), e);
    }
    // Deleting through the kept entries leaves the list linked.
    ASSERT_EQ(DeleteNodes("s1*", Key), 1);
    // The pattern s1* took s1, s10 to s19 and s100 to s199, 111 nodes in all; no remaining name
    // may have 1 as its first digit.
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next) {
        EXPECT_NE(e->Node->Name[1], '1') << e->Node->Name;
        // This holds for the first entry too, because the list's head record stands before it and
        // Previous is not null there.
        EXPECT_EQ(e->Previous->Next, e);
    }
    // An append after many deletions must still land at the true tail, linked from the entry
    // before it.
    SceneNode* last = Make("after");
    EXPECT_EQ(FindDrawListEntry(last)->Next, nullptr);
    EXPECT_EQ(FindDrawListEntry(last)->Previous->Next, FindDrawListEntry(last));
}

} // namespace
} // namespace q2
