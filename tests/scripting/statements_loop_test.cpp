// The statement loop and the control statements, run on the test's own thread through the
// main script thread's body over script files made here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "core/engine.h"
#include "core/system_settings.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

// Checks the statement loop by what scripts leave behind: a test writes script files, runs a chain
// to its end, then reads the script variables. RunMainScriptThread is called directly, so it has
// finished when the checks begin and they need no waiting. Variables outlive the run, which is why
// a null from FindVariable proves that a statement was never reached. The engine state, skip
// flags, variables and MainScriptContext are shared by the whole process, so SetUp must reset them
// before a script is loaded and TearDown must free the contexts afterwards.
class LoopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = folderGuard_.Make("scr-loop");
        ASSERT_FALSE(folder_.empty());
        // The path ends in a slash because scripts are loaded by bare name, such as "s.txt",
        // relative to this folder.
        std::snprintf(Settings.CurrentPath, sizeof(Settings.CurrentPath), "%s/", folder_.c_str());
        Core.EngineState.store(StateRunning);
        Core.SkipMode = 0;
        Core.SkipAbsolute = 0;
        ClearLocalVariables();
        ClearGlobalVariables();
    }
    void TearDown() override {
        // The loop relies on FreeContext unlinking the context it frees. Followers go before the
        // head, because they are reached only through the head's NextContext.
        while (MainScriptContext.NextContext)
            FreeContext(MainScriptContext.NextContext);
        if (MainScriptContext.InUse)
            FreeContext(&MainScriptContext);
        Settings.CurrentPath[0] = 0;
        Core.EngineState.store(0);
    }
    void Write(const std::string& name, const std::string& text) {
        // Blocks are found after a blank: every file starts with a comment line.
        testsupport::WriteFile(folder_ + "/" + name, "// fixture\n" + text);
    }
    // Runs the chain of the file's main block to its end.
    void Run(const std::string& name) {
        // A failed load ends only this helper, as ASSERT returns from the function it stands in;
        // the test then goes on to its own checks.
        ScriptContext* c = LoadScriptContext(name.c_str(), "main", nullptr);
        ASSERT_NE(c, nullptr);
        RunMainScriptThread(c);
    }
    double Number(const char* name) {
        // The odd start value keeps a variable that yields no number from passing for a real 0.
        double v = -999;
        GetVariableNumber(name, &v);
        return v;
    }
    std::string Text(const char* name) {
        // Zeroed first, so a variable that yields no text reads as an empty string.
        char t[VariableTextSize] = {};
        GetVariableText(name, t, sizeof t);
        return t;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
};

TEST_F(LoopTest, WhileBreakIfElseChainsAndReturn) {
    // In the first loop $i becomes 1 and 2, which are added to $sum, then 3, where break leaves
    // before the addition: $sum is 3 and $i stays 3.
    Write("s.txt", "chapter main\n{\n"
                   "\t$i = 0;\n\t$sum = 0;\n"
                   "\twhile ($i < 5) {\n\t\t$i++;\n\t\tif ($i == 3) { break; }\n"
                   "\t\t$sum += $i;\n\t}\n"
                   "\t$n = 0;\n\t$body = 0;\n"
                   "\twhile ($n++ < 3) {\n\t\t$body++;\n\t}\n"
                   "\t$never = 0;\n\twhile ($never == 1) { $ran = 1; }\n"
                   "\t$v = 2;\n"
                   "\tif ($v == 1) { $r1 = 10; } else if ($v == 2) { $r1 = 20; } else { $r1 = "
                   "30; }\n"
                   "\tif ($v == 5) { $r2 = 1; } else { $r2 = 2; }\n"
                   "\tif ($v == 2) { $r3 = 1; } else { $r3 = 2; }\n"
                   "\tif ($v == 7) { $r4 = 1; } else if ($v == 8) { $r4 = 2; } else { $r4 = 3; "
                   "}\n"
                   "\tearly(1);\n"
                   "}\n"
                   "function early($e)\n{\n\t$e = 5;\n\treturn;\n\t$e = 6;\n}\n");
    Run("s.txt");
    EXPECT_EQ(Number("$sum"), 3);
    EXPECT_EQ(Number("$i"), 3);
    // The condition is evaluated once per pass: three passes, then the false test.
    EXPECT_EQ(Number("$body"), 3);
    // The test compares the old values 0, 1 and 2, then 3, which fails; the increment still
    // happens on that failing test, hence 4.
    EXPECT_EQ(Number("$n"), 4);
    EXPECT_EQ(FindVariable("$ran"), nullptr);
    // The four chains take, in order, the else-if branch, the else, the if itself, and the else
    // after two failed tests.
    EXPECT_EQ(Number("$r1"), 20);
    EXPECT_EQ(Number("$r2"), 2);
    EXPECT_EQ(Number("$r3"), 1);
    EXPECT_EQ(Number("$r4"), 3);
    // The call first binds $e to 1, then the body sets 5 and returns before the 6. A parameter
    // written with $ is an ordinary variable, still readable after the call.
    EXPECT_EQ(Number("$e"), 5);
}

TEST_F(LoopTest, UserFunctionsBindPlainAndVariableParameters) {
    // A parameter such as $a is assigned as a variable at the call, while a plain one such as p is
    // replaced by its text inside the body. So pass(5) runs got(5), which sets $x to 5; the script
    // then zeroes $x to show that the empty pass() sets it again.
    Write("f.txt", "chapter main\n{\n"
                   "\tsetA(123);\n\t$n1 = $a;\n"
                   "\tsetA(\"123\");\n\t$t1 = $a;\n"
                   "\tsetA(true);\n\t$n2 = $a;\n"
                   "\tpass(5);\n\t$x = 0;\n\tpass();\n"
                   "\tfoo(1);\n"
                   "\trec(1);\n"
                   "}\n"
                   "function setA($a)\n{\n\t$calls++;\n}\n"
                   "function pass(p)\n{\n\tgot(p);\n}\n"
                   "function got($x)\n{\n\t$gotcalls++;\n}\n"
                   "function f($q)\n{\n\t$fcalls++;\n}\n"
                   "function rec($d)\n{\n\t$depth++;\n\trec(1);\n}\n");
    Run("f.txt");
    EXPECT_EQ(Number("$calls"), 3);
    // Read as a whole variable to check the type too: the last call, setA(true), must leave a
    // number and not the text "true".
    ScriptVariable a;
    ASSERT_TRUE(ReadVariable("$a", &a));
    EXPECT_EQ(a.Type, VariableNumber);
    EXPECT_EQ(a.Number, 1); // true
    EXPECT_EQ(Number("$n1"), 123);
    EXPECT_EQ(Text("$t1"), "123");
    // A plain parameter without an argument keeps the value of the previous call.
    EXPECT_EQ(Number("$x"), 5);
    // Both calls of pass must have reached got, so the 5 in $x was not merely left over.
    EXPECT_EQ(Number("$gotcalls"), 2);
    // "foo" does not call f; a function never enters itself again.
    EXPECT_EQ(FindVariable("$fcalls"), nullptr);
    EXPECT_EQ(Number("$depth"), 1);
}

TEST_F(LoopTest, ChaptersScenesCutsAndShiftsAcrossFilesAndIncludes) {
    Write("lib.txt", "function libf($z)\n{\n\t$libres = $z;\n}\n");
    // $ch and $far are never set beforehand, so their sums also show that an unset variable counts
    // as 0.
    Write("other.txt", "chapter main\n{\n\t$ch = $ch + 1;\n}\n"
                       "chapter second\n{\n\t$second = 1;\n}\n"
                       "scene Far\n{\n\t$far = $far + 1;\n}\n");
    // Without "->" the call enters the chapter main of the other file, and "@" stands for the file
    // that is running. SceneA is left for good by shift_scene, so $never stays unset, and the end
    // of SceneB returns to the chapter, where $back is set. The missing scene is passed over and
    // the chapter goes on.
    Write("m.txt", "#include \"lib.txt\"\n"
                   "chapter main\n{\n"
                   "\tlibf(7);\n"
                   "\tcall_chapter other.txt;\n"
                   "\t$afterch = $ch;\n"
                   "\tcall_chapter other.txt->second;\n"
                   "\tcall_scene @->SceneA;\n"
                   "\t$back = 1;\n"
                   "\tcall_scene other.txt->Far;\n"
                   "\tcall_scene other.txt->Far;\n"
                   "\tcall_scene @->Missing;\n"
                   "\tcall_cut CutA;\n"
                   "\tcall CutA;\n"
                   "\t$end = 1;\n"
                   "}\n"
                   "scene SceneA\n{\n\t$sa = 1;\n\tshift_scene @->SceneB;\n\t$never = 1;\n}\n"
                   "scene SceneB\n{\n\t$sb = 1;\n}\n"
                   "cut CutA\n{\n\t$cuts++;\n}\n");
    Run("m.txt");
    EXPECT_EQ(Number("$libres"), 7);
    EXPECT_EQ(Number("$afterch"), 1);
    EXPECT_EQ(Number("$second"), 1);
    EXPECT_EQ(Number("$sa"), 1);
    EXPECT_EQ(Number("$sb"), 1);
    EXPECT_EQ(FindVariable("$never"), nullptr);
    EXPECT_EQ(Number("$back"), 1);
    EXPECT_EQ(Number("$far"), 2);
    // call_cut and a plain call each enter the cut once.
    EXPECT_EQ(Number("$cuts"), 2);
    EXPECT_EQ(Number("$end"), 1);
    // The called chapters' contexts were freed when they ended.
    EXPECT_EQ(MainScriptContext.NextContext, nullptr);
}

TEST_F(LoopTest, EdgeCasesOfThePositionReaders) {
    // Longer than an argument list may be. The assignments placed behind it would create $boom and
    // $boom2 if reading resumed inside the refused list.
    const std::string longArgs(600, 'x');
    Write("e.txt", "chapter main\n{\n"
                   "\tblahblah $x = 5;\n"
                   "\tSetFov(" +
                       longArgs +
                       " $boom=1 );\n"
                       "\tlong(" +
                       longArgs +
                       " $boom2=1 );\n"
                       "\twait $x;\n"
                       "\t/* $commented = 1; */\n"
                       "\t// $commented = 2;\n"
                       "\tSetFov(\"a\", 1);$after = 1;\n"
                       "\tscene Inner\n\t{\n\t\t$inner = 1;\n\t}\n"
                       "\t$last = 1;\n"
                       "}\n"
                       "function long($l)\n{\n\t$longcalled = 1;\n}\n");
    Run("e.txt");
    // The unknown word is dropped alone; the assignment behind it on the same line still runs.
    EXPECT_EQ(Number("$x"), 5);
    // Argument lists of 512 bytes or more are passed over whole, never run as script.
    EXPECT_EQ(FindVariable("$boom"), nullptr);
    EXPECT_EQ(FindVariable("$boom2"), nullptr);
    EXPECT_EQ(FindVariable("$longcalled"), nullptr);
    EXPECT_EQ(FindVariable("$commented"), nullptr);
    // This statement follows the semicolon of SetFov without a blank or line end, so reading must
    // resume right behind the call.
    EXPECT_EQ(Number("$after"), 1);
    // A nested block is a skip range of the outer one.
    EXPECT_EQ(FindVariable("$inner"), nullptr);
    EXPECT_EQ(Number("$last"), 1);
}

// Thread body that only stays alive, so that the blocks can carry the handle of a thread that is
// really running.
uint32_t HoldsUntilReleased(void* released) {
    while (!static_cast<std::atomic<int>*>(released)->load())
        plat::SleepMs(2);
    return 0;
}

TEST_F(LoopTest, CallsNeverEnterABlockThatALiveProcessThreadRuns) {
    Write("b.txt", "chapter main\n{\n"
                   "\tf(1);\n\tcall_cut Proc;\n\tcall Proc;\n\tshift_cut Proc;\n"
                   "\t$done = 1;\n}\n"
                   "function f($a)\n{\n\t$fcalled = 1;\n}\n"
                   "cut Proc\n{\n\t$cutcalled = 1;\n}\n");
    ScriptContext* c = LoadScriptContext("b.txt", "main", nullptr);
    ASSERT_NE(c, nullptr);
    ScriptBlock* function = nullptr;
    ScriptBlock* cut = nullptr;
    // FirstBlock is embedded in the context and the rest hang on NextBlock, so the walk starts at
    // its address.
    for (ScriptBlock* b = &c->FirstBlock; b; b = b->NextBlock) {
        if (std::strcmp(b->BlockName, "f") == 0)
            function = b;
        if (std::strcmp(b->BlockName, "Proc") == 0)
            cut = b;
    }
    ASSERT_NE(function, nullptr);
    ASSERT_NE(cut, nullptr);
    std::atomic<int> released{0};
    plat::Handle thread = plat::CreateThread(HoldsUntilReleased, &released, 1, nullptr);
    ASSERT_NE(thread, plat::kNoHandle);
    // Set before the run, because the calls must find the blocks occupied. All of f, call_cut,
    // call and shift_cut are then refused, and a refused shift does not leave the chapter either,
    // so $done is reached.
    function->ProcessThread = thread;
    cut->ProcessThread = thread;
    RunMainScriptThread(c);
    // Released before the join, which would otherwise wait forever. The handle is taken out of
    // both blocks before it is closed, so TearDown frees a context that names no closed handle.
    released = 1;
    plat::JoinThread(thread, plat::kInfinite);
    function->ProcessThread = plat::kNoHandle;
    cut->ProcessThread = plat::kNoHandle;
    plat::CloseHandle(thread);
    EXPECT_EQ(FindVariable("$fcalled"), nullptr);
    EXPECT_EQ(FindVariable("$cutcalled"), nullptr);
    EXPECT_EQ(Number("$done"), 1);
}

TEST_F(LoopTest, GameChainEndingWhileASystemScreenRunsLeavesTheScreenAlone) {
    Write("g.txt", "chapter main\n{\n\t$ran = 1;\n}\n");
    ScriptContext* c = LoadScriptContext("g.txt", "main", nullptr);
    // The first context loaded is the static head of the chain itself, not an allocated one.
    ASSERT_EQ(c, &MainScriptContext);
    // A screen opened just as the game's last statement finished.
    Core.EngineState.store(StateSystemScreen);
    RunMainScriptThread(c);
    EXPECT_EQ(Number("$ran"), 1);
    // The end of the chain must not overwrite the state that the screen has set.
    EXPECT_EQ(Core.EngineState.load(), StateSystemScreen);
    // The game's chain stays until the scripts are stopped.
    EXPECT_EQ(MainScriptContext.InUse, 1);
}

TEST_F(LoopTest, SkipStopsAtUnreadTextUnlessAbsolute) {
    Write("k.txt", "chapter main\n{\n\t$a = 1;\n}\n");
    Core.SkipMode = 1;
    // Nothing has marked this text as read, so the plain skip ends and the reached flag is raised.
    Run("k.txt");
    EXPECT_EQ(Core.SkipMode.load(), 0);
    EXPECT_EQ(Core.UnreadTextReached.load(), 1);
    // Called by hand to get a fresh engine state within one test; the framework's own TearDown
    // later matches this second SetUp. The script is written again because SetUp asks for the
    // folder anew.
    TearDown();
    SetUp();
    Write("k.txt", "chapter main\n{\n\t$a = 1;\n}\n");
    Core.SkipMode = 1;
    Core.SkipAbsolute = 1;
    Run("k.txt");
    EXPECT_EQ(Core.SkipMode.load(), 1);
    Core.SkipMode = 0;
}

TEST_F(LoopTest, DebugMessageShowsItsWordCaptionedDebugInformation) {
    // The three forms end their word at a semicolon, at the line end, and at once. The last has no
    // word and must not swallow the assignment on the next line.
    Write("d.txt", "chapter main\n{\n\tdebugmessage PASS_one;\n\tdebugmessage two\n"
                   "\tdebugmessage;\n\t$done = 1;\n}\n");
    testing::internal::CaptureStderr();
    Run("d.txt");
    std::string err = testing::internal::GetCapturedStderr();
    // The line break in the searched text pins the end of the word: a semicolon left on it would
    // fail the match.
    EXPECT_NE(err.find("Debug Information: PASS_one\n"), std::string::npos) << err;
    // Only a final ';' is dropped.
    EXPECT_NE(err.find("Debug Information: two\n"), std::string::npos) << err;
    EXPECT_EQ(Number("$done"), 1);
}

// A message longer than the box's 255 bytes is cut there, but never inside a character: the
// box shows whole characters only.
TEST_F(LoopTest, DebugMessageLongerThanItsBufferIsCutBetweenCharacters) {
    const std::string a = "\x83\x41"; // ア in Shift-JIS
    struct Case {
        const char* name;
        std::string word;  // Shift-JIS
        std::string shown; // UTF-8
    };
    std::string kana150, kanaShown, mixedShown;
    for (int i = 0; i < 150; ++i)
        kana150 += a;
    for (int i = 0; i < 127; ++i) {
        kanaShown += "ア";
        mixedShown += "ア";
    }
    // The limit counts Shift-JIS bytes, not the UTF-8 shown. With 253 letters, a two-byte
    // character ends at 255 and is kept, while the "z" after it is dropped. With 254 letters it
    // would end at 256, so it goes entirely and 254 bytes remain.
    const Case cases[] = {
        // 254 bytes of 127 characters; the 128th would end at byte 256.
        {"Japanese only", kana150, kanaShown},
        // One byte ahead: the 127th character ends at byte 255 exactly.
        {"Japanese after one letter", "x" + kana150, "x" + mixedShown},
        {"letters only", std::string(300, 'q'), std::string(255, 'q')},
        {"a character that ends the buffer", std::string(253, 'q') + a + "z",
         std::string(253, 'q') + "ア"},
        {"a character that would cross it", std::string(254, 'q') + a, std::string(254, 'q')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("d.txt", "chapter main\n{\n\tdebugmessage " + c.word + ";\n\t$done = 1;\n}\n");
        testing::internal::CaptureStderr();
        Run("d.txt");
        const std::string err = testing::internal::GetCapturedStderr();
        // The line break right after the expected text shows that no half character follows the
        // cut.
        EXPECT_NE(err.find("Debug Information: " + c.shown + "\n"), std::string::npos) << err;
        EXPECT_EQ(Number("$done"), 1);
        // Resets the variables between cases, so that $done can only come from the run being
        // checked.
        TearDown();
        SetUp();
    }
}

TEST_F(LoopTest, ReplayRunsOnlyNodeCreatingStatements) {
    // The function's name starts like a node-creating statement, but it is a script function, so
    // replay must refuse it.
    Write("r.txt", "chapter main\n{\n}\nfunction CreateThing($w)\n{\n\t$w = 1;\n}\n");
    ScriptContext* c = LoadScriptContext("r.txt", "main", nullptr);
    ASSERT_NE(c, nullptr);
    const char* text = "  CreateName(\"n\");";
    EXPECT_EQ(ReplayStatement("folder", c, &text), 1);
    // An accepted statement is consumed whole, leading blanks and semicolon included.
    EXPECT_STREQ(text, "");
    const char* other = "CreateThing(1);";
    EXPECT_EQ(ReplayStatement("folder", c, &other), 0);
    // A built-in statement, but one that makes no node, so it is refused as well.
    const char* exit = "Exit();";
    EXPECT_EQ(ReplayStatement("folder", c, &exit), 0);
    // $w is also the parameter, so its absence shows that the arguments were not even bound.
    EXPECT_EQ(FindVariable("$w"), nullptr);
}

} // namespace
