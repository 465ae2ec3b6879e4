#pragma once
// The clip region a node draws into: the whole screen for tree roots, an own region for
// window nodes.

#include <cstdint>

#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"

namespace q2 {

struct SceneNode;

struct RegionRect {
    int32_t X;
    int32_t Y;
    int32_t Width;
    int32_t Height;
};

struct ViewRegion {
    SceneNode* Owner; // the window node, or the root initialised last for ScreenRegion
    int32_t X;        // placement and size as created
    int32_t Y;
    int32_t Width;
    int32_t Height;
    RegionRect Bounds;  // the window's on-screen box
    RegionRect Visible; // Bounds cut to the parent region's Visible
    RegionRect Clip;    // Visible cut to the screen
    ByteClipRect ClipBytes24;
    ByteClipRect ClipBytes32;
    SpriteTransform Transform; // for zoomed or rotated windows
};

// The full-screen region of every tree root.
extern ViewRegion ScreenRegion;

// Clears ScreenRegion and sets its rectangles and transform to the whole 800x600 screen.
void InitScreenRegion();

// Recomputes the rectangles of a window node's region, then those of its first child while that
// child is a window node too. Nothing for a node without a region of its own.
void UpdateWindowClip(SceneNode* node);

} // namespace q2
