// Scroll bars: the track and knob the creator makes, the step, page and jump moves with their
// single-precision page share, the drag and the track clicks, the request words, the keys of
// the input sweep (only once the bar took input) and the position query.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/input_events.h"
#include "node_input_support.h"
#include "scene_support.h"
#include "scenegraph/buttons.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_input.h"
#include "scenegraph/scrollbar.h"

namespace q2 {
namespace {

constexpr int32_t Key = 12;
constexpr int32_t KnobW = 20, KnobH = 10;

SceneNode* Find(const char* path) {
    return FindNodeByPath(FindTreeFirstNode(Key), path);
}

int Make(const char* path, int x1, int y1, int x2, int y2, int perMille,
         const char* orientation = "HORIZONTAL") {
    const NodeCreateArgs args{Key, path, "", "", 5, nullptr, nullptr};
    return CreateScrollbarNode(x1, y1, x2, y2, perMille, orientation,
                               CreateBlankSprite(KnobW, KnobH, 0x808080, 255), args);
}

ScrollbarRecord* Bar(const char* path) {
    SceneNode* node = Find(path);
    return node ? node->ScrollbarRecord : nullptr;
}

class ScrollbarTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override { ASSERT_EQ(AddNodeTree(Key), 1); }
    void TearDown() override { RemoveNodeTree(Key); }
};

TEST_F(ScrollbarTest, CreatorLaysTheTrackAndSitsTheKnobOnIt) {
    ASSERT_EQ(Make("s", 100, 500, 700, 500, 500), 1);
    SceneNode* node = Find("s");
    ScrollbarRecord* r = node->ScrollbarRecord;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Orientation, ScrollHorizontal);
    EXPECT_EQ(r->LastIndex, 599u); // 600 points, the end point not among them
    EXPECT_EQ(r->KnobIndex, 299u);
    EXPECT_EQ(r->TrackPoints[0].x, 100);
    EXPECT_EQ(r->TrackPoints[599].x, 699);
    EXPECT_EQ(r->TrackPoints[600].x, ScrollNoPoint);
    EXPECT_EQ(r->Knob, node->Sprite);
    EXPECT_EQ(r->Knob->X, 399);
    EXPECT_EQ(r->Knob->Y, 500);
    EXPECT_EQ(r->InputEnabled, 0);
    EXPECT_EQ(r->Dragging, 0);
    EXPECT_EQ(r->LastMouseX, -32768);
    EXPECT_EQ(node->ZOrder, 5);
    EXPECT_EQ(node->NodeSlots.RequestHandler, &ScrollbarRequestHandler);
    EXPECT_DOUBLE_EQ(ScrollbarPosition("s"), 299.0 / 599.0);
    // The ends of a track given right to left are sorted.
    ASSERT_EQ(Make("r", 700, 520, 100, 480, 0), 1);
    EXPECT_EQ(Bar("r")->TrackMinX, 100);
    EXPECT_EQ(Bar("r")->TrackMaxX, 700);
    EXPECT_EQ(Bar("r")->TrackMinY, 480);
    EXPECT_EQ(Bar("r")->TrackMaxY, 520);
}

TEST_F(ScrollbarTest, OrientationIsHorizontalOnlyForTheExactLongerWord) {
    const struct {
        const char* Word;
        int32_t Orientation;
    } rows[] = {{"HORIZONTAL", ScrollHorizontal}, {"HORIZON", ScrollHorizontal},
                {"HORIZ", ScrollVertical},        {"horizontal", ScrollVertical},
                {"VERTICAL", ScrollVertical},     {"", ScrollVertical}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Word);
        ASSERT_EQ(Make("o", 0, 0, 50, 0, 0, row.Word), 1);
        EXPECT_EQ(Bar("o")->Orientation, row.Orientation);
    }
}

TEST_F(ScrollbarTest, TracksAreKeptInsideTheBufferAndTheKnobOnTheTrack) {
    EXPECT_EQ(Make("zero", 300, 300, 300, 300, 500), 0);
    EXPECT_EQ(Find("zero"), nullptr);
    ASSERT_EQ(Make("long", 0, 0, 20000, 0, 1000), 1);
    EXPECT_EQ(Bar("long")->LastIndex, 15999u);
    EXPECT_EQ(Bar("long")->KnobIndex, 15999u);
    EXPECT_EQ(Bar("long")->Knob->X, 15999);
    ASSERT_EQ(Make("over", 0, 0, 100, 0, 2500), 1);
    EXPECT_EQ(Bar("over")->KnobIndex, 99u);
    ASSERT_EQ(Make("under", 0, 0, 100, 0, -400), 1);
    EXPECT_EQ(Bar("under")->KnobIndex, 0u);
    ASSERT_EQ(Make("one", 0, 0, 1, 0, 1000), 1);
    EXPECT_EQ(Bar("one")->LastIndex, 0u);
    EXPECT_EQ(ScrollbarPosition("one"), 0.0);
}

TEST_F(ScrollbarTest, PagesMoveByTheSinglePrecisionShare) {
    ASSERT_EQ(Make("s", 100, 500, 700, 500, 0), 1);
    ScrollbarRecord* r = Bar("s");
    EXPECT_EQ(ScrollPageForward(r), 0); // no input yet
    EXPECT_EQ(r->KnobIndex, 0u);
    r->InputEnabled = 1;
    EXPECT_EQ(ScrollPageForward(r), 1);
    EXPECT_EQ(r->KnobIndex, 29u); // 599 x 0.05 = 29.95
    EXPECT_EQ(r->Knob->X, 129);
    EXPECT_EQ(ScrollPageBack(r), 1);
    EXPECT_EQ(r->KnobIndex, 0u);
    EXPECT_EQ(ScrollPageBack(r), 0);

    ASSERT_EQ(Make("t", 0, 0, 21, 0, 0), 1); // last index 20: a page is 1.0000000149
    ScrollbarRecord* t = Bar("t");
    ASSERT_EQ(t->LastIndex, 20u);
    t->InputEnabled = 1;
    struct Row {
        int (*Move)(ScrollbarRecord*);
        uint32_t From, To;
        int Moved;
    };
    const Row rows[] = {
        {ScrollPageBack, 5, 3, 1},      {ScrollPageForward, 5, 6, 1},
        {ScrollPageForward, 20, 20, 0}, {ScrollPageForward, 19, 20, 1},
        {ScrollPageBack, 1, 0, 1},      {ScrollStepForward, 5, 6, 1},
        {ScrollStepForward, 20, 20, 0}, {ScrollStepBack, 5, 4, 1},
        {ScrollStepBack, 0, 0, 0},      {ScrollToEnd, 5, 20, 1},
        {ScrollToEnd, 20, 20, 0},       {ScrollToStart, 5, 0, 1},
        {ScrollToStart, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.From) + " -> " + std::to_string(row.To));
        t->KnobIndex = row.From;
        EXPECT_EQ(row.Move(t), row.Moved);
        EXPECT_EQ(t->KnobIndex, row.To);
        if (row.Moved) {
            EXPECT_EQ(t->Knob->X, static_cast<int32_t>(row.To));
        }
    }
}

TEST_F(ScrollbarTest, DraggingTheKnobFollowsTheCursorAndStopsAtTheEnds) {
    ASSERT_EQ(Make("s", 100, 500, 700, 500, 0), 1);
    ScrollbarRecord* r = Bar("s");
    // Not on the knob and not on the track's rows: nothing.
    EXPECT_EQ(ScrollDragAt(r, 1, 400, 560), 0);
    EXPECT_EQ(r->Dragging, 0);
    // Press on the knob (100..119, 500..509), then move along and beyond the ends.
    EXPECT_EQ(ScrollDragAt(r, 1, 105, 505), 1);
    EXPECT_EQ(r->Dragging, 1);
    EXPECT_EQ(r->KnobIndex, 4u);                // 5 / 620 x 599
    EXPECT_EQ(ScrollDragAt(r, 1, 410, 590), 1); // a drag ignores the rows
    EXPECT_EQ(r->KnobIndex, 299u);              // 310 / 620 x 599 = 299.5
    EXPECT_EQ(ScrollDragAt(r, 1, 2000, 505), 1);
    EXPECT_EQ(r->KnobIndex, 599u);
    EXPECT_EQ(r->Knob->X, 699);
    EXPECT_EQ(ScrollDragAt(r, 1, -50, 505), 1);
    EXPECT_EQ(r->KnobIndex, 0u);
    // Let go there: the drag ends; after it, the button up moves nothing.
    EXPECT_EQ(ScrollDragAt(r, 0, -50, 505), 1);
    EXPECT_EQ(r->Dragging, 0);
    EXPECT_EQ(r->KnobIndex, 0u);
    EXPECT_EQ(ScrollDragAt(r, 0, 400, 505), 0);
    EXPECT_EQ(r->KnobIndex, 0u);
    // A drag enables no key input.
    EXPECT_EQ(r->InputEnabled, 0);
}

TEST_F(ScrollbarTest, HoldingOnTheTrackPagesUntilTheKnobReachesTheCursor) {
    ASSERT_EQ(Make("s", 100, 500, 700, 500, 0), 1);
    ScrollbarRecord* r = Bar("s");
    // After the knob, at x 170: pages of 29 points until the knob is under the cursor.
    EXPECT_EQ(ScrollDragAt(r, 1, 170, 505), 1);
    EXPECT_EQ(r->InputEnabled, 1);
    EXPECT_EQ(r->KnobIndex, 29u); // knob 129..148
    EXPECT_EQ(ScrollDragAt(r, 1, 170, 505), 0);
    EXPECT_EQ(r->KnobIndex, 58u); // knob 158..177: reached, the drag takes over
    EXPECT_EQ(r->Dragging, 1);
    EXPECT_EQ(ScrollDragAt(r, 1, 170, 505), 1);
    EXPECT_EQ(r->KnobIndex, 67u); // 70 / 620 x 599 = 67.6
    EXPECT_EQ(ScrollDragAt(r, 0, 170, 505), 1);
    // Before the knob, beyond the track's start: nothing.
    EXPECT_EQ(ScrollDragAt(r, 1, 99, 505), 0);
    EXPECT_EQ(r->KnobIndex, 67u);
    // Before the knob on the track: one page back (67 - 29.95 = 37.05), still before it.
    EXPECT_EQ(ScrollDragAt(r, 1, 101, 505), 1);
    EXPECT_EQ(r->KnobIndex, 37u);
}

// A drag is seen only when the case that tests the bar looks, which can be after the pointer has
// gone on or the button is up again. The press that went down on the knob takes it wherever the
// pointer is by the first look, and the knob ends where the button was let go, held to the
// track's ends, whatever the looks saw in between; the release of a later press (its drag was
// never seen to end) moves nothing.
TEST_F(ScrollbarTest, AQuickDragEndsWhereTheButtonWasLetGo) {
    struct Look {
        int held;
        int32_t x;           // the pointer at the look
        int32_t pressOnKnob; // the last press went down on the knob
        int32_t releaseX;    // where it came up
        uint32_t press;      // its serial
        int result;
        uint32_t knob; // the knob's point after the look
    };
    struct Case {
        const char* what;
        std::vector<Look> looks;
    };
    // The bar from 100 to 700 with its knob (20 wide) on point 0: x maps to (x - 100) / 620 x 599.
    const Case cases[] = {
        {"the pointer off the knob by the first look, let go further on",
         {{1, 300, 1, 0, 1, 1, 193}, {1, 500, 1, 0, 1, 1, 386}, {0, 650, 1, 600, 1, 1, 483}}},
        {"let go before the first look",
         {{1, 640, 1, 620, 1, 1, 521}, {0, 640, 1, 620, 1, 1, 502}}},
        {"let go past the track's end", {{1, 300, 1, 0, 1, 1, 193}, {0, 300, 1, 900, 1, 1, 599}}},
        {"let go before the track's start", {{1, 300, 1, 0, 1, 1, 193}, {0, 300, 1, 20, 1, 1, 0}}},
        {"a later press let go elsewhere",
         {{1, 300, 1, 0, 1, 1, 193}, {0, 300, 0, 650, 2, 0, 193}}},
        {"a press and the pointer beside the track",
         {{1, 800, 0, 0, 1, 0, 0}, {0, 800, 0, 800, 1, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Make("s", 100, 500, 700, 500, 0), 1);
        ScrollbarRecord* r = Bar("s");
        int n = 0;
        for (const Look& look : c.looks) {
            SCOPED_TRACE(++n);
            const ScrollPointer p{look.held,     look.x, 505,       look.pressOnKnob,
                                  look.releaseX, 505,    look.press};
            EXPECT_EQ(ScrollDragAt(r, p), look.result);
            EXPECT_EQ(r->KnobIndex, look.knob);
        }
        EXPECT_EQ(r->Dragging, 0);
        ASSERT_EQ(DeleteNodes("s", Key), 1);
    }
}

TEST_F(ScrollbarTest, RequestWordsEnableTheBarAndMoveIt) {
    ASSERT_EQ(Make("s", 0, 0, 21, 0, 250), 1); // knob index 5
    SceneNode* node = Find("s");
    ScrollbarRecord* r = node->ScrollbarRecord;
    struct Row {
        const char* Word;
        uint32_t To;
        int Result;
    };
    for (const Row& row : {Row{"Increment", 6, 1}, Row{"Decrement", 5, 1}, Row{"Next", 6, 1},
                           Row{"Prev", 4, 1}, Row{"increment", 4, 0}, Row{"Increment now", 5, 1},
                           Row{"Prev\tpage", 3, 1}, Row{"Nextpage", 3, 0}}) {
        SCOPED_TRACE(row.Word);
        EXPECT_EQ(ScrollbarRequestHandler(node, row.Word), row.Result);
        EXPECT_EQ(r->KnobIndex, row.To);
        EXPECT_EQ(r->InputEnabled, 1);
    }
}

TEST_F(ScrollbarTest, KeysMoveTheKnobOnlyAfterTheBarTookInput) {
    ASSERT_EQ(Make("s", 0, 0, 101, 0, 500), 1); // last index 100, knob 50
    SceneNode* node = Find("s");
    ScrollbarRecord* r = node->ScrollbarRecord;
    NodeRequest test{};
    EXPECT_EQ(ButtonUpdate(node, &test), 0); // a button test serves the bar (not held)
    ASSERT_EQ(node->HoverInitialised, 1);
    EXPECT_EQ(test::SweepInput(InputDown), 0);
    EXPECT_EQ(test::SweepInput(InputPageDown), 0);
    EXPECT_EQ(r->KnobIndex, 50u);
    EXPECT_EQ(ScrollbarRequestHandler(node, "Increment"), 1);
    EXPECT_EQ(r->KnobIndex, 51u);
    struct Row {
        int32_t Code;
        uint32_t To;
        int Moved;
    };
    for (const Row& row : {Row{InputDown, 52, 1}, Row{InputWheelDown, 53, 1}, Row{InputUp, 52, 1},
                           Row{InputWheelUp, 51, 1}, Row{InputPageDown, 56, 1},
                           Row{InputPageUp, 50, 1}, Row{InputHome, 100, 1}, Row{InputHome, 100, 0},
                           Row{InputEnd, 0, 1}, Row{InputUp, 0, 0}, Row{InputEnter, 0, 0}}) {
        SCOPED_TRACE(row.Code);
        EXPECT_EQ(test::SweepInput(row.Code), row.Moved);
        EXPECT_EQ(r->KnobIndex, row.To);
    }
    EXPECT_EQ(ScrollbarPosition("s"), 0.0);
    ASSERT_EQ(test::SweepInput(InputHome), 1);
    EXPECT_EQ(ScrollbarPosition("s"), 1.0);
    EXPECT_EQ(ScrollbarPosition("missing"), 0.0);
}

} // namespace
} // namespace q2
