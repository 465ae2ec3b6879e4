// Open and Start against a real process thread: the block must run past begin:, also when the
// request comes from inside a nested take of the scene lock; deleting a busy process node, and
// a process that deletes nodes itself while its own node is deleted, never hang.
#include <gtest/gtest.h>

#include <string>

#include "core/locks.h"
#include "core/thread_list.h"
#include "platform/clock.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_process.h"
#include "scenegraph/request_words.h"
#include "tests/scenegraph/watchdog.h"
#include "tests/scripting/statement_scene.h"

namespace q2 {
namespace {

// The counters tell which half of proc has run: $before goes up ahead of begin:, $after behind it.
// The loops in busy and deleter have a billion rounds to go, so a test that sees $spin at 50 or 20
// can count on the thread still being at work when the delete comes.
constexpr const char* Script = "// fixture\nchapter main\n{\n}\n"
                               "cut proc\n{\n\t$before = $before + 1;\nbegin:\n"
                               "\t$after = $after + 1;\n}\n"
                               "cut busy\n{\nbegin:\n\t$spin = 0;\n"
                               "\twhile ($spin < 1000000000)\n\t{\n\t\t$spin = $spin + 1;\n\t}\n}\n"
                               "cut deleter\n{\nbegin:\n\t$spin = 0;\n"
                               "\twhile ($spin < 1000000000)\n\t{\n\t\tCreateName(\"t\");\n"
                               "\t\tDelete(\"t\");\n\t\t$spin = $spin + 1;\n\t}\n}\n";

// Polls until the variable reaches the value; false after the limit.
bool WaitForNumber(const char* name, double value, uint32_t limitMs = 10000) {
    const uint32_t began = plat::TimeMs();
    while (plat::TimeMs() - began < limitMs) {
        double v = -999;
        // A looping script can pass the wanted number between two polls, so the test is "at least"
        // and not "equal". A variable that cannot be read counts as not there yet and is polled
        // again.
        if (GetVariableNumber(name, &v) && v >= value)
            return true;
        plat::SleepMs(2);
    }
    return false;
}

class ProcessRequests : public test::StatementScene {
  protected:
    void SetUp() override {
        OpenScript("cmd-proc", Script);
        if (HasFatalFailure())
            return;
        // Each test starts from zero, so the counts 1 and 2 below are plain totals of runs.
        SetNumberVariable("$before", 0);
        SetNumberVariable("$after", 0);
        SetNumberVariable("$spin", 0);
    }
    void TearDown() override {
        // Process nodes go before the base class takes the rest down. TearDown also runs after a
        // failed SetUp, when there may be no context to take the Id from.
        if (context_)
            DeleteNodes("*", context_->Id);
        StatementScene::TearDown();
    }
    ScriptBlock* ProcessBlock(const char* path) {
        SceneNode* node = Node(path);
        // Gives null both for a missing node and for a node that is not a process, so callers
        // assert on the result before using it.
        return node && node->NodeProcess ? node->NodeProcess->Block : nullptr;
    }
};

TEST_F(ProcessRequests, StartRunsPastBeginAndOpenRewindsAnEndedProcess) {
    test::Watchdog watchdog("Open and Start", 60);
    Run("CreateProcess(\"p\", 0, 0, 0, \"proc\");");
    ScriptBlock* process = ProcessBlock("p");
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(process->State.load(), BlockProcessAtBegin);
    // Creating the node already ran the part ahead of begin:, with no request sent.
    EXPECT_EQ(Number("$before"), 1);
    // Open on a process waiting at begin: done at once, nothing restarts.
    LockScene();
    EXPECT_EQ(OpenProcessNode(Node("p")), 1);
    UnlockScene();
    EXPECT_EQ(process->State.load(), BlockProcessAtBegin);
    EXPECT_EQ(Number("$before"), 1);
    EXPECT_EQ(Number("$after"), 0);

    Run("Request(\"p\", \"Start\");");
    ASSERT_TRUE(WaitForNumber("$after", 1)) << "the block ran the statement after begin:";
    EXPECT_EQ(Number("$before"), 1);
    const uint32_t began = plat::TimeMs();
    // $after is raised by the block's last statement, so the block may not have reached its ended
    // state when WaitForNumber returns. The Open below is meant to find an ended process, hence
    // this second wait.
    while (process->State.load() != BlockProcessEnded && plat::TimeMs() - began < 10000)
        plat::SleepMs(2);
    ASSERT_EQ(process->State.load(), BlockProcessEnded);

    Run("Request(\"p\", \"Open\");");
    EXPECT_EQ(process->State.load(), BlockProcessAtBegin) << "rewound to wait at begin:";
    Run("Request(\"p\", \"Start\");");
    // A second pass through the part after begin: takes $after from 1 to 2, which shows that the
    // rewound block really ran again.
    ASSERT_TRUE(WaitForNumber("$after", 2));
}

TEST_F(ProcessRequests, StartFromInsideANestedSceneLockLetsTheProcessRun) {
    test::Watchdog watchdog("Start inside a nested lock", 60);
    Run("CreateProcess(\"p\", 0, 0, 0, \"proc\");");
    ASSERT_NE(ProcessBlock("p"), nullptr);
    LockScene();
    LockScene();
    LockScene();
    // The process needs the scene lock to get on, and this thread holds it three deep. Giving back
    // one take would not free it, so Start has to work with all three and leave the depth as it
    // found it.
    EXPECT_EQ(SendNodeRequest("p", context_->Id, "Start"), 1);
    EXPECT_EQ(LockDepth(SceneLock), 3) << "every take of the lock is back";
    UnlockScene();
    UnlockScene();
    UnlockScene();
    EXPECT_TRUE(WaitForNumber("$after", 1));
    // Called straight from a walk's handler, with the lock held twice.
    LockScene();
    LockScene();
    SceneNode* node = Node("p");
    ASSERT_NE(node, nullptr);
    ScriptBlock* process = node->NodeProcess->Block;
    const uint32_t began = plat::TimeMs();
    while (process->State.load() != BlockProcessEnded && plat::TimeMs() - began < 10000) {
        UnlockScene();
        plat::SleepMs(2);
        LockScene();
    }
    // The handler is called directly here, so no lookup by path stands between the caller's two
    // takes and the request. Open comes first because the block has ended and Start needs it back
    // at begin:.
    EXPECT_EQ(node->NodeSlots.RequestHandler(node, "Open"), 1);
    EXPECT_EQ(node->NodeSlots.RequestHandler(node, "Start"), 1);
    EXPECT_EQ(LockDepth(SceneLock), 2);
    UnlockScene();
    UnlockScene();
    EXPECT_TRUE(WaitForNumber("$after", 2));
}

TEST_F(ProcessRequests, DeletingABusyProcessNodeStopsItsThread) {
    test::Watchdog watchdog("deleting a busy process", 60);
    Run("CreateProcess(\"p\", 0, 0, 0, \"busy\");");
    ScriptBlock* process = ProcessBlock("p");
    ASSERT_NE(process, nullptr);
    // The handle is copied out now, because after the delete there is no node left to reach it
    // through.
    const plat::Handle thread = process->ProcessThread;
    Run("Request(\"p\", \"Start\");");
    ASSERT_TRUE(WaitForNumber("$spin", 50)) << "the loop runs";
    Run("Delete(\"p\");");
    EXPECT_EQ(Node("p"), nullptr);
    EXPECT_EQ(GetThreadState(thread, nullptr), ThreadEnded);
    // Two equal readings 20 ms apart show that the loop has stopped; while it ran, $spin kept
    // climbing.
    const double stopped = Number("$spin");
    plat::SleepMs(20);
    EXPECT_EQ(Number("$spin"), stopped) << "nothing runs the loop any more";
}

// Here both sides delete nodes: the process creates and deletes "t" in its loop while this thread
// deletes the process's own node. If each waited for the other, neither would finish, which is why
// the test runs under a watchdog.
TEST_F(ProcessRequests, DeletingAProcessThatDeletesNodesItselfEndsIt) {
    test::Watchdog watchdog("deleting a deleting process", 60);
    Run("CreateProcess(\"p\", 0, 0, 0, \"deleter\");");
    ScriptBlock* process = ProcessBlock("p");
    ASSERT_NE(process, nullptr);
    const plat::Handle thread = process->ProcessThread;
    Run("Request(\"p\", \"Start\");");
    ASSERT_TRUE(WaitForNumber("$spin", 20));
    Run("Delete(\"p\");");
    EXPECT_EQ(Node("p"), nullptr);
    EXPECT_EQ(GetThreadState(thread, nullptr), ThreadEnded) << "it ended within the stop limit";
}

} // namespace
} // namespace q2
