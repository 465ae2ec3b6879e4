#pragma once
// A cheap integer hash for benchmark pictures: varied bytes without a random generator's state.
#include <cstdint>

namespace benchsupport {

inline uint32_t Hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352d;
    x ^= x >> 15;
    x *= 0x846ca68b;
    return x ^ (x >> 16);
}

} // namespace benchsupport
