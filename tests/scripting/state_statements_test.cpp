// The game-state, file and system statements and the timed waits, run in process through their
// handlers: files kept inside the game folder, the shell hand-off with a stand-in xdg-open,
// restart and quit requests, and the waits' ways of ending.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/file_object.h"
#include "core/input_events.h"
#include "core/system_settings.h"
#include "core/thread_list.h"
#include "core/windows.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/window.h"
#include "scripting/script_context.h"
#include "scripting/script_variable.h"
#include "scripting/state_statements.h"
#include "scripting/statement_dispatcher.h"
#include "scripting/system_variables.h"
#include "scripting/wait_statements.h"
#include "tests/support/poll_until.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;
using namespace q2;

namespace {

std::atomic<int> g_wakes{0};
void CountWake() {
    g_wakes.fetch_add(1);
}

constexpr auto kGenerous = std::chrono::seconds(20);

class Statements : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ResetCoreRecord();
        ASSERT_EQ(InitThreadsAndLocks(), 1);
        ASSERT_EQ(InitEngineEvents(), 1);
        ASSERT_EQ(CreateInputEvents(), 1);
        game_ = gameGuard_.Make("state-game");
        fs::current_path(game_);
        bin_ = binGuard_.Make("state-bin");
        record_ = bin_ + "/record";
        testsupport::WriteFile(bin_ + "/xdg-open",
                               "#!/bin/sh\n"
                               "{ printf '%s\\n' \"$#\"; pwd; for a in \"$@\"; do printf '%s\\n' "
                               "\"$a\"; done; } > \"$Q2_OPEN_RECORD.tmp\"\n"
                               "mv \"$Q2_OPEN_RECORD.tmp\" \"$Q2_OPEN_RECORD\"\n");
        fs::permissions(bin_ + "/xdg-open", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin_ + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("Q2_OPEN_RECORD", record_.c_str(), 1);
    }

    static void TearDownTestSuite() {
        CloseInputEvents();
        gameGuard_.Remove();
        binGuard_.Remove();
    }

    void SetUp() override {
        Core.EngineState = StateRunning;
        Core.PreviousEngineState = 0;
        Core.SaveEnabled = 0;
        Core.SkipMode = 0;
        Core.AutoMode = 0;
        Core.TextHidden = 0;
        Core.SpeedIndex = 3;
        ClearGlobalVariables();
        ClearLocalVariables();
        std::memset(static_cast<void*>(&block_), 0, sizeof(block_));
        block_.InUse = 1;
        block_.State = BlockRunning;
        block_.RunMode = RunModeNormal;
        block_.Kind = BlockKindChapter;
        block_.ProcessThread = -1;
        block_.Event = plat::CreateEvent(0);
        std::memset(static_cast<void*>(&context_), 0, sizeof(context_));
        context_.Running = 1;
        fs::remove(record_);
    }

    void TearDown() override { plat::CloseHandle(block_.Event); }

    // Runs the statement text through the dispatcher; returns what follows the statement.
    static std::string Run(const std::string& text) {
        const char* cursor = text.c_str();
        EXPECT_EQ(DispatchKeywordOnly(&block_, &context_, &cursor), 1) << text;
        return cursor;
    }

    static double Number(const char* name) {
        double n = -12345;
        GetVariableNumber(name, &n);
        return n;
    }

    // The stand-in opener's record: argument count, working folder, then each argument.
    static std::vector<std::string> WaitForRecord() {
        auto limit = std::chrono::steady_clock::now() + kGenerous;
        while (!fs::exists(record_) && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Nothing may be recorded: waits a little for an opener that should not have started.
    static bool NothingOpened() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return !fs::exists(record_);
    }

    static std::string game_;

    static testsupport::TempFolder gameGuard_;
    static std::string bin_;
    static testsupport::TempFolder binGuard_;
    static std::string record_;
    static ScriptBlock block_;
    static ScriptContext context_;
};

std::string Statements::game_;
testsupport::TempFolder Statements::gameGuard_;
std::string Statements::bin_;
testsupport::TempFolder Statements::binGuard_;
std::string Statements::record_;
ScriptBlock Statements::block_;
ScriptContext Statements::context_;

// Runs the call on a thread of its own; true when it ended within the generous limit. A call
// that does not end fails the check with a message: its thread is detached and left to the test
// runner's time-out, so nothing here waits for it.
bool EndsWithin(std::function<void()> call, std::chrono::seconds limit = kGenerous) {
    struct Ended {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
    };
    auto ended = std::make_shared<Ended>();
    std::thread([ended, call = std::move(call)] {
        call();
        std::lock_guard<std::mutex> hold(ended->lock);
        ended->done = true;
        ended->changed.notify_all();
    }).detach();
    std::unique_lock<std::mutex> hold(ended->lock);
    if (ended->changed.wait_for(hold, limit, [&ended] { return ended->done; }))
        return true;
    ADD_FAILURE() << "the call did not end within " << limit.count()
                  << " s; its thread is left running";
    return false;
}

// Sets the event every few ms until the flag says the waiter is done (a wait resets the events
// it is about to wait on, so a single early set could be lost).
void KeepSetting(plat::Handle event, const std::atomic<bool>& done) {
    while (!done.load()) {
        plat::SetEvent(event);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

TEST_F(Statements, WriteFileWritesAPackedContainerThatReadsBack) {
    EXPECT_EQ(Run("WriteFile(\"note.dat\", \"abc\"); next"), " next");
    std::string packed = testsupport::ReadFile(game_ + "/note.dat");
    EXPECT_EQ(packed.substr(0, 4), "QMSF");
    char head[512] = {};
    ASSERT_EQ(ReadFileHead("note.dat", head), 1);
    EXPECT_STREQ(head, "abc");

    // An existing file is replaced, and no temporary file is left beside it.
    ASSERT_EQ(WriteScriptFile("note.dat", "\x82\xA0\x82\xA2 second"), 1);
    ASSERT_EQ(ReadFileHead("note.dat", head), 1);
    EXPECT_STREQ(head, "\x82\xA0\x82\xA2 second");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(game_))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(Statements, WriteFileRefusesPathsOutsideTheGameFolder) {
    testsupport::TempFolder outsideGuard("state-outside");
    const std::string outside = outsideGuard.path();
    fs::create_directories(game_ + "/sub");
    const std::vector<std::string> refused = {
        outside + "/abs.dat",
        "../escape.dat",
        "sub/../../escape2.dat",
        "sub\\..\\x.dat",
        "C:\\windows.dat",
        "\\rooted.dat",
        "",
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(WriteScriptFile(path.c_str(), "x"), 0);
        Run("WriteFile(\"" + path + "\", \"x\");");
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(fs::path(game_).parent_path() / "escape.dat"));
    EXPECT_FALSE(fs::exists(fs::path(game_).parent_path() / "escape2.dat"));
    EXPECT_TRUE(fs::is_empty(game_ + "/sub"));
    // A folder that does not exist cannot be written into.
    EXPECT_EQ(WriteScriptFile("missing/x.dat", "x"), 0);
    EXPECT_EQ(WriteScriptFile("sub/ok.dat", "x"), 1);
}

TEST_F(Statements, ClearScoreClearsTheRangeItNames) {
    struct Case {
        const char* argument;
        bool globalsLeft;
        bool localsLeft;
    };
    const Case cases[] = {
        {"ALL", false, false},   {"all", false, false},   {"Local", true, false},
        {"GLOBAL", false, true}, {"globals", true, true}, {"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        SetNumberVariable("#score", 5);
        SetNumberVariable("$turn", 2);
        Run(std::string("ClearScore(") + c.argument + ");");
        EXPECT_EQ(FindVariable("#score") != nullptr, c.globalsLeft);
        EXPECT_EQ(FindVariable("$turn") != nullptr, c.localsLeft);
    }
}

TEST_F(Statements, DateTimeFillsItsSixVariablesWithTheLocalTime) {
    SetTextVariable("$month", "kept");
    std::time_t before = std::time(nullptr);
    Run("DateTime($year, $month, $day, #hour, #minute, #second);");
    std::time_t after = std::time(nullptr);
    ScriptVariable month;
    ASSERT_EQ(ReadVariable("$month", &month), 1);
    EXPECT_EQ(month.Type, VariableNumber);
    EXPECT_STREQ(month.Text, "kept");
    bool matched = false;
    for (std::time_t t : {before, after}) {
        std::tm tm = *std::localtime(&t);
        matched |= Number("$year") == tm.tm_year + 1900 && Number("$month") == tm.tm_mon + 1 &&
                   Number("$day") == tm.tm_mday && Number("#hour") == tm.tm_hour &&
                   Number("#minute") == tm.tm_min && Number("#second") == tm.tm_sec;
    }
    EXPECT_TRUE(matched);
    // Absent names write nothing.
    ClearLocalVariables();
    Run("DateTime($y2);");
    EXPECT_NE(FindVariable("$y2"), nullptr);
    EXPECT_EQ(FindVariable("$month"), nullptr);
}

TEST_F(Statements, CursorPositionWritesThePositionSetThroughTheWindowLayer) {
    ASSERT_EQ(plat::InitWindowing(), 1);
    static plat::Window* window =
        plat::CreateHostWindow("cursor", 800, 600, plat::DefaultWindowProc);
    ASSERT_NE(window, nullptr);
    WindowState.GameWindow = window;
    const int positions[][2] = {{123, 456}, {0, 0}, {799, 599}, {400, 1}};
    for (const auto& at : positions) {
        SCOPED_TRACE(testing::Message() << at[0] << "," << at[1]);
        ASSERT_EQ(plat::SetCursorPos(window, at[0], at[1]), 1);
        Run("CursorPosition($mx, $my);");
        ScriptVariable x;
        ScriptVariable y;
        ASSERT_EQ(ReadVariable("$mx", &x), 1);
        ASSERT_EQ(ReadVariable("$my", &y), 1);
        EXPECT_EQ(x.Type, VariableNumber);
        EXPECT_EQ(y.Type, VariableNumber);
        EXPECT_EQ(x.Number, at[0]);
        EXPECT_EQ(y.Number, at[1]);
    }
    WindowState.GameWindow = nullptr;
}

TEST_F(Statements, ResetRequestsAStartAndWakesTheUiThread) {
    WakeUiThread = CountWake;
    g_wakes = 0;
    plat::ResetEvent(Core.StateChangedEvent.load());
    EXPECT_EQ(Run("Reset(); rest"), " rest");
    EXPECT_EQ(Core.EngineState.load(), StateStart);
    EXPECT_EQ(Core.PreviousEngineState.load(), StateRunning);
    EXPECT_EQ(plat::IsSignalled(Core.StateChangedEvent.load()), 1);
    EXPECT_GE(g_wakes.load(), 1);
    EXPECT_EQ(Core.QuitFlag.load(), 0);
    WakeUiThread = nullptr;
}

TEST_F(Statements, ExitSavesTheCommonValuesAndQuits) {
    testsupport::TempFolder savesGuard("state-saves");
    const std::string saves = savesGuard.path();
    std::snprintf(Settings.SavePath, sizeof(Settings.SavePath), "%s", saves.c_str());
    Core.SaveEnabled = 1;
    SetNumberVariable("#kept", 7);
    WakeUiThread = CountWake;
    g_wakes = 0;
    Run("Exit();");
    EXPECT_EQ(Core.QuitFlag.load(), 1);
    EXPECT_EQ(plat::IsSignalled(Core.QuitEvent.load()), 1);
    EXPECT_GE(g_wakes.load(), 1);
    EXPECT_TRUE(fs::exists(saves + "/common/val.qmf"));
    // Back to a running engine for the other cases.
    WakeUiThread = nullptr;
    Core.QuitFlag = 0;
    ASSERT_EQ(InitEngineEvents(), 1);
    Core.SaveEnabled = 0;
}

TEST_F(Statements, LoadQmtTakesItsArgumentAndDoesNothing) {
    SetNumberVariable("$a", 1);
    EXPECT_EQ(Run("LoadQMT(\"x.qmt\"); after"), " after");
    EXPECT_EQ(Number("$a"), 1);
    EXPECT_EQ(Core.EngineState.load(), StateRunning);
}

TEST_F(Statements, SystemHandsAnAddressOverAsOneArgument) {
    const std::string address = "http://example.invalid/a b\"c'd;e&f|g$(h)";
    ASSERT_EQ(RunSystemCommand(("OPEN:" + address).c_str(), "", ""), 1);
    std::vector<std::string> record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0], "1");
    EXPECT_EQ(record[2], address);

    fs::remove(record_);
    Run("System(\"OPEN:https://example.invalid/x;y z\", \"\", \"\");");
    record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0], "1");
    EXPECT_EQ(record[2], "https://example.invalid/x;y z");
}

TEST_F(Statements, SystemOpensAFileOfTheGameFolderInItsFolder) {
    const std::string folder = "docs dir";
    const std::string name = "my \"odd\"; it's.txt";
    testsupport::WriteFile(game_ + "/" + folder + "/" + name, "x");
    testsupport::WriteFile(game_ + "/readme.txt", "x");
    const std::string real = fs::canonical(game_).string();

    ASSERT_EQ(RunSystemCommand(("OPEN:" + folder + "/" + name).c_str(), nullptr, nullptr), 1);
    std::vector<std::string> record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[0], "1");
    EXPECT_EQ(record[1], real + "/" + folder);
    EXPECT_EQ(record[2], real + "/" + folder + "/" + name);

    fs::remove(record_);
    Run("System(\"OPEN:README.TXT\", \"\", \"\");"); // any letter case, as the file layer does
    record = WaitForRecord();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[1], real);
    EXPECT_EQ(record[2], real + "/readme.txt");
}

TEST_F(Statements, SystemOpensNothingOutsideItsRules) {
    testsupport::TempFolder outsideGuard("state-sys-outside");
    const std::string outside = outsideGuard.path();
    testsupport::WriteFile(outside + "/secret.txt", "x");
    testsupport::WriteFile(game_ + "/httpfile", "x");
    const std::vector<std::string> commands = {
        "open:readme.txt",    // the command word is exact case
        "OPEN:missing.txt",   // no file and no disc fallback
        "OPEN:../secret.txt", // outside the game folder
        "OPEN:" + outside + "/secret.txt",
        "OPEN:httpx://example.invalid", // not an address, and no such file
        "OPEN:",
        "RUN:readme.txt",
    };
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        EXPECT_EQ(RunSystemCommand(command.c_str(), "NO_SUCH_DISC_LABEL", "setup.exe"), 0);
    }
    EXPECT_EQ(RunSystemCommand(nullptr, nullptr, nullptr), 0);
    // A label that is not a plain folder name finds no volume.
    EXPECT_EQ(RunSystemCommand("OPEN:missing.txt", "../..", "tmp"), 0);
    EXPECT_TRUE(NothingOpened());
    // "http" alone is not an address: such a target is a file of the game folder.
    EXPECT_EQ(RunSystemCommand("OPEN:httpfile", "", ""), 1);
    EXPECT_EQ(WaitForRecord().size(), 3u);
}

TEST_F(Statements, WaitEndsOnItsEventsAndHoldsUnderASystemScreen) {
    // Outside the running range, and for a time that is not an integer text, nothing waits.
    Core.EngineState = StateStart;
    EXPECT_TRUE(EndsWithin([] { WaitScaledTime(&block_, 600000); }));
    Core.EngineState = StateRunning;
    EXPECT_TRUE(EndsWithin([] { Run("Wait(12a);"); }));
    EXPECT_TRUE(EndsWithin([] { Run("Wait(20);"); }));

    // The block's event and the skip event end a long wait.
    for (plat::Handle event : {block_.Event, Core.SkipEvent.load()}) {
        std::atomic<bool> done{false};
        std::thread setter(KeepSetting, event, std::cref(done));
        EXPECT_TRUE(EndsWithin([] { WaitScaledTime(&block_, 600000); }));
        done = true;
        setter.join();
    }

    // A system screen opened during the wait holds it until the screen is gone: the screen stays
    // open well past the wait's own length, and the wait has not ended when it closes.
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::thread waiter([&started, &ended] {
        started = true;
        WaitScaledTime(&block_, 500);
        ended = true;
    });
    EXPECT_TRUE(testsupport::PollUntil([&started] { return started.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SetEngineState(StateSystemScreen);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(ended.load());
    SetEngineState(StateRunning);
    auto limit = std::chrono::steady_clock::now() + kGenerous;
    while (!ended.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended.load());
    waiter.join();
}

TEST_F(Statements, WaitKeyEndsOnClickEnterWheelSkipOrItsLimit) {
    for (int32_t code : {InputLeftDown, InputEnter, InputWheelDown}) {
        SCOPED_TRACE(code);
        std::atomic<bool> done{false};
        std::thread setter(KeepSetting, GetInputEventOfSet(0, code), std::cref(done));
        EXPECT_TRUE(EndsWithin([] { WaitForKey(&block_, &context_, -1); }));
        done = true;
        setter.join();
    }
    {
        std::atomic<bool> done{false};
        std::thread skipper([&done] {
            while (!done.load()) {
                SetSkip(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        EXPECT_TRUE(EndsWithin([] { WaitForKey(&block_, &context_, -1); }));
        done = true;
        skipper.join();
        SetSkip(0);
    }
    EXPECT_TRUE(EndsWithin([] { Run("WaitKey(30);"); }));
    // In skip mode, and in auto mode, it does not wait for input.
    Core.SkipMode = 1;
    EXPECT_TRUE(EndsWithin([] { Run("WaitKey();"); }));
    Core.SkipMode = 0;
    Core.AutoMode = 1;
    Core.AutoPageWait = 20;
    EXPECT_TRUE(EndsWithin([] { Run("WaitKey();"); }));
    Core.AutoMode = 0;
}

TEST_F(Statements, WaitKeyEndsWhenAnotherThreadStopsItsContext) {
    std::atomic<bool> done{false};
    std::thread stopper([&done] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        context_.Running.store(0);
        // The wait wakes on the state-change pulse and re-tests its context.
        KeepSetting(Core.StateChangedEvent.load(), done);
    });
    EXPECT_TRUE(EndsWithin([] { WaitForKey(&block_, &context_, -1); }));
    done = true;
    stopper.join();
}

TEST_F(Statements, WaitKeySeesAStateChangeWhosePulseItMissed) {
    // The state changes without the event, as when the pulse lands between the wait's test of
    // the state and its reset of the events.
    std::atomic<bool> ended{false};
    std::thread waiter([&ended] {
        WaitForKey(&block_, &context_, -1);
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Core.EngineState.store(StateStart);
    auto limit = std::chrono::steady_clock::now() + kGenerous;
    while (!ended.load() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ended.load());
    // A waiter that never looked again is released by the pulse, so the test still ends.
    SetEngineState(StateStart);
    waiter.join();
}

TEST_F(Statements, WaitKeyShowsHiddenTextAgain) {
    SetNumberVariable("$SYSTEM_text_erase", 1);
    Core.TextHidden = 1;
    EXPECT_TRUE(EndsWithin([] { Run("WaitKey(10);"); }));
    EXPECT_EQ(Core.TextHidden.load(), 0);
    EXPECT_EQ(Number("$SYSTEM_text_erase"), 0);
}

TEST_F(Statements, DrawEndsAfterTheFirstSemicolonOutsideQuotes) {
    struct Case {
        const char* text;
        const char* rest;
    };
    const Case cases[] = {
        {"Draw; next", " next"},
        {"Draw(); next", " next"},
        {"Draw(\"a;b\"); next", " next"},
        {"Draw(\"a\\\";b\"); next", " next"},
        {"Draw", ""},
        {"Draw \"unclosed;", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STREQ(DrawStatementEnd(c.text), c.rest);
    }
    EXPECT_TRUE(EndsWithin([] { EXPECT_EQ(Run("Draw(1, 2); after"), " after"); }));
}
