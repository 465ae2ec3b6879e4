// The round as the window procedure and the frames drive it: typed characters, accelerator
// letters, Backspace, Enter with and without the lock, the close request, the counts in the
// script variables, and the round's end giving the game procedure back only once the frame's
// SceneLock is released (the lock-order check aborts on WindowLock inside SceneLock).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/locks.h"
#include "core/thread_list.h"
#include "core/window_procs.h"
#include "core/windows.h"
#include "platform/window.h"
#include "scenegraph/render_thread.h"
#include "scripting/script_context.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/script_variable.h"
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
    void Send(uint32_t message, uint64_t wparam) {
        DispatchWindowMessage(plat::Message{WindowState.GameWindow, message, wparam, 0, 0, 0, 0});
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
