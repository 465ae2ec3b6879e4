// One frame on the calling thread: stand-in sprite nodes composed into the back buffer, the
// draw-start search that skips what an opaque node hides, invalidation and window clips.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "scene_support.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/node_commands.h"

namespace q2 {
namespace {

// Builds small scenes out of blank sprites, runs the frame steps on them and checks the pixels,
// rectangles and node names that result. The engine and scene start once for the suite, while each
// test gets its own node tree under one key and its own back buffer. A typical test adds nodes,
// marks an area dirty and calls Frame, which updates and then draws under the scene lock; others
// sort the draw list by hand and call a single step, such as the draw-start search. The dirty
// rectangle and the draw list belong to the scene, so tests that loop over cases clear them
// between rounds.
constexpr int32_t Key = 3;
constexpr uint32_t Red = 0xFF0000, Green = 0x00FF00, Blue = 0x0000FF;

// Holds the names in the order their render slots ran, so one comparison checks both which nodes
// were drawn and in what order. SetUp empties it, because it outlives the single test.
std::vector<std::string> g_rendered;

// Stands in a node's render slot. It notes the name and then draws the sprite as usual, so pixel
// checks and order checks work on the same frame.
int RenderAndRecord(SceneNode* node) {
    g_rendered.push_back(node->Name);
    return test::DrawNodeSprite(node);
}

// gtest makes a new fixture object for each test, so buffer_ exists before SetUp runs, lasts
// beyond TearDown, and its counts of clears and presents concern one test.
class FrameTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(test::StartEngineForScene());
        ASSERT_EQ(StartScene(), 1);
    }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        test::UseInstantPacer();
        // The draw-start test sets this flag, and a failing ASSERT there would return before its
        // own reset.
        Core.TextHidden = 0;
        ASSERT_EQ(AddNodeTree(Key), 1);
        g_rendered.clear();
    }
    void TearDown() override {
        RemoveNodeTree(Key);
        SetFramePacer(nullptr);
    }
    // Failures are reported with EXPECT because gtest's ASSERT macros work only in functions that
    // return void. Width and height follow the position, so a node at x 50 with width 100 covers
    // columns 50 to 149.
    SceneNode* SpriteNode(const char* name, int32_t z, int32_t x, int32_t y, int32_t w, int32_t h,
                          uint32_t colour) {
        SceneNode* node = CreateNode(Key, name);
        EXPECT_NE(node, nullptr);
        node->ZOrder = z;
        EXPECT_NE(test::AttachBlankSprite(node, x, y, w, h, colour), nullptr);
        node->NodeSlots.RenderSlot = RenderAndRecord;
        return node;
    }
    // Updating comes first because it can make areas dirty itself, as a changed camera does, and
    // these are then drawn in the same frame. Both steps run under one hold of the scene lock.
    void Frame() {
        LockScene();
        UpdateAllNodes();
        DrawFrame();
        UnlockScene();
    }
    static void DirtyAll() { AddDirtyRect(0, 0, ScreenWidth, ScreenHeight); }
    // A small node behind a full-screen cover, both drawn by the sprite slot, the list sorted
    // and a corner of the cover dirty: the cover is then the draw start.
    SceneNode* BehindACover(SceneNode** cover) {
        SceneNode* back = SpriteNode("back", 0, 10, 10, 30, 30, Blue);
        *cover = SpriteNode("cover", 1, 0, 0, ScreenWidth, ScreenHeight, Red);
        back->NodeSlots.RenderSlot = RenderSprite;
        (*cover)->NodeSlots.RenderSlot = RenderSprite;
        SortDrawList();
        // Drops whatever building the nodes may have left dirty, so the 10 x 10 corner is the
        // whole rectangle. The back node spans 10 to 39 both ways and lies outside it, so its
        // area, once added, shows as a right and bottom edge of at least 40.
        ClearDirtyRect(Screen().dirty);
        AddDirtyRect(0, 0, 10, 10);
        return back;
    }
    test::BackBuffer buffer_;
};

TEST_F(FrameTest, TwoSpriteNodesComposeIntoTheBackBuffer) {
    SpriteNode("bg", 0, 0, 0, ScreenWidth, ScreenHeight, Red);
    SpriteNode("chip", 1, 50, 60, 100, 100, Green);
    DirtyAll();
    Frame();
    EXPECT_EQ(buffer_.At(10, 10), Red);
    EXPECT_EQ(buffer_.At(50, 60), Green);
    // The chip covers columns 50 to 149 and rows 60 to 159. This is its last pixel, and the next
    // one diagonally is background again.
    EXPECT_EQ(buffer_.At(149, 159), Green);
    EXPECT_EQ(buffer_.At(150, 160), Red);
    EXPECT_EQ(buffer_.At(799, 599), Red);
    EXPECT_EQ(buffer_.clears(), 0) << "the opaque background covers the dirty area";
    EXPECT_EQ(buffer_.presents(), 1);
    EXPECT_EQ(g_rendered, (std::vector<std::string>{"bg", "chip"}));
    // A frame that has drawn uses up the dirty rectangle; left as it was, the next frame would
    // draw the same area again.
    EXPECT_TRUE(DirtyRectIsEmpty(Screen().dirty));
}

TEST_F(FrameTest, ZOrderDecidesWhoIsDrawnOnTop) {
    // The upper node is created first, so creation order alone would put the blue one on top.
    // Frame sorts the list by ZOrder before it draws.
    SpriteNode("over", 2, 0, 0, 100, 100, Green);
    SpriteNode("under", 1, 0, 0, 100, 100, Blue);
    DirtyAll();
    Frame();
    EXPECT_EQ(buffer_.At(5, 5), Green);
    EXPECT_EQ(g_rendered, (std::vector<std::string>{"under", "over"}));
}

TEST_F(FrameTest, WithoutACoverTheBackBufferIsClearedFirst) {
    SpriteNode("chip", 0, 10, 10, 20, 20, Green);
    DirtyAll();
    Frame();
    // The chip hides 20 x 20 pixels of a dirty area as large as the screen, so no node covers it
    // and the rest would keep old pixels without a clear.
    EXPECT_EQ(buffer_.clears(), 1);
    EXPECT_EQ(buffer_.At(0, 0), 0u);
    EXPECT_EQ(buffer_.At(15, 15), Green);
}

TEST_F(FrameTest, NothingDirtyDrawsNothing) {
    SpriteNode("bg", 0, 0, 0, ScreenWidth, ScreenHeight, Red);
    // No area is marked dirty here, so the frame ends before any render slot runs and nothing is
    // presented.
    Frame();
    EXPECT_TRUE(g_rendered.empty());
    EXPECT_EQ(buffer_.presents(), 0);
}

TEST_F(FrameTest, AnEmptyListLeavesTheDirtyRectangle) {
    DirtyAll();
    Frame();
    // With no node to draw, the area is kept and not used up, so it is still due when a later
    // frame has something to show.
    EXPECT_FALSE(DirtyRectIsEmpty(Screen().dirty));
    EXPECT_EQ(buffer_.presents(), 0);
    EXPECT_EQ(DrawAllNow(), 0);
}

TEST_F(FrameTest, TheFrontMostOpaqueNodeSkipsTheNodesUnderIt) {
    SpriteNode("back", 0, 0, 0, ScreenWidth, ScreenHeight, Blue);
    SpriteNode("cover", 1, 0, 0, ScreenWidth, ScreenHeight, Red);
    SpriteNode("front", 2, 300, 300, 50, 50, Green);
    DirtyAll();
    Frame();
    // The search goes from the front to the back. The front node is opaque but covers only 50 x 50
    // pixels, so it goes on to the cover and stops there; the back node's slot is never called.
    EXPECT_EQ(g_rendered, (std::vector<std::string>{"cover", "front"}));
    EXPECT_EQ(buffer_.At(0, 0), Red);
    EXPECT_EQ(buffer_.At(310, 310), Green);
}

TEST_F(FrameTest, DrawingStartsAtTheFrontmostOpaqueNodeThatCoversTheScreen) {
    // Each row changes the frontmost of three full-screen nodes. If the change stops it from
    // hiding the screen, the search must settle on the cover just behind it; ending at the back
    // node would mean it had gone too far.
    struct Case {
        const char* what;
        void (*change)(SceneNode* front);
        const char* start; // the node drawing starts from
    } cases[] = {
        {"opaque", [](SceneNode*) {}, "front"},
        {"translucent", [](SceneNode* n) { n->Sprite->Opacity = 128; }, "cover"},
        {"additive", [](SceneNode* n) { SetBlendMode(n->Sprite, BlendAdd); }, "cover"},
        {"subtractive", [](SceneNode* n) { SetBlendMode(n->Sprite, BlendSub); }, "cover"},
        {"alpha picture", [](SceneNode* n) { n->Sprite->Picture->format |= ImageAlphaFlag; },
         "cover"},
        {"rule transition", [](SceneNode* n) { n->NodeSlots.DrawRoutine = DrawSpriteThroughRule; },
         "cover"},
        {"pending", [](SceneNode* n) { n->NodeSlots.RenderSlot = SlotPending; }, "cover"},
        {"hidden", [](SceneNode* n) { n->NodeSlots.RenderSlot = SlotHidden; }, "cover"},
        {"hideable while text is hidden",
         [](SceneNode* n) {
             // Both settings are needed to rule the node out: the row after this one sets Hideable
             // alone, and the front node remains the start.
             n->Hideable = 1;
             Core.TextHidden = 1;
         },
         "cover"},
        {"hideable while text is shown", [](SceneNode* n) { n->Hideable = 1; }, "front"},
        {"rotated",
         [](SceneNode* n) {
             // The angle is only stored by this assignment. ProjectSprite works out the sprite's
             // outline on the screen again, which the search needs to see the turn.
             n->Sprite->Transform->Angles[2] = 10;
             ProjectSprite(n->Sprite->Transform, nullptr, SpanTableRows, 0, 0);
         },
         "cover"},
        {"smaller than the screen",
         [](SceneNode* n) {
             // The sprite keeps its size but begins at column 1, so column 0 of the dirty screen
             // is left open. One uncovered column is enough to pass the node over.
             n->Sprite->X = 1;
             ProjectSprite(n->Sprite->Transform, nullptr, SpanTableRows, 1, 0);
         },
         "cover"},
    };
    for (const Case& c : cases) {
        SpriteNode("back", 0, 0, 0, ScreenWidth, ScreenHeight, Blue);
        SpriteNode("cover", 1, 0, 0, ScreenWidth, ScreenHeight, Red);
        SceneNode* front = SpriteNode("front", 2, 0, 0, ScreenWidth, ScreenHeight, Green);
        c.change(front);
        DirtyAll();
        // No frame runs in this test, so the list has to be sorted by hand before the search can
        // walk it.
        SortDrawList();
        // Starts at a value the search does not give here, so the 0 checked below must have been
        // written by it. It means that no clear is needed, since a covering node was found.
        int clear = -1;
        DrawListEntry* start = FindDrawStart(&clear);
        ASSERT_NE(start, nullptr) << c.what;
        EXPECT_STREQ(start->Node->Name, c.start) << c.what;
        EXPECT_EQ(clear, 0) << c.what;
        // The next row may need text to be shown: the row with Hideable alone comes right after
        // the one that hides text.
        Core.TextHidden = 0;
        ClearDirtyRect(Screen().dirty);
        // Empties the tree so that the next round can use the same three names.
        ASSERT_EQ(DeleteNodes("*", Key), 1);
    }
}

TEST_F(FrameTest, ASmallOpaqueNodeStartsTheDrawWhenItCoversTheDirtyArea) {
    SpriteNode("bg", 0, 0, 0, ScreenWidth, ScreenHeight, Red);
    SpriteNode("box", 1, 100, 100, 200, 200, Green);
    SortDrawList();
    // The dirty square spans 150 to 169 both ways, within the box's 100 to 299, so the box alone
    // hides it although it is far smaller than the screen.
    AddDirtyRect(150, 150, 20, 20);
    int clear = -1;
    EXPECT_STREQ(FindDrawStart(&clear)->Node->Name, "box");
    // There is one dirty rectangle and adding an area enlarges it, so without this clear it would
    // span both squares. The new one, 50 to 69, lies outside the box and the search falls through
    // to the background.
    ClearDirtyRect(Screen().dirty);
    AddDirtyRect(50, 50, 20, 20);
    EXPECT_STREQ(FindDrawStart(&clear)->Node->Name, "bg");
    ClearDirtyRect(Screen().dirty);
    AddDirtyRect(150, 150, 20, 20);
    Frame();
    EXPECT_EQ(g_rendered, (std::vector<std::string>{"box"}));
}

TEST_F(FrameTest, AFullWidthBandTrimsTheAreaOfTheNodesBehindIt) {
    SpriteNode("back", 0, 0, 0, ScreenWidth, ScreenHeight, Blue);
    SpriteNode("band", 1, 0, 0, ScreenWidth, 300, Red);
    SortDrawList();
    DirtyAll();
    int clear = -1;
    DrawListEntry* start = FindDrawStart(&clear);
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start->Node->Name, "back");
    EXPECT_EQ(clear, 0) << "the back node covers the rest";
    // The list runs from back to front, so the entry after the draw start is the band.
    SceneNode* band = start->Next->Node;
    EXPECT_EQ(band->TrimAbove, 300);
    EXPECT_EQ(band->TrimBelow, 0);
    // The band hides rows 0 to 299 over the full width, so the search takes them off the dirty
    // area and notes 300 on the band. The back node then has to cover only rows 300 to 599, which
    // it does.
    EXPECT_EQ(Screen().dirty.top, 300);
    // The search has cut the rectangle, so the whole screen is marked again before a real frame
    // makes its own search.
    DirtyAll();
    Frame();
    EXPECT_EQ(buffer_.At(5, 5), Red);
    EXPECT_EQ(buffer_.At(5, 299), Red);
    EXPECT_EQ(buffer_.At(5, 301), Blue);
    EXPECT_EQ(buffer_.At(799, 599), Blue);
}

TEST_F(FrameTest, InvalidationSkipsNodesBehindTheDrawStart) {
    SceneNode* front = SpriteNode("front", 2, 100, 120, 30, 40, Green);
    front->NodeSlots.RenderSlot = RenderSprite;
    // Something inside the cover at the screen origin is dirty already: the cover is then the
    // draw start.
    SceneNode* cover = nullptr;
    SceneNode* back = BehindACover(&cover);
    // A copy, not a reference: it must keep the corner as it was while invalidations change the
    // live rectangle.
    const DirtyRect before = Screen().dirty;
    InvalidateNode(back);
    EXPECT_EQ(Screen().dirty.left, before.left) << "hidden behind the cover";
    EXPECT_EQ(Screen().dirty.top, before.top);
    EXPECT_EQ(Screen().dirty.right, before.right);
    EXPECT_EQ(Screen().dirty.bottom, before.bottom);
    // This node lies in front of the cover, so its area has to be taken in.
    InvalidateNode(front);
    EXPECT_LE(Screen().dirty.left, 100);
    EXPECT_LE(Screen().dirty.top, 120);
    EXPECT_GE(Screen().dirty.bottom, before.bottom);
    ClearDirtyRect(Screen().dirty);
    AddDirtyRect(0, 0, 10, 10);
    front->NodeSlots.RenderSlot = SlotPending;
    InvalidateNode(front);
    EXPECT_EQ(Screen().dirty.left, before.left) << "an erased node adds nothing";
}

// The cover found for one invalidation is not trusted once it no longer hides the area: a
// cover that turns translucent, moves away or is deleted lets the nodes behind it add their
// areas again.
TEST_F(FrameTest, ANodeBehindAFormerCoverAddsItsAreaAgain) {
    struct Case {
        const char* what;
        void (*change)(SceneNode* cover);
    };
    const Case cases[] = {
        {"translucent", [](SceneNode* cover) { cover->Sprite->Opacity = 128; }},
        {"moved away",
         [](SceneNode* cover) {
             // At x 400 the cover leaves the left half of the screen open, where the back node
             // stands at columns 10 to 39.
             cover->Sprite->X = 400;
             ProjectSprite(cover->Sprite->Transform, nullptr, SpanTableRows, 400, 0);
         }},
        {"deleted", [](SceneNode*) { ASSERT_EQ(DeleteNodes("cover", Key), 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneNode* cover = nullptr;
        SceneNode* back = BehindACover(&cover);
        const DirtyRect before = Screen().dirty;
        // This first call finds the cover and has the chance to remember it. The second call,
        // after the change, must judge the cover anew.
        InvalidateNode(back);
        EXPECT_EQ(Screen().dirty.right, before.right) << "hidden behind the cover";
        EXPECT_EQ(Screen().dirty.bottom, before.bottom);
        // After the row that deletes the cover, this pointer is dead; the lines below use only the
        // back node.
        c.change(cover);
        InvalidateNode(back);
        EXPECT_GE(Screen().dirty.right, 40);
        EXPECT_GE(Screen().dirty.bottom, 40);
        ClearDirtyRect(Screen().dirty);
        ASSERT_EQ(DeleteNodes("*", Key), 1);
    }
}

TEST_F(FrameTest, DrawAllNowDrawsEveryNodeAndPresents) {
    SpriteNode("bg", 0, 0, 0, ScreenWidth, ScreenHeight, Red);
    SpriteNode("chip", 1, 0, 0, 10, 10, Green);
    EXPECT_EQ(AnyNodeVisible(), 1);
    // DrawAllNow is called with the scene lock already held, and without the update step that
    // Frame runs first.
    LockScene();
    DirtyAll();
    DrawAllNow();
    UnlockScene();
    EXPECT_EQ(buffer_.presents(), 1);
    EXPECT_EQ(buffer_.At(1, 1), Green);
    EXPECT_EQ(buffer_.At(20, 20), Red);
    EXPECT_TRUE(DirtyRectIsEmpty(Screen().dirty));
    // Both nodes still exist and keep their sprites; an opacity of 0 on each is enough for none to
    // count as visible.
    FindNodeByPath(FindTreeFirstNode(Key), "bg")->Sprite->Opacity = 0;
    FindNodeByPath(FindTreeFirstNode(Key), "chip")->Sprite->Opacity = 0;
    EXPECT_EQ(AnyNodeVisible(), 0);
}

int g_steps = 0;
int CountStep(SceneNode*) {
    ++g_steps;
    return 0;
}
int EffectDone(SceneNode*) {
    return 0;
}
// The returned value decides what happens to the slot: this one keeps the function in place for
// the next frame, while the 0 from EffectDone lets the frame put SlotIdle there.
int EffectWaits(SceneNode*) {
    return SlotResultEffectWaiting;
}

TEST_F(FrameTest, EveryStepSlotRunsOncePerFrame) {
    SceneNode* node = CreateNode(Key, "steps");
    ASSERT_NE(node, nullptr);
    NodeSlots& s = node->NodeSlots;
    // Eight slots share one counter, so a frame that runs each of them once ends at 8. The nodes
    // have no sprite, which shows that stepping does not depend on drawing.
    s.MovieSlot = s.FadeSlot = s.MoveSlot = s.ZoomSlot = s.RotateSlot = s.TransitionSlot =
        s.TextSlot = s.ShakeSlot = CountStep;
    node->EffectUpdate = EffectDone;
    SceneNode* waiting = CreateNode(Key, "waiting");
    waiting->EffectUpdate = EffectWaits;
    g_steps = 0;
    // Zero marks the clock as not yet set, so any other value afterwards was written by the frame.
    node->Clock = 0;
    Frame();
    EXPECT_EQ(g_steps, 8);
    EXPECT_EQ(node->EffectUpdate, SlotIdle) << "a finished effect goes idle";
    EXPECT_EQ(waiting->EffectUpdate, EffectWaits) << "a waiting effect keeps its slot";
    EXPECT_NE(node->Clock, 0u);
}

TEST_F(FrameTest, AMovedCameraReprojectsItsNodesOnce) {
    SceneNode* node = SpriteNode("seen", 0, 40, 40, 20, 20, Green);
    CameraRecord camera{};
    camera.Owner = nullptr;
    // The update step looks at this flag, projects the camera's nodes again and sets it back to 0,
    // so an unmoved camera costs no projection in later frames.
    camera.Changed = 1;
    node->CameraRecord = &camera;
    node->NodeSlots.RenderSlot = RenderSprite;
    Frame();
    EXPECT_EQ(camera.Changed, 0);
    // The node's area was made dirty, so the frame cleared it (and only it) before drawing.
    EXPECT_EQ(buffer_.At(45, 45), 0u);
    // The node spans 40 to 59 both ways. This pixel is outside it and keeps the colour the buffer
    // held before the frame.
    EXPECT_EQ(buffer_.At(200, 200), 0x123456u);
    // The camera is a local variable and the node lives until TearDown, so the link must go before
    // the function returns.
    node->CameraRecord = nullptr;
}

// Keeps the sprite's own destroy function, which the replacement below calls at its end so that
// the sprite is still freed.
SpriteDestroySlot g_plain_destroy = nullptr;
int g_nested_deletions = 0;

// A sprite whose end takes a further node with it, as freed objects may.
int DestroyAndDeleteVictim(Sprite** sprite) {
    ++g_nested_deletions;
    DeleteNodes("victim", Key);
    return g_plain_destroy(sprite);
}

TEST_F(FrameTest, ADisusedNodeIsDeletedOnceIdleEvenWhenItsObjectsDeleteMore) {
    SceneNode* busy = SpriteNode("busy", 0, 0, 0, 10, 10, Red);
    busy->Disused = 1;
    // This function never reports an end, so the slot does not go idle and the node may not be
    // deleted, disused or not.
    busy->NodeSlots.MoveSlot = EffectWaits; // still moving
    SceneNode* doomed = SpriteNode("doomed", 0, 20, 20, 10, 10, Green);
    doomed->Disused = 1;
    // Saved before the slot is overwritten. In the other order the replacement would save itself
    // and call itself without end.
    g_plain_destroy = doomed->Sprite->SpriteDestroy;
    doomed->Sprite->SpriteDestroy = DestroyAndDeleteVictim;
    // This node is not disused, so the frame has no reason of its own to delete it; its absence
    // later proves that the nested deletion ran.
    ASSERT_NE(CreateNode(Key, "victim"), nullptr);
    g_nested_deletions = 0;
    // Run the frame where a hang can be seen: a nested deletion waiting for the gate this very
    // frame closed would never end on its own.
    std::atomic<int> done{0};
    std::thread frame([this, &done] {
        Frame();
        done = 1;
    });
    for (int waited = 0; !done.load() && waited < 10000; waited += 10)
        plat::SleepMs(10);
    // Read before RequestQuit, which can let a stuck frame finish after all and would hide the
    // hang.
    const bool finished = done.load() != 0;
    if (!finished)
        RequestQuit(); // lets the stuck wait go
    // The join comes before the ASSERT, which may return from the test: destroying a thread that
    // is still joinable ends the program, and the thread uses a local variable.
    frame.join();
    ASSERT_TRUE(finished) << "the nested deletion waited for the frame's own gate";
    EXPECT_EQ(g_nested_deletions, 1);
    SceneNode* first = FindTreeFirstNode(Key);
    EXPECT_EQ(FindNodeByPath(first, "doomed"), nullptr);
    EXPECT_EQ(FindNodeByPath(first, "victim"), nullptr);
    EXPECT_EQ(FindNodeByPath(first, "busy"), busy) << "a node still moving stays";
    EXPECT_EQ(plat::IsSignalled(TreeChangeEvent()), 1) << "the gate is open after the frame";
}

TEST_F(FrameTest, WindowClipsAreCutToTheParentAndTheScreen) {
    SceneNode* outer = CreateNode(Key, "win");
    SceneNode* inner = CreateNode(Key, "win/sub");
    ASSERT_TRUE(outer && inner);
    ViewRegion outerRegion{}, innerRegion{};
    for (auto [node, region, w, h] :
         {std::tuple{outer, &outerRegion, 300, 200}, std::tuple{inner, &innerRegion, 400, 50}}) {
        region->Owner = node;
        region->Width = w;
        region->Height = h;
        InitSpriteTransform(w, h, &region->Transform);
        node->ViewRegion = region;
    }
    // The outer window spans columns -100 to 199 and rows 500 to 699. The screen leaves columns 0
    // to 199 and rows 500 to 599, so 200 x 100 pixels are visible.
    outer->X = -100;
    outer->Y = 500;
    inner->X = 100;
    inner->Y = 550;
    // One call on the outer window also brings the window inside it up to date, since the child's
    // clip depends on the parent's.
    UpdateWindowClip(outer);
    EXPECT_EQ(outerRegion.Bounds.X, -100);
    EXPECT_EQ(outerRegion.Visible.X, 0);
    EXPECT_EQ(outerRegion.Visible.Width, 200);
    EXPECT_EQ(outerRegion.Visible.Height, 100);
    EXPECT_EQ(outerRegion.Clip.Width, 200);
    // The byte clips are the pixel clip times the bytes per pixel: 200 columns give 800 bytes at
    // 32 bits and 600 at 24.
    EXPECT_EQ(outerRegion.ClipBytes32.Width, 800);
    EXPECT_EQ(outerRegion.ClipBytes24.Width, 600);
    // Positions are screen coordinates: the inner window stays at 100 although its parent starts
    // at -100. It would reach column 499, but the parent ends at 199, which leaves 100 columns.
    EXPECT_EQ(innerRegion.Visible.X, 100);
    EXPECT_EQ(innerRegion.Visible.Width, 100) << "cut at the outer window's right edge";
    EXPECT_EQ(innerRegion.Visible.Height, 50);
    EXPECT_EQ(innerRegion.ClipBytes32.Left, 400);
    // Both regions are locals, while the nodes are removed later in TearDown, so the nodes are
    // pointed back at the screen's region first.
    outer->ViewRegion = inner->ViewRegion = &ScreenRegion;
}

TEST_F(FrameTest, RepaintAllNodesDrawsEveryNodeWithoutPresenting) {
    SpriteNode("bg", 0, 0, 0, ScreenWidth, ScreenHeight, Red);
    SpriteNode("chip", 1, 0, 0, 10, 10, Green);
    SortDrawList();
    // No area was marked dirty and no frame ran: the repaint goes through the sorted list itself
    // and leaves presenting to its caller.
    EXPECT_EQ(RepaintAllNodes(), 1);
    EXPECT_EQ(g_rendered, (std::vector<std::string>{"bg", "chip"}));
    EXPECT_EQ(buffer_.presents(), 0);
    EXPECT_EQ(buffer_.At(1, 1), Green);
    EXPECT_EQ(buffer_.At(30, 30), Red);
}

TEST_F(FrameTest, ResettingTheClocksRestartsNodeAndTrailClocks) {
    SceneNode* plain = CreateNode(Key, "plain");
    SceneNode* trailed = CreateNode(Key, "trailed");
    ASSERT_TRUE(plain && trailed);
    plain->Clock = trailed->Clock = 0;
    // Only this node has a running trail, so only its trail clocks may follow the reset.
    trailed->AfterimageTrail.TrailActive = 1;
    plain->AfterimageTrail.MoveClock = 0;
    EXPECT_EQ(ResetNodeClocks(), 1);
    EXPECT_NE(plain->Clock, 0u);
    EXPECT_NE(trailed->Clock, 0u);
    // The trail clocks equal the node's clock exactly, so movement and trail count from the same
    // moment.
    EXPECT_EQ(trailed->AfterimageTrail.MoveClock, trailed->Clock);
    EXPECT_EQ(trailed->AfterimageTrail.ZoomClock, trailed->Clock);
    EXPECT_EQ(plain->AfterimageTrail.MoveClock, 0u) << "an inactive trail is left alone";
}

} // namespace
} // namespace q2
