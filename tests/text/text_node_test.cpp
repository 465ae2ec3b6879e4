// Text nodes made by CreateText and LoadText in a loaded context, font nodes by LoadFont, the
// request words of text nodes, a frame that reveals a text into the stand-in back buffer, a
// reveal held by a system screen on the render thread, and a reveal while a script polls in
// short waits.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/locks.h"
#include "core/system_settings.h"
#include "graphics/compositor.h"
#include "platform/clock.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_input.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/timed_actions.h"
#include "scripting/expression.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/text/script_text_support.h"
#include "tests/text/text_layout_support.h"
#include "text/glyph_cache.h"
#include "text/text_layout.h"
#include "text/text_node.h"
#include "text/text_object.h"

namespace q2 {
namespace {

using text_test::Sjis;

class TextNodes : public text_test::ScriptTextTest {
  protected:
    void SetUp() override {
        LoadScript("text-nodes", Sjis("// fixture\r\nchapter main\r\n{\r\n"
                                      "<PRE talk>\r\n"
                                      "[line1]あいう<?>\r\n"
                                      "[line2]えお\r\n"
                                      "[line20]か\r\n"
                                      "[other]き\r\n"
                                      "</PRE>\r\n}\r\n"));
    }
    void Run(const std::string& statement) {
        const std::string text = Sjis(statement.c_str());
        const char* cursor = text.c_str();
        ASSERT_EQ(DispatchKeywordOnly(block_, context_, &cursor), 1) << statement;
    }
    test::BackBuffer buffer_;
};

TEST_F(TextNodes, CreateTextMakesARevealingTextNodeSizedByAuto) {
    Run("CreateText(\"t\", 3, 100, 50, AUTO, 40, \"あいう\");");
    SceneNode* node = Node("t");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->TextObject, nullptr);
    ASSERT_NE(node->Sprite, nullptr);
    // AUTO: the widest x (three glyphs of 15) plus 32, which the surface rounds up to a
    // multiple of 4; the height as given.
    EXPECT_EQ(node->Sprite->Picture->width, (3 * 15 + 32 + 3) / 4 * 4);
    EXPECT_EQ(node->Sprite->Picture->height, 40);
    EXPECT_EQ(node->X, 100);
    EXPECT_EQ(node->Y, 50);
    EXPECT_EQ(node->ZOrder, 3);
    EXPECT_EQ(node->NodeSlots.TextSlot, StepText);
    EXPECT_EQ(node->NodeSlots.RequestHandler, TextRequestHandler);
    EXPECT_EQ(node->TextObject->OwningContext, context_->Id);
    EXPECT_NE(node->TextObject->GlyphDrawSlot, nullptr);
    EXPECT_STREQ(node->CreatorStatement,
                 Sjis("CreateText(\"t\",3,100,50,AUTO,40,\"あいう\");").c_str());
    // AUTOMATIC counts as AUTO; a size that is neither makes nothing.
    Run("CreateText(\"u\", 0, 0, 0, 300, AUTOMATIC, \"あ\");");
    ASSERT_NE(Node("u"), nullptr);
    EXPECT_EQ(Node("u")->Sprite->Picture->height, 10 + 16 + 32);
    Run("CreateText(\"v\", 0, 0, 0, wide, 40, \"あ\");");
    EXPECT_EQ(Node("v"), nullptr);
    Run("CreateText(\"\", 0, 0, 0, 100, 40, \"あ\");");
    // Deleting the node frees its text (a leak would be reported at the end of the run).
    EXPECT_EQ(DeleteNodes("t", context_->Id), 1);
    EXPECT_EQ(Node("t"), nullptr);
}

TEST_F(TextNodes, RequestWordsOfTextNodes) {
    Run("CreateText(\"t\", 0, 0, 0, 200, 60, \"あいう\");");
    SceneNode* node = Node("t");
    ASSERT_NE(node, nullptr);
    TextObject* t = node->TextObject;
    struct Case {
        const char* word;
        int result;
    };
    for (Case c : {Case{"NoLog", 1}, Case{"NoIcon", 1}, Case{"PushText", 1}, Case{"NoLogs", 0},
                   Case{"nolog", 0}})
        EXPECT_EQ(TextRequestHandler(node, c.word), c.result) << c.word;
    EXPECT_EQ(t->BacklogAppend, 0);
    EXPECT_EQ(t->ShowWaitIcons, 0);
    EXPECT_EQ(t->Instant, 1);
    // Erase holds the reveal until Enter.
    EXPECT_EQ(TextRequestHandler(node, "Erase"), 1);
    EXPECT_EQ(node->NodeSlots.TextSlot, SlotPending);
    EXPECT_EQ(node->NodeSlots.RenderSlot, SlotPending);
    EXPECT_EQ(TextRequestHandler(node, "Enter\tnow"), 1);
    EXPECT_EQ(node->NodeSlots.TextSlot, StepText);
    EXPECT_NE(node->NodeSlots.RenderSlot, SlotPending);
    EXPECT_EQ(TextRequestHandler(node, "Smoothing"), 1);
    EXPECT_NE(node->Sprite->BlendMode & BlendSmooth, 0u);
    EXPECT_EQ(TextRequestHandler(node, "UnSmoothing"), 1);
    EXPECT_EQ(node->Sprite->BlendMode & BlendSmooth, 0u);
}

TEST_F(TextNodes, LoadTextTakesTheLabelsOfAPrefixAndChainsTheirPositions) {
    // The section's nodes go under a group of the section's name.
    Run("CreateName(\"talk\");");
    Run("LoadText(\"main\", \"talk\", \"@line*\");");
    SceneNode* first = Node("talk/line1");
    SceneNode* second = Node("talk/line2");
    SceneNode* third = Node("talk/line20");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Node("talk/other"), nullptr);
    // line1 ends with the continue marker: line2 starts where it stopped (three glyphs on).
    EXPECT_EQ(first->X, 0);
    EXPECT_EQ(second->X, 3 * 15);
    EXPECT_EQ(second->Y, 0);
    EXPECT_EQ(third->X, 0);
    EXPECT_STREQ(first->Alias, "line1");
    EXPECT_EQ(first->TextObject->OwnsText, 0);
    EXPECT_EQ(first->TextObject->Glyphs[0].Code, text_test::Code("あ"));
    // Without width and height the box is 800 x 600.
    EXPECT_EQ(first->TextObject->BoxWidth, 800);
    EXPECT_EQ(first->TextObject->BoxHeight, 600);
    // "line2" also takes "line20".
    DeleteNodes("*", context_->Id);
    Run("CreateName(\"talk\");");
    Run("LoadText(\"main\", \"talk\", \"line2\", 300, 200);");
    EXPECT_EQ(Node("talk/line1"), nullptr);
    ASSERT_NE(Node("talk/line2"), nullptr);
    ASSERT_NE(Node("talk/line20"), nullptr);
    EXPECT_EQ(Node("talk/line2")->TextObject->BoxWidth, 300);
    Run("LoadText(\"nosuch\", \"talk\", \"\");");
    EXPECT_EQ(Node("talk/other"), nullptr);
}

TEST_F(TextNodes, LoadFontCachesTheCharactersAndTheNodeKeepsTheirHandles) {
    Run("LoadFont(\"f\", \"IPAGothic\", 20, #FF0000, #000000, BOLD, AROUND, \"あい\");");
    SceneNode* node = Node("f");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->FontList, nullptr);
    EXPECT_GE(node->FontList[0], 0);
    EXPECT_GE(node->FontList[1], 0);
    EXPECT_EQ(node->FontList[2], -1);
    FontObject font;
    ASSERT_EQ(InitFontObject(&font), 1);
    ASSERT_EQ(SetFontFace(&font, "IPAGothic", 20, 700, 0, 0, 0), 1);
    font.GlyphStyle = 0x1111;
    font.TextColour = 0xFF0000;
    font.OutlineColour = 0;
    EXPECT_EQ(FindCachedGlyph(nullptr, &font, text_test::Code("あ"), nullptr, nullptr), 1);
    EXPECT_EQ(FindCachedGlyph(nullptr, &font, text_test::Code("い"), nullptr, nullptr), 1);
    // Deleting the node takes its glyphs out of the cache.
    EXPECT_EQ(DeleteNodes("f", context_->Id), 1);
    EXPECT_EQ(FindCachedGlyph(nullptr, &font, text_test::Code("あ"), nullptr, nullptr), 0);
    DestroyFont(&font);
    // A size that is not an integer text makes nothing.
    Run("LoadFont(\"g\", \"IPAGothic\", 2x, #FF0000, #000000, BOLD, AROUND, \"あ\");");
    EXPECT_EQ(Node("g"), nullptr);
}

// Strlen( counts the glyphs a text shows: a full stop or comma outside pre mode, the ruby over
// its base and the tags take no glyph slot of their own (braces are plain glyphs in a text of
// its own).
TEST_F(TextNodes, StrlenCountsTheShownGlyphsOfATextNode) {
    struct Case {
        const char* markup;
        int glyphs;
    };
    for (Case c :
         {Case{"あいう", 3}, Case{"あ。い、う", 5}, Case{"ab.c,d", 4},
          Case{"<RUBY='かんじ'>漢字</RUBY>を", 3}, Case{"あ{x}い", 5}, Case{"あ<BR>い<K>う", 3}}) {
        SCOPED_TRACE(c.markup);
        Run(std::string("CreateText(\"t\", 0, 0, 0, 400, 80, \"") + c.markup + "\");");
        ASSERT_NE(Node("t"), nullptr);
        EXPECT_EQ(TextNodeGlyphCount("t", context_->Id), c.glyphs);
        char text[ExpressionTextSize];
        EXPECT_EQ(EvaluateExpression(text, block_, "$n=Strlen(\"t\")"), c.glyphs);
        DeleteNodes("t", context_->Id);
    }
    // A node that is not a text, a missing node and a node of another tree count nothing.
    Run("CreateColor(\"c\", 0, 0, 0, 10, 10, \"#FF0000\");");
    ASSERT_NE(Node("c"), nullptr);
    EXPECT_EQ(TextNodeGlyphCount("c", context_->Id), 0);
    EXPECT_EQ(TextNodeGlyphCount("none", context_->Id), 0);
    Run("CreateText(\"t\", 0, 0, 0, 400, 80, \"あいう\");");
    EXPECT_EQ(TextNodeGlyphCount("t", context_->Id + 1), 0);
}

TEST_F(TextNodes, AClickFinishesRevealingTextsOnlyWhileTheRenderThreadRuns) {
    Run("CreateName(\"g\");");
    // A glyph every 100 s: only a finish request shows the rest.
    Run("CreateText(\"g/t\", 1, 10, 10, 300, 60, \"<INTERVAL=100000>あいうえお\");");
    SceneNode* node = Node("g/t");
    ASSERT_NE(node, nullptr);
    // No script waits: the click is not the text's.
    EXPECT_EQ(FinishTextNodes(), 0);
    EXPECT_EQ(node->TextObject->FinishRequest, 0);
    SetRenderActive(1);
    EXPECT_EQ(FinishTextNodes(), 1);
    // Asked once; a second click finds nothing more to finish.
    EXPECT_EQ(FinishTextNodes(), 0);
    bool shown = false;
    for (int k = 0; k < 2000 && !shown; ++k) {
        LockScene();
        shown = node->TextObject->Glyphs[node->TextObject->CurrentGlyph].GlyphSprite == nullptr &&
                node->TextObject->CurrentGlyph == 5;
        UnlockScene();
        if (!shown)
            plat::SleepMs(5);
    }
    SetRenderActive(0);
    EXPECT_TRUE(shown);
}

// A script setting the last text while frames reveal pages, which take it too: the keeper holds
// one whole text at the end, never a mix of both writers.
TEST_F(TextNodes, AScriptSettingTheLastTextWhileFramesTakeItLeavesOneWholeText) {
    const std::string script = Sjis("かきくけこ");
    const std::string page = Sjis("あいうえお");
    SetRenderActive(1);
    for (int i = 0; i < 300; ++i) {
        Run("CreateText(\"t" + std::to_string(i % 3) + "\", 1, 10, 10, 300, 60, \"あいうえお\");");
        SetTextVariable("$SYSTEM_last_text", script.c_str());
        ApplySystemVariable("$SYSTEM_last_text");
    }
    SetRenderActive(0);
    char text[64] = {};
    ASSERT_EQ(GetVariableText("$SYSTEM_last_text", text, sizeof text), 1);
    const std::string last = text;
    EXPECT_TRUE(last == script || last == page) << "mixed last text: " << last.size() << " bytes";
}

TEST_F(TextNodes, AFrameRevealsTheTextIntoTheBackBuffer) {
    Run("CreateColor(\"bg\", 0, 0, 0, 800, 600, #000000);");
    Run("CreateText(\"t\", 1, 100, 100, 200, 60, \"漢字\");");
    SceneNode* node = Node("t");
    ASSERT_NE(node, nullptr);
    node->TextObject->Instant = 1;
    SetActionsRunning(1);
    AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
    LockScene();
    UpdateAllNodes();
    DrawFrame();
    UnlockScene();
    EXPECT_EQ(node->TextObject->CurrentGlyph, 2);
    // White glyph pixels over the black backdrop inside the text's box, none outside it.
    int inside = 0, outside = 0;
    for (int y = 90; y < 180; ++y)
        for (int x = 90; x < 320; ++x) {
            const bool in = x >= 100 && x < 300 && y >= 100 && y < 160;
            (in ? inside : outside) += buffer_.At(x, y) != 0;
        }
    EXPECT_GT(inside, 30);
    EXPECT_EQ(outside, 0);
}

// The reveal's clock, moved by the test; the frames, the system screen and the clocks' restart
// when it closes are the engine's own.
std::atomic<uint32_t> g_textNow{0};
uint32_t TextNow() {
    return g_textNow.load();
}

struct TextClockGuard {
    TextClockGuard() { SetTextClock(TextNow); }
    ~TextClockGuard() { SetTextClock(nullptr); }
};

// Drawn frames paced without waiting, counted: every drawn frame's end asks the pacer's clock
// twice.
std::atomic<uint64_t> g_pacedFrameEnds{0};
std::thread::id g_testThread;
uint32_t CountingPacerNow() {
    if (std::this_thread::get_id() != g_testThread)
        g_pacedFrameEnds.fetch_add(1);
    return 0;
}

struct CountingPacer {
    CountingPacer() {
        g_testThread = std::this_thread::get_id();
        static const FramePacer pacer{CountingPacerNow, [] { return 1.0; }, [](uint32_t) {}};
        SetFramePacer(&pacer);
    }
    ~CountingPacer() { test::UseInstantPacer(); }
    // Returns once the render thread drew a frame after the call: what it does before its
    // frames (a render thread that starts restarts the clocks first) is behind it.
    static bool AFrameDrawnFromNow() {
        LockScene();
        AddDirtyRect(0, 0, ScreenWidth, ScreenHeight);
        const uint64_t from = g_pacedFrameEnds.load();
        UnlockScene();
        return testsupport::PollUntil([from] { return g_pacedFrameEnds.load() >= from + 2; });
    }
};

// One step of the reveal's clock: it moves on by `ms`, and the render thread has stepped the text
// at that time; `shown` gets the glyphs shown then.
void StepTextClock(TextObject* text, uint32_t ms, int32_t* shown) {
    g_textNow += ms;
    const uint32_t at = g_textNow.load();
    const bool stepped = testsupport::PollUntil([&] {
        LockScene();
        const bool done = text->LastStepTick == at;
        *shown = text->CurrentGlyph;
        UnlockScene();
        return done;
    });
    ASSERT_TRUE(stepped) << "the text was not stepped at " << at;
}

// The screen's script, waiting for $go, is let go and ends; the game's wait lets its frames run
// again.
void CloseTheScreenAndRunTheFrames() {
    ASSERT_EQ(SetNumberVariable("$go", 1), 1);
    ASSERT_TRUE(
        testsupport::PollUntil([] { return Core.EngineState.load() == StateRunning; }, 10000))
        << "the screen did not close";
    ASSERT_TRUE(testsupport::PollUntil([] { return SystemScriptContext.InUse == 0; }, 10000));
    SetRenderActive(1); // the game's wait goes on
    ASSERT_TRUE(CountingPacer::AFrameDrawnFromNow()) << "no frame was drawn";
}

// A reveal held by a system screen goes on from where it stood: the screen's four seconds count
// neither between glyphs nor in a timed wait at a glyph, and the part of a glyph's time that ran
// before the screen opened still counts. Each step moves the reveal's clock on, waits until the
// render thread has stepped the text at that time and reads the glyphs shown: at every step the
// count is the one the time outside the screen gives.
TEST_F(TextNodes, ASystemScreenDoesNotCountAsRevealTime) {
    struct Step {
        uint32_t advanceMs;
        int32_t glyphs;
    };
    struct Case {
        const char* what;
        const char* markup;
        std::vector<Step> before; // after the seven glyphs of 150 ms each
        std::vector<Step> after;
    };
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    const Case cases[] = {
        // 100 ms of the eighth glyph's 150 ran before the screen: 50 after it show the glyph.
        {"between glyphs", "<INTERVAL=150>abcdefg", {{100, 7}}, {{49, 7}, {1, 8}, {150, 9}}},
        // 300 ms of the 600 ms wait ran before: 300 after it end the wait, 150 more the glyph.
        {"a timed wait at a glyph",
         "<INTERVAL=150>abcdefg<WAIT=600>",
         {{300, 7}},
         {{200, 7}, {99, 7}, {1, 7}, {149, 7}, {1, 8}}},
    };
    testsupport::WriteFile(folder_ + "/screen.txt",
                           "// fixture\r\nchapter main\r\n{\r\n\twhile ($go == 0) {\r\n"
                           "\t\twait 16;\r\n\t}\r\n}\r\n");
    const TextClockGuard clock;
    const CountingPacer frames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_textNow = 500000;
        Run(std::string("CreateText(\"t\", 1, 10, 10, 700, 200, \"") + c.markup + letters + "\");");
        SceneNode* node = Node("t");
        ASSERT_NE(node, nullptr);
        TextObject* text = node->TextObject;
        ASSERT_NE(text, nullptr);
        SetRenderActive(1); // the script waits: the frames run
        // The test's clock stands still until the frames run: every clock restart that comes
        // with their start has happened at the time the test starts from.
        ASSERT_TRUE(CountingPacer::AFrameDrawnFromNow()) << "no frame was drawn";
        int32_t shown = 0;
        auto step = [&](uint32_t ms) { StepTextClock(text, ms, &shown); };
        // The frames restart the clocks when they begin: the reveal counts from a step at the
        // time the test starts from, however late the render thread comes to it.
        ASSERT_NO_FATAL_FAILURE(step(0));
        ASSERT_EQ(shown, 0);
        for (int32_t k = 1; k <= 7; ++k) {
            ASSERT_NO_FATAL_FAILURE(step(150));
            ASSERT_EQ(shown, k);
        }
        for (const Step& s : c.before) {
            ASSERT_NO_FATAL_FAILURE(step(s.advanceMs));
            ASSERT_EQ(shown, s.glyphs);
        }
        // The screen opens, four seconds pass for the text's clock, and it closes.
        ASSERT_EQ(SetNumberVariable("$go", 0), 1);
        ASSERT_EQ(RequestSystemScript("screen.txt", nullptr), 1);
        EXPECT_EQ(Core.EngineState.load(), StateSystemScreen);
        g_textNow += 4000;
        ASSERT_NO_FATAL_FAILURE(CloseTheScreenAndRunTheFrames());
        ASSERT_NO_FATAL_FAILURE(step(0));
        for (const Step& s : c.after) {
            ASSERT_NO_FATAL_FAILURE(step(s.advanceMs));
            EXPECT_EQ(shown, s.glyphs) << "after " << s.advanceMs << " ms more";
        }
        SetRenderActive(0);
        DeleteNodes("t", context_->Id);
    }
}

// A system screen takes a while after the frames stopped before it shows its first frame; until
// then the game's picture stands in view, and that time is the reveal's: only the time the screen
// is shown is not. Across four screens over one line, with the reveal's clock moved by the test,
// the glyph each close is due at shows at the first step it is due, at once after the close when
// the time before the screen and its wait for the first frame had made it due already.
TEST_F(TextNodes, TheGamesPictureWaitingForAScreenToShowIsRevealTime) {
    struct Round {
        uint32_t beforeMs;  // of the next glyph's 150, before the screen was asked for
        uint32_t waitingMs; // the game's picture in view until the screen's first frame
    };
    const Round rounds[] = {{100, 30}, {20, 100}, {0, 60}, {90, 60}};
    testsupport::WriteFile(folder_ + "/shown.txt",
                           "// fixture\r\nchapter main\r\n{\r\n\twhile ($show == 0) {\r\n"
                           "\t\twait 16;\r\n\t}\r\n"
                           "\tCreateColor(\"cover\", 1, 0, 0, 800, 600, #000000);\r\n"
                           "\twhile ($go == 0) {\r\n\t\twait 16;\r\n\t}\r\n}\r\n");
    const TextClockGuard clock;
    const CountingPacer frames;
    g_textNow = 500000;
    Run("CreateText(\"t\", 1, 10, 10, 700, 200, \"<INTERVAL=150>"
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN\");");
    SceneNode* node = Node("t");
    ASSERT_NE(node, nullptr);
    TextObject* text = node->TextObject;
    ASSERT_NE(text, nullptr);
    int32_t shown = 0;
    auto step = [&](uint32_t ms) { StepTextClock(text, ms, &shown); };
    SetRenderActive(1);
    ASSERT_TRUE(CountingPacer::AFrameDrawnFromNow()) << "no frame was drawn";
    ASSERT_NO_FATAL_FAILURE(step(0));
    int32_t glyphs = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(testing::Message() << r.beforeMs << " ms before, " << r.waitingMs
                                        << " ms waiting for the screen");
        ASSERT_NO_FATAL_FAILURE(step(150));
        ASSERT_EQ(shown, ++glyphs);
        if (r.beforeMs) {
            ASSERT_NO_FATAL_FAILURE(step(r.beforeMs));
        }
        ASSERT_EQ(shown, glyphs);
        ASSERT_EQ(SetNumberVariable("$show", 0), 1);
        ASSERT_EQ(SetNumberVariable("$go", 0), 1);
        ASSERT_EQ(RequestSystemScript("shown.txt", nullptr), 1);
        g_textNow += r.waitingMs;
        ASSERT_EQ(SetNumberVariable("$show", 1), 1);
        ASSERT_TRUE(CountingPacer::AFrameDrawnFromNow()) << "the screen drew no frame";
        // Shown: four seconds that do not count.
        g_textNow += 4000;
        ASSERT_NO_FATAL_FAILURE(CloseTheScreenAndRunTheFrames());
        ASSERT_NO_FATAL_FAILURE(step(0));
        const uint32_t left = 150 - r.beforeMs - r.waitingMs;
        if (left > 0) {
            ASSERT_NO_FATAL_FAILURE(step(left - 1));
            EXPECT_EQ(shown, glyphs) << "a glyph came before it was due";
            ASSERT_NO_FATAL_FAILURE(step(1));
        }
        EXPECT_EQ(shown, ++glyphs) << "the glyph due " << left << " ms after the close";
        glyphs = shown;
    }
    SetRenderActive(0);
    DeleteNodes("t", context_->Id);
}

// The reveal's clock moved by the frames alone: each frame's time passes after the text's step
// of that frame (so from a spell's last step to its pause a frame's time passes), and nothing
// passes while the frames are paused unless the test moves it.
std::atomic<uint32_t> g_frameMs{0};
int PassAFrameAfterTheTextStep(SceneNode*) {
    g_textNow += g_frameMs.load();
    return SlotResultEffectWaiting;
}

// A script of the test's folder loaded beside the fixture's own, freed at the end.
struct ScriptGuard {
    explicit ScriptGuard(const char* path) : context(LoadScriptContext(path, "main", nullptr)) {}
    ~ScriptGuard() {
        if (context)
            FreeContext(context);
    }
    ScriptContext* context;
};

// The poll loop runs on a thread of its own until $go is set, which the end sets in any case.
struct PollingScript {
    explicit PollingScript(ScriptContext* context)
        : thread([context] { InterpretBlock(context->EntryBlock, context); }) {}
    ~PollingScript() {
        SetNumberVariable("$go", 1);
        thread.join();
    }
    std::thread thread;
};

const char* const PolledLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A text revealing a glyph every `interval` ms, with the frames' clock on its node; the frames
// run for RunMs of that clock, in spells.
class PolledReveal : public TextNodes {
  protected:
    static constexpr uint32_t RunMs = 2400;
    void MakeText(int32_t interval) {
        g_textNow = 500000;
        Run("CreateText(\"t\", 1, 10, 10, 700, 200, \"<INTERVAL=" + std::to_string(interval) + ">" +
            PolledLetters + "\");");
        node_ = Node("t");
        ASSERT_NE(node_, nullptr);
        ASSERT_NE(node_->TextObject, nullptr);
        LockScene();
        node_->EffectUpdate = PassAFrameAfterTheTextStep;
        UnlockScene();
        interval_ = interval;
    }
    // The frames ran `ranMs` in all: at least nine in ten of the glyphs due show, and never
    // more than are due.
    void ExpectPaceOf(uint32_t ranMs) {
        LockScene();
        const int32_t shown = node_->TextObject->CurrentGlyph;
        UnlockScene();
        const int32_t due = static_cast<int32_t>(ranMs / static_cast<uint32_t>(interval_));
        EXPECT_GE(shown * 10, due * 9)
            << shown << " of " << due << " glyphs due in " << ranMs << " ms of frames";
        EXPECT_LE(shown, due) << "in " << ranMs << " ms of frames";
        DeleteNodes("t", context_->Id);
    }
    SceneNode* node_ = nullptr;
    int32_t interval_ = 1;
};

// A script polling in 16 ms waits runs the frames in short spells and pauses them after each:
// the reveal counts each spell up to its pause, so it keeps its pace by the clock's own reading.
TEST_F(PolledReveal, ARevealKeepsItsPaceWhileAScriptPollsInShortWaits) {
    struct Case {
        const char* what;
        int32_t interval;
        uint32_t frameMs;
    };
    const Case cases[] = {
        {"five frames a glyph", 100, 20},
        {"a glyph in six frames and a part of one", 100, 17},
        {"three frames a glyph", 48, 16},
    };
    testsupport::WriteFile(folder_ + "/poll.txt",
                           "// fixture\r\nchapter main\r\n{\r\n\twhile ($go == 0) {\r\n"
                           "\t\tWait(16);\r\n\t}\r\n}\r\n");
    const TextClockGuard clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_frameMs = c.frameMs;
        ASSERT_NO_FATAL_FAILURE(MakeText(c.interval));
        const ScriptGuard poll("poll.txt");
        ASSERT_NE(poll.context, nullptr);
        poll.context->Running = 1;
        ASSERT_EQ(SetNumberVariable("$go", 0), 1);
        const uint32_t start = g_textNow.load();
        bool ran = false;
        {
            const PollingScript script(poll.context);
            ran = testsupport::PollUntil([&] { return g_textNow.load() - start >= RunMs; }, 120000);
        }
        ASSERT_TRUE(ran) << "the frames ran " << g_textNow.load() - start << " ms";
        // The loop's last wait paused the frames: the clock stands still from here.
        ExpectPaceOf(g_textNow.load() - start);
    }
}

// The time a script runs between its waits, with the frames paused, is not reveal time, nor
// is it when the script asks the paused frames to pause once more; all the time the frames ran
// is, up to each pause.
TEST_F(PolledReveal, TheTimeAScriptRunsBetweenWaitsIsNotRevealTime) {
    struct Case {
        const char* what;
        uint32_t scriptMs;
        bool pausesAgain;
    };
    const Case cases[] = {
        {"a few statements", 7, false},
        {"a long stretch of statements", 250, false},
        {"statements that pause the paused frames", 250, true},
    };
    const TextClockGuard clock;
    g_frameMs = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(MakeText(100));
        const uint32_t start = g_textNow.load();
        uint32_t scriptRan = 0;
        for (int waits = 0; g_textNow.load() - start - scriptRan < RunMs; ++waits) {
            ASSERT_LT(waits, 2000) << "the frames hardly ran";
            Run("Wait(16);");
            g_textNow += c.scriptMs;
            scriptRan += c.scriptMs;
            if (c.pausesAgain)
                SetRenderActive(0);
        }
        ExpectPaceOf(g_textNow.load() - start - scriptRan);
    }
}

} // namespace
} // namespace q2
