/*
 * Walks the projected spans of a sprite row by row to write its texels into a mask or an image,
 * and blurs pixel blocks in place. Both span walkers read sprite->Transform->Spans, so the sprite
 * has to be projected before either is called, and both let ClipSpanRow cut a row to the wanted
 * columns and give the 16.16 texture position to start from. ComposeMask works between
 * LockBackBuffer and UnlockBackBuffer, takes the dirty rectangle from the lock, and is driven by
 * the mask's Dirty flag.
 */
#include "graphics/mask_composer.h"

#include <algorithm>
#include <cstring>

#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/mask_buffer.h"

namespace q2 {

namespace {

// Nearest texel, kept inside the image whatever the span says.
const uint8_t* texel_at(const Image* image, uint32_t u, uint32_t v) {
    // The high 16 bits are the texel index. The values are unsigned, so a coordinate stepped below
    // zero becomes huge and lands on the last column: in a 64 wide image both 0x00500000 (80) and
    // 0xFFFF0000 read column 63.
    const uint32_t x = std::min<uint32_t>(u >> 16, static_cast<uint32_t>(image->width - 1));
    const uint32_t y = std::min<uint32_t>(v >> 16, static_cast<uint32_t>(image->height - 1));
    return image->rows[y] + x * 4;
}

bool drawable(const Sprite* sprite) {
    return sprite != nullptr && sprite->Transform != nullptr && sprite->Picture != nullptr &&
           sprite->Picture->rows != nullptr && sprite->Picture->width > 0 &&
           sprite->Picture->height > 0;
}

void compose_through_parent(uint8_t* p, const uint8_t* s) {
    if (p[0] == 0 && p[1] == 0 && p[2] == 0)
        return;
    if (p[0] == 255 && p[1] == 255 && p[2] == 255) {
        std::memcpy(p, s, 4);
        return;
    }
    // The parent's byte is both the old value and the weight, alpha included: 128 under a sprite
    // byte of 200 becomes 128 + ((72 * 128) >> 8) = 164.
    for (int b = 0; b < 4; ++b)
        p[b] = static_cast<uint8_t>(p[b] + (((s[b] - p[b]) * p[b]) >> 8));
}

} // namespace

int ComposeMask(MaskBuffer* mask, const MaskBuffer* parent) {
    if (mask == nullptr || mask->Dirty <= 0)
        return 1;
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    LockBackBuffer(&width, &height, &pixels, &dirty);
    const size_t size = static_cast<size_t>(std::max(mask->ByteSize, 0));
    if (mask->Pixels != nullptr) {
        // The whole mask starts as a copy of the parent, or as zeros, and pixels the sprite does
        // not reach keep that. The smaller byte size bounds the copy when the two masks differ.
        if (parent != nullptr && parent->Pixels != nullptr)
            std::memcpy(mask->Pixels, parent->Pixels,
                        std::min(size, static_cast<size_t>(std::max(parent->ByteSize, 0))));
        else
            std::memset(mask->Pixels, 0, size);
    }
    const Sprite* sprite = mask->Sprite;
    if (drawable(sprite) && sprite->Clip32 != nullptr && mask->Rows != nullptr &&
        dirty != nullptr && !dirty->empty) {
        // Left and Width count bytes, four to a pixel; Top and Height count rows. The 64-bit sums
        // below cannot overflow on extreme clips.
        const ByteClipRect& clip = *sprite->Clip32;
        const int64_t cx = clip.Left / 4, cy = clip.Top;
        const int64_t cw = std::max(clip.Width, 0) / 4, ch = std::max(clip.Height, 0);
        // Columns within the dirty rectangle, rows from the clip's top; never off the screen.
        const int64_t left = std::max<int64_t>({cx, dirty->left, 0});
        // The dirty rectangle's right and bottom are inclusive, hence the + 1 to get an exclusive
        // end.
        const int64_t right = std::min<int64_t>({cx + cw, int64_t{dirty->right} + 1, ScreenWidth});
        const int64_t top = std::max<int64_t>(cy, 0);
        const int64_t bottom =
            std::min<int64_t>({cy + ch, int64_t{dirty->bottom} + 1, ScreenHeight, SpanTableRows});
        const SpanTable& spans = sprite->Transform->Spans;
        for (int64_t y = top; y < bottom; ++y) {
            uint8_t* row = mask->Rows[y];
            SpanCursor c;
            if (row == nullptr || !ClipSpanRow(spans, static_cast<int>(y), static_cast<int>(left),
                                               static_cast<int>(right), &c))
                continue;
            uint32_t u = c.u, v = c.v;
            for (int x = c.start; x < c.end; ++x, u += c.du, v += c.dv) {
                const uint8_t* s = texel_at(sprite->Picture, u, v);
                if (parent != nullptr)
                    compose_through_parent(row + x * 4, s);
                else
                    std::memcpy(row + x * 4, s, 4);
            }
        }
    }
    UnlockBackBuffer();
    // Also reached when nothing was drawn, so the mask is left alone until Dirty is raised again.
    mask->Dirty = 0;
    return 1;
}

void CopySpriteIntoImage(int rows, uint8_t* destination, int32_t pitch, const Sprite* sprite) {
    if (destination == nullptr || pitch <= 0 || !drawable(sprite))
        return;
    rows = std::clamp(rows, 0, SpanTableRows);
    const SpanTable& spans = sprite->Transform->Spans;
    for (int r = 0; r < rows; ++r) {
        SpanCursor c;
        if (!ClipSpanRow(spans, r, 0, pitch, &c))
            continue;
        uint8_t* out = destination + (static_cast<ptrdiff_t>(r) * pitch + c.start) * 4;
        // Unscaled and unrotated rows are copied in one go. The width test matters because
        // texel_at only clamps the first texel: a run of 20 from u = 50 in a 64 wide picture would
        // read past the row, so it takes the loop below.
        if (c.dv == 0 && c.du == 0x10000 &&
            (c.u >> 16) + static_cast<uint32_t>(c.end - c.start) <=
                static_cast<uint32_t>(sprite->Picture->width)) {
            std::memcpy(out, texel_at(sprite->Picture, c.u, c.v), (c.end - c.start) * 4);
            continue;
        }
        uint32_t u = c.u, v = c.v;
        for (int x = c.start; x < c.end; ++x, u += c.du, v += c.dv, out += 4)
            std::memcpy(out, texel_at(sprite->Picture, u, v), 4);
    }
}

int BoxBlur3x3(uint8_t* pixels, int32_t width, int32_t height) {
    if (pixels == nullptr || width <= 4 || height <= 4)
        return 0;
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        // The window shrinks at the borders and count with it: 4 pixels in a corner, 6 along an
        // edge, 9 inside.
        const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, height - 1);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, width - 1);
            const int count = (y1 - y0 + 1) * (x1 - x0 + 1);
            for (int b = 0; b < 4; ++b) {
                int sum = 0;
                for (int32_t yy = y0; yy <= y1; ++yy)
                    for (int32_t xx = x0; xx <= x1; ++xx)
                        sum += pixels[yy * pitch + xx * 4 + b];
                pixels[y * pitch + x * 4 + b] = static_cast<uint8_t>(sum / count);
            }
        }
    }
    return 1;
}

} // namespace q2
