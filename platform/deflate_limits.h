#pragma once
// Bounds of the deflate format that every reader of packed data checks a stored size against.
#include <cstdint>

namespace plat {

// deflate cannot expand data by more than this factor (plus a few bytes of framing), so a
// stored size claiming more is inconsistent.
inline constexpr int64_t MaxInflateRatio = 1032;

} // namespace plat
