#pragma once
// Helpers shared by the image tests.
#include "graphics/image.h"

#include <cstring>
#include <vector>

namespace fixtures {

// Owns an image for the length of a test; an empty record when made without one.
struct ImageRef {
    q2::Image* image;
    ImageRef() : image(q2::AllocImage()) {}
    explicit ImageRef(q2::Image* i) : image(i) {}
    ~ImageRef() { q2::DestroyImage(&image); }
    ImageRef(const ImageRef&) = delete;
    ImageRef& operator=(const ImageRef&) = delete;
};

// The pixel words top row first, read from the pixels (pitch width * 4) so that images without
// a row table (straight from a decoder) read the same.
inline std::vector<uint32_t> Words(const q2::Image* image) {
    std::vector<uint32_t> out(static_cast<size_t>(image->width) * image->height);
    if (!out.empty())
        std::memcpy(out.data(), image->pixels, out.size() * 4);
    return out;
}

inline uint32_t Bgra(int b, int g, int r, int a) {
    return uint32_t(b & 255) | uint32_t(g & 255) << 8 | uint32_t(r & 255) << 16 |
           uint32_t(a & 255) << 24;
}

} // namespace fixtures
