/*
 * Builds and frees sprites, each pairing an Image with a SpriteTransform of its own. The
 * constructors that take or make an image go through one of two helpers: one borrows the image and
 * clears OwnsImage, the other takes it over and frees it if a later step fails. Both start from
 * CreateSprite and let InitSpriteTransform lay out the default quad; the quad and triangle
 * constructors then overwrite the source points, and the triangle its corners too. DestroySprite
 * reads OwnsImage to decide whether the image goes with the sprite.
 */
#include "graphics/sprite.h"

#include "core/heap.h"
#include "graphics/compositor.h"
#include "graphics/image.h"
#include "graphics/sprite_transform.h"

namespace q2 {

namespace {

// Destroys a half-built sprite and gives null, for the constructors' failure paths.
Sprite* discard(Sprite* sprite) {
    sprite->SpriteDestroy(&sprite);
    return nullptr;
}

// A sprite showing an image that stays someone else's, with the default quad of the given size.
Sprite* sprite_over_image(Image* image, int32_t width, int32_t height) {
    if (image == nullptr)
        return nullptr;
    Sprite* sprite = CreateSprite();
    if (sprite == nullptr)
        return nullptr;
    // Cleared before anything below can fail, because discard destroys Picture whenever OwnsImage
    // is set, and CreateSprite sets it to 1.
    sprite->OwnsImage = 0;
    sprite->Picture = image;
    if (!InitSpriteTransform(width, height, sprite->Transform))
        return discard(sprite);
    return sprite;
}

// A sprite owning the image it was given (which may be null when loading or making failed).
Sprite* sprite_owning_image(Image* image) {
    if (image == nullptr)
        return nullptr;
    Sprite* sprite = CreateSprite();
    if (sprite == nullptr) {
        // Ownership came in with the call, so the image has to be freed here; the callers keep no
        // pointer to it.
        image->destroy(&image);
        return nullptr;
    }
    // From here a failure needs no separate image cleanup: Picture is set and OwnsImage is still
    // 1, so discard frees both.
    sprite->Picture = image;
    if (!InitSpriteTransform(image->original_width, image->original_height, sprite->Transform))
        return discard(sprite);
    return sprite;
}

// Corner coordinates are relative to the anchor with y pointing up, so a positive y lies above it;
// the third coordinate is left alone.
void set_corner(SpriteTransform* t, int corner, int32_t x, int32_t y) {
    t->Corners[corner][0] = x;
    t->Corners[corner][1] = y;
}

} // namespace

Sprite* CreateSprite() {
    auto* sprite = static_cast<Sprite*>(AllocBlock(sizeof(Sprite)));
    if (sprite == nullptr)
        return nullptr;
    sprite->Transform = static_cast<SpriteTransform*>(AllocBlock(sizeof(SpriteTransform)));
    if (sprite->Transform == nullptr) {
        FreeBlock(sprite);
        return nullptr;
    }
    sprite->Picture = nullptr;
    sprite->OwnsImage = 1;
    sprite->X = 0;
    sprite->Y = 0;
    sprite->Opacity = 255;
    sprite->SpriteDestroy = DestroySprite;
    SetBlendMode(sprite, BlendNormal);
    return sprite;
}

int DestroySprite(Sprite** pointer) {
    if (pointer == nullptr || *pointer == nullptr)
        return 0;
    Sprite* sprite = *pointer;
    if (sprite->Picture != nullptr && sprite->OwnsImage && sprite->Picture->destroy != nullptr)
        sprite->Picture->destroy(&sprite->Picture);
    FreeBlock(sprite->Transform);
    FreeBlock(sprite);
    *pointer = nullptr;
    return 1;
}

// Loading takes the image lock itself.
Sprite* CreateSpriteFromFile(const char* name) {
    if (name == nullptr)
        return nullptr;
    return sprite_owning_image(LoadImageByName(name));
}

Sprite* CreateBlankSprite(int32_t width, int32_t height, uint32_t colour, int32_t alpha) {
    return sprite_owning_image(CreateImage(width, height, colour, alpha));
}

Sprite* CreateSpriteForImage(Image* image) {
    if (image == nullptr)
        return nullptr;
    return sprite_over_image(image, image->original_width, image->original_height);
}

Sprite* CreateQuadSprite(Image* image, const SourcePoint& p0, const SourcePoint& p1,
                         const SourcePoint& p2, const SourcePoint& p3, int32_t width,
                         int32_t height) {
    Sprite* sprite = sprite_over_image(image, width, height);
    if (sprite == nullptr)
        return nullptr;
    SpriteTransform* t = sprite->Transform;
    const SourcePoint* points[4] = {&p0, &p1, &p2, &p3};
    // The points choose only which part of the image is shown. The size on screen comes from width
    // and height, so a 32x32 source area in a 64x64 quad is stretched twofold.
    for (int i = 0; i < 4; ++i) {
        t->U[i] = static_cast<int16_t>(points[i]->x);
        t->V[i] = static_cast<int16_t>(points[i]->y);
    }
    t->CornerCount = 4;
    return sprite;
}

Sprite* CreateTriangleSprite(Image* image, int32_t width, int32_t height, const SourcePoint& p0,
                             const SourcePoint& p1, const SourcePoint& p2) {
    Sprite* sprite = sprite_over_image(image, width, height);
    if (sprite == nullptr)
        return nullptr;
    SpriteTransform* t = sprite->Transform;
    const SourcePoint* points[3] = {&p0, &p1, &p2};
    for (int i = 0; i < 3; ++i) {
        t->U[i] = static_cast<int16_t>(points[i]->x);
        t->V[i] = static_cast<int16_t>(points[i]->y);
    }
    t->CornerCount = 3;
    // The right angle of the triangle decides which corners of the box it takes; a triangle
    // matching no rule keeps the top-left, top-right and bottom-right corners.
    const int32_t w = width >> 1;
    const int32_t h = height >> 1;
    // Right angle at p0. With width and height 64 and points (0,0), (64,0), (0,64), w and h are 32
    // and the corners become (-32,32), (32,32), (-32,-32): top-left, top-right, bottom-left.
    if (p0.x == p2.x && p0.y == p1.y) {
        set_corner(t, 0, -w, h);
        set_corner(t, 1, w, h);
        set_corner(t, 2, -w, -h);
    } else if (p0.x == p1.x) {
        set_corner(t, 0, w, h);
        set_corner(t, 1, w, -h);
        set_corner(t, 2, -w, -h);
    } else if (p0.x == p2.x && p1.y == p2.y) {
        set_corner(t, 0, -w, h);
        set_corner(t, 1, w, -h);
        set_corner(t, 2, -w, -h);
    } else if (p0.y == p1.y && p1.x == p2.x) {
        set_corner(t, 0, -w, h);
        set_corner(t, 1, w, h);
        set_corner(t, 2, w, -h);
    }
    return sprite;
}

} // namespace q2
