// The backlog's scroll bar: the statement that links a bar to the backlog node (and nothing
// else), the knob following the scroll operations, and the drag and track clicks that scroll the
// view, with fewer than, exactly and more than the view's 20 lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/heap.h"
#include "core/system_settings.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scrollbar.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/statement_dispatcher.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "text/backlog.h"
#include "text/backlog_node.h"
#include "text/backlog_record.h"

namespace q2 {
namespace {

struct BacklogDeleter {
    void operator()(Backlog* log) const { FreeBlock(log); }
};

// A vertical track from (700, 500) up to (700, 100): point i at y 500 - i, the last one (399) at
// y 101. The knob is 20 x 10, the picture of a colour node.
constexpr int32_t TrackX = 700;
constexpr int32_t TrackBottom = 500;
constexpr uint32_t TrackLast = 399;

class BacklogLink : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        owned_.reset(static_cast<Backlog*>(AllocBlock(sizeof(Backlog))));
        ASSERT_NE(owned_, nullptr);
        owned_->WritePosition = owned_->Codes;
        TheBacklog = owned_.get();
        folder_ = folderGuard_.Make("backlog-link");
        ASSERT_FALSE(folder_.empty());
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
        testsupport::WriteFile(folder_ + "/s.txt", "chapter main\n{\n}\n");
        context_ = LoadScriptContext("s.txt", "main", nullptr);
        ASSERT_NE(context_, nullptr);
        Run("CreateColor(\"k\", 0, 0, 0, 20, 10, #808080);");
        Run("CreateScrollbar(\"bar\", 10, 700, 500, 700, 100, 0, VERTICAL, \"k\");");
        Run("CreateBacklog(\"log\", 5);");
        ASSERT_NE(Bar(), nullptr);
        ASSERT_EQ(Bar()->LastIndex, TrackLast);
        ASSERT_EQ(TheBacklog->Visible, 1);
    }
    void TearDown() override {
        FreeContext(context_);
        Settings.CurrentPath[0] = 0;
        TheBacklog = nullptr;
    }
    void Run(const std::string& statement) {
        const char* cursor = statement.c_str();
        ASSERT_EQ(DispatchKeywordOnly(context_->EntryBlock, context_, &cursor), 1) << statement;
    }
    SceneNode* Node(const char* path) {
        return FindNodeByPath(FindTreeFirstNode(context_->Id), path);
    }
    ScrollbarRecord* Bar() {
        SceneNode* node = Node("bar");
        return node ? node->ScrollbarRecord : nullptr;
    }
    // A view of `lines` lines at the newest line, the knob on its first point, no drag going.
    void Restart(int32_t lines) {
        TheBacklog->LineCount = lines;
        TheBacklog->ScrollOffset = 0;
        TheBacklog->LastDragX = TheBacklog->LastDragY = -32768;
        TheBacklog->Changed = 0;
        Bar()->Dragging = 0;
        PlaceScrollbarKnobAt(Bar(), 0);
    }
    int32_t KnobY() { return Bar()->Knob->Y; }

    std::unique_ptr<Backlog, BacklogDeleter> owned_;
    std::string folder_;
    testsupport::TempFolder folderGuard_;
    ScriptContext* context_ = nullptr;
};

TEST_F(BacklogLink, SetScrollbarHandsTheBarToTheBacklog) {
    ScrollbarRecord* bar = Bar();
    Run("SetScrollbar(\"bar\", \"log\");");
    EXPECT_EQ(TheBacklog->LinkedScrollbar, bar);
    EXPECT_EQ(bar->InputEnabled, 1);
    EXPECT_EQ(bar->Drag, &DragBacklogScrollbar);

    // The bar's words and moves are now the backlog's scroll operations.
    Restart(30);
    TheBacklog->ScrollOffset = -3;
    EXPECT_EQ(ScrollbarRequestHandler(Node("bar"), "Increment"), 1);
    EXPECT_EQ(TheBacklog->ScrollOffset, -2);
    EXPECT_EQ(bar->StepBack(bar), 1);
    EXPECT_EQ(TheBacklog->ScrollOffset, -3);
    EXPECT_EQ(bar->ToEnd(bar), 1); // the oldest line
    EXPECT_EQ(TheBacklog->ScrollOffset, -10);
    EXPECT_EQ(bar->ToStart(bar), 1); // the newest
    EXPECT_EQ(TheBacklog->ScrollOffset, 0);
    EXPECT_EQ(bar->PageBack(bar), 1);
    EXPECT_EQ(TheBacklog->ScrollOffset, -10);
    EXPECT_EQ(bar->PageForward(bar), 1);
    EXPECT_EQ(TheBacklog->ScrollOffset, 0);
    EXPECT_EQ(bar->KnobIndex, 0u); // the backlog moves the knob's sprite only

    // Deleting the bar lets the backlog go of it: scrolling afterwards touches no knob.
    ASSERT_EQ(DeleteNodes("bar", context_->Id), 1);
    EXPECT_EQ(TheBacklog->LinkedScrollbar, nullptr);
    EXPECT_EQ(BacklogLineUp(), 1);
}

TEST_F(BacklogLink, DeletingTheKnobsPictureTakesTheBarAndItsLinkAway) {
    Run("SetScrollbar(\"bar\", \"log\");");
    ASSERT_NE(TheBacklog->LinkedScrollbar, nullptr);
    ASSERT_EQ(DeleteNodes("k", context_->Id), 1);
    EXPECT_EQ(Bar(), nullptr);
    EXPECT_EQ(Node("bar")->Sprite, nullptr);
    EXPECT_EQ(TheBacklog->LinkedScrollbar, nullptr);
    TheBacklog->LineCount = 30;
    EXPECT_EQ(BacklogLineUp(), 1);
}

TEST_F(BacklogLink, SetScrollbarLinksOnlyABarToTheBacklogNode) {
    const char* refused[] = {
        "SetScrollbar(\"bar\", \"k\");",       // the target is no backlog node
        "SetScrollbar(\"k\", \"log\");",       // the node is no scroll bar
        "SetScrollbar(\"bar\", \"missing\");", // no target
        "SetScrollbar(\"bar\", \"\");",        "SetScrollbar(\"\", \"log\");",
    };
    for (const char* statement : refused) {
        SCOPED_TRACE(statement);
        Run(statement);
        EXPECT_EQ(TheBacklog->LinkedScrollbar, nullptr);
        EXPECT_EQ(Bar()->InputEnabled, 0);
        EXPECT_EQ(Bar()->Drag, &ScrollDrag);
        EXPECT_EQ(Bar()->StepForward, &ScrollStepForward);
    }
    EXPECT_EQ(SetNodeScrollbar("bar", context_->Id, "log"), 1);
    EXPECT_EQ(SetNodeScrollbar("k", context_->Id, "log"), 0);
    EXPECT_EQ(SetNodeScrollbar("bar", context_->Id, "k"), 0);
}

TEST_F(BacklogLink, ScrollingMovesTheKnobToTheOffsetsPoint) {
    Run("SetScrollbar(\"bar\", \"log\");");
    struct Case {
        const char* what;
        int32_t lines;
        int (*scroll)();
        int result;
        int32_t offset;
        uint32_t point; // trunc(399 * -offset / (lines - 20)), 0 without a range
    };
    const Case cases[] = {
        {"one line up of ten", 30, BacklogLineUp, 1, -1, 39},
        {"a page up to the oldest", 30, BacklogPageUp, 1, -10, 399},
        {"the oldest of 23", 23, BacklogToOldest, 1, -3, 399},
        {"a page up of 60", 60, BacklogPageUp, 1, -20, 199},
        {"exactly twenty lines", 20, BacklogLineUp, 0, 0, 0},
        {"twenty lines, to the oldest", 20, BacklogToOldest, 1, 0, 0},
        {"fewer than twenty", 10, BacklogLineUp, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(c.lines);
        Bar()->Knob->Y = 250; // off every point the case expects
        EXPECT_EQ(c.scroll(), c.result);
        EXPECT_EQ(TheBacklog->ScrollOffset, c.offset);
        if (c.result) {
            EXPECT_EQ(KnobY(), TrackBottom - static_cast<int32_t>(c.point));
            EXPECT_EQ(Bar()->Knob->X, TrackX);
        } else {
            EXPECT_EQ(KnobY(), 250);
        }
        EXPECT_EQ(Bar()->KnobIndex, 0u);
    }
    // A line down from one line up goes back to the first point.
    Restart(30);
    ASSERT_EQ(BacklogLineUp(), 1);
    ASSERT_EQ(BacklogLineDown(), 1);
    EXPECT_EQ(KnobY(), TrackBottom);
}

TEST_F(BacklogLink, DraggingTheKnobSetsTheOffsetFromTheCursor) {
    Run("SetScrollbar(\"bar\", \"log\");");
    ScrollbarRecord* bar = Bar();
    // The track runs from y 100 (the oldest line) to 510, the bottom end plus the knob's height:
    // g = (y - 100) / 410, offset = trunc((1 - g) * (20 - lines)); the knob goes to point
    // 399 - trunc(399 * (lines + offset - 20) / (lines - 20)).
    struct Case {
        int32_t lines;
        int32_t y;
        int32_t offset;
        uint32_t point;
    };
    const Case cases[] = {
        {30, 305, -5, 200},  {30, 120, -9, 360}, {30, 50, -10, 399}, {30, 600, 0, 0},
        {40, 305, -10, 200}, {20, 305, 0, 0},    {20, 50, 0, 0},     {10, 305, 5, 200},
        {10, 50, 10, 399},   {10, 600, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, cursor y " << c.y);
        Restart(c.lines);
        // The press on the knob is remembered, the next point starts the drag, then the cursor
        // goes to the case's place.
        EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 705, 505), 1);
        EXPECT_EQ(TheBacklog->LastDragY, 505);
        EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 705, 503), 1);
        EXPECT_EQ(bar->Dragging, 1);
        TheBacklog->Changed = 0;
        EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 705, c.y), 1);
        EXPECT_EQ(TheBacklog->ScrollOffset, c.offset);
        EXPECT_EQ(KnobY(), TrackBottom - static_cast<int32_t>(c.point));
        EXPECT_EQ(TheBacklog->Changed, 1);
        // Letting go there ends the drag and leaves the view where it is.
        EXPECT_EQ(DragBacklogScrollbarAt(bar, 0, 705, c.y), 1);
        EXPECT_EQ(bar->Dragging, 0);
        EXPECT_EQ(TheBacklog->ScrollOffset, c.offset);
    }
}

// The case that tests the bar may look only once the pointer has left the knob, or once the
// button is up again: the press on the knob takes it all the same, and the view ends where the
// button was let go (the place of 120 gives the offset -9 of 30 lines, the knob on point 360);
// the release of a later press moves nothing.
TEST_F(BacklogLink, AQuickDragEndsTheViewWhereTheButtonWasLetGo) {
    Run("SetScrollbar(\"bar\", \"log\");");
    ScrollbarRecord* bar = Bar();
    struct Case {
        const char* what;
        uint32_t presses; // the last press at the look after the button went up
        int result;
        int32_t offset;
        uint32_t point;
    };
    const Case cases[] = {
        {"its own press let go", 1, 1, -9, 360},
        {"a later press let go", 2, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart(30);
        // Pressed on the knob (700..719, 500..509); the first look finds the pointer at 305.
        EXPECT_EQ(DragBacklogScrollbarAt(bar, ScrollPointer{1, 705, 305, 1, 0, 0, 1}), 1);
        EXPECT_EQ(bar->Dragging, 1);
        EXPECT_EQ(TheBacklog->ScrollOffset, 0);
        EXPECT_EQ(DragBacklogScrollbarAt(bar, ScrollPointer{0, 705, 305, 1, 705, 120, c.presses}),
                  c.result);
        EXPECT_EQ(bar->Dragging, 0);
        EXPECT_EQ(TheBacklog->ScrollOffset, c.offset);
        EXPECT_EQ(KnobY(), TrackBottom - static_cast<int32_t>(c.point));
    }
}

TEST_F(BacklogLink, AHorizontalBarFollowsTheCursorsX) {
    // From (400, 560) left to (100, 560): point i at x 400 - i, the last one 299; along x the
    // track ends at 400 itself: g = (x - 100) / 300.
    Run("CreateScrollbar(\"hbar\", 10, 400, 560, 100, 560, 0, HORIZONTAL, \"k\");");
    Run("SetScrollbar(\"hbar\", \"log\");");
    ScrollbarRecord* bar = Node("hbar")->ScrollbarRecord;
    ASSERT_EQ(bar->LastIndex, 299u);
    const struct {
        int32_t x;
        int32_t offset;
        int32_t knobX;
    } cases[] = {{250, -5, 250}, {140, -8, 160}, {100, -10, 101}, {400, 0, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        Restart(30);
        bar->Dragging = 0;
        PlaceScrollbarKnobAt(bar, 0);
        EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 405, 565), 1);
        EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 403, 565), 1);
        EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, c.x, 565), 1);
        EXPECT_EQ(TheBacklog->ScrollOffset, c.offset);
        EXPECT_EQ(bar->Knob->X, c.knobX);
        EXPECT_EQ(bar->Knob->Y, 560);
    }
}

// A knob that moves away from the rows' area leaves nothing behind: the place it left is redrawn.
TEST_F(BacklogLink, AMovedKnobRedrawsThePlaceItLeft) {
    // From (780, 570) left to (500, 570): point i at x 780 - i, right of the rows' area
    // (x 60 to 489), so only the knob's own marks reach its old box at x 780 to 800.
    Run("CreateScrollbar(\"hbar\", 10, 780, 570, 500, 570, 0, HORIZONTAL, \"k\");");
    Run("SetScrollbar(\"hbar\", \"log\");");
    ScrollbarRecord* bar = Node("hbar")->ScrollbarRecord;
    ASSERT_EQ(bar->LastIndex, 279u);
    Restart(30);
    PlaceScrollbarKnobAt(bar, 0);
    ASSERT_EQ(bar->Knob->X, 780);
    DirtyRect& dirty = Screen().dirty;
    ClearDirtyRect(dirty);
    ASSERT_EQ(BacklogLineUp(), 1);
    EXPECT_EQ(bar->Knob->X, 780 - 27); // trunc(279 * 1 / 10)
    ASSERT_EQ(dirty.empty, 0);
    EXPECT_GE(dirty.right, 800);
    EXPECT_LE(dirty.top, 570);
    EXPECT_GE(dirty.bottom, 580);
    ClearDirtyRect(dirty);
}

TEST_F(BacklogLink, APressOnTheTrackPagesTheView) {
    Run("SetScrollbar(\"bar\", \"log\");");
    ScrollbarRecord* bar = Bar();
    // 70 lines: a page up moves the knob by 20 of the 50 lines' range, to point 159 (y 341).
    Restart(70);
    EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 705, 200), 1);
    EXPECT_EQ(TheBacklog->ScrollOffset, -20);
    EXPECT_EQ(KnobY(), TrackBottom - 159);
    EXPECT_EQ(bar->Dragging, 0);
    // The next page reaches past the cursor: the drag takes over.
    EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 705, 200), 0);
    EXPECT_EQ(TheBacklog->ScrollOffset, -40);
    EXPECT_EQ(bar->Dragging, 1);
    // Off the track nothing happens, and nothing while the backlog is hidden.
    Restart(70);
    EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 400, 200), 0);
    EXPECT_EQ(TheBacklog->ScrollOffset, 0);
    TheBacklog->Visible = 0;
    EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, 705, 505), 0);
    EXPECT_EQ(TheBacklog->LastDragX, -32768);
}

// Twenty-five lines: every way to the oldest line shows it in the first row, with the knob on the
// track's oldest end, the top, whichever way the track's points were given; the newest line
// puts it back on the bottom. The newest line is ended, or still open as a message's last line
// is until the next one starts.
TEST_F(BacklogLink, TwentyFiveLinesScrollToTheOldestWithTheKnobOnTop) {
    // A second bar whose points run from the top down: point i at y 100 + i.
    Run("CreateScrollbar(\"down\", 10, 720, 100, 720, 500, 1000, VERTICAL, \"k\");");
    struct Way {
        const char* what;
        std::function<void(ScrollbarRecord*)> go;
    };
    const Way ways[] = {
        {"to the oldest", [](ScrollbarRecord* bar) { EXPECT_EQ(bar->ToEnd(bar), 1); }},
        {"line by line",
         [](ScrollbarRecord* bar) {
             int steps = 0;
             while (bar->StepBack(bar) == 1 && steps < 100)
                 ++steps;
             EXPECT_EQ(steps, 5) << "25 lines, 20 rows";
         }},
        {"a page up", [](ScrollbarRecord* bar) { EXPECT_EQ(bar->PageBack(bar), 1); }},
        {"the knob dragged to the top",
         [](ScrollbarRecord* bar) {
             const int32_t x = bar->Knob->X + 5, y = bar->Knob->Y + 5;
             EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, x, y), 1);
             EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, x, y - 2), 1);
             EXPECT_EQ(DragBacklogScrollbarAt(bar, 1, x, 50), 1);
             EXPECT_EQ(DragBacklogScrollbarAt(bar, 0, x, 50), 1);
         }},
    };
    for (const char* name : {"bar", "down"}) {
        ScrollbarRecord* bar = Node(name)->ScrollbarRecord;
        ASSERT_NE(bar, nullptr);
        const int32_t top = std::min(bar->TrackPoints[0].y, bar->TrackPoints[bar->LastIndex].y);
        const int32_t bottom = std::max(bar->TrackPoints[0].y, bar->TrackPoints[bar->LastIndex].y);
        ASSERT_EQ(SetNodeScrollbar(name, context_->Id, "log"), 1);
        for (bool open : {false, true}) {
            for (const Way& way : ways) {
                SCOPED_TRACE(testing::Message()
                             << name << ", " << way.what << (open ? ", the newest line open" : ""));
                // Line i is i + 1 letters 'a' + i, ended by a line end; the open one has none.
                Backlog* log = TheBacklog;
                log->WritePosition = log->Codes;
                for (int i = 0; i < 25; ++i) {
                    for (int k = 0; k <= i % 4; ++k)
                        *log->WritePosition++ = static_cast<BacklogCode>('a' + i);
                    if (!open || i < 24)
                        *log->WritePosition++ = 10;
                }
                Restart(open ? 24 : 25);
                PlaceScrollbarKnobAt(bar, 0);
                way.go(bar);
                EXPECT_EQ(TheBacklog->ScrollOffset, -5);
                size_t first = 99, last = 0;
                ASSERT_EQ(FindBacklogView(TheBacklog, &first, &last), 1);
                EXPECT_EQ(first, 0u) << "the oldest line is not the first row";
                EXPECT_EQ(TheBacklog->Codes[last], 't') << "the 20th line does not end the view";
                EXPECT_EQ(bar->Knob->Y, top);
                EXPECT_EQ(bar->Knob->X, bar->TrackPoints[0].x);
                // Back to the newest line: the knob on the bottom.
                EXPECT_EQ(bar->ToStart(bar), 1);
                EXPECT_EQ(bar->Knob->Y, bottom);
                ASSERT_EQ(FindBacklogView(TheBacklog, &first, &last), 1);
                EXPECT_EQ(TheBacklog->Codes[first], 'f') << "the sixth line is not the first row";
            }
        }
    }
}

} // namespace
} // namespace q2
