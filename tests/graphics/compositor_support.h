// Small pictures, sprites and a stand-in back buffer for the compositor tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/mask_buffer.h"

namespace q2::test {

inline uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    return b | (g << 8) | (r << 16) | (uint32_t{a} << 24);
}

// An image of the given size and format word; pixel(x, y) gives each pixel, spare rows included
// (y = height and height + 1).
inline Image* MakeImage(int width, int height, ImageFormat format,
                        const std::function<uint32_t(int, int)>& pixel) {
    Image* image = CreateImage(width, height, 0, 255);
    if (image == nullptr)
        return nullptr;
    image->format = format;
    for (int y = 0; y < image->height + 2; ++y)
        for (int x = 0; x < image->width; ++x) {
            const uint32_t word = pixel(x, y);
            std::memcpy(image->pixels + (static_cast<size_t>(y) * image->width + x) * 4, &word, 4);
        }
    return image;
}

inline Image* MakeSolidImage(int width, int height, ImageFormat format, uint32_t word) {
    return MakeImage(width, height, format, [word](int, int) { return word; });
}

// A sprite over an image it does not own, projected at (x, y) for the screen.
inline Sprite* MakeSprite(Image* image, ByteClipRect* clip, int32_t x, int32_t y) {
    Sprite* sprite = CreateSpriteForImage(image);
    if (sprite == nullptr)
        return nullptr;
    sprite->Clip24 = clip;
    sprite->Clip32 = clip;
    sprite->X = x;
    sprite->Y = y;
    ProjectSprite(sprite->Transform, nullptr, SpanTableRows, x, y);
    return sprite;
}

inline DirtyRect MakeDirty(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return DirtyRect{left, top, right, bottom, 0};
}

inline DirtyRect EmptyDirty() {
    return DirtyRect{-1, -1, -1, -1, 1};
}

// A 32-bit picture with its dirty rectangle, to draw into.
struct Canvas {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;
    DirtyRect dirty;

    Canvas(int32_t w, int32_t h, uint32_t fill)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4),
          dirty(MakeDirty(0, 0, w - 1, h - 1)) {
        for (size_t i = 0; i < pixels.size(); i += 4)
            std::memcpy(&pixels[i], &fill, 4);
    }
    CompositeTarget Target() {
        return CompositeTarget{pixels.data(), width, height, width * 4, &dirty};
    }
    uint32_t At(int x, int y) const {
        uint32_t w;
        std::memcpy(&w, &pixels[(static_cast<size_t>(y) * width + x) * 4], 4);
        return w;
    }
    void Set(int x, int y, uint32_t word) {
        std::memcpy(&pixels[(static_cast<size_t>(y) * width + x) * 4], &word, 4);
    }
};

// A mask of the given size (rows of the canvas), every pixel from pixel(x, y).
struct TestMask {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t*> rows;
    MaskBuffer record{};

    TestMask(int32_t width, int32_t height, const std::function<uint32_t(int, int)>& pixel)
        : pixels(static_cast<size_t>(width) * height * 4), rows(MaskBufferRowCount, nullptr) {
        for (int y = 0; y < height; ++y) {
            rows[y] = pixels.data() + static_cast<size_t>(y) * width * 4;
            for (int x = 0; x < width; ++x) {
                const uint32_t word = pixel(x, y);
                std::memcpy(rows[y] + x * 4, &word, 4);
            }
        }
        record.ByteSize = static_cast<int32_t>(pixels.size());
        record.Pixels = pixels.data();
        record.Rows = rows.data();
    }
};

// Points the display record's lock slots at a canvas of 800 x 600 for the draw slots, and puts
// the previous slots back when it goes.
class BackBufferStandIn {
  public:
    explicit BackBufferStandIn(uint32_t fill) : canvas_(ScreenWidth, ScreenHeight, fill) {
        active_ = this;
        saved_ = Screen().slots;
        savedDirty_ = Screen().dirty;
        Screen().slots.ScreenLockSlot = [](int32_t* w, int32_t* h, uint32_t** p) {
            *w = ScreenWidth;
            *h = ScreenHeight;
            *p = reinterpret_cast<uint32_t*>(active_->canvas_.pixels.data());
            ++active_->locks_;
        };
        Screen().slots.ScreenUnlockSlot = [] { ++active_->unlocks_; };
        Screen().dirty = MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    }
    ~BackBufferStandIn() {
        Screen().slots = saved_;
        Screen().dirty = savedDirty_;
        active_ = nullptr;
    }
    Canvas& canvas() { return canvas_; }
    int locks() const { return locks_; }
    int unlocks() const { return unlocks_; }

  private:
    static inline BackBufferStandIn* active_ = nullptr;
    Canvas canvas_;
    ScreenSlots saved_{};
    DirtyRect savedDirty_{};
    int locks_ = 0;
    int unlocks_ = 0;
};

} // namespace q2::test
