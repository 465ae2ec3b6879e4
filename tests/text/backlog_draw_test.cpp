// Drawing the backlog's rows: each character in its cell at 19-pixel steps on 24-pixel rows, the
// cells reused until the rows change, the row's last cell, voice blocks and oversized glyphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/heap.h"
#include "graphics/screen.h"
#include "tests/text/text_support.h"
#include "text/backlog.h"
#include "text/backlog_record.h"
#include "text/font_object.h"
#include "text/glyph_cache.h"

using namespace q2;

namespace {

// Every test starts from this fill and ChangedPixels counts whatever differs from it, so a pixel
// drawn in exactly this value would go uncounted.
constexpr uint32_t Background = 0x80112233;

// The lock functions are plain function pointers and cannot reach a fixture member, so the pixels
// live in a function-local static shared by the slots, the tests and Expected.
std::vector<uint32_t>& TestBackBuffer() {
    static std::vector<uint32_t> pixels;
    return pixels;
}
// The pointer is taken afresh at each lock because a test may reassign the vector between
// drawings; it must hold 800 * 600 pixels before anything draws.
void LockTestBackBuffer(int32_t* width, int32_t* height, uint32_t** pixels) {
    *width = 800;
    *height = 600;
    *pixels = TestBackBuffer().data();
}
void UnlockTestBackBuffer() {}

// The block comes from AllocBlock, so it has to go back through FreeBlock; plain delete would use
// the wrong allocator.
struct BacklogDeleter {
    void operator()(Backlog* log) const { FreeBlock(log); }
};

// One glyph drawn straight through the font layer, as the expected picture.
struct Placed {
    uint32_t code;
    int32_t x;
    int32_t y;
};

class BacklogDraw : public testing::Test {
  protected:
    void SetUp() override {
        text_test::UseDefaultFontSettings();
        ASSERT_NE(WindowState.GameDc, nullptr);
        InitGlyphCache();
        saved_ = Screen().slots;
        Screen().slots.ScreenLockSlot = LockTestBackBuffer;
        Screen().slots.ScreenUnlockSlot = UnlockTestBackBuffer;
        UnionDirtyEdges(Screen().dirty, 0, 0, 800, 600, 0);
        owned_.reset(static_cast<Backlog*>(AllocBlock(sizeof(Backlog))));
        ASSERT_NE(owned_, nullptr);
        // Put appends at WritePosition, so it has to point at the start of Codes before a test
        // writes its text.
        owned_->WritePosition = owned_->Codes;
        owned_->RowTop = BacklogRowTopNormal;
        TheBacklog = owned_.get();
        TestBackBuffer().assign(800 * 600, Background);
    }
    void TearDown() override {
        // owned_ frees the block only when the fixture is destroyed, after TearDown, so the global
        // is cleared first and never points at freed memory.
        TheBacklog = nullptr;
        Screen().slots = saved_;
        ClearGlyphCache();
    }
    // Appends raw codes, with 10 ending a row. Nothing checks the end of Codes, so a test must
    // keep its text within it.
    void Put(std::initializer_list<uint16_t> codes) {
        for (uint16_t c : codes)
            *TheBacklog->WritePosition++ = c;
    }
    void PutRepeated(uint16_t code, int count) {
        for (int i = 0; i < count; ++i)
            *TheBacklog->WritePosition++ = code;
    }
    // The glyphs drawn one by one on a background of their own.
    static std::vector<uint32_t> Expected(const std::vector<Placed>& glyphs) {
        // The buffer is put back before returning, so a call can stand inside a comparison with
        // TestBackBuffer(), whose reference then sees the backlog's own picture again.
        std::vector<uint32_t> saved = TestBackBuffer();
        TestBackBuffer().assign(800 * 600, Background);
        FontObject font;
        EXPECT_EQ(InitFontObject(&font), 1);
        for (const Placed& g : glyphs) {
            uint32_t size = 0;
            EXPECT_EQ(
                FetchGlyph(g.code, &font.GlyphMetrics, font.GlyphBuffer, GlyphBufferSize, &size),
                1);
            EXPECT_EQ(plat::GetTextMetrics(WindowState.GameDc, &font.TextMetrics), 1);
            DrawGlyphToScreen(g.x, &font, g.y);
        }
        DestroyFont(&font);
        std::vector<uint32_t> expected = TestBackBuffer();
        TestBackBuffer() = saved;
        return expected;
    }
    static int ChangedPixels() {
        int n = 0;
        for (uint32_t p : TestBackBuffer())
            n += p != Background;
        return n;
    }

    ScreenSlots saved_;
    std::unique_ptr<Backlog, BacklogDeleter> owned_;
};

constexpr uint16_t KanaA = 0x82A0;
constexpr uint16_t KanaI = 0x82A2;

// A space draws nothing but still uses a cell, single-byte or double-byte: the third character
// stands at 90 + 2 * 19 = 128. Code 10 moves to the next row, at 50 + 24 = 74.
TEST_F(BacklogDraw, CharactersStandInTheirCellsRowByRow) {
    Put({KanaA, 0x20, KanaI, 10, 'B', 0x8140, 'C'});
    TheBacklog->Changed = 1;
    ASSERT_EQ(DrawBacklog(), 1);
    const std::vector<uint32_t> expected =
        Expected({{KanaA, 90, 50}, {KanaI, 128, 50}, {'B', 90, 74}, {'C', 128, 74}});
    EXPECT_GT(ChangedPixels(), 0);
    EXPECT_TRUE(TestBackBuffer() == expected);
    EXPECT_EQ(TheBacklog->Changed, 0);
}

TEST_F(BacklogDraw, UnchangedRowsAreDrawnFromTheirCellsInTheFontTheyWereFetchedWith) {
    Put({KanaA, 'B', 10});
    TheBacklog->Changed = 1;
    ASSERT_EQ(DrawBacklog(), 1);
    const std::vector<uint32_t> first = TestBackBuffer();
    TestBackBuffer().assign(800 * 600, Background);
    text_test::UseDefaultFontSettings(30); // no refetch while the rows are unchanged
    ASSERT_EQ(DrawBacklog(), 1);
    EXPECT_TRUE(TestBackBuffer() == first);
    TheBacklog->Changed = 1;
    TestBackBuffer().assign(800 * 600, Background);
    ASSERT_EQ(DrawBacklog(), 1);
    const std::vector<uint32_t> larger = Expected({{KanaA, 90, 50}, {'B', 109, 50}});
    // Guards the check above: if both sizes gave the same picture, an unwanted refetch would go
    // unnoticed.
    EXPECT_FALSE(larger == first);
    EXPECT_TRUE(TestBackBuffer() == larger);
}

TEST_F(BacklogDraw, AOneLineScrollDrawsOnceFromItsStartingPlace) {
    Put({'A', 10, 'B'});
    TheBacklog->Changed = 1;
    TheBacklog->RowTop = BacklogRowTopAfterLineDown;
    ASSERT_EQ(DrawBacklog(), 1);
    EXPECT_TRUE(TestBackBuffer() == Expected({{'A', 90, 62}, {'B', 90, 86}}));
    EXPECT_EQ(TheBacklog->RowTop, BacklogRowTopNormal);
    // Changed stays set, unlike after a normal drawing, because the rows were drawn at 62 and 86
    // and have yet to be drawn from RowTop's normal place.
    EXPECT_EQ(TheBacklog->Changed, 1);
}

// Code 16 opens and closes a block and 17 separates its parts. The block lies before 'B' on the
// second row, yet 'B' still lands in the first cell at x 90.
TEST_F(BacklogDraw, VoiceBlocksMarkTheirRowAndTakeNoPlace) {
    Put({'A', 10, 16, 17, 'V', 17, 'a', '.', 'o', 'g', 'g', 16, 'B'});
    TheBacklog->Changed = 1;
    ASSERT_EQ(DrawBacklog(), 1);
    EXPECT_TRUE(TestBackBuffer() == Expected({{'A', 90, 50}, {'B', 90, 74}}));
    EXPECT_EQ(TheBacklog->RowHasVoice[0], 0);
    EXPECT_EQ(TheBacklog->RowHasVoice[1], 1);
}

TEST_F(BacklogDraw, ACharacterPastTheRowsLastCellIsNotDrawn) {
    // A moved character and a pulled-back one make a row of 22.
    PutRepeated('W', 22);
    Put({10});
    TheBacklog->Changed = 1;
    ASSERT_EQ(DrawBacklog(), 1);
    std::vector<Placed> drawn;
    for (int i = 0; i < BacklogRowCells; ++i)
        drawn.push_back({'W', 90 + 19 * i, 50});
    EXPECT_TRUE(TestBackBuffer() == Expected(drawn));
}

TEST_F(BacklogDraw, AGlyphLargerThanItsCellLeavesTheCellEmpty) {
    text_test::UseDefaultFontSettings(120);
    Put({KanaA, 10});
    TheBacklog->Changed = 1;
    // The return value is still 1, since the backlog has text even though no glyph reaches the
    // screen.
    ASSERT_EQ(DrawBacklog(), 1);
    EXPECT_EQ(ChangedPixels(), 0);
    EXPECT_EQ(TheBacklog->CellBitmap[0][0], nullptr);
}

TEST_F(BacklogDraw, GlyphsTheCacheHoldsAreTakenFromIt) {
    struct Case {
        int32_t size;
        bool fitsTheCell;
    };
    for (const Case& c : {Case{16, true}, Case{48, false}}) {
        SCOPED_TRACE(c.size);
        text_test::UseDefaultFontSettings(c.size);
        FontObject font;
        ASSERT_EQ(InitFontObject(&font), 1);
        ASSERT_GE(CacheGlyphImage(&font, KanaA), 0);
        const GlyphCacheEntry* entry = FindGlyphEntry(&font, KanaA);
        ASSERT_NE(entry, nullptr);
        // The entry belongs to the cache and outlives this font; it stays usable until
        // ClearGlyphCache at the end of the pass.
        DestroyFont(&font);
        // Rewinds the text so that each size finds its character in row 0, cell 0, instead of
        // after the previous pass's row.
        TheBacklog->WritePosition = TheBacklog->Codes;
        Put({KanaA, 10});
        TheBacklog->Changed = 1;
        ASSERT_EQ(DrawBacklog(), 1);
        const uint8_t* cell = TheBacklog->CellBitmap[0][0];
        ASSERT_EQ(cell != nullptr, c.fitsTheCell);
        if (cell) {
            const plat::GlyphMetrics& gm = TheBacklog->CellGlyphMetrics[0][0];
            EXPECT_EQ(gm.BlackBoxX, entry->Metrics.BlackBoxX);
            EXPECT_EQ(gm.BlackBoxY, entry->Metrics.BlackBoxY);
            // Each bitmap row is padded to a multiple of four bytes: a glyph 13 wide takes (13 +
            // 3) / 4 * 4 = 16 bytes a row.
            const size_t bytes = (gm.BlackBoxX + 3) / 4 * 4 * gm.BlackBoxY;
            EXPECT_TRUE(std::equal(cell, cell + bytes, entry->GlyphBuffer));
        }
        ClearGlyphCache();
    }
}

// Both ways of having nothing to show return 0: no codes written, and no backlog at all. Clearing
// the global leaks nothing, as owned_ still holds the block.
TEST_F(BacklogDraw, AnEmptyBacklogDrawsNothing) {
    TheBacklog->Changed = 1;
    EXPECT_EQ(DrawBacklog(), 0);
    EXPECT_EQ(ChangedPixels(), 0);
    TheBacklog = nullptr;
    EXPECT_EQ(DrawBacklog(), 0);
}

} // namespace
