// The updater run from the place the build puts it (build/<config>/updater/updater, as the README
// says) shows its messages as real boxes, on an X server of the test's own (bare, and under a
// window manager), each top-most: it stays above a window raised over it. The boxes take the
// answers a player gives them through the keyboard; the error report names the code of the
// failure it reports, with the boxes shown or written to stderr.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using testsupport::NowMs;

// One box the run shows: a piece of its text (UTF-8) and the keys that answer it.
struct BoxStep {
    const char* textHas;
    const char* keys;
};

// What the player saw of one box: its caption and text as the helper got them, and whether it
// was top-most.
struct SeenBox {
    std::string caption;
    std::string text;
    bool aboveState = false; // _NET_WM_STATE holds _NET_WM_STATE_ABOVE
    bool cameAbove = false;  // the box stood above a window raised over it
};

// Waits for the program's next box, raises a window over it, answers it with the keys and waits
// until its helper has ended. Empty, or the step that failed.
std::string AnswerNextBox(testsupport::XInput& x, testsupport::RunningProgram& program,
                          const std::string& keys, SeenBox& seen) {
    int helper = 0;
    const long long limit = NowMs() + 30000;
    while (helper == 0 && NowMs() < limit && program.Alive()) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (helpers.size() == 1)
            helper = helpers[0];
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    testsupport::XScreen screen;
    const unsigned long box = helper ? screen.Find(helper, "", 20000) : 0;
    const std::vector<std::string> arguments = testsupport::ArgumentsOf(helper);
    if (!box || arguments.size() < 5 || x.WaitForBoxButtons(box, 1, 10000).empty())
        return "no box appeared";
    seen.caption = arguments[3];
    seen.text = arguments[4];
    seen.aboveState = screen.HoldsState(box, "_NET_WM_STATE_ABOVE");
    const unsigned long cover = screen.RaiseWindowOver(box);
    if (!cover)
        return "no window could be raised over the box";
    seen.cameAbove = screen.ComesAbove(box, cover, 20000);
    if (!screen.DestroyWindow(cover))
        return "the window manager did not answer";
    // The keys go wherever the focus is, with the pointer away from the box: the box holds it.
    if (!x.MovePointerAway({box}))
        return "the pointer could not be moved away from the box";
    if (!x.WaitForFocus(box, 10000))
        return "the box does not hold the keyboard";
    if (!x.TapKeys(keys))
        return "the keys could not be given";
    const long long answered = NowMs() + 20000;
    for (;;) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (std::find(helpers.begin(), helpers.end(), helper) == helpers.end())
            return "";
        if (NowMs() > answered)
            return "the box did not go";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class UpdaterBoxes : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(Fresh()); }

    // A new root folder (the one before is removed) with the runtime folder of the updater's
    // single-instance lock.
    bool Fresh() {
        root_ = rootGuard_.Make("updater-boxes");
        if (root_.empty())
            return false;
        fs::create_directories(root_ + "/runtime");
        fs::permissions(root_ + "/runtime", fs::perms::owner_all);
        name_ = "Boxes" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        return true;
    }

    // The new files a.txt, sub/b.txt and c.txt listed in update.ini; when registered, the game's
    // registry entry names the install folder; fileInTheWay puts a file where the folder sub
    // goes, so that b.txt cannot be written (ENOTDIR, 0x14).
    void MakeUpdate(bool registered, bool fileInTheWay) {
        for (const char* name : {"a.txt", "sub/b.txt", "c.txt"})
            testsupport::WriteFile(root_ + "/new/" + name, name);
        testsupport::WriteFile(root_ + "/new/update.ini",
                               "[update]\r\nbrand=TestBrand\r\nname=" + name_ +
                                   "\r\nVersion=2.00\r\nfile=a.txt;sub\\b.txt;c.txt\r\n");
        fs::create_directories(root_ + "/game");
        if (fileInTheWay)
            testsupport::WriteFile(root_ + "/game/sub", "in the way");
        if (registered)
            testsupport::WriteFile(root_ + "/config/registry/SOFTWARE/TestBrand/" + name_ + ".ini",
                                   "execute=" + root_ + "/game/Tessaloom\n");
    }

    // The updater with real boxes (none written to stderr), the dialog answered by its script.
    testsupport::ProgramOptions Options(const std::string& program, const std::string& dialog) {
        testsupport::ProgramOptions options;
        options.program = program;
        options.workingFolder = root_ + "/new";
        options.environment = {"XDG_CONFIG_HOME=" + root_ + "/config",
                               "Q2_REGISTRY_MACHINE_ROOT=" + root_ + "/machine",
                               "XDG_RUNTIME_DIR=" + root_ + "/runtime",
                               "Q2_UPDATER_DIALOG_ANSWER=" + dialog};
        options.timeoutMs = 120000;
        return options;
    }

    void AnswerEveryKindOfBox();
    void AnswerABoxOverTheDialog();

    testsupport::TempFolder rootGuard_;
    std::string root_, name_;
};

struct RunCase {
    const char* name;
    bool registered;
    bool fileInTheWay;
    const char* dialog;
    std::vector<BoxStep> boxes;
    bool cCopied;
};

// Runs the updater through every kind of box it shows, each answered by the keyboard.
void UpdaterBoxes::AnswerEveryKindOfBox() {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    const char* program = std::getenv("Q2_UPDATER_PROGRAM");
    ASSERT_NE(program, nullptr);
    const RunCase cases[] = {
        {"Done", true, false, "ok", {{"アップデートが終了しました。", "Return"}}, true},
        {"IgnoreChosenWithTheArrows",
         true,
         true,
         "ok",
         {{"が開けません。", "Right Right space"}, {"アップデートが終了しました。", "space"}},
         true},
        {"AbortThenTheReport",
         true,
         true,
         "ok",
         {{"が開けません。", "Return"}, {"エラーが発生しました。\nCode 0x14 :", "Return"}},
         false},
        {"NoInstallFolder",
         false,
         false,
         "cancel",
         {{"のインストール先が見つかりませんでした。", "Return"}},
         false},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Fresh());
        MakeUpdate(c.registered, c.fileInTheWay);
        testsupport::RunningProgram run(Options(program, c.dialog));
        ASSERT_TRUE(run.Started());
        for (const BoxStep& step : c.boxes) {
            SeenBox seen;
            ASSERT_EQ(AnswerNextBox(x, run, step.keys, seen), "")
                << "the box with " << step.textHas << ": " << run.ErrSoFar();
            EXPECT_NE(seen.text.find(step.textHas), std::string::npos) << seen.text;
            EXPECT_TRUE(seen.aboveState) << seen.text;
            EXPECT_TRUE(seen.cameAbove) << "a window raised over the box hid it: " << seen.text;
        }
        const testsupport::ProgramResult result = run.Wait(60000);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        // A box that was shown writes no stderr line.
        for (const BoxStep& step : c.boxes) {
            const std::string firstLine(step.textHas, std::strcspn(step.textHas, "\n"));
            EXPECT_EQ(result.err.find(firstLine), std::string::npos) << result.err;
        }
        EXPECT_EQ(fs::exists(root_ + "/game/c.txt"), c.cCopied);
        if (c.registered) {
            EXPECT_EQ(testsupport::ReadFile(root_ + "/game/a.txt"), "a.txt");
        }
    }
}

// The helper of the program's one box once it runs (0 when none comes within the time).
int NextHelper(testsupport::RunningProgram& program, int timeoutMs) {
    const long long limit = NowMs() + timeoutMs;
    while (NowMs() < limit && program.Alive()) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (helpers.size() == 1)
            return helpers[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

bool HelperEnds(testsupport::RunningProgram& program, int helper, int timeoutMs) {
    const long long limit = NowMs() + timeoutMs;
    for (;;) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (std::find(helpers.begin(), helpers.end(), helper) == helpers.end())
            return true;
        if (NowMs() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The real dialog refuses a folder that is not absolute with a box over it: the Return that
// answers the box goes to the box, not to the dialog's OK behind it (which would only ask
// again), and once the box is gone the dialog has the keyboard back for the folder typed anew.
void UpdaterBoxes::AnswerABoxOverTheDialog() {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    testsupport::XScreen screen;
    ASSERT_TRUE(x.Ready() && screen.Ready()) << "needs an X server with XTest";
    const char* program = std::getenv("Q2_UPDATER_PROGRAM");
    ASSERT_NE(program, nullptr);
    MakeUpdate(true, false);
    testsupport::ProgramOptions options = Options(program, "");
    std::erase_if(options.environment, [](const std::string& setting) {
        return setting.rfind("Q2_UPDATER_DIALOG_ANSWER=", 0) == 0;
    });
    // The toolkit keeps some allocations of its own to the end of the process.
    testsupport::WriteFile(root_ + "/lsan.supp",
                           testsupport::ReadFile(Q2_SOURCE_DIR "/tests/lsan.supp") +
                               "leak:libfontconfig.so\nleak:libglib-2.0.so\n");
    options.environment.push_back("LSAN_OPTIONS=suppressions=" + root_ + "/lsan.supp");
    testsupport::RunningProgram run(options);
    ASSERT_TRUE(run.Started());
    const unsigned long dialog =
        screen.Find(run.Pid(), "アップデート Version 2.00 アップデート", 60000);
    ASSERT_NE(dialog, 0u) << run.ErrSoFar();
    // The player clicks into the dialog; its edit holds the proposed folder and the focus.
    ASSERT_TRUE(x.Focus(dialog));
    ASSERT_TRUE(x.TapKeys("Home Delete Tab Tab Return"));
    const int refusal = NextHelper(run, 30000);
    ASSERT_NE(refusal, 0) << "no box refused the folder: " << run.ErrSoFar();
    const unsigned long box = screen.Find(refusal, "", 20000);
    ASSERT_NE(box, 0u);
    EXPECT_NE(testsupport::ArgumentsOf(refusal).at(4).find("が見つかりませんでした。"),
              std::string::npos);
    ASSERT_FALSE(x.WaitForBoxButtons(box, 1, 10000).empty());
    ASSERT_TRUE(x.MovePointerAway({box, dialog}));
    EXPECT_TRUE(x.WaitForFocus(box, 10000)) << "the box does not hold the keyboard";
    ASSERT_TRUE(x.TapKeys("Return"));
    ASSERT_TRUE(HelperEnds(run, refusal, 20000)) << "the box did not take the Return";
    EXPECT_EQ(NextHelper(run, 1500), 0) << "the Return pressed the dialog's OK as well";
    // Back in the edit: the folder absolute again, and OK.
    ASSERT_TRUE(x.TapKeys("Shift+Tab Shift+Tab Home slash Tab Tab Return"));
    const int done = NextHelper(run, 30000);
    ASSERT_NE(done, 0) << "the dialog did not get the keys back: " << run.ErrSoFar();
    const unsigned long doneBox = screen.Find(done, "", 20000);
    ASSERT_NE(doneBox, 0u);
    EXPECT_NE(testsupport::ArgumentsOf(done).at(4).find("アップデートが終了しました。"),
              std::string::npos);
    ASSERT_FALSE(x.WaitForBoxButtons(doneBox, 1, 10000).empty());
    ASSERT_TRUE(x.MovePointerAway({doneBox}));
    EXPECT_TRUE(x.WaitForFocus(doneBox, 10000)) << "the box does not hold the keyboard";
    ASSERT_TRUE(x.TapKeys("Return"));
    const testsupport::ProgramResult result = run.Wait(60000);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(testsupport::ReadFile(root_ + "/game/c.txt"), "c.txt");
}

TEST_F(UpdaterBoxes, EveryMessageIsATopMostBoxThatTheKeyboardAnswersOnABareServer) {
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ready()) << "needs an X server";
    ASSERT_EQ(screen.ManagerCheck(), 0u) << "the test program's X server has a window manager";
    AnswerEveryKindOfBox();
}

TEST_F(UpdaterBoxes, BoxOverTheDialogTakesTheKeysAndGivesThemBackOnABareServer) {
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ready()) << "needs an X server";
    ASSERT_EQ(screen.ManagerCheck(), 0u) << "the test program's X server has a window manager";
    AnswerABoxOverTheDialog();
}

// A copy of the updater without the helper beside it writes its boxes to stderr; the report still
// names the failure of the open, not one of the helper's look-up.
TEST_F(UpdaterBoxes, ReportKeepsTheFailuresCodeWhenTheHelperIsMissing) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    const char* program = std::getenv("Q2_UPDATER_PROGRAM");
    ASSERT_NE(program, nullptr);
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    fs::create_directories(root_ + "/alone");
    fs::copy_file(program, root_ + "/alone/updater");
    MakeUpdate(true, true);
    const testsupport::ProgramResult result =
        testsupport::RunProgram(Options(root_ + "/alone/updater", "ok"));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("が開けません。\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(": エラーが発生しました。\\nCode 0x14 :"), std::string::npos)
        << result.err;
}

TEST_F(UpdaterBoxes, EveryMessageIsATopMostBoxThatTheKeyboardAnswersUnderAWindowManager) {
    testsupport::WindowManager manager;
    ASSERT_EQ(manager.Start(), testsupport::WindowManager::Managing) << manager.Failure();
    AnswerEveryKindOfBox();
}

TEST_F(UpdaterBoxes, BoxOverTheDialogTakesTheKeysAndGivesThemBackUnderAWindowManager) {
    testsupport::WindowManager manager;
    ASSERT_EQ(manager.Start(), testsupport::WindowManager::Managing) << manager.Failure();
    AnswerABoxOverTheDialog();
}

} // namespace
