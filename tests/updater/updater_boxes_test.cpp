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
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/window_manager.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

// Last: Xlib's macros (None, Bool, Status) clash with what comes before.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
    while (helper == 0 && program.Alive()) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (helpers.size() == 1)
            helper = helpers[0];
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    testsupport::XScreen screen;
    const unsigned long box = helper ? screen.Find(helper, "", testsupport::AsLongAsItRuns) : 0;
    const std::vector<std::string> arguments = testsupport::ArgumentsOf(helper);
    if (!box || arguments.size() < 5 ||
        x.WaitForBoxButtons(box, 1, testsupport::AsLongAsItRuns).empty())
        return "no box appeared";
    seen.caption = arguments[3];
    seen.text = arguments[4];
    seen.aboveState = screen.HoldsState(box, "_NET_WM_STATE_ABOVE");
    const unsigned long cover = screen.RaiseWindowOver(box);
    if (!cover)
        return "no window could be raised over the box";
    seen.cameAbove = screen.ComesAbove(box, cover, testsupport::AsLongAsItRuns);
    if (!screen.DestroyWindow(cover))
        return "the window manager did not answer";
    // The keys go wherever the focus is, with the pointer away from the box: the box holds it.
    if (!x.MovePointerAway({box}))
        return "the pointer could not be moved away from the box";
    if (!x.WaitForFocus(box, testsupport::AsLongAsItRuns))
        return "the box does not hold the keyboard";
    if (!x.TapKeys(keys))
        return "the keys could not be given";
    // Waited for while the helper runs: a box that keeps its answer meets the test's limit.
    for (;;) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (std::find(helpers.begin(), helpers.end(), helper) == helpers.end())
            return "";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

const char* const kRealDialogCaption = "アップデート Version 2.00 アップデート";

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

    // The update of MakeUpdate(true, false) by the updater with its real dialog, typed into by
    // the player; dialog is its window once it shows (0 when it does not).
    std::unique_ptr<testsupport::RunningProgram>
    StartWithTheRealDialog(const std::string& program, testsupport::XScreen& screen,
                           unsigned long& dialog) {
        MakeUpdate(true, false);
        auto run = std::make_unique<testsupport::RunningProgram>(WithTheRealDialog(program));
        dialog = run->Started()
                     ? screen.Find(run->Pid(), kRealDialogCaption, testsupport::AsLongAsItRuns)
                     : 0;
        return run;
    }

    testsupport::ProgramOptions WithTheRealDialog(const std::string& program) {
        testsupport::ProgramOptions options = Options(program, "");
        std::erase_if(options.environment, [](const std::string& setting) {
            return setting.rfind("Q2_UPDATER_DIALOG_ANSWER=", 0) == 0;
        });
        // The toolkit keeps some allocations of its own to the end of the process.
        testsupport::WriteFile(root_ + "/lsan.supp",
                               testsupport::ReadFile(Q2_SOURCE_DIR "/tests/lsan.supp") +
                                   "leak:libfontconfig.so\nleak:libglib-2.0.so\n");
        options.environment.push_back("LSAN_OPTIONS=suppressions=" + root_ + "/lsan.supp");
        return options;
    }

    void AnswerEveryKindOfBox();
    void AnswerABoxOverTheDialog();
    void BrowseWithTheKeyboard();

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
                << "the box with " << step.textHas << ": " << run.Report();
            EXPECT_NE(seen.text.find(step.textHas), std::string::npos) << seen.text;
            EXPECT_TRUE(seen.aboveState) << seen.text;
            EXPECT_TRUE(seen.cameAbove) << "a window raised over the box hid it: " << seen.text;
        }
        const testsupport::ProgramResult result = run.Wait(testsupport::AsLongAsItRuns);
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

// The helper of the program's one box once it runs (0 when the program ends first).
int NextHelper(testsupport::RunningProgram& program) {
    while (program.Alive()) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (helpers.size() == 1)
            return helpers[0];
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}

void WaitForHelperEnd(testsupport::RunningProgram& program, int helper) {
    for (;;) {
        const std::vector<int> helpers =
            testsupport::ChildrenRunning(program.Pid(), "q2-message-box");
        if (std::find(helpers.begin(), helpers.end(), helper) == helpers.end())
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether the window (or one inside it, as a toolkit gives the keyboard to) holds the keyboard,
// asked every 20 ms while the window stands.
bool HoldsKeyboard(testsupport::XInput& x, testsupport::XScreen& screen, unsigned long w) {
    while (x.Stands(w)) {
        if (screen.TopLevelOf(x.FocusedWindow()) == screen.TopLevelOf(w))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The player's own connection to the X server, for what the test's helpers do not do: give a
// window the keyboard without raising it, and cover a window with one that bypasses the window
// manager (as a menu or another program's pop-up does) and goes again.
class XHand {
  public:
    XHand() : display_(XOpenDisplay(nullptr)) {}
    ~XHand() {
        if (display_)
            XCloseDisplay(display_);
    }
    XHand(const XHand&) = delete;
    XHand& operator=(const XHand&) = delete;

    bool Ready() const { return display_ != nullptr; }

    bool FocusWithoutRaising(unsigned long w) {
        XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
        XSync(display_, False);
        return true;
    }

    // Covers the rectangle (root coordinates) with a window of the colour for as long as it
    // takes the server to show it, then takes it away: what lay under it is uncovered again.
    bool CoverAndUncover(const int rect[4], unsigned long rgb) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        attributes.event_mask = ExposureMask;
        const Window cover = XCreateWindow(
            display_, DefaultRootWindow(display_), rect[0], rect[1], static_cast<unsigned>(rect[2]),
            static_cast<unsigned>(rect[3]), 0, CopyFromParent, InputOutput, CopyFromParent,
            CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        if (!cover)
            return false;
        XMapRaised(display_, cover);
        XSync(display_, False);
        // Shown once the server sends the cover its first Expose.
        bool shown = false;
        for (const long long limit = NowMs() + 10000; !shown && NowMs() < limit;) {
            XEvent e;
            while (!shown && XCheckWindowEvent(display_, cover, ExposureMask, &e))
                shown = true;
            if (!shown)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XDestroyWindow(display_, cover);
        XSync(display_, False);
        return shown;
    }

  private:
    Display* display_;
};

// Where a window stands on the root, and whether a point of the root lies in it.
struct RootRect {
    int r[4] = {0, 0, 0, 0};
    bool Holds(int x, int y) const {
        return x >= r[0] && x < r[0] + r[2] && y >= r[1] && y < r[1] + r[3];
    }
};

// The dialog's OK button, as the difference between the dialog drawn with the keyboard in the
// folder field and drawn with it on OK (two Tabs on), in the dialog's lower part where the
// buttons stand: the widest run of changed columns there (the focus frame round OK; the other
// button may change its look a little as the default moves). Its centre in dialog coordinates,
// or (-1, -1).
std::pair<int, int> FocusedButtonMoved(const testsupport::Picture& before,
                                       const testsupport::Picture& after) {
    if (before.width != after.width || before.height != after.height || before.Empty())
        return {-1, -1};
    const int firstRow = before.height * 2 / 3;
    std::vector<int> top(static_cast<size_t>(before.width), -1), bottom(top);
    for (int y = firstRow; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x)
            if ((before.At(x, y) & 0xFFFFFF) != (after.At(x, y) & 0xFFFFFF)) {
                if (top[static_cast<size_t>(x)] < 0)
                    top[static_cast<size_t>(x)] = y;
                bottom[static_cast<size_t>(x)] = y;
            }
    int bestLeft = -1, bestRight = -1;
    for (int x = 0; x < before.width;) {
        if (top[static_cast<size_t>(x)] < 0) {
            ++x;
            continue;
        }
        int end = x;
        while (end + 1 < before.width && top[static_cast<size_t>(end + 1)] >= 0)
            ++end;
        if (end - x > bestRight - bestLeft) {
            bestLeft = x;
            bestRight = end;
        }
        x = end + 1;
    }
    // A focus frame is a button wide, far more than a changed letter or two.
    if (bestLeft < 0 || bestRight - bestLeft < 20)
        return {-1, -1};
    int rowTop = before.height, rowBottom = -1;
    for (int x = bestLeft; x <= bestRight; ++x) {
        rowTop = std::min(rowTop, top[static_cast<size_t>(x)]);
        rowBottom = std::max(rowBottom, bottom[static_cast<size_t>(x)]);
    }
    return {(bestLeft + bestRight) / 2, (rowTop + rowBottom) / 2};
}

// The dialog read back once its buttons are drawn and stay as they are between two reads.
bool ReadDrawnDialog(testsupport::XInput& x, unsigned long dialog, testsupport::Picture& picture) {
    testsupport::Picture last;
    while (x.Stands(dialog)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!x.ReadWindow(dialog, picture) || picture.Empty())
            continue;
        bool drawn = false;
        for (int y = picture.height * 2 / 3; y < picture.height && !drawn; ++y)
            for (int x0 = 0; x0 < picture.width && !drawn; ++x0)
                drawn = picture.At(x0, y) != picture.At(0, picture.height - 1);
        if (drawn && last.pixels == picture.pixels)
            return true;
        last = picture;
    }
    return false;
}

constexpr unsigned long kCoverRgb = 0xFF00FF;

// Whether the dialog, outside the box in front of it, has painted over every trace of the cover
// that stood over both, asked every 50 ms while the dialog stands.
bool DialogPaintedAgain(testsupport::XInput& x, unsigned long dialog, const RootRect& at,
                        const RootRect& box) {
    for (;;) {
        testsupport::Picture picture;
        bool clean = x.ReadWindow(dialog, picture);
        for (int y = 0; clean && y < picture.height; ++y)
            for (int x0 = 0; clean && x0 < picture.width; ++x0)
                clean = box.Holds(at.r[0] + x0, at.r[1] + y) ||
                        (picture.At(x0, y) & 0xFFFFFF) != kCoverRgb;
        if (clean)
            return true;
        if (!x.Stands(dialog))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// What the player does to the dialog while the box that refused its folder is open.
enum class DialogTouch { Nothing, ClickOnOk, KeyOnIt };

struct DialogTouchCase {
    const char* name;
    DialogTouch touch;
};

// The real dialog refuses a folder that is not absolute with a box over it. The dialog holds the
// keyboard when it opens and again once the box has gone, without the player giving it; while
// the box is open, it stays above the dialog, the dialog is painted again where something
// uncovers it, and what the player does to the dialog (a click on its OK, a Return given to it,
// or nothing) is dropped: once the box is answered (the Return goes to the box, not to OK behind
// it), the next box is the one of the folder typed anew, not a refusal of a replayed OK.
void UpdaterBoxes::AnswerABoxOverTheDialog() {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    testsupport::XScreen screen;
    XHand hand;
    ASSERT_TRUE(x.Ready() && screen.Ready() && hand.Ready()) << "needs an X server with XTest";
    const char* program = std::getenv("Q2_UPDATER_PROGRAM");
    ASSERT_NE(program, nullptr);
    const DialogTouchCase cases[] = {
        {"nothing", DialogTouch::Nothing},
        {"a click on OK", DialogTouch::ClickOnOk},
        {"a Return given to the dialog", DialogTouch::KeyOnIt},
    };
    for (const DialogTouchCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Fresh());
        unsigned long dialog = 0;
        const auto started = StartWithTheRealDialog(program, screen, dialog);
        testsupport::RunningProgram& run = *started;
        ASSERT_NE(dialog, 0u) << run.Report();
        // Keys go wherever the focus is, the pointer away from every window.
        ASSERT_TRUE(x.MovePointerAway({dialog}));
        const bool took = HoldsKeyboard(x, screen, dialog);
        EXPECT_TRUE(took) << "the dialog does not hold the keyboard";
        // Given it, so that what follows is still tried.
        if (!took) {
            ASSERT_TRUE(x.Focus(dialog));
        }
        // The field holds the proposed folder: its "/" away, then OK, found on the way there.
        testsupport::Picture inField, onOk;
        ASSERT_TRUE(x.TapKeys("Home Delete"));
        ASSERT_TRUE(ReadDrawnDialog(x, dialog, inField)) << "the dialog was never drawn";
        ASSERT_TRUE(x.TapKeys("Tab Tab"));
        std::pair<int, int> ok{-1, -1};
        while (ok.first < 0 && x.Stands(dialog)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (x.ReadWindow(dialog, onOk))
                ok = FocusedButtonMoved(inField, onOk);
        }
        ASSERT_GE(ok.first, 0) << "OK never took the keyboard";
        ASSERT_TRUE(x.TapKeys("Return"));
        const int refusal = NextHelper(run);
        ASSERT_NE(refusal, 0) << "no box refused the folder: " << run.Report();
        const unsigned long box = screen.Find(refusal, "", testsupport::AsLongAsItRuns);
        ASSERT_NE(box, 0u);
        EXPECT_NE(testsupport::ArgumentsOf(refusal).at(4).find("が見つかりませんでした。"),
                  std::string::npos);
        const std::vector<std::pair<int, int>> buttons =
            x.WaitForBoxButtons(box, 1, testsupport::AsLongAsItRuns);
        ASSERT_FALSE(buttons.empty());
        RootRect dialogAt, boxAt;
        ASSERT_TRUE(screen.RectOf(dialog, dialogAt.r) && screen.RectOf(box, boxAt.r));
        EXPECT_TRUE(screen.StackedAbove(box, dialog)) << "the box opened behind the dialog";

        bool boxAnsweredByClick = false;
        if (c.touch == DialogTouch::ClickOnOk) {
            // On OK, or, where the box hides it, on the dialog as near OK as the box leaves it
            // in view.
            std::pair<int, int> at{-1, -1};
            long nearest = -1;
            for (int y = 2; y < dialogAt.r[3] - 2; y += 2)
                for (int x0 = 2; x0 < dialogAt.r[2] - 2; x0 += 2) {
                    if (boxAt.Holds(dialogAt.r[0] + x0, dialogAt.r[1] + y))
                        continue;
                    const long distance = static_cast<long>(x0 - ok.first) * (x0 - ok.first) +
                                          static_cast<long>(y - ok.second) * (y - ok.second);
                    if (nearest < 0 || distance < nearest) {
                        nearest = distance;
                        at = {x0, y};
                    }
                }
            ASSERT_GE(at.first, 0) << "the box covers the dialog whole";
            ASSERT_TRUE(x.MoveTo(dialog, at.first, at.second) && x.Click(1));
            ASSERT_TRUE(screen.ManagerCaughtUp(testsupport::AsLongAsItRuns));
            EXPECT_TRUE(screen.StackedAbove(box, dialog)) << "a click on the dialog buried the box";
        } else if (c.touch == DialogTouch::KeyOnIt) {
            ASSERT_TRUE(hand.FocusWithoutRaising(dialog));
            ASSERT_TRUE(HoldsKeyboard(x, screen, dialog));
            ASSERT_TRUE(x.TapKeys("Return"));
            boxAnsweredByClick = true;
        }
        // Uncovered meanwhile, the dialog is painted again.
        ASSERT_TRUE(hand.CoverAndUncover(dialogAt.r, kCoverRgb));
        EXPECT_TRUE(DialogPaintedAgain(x, dialog, dialogAt, boxAt))
            << "the dialog was not painted while the box was open";
        EXPECT_TRUE(testsupport::ChildrenRunning(run.Pid(), "q2-message-box").size() == 1)
            << "the box did not stay alone";
        if (boxAnsweredByClick) {
            ASSERT_TRUE(x.MoveTo(box, buttons[0].first, buttons[0].second) && x.Click(1));
        } else {
            ASSERT_TRUE(x.MovePointerAway({box, dialog}));
            EXPECT_TRUE(x.WaitForFocus(box, testsupport::AsLongAsItRuns))
                << "the box does not hold the keyboard";
            ASSERT_TRUE(x.TapKeys("Return"));
        }
        WaitForHelperEnd(run, refusal);
        ASSERT_TRUE(x.MovePointerAway({dialog}));
        EXPECT_TRUE(HoldsKeyboard(x, screen, dialog))
            << "the dialog did not take the keyboard back";
        // Back in the field (the keyboard is still on OK): the folder absolute again, and OK.
        ASSERT_TRUE(x.TapKeys("Shift+Tab Shift+Tab Home slash Tab Tab Return"));
        const int next = NextHelper(run);
        ASSERT_NE(next, 0) << "the dialog did not get the keys back: " << run.Report();
        const std::string nextText = testsupport::ArgumentsOf(next).at(4);
        EXPECT_NE(nextText.find("アップデートが終了しました。"), std::string::npos)
            << "what the player did to the dialog came after the box: " << nextText;
        const unsigned long nextBox = screen.Find(next, "", testsupport::AsLongAsItRuns);
        ASSERT_NE(nextBox, 0u);
        ASSERT_FALSE(x.WaitForBoxButtons(nextBox, 1, testsupport::AsLongAsItRuns).empty());
        ASSERT_TRUE(x.MovePointerAway({nextBox}));
        EXPECT_TRUE(x.WaitForFocus(nextBox, testsupport::AsLongAsItRuns))
            << "the box does not hold the keyboard";
        ASSERT_TRUE(x.TapKeys("Return"));
        if (nextText.find("アップデートが終了しました。") == std::string::npos) {
            run.Kill();
            continue;
        }
        const testsupport::ProgramResult result = run.Wait(testsupport::AsLongAsItRuns);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(testsupport::ReadFile(root_ + "/game/c.txt"), "c.txt");
    }
}

// The folder browser, opened from the dialog by the keyboard, holds the keyboard itself (Escape
// cancels it), and the dialog has it back afterwards (Escape ends the dialog, nothing updated).
void UpdaterBoxes::BrowseWithTheKeyboard() {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    testsupport::XScreen screen;
    ASSERT_TRUE(x.Ready() && screen.Ready()) << "needs an X server with XTest";
    const char* program = std::getenv("Q2_UPDATER_PROGRAM");
    ASSERT_NE(program, nullptr);
    unsigned long dialog = 0;
    const auto started = StartWithTheRealDialog(program, screen, dialog);
    testsupport::RunningProgram& run = *started;
    ASSERT_NE(dialog, 0u) << run.Report();
    ASSERT_TRUE(x.MovePointerAway({dialog}));
    ASSERT_TRUE(HoldsKeyboard(x, screen, dialog)) << "the dialog does not hold the keyboard";
    ASSERT_TRUE(x.TapKeys("Tab space"));
    const unsigned long browser =
        screen.Find(run.Pid(), "フォルダの指定", testsupport::AsLongAsItRuns);
    ASSERT_NE(browser, 0u) << "the browser did not open: " << run.Report();
    ASSERT_TRUE(x.MovePointerAway({dialog, browser}));
    EXPECT_TRUE(HoldsKeyboard(x, screen, browser)) << "the browser does not hold the keyboard";
    ASSERT_TRUE(x.TapKeys("Escape"));
    while (screen.MapState(browser) == IsViewable && run.Alive())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_NE(screen.MapState(browser), IsViewable) << "Escape did not cancel the browser";
    ASSERT_TRUE(x.MovePointerAway({dialog}));
    EXPECT_TRUE(HoldsKeyboard(x, screen, dialog)) << "the dialog did not take the keyboard back";
    ASSERT_TRUE(x.TapKeys("Escape"));
    const testsupport::ProgramResult result = run.Wait(testsupport::AsLongAsItRuns);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_FALSE(fs::exists(root_ + "/game/a.txt")) << "a cancelled dialog updated";
}

// The rows of a box's picture above its buttons that hold text, as runs of rows (first, last).
std::vector<std::pair<int, int>> TextBands(const testsupport::Picture& box) {
    std::vector<std::pair<int, int>> bands;
    const std::vector<std::pair<int, int>> centres = testsupport::BoxButtonCentres(box);
    if (centres.empty())
        return bands;
    const uint32_t background = box.At(0, 0);
    // The buttons' row starts where the first button (its face, its focus frame) gives way to the
    // background going up.
    int buttonsTop = centres[0].second;
    while (buttonsTop > 0 && box.At(centres[0].first, buttonsTop) != background)
        --buttonsTop;
    for (int y = 0; y < buttonsTop; ++y) {
        bool drawn = false;
        for (int x = 0; x < box.width && !drawn; ++x)
            drawn = box.At(x, y) != background;
        if (drawn && (bands.empty() || bands.back().second != y - 1))
            bands.push_back({y, y});
        else if (drawn)
            bands.back().second = y;
    }
    return bands;
}

// Whether two boxes draw a line of text alike: the same rows, pixel for pixel, over the width
// both have.
bool SameLine(const testsupport::Picture& a, std::pair<int, int> inA, const testsupport::Picture& b,
              std::pair<int, int> inB) {
    if (inA.second - inA.first != inB.second - inB.first)
        return false;
    const int width = std::min(a.width, b.width);
    for (int y = 0; y <= inA.second - inA.first; ++y)
        for (int x = 0; x < width; ++x)
            if (a.At(x, inA.first + y) != b.At(x, inB.first + y))
                return false;
    return true;
}

// The file question about a target deep down a long install folder, on a screen of 640x480 and,
// for comparison, on one of the same width tall enough for all of its lines: the small screen's
// box fits it with its three buttons and shows fewer lines, and it begins and ends as the whole
// text does: "ファイル", and the end of the path with "が開けません。", the middle left out.
TEST_F(UpdaterBoxes, FileQuestionTooTallForTheScreenKeepsItsBeginningAndItsEnd) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    const char* program = std::getenv("Q2_UPDATER_PROGRAM");
    ASSERT_NE(program, nullptr);
    // The typed folder: a little under the field's 1,023 bytes in Shift-JIS.
    std::string deep = root_;
    while (deep.size() < 1300)
        deep += "/ゲーム";
    // The test's own connections go to each screen in turn, and back to the program's server.
    struct DisplayKept {
        std::string before = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        ~DisplayKept() { setenv("DISPLAY", before.c_str(), 1); }
    } kept;
    struct Seen {
        int height;
        testsupport::Picture box;
        int rect[4] = {0, 0, 0, 0};
    };
    Seen seen[] = {{480, {}}, {1600, {}}};
    for (Seen& screenSeen : seen) {
        SCOPED_TRACE("640x" + std::to_string(screenSeen.height));
        testsupport::PrivateXServer server(640, screenSeen.height);
        ASSERT_TRUE(server.Started()) << "needs Xvfb";
        setenv("DISPLAY", server.Display().c_str(), 1);
        {
            testsupport::XInput x;
            testsupport::XScreen screen;
            ASSERT_TRUE(x.Ready() && screen.Ready());
            fs::remove_all(root_ + "/game");
            fs::remove_all(root_ + "/ゲーム");
            MakeUpdate(true, false);
            testsupport::WriteFile(deep + "/sub", "in the way");
            testsupport::ProgramOptions options = Options(program, "edit=" + deep + "|ok");
            options.environment.push_back("DISPLAY=" + server.Display());
            testsupport::RunningProgram run(options);
            ASSERT_TRUE(run.Started());
            const int question = NextHelper(run);
            ASSERT_NE(question, 0) << run.Report();
            EXPECT_NE(testsupport::ArgumentsOf(question).at(4).find("/sub/b.txt が開けません。"),
                      std::string::npos);
            const unsigned long box = screen.Find(question, "", testsupport::AsLongAsItRuns);
            ASSERT_NE(box, 0u);
            EXPECT_EQ(x.WaitForBoxButtons(box, 3, testsupport::AsLongAsItRuns).size(), 3u)
                << "a button is out of view";
            ASSERT_TRUE(x.ReadWindow(box, screenSeen.box) && screen.RectOf(box, screenSeen.rect));
            // Ignore, then the closing message.
            ASSERT_TRUE(x.MovePointerAway({box}));
            EXPECT_TRUE(x.WaitForFocus(box, testsupport::AsLongAsItRuns))
                << "the box does not hold the keyboard";
            ASSERT_TRUE(x.TapKeys("Right Right space"));
            WaitForHelperEnd(run, question);
            const int done = NextHelper(run);
            ASSERT_NE(done, 0) << run.Report();
            const unsigned long doneBox = screen.Find(done, "", testsupport::AsLongAsItRuns);
            ASSERT_FALSE(x.WaitForBoxButtons(doneBox, 1, testsupport::AsLongAsItRuns).empty());
            ASSERT_TRUE(x.MovePointerAway({doneBox}) &&
                        x.WaitForFocus(doneBox, testsupport::AsLongAsItRuns));
            ASSERT_TRUE(x.TapKeys("Return"));
            const testsupport::ProgramResult result = run.Wait(testsupport::AsLongAsItRuns);
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(testsupport::ReadFile(deep + "/c.txt"), "c.txt");
        }
    }
    const Seen& small = seen[0];
    const Seen& tall = seen[1];
    EXPECT_GE(small.rect[0], 0);
    EXPECT_GE(small.rect[1], 0);
    EXPECT_LE(small.rect[0] + small.rect[2], 640) << "wider than the screen";
    EXPECT_LE(small.rect[1] + small.rect[3], 480) << "taller than the screen";
    const std::vector<std::pair<int, int>> smallLines = TextBands(small.box);
    const std::vector<std::pair<int, int>> allLines = TextBands(tall.box);
    ASSERT_GE(smallLines.size(), 3u);
    ASSERT_GT(allLines.size(), smallLines.size()) << "the text is not too tall for 640x480";
    EXPECT_TRUE(SameLine(small.box, smallLines.front(), tall.box, allLines.front()))
        << "the box does not begin as the text does";
    EXPECT_TRUE(SameLine(small.box, smallLines.back(), tall.box, allLines.back()))
        << "the box does not end as the text does: the question is lost";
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

TEST_F(UpdaterBoxes, DialogAndFolderBrowserTakeTheKeyboardOnABareServer) {
    testsupport::XScreen screen;
    ASSERT_TRUE(screen.Ready()) << "needs an X server";
    ASSERT_EQ(screen.ManagerCheck(), 0u) << "the test program's X server has a window manager";
    BrowseWithTheKeyboard();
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

TEST_F(UpdaterBoxes, DialogAndFolderBrowserTakeTheKeyboardUnderAWindowManager) {
    testsupport::WindowManager manager;
    ASSERT_EQ(manager.Start(), testsupport::WindowManager::Managing) << manager.Failure();
    BrowseWithTheKeyboard();
}

} // namespace
