// A select of the statement loop on a script thread of the test, over a button its script makes,
// and the press record filled as the window procedures fill it, with no input event set: the
// select hears of a click as soon as its press and its release are noted, and a click let go
// before the select looked chooses in the look that finds it. Its script counts its looks at
// their start and notes each at its end, once its case has been tried.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/input_events.h"
#include "core/system_settings.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "scenegraph/buttons.h"
#include "scenegraph/render_thread.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/script_thread.h"
#include "scripting/script_variable.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"

namespace q2 {
namespace {

// The button: 200x80 at (100, 100).
constexpr int OnX = 200, OnY = 140;
constexpr int OffX = 500, OffY = 140;
constexpr int AnswerLimitMs = 10000;

const char Script[] = "// a select over one button\n"
                      "chapter main\n{\n"
                      "\tCreateChoice(\"b\");\n"
                      "\tCreateColor(\"b/MouseUsual/pic\", 10, 100, 100, 200, 80, #603020);\n"
                      "\t$looks = 0;\n"
                      "\tselect {\n"
                      "\t\t$looks = $looks + 1;\n"
                      "\t\tcase \"b\": { $chosen = $looks; }\n"
                      "\t\t$looked = $looks;\n"
                      "\t}\n"
                      "\t$done = 1;\n"
                      "}\n";

int front() {
    return 1;
}

double Number(const char* name) {
    double v = -1;
    GetVariableNumber(name, &v);
    return v;
}

// Until the variable reaches the value; false when it does not within the limit.
bool Reaches(const char* name, double value, int timeoutMs = AnswerLimitMs) {
    for (const long long end = testsupport::NowMs() + timeoutMs; testsupport::NowMs() < end;
         plat::SleepMs(2))
        if (Number(name) >= value)
            return true;
    return Number(name) >= value;
}

class SelectClicks : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        test::UseInstantPacer();
        SetForegroundCheckForTest(front);
        folder_ = folderGuard_.Make("select-clicks");
        ASSERT_FALSE(folder_.empty());
        std::snprintf(Settings.CurrentPath, sizeof Settings.CurrentPath, "%s/", folder_.c_str());
        testsupport::WriteFile(folder_ + "/s.txt", Script);
        ClearLocalVariables();
        ClearGlobalVariables();
        SetEngineState(StateRunning);
        context_ = LoadScriptContext("s.txt", "main", nullptr);
        ASSERT_NE(context_, nullptr);
        script_ = std::thread([this] { RunMainScriptThread(context_); });
        // The select has opened and looked once.
        ASSERT_TRUE(Reaches("$looks", 1)) << "the select never looked";
    }
    void TearDown() override {
        if (script_.joinable()) {
            // A select still open ends with the running state.
            if (Number("$done") != 1) {
                SetEngineState(StateLoading);
                plat::SetEvent(Core.StateChangedEvent.load());
            }
            script_.join();
        }
        if (context_)
            FreeContext(context_);
        SetEngineState(StateRunning);
        SetForegroundCheckForTest(nullptr);
        Settings.CurrentPath[0] = 0;
        SetFramePacer(nullptr);
    }

    test::BackBuffer frames_;
    std::string folder_;
    testsupport::TempFolder folderGuard_;
    ScriptContext* context_ = nullptr;
    std::thread script_;
};

// Where the click goes down and comes up, and whether the select looks at it in between.
struct ClickCase {
    const char* what;
    int downX, downY, upX, upY;
    bool lookWhileHeld;
    bool chosen;
};

const ClickCase ClickCases[] = {
    {"let go before the select looked", OnX, OnY, OnX, OnY, false, true},
    {"let go after the select saw it held", OnX, OnY, OnX, OnY, true, true},
    {"let go elsewhere on the button", OnX, OnY, OnX + 80, OnY + 30, true, true},
    {"dragged off the button before it was let go", OnX, OnY, OffX, OffY, true, false},
    {"went down beside the button", OffX, OffY, OnX, OnY, true, false},
};

void PrintTo(const ClickCase& c, std::ostream* os) {
    *os << c.what;
}

class SelectClicksTable : public SelectClicks, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SelectClicksTable, AClickChoosesAsSoonAsItsReleaseIsNoted) {
    const ClickCase& c = GetParam();
    const double before = Number("$looks");
    NoteClickPress(PicturePoint{c.downX, c.downY});
    if (c.lookWhileHeld) {
        ASSERT_TRUE(Reaches("$looks", before + 1)) << "the press woke no look";
    }
    const double atRelease = Number("$looks");
    NoteClickRelease(PicturePoint{c.upX, c.upY});
    if (c.chosen) {
        ASSERT_TRUE(Reaches("$done", 1)) << "the click was not taken";
        // The look that found the release chose: the one after the look that saw the press,
        // or, with the press let go before any look, the first (the select may have woken for
        // the press alone and seen it held).
        EXPECT_LE(Number("$chosen"), atRelease + (c.lookWhileHeld ? 1 : 2));
        EXPECT_GE(Number("$chosen"), before + 1);
    } else {
        // The look after the release has tried b's case, and chose nothing.
        ASSERT_TRUE(Reaches("$looked", atRelease + 1)) << "the release woke no look";
        EXPECT_EQ(Number("$chosen"), -1) << "a click that did not go down and up on b chose it";
        EXPECT_NE(Number("$done"), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Clicks, SelectClicksTable, ::testing::ValuesIn(ClickCases),
                         [](const ::testing::TestParamInfo<ClickCase>& info) {
                             std::string name;
                             bool up = true;
                             for (const char* p = info.param.what; *p; ++p) {
                                 if (*p == ' ') {
                                     up = true;
                                     continue;
                                 }
                                 name += up ? static_cast<char>(*p & ~0x20) : *p;
                                 up = false;
                             }
                             return name;
                         });

} // namespace
} // namespace q2
