// Message boxes with a display: shown by the helper program, never by a fork of this threaded
// process, and answered through the X server's keyboard and mouse as a player answers them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "tests/support/boxes.h"
#include "tests/support/environment.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_input.h"

namespace {

// A box's answer, asked on a thread of its own that the test can leave behind: a test that fails
// before it answers does not hang at the end of its scope.
struct BoxAnswer {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int value = 0;
    // The answer, waited for while the box is asked (its helper runs, or is started again); one
    // that never comes meets the test's time limit.
    int Given() {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [this] { return done; });
        return value;
    }
    bool Answered() {
        std::lock_guard<std::mutex> hold(lock);
        return done;
    }
};

std::shared_ptr<BoxAnswer> AskBox(const char* caption, uint32_t style) {
    auto answer = std::make_shared<BoxAnswer>();
    std::thread([answer, caption, style] {
        const int value = plat::ShowMessageBox(nullptr, caption, "first line\nsecond line", style);
        std::lock_guard<std::mutex> hold(answer->lock);
        answer->value = value;
        answer->done = true;
        answer->changed.notify_all();
    }).detach();
    return answer;
}

// Asks the box with stderr captured and waits for its window; 0 when none appears, and the test
// fails with what the box answered and wrote instead.
unsigned long OpenBox(testsupport::XInput& x, const char* caption, uint32_t style,
                      std::shared_ptr<BoxAnswer>& answer) {
    testing::internal::CaptureStderr();
    answer = AskBox(caption, style);
    const unsigned long box = x.FindWindowWhile([&] { return !answer->Answered(); }, 0, caption);
    if (box == 0) {
        const int fallback = answer->Given();
        ADD_FAILURE() << "no box appeared; answered " << fallback << " with "
                      << testing::internal::GetCapturedStderr();
    }
    return box;
}

bool HelperRuns() {
    return !testsupport::ChildrenRunning(getpid(), "q2-message-box").empty();
}

// Threads that keep taking and dropping a lock and allocating, as the engine's threads do.
class BusyThreads {
  public:
    BusyThreads() {
        for (int i = 0; i < 4; ++i)
            threads_.emplace_back([this] {
                while (!stop_.load()) {
                    std::lock_guard<std::mutex> hold(lock_);
                    std::vector<int> churn(64, 1);
                    sum_ += churn[7];
                }
            });
    }
    ~BusyThreads() {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    long sum_ = 0;
    std::vector<std::thread> threads_;
};

struct KeyCase {
    const char* caption;
    uint32_t style;
    const char* key;
    int expected;
};

TEST(MessageBoxOnDisplay, HelperShowsTheBoxAndTheKeyboardAnswersIt) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    BusyThreads busy;
    const KeyCase cases[] = {
        {"BoxYesNoSecond", plat::kMbYesNo | plat::kMbDefaultButton2, "Return", plat::kIdNo},
        {"BoxYesNoFirst", plat::kMbYesNo | plat::kMbIconQuestion, "Return", plat::kIdYes},
        {"BoxYesNoCancel", plat::kMbYesNoCancel, "Escape", plat::kIdCancel},
        {"BoxRetry", plat::kMbAbortRetryIgnore | plat::kMbDefaultButton2 | plat::kMbIconError,
         "Return", plat::kIdRetry},
        {"BoxOk", plat::kMbOk | plat::kMbIconWarning, "Escape", plat::kIdOk},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.caption);
        std::shared_ptr<BoxAnswer> answer;
        const unsigned long box = OpenBox(x, c.caption, c.style, answer);
        ASSERT_NE(box, 0u);
        EXPECT_TRUE(HelperRuns());
        // The keys go wherever the focus is: the box takes it itself, with the pointer away.
        ASSERT_TRUE(x.MovePointerAway({box}));
        EXPECT_TRUE(x.WaitForFocus(box, testsupport::AsLongAsItRuns))
            << "the box does not hold the keyboard";
        ASSERT_TRUE(x.TapKey(c.key));
        EXPECT_EQ(answer->Given(), c.expected);
        // A box that was shown writes no stderr line.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// One key of a player who answers without the mouse, and the button that has the focus after it
// (-1 for a key that answers the box).
struct FocusStep {
    const char* keys;
    int focusAfter;
};

struct FocusCase {
    const char* caption;
    uint32_t style;
    int focusAtOpen;
    std::vector<FocusStep> steps;
    int expected;
};

TEST(MessageBoxOnDisplay, TabShiftTabAndArrowsMoveTheShownFocusThatEnterAndSpacePress) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    const FocusCase cases[] = {
        {"FocusTabToYes",
         plat::kMbYesNo | plat::kMbDefaultButton2,
         1,
         {{"Tab", 0}, {"Return", -1}},
         plat::kIdYes},
        {"FocusRoundTheRow",
         plat::kMbYesNoCancel,
         0,
         {{"Tab", 1}, {"Tab", 2}, {"Tab", 0}, {"Shift+Tab", 2}, {"Shift+Tab", 1}, {"space", -1}},
         plat::kIdNo},
        {"FocusArrows",
         plat::kMbAbortRetryIgnore | plat::kMbDefaultButton2 | plat::kMbIconError,
         1,
         {{"Left", 0}, {"Left", 2}, {"Up", 1}, {"Down", 2}, {"Right", 0}, {"Return", -1}},
         plat::kIdAbort},
        // Escape answers Cancel wherever the focus stands.
        {"FocusEscape",
         plat::kMbOkCancel,
         0,
         {{"Right", 1}, {"Left", 0}, {"Escape", -1}},
         plat::kIdCancel},
        // A box without Cancel stays open on Escape, and its focus still moves.
        {"FocusEscapeNoCancel",
         plat::kMbYesNo | plat::kMbIconQuestion,
         0,
         {{"Escape", 0}, {"Tab", 1}, {"space", -1}},
         plat::kIdNo},
        {"FocusOnlyButton",
         plat::kMbOk,
         0,
         {{"Tab", 0}, {"Shift+Tab", 0}, {"space", -1}},
         plat::kIdOk},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.caption);
        std::shared_ptr<BoxAnswer> answer;
        const unsigned long box = OpenBox(x, c.caption, c.style, answer);
        ASSERT_NE(box, 0u);
        // The pointer stays off the box (and its buttons, whose labels light up beneath it); the
        // keys reach the box through the focus it takes.
        ASSERT_TRUE(x.MovePointerAway({box}));
        EXPECT_TRUE(x.WaitForFocus(box, testsupport::AsLongAsItRuns))
            << "the box does not hold the keyboard";
        EXPECT_EQ(x.WaitForBoxFocus(box, c.focusAtOpen, testsupport::AsLongAsItRuns), c.focusAtOpen)
            << "when the box opened";
        for (const FocusStep& step : c.steps) {
            ASSERT_TRUE(x.TapKeys(step.keys));
            if (step.focusAfter >= 0) {
                EXPECT_EQ(x.WaitForBoxFocus(box, step.focusAfter, testsupport::AsLongAsItRuns),
                          step.focusAfter)
                    << "after " << step.keys;
            }
        }
        EXPECT_EQ(answer->Given(), c.expected);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

// How many of a process's descriptors past the standard streams hold one of our files.
int OursHeldBy(int pid, const std::vector<int>& ours) {
    std::vector<std::pair<dev_t, ino_t>> wanted;
    for (int fd : ours) {
        struct stat st;
        if (fstat(fd, &st) == 0)
            wanted.push_back({st.st_dev, st.st_ino});
    }
    int held = 0;
    std::error_code ec;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator(folder, ec)) {
        if (std::stoi(entry.path().filename().string()) <= 2)
            continue;
        struct stat st;
        if (stat(entry.path().c_str(), &st) != 0)
            continue;
        for (const auto& file : wanted)
            if (file.first == st.st_dev && file.second == st.st_ino) {
                ++held;
                break;
            }
    }
    return held;
}

// The helper starts with the standard streams only: the files the program has open meanwhile
// (its sound output, a save being written, a pipe) are not the box's to hold.
TEST(MessageBoxOnDisplay, HelperHoldsNoneOfTheProgramsOpenFiles) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::TempFolder folder("box-files");
    ASSERT_FALSE(folder.path().empty());
    // Opened as a library would, without close-on-exec.
    const int file = open((folder / "sound.out").c_str(), O_RDWR | O_CREAT, 0600);
    int ends[2] = {-1, -1};
    ASSERT_GE(file, 0);
    ASSERT_EQ(pipe(ends), 0);
    testing::internal::CaptureStderr();
    const std::shared_ptr<BoxAnswer> answer = AskBox("BoxFiles", plat::kMbOk);
    const unsigned long box = x.FindWindowWhile([&] { return !answer->Answered(); }, 0, "BoxFiles");
    const std::vector<int> helpers = testsupport::ChildrenRunning(getpid(), "q2-message-box");
    int held = 0;
    for (int helper : helpers)
        held += OursHeldBy(helper, {file, ends[0], ends[1]});
    if (box) {
        x.MovePointerAway({box});
        x.WaitForFocus(box, testsupport::AsLongAsItRuns);
        x.TapKey("Return");
    }
    const int answered = answer->Given();
    const std::string err = testing::internal::GetCapturedStderr();
    close(file);
    close(ends[0]);
    close(ends[1]);
    ASSERT_NE(box, 0u) << "no box appeared: " << err;
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_EQ(held, 0);
    EXPECT_EQ(answered, plat::kIdOk);
}

struct ClickCase {
    const char* caption;
    const char* text; // Shift-JIS
    uint32_t style;
    size_t button;      // left to right
    const char* locale; // LC_ALL for the box, or null for the environment's
    int expected;
};

intptr_t Quiet(plat::Window*, uint32_t, uint64_t, int64_t) {
    return 0;
}

// The player presses the mouse in the program's window; the press opens a box on the UI thread
// while the button is still down, then the player lets go and clicks a button of the box. The
// program's window took the press, so nothing of the program may keep the pointer from the box.
TEST(MessageBoxOnDisplay, EachButtonAnswersAClickMadeAfterAPressInTheOwnersWindow) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    ASSERT_EQ(plat::InitWindowing(), 1);
    ASSERT_EQ(plat::WindowingHeadless(), 0);
    plat::Window* owner = plat::CreateHostWindow("box owner", 640, 480, Quiet);
    ASSERT_NE(owner, nullptr);
    plat::ShowWindow(owner, 1);
    const unsigned long ownerX = x.FindWindow(getpid(), "box owner", testsupport::AsLongAsItRuns);
    ASSERT_NE(ownerX, 0u);
    // "Stop the playing film?" in Shift-JIS.
    const char* japanese = "\x8d\xc4\x90\xb6\x92\x86\x82\xcc\x83\x80\x81\x5b\x83\x72\x81\x5b"
                           "\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x82\xa9\x81\x48";
    // A player whose locale is not UTF-8 gets the Japanese text and labels drawn all the same.
    const ClickCase cases[] = {
        {"ClickYes", japanese, plat::kMbYesNo | plat::kMbIconQuestion, 0, "C", plat::kIdYes},
        {"ClickNo", japanese, plat::kMbYesNo | plat::kMbIconQuestion, 1, nullptr, plat::kIdNo},
        {"ClickOk", "go on?", plat::kMbOkCancel, 0, nullptr, plat::kIdOk},
        {"ClickCancel", "go on?", plat::kMbOkCancel, 1, "C", plat::kIdCancel},
        {"ClickIgnore", "failed", plat::kMbAbortRetryIgnore, 2, nullptr, plat::kIdIgnore},
        {"ClickThirdCancel", japanese, plat::kMbYesNoCancel | plat::kMbDefaultButton2, 2, "C",
         plat::kIdCancel},
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.caption);
        // LC_ALL for the box helper started meanwhile, put back at the case's end.
        testsupport::Environment locale;
        if (c.locale)
            locale.Set("LC_ALL", c.locale);
        ASSERT_TRUE(x.PaintBlack(ownerX));
        ASSERT_TRUE(x.Focus(ownerX));
        ASSERT_TRUE(x.MoveTo(ownerX, 320, 240));
        ASSERT_TRUE(x.Press(1));
        // The window layer takes the press (SDL sees the button held) before the box opens; the
        // server sends it on, however long that takes.
        bool pressed = false;
        while (!pressed) {
            plat::Message m;
            if (plat::GetMessageTimeout(&m, 20) == 1)
                pressed = m.message == plat::MsgLButtonDown;
        }
        ASSERT_TRUE(pressed);
        std::atomic<bool> answered{false};
        std::string failure;
        std::thread player([&] {
            testsupport::XInput hand;
            const unsigned long box =
                hand.FindWindowWhile([&] { return !answered.load(); }, 0, c.caption);
            hand.Release(1);
            const std::vector<std::pair<int, int>> centres =
                hand.WaitForBoxButtons(box, c.button + 1, testsupport::AsLongAsItRuns);
            if (!box)
                failure = "no box appeared";
            else if (centres.size() <= c.button)
                failure = "the box shows " + std::to_string(centres.size()) + " buttons";
            else if (!hand.MoveTo(box, centres[c.button].first, centres[c.button].second) ||
                     !hand.Click(1))
                failure = "the click could not be made";
            // A box that was not clicked is closed, so that the test fails instead of hanging.
            testsupport::EndTurnAtBox(failure, answered);
        });
        testing::internal::CaptureStderr();
        const int chosen = plat::ShowMessageBox(nullptr, c.caption, c.text, c.style);
        answered = true;
        player.join();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(chosen, c.expected) << err;
    }
}

// A box asked on a thread of its own with stderr captured: however the test ends, the box is
// ended (each showing of it killed) and stderr given back, so that no test after it meets either.
class AskedBox {
  public:
    AskedBox(const char* caption, uint32_t style) {
        testing::internal::CaptureStderr();
        answer_ = AskBox(caption, style);
    }
    ~AskedBox() {
        testsupport::KillBoxesUntil(
            getpid(), [this] { return answer_->Answered(); }, testsupport::AsLongAsItRuns);
        if (!errTaken_)
            testing::internal::GetCapturedStderr();
    }
    AskedBox(const AskedBox&) = delete;
    AskedBox& operator=(const AskedBox&) = delete;
    BoxAnswer& Answer() { return *answer_; }
    // What the box wrote, once it has answered.
    std::string Err() {
        answer_->Given();
        errTaken_ = true;
        return testing::internal::GetCapturedStderr();
    }

  private:
    std::shared_ptr<BoxAnswer> answer_;
    bool errTaken_ = false;
};

// A box whose helper is killed while it is up is the player's question still: it comes up again,
// and the answer the player gives there is the box's, however it differs from the default.
TEST(MessageBoxOnDisplay, ABoxWhoseHelperIsKilledIsShownAgainAndAnsweredThere) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    AskedBox asked("BoxShownAgain", plat::kMbYesNo | plat::kMbDefaultButton2);
    ASSERT_NE(x.FindWindowWhile([&] { return !asked.Answer().Answered(); }, 0, "BoxShownAgain"), 0u)
        << "no box appeared: " << asked.Err();
    const std::vector<int> helpers = testsupport::BoxHelpersOf(getpid());
    ASSERT_EQ(helpers.size(), 1u);
    ASSERT_EQ(kill(helpers[0], SIGKILL), 0);
    int again = 0;
    while (again == 0 && !asked.Answer().Answered()) {
        for (int helper : testsupport::BoxHelpersOf(getpid()))
            if (helper != helpers[0])
                again = helper;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(again, 0) << "the box was not shown again; it answered " << asked.Answer().Given()
                        << " and wrote " << asked.Err();
    // Its own window (the server may give it the id the first one had).
    const unsigned long box = x.FindWindow(again, "BoxShownAgain", testsupport::AsLongAsItRuns);
    ASSERT_NE(box, 0u) << "the box shown again has no window";
    ASSERT_TRUE(x.MovePointerAway({box}));
    EXPECT_TRUE(x.WaitForFocus(box, testsupport::AsLongAsItRuns))
        << "the box shown again does not hold the keyboard";
    EXPECT_EQ(x.WaitForBoxFocus(box, 1, testsupport::AsLongAsItRuns), 1)
        << "it opened off its default button";
    ASSERT_TRUE(x.TapKeys("Tab Return"));
    EXPECT_EQ(asked.Answer().Given(), plat::kIdYes);
    EXPECT_EQ(asked.Err(), "");
}

struct UnansweredCase {
    const char* caption;
    uint32_t style;
    int expected;
};

// A box whose every showing is killed before the player answers: it comes up again, and once it
// no longer does it writes its line and answers the button that changes nothing, Cancel or No
// where the box has one (whatever its default), else its default.
TEST(MessageBoxOnDisplay, ABoxKilledAtEveryShowingAnswersTheButtonThatChangesNothing) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    const UnansweredCase cases[] = {
        {"UnansweredYesNo", plat::kMbYesNo | plat::kMbIconQuestion, plat::kIdNo},
        {"UnansweredYesNoCancel", plat::kMbYesNoCancel, plat::kIdCancel},
        {"UnansweredNoDefault", plat::kMbYesNoCancel | plat::kMbDefaultButton2, plat::kIdCancel},
        {"UnansweredOkCancel", plat::kMbOkCancel, plat::kIdCancel},
        {"UnansweredRetry", plat::kMbAbortRetryIgnore | plat::kMbDefaultButton2, plat::kIdRetry},
        {"UnansweredOk", plat::kMbOk | plat::kMbIconWarning, plat::kIdOk},
    };
    for (const UnansweredCase& c : cases) {
        SCOPED_TRACE(c.caption);
        AskedBox asked(c.caption, c.style);
        std::set<int> shown;
        while (!asked.Answer().Answered()) {
            for (int helper : testsupport::BoxHelpersOf(getpid())) {
                shown.insert(helper);
                kill(helper, SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(asked.Answer().Given(), c.expected);
        EXPECT_GE(shown.size(), 2u) << "the box was not shown again";
        EXPECT_EQ(asked.Err(), std::string(c.caption) + ": first line\\nsecond line\n");
    }
}

// Without a display to show it on, the box is answered as it always was: its line and its
// default button.
TEST(MessageBoxOnDisplay, ABoxWithNoDisplayToShowItOnAnswersItsDefault) {
    unsetenv("Q2_MESSAGE_BOXES");
    unsetenv("Q2_MESSAGE_BOX_ANSWER");
    const UnansweredCase cases[] = {
        {"NoDisplayYesNo", plat::kMbYesNo | plat::kMbIconQuestion, plat::kIdYes},
        {"NoDisplayOkCancel", plat::kMbOkCancel, plat::kIdOk},
        {"NoDisplaySecond", plat::kMbYesNoCancel | plat::kMbDefaultButton2, plat::kIdNo},
    };
    for (const UnansweredCase& c : cases) {
        SCOPED_TRACE(c.caption);
        testsupport::Environment display;
        display.Set("DISPLAY", ":65535");
        AskedBox asked(c.caption, c.style);
        EXPECT_EQ(asked.Answer().Given(), c.expected);
        // The helper may say why it found no display before the box's line.
        const std::string err = asked.Err();
        EXPECT_TRUE(err.ends_with(std::string(c.caption) + ": first line\\nsecond line\n")) << err;
    }
}

} // namespace
