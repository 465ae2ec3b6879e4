// The compositor's packed blend kernels: one run of pixels of a row, already fetched or sampled,
// blended into the destination. One entry per instruction set; the compositor picks one at run
// time. Every entry gives the same bytes as the per-pixel reference.
#pragma once

#include <cstdint>

#include "graphics/compositor.h"

namespace q2 {

struct BlendRun {
    uint8_t* dst;               // n destination pixels
    const uint8_t* src;         // n texels
    const uint8_t* mask;        // n mask pixels, or null
    const uint8_t* rule;        // n rule bytes (rule kind only)
    const uint32_t* ruleWeight; // rule kind: rule byte -> its weight before the mask, in both
                                // 16-bit halves of the word
    int n;
    SpanFamily family; // Smooth blends as Normal
    SpanKind kind;
    bool alpha; // weight by the texel's A byte
    bool raise; // A byte raised by 4 first (smoothed opaque, alpha, no mask, bilinear rows)
    uint8_t opacity;
};

void BlendRunSse2(const BlendRun& run);
void BlendRunAvx2(const BlendRun& run);

} // namespace q2
