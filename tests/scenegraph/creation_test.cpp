// Node creation: the position grammar against parents of every kind, each creator's fields and
// slots, the failure rows that must leave no node (and, under ASan, nothing allocated), and the
// slot-id map.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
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
#include "scenegraph/timed_actions.h"
#include "scripting/script_context.h"

namespace q2 {
namespace {

// Drives the node creators directly, with the engine started but no frames running, and reads back
// the fields each creator leaves in the node, its sprite and its neighbours in the tree. The
// fixture starts the engine once for the whole suite and gives each test a fresh tree under this
// key. A test builds its input with Args and Blank, calls a creator, then fetches the node with
// Find and compares fields, slots and return values. The creators answer 1 for a node made and 0
// for none. Engine state outlives a single test, so a test that changes globals or hands in
// pointers to its own locals undoes that before it ends.
constexpr int32_t Key = 7;

// Walks the draw list, not the tree. One created node gives a count of 1 although the fixture has
// already added a tree, so the tree itself adds nothing to the count.
int CountNodes() {
    int n = 0;
    for (DrawListEntry* e = FirstDrawEntry(); e; e = e->Next)
        ++n;
    return n;
}

// Holds only the pointers it is given, so the strings must outlive the creator call. To set the
// folder, a caller has to spell out all the arguments before it.
NodeCreateArgs Args(const char* path, const char* x = "0", const char* y = "0", int32_t z = 0,
                    const char* statement = "CreateColor(\"n\",0,0,0,1,1,RED);",
                    const char* folder = "") {
    // The braces fill the struct by position, in another order than the parameters: folder before
    // statement, and z before x and y. Swapping two of the text pointers would still compile.
    return NodeCreateArgs{Key, path, folder, statement, z, x, y};
}

// The raw pointer is meant to be handed on at once: a creator takes it over whether it succeeds or
// fails, so a test never frees it itself.
Sprite* Blank(int32_t w, int32_t h, uint32_t colour = 0xFF0000, int32_t alpha = 255) {
    return CreateBlankSprite(w, h, colour, alpha);
}

// Gives null when nothing has that path, which the failure tests rely on. The pointer is good only
// until the node is deleted or replaced.
SceneNode* Find(const char* path) {
    return FindNodeByPath(FindTreeFirstNode(Key), path);
}

// The engine is shared by the suite while the tree is made and removed around each test. TearDown
// runs after the test body has returned, so by then no node may still point at a local of that
// body.
class CreationTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override { ASSERT_EQ(AddNodeTree(Key), 1); }
    void TearDown() override { RemoveNodeTree(Key); }
};

// The parents a position is read against.
enum class Parent { Screen, SpriteInheriting, SpriteKeeping, WindowInheriting, WindowKeeping };

// Makes the parent "p" (none for Screen) and returns the path the child is made at.
const char* MakeParent(Parent kind) {
    // The checks in here are EXPECT because ASSERT returns without a value and does not compile in
    // a function that returns one.
    switch (kind) {
    case Parent::Screen:
        return "c";
    case Parent::SpriteInheriting:
    case Parent::SpriteKeeping: {
        // A 300x200 picture at (100, 50).
        EXPECT_EQ(CreateSpriteNode(Blank(300, 200), Args("p", "100", "50")), 1);
        // Propagate is set after the parent is made but before the child exists, so the child's
        // position is read against the final value.
        Find("p")->Propagate = kind == Parent::SpriteInheriting ? 1 : 0;
        return "p/c";
    }
    // A window takes the same choice through its first argument, so nothing has to be changed by
    // hand afterwards.
    case Parent::WindowInheriting:
    case Parent::WindowKeeping:
        // A 400x300 window at (200, 150).
        EXPECT_EQ(CreateWindowNode(kind == Parent::WindowInheriting ? "TRUE" : "FALSE", "400",
                                   "300", Args("p", "200", "150")),
                  1);
        return "p/c";
    }
    return "c";
}

// Calls ParseNodePosition on bare nodes, so a wrong result points at the position grammar and not
// at a creator.
TEST_F(CreationTest, PositionWordsPlaceTheNodeAgainstItsParent) {
    // 511 digits are still accepted, and a value far too large for 32 bits stops at 2147483647
    // instead of wrapping.
    const std::string long_text(511, '1');
    // 512 characters are refused although the number they spell is only 1, so the limit is on the
    // length of the text and not on its value.
    const std::string too_long = std::string(511, '0') + "1";
    struct Case {
        Parent parent;
        // The child's own size enters most words. On the 800x600 screen a height of 101 gives
        // MIDDLE = 300 - 101 / 2 = 250, the half being rounded down. Without a sprite the # forms
        // fail, while INRIGHT in a window falls back to the window's corner, 200.
        int32_t ownW, ownH; // 0: the child has no sprite
        std::string x, y;
        bool ok;
        // Examples for a 48x20 child of the 300x200 picture at (100, 50): INRIGHT is 100 + 300 -
        // 48 = 352, ONRIGHT is 400 - 24 = 376, and INHERIT centres on the parent, 100 + 150 - 24 =
        // 226. CENTER keeps to the screen, 400 - 24 = 376. A percentage is also one of the screen:
        // @50% is 100 + 400 = 500.
        int32_t X, Y;
    } cases[] = {
        {Parent::Screen, 800, 600, "CENTER", "MIDDLE", true, 0, 0},
        {Parent::Screen, 200, 100, "CENTER", "MIDDLE", true, 300, 250},
        {Parent::Screen, 200, 100, "center", "Middle", true, 300, 250},
        {Parent::Screen, 200, 101, "CENTER", "MIDDLE", true, 300, 250},
        {Parent::Screen, 200, 100, "CENTER\t", "MIDDLE ", true, 300, 250},
        {Parent::Screen, 200, 100, "CENTERED", "0", false, 0, 0},
        {Parent::Screen, 200, 100, "0", "MIDDLEX", false, 0, 0},
        {Parent::Screen, 200, 100, "10", "20", true, 10, 20},
        {Parent::Screen, 200, 100, "-5", "+7", true, -5, 7},
        {Parent::Screen, 200, 100, "@12", "@-3", true, 12, -3},
        {Parent::Screen, 200, 100, "@50%", "@50%", true, 400, 300},
        {Parent::Screen, 200, 100, "@7P", "@-2p", true, 7, -2},
        {Parent::Screen, 200, 100, "#0%", "#0%", true, 300, 250},
        {Parent::Screen, 200, 100, "#100P", "#0P", true, 400, 250},
        {Parent::Screen, 200, 100, "#-50%", "#25%", true, -100, 400},
        {Parent::Screen, 200, 101, "#-1P", "#1p", true, 299, 251},
        {Parent::Screen, 0, 0, "#0%", "0", false, 0, 0},
        {Parent::Screen, 0, 0, "0", "#0P", false, 0, 0},
        {Parent::Screen, 200, 100, "", "0", false, 0, 0},
        {Parent::Screen, 200, 100, "0", "", false, 0, 0},
        {Parent::Screen, 200, 100, "UPLEFT", "0", false, 0, 0},
        {Parent::Screen, 200, 100, "INLEFT", "INTOP", true, 0, 0},
        {Parent::Screen, 200, 100, "INRIGHT", "INBOTTOM", true, 600, 500},
        {Parent::Screen, 200, 100, "OUTLEFT", "OUTTOP", true, -200, -100},
        {Parent::Screen, 200, 100, "OUTRIGHT", "OUTBOTTOM", true, 800, 600},
        {Parent::Screen, 200, 100, "ONLEFT", "ONTOP", true, -100, -50},
        {Parent::Screen, 200, 100, "ONRIGHT", "ONBOTTOM", true, 700, 550},
        {Parent::Screen, 200, 100, "INHERIT", "INHERIT", true, 300, 250},
        {Parent::Screen, 200, 100, "INTOP", "0", false, 0, 0},
        {Parent::Screen, 200, 100, "0", "INLEFT", false, 0, 0},
        {Parent::Screen, 200, 100, long_text, "0", true, 2147483647, 0},
        {Parent::Screen, 200, 100, too_long, "0", false, 0, 0},
        // Under a 300x200 picture at (100, 50) that passes its position on.
        {Parent::SpriteInheriting, 48, 20, "10", "10", true, 110, 60},
        {Parent::SpriteInheriting, 48, 20, "@10", "@10", true, 110, 60},
        {Parent::SpriteInheriting, 48, 20, "INLEFT", "INTOP", true, 100, 50},
        {Parent::SpriteInheriting, 48, 20, "INRIGHT", "INBOTTOM", true, 352, 230},
        {Parent::SpriteInheriting, 48, 20, "OUTRIGHT", "OUTBOTTOM", true, 400, 250},
        {Parent::SpriteInheriting, 48, 20, "ONRIGHT", "ONBOTTOM", true, 376, 240},
        {Parent::SpriteInheriting, 48, 20, "INHERIT", "INHERIT", true, 226, 140},
        {Parent::SpriteInheriting, 48, 20, "CENTER", "MIDDLE", true, 376, 290},
        {Parent::SpriteInheriting, 48, 20, "@50%", "@0%", true, 500, 50},
        // The same picture keeping its position to itself: plain numbers start from 0.
        {Parent::SpriteKeeping, 48, 20, "10", "10", true, 10, 10},
        {Parent::SpriteKeeping, 48, 20, "@10", "@10", true, 110, 60},
        {Parent::SpriteKeeping, 48, 20, "INRIGHT", "INBOTTOM", true, 352, 230},
        // Under a 400x300 window at (200, 150): its bounds when it passes its position on, else
        // the screen.
        {Parent::WindowInheriting, 48, 20, "INRIGHT", "INBOTTOM", true, 552, 430},
        {Parent::WindowInheriting, 48, 20, "5", "5", true, 205, 155},
        {Parent::WindowInheriting, 0, 0, "INRIGHT", "INBOTTOM", true, 200, 150},
        {Parent::WindowKeeping, 48, 20, "INRIGHT", "INBOTTOM", true, 752, 580},
        {Parent::WindowKeeping, 48, 20, "5", "5", true, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x + " / " + c.y + " parent " + std::to_string(static_cast<int>(c.parent)));
        const char* path = MakeParent(c.parent);
        // A node made this way has no sprite and no parsed position yet, so the case can decide
        // both.
        SceneNode* node = CreateNode(Key, path);
        ASSERT_NE(node, nullptr);
        if (c.ownW > 0) {
            node->Sprite = Blank(c.ownW, c.ownH);
            // The back pointer is set by hand because no creator runs here; CreateSpriteNode would
            // leave it pointing at the node as well.
            node->Sprite->Owner = node;
        }
        // The coordinates are compared for accepted text only, so the zeros in the refused rows
        // promise nothing about what the node holds after a failure.
        EXPECT_EQ(ParseNodePosition(c.x.c_str(), c.y.c_str(), node), c.ok ? 1 : 0);
        if (c.ok) {
            EXPECT_EQ(node->X, c.X);
            EXPECT_EQ(node->Y, c.Y);
        }
        // The wildcard clears parent and child together, so the next case can use the paths p and
        // c again.
        DeleteNodes("*", Key);
    }
}

// A child of a parent that passes its position on gets that position as its origin: 30 and 40
// here. Once Propagate is 0, a child made afterwards starts from 0, so its X is the plain 1.
TEST_F(CreationTest, OriginFollowsAParentThatPassesItsPositionOn) {
    ASSERT_EQ(CreateSpriteNode(Blank(100, 100), Args("p", "30", "40")), 1);
    ASSERT_EQ(CreateSpriteNode(Blank(10, 10), Args("p/a", "1", "2")), 1);
    EXPECT_EQ(Find("p/a")->OriginX, 30);
    EXPECT_EQ(Find("p/a")->OriginY, 40);
    Find("p")->Propagate = 0;
    ASSERT_EQ(CreateSpriteNode(Blank(10, 10), Args("p/b", "1", "2")), 1);
    EXPECT_EQ(Find("p/b")->OriginX, 0);
    EXPECT_EQ(Find("p/b")->X, 1);
    // A null node is refused with 0 and not dereferenced.
    EXPECT_EQ(ParseNodePosition("0", "0", nullptr), 0);
}

// The creator keeps the very sprite it was handed and makes no copy. Both the sprite and its
// picture then name the node as owner.
TEST_F(CreationTest, ASpriteNodeOwnsItsSpriteAndIsDrawnByRenderSprite) {
    Sprite* sprite = Blank(40, 30);
    ASSERT_EQ(CreateSpriteNode(sprite, Args("s", "15", "25", 9, "CreateColor(\"s\");", "scene")),
              1);
    SceneNode* node = Find("s");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Sprite, sprite);
    EXPECT_EQ(sprite->Owner, node);
    EXPECT_EQ(sprite->Picture->owner, node);
    EXPECT_EQ(sprite->X, 15);
    EXPECT_EQ(sprite->Y, 25);
    // The sprite points at the clip rectangle of the screen region itself, so the test compares
    // addresses and not values.
    EXPECT_EQ(sprite->Clip32, &ScreenRegion.ClipBytes32);
    EXPECT_EQ(node->ZOrder, 9);
    EXPECT_STREQ(node->CreatorStatement, "CreateColor(\"s\");");
    EXPECT_STREQ(node->ObjectFolder, "scene");
    EXPECT_EQ(node->NodeSlots.RenderSlot, RenderSprite);
    EXPECT_EQ(node->NodeSlots.ActivateHook, ActivateNode);
    EXPECT_EQ(node->NodeSlots.RequestHandler, SpriteRequestHandler);
    EXPECT_EQ(node->NodeSlots.MoveSlot, SlotIdle);
    // The sprite's projected corners sit at its position.
    EXPECT_EQ(sprite->Transform->ScreenX[0], 15);
    EXPECT_EQ(sprite->Transform->ScreenY[0], 25);
    EXPECT_FALSE(DirtyRectIsEmpty(Screen().dirty)) << "made while no frame runs: its area is dirty";
}

// The old node goes before the new one counts: one entry is left, and the picture width of 20
// tells that it is the second.
TEST_F(CreationTest, CreatingAtAnExistingPathReplacesTheNode) {
    ASSERT_EQ(CreateSpriteNode(Blank(10, 10), Args("s")), 1);
    ASSERT_EQ(CreateSpriteNode(Blank(20, 20), Args("s")), 1);
    EXPECT_EQ(CountNodes(), 1);
    EXPECT_EQ(Find("s")->Sprite->Picture->original_width, 20);
}

TEST_F(CreationTest, AFramePictureIsPlacedEightPixelsUpAndLeft) {
    Sprite* sprite = Blank(116, 66);
    // The format has to be set before the creator runs, because the shift is applied while the
    // node is placed: 100 - 8 = 92 and 50 - 8 = 42.
    sprite->Picture->format = ImageFormatFrame;
    ASSERT_EQ(CreateSpriteNode(sprite, Args("f", "100", "50")), 1);
    EXPECT_EQ(Find("f")->X, 92);
    EXPECT_EQ(sprite->X, 92);
    EXPECT_EQ(sprite->Y, 42);
}

// Shown is 1 even though nothing is drawn: both the render slot and the activate hook are idle, so
// the node merely keeps the image for others to use.
TEST_F(CreationTest, AnImageNodeHoldsItsImageUndrawn) {
    Image* image = CreateImage(8, 8, 0x123456, 255);
    ASSERT_EQ(LoadImageNode(image, Args("i")), 1);
    SceneNode* node = Find("i");
    EXPECT_EQ(node->Image, image);
    EXPECT_EQ(image->owner, node);
    EXPECT_EQ(node->Shown, 1);
    EXPECT_EQ(node->NodeSlots.RenderSlot, SlotIdle);
    EXPECT_EQ(node->NodeSlots.ActivateHook, SlotIdle);
}

// Without Propagate a group does not move its children; it serves as a name to put them under.
TEST_F(CreationTest, AGroupNodeShowsAndKeepsItsPositionToItself) {
    ASSERT_EQ(CreateNameNode("g", "CreateName(\"g\");", Key, "f"), 1);
    SceneNode* node = Find("g");
    EXPECT_EQ(node->Shown, 1);
    EXPECT_EQ(node->Propagate, 0);
    EXPECT_EQ(node->NodeSlots.RenderSlot, SlotIdle);
    EXPECT_STREQ(node->CreatorStatement, "CreateName(\"g\");");
}

TEST_F(CreationTest, AWindowClipsItsChildrenAndPassesOnOnlyWithTrue) {
    ASSERT_EQ(CreateWindowNode("true", "100", "80", Args("w", "50", "60", 3)), 1);
    SceneNode* window = Find("w");
    ASSERT_NE(window->ViewRegion, &ScreenRegion);
    EXPECT_EQ(window->ViewRegion->Owner, window);
    EXPECT_EQ(window->ViewRegion->Bounds.X, 50);
    EXPECT_EQ(window->ViewRegion->Clip.Width, 100);
    // The byte clip counts four bytes to a pixel, so a left edge of 50 becomes 200.
    EXPECT_EQ(window->ViewRegion->ClipBytes32.Left, 200);
    EXPECT_EQ(window->Propagate, 1);
    EXPECT_EQ(window->ZOrder, 3);
    ASSERT_EQ(CreateSpriteNode(Blank(10, 10), Args("w/s", "5", "5")), 1);
    // The child shares the window's clip by address, where a sprite directly on the screen points
    // at ScreenRegion.
    EXPECT_EQ(Find("w/s")->Sprite->Clip32, &window->ViewRegion->ClipBytes32);
    EXPECT_EQ(Find("w/s")->X, 55);

    // Anything but the whole word TRUE, in either case, still makes the window but keeps its
    // position to itself. A prefix, a longer word and empty text all count as false and are not
    // errors, so the child stays at 5 instead of 55.
    for (const char* word : {"FALSE", "TRUEX", "", "TRU"}) {
        SCOPED_TRACE(word);
        ASSERT_EQ(CreateWindowNode(word, "100", "80", Args("k", "50", "60")), 1);
        EXPECT_EQ(Find("k")->Propagate, 0);
        ASSERT_EQ(CreateSpriteNode(Blank(10, 10), Args("k/s", "5", "5")), 1);
        EXPECT_EQ(Find("k/s")->X, 5);
    }
}

// The camera's depth comes from its own text argument. The z of 55 in the arguments does not reach
// ZOrder, which is -1.
TEST_F(CreationTest, ACameraNodeProjectsTheNodesBelowIt) {
    ASSERT_EQ(CreateCameraNode("-300", Args("cam", "10", "20", 55)), 1);
    SceneNode* camera = Find("cam");
    ASSERT_NE(camera->CameraRecord, nullptr);
    const CameraRecord& record = *camera->CameraRecord;
    EXPECT_EQ(record.Owner, camera);
    EXPECT_EQ(record.BaseX, 10);
    EXPECT_EQ(record.Y, 20);
    EXPECT_EQ(record.BaseZ, -300);
    EXPECT_EQ(record.Z, -300);
    EXPECT_EQ(camera->ZOrder, -1);
    EXPECT_EQ(camera->Propagate, 0);
    EXPECT_EQ(camera->Shown, 1);
    ASSERT_EQ(CreateSpriteNode(Blank(10, 10), Args("cam/s", "5", "5", 40)), 1);
    SceneNode* child = Find("cam/s");
    EXPECT_EQ(child->CameraRecord, camera->CameraRecord);
    EXPECT_EQ(child->X, 5) << "a camera lends its children no position";
    // The order in the draw list adds the camera's depth to the child's own, 40 - 300 = -260,
    // while the transform keeps the plain 40.
    EXPECT_EQ(child->ZOrder, 40 - 300);
    EXPECT_EQ(child->Sprite->Transform->Depth, 40.0);
}

// The buffer covers the whole 800x600 screen whatever the size of the sprite: 3200 bytes a row and
// 1,920,000 in all.
TEST_F(CreationTest, AMaskNodeComposesItsMask) {
    ASSERT_EQ(CreateMaskNode("TRUE", Blank(20, 10, 0xFFFFFF), Args("m", "30", "40")), 1);
    SceneNode* node = Find("m");
    ASSERT_NE(node->MaskBuffer, nullptr);
    MaskBuffer& mask = *node->MaskBuffer;
    EXPECT_EQ(mask.Owner, node);
    EXPECT_EQ(mask.Sprite, node->Sprite);
    EXPECT_EQ(mask.ByteSize, 800 * 600 * 4);
    EXPECT_EQ(mask.Rows[599], mask.Pixels + 599 * 3200);
    // The row table has one entry more than there are rows, and that entry is null.
    EXPECT_EQ(mask.Rows[600], nullptr);
    EXPECT_EQ(node->NodeSlots.RenderSlot, RenderMask);
    EXPECT_EQ(node->NodeSlots.ActivateHook, SlotIdle);
    // Composed at once: white inside the sprite's area, zero outside it.
    EXPECT_EQ(mask.Rows[40][30 * 4], 0xFF);
    EXPECT_EQ(mask.Rows[49][49 * 4], 0xFF);
    EXPECT_EQ(mask.Rows[39][30 * 4], 0);
    EXPECT_EQ(mask.Rows[40][50 * 4], 0);
    ASSERT_EQ(CreateSpriteNode(Blank(4, 4), Args("m/s")), 1);
    // A node below the mask uses the same buffer by address, so there is one mask for the whole
    // branch.
    EXPECT_EQ(Find("m/s")->MaskBuffer, node->MaskBuffer);
}

// Every row must fail and leave the tree as it was; the objects handed over are freed (LSan
// reports any that are not).
TEST_F(CreationTest, FailedCreatorsLeaveNoNode) {
    // The text alone fills the size, leaving no room for the closing zero, so this is the shortest
    // length that must be refused. The statement and the folder below work the same way.
    const std::string long_path(NodeNameSize, 'a');
    const std::string long_statement(NodeStatementSize, 's');
    const std::string long_folder(NodeNameSize, 'f');
    // The block has no thread or event behind it, so a failing process creator has nothing to stop
    // here.
    ScriptBlock block{};
    block.Event = plat::kNoHandle;
    block.ProcessThread = plat::kNoHandle;
    struct Row {
        const char* what;
        // Each row is a closure, so its sprite or image is allocated only when the row runs and
        // under that row's trace.
        std::function<int()> create;
    } rows[] = {
        {"sprite: empty path", [] { return CreateSpriteNode(Blank(4, 4), Args("")); }},
        {"sprite: null path", [] { return CreateSpriteNode(Blank(4, 4), Args(nullptr)); }},
        {"sprite: no sprite", [] { return CreateSpriteNode(nullptr, Args("x")); }},
        {"sprite: unknown word", [] { return CreateSpriteNode(Blank(4, 4), Args("x", "LEFT")); }},
        {"sprite: bad y", [] { return CreateSpriteNode(Blank(4, 4), Args("x", "0", "@1x%")); }},
        {"sprite: missing parent", [] { return CreateSpriteNode(Blank(4, 4), Args("no/x")); }},
        {"sprite: named ROOT", [] { return CreateSpriteNode(Blank(4, 4), Args("ROOT")); }},
        {"sprite: path too long",
         [&] { return CreateSpriteNode(Blank(4, 4), Args(long_path.c_str())); }},
        {"sprite: statement too long",
         [&] {
             return CreateSpriteNode(Blank(4, 4), Args("x", "0", "0", 0, long_statement.c_str()));
         }},
        {"sprite: folder too long",
         [&] {
             // The statement is left empty so that the folder is the only thing wrong with this
             // row.
             return CreateSpriteNode(Blank(4, 4), Args("x", "0", "0", 0, "", long_folder.c_str()));
         }},
        {"image: empty path", [] { return LoadImageNode(CreateImage(4, 4, 0, 255), Args("")); }},
        {"image: no image", [] { return LoadImageNode(nullptr, Args("x")); }},
        {"group: empty path", [] { return CreateNameNode("", nullptr, Key, nullptr); }},
        {"group: named ROOT", [] { return CreateNameNode("ROOT", nullptr, Key, nullptr); }},
        {"group: unknown tree", [] { return CreateNameNode("x", nullptr, Key + 1, nullptr); }},
        {"window: width not an integer",
         [] { return CreateWindowNode("TRUE", "abc", "10", Args("x")); }},
        {"window: height not an integer",
         [] { return CreateWindowNode("TRUE", "10", "1.5", Args("x")); }},
        {"window: bad position",
         [] { return CreateWindowNode("TRUE", "10", "10", Args("x", "?")); }},
        {"camera: z not an integer", [] { return CreateCameraNode("100.5", Args("x")); }},
        {"camera: bad position", [] { return CreateCameraNode("1", Args("x", "0", "OUTLEFT")); }},
        {"mask: bad position",
         [] { return CreateMaskNode("TRUE", Blank(4, 4), Args("x", "NOWHERE")); }},
        {"mask: no sprite", [] { return CreateMaskNode("TRUE", nullptr, Args("x")); }},
        {"process: no block", [] { return CreateProcessNode(nullptr, Args("x")); }},
        {"process: bad position", [&] { return CreateProcessNode(&block, Args("x", "CENTERX")); }},
    };
    // A node that must survive: it sets the count to 1, so the loop notices a failure that leaves
    // a node behind as well as one that removes a bystander.
    ASSERT_EQ(CreateNameNode("keep", nullptr, Key, nullptr), 1);
    for (Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.create(), 0);
        // The count is what covers the rows with other paths, such as ROOT or no/x, since the
        // search below looks for x alone.
        EXPECT_EQ(CountNodes(), 1);
        EXPECT_EQ(Find("x"), nullptr);
        EXPECT_NE(Find("keep"), nullptr);
    }
}

// Creation at a taken path normally replaces the node. With Locked set the creator fails instead,
// and the old position and picture stay as they were.
TEST_F(CreationTest, ALockedNodeInTheWayStaysUntouched) {
    ASSERT_EQ(CreateSpriteNode(Blank(12, 12, 0x00FF00), Args("s", "3", "4")), 1);
    SceneNode* locked = Find("s");
    locked->Locked = 1;
    EXPECT_EQ(CreateSpriteNode(Blank(20, 20), Args("s")), 0);
    EXPECT_EQ(Find("s"), locked);
    EXPECT_EQ(locked->X, 3);
    EXPECT_EQ(locked->Sprite->Picture->original_width, 12);
    // Unlocked again so that the fixture does not meet a locked node when it removes the tree.
    locked->Locked = 0;
}

// Ends within about 5 ms of being asked to stop, which lets the deletion finish well before its
// time limit.
uint32_t EndingProcess(void*) {
    while (!plat::StopRequested())
        plat::SleepMs(5);
    return 0;
}

// The block is a local that the node points to, so the node has to be deleted inside the test body
// and not left to TearDown.
TEST_F(CreationTest, AProcessNodeStopsItsThreadWhenDeleted) {
    ScriptBlock block{};
    block.Event = plat::CreateEvent(1);
    // The thread is started before the node exists, because the creator expects a block that
    // already has its thread.
    block.ProcessThread = StartThread(EndingProcess, nullptr, 0);
    ASSERT_NE(block.ProcessThread, plat::kNoHandle);
    block.State = BlockProcessCreated;
    ASSERT_EQ(CreateProcessNode(&block, Args("proc", "10", "20", 4)), 1);
    SceneNode* node = Find("proc");
    ASSERT_NE(node->NodeProcess, nullptr);
    EXPECT_EQ(node->NodeProcess->Block, &block);
    EXPECT_EQ(node->NodeProcess->Owner, node);
    EXPECT_EQ(node->NodeSlots.RequestHandler, ProcessRequestHandler);
    EXPECT_EQ(node->NodeSlots.RenderSlot, SlotIdle);
    EXPECT_EQ(node->X, 10);
    EXPECT_EQ(node->ZOrder, 4);
    EXPECT_EQ(GetThreadState(block.ProcessThread, nullptr), ThreadRunning)
        << "resumed once the creator let go of the scene";
    // Copied first, because the deletion resets the handle in the block and the checks below still
    // need it.
    const plat::Handle thread = block.ProcessThread;
    LockScene();
    LockScene(); // deletion from deep inside the scene lock
    DeleteNodes("proc", Key);
    EXPECT_EQ(LockDepth(SceneLock), 2) << "the lock is taken again as often as it was held";
    UnlockScene();
    UnlockScene();
    EXPECT_EQ(block.State.load(), BlockDone);
    EXPECT_EQ(block.ProcessThread, plat::kNoHandle);
    EXPECT_FALSE(plat::IsThreadAlive(thread));
    EXPECT_EQ(GetThreadState(thread, nullptr), ThreadEnded);
    // The event was made by the test and is closed by it; the deletion is only checked to clear
    // the thread handle.
    plat::CloseHandle(block.Event);
}

// Atomic because the test thread sets it while the process thread reads it.
std::atomic<bool> g_let_go{false};

// Never looks at StopRequested, so only the flag above can end it.
uint32_t StubbornProcess(void*) {
    while (!g_let_go.load())
        plat::SleepMs(5);
    return 0;
}

// A thread cannot be killed: one that ignores the stop is waited for the limit, then left to run
// out on the thread list, which shutdown asks again.
TEST_F(CreationTest, AProcessThreadThatWillNotStopIsLeftDetached) {
    ScriptBlock block{};
    block.Event = plat::kNoHandle;
    block.ProcessThread = StartThread(StubbornProcess, nullptr, 0);
    ASSERT_NE(block.ProcessThread, plat::kNoHandle);
    ASSERT_EQ(CreateProcessNode(&block, Args("proc")), 1);
    const plat::Handle thread = block.ProcessThread;
    const uint32_t start = plat::TimeMs();
    DeleteNodes("proc", Key);
    const uint32_t waited = plat::TimeMs() - start;
    // Shows that the deletion really waited for the limit. The 50 ms of slack allow for coarse
    // timing.
    EXPECT_GE(waited, ProcessStopTimeoutMs - 50);
    EXPECT_EQ(Find("proc"), nullptr);
    EXPECT_EQ(block.State.load(), BlockDone);
    EXPECT_TRUE(plat::IsThreadAlive(thread));
    EXPECT_EQ(block.ProcessThread, thread) << "kept, so the block is not started twice";
    EXPECT_EQ(GetThreadState(thread, nullptr), ThreadRunning);
    // Set only after the checks above, which need the thread still running. The join then makes
    // sure it has ended before the test goes on.
    g_let_go = true;
    EXPECT_EQ(plat::JoinThread(thread, 5000), 1);
    // The deletion left the thread on the list, so the test takes the entry off once the thread
    // has been joined.
    ForgetThread(thread);
}

// A valid step function that the id map does not contain; the lambda captures nothing, so it
// converts to a plain function pointer.
NodeStepSlot OtherSlot = [](SceneNode*) { return 0; };

// The mapping is exact only for the ids in the table. Outside it the two directions differ: an
// unknown function or null becomes 0, yet 0 turns back into SlotIdle, whose own id is 0x1001.
TEST_F(CreationTest, SlotIdsMapBothWays) {
    const std::vector<std::pair<int32_t, NodeStepSlot>> table = {
        {0x1001, SlotIdle},     {0x1002, SlotPending},    {0x1003, SlotHidden},
        {0x1004, SlotFinished}, {0x2001, RenderSprite},   {0x2002, StepText},
        {0x2003, RenderMask},   {0x2004, RenderCube},     {0x3001, StepMove},
        {0x3002, StepFade},     {0x3003, StepZoom},       {0x3004, StepRotate},
        {0x3005, StepShake},    {0x3006, StepTransition}, {0x4001, ActivateNode},
        {0x6001, StepMovie},
    };
    for (const auto& [id, slot] : table) {
        SCOPED_TRACE(id);
        EXPECT_EQ(SlotToId(slot), id);
        EXPECT_EQ(IdToSlot(id), slot);
    }
    EXPECT_EQ(SlotToId(OtherSlot), 0);
    EXPECT_EQ(SlotToId(nullptr), 0);
    EXPECT_EQ(IdToSlot(0x5001), nullptr) << "a wait kind, no function";
    // 0x1005 and 0x2005 lie one past the last id of their groups, so they catch a range that
    // reaches too far.
    for (int32_t unknown : {0, 0x1005, 0x2005, -1, 0x7FFFFFFF})
        EXPECT_EQ(IdToSlot(unknown), SlotIdle) << unknown;
}

// The draw routine is a plain function and cannot capture a local, so it records here. The test
// empties the list before a draw whose calls it wants to see alone.
std::vector<int> g_drawn_opacities;

// Stands in for real drawing and reports whether anything was visible, which RenderSprite turns
// into the node's Shown field at the end of the test.
int RecordOpacity(Sprite* sprite, MaskBuffer*, TransitionChannel*, void*) {
    g_drawn_opacities.push_back(sprite->Opacity);
    return sprite->Opacity > 0 ? 1 : 0;
}

TEST_F(CreationTest, RenderSpriteDrawsOnlyActiveShownNodesAndTheirTrail) {
    ASSERT_EQ(CreateSpriteNode(Blank(10, 10), Args("s")), 1);
    SceneNode* node = Find("s");
    node->NodeSlots.DrawRoutine = RecordOpacity;
    node->Sprite->Opacity = 200;
    g_drawn_opacities.clear();
    EXPECT_EQ(RenderSprite(node), 0) << "not active";
    // Running the actions is what makes the node active; until then RenderSprite returns 0 without
    // calling the draw routine.
    SetActionsRunning(1);
    EXPECT_EQ(node->Active, 1);
    node->Hideable = 1;
    // A global of the engine, put back right after the check because the later draws need the node
    // visible.
    Core.TextHidden = 1;
    EXPECT_EQ(RenderSprite(node), 0) << "hideable while the message window is hidden";
    Core.TextHidden = 0;
    EXPECT_TRUE(g_drawn_opacities.empty());
    EXPECT_EQ(RenderSprite(node), 1);
    EXPECT_EQ(g_drawn_opacities, std::vector<int>{200});

    std::vector<SpriteTransform> copies(4);
    node->AfterimageTrail.TrailActive = 1;
    node->AfterimageTrail.CopyCount = 3;
    // In thousandths of the sprite's own opacity: 200 * 500 / 1000 = 100 for each copy.
    node->AfterimageTrail.CopyOpacity = 500;
    node->AfterimageTrail.CopyTransforms = copies.data();
    SpriteTransform* own = node->Sprite->Transform;
    g_drawn_opacities.clear();
    EXPECT_EQ(RenderSprite(node), 1);
    EXPECT_EQ(g_drawn_opacities, std::vector<int>{200}) << "no copies while none catches up";
    // One copy still catching up is enough for all three to be drawn, after the sprite itself.
    node->AfterimageTrail.TrailRunning[2] = 255;
    g_drawn_opacities.clear();
    EXPECT_EQ(RenderSprite(node), 1);
    EXPECT_EQ(g_drawn_opacities, (std::vector<int>{200, 100, 100, 100}));
    // The copies are drawn through the same sprite with changed values, so its opacity and
    // transform must be back in place afterwards.
    EXPECT_EQ(node->Sprite->Opacity, 200);
    EXPECT_EQ(node->Sprite->Transform, own);
    // The trail points into the local vector, while the node lives on until TearDown, so the
    // pointer is dropped before the vector goes.
    node->AfterimageTrail = AfterimageTrail{};

    node->Sprite->Opacity = 0;
    // Set to 1 beforehand so that the change to 0 can be seen. The return value is still 1: the
    // node was processed though nothing was visible.
    node->Shown = 1;
    EXPECT_EQ(RenderSprite(node), 1);
    EXPECT_EQ(node->Shown, 0) << "nothing drawn";
    // Engine-wide state, switched off again because the next test runs in the same engine.
    SetActionsRunning(0);
}

} // namespace
} // namespace q2
