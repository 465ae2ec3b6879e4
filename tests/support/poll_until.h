#pragma once
// Waiting in a test for what another thread (or process) makes true.
#include <chrono>
#include <thread>

namespace testsupport {

// The longest a test waits for a condition. It bounds only a failing test, since a passing one
// goes on as soon as the condition holds, so it is generous for sanitizer builds on a busy machine.
inline constexpr int PollLimitMs = 10000;

// Polls the condition every millisecond until it holds (true) or timeoutMs pass (false).
template <class F> bool PollUntil(F condition, int timeoutMs = PollLimitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

} // namespace testsupport
