// Message boxes with a display: shown by the helper program, never by a fork of this threaded
// process, and answered through the X server's keyboard as a player answers them.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "tests/support/x_input.h"

namespace fs = std::filesystem;

namespace {

// A box's answer, asked on a thread of its own that the test can leave behind: a box that never
// answers fails the wait for it instead of hanging the test at the end of its scope.
struct BoxAnswer {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int value = 0;
    // The answer within the limit, or -1.
    int Within(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, limit, [this] { return done; }) ? value : -1;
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

// The programs our process has as children now.
std::vector<std::string> ChildPrograms() {
    std::vector<std::string> names;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "children");
        int pid = 0;
        while (in >> pid) {
            std::error_code ec;
            fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
            if (!ec)
                names.push_back(exe.filename().string());
        }
    }
    return names;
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
        testing::internal::CaptureStderr();
        const std::shared_ptr<BoxAnswer> answer = AskBox(c.caption, c.style);
        const unsigned long box = x.FindWindow(0, c.caption, 20000);
        if (box == 0) {
            const int fallback = answer->Within(std::chrono::seconds(20));
            FAIL() << "no box appeared; answered " << fallback << " with "
                   << testing::internal::GetCapturedStderr();
        }
        const std::vector<std::string> children = ChildPrograms();
        EXPECT_NE(std::find(children.begin(), children.end(), "q2-message-box"), children.end());
        ASSERT_TRUE(x.Focus(box));
        ASSERT_TRUE(x.MoveTo(box, 5, 5));
        ASSERT_TRUE(x.TapKey(c.key));
        EXPECT_EQ(answer->Within(std::chrono::seconds(20)), c.expected);
        // A box that was shown writes no stderr line.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

} // namespace
