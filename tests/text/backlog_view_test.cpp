// The backlog's 20-row view: which codes it shows for a scroll offset, the scroll operations and
// the scroll bar knob's point.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/window_procs.h"
#include "graphics/screen.h"
#include "scripting/script_variable.h"
#include "text/backlog.h"
#include "text/backlog_record.h"

using namespace q2;

namespace {

// Pairs FreeBlock with the AllocBlock in SetUp, also when reset() swaps one record for the next.
struct BacklogDeleter {
    void operator()(Backlog* log) const { FreeBlock(log); }
};

class BacklogView : public testing::Test {
  protected:
    // Also called by a test body to get an empty record for each case. AllocBlock runs before
    // reset() frees the old block, and TheBacklog must then be pointed at the new one, as it would
    // otherwise refer to freed memory.
    void SetUp() override {
        owned_.reset(static_cast<Backlog*>(AllocBlock(sizeof(Backlog))));
        ASSERT_NE(owned_, nullptr);
        owned_->WritePosition = owned_->Codes;
        TheBacklog = owned_.get();
    }
    void TearDown() override { TheBacklog = nullptr; }

    // `lines` lines of 1 to 5 characters, each ended by a line end, optionally each opened by a
    // voice block whose fields hold break codes. Records where each line starts and ends.
    void Fill(int lines, bool voices) {
        Backlog* log = owned_.get();
        for (int i = 0; i < lines; ++i) {
            // The 10 and 13 inside the block are field values. A search that did not step over the
            // block as a whole would take them for line ends and count too many lines.
            if (voices)
                for (uint16_t c : {16, 17, 10, 17, 13, 16})
                    *log->WritePosition++ = c;
            starts_.push_back(BacklogCodeCount(log));
            for (int k = 0; k <= i % 5; ++k)
                *log->WritePosition++ = static_cast<uint16_t>('a' + i % 26);
            breaks_.push_back(BacklogCodeCount(log));
            *log->WritePosition++ = 10;
        }
        // Counts ended lines only; codes a test appends afterwards without a line end are not
        // included.
        log->LineCount = lines;
    }

    std::unique_ptr<Backlog, BacklogDeleter> owned_;
    std::vector<size_t> starts_; // index of each line's first character
    std::vector<size_t> breaks_; // index of each line's line end
};

TEST_F(BacklogView, ShowsTwentyLinesFromTheScrollOffset) {
    struct Case {
        const char* what;
        int lines;
        int32_t offset;
        int firstLine;      // the view starts at this line's first character
        int lastLine;       // and ends on this line
        bool endsWithBreak; // at its line end, else at its last character
    };
    const Case cases[] = {
        {"fewer than 20 lines, newest", 5, 0, 0, 4, false},
        {"fewer than 20 lines, one up", 5, -1, 0, 4, false},
        {"fewer than 20 lines, offset left above 0 by a drag", 5, 15, 0, 4, false},
        {"exactly 20 lines, newest", 20, 0, 0, 19, false},
        {"exactly 20 lines, one up shows the same lines", 20, -1, 0, 19, false},
        {"21 lines, newest", 21, 0, 1, 20, false},
        {"30 lines, newest", 30, 0, 10, 29, false},
        {"30 lines, one up", 30, -1, 9, 28, true},
        {"30 lines, oldest", 30, -10, 0, 19, false},
        {"30 lines, one below the oldest", 30, -9, 1, 20, true},
    };
    for (bool voices : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (voices ? " (voice blocks)" : ""));
            // Each case needs an empty buffer, and the recorded indexes must be emptied with it,
            // or the checks would read the positions of the case before.
            SetUp();
            starts_.clear();
            breaks_.clear();
            Fill(c.lines, voices);
            TheBacklog->ScrollOffset = c.offset;
            // Starting at 99 keeps an untouched first from passing for the 0 expected of views
            // that begin at the oldest line.
            size_t first = 99, last = 99;
            ASSERT_EQ(FindBacklogView(TheBacklog, &first, &last), 1);
            // With voice blocks a line's codes begin at its block.
            const size_t lineStart = c.firstLine == 0 ? 0 : breaks_[c.firstLine - 1] + 1;
            // The view has to include the voice block in front of its first line, so with voices
            // the expected start is the code after the previous line end, not the first letter.
            EXPECT_EQ(first, voices ? lineStart : starts_[c.firstLine]);
            // One before the line end is always a letter, because Fill gives each line at least
            // one.
            EXPECT_EQ(last, c.endsWithBreak ? breaks_[c.lastLine] : breaks_[c.lastLine] - 1);
        }
    }
}

TEST_F(BacklogView, AnOpenLastLineIsShownToItsLastCharacter) {
    Fill(25, false);
    *TheBacklog->WritePosition++ = 'x';
    *TheBacklog->WritePosition++ = 'y';
    size_t first = 0, last = 0;
    ASSERT_EQ(FindBacklogView(TheBacklog, &first, &last), 1);
    EXPECT_EQ(first, starts_[6]); // the open line is the 20th row
    EXPECT_EQ(last, breaks_[24] + 2);
}

TEST_F(BacklogView, AnEmptyBufferHasNoView) {
    size_t first = 0, last = 0;
    EXPECT_EQ(FindBacklogView(TheBacklog, &first, &last), 0);
    EXPECT_EQ(FindBacklogView(nullptr, &first, &last), 0);
}

TEST_F(BacklogView, ScrollOperationsMoveTheOffsetWithinItsBounds) {
    using Op = int (*)();
    struct Case {
        const char* what;
        Op op;
        int32_t lines;
        int32_t offset;
        // 0 covers both an operation that closes the screen and one that does nothing;
        // visibleAfter tells the two apart.
        int result;
        int32_t offsetAfter;
        // Starts at 50 in each case. Only a single-line step that changes the offset shifts it, by
        // 12: to 62 going down and to 38 going up.
        int32_t rowTop;
        int visibleAfter;
    };
    // The offset runs from 20 - lines at the oldest up to 0 at the newest, and a page is 20 lines.
    // With 50 lines the oldest is -30, so a page up from -20 would reach -40 and stops at -30, and
    // a page down from -15 would reach 5 and stops at 0. Fewer than 20 lines still report 1 with
    // the offset at 0, while a line up with exactly 20 reports 0.
    const Case cases[] = {
        {"line down at the newest closes", BacklogLineDown, 30, 0, 0, 0, 50, 0},
        {"line down", BacklogLineDown, 30, -5, 1, -4, 62, 1},
        {"line up", BacklogLineUp, 30, 0, 1, -1, 38, 1},
        {"line up at the oldest", BacklogLineUp, 30, -10, 0, -10, 50, 1},
        {"line up with fewer than 20 lines stays at 0", BacklogLineUp, 10, 0, 1, 0, 50, 1},
        {"line up with exactly 20 lines does nothing", BacklogLineUp, 20, 0, 0, 0, 50, 1},
        {"page down", BacklogPageDown, 50, -25, 1, -5, 50, 1},
        {"page down to the newest", BacklogPageDown, 50, -15, 1, 0, 50, 1},
        {"page down at the newest closes", BacklogPageDown, 50, 0, 0, 0, 50, 0},
        {"page up", BacklogPageUp, 50, 0, 1, -20, 50, 1},
        {"page up stops at the oldest", BacklogPageUp, 50, -20, 1, -30, 50, 1},
        {"page up with fewer than 20 lines stays at 0", BacklogPageUp, 10, 0, 1, 0, 50, 1},
        {"to newest", BacklogToNewest, 50, -7, 1, 0, 50, 1},
        {"to newest at the newest closes", BacklogToNewest, 50, 0, 0, 0, 50, 0},
        {"to oldest", BacklogToOldest, 50, 0, 1, -30, 50, 1},
        {"to oldest with fewer than 20 lines", BacklogToOldest, 10, 0, 1, 0, 50, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one record, so each field the operations may alter is set again here.
        TheBacklog->Visible = 1;
        TheBacklog->Changed = 0;
        TheBacklog->LineCount = c.lines;
        TheBacklog->ScrollOffset = c.offset;
        TheBacklog->RowTop = 50;
        // A mark left in one row shows whether the operation cleared the rows' voice flags, which
        // it does only when it reports 1.
        TheBacklog->RowHasVoice[2] = 1;
        ASSERT_EQ(SetNumberVariable("$SYSTEM_backlog_enable", 1), 1);
        EXPECT_EQ(c.op(), c.result);
        EXPECT_EQ(TheBacklog->ScrollOffset, c.offsetAfter);
        EXPECT_EQ(TheBacklog->RowTop, c.rowTop);
        EXPECT_EQ(TheBacklog->Visible, c.visibleAfter);
        double enable = -1;
        ASSERT_EQ(GetVariableNumber("$SYSTEM_backlog_enable", &enable), 1);
        EXPECT_EQ(enable, c.visibleAfter ? 1 : 0);
        // Closing the screen does not set Changed either; the flag follows the result in each
        // case.
        EXPECT_EQ(TheBacklog->Changed, c.result);
        EXPECT_EQ(TheBacklog->RowHasVoice[2], c.result ? 0 : 1);
    }
}

// Visible is left as the new record has it, which must be hidden. The offset -5 of 50 lines lies
// between the bounds, so each of these operations would move it if the backlog were shown.
TEST_F(BacklogView, ScrollOperationsDoNothingWhileHidden) {
    TheBacklog->LineCount = 50;
    TheBacklog->ScrollOffset = -5;
    for (auto op : {BacklogLineDown, BacklogLineUp, BacklogPageDown, BacklogPageUp, BacklogToNewest,
                    BacklogToOldest}) {
        EXPECT_EQ(op(), 0);
        EXPECT_EQ(TheBacklog->ScrollOffset, -5);
        EXPECT_EQ(TheBacklog->Changed, 0);
    }
}

TEST_F(BacklogView, ShowAndHideResetTheView) {
    TheBacklog->ScrollOffset = -4;
    TheBacklog->RowTop = 62;
    TheBacklog->RowIconState[5] = 2;
    EXPECT_EQ(IsBacklogVisible(), 0);
    ASSERT_EQ(ShowBacklog(), 1);
    EXPECT_EQ(ShowBacklog(), 0); // already shown
    EXPECT_EQ(IsBacklogVisible(), 1);
    EXPECT_EQ(BacklogNeedsRedraw(), 1);
    EXPECT_EQ(TheBacklog->ScrollOffset, 0);
    EXPECT_EQ(TheBacklog->RowTop, 50);
    EXPECT_EQ(TheBacklog->RowIconState[5], 0);
    EXPECT_EQ(TheBacklog->PendingCursorId, 0x7F00);
    // Moved away from 0 again, so that the reset by HideBacklog is seen apart from the one by
    // ShowBacklog.
    TheBacklog->ScrollOffset = -3;
    ASSERT_EQ(HideBacklog(), 1);
    EXPECT_EQ(IsBacklogVisible(), 0);
    EXPECT_EQ(BacklogNeedsRedraw(), 0);
    EXPECT_EQ(TheBacklog->ScrollOffset, 0);
    // This value stands for no remembered press, so a drag cannot carry on from before the screen
    // was hidden.
    EXPECT_EQ(TheBacklog->LastDragX, -32768);
}

TEST_F(BacklogView, KnobPointFollowsTheOffsetWithoutDividingByZero) {
    struct Case {
        int32_t lines;
        int32_t offset;
        uint32_t lastIndex;
        uint32_t point;
    };
    // The point is trunc(lastIndex * -offset / (lines - 20)): 23 lines at -1 on a track ending at
    // 10 give 10 * 1 / 3, so 3. With 20 lines or fewer there is no range to divide by and the
    // point is 0. The result is held to lastIndex, as 100 * 40 / 10 = 400 would lie past the
    // track.
    const Case cases[] = {
        {30, 0, 100, 0},     {30, -10, 100, 100}, {30, -5, 100, 50}, {23, -1, 10, 3},
        {20, 0, 100, 0},     {20, -1, 100, 0},    {10, 0, 100, 0},   {10, 3, 100, 0},
        {30, -40, 100, 100}, // an offset past the oldest still lands on the track
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lines << " lines, offset " << c.offset);
        TheBacklog->LineCount = c.lines;
        TheBacklog->ScrollOffset = c.offset;
        EXPECT_EQ(BacklogKnobIndex(c.lastIndex), c.point);
    }
}

TEST_F(BacklogView, OpenWithoutARunningSceneOnlyClosesAnOpenScreen) {
    struct Case {
        const char* what;
        int ready;
        int skip;
        double lock; // < 0: no lock variable
        int32_t code;
        double enable;
        int result;
        double enableAfter;
        // Defaulted so that only the case without a script has to name one.
        const char* script = "system/backlog.txt";
    };
    // The first two cases succeed and each later one changes a single condition: the code, the
    // open screen, Ready, skipping, the lock or the script path. A refusal must leave the enable
    // variable as it was.
    const Case cases[] = {
        {"right button closes the screen", 1, 0, -1, 0x204, 1, 1, 0},
        {"the backlog command closes the screen", 1, 0, 0, CmdBacklog, 1, 1, 0},
        {"a key or the wheel does not", 1, 0, -1, 38, 1, 0, 1},
        {"nothing to close", 1, 0, -1, 0x204, 0, 0, 0},
        {"refused before start-up finished", 0, 0, -1, 0x204, 1, 0, 1},
        {"refused while skipping", 1, 1, -1, 0x204, 1, 0, 1},
        {"refused while locked", 1, 0, 1, 0x204, 1, 0, 1},
        {"refused without a backlog script", 1, 0, -1, 0x204, 1, 0, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Keeps a lock set for one case from deciding the next; a negative lock means the variable
        // should not exist at all.
        ClearLocalVariables();
        TheBacklog->Ready = c.ready;
        std::snprintf(TheBacklog->ScriptPath, sizeof TheBacklog->ScriptPath, "%s", c.script);
        Core.SkipMode = c.skip;
        if (c.lock >= 0) {
            ASSERT_EQ(SetNumberVariable("$SYSTEM_backlog_lock", c.lock), 1);
        }
        ASSERT_EQ(SetNumberVariable("$SYSTEM_backlog_enable", c.enable), 1);
        EXPECT_EQ(OpenBacklog(c.code), c.result);
        double enable = -1;
        ASSERT_EQ(GetVariableNumber("$SYSTEM_backlog_enable", &enable), 1);
        EXPECT_EQ(enable, c.enableAfter);
        // Core is global and outlives the fixture, so skipping is switched off again before other
        // tests run.
        Core.SkipMode = 0;
    }
}

// A right click while the screen is open redraws the rows' area, the one the backlog itself marks
// (x 60, y 37, 429 x 516), and nothing beside it. The presenter may grow each mark by a pixel.
TEST_F(BacklogView, RightClickOnTheOpenScreenRedrawsTheRowsAreaOnly) {
    Fill(3, false);
    TheBacklog->Visible = 1;
    TheBacklog->Changed = 1;
    Core.SkipMode = 0;
    DirtyRect& dirty = Screen().dirty;
    // Emptied first, so that the rectangle holds only what the click marks.
    ClearDirtyRect(dirty);
    HandleRightButtonDown();
    ASSERT_EQ(dirty.empty, 0);
    const int slack = 2;
    // Each edge is checked from both sides: one bound proves that the area is covered, the other
    // that no more than the slack is added. The right edge, for example, must lie from 489 to 491.
    EXPECT_LE(dirty.left, 60);
    EXPECT_GE(dirty.left, 60 - slack);
    EXPECT_LE(dirty.top, 37);
    EXPECT_GE(dirty.top, 37 - slack);
    EXPECT_GE(dirty.right, 60 + 429);
    EXPECT_LE(dirty.right, 60 + 429 + slack);
    EXPECT_GE(dirty.bottom, 37 + 516);
    EXPECT_LE(dirty.bottom, 37 + 516 + slack);
    // The rectangle belongs to the shared screen, so the marks are removed for the tests that
    // follow.
    ClearDirtyRect(dirty);
}

} // namespace
