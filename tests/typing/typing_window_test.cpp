// The round as the window procedure and the frames drive it: typed characters, accelerator
// letters, Backspace, Enter with and without the lock, the close request, the counts in the
// script variables, the round's end giving the game procedure back only once the frame's
// SceneLock is released (the lock-order check aborts on WindowLock inside SceneLock), and the
// presses and releases of Enter and the left button noted alike by the round's procedure and
// the game's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "platform/window.h"
#include "scenegraph/render_thread.h"
#include "scripting/script_context.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "tests/typing/typing_support.h"
#include "text/text_object.h"
#include "typing/typing_game.h"
#include "typing/typing_round.h"
#include "typing/typing_variables.h"

namespace {

using namespace q2;

int Number(const char* name) {
    return TypingVariableInt(name);
}

class TypingWindowTest : public testing::Test {
  protected:
    void SetUp() override {
        ResetCoreRecord();
        ASSERT_EQ(InitEngineEvents(), 1);
        ASSERT_EQ(InitThreadsAndLocks(), 1);
        ASSERT_EQ(InitWindowProcs(), 1);
        ASSERT_EQ(plat::InitWindowing(), 1);
        WindowState.GameWindow =
            plat::CreateVirtualWindow(plat::Rect{0, 0, 800, 600}, GameWindowThunk);
        ASSERT_NE(WindowState.GameWindow, nullptr);
        ClearLocalVariables();
        ClearGlobalVariables();
        auto table = typing_test::Sorted({"ka,か", "ki,き", "a,あ", "nn,ん"});
        EngineTypingTable() = *table;
        text_ = static_cast<TextObject*>(std::calloc(1, sizeof(TextObject)));
        ASSERT_NE(text_, nullptr);
    }
    void TearDown() override {
        std::free(text_);
        DrainMessages();
        WindowState.GameWindow = nullptr;
        StopAllThreads();
    }

    // A round over the text as the round start leaves it (the layout is not needed here).
    void Begin(const std::string& utf8) {
        const auto codes = typing_test::Codes(utf8);
        for (size_t g = 0; g < codes.size(); ++g)
            text_->Glyphs[g].Code = codes[g];
        TypingRound& round = EngineTypingRound();
        ResetTypingRound(&round);
        BeginTypingRound(&round, static_cast<int32_t>(codes.size()));
        round.Text = text_;
        for (const char* name : TypingVariableNames)
            SetNumberVariable(name, 0);
        SetNumberVariable(TypingEnableName, 1);
        SetNumberVariable("$SYSTEM_menu_close_enable", 0);
        BeginTypingSwitchSerial();
        SetCustomWindowProc(TypingWindowProc);
    }

    // A message through the engine's dispatch, as the UI thread sends it.
    void Send(uint32_t message, uint64_t wparam, int64_t lparam = 0) {
        DispatchWindowMessage(
            plat::Message{WindowState.GameWindow, message, wparam, lparam, 0, 0, 0});
    }

    // One frame of the render thread: the matcher inside SceneLock.
    void Frame() {
        LockScene();
        TypingUpdate(text_);
        EXPECT_EQ(CurrentGameWindowProc(), TypingWindowProc) << "switched inside the frame";
        UnlockScene();
    }

    // Hands what was posted to the game window to the dispatch, as the main loop does.
    void DrainMessages() {
        plat::Message m{};
        while (plat::GetMessageTimeout(&m, 0) == 1)
            DispatchWindowMessage(m);
    }

    TextObject* text_ = nullptr;
};

TEST_F(TypingWindowTest, CharactersAndAcceleratorLettersTypeAndTheCountsReachTheVariables) {
    Begin("かき");
    Send(plat::MsgChar, 'k');
    Frame();
    Send(plat::MsgCommand, 1u << 16 | CmdAutoMode); // the A key gives its letter back
    Frame();
    Send(plat::MsgChar, 'k');
    Frame();
    Send(plat::MsgChar, 'x');
    Frame();
    EXPECT_EQ(Number(TypingCountName), 4);
    EXPECT_EQ(Number(TypingCountCorrectName), 3);
    EXPECT_EQ(Number(TypingCountMissName), 1);
    EXPECT_EQ(Number(TypingEnableName), 1);
    EXPECT_EQ(EngineTypingRound().CurrentGlyph, 1);
}

TEST_F(TypingWindowTest, BackspaceMidUnitCountsAMissAtTheNextFrame) {
    Begin("か");
    Send(plat::MsgChar, 'k');
    Frame();
    Send(plat::MsgKeyDown, plat::KeyBackspace);
    EXPECT_EQ(Number(TypingCountMissName), 0);
    Frame();
    EXPECT_EQ(Number(TypingCountMissName), 1);
    EXPECT_EQ(Number(TypingCountCorrectName), 1);
    EXPECT_EQ(EngineTypingRound().Visible[0], 1);
}

TEST_F(TypingWindowTest, EnterIsABombUnlessTheRoundIsLocked) {
    Begin("かき");
    SetNumberVariable(TypingBombName, 2);
    SetNumberVariable(TypingLockName, 1);
    Send(plat::MsgChar, 'k');
    Send(plat::MsgKeyDown, plat::KeyEnter);
    EXPECT_EQ(ClickHeld.load(), 1);
    Frame();
    EXPECT_EQ(Number(TypingBombName), 2);
    EXPECT_EQ(Number(TypingCountName), 0);
    EXPECT_EQ(Number(TypingEnableName), 1);
    Send(plat::MsgKeyUp, plat::KeyEnter);
    EXPECT_EQ(ClickHeld.load(), 0);

    SetNumberVariable(TypingLockName, 0);
    Send(plat::MsgKeyDown, plat::KeyEnter);
    EXPECT_EQ(Number(TypingBombName), 1);
    Frame();
    EXPECT_EQ(Number(TypingEnableName), 0);
    EXPECT_EQ(Number(TypingCountMissName), 0);
}

TEST_F(TypingWindowTest, AnOlderTypingTextDoesNotDriveTheRound) {
    Begin("か");
    auto* older = static_cast<TextObject*>(std::calloc(1, sizeof(TextObject)));
    ASSERT_NE(older, nullptr);
    older->Glyphs[0].Code = text_->Glyphs[0].Code;
    Send(plat::MsgChar, 'k');
    LockScene();
    TypingUpdate(older);
    UnlockScene();
    EXPECT_EQ(EngineTypingRound().KeyPending.load(), 1);
    EXPECT_EQ(Number(TypingCountCorrectName), 0);
    Frame();
    EXPECT_EQ(Number(TypingCountCorrectName), 1);
    std::free(older);
}

TEST_F(TypingWindowTest, TheCloseRequestTogglesTheCloseFlag) {
    Begin("か");
    Send(plat::MsgClose, 0);
    EXPECT_EQ(Number("$SYSTEM_menu_close_enable"), 1);
    Send(plat::MsgClose, 0);
    EXPECT_EQ(Number("$SYSTEM_menu_close_enable"), 0);
}

TEST_F(TypingWindowTest, TheRoundsEndSwitchesBackOnlyAfterTheFrame) {
    Begin("か");
    Send(plat::MsgChar, 'k');
    Frame();
    Send(plat::MsgChar, 'a');
    Frame(); // the end: asked inside SceneLock, not carried out there
    EXPECT_EQ(Number(TypingEnableName), 0);
    EXPECT_EQ(CurrentGameWindowProc(), TypingWindowProc);
    DrainMessages(); // the posted wake-up reaches the typing procedure under WindowLock only
    EXPECT_EQ(CurrentGameWindowProc(), GameWindowProc);
    EXPECT_EQ(LockDepth(SceneLock), 0);
    EXPECT_EQ(LockDepth(WindowLock), 0);
}

TEST_F(TypingWindowTest, DestroyingTheTextInsideSceneLockSwitchesBackAfterwards) {
    Begin("かき");
    TextObject* text = text_;
    text->TextDestroySlot = DestroyTypingText;
    LockScene();
    DestroyTypingText(&text);
    text_ = nullptr; // freed with the text
    EXPECT_EQ(CurrentGameWindowProc(), TypingWindowProc);
    UnlockScene();
    DrainMessages();
    EXPECT_EQ(CurrentGameWindowProc(), GameWindowProc);
}

TEST_F(TypingWindowTest, AnAskOfAnEarlierRoundDoesNotEndTheNextOne) {
    Begin("か");
    RequestTypingSwitchBack();
    Begin("き");
    DrainMessages();
    EXPECT_EQ(CurrentGameWindowProc(), TypingWindowProc);
    Send(plat::MsgChar, 'k');
    EXPECT_EQ(Number(TypingCountName), 1);
}

// What the press record holds after a message: the held flag, the clicks and the down-arrow taps
// recorded since the start of the steps, the last click's point, whether it came up and where.
struct Noted {
    int32_t held;
    int clicks, taps;
    int32_t pressX, pressY, released, upX, upY;
    bool operator==(const Noted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Noted& n) {
    return out << "held " << n.held << ", " << n.clicks << " clicks, " << n.taps
               << " taps, the last click at " << n.pressX << "," << n.pressY
               << (n.released ? ", up at " : ", still down ") << n.upX << "," << n.upY;
}

// The round's procedure records presses as the game's does: the same messages leave the same
// held flag and presses with either (a key's point is the pointer's place).
TEST_F(TypingWindowTest, BothProceduresNotePressesAndReleasesAlike) {
    struct Step {
        const char* what;
        uint32_t message;
        uint64_t wparam;
        int x, y;
    };
    const Step steps[] = {
        {"the left button down", plat::MsgLButtonDown, plat::ButtonFlagLeft, 120, 80},
        {"a move with it held", plat::MsgMouseMove, plat::ButtonFlagLeft, 200, 90},
        {"let go", plat::MsgLButtonUp, 0, 210, 95},
        {"a move after", plat::MsgMouseMove, 0, 300, 100},
        {"Enter down", plat::MsgKeyDown, plat::KeyEnter, 0, 0},
        {"a move without the button", plat::MsgMouseMove, 0, 330, 140},
        {"Enter up", plat::MsgKeyUp, plat::KeyEnter, 0, 0},
        {"pressed again", plat::MsgLButtonDown, plat::ButtonFlagLeft, 40, 50},
        {"let go again", plat::MsgLButtonUp, 0, 45, 55},
        {"the down arrow", plat::MsgKeyDown, plat::KeyDown, 0, 0},
        {"the down arrow up", plat::MsgKeyUp, plat::KeyDown, 0, 0},
    };
    auto run = [&](plat::WindowProc proc) {
        std::vector<Noted> noted;
        Begin("か");
        SetNumberVariable(TypingLockName, 1); // Enter is the script's, not a bomb
        SetCustomWindowProc(proc);
        // A hold that ended before the steps.
        ClickHeld = 1;
        NoteClickRelease(PicturePoint{7, 7});
        const PressMark start = MarkPresses();
        for (const Step& s : steps) {
            Send(s.message, s.wparam, plat::PackPoint(s.x, s.y));
            Press got[PressHistory];
            PressMark mark = start;
            const int n = NewPresses(&mark, PressClick | PressDownKey, got, PressHistory);
            Noted now{ClickHeld.load(), 0, 0, 0, 0, 0, 0, 0};
            for (int i = 0; i < n; ++i) {
                if (got[i].Kind == PressDownKey) {
                    ++now.taps;
                    continue;
                }
                ++now.clicks;
                now.pressX = got[i].Down.X;
                now.pressY = got[i].Down.Y;
                now.released = got[i].Released;
                now.upX = got[i].Up.X;
                now.upY = got[i].Up.Y;
            }
            noted.push_back(now);
        }
        return noted;
    };
    int cx = 0, cy = 0;
    GetGameCursorPos(WindowState.GameWindow, &cx, &cy);
    const std::vector<Noted> game = run(GameWindowProc);
    const std::vector<Noted> round = run(TypingWindowProc);
    const std::vector<Noted> expected = {
        {1, 1, 0, 120, 80, 0, 0, 0},    {1, 1, 0, 120, 80, 0, 0, 0},
        {0, 1, 0, 120, 80, 1, 210, 95}, {0, 1, 0, 120, 80, 1, 210, 95},
        {1, 2, 0, cx, cy, 0, 0, 0},     {0, 2, 0, cx, cy, 1, 330, 140},
        {0, 2, 0, cx, cy, 1, 330, 140}, {1, 3, 0, 40, 50, 0, 0, 0},
        {0, 3, 0, 40, 50, 1, 45, 55},   {0, 3, 1, 40, 50, 1, 45, 55},
        {0, 3, 1, 40, 50, 1, 45, 55},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(game[i], expected[i]) << "the game's procedure";
        EXPECT_EQ(round[i], expected[i]) << "the round's procedure";
    }
}

intptr_t Quiet(plat::Window*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// CreateSystem with the kind TYPING starts a round; an empty typing text is refused at its
// measure, which gives the game window the game procedure back. Any other kind does nothing.
TEST_F(TypingWindowTest, CreateSystemStartsARoundOnlyForTheKindTyping) {
    auto block = std::make_unique<ScriptBlock>();
    auto context = std::make_unique<ScriptContext>();
    block->InUse = 1;
    block->Kind = BlockKindChapter;
    SetTextVariable(TypingStringName, "");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"CreateSystem(\"typist\", 5, TYPING);", true},
        {"CreateSystem(\"typist\", 5, \"typing\");", true},
        {"CreateSystem(typist, 5, TyPiNg);", true},
        {"CreateSystem(\"typist\", 5, TYPINGS);", false},
        {"CreateSystem(\"typist\", 5, TEXT);", false},
        {"CreateSystem(\"typist\", 5);", false},
    };
    for (const auto& [statement, typing] : cases) {
        SCOPED_TRACE(statement);
        SetCustomWindowProc(Quiet);
        const std::string text = statement + "next";
        const char* after = text.c_str();
        ASSERT_EQ(DispatchKeywordOnly(block.get(), context.get(), &after), 1);
        EXPECT_STREQ(after, "next");
        EXPECT_EQ(CurrentGameWindowProc(), typing ? GameWindowProc : Quiet);
        EXPECT_EQ(Number(TypingEnableName), 0);
    }
}

} // namespace
