#pragma once
#include <cstdint>

namespace plat {

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick count.
// Every caller takes differences in unsigned 32-bit arithmetic.
uint32_t TimeMs();

// Replaces the clock TimeMs reads with `now` (tests that step time themselves); null gives the
// system clock back.
using ClockSource = uint32_t (*)();
void SetClockSource(ClockSource now);

// Sleep at least the given number of milliseconds.
void SleepMs(uint32_t ms);

} // namespace plat
