#pragma once
// A picture a decoder accepted must take a row table and be readable end to end, spare rows
// included.
#include "graphics/image.h"

#include <cstddef>
#include <cstdint>

inline void CheckDecodedImage(q2::Image* image) {
    if (!image->rows && !q2::BuildRowTable(image))
        __builtin_trap();
    uint32_t sum = 0;
    for (int y = 0; y < image->height + 2; ++y)
        for (int x = 0; x < image->width; ++x)
            sum += q2::ImagePixel(image, x, y);
    // Keeps the reads from being optimised away.
    if (sum == 0x5EED5EEDu && image->width < 0)
        __builtin_trap();
}
