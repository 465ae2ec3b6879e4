// A sprite places one image on the 800x600 screen: position, projected quad or triangle, blend
// mode, opacity and clip rectangle, with its draw routines held in slots.
#pragma once

#include <cstdint>

namespace q2 {

struct Image;
struct SceneNode;
struct MaskBuffer;
struct TransitionChannel;
struct SpriteTransform;
struct FontObject;

// Blend mode words. The low 12 bits name the family; 0x100 is set exactly for the normal family
// (the frame uses it to find opaque nodes). BlendSmooth only ever appears with BlendNormal.
constexpr uint32_t BlendAdd = 2;
constexpr uint32_t BlendSub = 3;
constexpr uint32_t BlendNormal = 0x101;
constexpr uint32_t BlendSmooth = 0x1000;

// A clip rectangle in byte units: left and width in bytes (pixel x times 3 or 4), top and height
// in rows. A negative width or height counts as 0.
struct ByteClipRect {
    int32_t Left;
    int32_t Top;
    int32_t Width;
    int32_t Height;
};

// Source corners of sprites and the point lists of paths; lists end at x = -32768.
struct SourcePoint {
    int32_t x;
    int32_t y;
    int32_t z;
};

constexpr int32_t SourcePointEnd = -32768;

struct Sprite;

using SpriteDrawSlot = int (*)(Sprite* sprite, MaskBuffer* mask);
using SpriteRuleDrawSlot = int (*)(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule);
using SpriteDestroySlot = int (*)(Sprite** sprite);

struct Sprite {
    SceneNode* Owner;   // the node holding the sprite, set by whoever attaches it
    int32_t OwnsImage;  // 1: destroying the sprite destroys Picture too
    uint32_t BlendMode; // BlendAdd, BlendSub, BlendNormal, BlendNormal | BlendSmooth
    int32_t X;          // screen position of the unrotated, unscaled picture's top-left corner
    int32_t Y;
    uint8_t Opacity;            // 0 not drawn, 255 opaque
    ByteClipRect* Clip24;       // for 3-byte pixels (the control bar)
    ByteClipRect* Clip32;       // for 4-byte pixels: every draw routine clips to it
    SpriteTransform* Transform; // always owned; glyph sprites may have none
    Image* Picture;
    // Installed together by SetBlendMode, never one by one.
    SpriteDrawSlot DrawOpaque;
    SpriteDrawSlot DrawTranslucent;
    SpriteRuleDrawSlot DrawThroughRule;
    SpriteDestroySlot SpriteDestroy; // always DestroySprite
};

// Constructors give null when memory is short or the image cannot be had, after freeing what they
// built. None of them projects: the caller sets X, Y, the clip pointers and the owner, then calls
// ProjectSprite before the sprite is drawn or its area made dirty.
Sprite* CreateSprite();
int DestroySprite(Sprite** sprite);
Sprite* CreateSpriteFromFile(const char* name);
Sprite* CreateBlankSprite(int32_t width, int32_t height, uint32_t colour, int32_t alpha);
Sprite* CreateSpriteForImage(Image* image);
Sprite* CreateQuadSprite(Image* image, const SourcePoint& p0, const SourcePoint& p1,
                         const SourcePoint& p2, const SourcePoint& p3, int32_t width,
                         int32_t height);
Sprite* CreateTriangleSprite(Image* image, int32_t width, int32_t height, const SourcePoint& p0,
                             const SourcePoint& p1, const SourcePoint& p2);
// Defined with the glyph cache in text/: the transform is left all zero and the sprite is never
// projected.
Sprite* CreateGlyphSprite(FontObject* font, uint32_t code);

} // namespace q2
