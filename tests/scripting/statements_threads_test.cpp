// Script threads for real: timed waits, stopping threads that wait, process blocks held at
// their begin label, and shutdown with a thread that ignores its stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/locks.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "platform/clock.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

using namespace q2;

namespace {

class ThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = folderGuard_.Make("scr-threads");
        ASSERT_FALSE(folder_.empty());
        std::snprintf(Settings.CurrentPath, sizeof(Settings.CurrentPath), "%s/", folder_.c_str());
        ASSERT_EQ(InitThreadsAndLocks(), 1);
        ASSERT_EQ(InitEngineEvents(), 1);
        ClearLocalVariables();
        ClearGlobalVariables();
        Core.SpeedTable[3] = 1.0;
        Core.SpeedIndex = 3;
        SetEngineState(StateStart);
    }
    void TearDown() override {
        StopAllScripts();
        StopAllThreads();
        Settings.CurrentPath[0] = 0;
    }
    void Write(const std::string& name, const std::string& text) {
        testsupport::WriteFile(folder_ + "/" + name, "// fixture\n" + text);
    }
    void Start(const std::string& name) {
        std::snprintf(Settings.StartScriptPath, sizeof Settings.StartScriptPath, "%s",
                      name.c_str());
        ASSERT_EQ(StartMainScript(), 1);
        SetEngineState(StateRunning);
    }
    // Waits (generously) until the variable holds the number.
    bool WaitFor(const char* name, double value, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 5) {
            double v = 0;
            if (GetVariableNumber(name, &v) && v == value)
                return true;
            plat::SleepMs(5);
        }
        return false;
    }
    // Waits (generously) until the block's own state is the given one.
    static bool StateBecomes(const std::atomic<BlockState>& state, BlockState wanted,
                             int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 5) {
            if (state.load() == wanted)
                return true;
            plat::SleepMs(5);
        }
        return state.load() == wanted;
    }
    ScriptBlock* Block(const char* name) {
        for (ScriptBlock* b = &MainScriptContext.FirstBlock; b; b = b->NextBlock)
            if (std::strcmp(b->BlockName, name) == 0)
                return b;
        return nullptr;
    }
    std::string folder_;
    testsupport::TempFolder folderGuard_;
};

TEST_F(ThreadsTest, TimedWaitBlocksTheScriptWhileOtherThreadsTakeTheLocks) {
    Write("w.txt", "chapter main\n{\n\t$phase = 1;\n\twait 1000;\n\t$phase = 2;\n}\n");
    Start("w.txt");
    ASSERT_TRUE(WaitFor("$phase", 1));
    const uint32_t start = plat::TimeMs();
    int takes = 0;
    double phase = 1;
    while (GetVariableNumber("$phase", &phase) && phase == 1 && plat::TimeMs() - start < 10000) {
        // The UI thread's message dispatch takes these; a waiting script holds neither.
        AcquireLock(WindowLock);
        AcquireLock(SceneLock);
        ++takes;
        ReleaseLock(SceneLock);
        ReleaseLock(WindowLock);
        plat::SleepMs(10);
    }
    EXPECT_EQ(phase, 2);
    // The start is taken only once this thread saw the first phase, which on a loaded machine
    // can be well after the wait began: half the wait is left as margin.
    EXPECT_GE(plat::TimeMs() - start, 500u);
    EXPECT_GT(takes, 5);
}

TEST_F(ThreadsTest, StopAllScriptsEndsThreadsInWaitAndSelectPromptly) {
    Write("s.txt", "chapter main\n{\n\t$main = 1;\n"
                   "\tselect {\n\t\tcase \"nothing\": { $chosen = 1; }\n\t}\n}\n"
                   "cut Proc\n{\n\t$proc = 1;\n\twait 100000;\n}\n");
    Start("s.txt");
    ASSERT_TRUE(WaitFor("$main", 1));
    ScriptBlock* proc = Block("Proc");
    ASSERT_NE(proc, nullptr);
    ASSERT_NE(StartProcessThread(proc, 1), -1);
    // A block never runs on two threads at once.
    EXPECT_EQ(StartProcessThread(proc, 1), -1);
    std::atomic<BlockState>& state = proc->State;
    for (int i = 0; i < 2000 && state.load() != BlockProcessAtBegin; ++i)
        plat::SleepMs(5);
    state.store(BlockStartRequested);
    plat::SetEvent(proc->Event);
    ASSERT_TRUE(WaitFor("$proc", 1));
    plat::SleepMs(50);
    const uint32_t start = plat::TimeMs();
    EXPECT_EQ(StopAllScripts(), 1);
    // Well inside the time-out given to each thread.
    EXPECT_LT(plat::TimeMs() - start, ScriptStopTimeoutMs / 2);
    EXPECT_EQ(MainScriptContext.InUse, 0);
    EXPECT_EQ(FindVariable("$chosen"), nullptr);
}

TEST_F(ThreadsTest, ProcessBlockHoldsAtBeginUntilStarted) {
    Write("p.txt", "chapter main\n{\n\t$main = 1;\n}\n"
                   "cut Proc\n{\n\t$before = 1;\nbegin: \n\t$after = $after + 1;\n}\n");
    Start("p.txt");
    ASSERT_TRUE(WaitFor("$main", 1));
    ScriptBlock* proc = Block("Proc");
    ASSERT_NE(proc, nullptr);
    plat::ResetEvent(ScriptEvent());
    ASSERT_NE(StartProcessThread(proc, 1), -1);
    ASSERT_TRUE(WaitFor("$before", 1));
    std::atomic<BlockState>& state = proc->State;
    EXPECT_TRUE(StateBecomes(state, BlockProcessAtBegin));
    EXPECT_EQ(FindVariable("$after"), nullptr);
    state.store(BlockStartRequested);
    plat::SetEvent(proc->Event);
    ASSERT_TRUE(WaitFor("$after", 1));
    // At its end it signals the script event and waits at begin for a new start.
    EXPECT_EQ(plat::WaitForOne(ScriptEvent(), 10000), 0);
    EXPECT_TRUE(StateBecomes(state, BlockProcessEnded));
    state.store(BlockStartRequested);
    plat::SetEvent(proc->Event);
    ASSERT_TRUE(WaitFor("$after", 2));
}

TEST_F(ThreadsTest, SystemScreenPausesAWaitAndCountsTheTimeAlreadyWaited) {
    Write("y.txt", "chapter main\n{\n\t$phase = 1;\n\twait 4000;\n\t$phase = 2;\n}\n");
    Start("y.txt");
    ASSERT_TRUE(WaitFor("$phase", 1));
    const uint32_t start = plat::TimeMs();
    plat::SleepMs(3000);
    SetEngineState(StateSystemScreen);
    plat::SleepMs(500);
    double phase = 0;
    GetVariableNumber("$phase", &phase);
    EXPECT_EQ(phase, 1);
    SetEngineState(StateRunning);
    ASSERT_TRUE(WaitFor("$phase", 2));
    const uint32_t total = plat::TimeMs() - start;
    // 3000 ms waited, 500 ms held, the remaining 1000 ms (4500): neither counting the hold as
    // waited (4000) nor starting the wait anew after it (7500). The bounds leave wide margins
    // for a loaded machine.
    EXPECT_GE(total, 4050u);
    EXPECT_LT(total, 6500u);
}

uint32_t IgnoresItsStop(void* seconds) {
    const uint32_t until = plat::TimeMs() + *static_cast<uint32_t*>(seconds) * 1000;
    while (plat::TimeMs() < until)
        plat::SleepMs(20);
    return 0;
}

TEST_F(ThreadsTest, ShutdownWithAThreadIgnoringItsStopEndsWithinTheTimeOuts) {
    Write("i.txt", "chapter main\n{\n\t$main = 1;\n}\ncut Proc\n{\n}\n");
    Start("i.txt");
    ASSERT_TRUE(WaitFor("$main", 1));
    ScriptBlock* proc = Block("Proc");
    ASSERT_NE(proc, nullptr);
    static uint32_t seconds = 12;
    proc->ProcessThread = StartThread(IgnoresItsStop, &seconds, 1);
    ASSERT_NE(proc->ProcessThread, -1);
    plat::Handle stubborn = proc->ProcessThread;
    RequestQuit();
    const uint32_t start = plat::TimeMs();
    StopAllScripts();
    StopAllThreads();
    const uint32_t took = plat::TimeMs() - start;
    EXPECT_GE(took, ScriptStopTimeoutMs - 100);
    EXPECT_LT(took, ScriptStopTimeoutMs + 4000);
    // The context its thread may still use was not freed.
    EXPECT_EQ(MainScriptContext.InUse, 1);
    (void)stubborn;
    plat::SleepMs((seconds * 1000 > took ? seconds * 1000 - took : 0) + 300);
    FreeContext(&MainScriptContext);
}

} // namespace
