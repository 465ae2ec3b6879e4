/*
 * Gives milliseconds from a replaceable source or, with none set, from the steady clock since its
 * first use here.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace plat {

namespace {
std::atomic<ClockSource> g_source{nullptr};
} // namespace

uint32_t TimeMs() {
    if (ClockSource source = g_source.load(std::memory_order_acquire))
        return source();
    using namespace std::chrono;
    static const steady_clock::time_point start = steady_clock::now();
    auto ms = duration_cast<milliseconds>(steady_clock::now() - start).count();
    // Keeps the low 32 bits, so the count restarts at 0 after about 49.7 days.
    return static_cast<uint32_t>(ms);
}

void SetClockSource(ClockSource now) { g_source.store(now, std::memory_order_release); }

void SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

} // namespace plat
