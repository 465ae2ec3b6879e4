// The press record of the input events: presses of Enter, the left button, the down arrow and the
// wheel as the window procedures note them, and what each consumer gets from its own mark.
#include <gtest/gtest.h>

#include <vector>

#include "core/engine.h"
#include "core/input_events.h"
#include "platform/window.h"

namespace q2 {
namespace {

class PressRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        Core.EngineState = StateRunning;
        // No hold left over from another test.
        NoteClickRelease(PicturePoint{0, 0});
    }
    void TearDown() override { Core.EngineState = StateRunning; }
    // A click down and up at the point, its event raised as the window procedures do.
    static void Click(int x, int y) {
        NoteClickPress(PicturePoint{x, y});
        SetInputEvent(InputLeftDown, 1);
        NoteClickRelease(PicturePoint{x, y});
    }
    static std::vector<Press> Since(PressMark* mark, uint32_t kinds, int max = PressHistory,
                                    uint32_t look = PressesAsMade) {
        std::vector<Press> got(static_cast<size_t>(max > 0 ? max : 1));
        const int n = NewPresses(mark, kinds, got.data(), max, look);
        got.resize(static_cast<size_t>(n));
        return got;
    }
};

TEST_F(PressRecord, AConsumerGetsThePressesOfItsKindsSinceItsMarkOldestFirstAndOnlyOnce) {
    PressMark clicks = MarkPresses();
    PressMark taps = clicks;
    Click(10, 20);
    NoteInstantPress(PressDownKey, PicturePoint{1, 1});
    Click(30, 40);
    NoteInstantPress(PressWheelDown, PicturePoint{2, 2});
    const std::vector<Press> got = Since(&clicks, PressClick);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Down.X, 10);
    EXPECT_EQ(got[1].Down.X, 30);
    EXPECT_TRUE(PressAfter(got[1].Serial, got[0].Serial));
    EXPECT_EQ(got[0].Released, 1);
    EXPECT_EQ(got[0].Up.Y, 20);
    EXPECT_EQ(clicks.Serial, MarkPresses().Serial) << "the mark stands past every press";
    EXPECT_TRUE(Since(&clicks, PressClick).empty()) << "a press is new to a consumer once";
    // Another consumer's mark is its own.
    const std::vector<Press> keys = Since(&taps, PressDownKey | PressWheelDown);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].Kind, PressDownKey);
    EXPECT_EQ(keys[1].Kind, PressWheelDown);
    EXPECT_EQ(keys[0].Released, 1) << "a key tap is over as it is made";
}

TEST_F(PressRecord, AClickIsHeldUntilItsReleaseOrAMoveWithoutTheButton) {
    struct Case {
        const char* what;
        uint64_t moveFlags; // a pointer move before the release
        int releasedByMove;
    };
    const Case cases[] = {
        {"a move with the button held", plat::ButtonFlagLeft, 0},
        {"a move without it", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PressMark mark = MarkPresses();
        NoteClickPress(PicturePoint{5, 6});
        EXPECT_EQ(ClickHeld.load(), 1);
        NoteMouseMove(c.moveFlags, PicturePoint{7, 8});
        NoteClickRelease(PicturePoint{9, 10});
        EXPECT_EQ(ClickHeld.load(), 0);
        const std::vector<Press> got = Since(&mark, PressClick);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Released, 1);
        EXPECT_EQ(got[0].Up.X, c.releasedByMove ? 7 : 9) << "where the hold ended";
        Press again{};
        ASSERT_EQ(FindPress(got[0].Serial, &again), 1);
        EXPECT_EQ(again.Up.X, got[0].Up.X);
    }
}

// A system screen's presses are none of the game's, and the game's none of the screen's.
TEST_F(PressRecord, EachInputSetSeesOnlyThePressesMadeWhileItWasCurrent) {
    PressMark game = MarkPresses();
    Core.EngineState = StateSystemScreen;
    PressMark screen = MarkPresses();
    Click(1, 1);
    Core.EngineState = StateRunning;
    Click(2, 2);
    const std::vector<Press> inGame = Since(&game, PressClick);
    ASSERT_EQ(inGame.size(), 1u);
    EXPECT_EQ(inGame[0].Down.X, 2);
    EXPECT_EQ(inGame[0].Set, 0);
    Core.EngineState = StateSystemScreen;
    const std::vector<Press> inScreen = Since(&screen, PressClick);
    ASSERT_EQ(inScreen.size(), 1u);
    EXPECT_EQ(inScreen[0].Down.X, 1);
    EXPECT_EQ(inScreen[0].Set, 1);
}

TEST_F(PressRecord, AFullOutKeepsTheNewestAndTheRecordKeepsItsHistory) {
    PressMark mark = MarkPresses();
    const uint32_t first = mark.Serial + 1;
    for (int i = 0; i < PressHistory + 5; ++i)
        Click(i, 0);
    PressMark few = mark;
    const std::vector<Press> newest = Since(&few, PressClick, 3);
    ASSERT_EQ(newest.size(), 3u);
    EXPECT_EQ(newest[0].Down.X, PressHistory + 2);
    EXPECT_EQ(newest[2].Down.X, PressHistory + 4);
    const std::vector<Press> all = Since(&mark, PressClick);
    EXPECT_EQ(all.size(), static_cast<size_t>(PressHistory)) << "the oldest five are gone";
    Press p{};
    EXPECT_EQ(FindPress(first, &p), 0);
    EXPECT_EQ(FindPress(MarkPresses().Serial, &p), 1);
    EXPECT_EQ(FindPress(0, &p), 0);
}

// A wait its input events end takes a press once its event is set: ended sooner, it would leave
// the event to end the next wait as well.
TEST_F(PressRecord, AWaitTakesAPressOnceItsEventIsSet) {
    PressMark wait = MarkPresses();
    NoteInstantPress(PressDownKey, PicturePoint{0, 0});
    EXPECT_TRUE(Since(&wait, PressDownKey, 1, PressesRaised).empty());
    SetInputEvent(InputDown, 1);
    SetInputEvent(InputDown, 0); // the key let go at once
    EXPECT_EQ(Since(&wait, PressDownKey, 1, PressesRaised).size(), 1u);
    EXPECT_TRUE(Since(&wait, PressDownKey, 1, PressesRaised).empty());
    // A press whose event never came, with a press after it, holds nothing up.
    NoteClickPress(PicturePoint{3, 3});
    NoteClickRelease(PicturePoint{3, 3});
    NoteInstantPress(PressWheelDown, PicturePoint{4, 4});
    SetInputEvent(InputWheelDown, 1);
    const std::vector<Press> got = Since(&wait, PressClick | PressWheelDown, 4, PressesRaised);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Kind, PressWheelDown);
}

TEST_F(PressRecord, UsedUpPressesAreMarkedInTheirOwnSetOnly) {
    const PressMark before = MarkPresses();
    Click(1, 0);
    const uint32_t firstTaken = MarkPresses().Serial;
    Click(2, 0);
    Core.EngineState = StateSystemScreen;
    Click(3, 0);
    Core.EngineState = StateRunning;
    Click(4, 0);
    const uint32_t last = MarkPresses().Serial;
    TakePresses(before.Serial, last - 1);
    PressMark mark = before;
    const std::vector<Press> got = Since(&mark, PressClick);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].Taken, 1);
    EXPECT_EQ(got[0].Serial, firstTaken);
    EXPECT_EQ(got[1].Taken, 1);
    EXPECT_EQ(got[2].Taken, 0) << "past upTo";
    Core.EngineState = StateSystemScreen;
    Press screen{};
    ASSERT_EQ(FindPress(last - 1, &screen), 1);
    EXPECT_EQ(screen.Taken, 0) << "the other set's press";
}

// What the test's own source shows under every point while a test sets it; the record asks it
// as it asks the scene and the backlog.
std::vector<PressTarget> g_shown;
int g_asked = 0;

void TestSource(int32_t, int32_t, std::vector<PressTarget>* out) {
    ++g_asked;
    out->insert(out->end(), g_shown.begin(), g_shown.end());
}

TEST_F(PressRecord, APressKeepsEveryTargetShownUnderItAndEachOnlyWithItsOwnNumber) {
    RegisterPressTargetSource(TestSource);
    RegisterPressTargetSource(TestSource); // kept once: asked once per press
    struct Case {
        const char* what;
        int shown; // things shown under the point
    };
    const Case cases[] = {
        {"one", 1}, {"fifteen", 15}, {"sixteen", 16}, {"forty", 40}, {"a thousand", 1000}};
    static int things[1000];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_shown.clear();
        for (int i = 0; i < c.shown; ++i)
            g_shown.push_back(PressTarget{&things[i], 100 + i});
        g_asked = 0;
        NoteClickPress(PicturePoint{3, 4});
        NoteClickRelease(PicturePoint{3, 4});
        EXPECT_EQ(g_asked, 1);
        const uint32_t press = MarkPresses().Serial;
        for (int i = 0; i < c.shown; ++i)
            EXPECT_EQ(PressShowed(press, &things[i], 100 + i), 1) << "thing " << i;
        EXPECT_EQ(PressShowed(press, &things[0], 99), 0) << "a record made later at that address";
        EXPECT_EQ(PressShowed(press, &g_shown, 100), 0) << "something never shown";
        EXPECT_EQ(PressShowed(0, &things[0], 100), 0);
        // A key tap finds nothing shown, and the click before keeps its own.
        NoteInstantPress(PressDownKey, PicturePoint{3, 4});
        EXPECT_EQ(PressShowed(MarkPresses().Serial, &things[0], 100), 0);
        EXPECT_EQ(PressShowed(press, &things[c.shown - 1], 100 + c.shown - 1), 1);
    }
    g_shown.clear();
}

// The pointer a script reads runs ahead of the moves the UI thread has handled: a held click is
// where those moves put it, from where it went down until it comes up.
TEST_F(PressRecord, AHeldClickIsWhereTheHandledMovesPutThePointer) {
    PressMark mark = MarkPresses();
    NoteClickPress(PicturePoint{5, 6});
    Press p{};
    ASSERT_EQ(FindPress(MarkPresses().Serial, &p), 1);
    EXPECT_EQ(p.At.X, 5);
    EXPECT_EQ(p.At.Y, 6);
    NoteMouseMove(plat::ButtonFlagLeft, PicturePoint{20, 30});
    ASSERT_EQ(FindPress(p.Serial, &p), 1);
    EXPECT_EQ(p.At.X, 20) << "a drag with the button held";
    EXPECT_EQ(p.Down.X, 5);
    EXPECT_EQ(p.Released, 0);
    NoteClickRelease(PicturePoint{25, 35});
    ASSERT_EQ(FindPress(p.Serial, &p), 1);
    EXPECT_EQ(p.Released, 1);
    EXPECT_EQ(p.Up.X, 25);
    EXPECT_EQ(p.At.X, 25);
    // A move after the release is no longer the press's.
    NoteMouseMove(plat::ButtonFlagLeft, PicturePoint{70, 80});
    ASSERT_EQ(FindPress(p.Serial, &p), 1);
    EXPECT_EQ(p.At.X, 25);
    EXPECT_EQ(Since(&mark, PressClick).size(), 1u);
}

} // namespace
} // namespace q2
