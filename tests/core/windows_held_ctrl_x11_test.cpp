// Ctrl held down on the real Tessaloom program, in a real window of the test program's X server
// (and under a window manager), the key pressed and held through XTest as a player holds it. The
// X server sends one press for a held Control key; skip still starts again each time it may:
// after a click on a choice ended it, after the script ended it at the choice, and when the
// script comes back from unread text into read text, or from a system screen. Unread text stands,
// a system screen is not skipped, and letting go ends skip for good.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/game_folder.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

namespace {

using testsupport::WindowManagerEnvironment;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WindowManagerEnvironment);

// A line that stands is given this long to show that nothing skips it.
constexpr int StandsMs = 3000;
// A line skipped goes by well within this, on a loaded machine too.
constexpr int SkippedWithinMs = 6000;

// Five passes over the same story: two lines, a choice, two lines. The first pass reads them;
// the later ones find them read, each pass starting the story afresh as a game's title does. In
// the third pass the script ends skip at the choice, as a story does that wants its choice seen,
// and an unread line follows the pass. The lines are message texts with a click wait, each
// waited for where it stands.
const char StartScript[] = "// held Ctrl through a choice\r\n"
                           "chapter main\r\n{\r\nbegin:\r\n"
                           "\t$SYSTEM_skip = 0;\r\n"
                           "\t$SYSTEM_skip_absolute = 0;\r\n"
                           "\t$pass = 0;\r\n"
                           "\tdebugmessage READY;\r\n"
                           "\twhile ($pass < 5) {\r\n"
                           "\t\tcall_scene script\\passes.txt->Pass\r\n"
                           "\t\t$pass++;\r\n"
                           "\t}\r\n"
                           "\twhile (1) {\r\n\t\tWait(50);\r\n\t}\r\n"
                           "}\r\n";

// A line no pass reads before its last.
const char UnreadLineCut[] =
    "cut unread_line\r\n{\r\n"
    "\tCreateText(\"msg\", 30, 50, 450, 700, 130, \"a line never read<K>\");\r\n"
    "\tdebugmessage UNREAD_WAITS;\r\n"
    "\tWaitText(\"msg\", NULL);\r\n"
    "\tdebugmessage UNREAD_DONE;\r\n"
    "\tDelete(\"msg\");\r\n"
    "}\r\n";

const std::string StoryScript =
    std::string("// one pass over the story\r\n"
                "#include \"script\\common.txt\"\r\n"
                "\r\n"
                "scene Pass\r\n{\r\nbegin:\r\n"
                "\tcall lines_before;\r\n"
                "\tcall choice;\r\n"
                "\tcall lines_after;\r\n"
                "\tif ($pass == 2) {\r\n"
                "\t\tcall unread_line;\r\n"
                "\t}\r\n"
                "}\r\n\r\n"
                "cut lines_before\r\n{\r\n"
                "\tCreateText(\"msg\", 30, 50, 450, 700, 130, \"the first line<K>\");\r\n"
                "\tdebugmessage FIRST_WAITS;\r\n"
                "\tWaitText(\"msg\", NULL);\r\n"
                "\tdebugmessage PASSED;\r\n"
                "\tCreateText(\"msg\", 30, 50, 450, 700, 130, \"the second line<K>\");\r\n"
                "\tWaitText(\"msg\", NULL);\r\n"
                "\tdebugmessage PASSED;\r\n"
                "\tDelete(\"msg\");\r\n"
                "}\r\n\r\n"
                "cut choice\r\n{\r\n"
                "\tif ($pass == 2) {\r\n"
                "\t\tif ($SYSTEM_skip == 1) {\r\n\t\t\t$SYSTEM_skip = 0;\r\n\t\t}\r\n"
                "\t}\r\n"
                "\tbutton(\"pick\", \"cg/sys/practice\", 280, 200);\r\n"
                "\t$opened = 0;\r\n"
                "\tselect {\r\n"
                "\t\tif ($opened == 0) { $opened = 1; debugmessage CHOICE_WAITS; }\r\n"
                "\t\tcase \"pick\": {\r\n\t\t\tdebugmessage CHOSEN;\r\n\t\t}\r\n"
                "\t}\r\n"
                "\tDelete(\"pick\");\r\n"
                "}\r\n\r\n"
                "cut lines_after\r\n{\r\n"
                "\tCreateText(\"msg\", 30, 50, 450, 700, 130, \"the third line<K>\");\r\n"
                "\tWaitText(\"msg\", NULL);\r\n"
                "\tdebugmessage PASSED;\r\n"
                "\tCreateText(\"msg\", 30, 50, 450, 700, 130, \"the fourth line<K>\");\r\n"
                "\tWaitText(\"msg\", NULL);\r\n"
                "\tdebugmessage PASSED;\r\n"
                "\tDelete(\"msg\");\r\n"
                "}\r\n\r\n") +
    UnreadLineCut;

// The menu (M) replaced by a system screen that watches skip mode for two seconds, longer than a
// held key takes to repeat, and then closes.
const char MenuScript[] = "// skip watched over a system screen\r\n"
                          "chapter main\r\n{\r\nbegin:\r\n"
                          "\tdebugmessage MENU_OPEN;\r\n"
                          "\t$watched = 0;\r\n"
                          "\t$skipped = 0;\r\n"
                          "\twhile ($watched < 40) {\r\n"
                          "\t\tif ($SYSTEM_skip == 1) {\r\n\t\t\t$skipped = 1;\r\n\t\t}\r\n"
                          "\t\tWait(50);\r\n"
                          "\t\t$watched++;\r\n"
                          "\t}\r\n"
                          "\tif ($skipped == 1) {\r\n\t\tdebugmessage SKIPPED_IN_SCREEN;\r\n\t}\r\n"
                          "\tdebugmessage MENU_DONE;\r\n"
                          "}\r\n";

std::string Said(const char* marker) {
    return std::string("Debug Information: ") + marker;
}

// The story in a game folder of its own, the program running with its window shown.
class HeldCtrlRun {
  public:
    explicit HeldCtrlRun(testsupport::XInput& x, const std::string& start = StartScript,
                         const std::string& story = StoryScript)
        : x_(x), folder_(made(start, story)),
          program_(testsupport::WindowedProgramOptions(folder_, 200000)),
          window_(shown(x, program_)) {}

    bool Shown() const { return window_ != 0; }
    testsupport::RunningProgram& Program() { return program_; }

    int Count(const char* marker) { return program_.WaitForErrCount(Said(marker), 1 << 30, 50); }
    // Waits until the marker has been said count times in all; true when it was.
    bool Reaches(const char* marker, int count, int ms = testsupport::AsLongAsItRuns) {
        return program_.WaitForErrCount(Said(marker), count, ms) >= count;
    }

    // Clicks where no button lies until the marker has been said once more.
    bool ClickOn(const char* marker) {
        const int want = Count(marker) + 1;
        for (int i = 0; i < 20; ++i) {
            x_.MoveTo(window_, 400, 100);
            x_.Click(1);
            if (Reaches(marker, want, testsupport::TryWaitMs(i, 20, 700)))
                return true;
        }
        return false;
    }

    // Clicks the choice's button once, as it waits: a click that is lost fails the test.
    bool Choose() {
        const int want = Count("CHOSEN") + 1;
        x_.MoveTo(window_, 396, 223);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x_.MoveTo(window_, 400, 223);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.Release(1);
        return Reaches("CHOSEN", want);
    }

    void Ctrl(bool down) {
        x_.Focus(window_);
        x_.Key("Control_L", down);
    }

    void Tap(const char* key) {
        x_.Focus(window_);
        x_.TapKey(key);
    }

    // Taps the key until the marker has been said once more: a system screen opens only while
    // the game's script waits. A tap while the screen runs does not open it again.
    bool TapUntil(const char* key, const char* marker) {
        const int want = Count(marker) + 1;
        for (int i = 0; i < 20; ++i) {
            Tap(key);
            if (Reaches(marker, want, testsupport::TryWaitMs(i, 20, 1000)))
                return true;
        }
        return false;
    }

  private:
    // The game window (above its backdrop, framed or not), focused with the pointer over it, once
    // the script runs; 0 when it never shows.
    static unsigned long shown(testsupport::XInput& x, testsupport::RunningProgram& program) {
        if (!program.Started() || !program.WaitForErr(Said("READY"), testsupport::AsLongAsItRuns))
            return 0;
        testsupport::XScreen screen;
        unsigned long window = 0;
        while (screen.Ready() && !window && program.Alive()) {
            window = screen.TopmostOf(program.Pid());
            if (!window)
                program.ReadOutput(50);
        }
        if (!window || !x.Focus(window) || !x.MoveTo(window, 400, 100))
            return 0;
        return window;
    }

    static testsupport::GameFolder made(const std::string& start, const std::string& story) {
        testsupport::GameFolder g = testsupport::MakeGameFolder("held-ctrl");
        testsupport::WriteFile(g.root + "/script/start.txt", start);
        testsupport::WriteFile(g.root + "/script/passes.txt", story);
        testsupport::WriteFile(g.root + "/script/menu.txt", MenuScript);
        return g;
    }

    testsupport::XInput& x_;
    testsupport::GameFolder folder_;
    testsupport::RunningProgram program_;
    unsigned long window_;
};

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TEST(HeldCtrl, SkipsReadTextAgainWheneverItMayAndStopsForUnreadTextScreensAndLettingGo) {
    if (WindowManagerEnvironment::NotInstalled())
        GTEST_SKIP() << "needs openbox for the run under a window manager";
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    HeldCtrlRun run(x);
    testsupport::RunningProgram& program = run.Program();
    ASSERT_TRUE(run.Shown()) << program.ErrSoFar();

    // The first pass is read line by line, and the choice taken.
    ASSERT_TRUE(run.ClickOn("PASSED"));
    ASSERT_TRUE(run.ClickOn("PASSED"));
    ASSERT_TRUE(run.Reaches("CHOICE_WAITS", 1)) << program.ErrSoFar();
    ASSERT_TRUE(run.Choose()) << program.ErrSoFar();
    ASSERT_TRUE(run.ClickOn("PASSED"));
    ASSERT_TRUE(run.ClickOn("PASSED"));

    // Second pass: Ctrl pressed while the first line waits, and held. It skips to the choice,
    // where the click that takes the choice ends skip; held on, the read lines after it skip.
    ASSERT_TRUE(run.Reaches("FIRST_WAITS", 2)) << program.ErrSoFar();
    Pause(300);
    run.Ctrl(true);
    EXPECT_TRUE(run.Reaches("PASSED", 6, SkippedWithinMs)) << "held Ctrl did not skip read text";
    ASSERT_TRUE(run.Reaches("CHOICE_WAITS", 2)) << program.ErrSoFar();
    ASSERT_TRUE(run.Choose()) << program.ErrSoFar();
    ASSERT_TRUE(run.Reaches("PASSED", 8, SkippedWithinMs))
        << "the read line after the choice stood while Ctrl was held\n"
        << program.ErrSoFar();

    // Third pass: the script ends skip at the choice; Ctrl still held skips the read lines after
    // it once more, then stops at the unread line, which stands until a click reads on.
    ASSERT_TRUE(run.Reaches("CHOICE_WAITS", 3, SkippedWithinMs)) << program.ErrSoFar();
    Pause(1000);
    ASSERT_TRUE(run.Choose()) << program.ErrSoFar();
    ASSERT_TRUE(run.Reaches("PASSED", 12, SkippedWithinMs))
        << "the read lines after a choice where the script ended skip stood\n"
        << program.ErrSoFar();
    ASSERT_TRUE(run.Reaches("UNREAD_WAITS", 1)) << program.ErrSoFar();
    EXPECT_FALSE(run.Reaches("UNREAD_DONE", 1, StandsMs)) << "held Ctrl skipped unread text";
    ASSERT_TRUE(run.ClickOn("UNREAD_DONE")) << program.ErrSoFar();

    // Fourth pass: back in read text, Ctrl still held skips again up to the choice. There Ctrl is
    // let go, the menu opened and Ctrl pressed and held while the menu runs: the menu is not
    // skipped. Once it has closed, the held Ctrl skips the read lines after the choice.
    ASSERT_TRUE(run.Reaches("PASSED", 14, SkippedWithinMs))
        << "held Ctrl did not skip the read text that came after the unread line\n"
        << program.ErrSoFar();
    ASSERT_TRUE(run.Reaches("CHOICE_WAITS", 4, SkippedWithinMs)) << program.ErrSoFar();
    run.Ctrl(false);
    Pause(500);
    ASSERT_TRUE(run.TapUntil("m", "MENU_OPEN")) << program.ErrSoFar();
    run.Ctrl(true);
    ASSERT_TRUE(run.Reaches("MENU_DONE", 1)) << program.ErrSoFar();
    EXPECT_EQ(run.Count("SKIPPED_IN_SCREEN"), 0) << "held Ctrl skipped in a system screen";
    Pause(1000);
    ASSERT_TRUE(run.Choose()) << program.ErrSoFar();
    ASSERT_TRUE(run.Reaches("PASSED", 16, SkippedWithinMs))
        << "held Ctrl did not skip once the system screen had closed\n"
        << program.ErrSoFar();

    // Fifth pass: skipping up to the choice, Ctrl let go there; the read lines after it stand.
    ASSERT_TRUE(run.Reaches("CHOICE_WAITS", 5, SkippedWithinMs)) << program.ErrSoFar();
    Pause(1000);
    run.Ctrl(false);
    Pause(500);
    ASSERT_TRUE(run.Choose()) << program.ErrSoFar();
    EXPECT_FALSE(run.Reaches("PASSED", 19, StandsMs)) << "skip went on after Ctrl was let go";
    program.Kill();
}

// One load of the story file: a shared line read once, a line never read that ends by itself
// (skip stops there), the shared line again, read by now though its file was not loaded again,
// and a line never read.
const char OneLoadStart[] = "// one load of the story\r\n"
                            "chapter main\r\n{\r\nbegin:\r\n"
                            "\t$SYSTEM_skip = 0;\r\n"
                            "\t$SYSTEM_skip_absolute = 0;\r\n"
                            "\tdebugmessage READY;\r\n"
                            "\tcall_scene script\\passes.txt->Story\r\n"
                            "\twhile (1) {\r\n\t\tWait(50);\r\n\t}\r\n"
                            "}\r\n";

const std::string OneLoadStory =
    std::string("// a line met twice in one load\r\n"
                "#include \"script\\common.txt\"\r\n"
                "\r\n"
                "scene Story\r\n{\r\nbegin:\r\n"
                "\tcall shared_line;\r\n"
                "\tcall ends_by_itself;\r\n"
                "\tcall shared_line;\r\n"
                "\tcall unread_line;\r\n"
                "}\r\n\r\n"
                "cut shared_line\r\n{\r\n"
                "\tCreateText(\"msg\", 30, 50, 450, 700, 130, \"a line met twice<K>\");\r\n"
                "\tdebugmessage SHARED_WAITS;\r\n"
                "\tWaitText(\"msg\", NULL);\r\n"
                "\tdebugmessage SHARED_DONE;\r\n"
                "\tDelete(\"msg\");\r\n"
                "}\r\n\r\n"
                "cut ends_by_itself\r\n{\r\n"
                "\tCreateText(\"msg\", 30, 50, 450, 700, 130, \"over by itself\");\r\n"
                "\tWaitText(\"msg\", NULL);\r\n"
                "\tdebugmessage ENDED_BY_ITSELF;\r\n"
                "\tDelete(\"msg\");\r\n"
                "}\r\n\r\n") +
    UnreadLineCut;

// The shared line, read the first time it came, is skipped the second time by Ctrl held since
// the first (after skip stopped at the line never read, which ended by itself), as by Ctrl first
// pressed as the line stands; the line never read after it stands either way.
TEST(HeldCtrl, SkipsALineReadEarlierInTheSameLoadOfItsFileAndStopsAtUnreadText) {
    if (WindowManagerEnvironment::NotInstalled())
        GTEST_SKIP() << "needs openbox for the run under a window manager";
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    struct Case {
        const char* what;
        bool heldFromTheStart;
    };
    const Case cases[] = {
        {"Ctrl held from the first line on", true},
        {"Ctrl pressed as the line stands again", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeldCtrlRun run(x, OneLoadStart, OneLoadStory);
        testsupport::RunningProgram& program = run.Program();
        ASSERT_TRUE(run.Shown()) << program.ErrSoFar();
        ASSERT_TRUE(run.Reaches("SHARED_WAITS", 1)) << program.ErrSoFar();
        if (c.heldFromTheStart)
            run.Ctrl(true);
        // Never read before: it stands, held Ctrl or not, until a click reads on.
        EXPECT_FALSE(run.Reaches("SHARED_DONE", 1, StandsMs)) << "Ctrl skipped unread text";
        ASSERT_TRUE(run.ClickOn("SHARED_DONE")) << program.ErrSoFar();
        ASSERT_TRUE(run.Reaches("ENDED_BY_ITSELF", 1, SkippedWithinMs)) << program.ErrSoFar();
        ASSERT_TRUE(run.Reaches("SHARED_WAITS", 2)) << program.ErrSoFar();
        if (!c.heldFromTheStart)
            run.Ctrl(true);
        EXPECT_TRUE(run.Reaches("SHARED_DONE", 2, SkippedWithinMs))
            << "the line read before stood while Ctrl was held\n"
            << program.ErrSoFar();
        ASSERT_TRUE(run.Reaches("UNREAD_WAITS", 1)) << program.ErrSoFar();
        EXPECT_FALSE(run.Reaches("UNREAD_DONE", 1, StandsMs)) << "held Ctrl skipped unread text";
        run.Ctrl(false);
        program.Kill();
    }
}

} // namespace
