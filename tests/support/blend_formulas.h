#pragma once
// The compositor's blend rules worked out again, byte by byte and independently of graphics/, so
// that picture tests can compute the colour a pixel must show.
#include <cstdint>

namespace testsupport {

inline int BlendByte(uint32_t word, int shift) {
    return static_cast<int>((word >> shift) & 0xFF);
}

// Normal family: the pixel moves toward the texel by w/256, the shift rounding toward minus
// infinity; w = 256 stands for full weight (a plain copy).
inline int NormalByte(int d, int s, int w) {
    if (w >= 256)
        return s;
    const int moved = (s - d) * w;
    return d + (moved >= 0 ? moved >> 8 : -((-moved + 255) >> 8));
}

inline int AddByte(int d, int s, int w) {
    const int add = w >= 256 ? s : (s * w) >> 8;
    return d + add > 255 ? 255 : d + add;
}

inline int SubByte(int d, int s, int w) {
    const int sub = w >= 256 ? s : (s * w) >> 8;
    return d - sub < 0 ? 0 : d - sub;
}

// The weight of a texel of alpha a (256: an image without alpha) drawn at opacity o (255: the
// opaque routines, which leave the weight as it is).
inline int TexelWeight(int a, int o) {
    if (o >= 255)
        return a >= 255 ? 256 : a;
    return a >= 256 ? o : (a * o) >> 8;
}

// A texel word s over a screen word d with one weight for B, G and R (the screen keeps A 255).
inline uint32_t NormalOver(uint32_t d, uint32_t s, int w) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8)
        out |= static_cast<uint32_t>(NormalByte(BlendByte(d, shift), BlendByte(s, shift), w))
               << shift;
    return out;
}

// Weighted by a mask word m as well: the weight of each byte is (w x m_c) >> 8, or m_c at full.
inline uint32_t NormalOverMasked(uint32_t d, uint32_t s, int w, uint32_t m) {
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int mc = BlendByte(m, shift);
        const int wc = w >= 256 ? (mc == 255 ? 256 : mc) : (w * mc) >> 8;
        out |= static_cast<uint32_t>(NormalByte(BlendByte(d, shift), BlendByte(s, shift), wc))
               << shift;
    }
    return out;
}

} // namespace testsupport
