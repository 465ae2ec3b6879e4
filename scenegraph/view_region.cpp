/*
 * Works out the rectangles that bound drawing: a window's on-screen box, the part of it inside the
 * parent's visible area, and that part cut to the screen, in pixels and in bytes for 24-bit and
 * 32-bit rows. UpdateWindowClip goes from a window down through first children, because each level
 * is cut against the Visible its parent has just received. InitScreenRegion has to run first,
 * since ScreenRegion stands in wherever a parent has no region.
 */
#include "scenegraph/view_region.h"

#include <algorithm>
#include <cstring>

#include "core/heap.h"
#include "graphics/screen.h"
#include "scenegraph/scene_node.h"

namespace q2 {

ViewRegion ScreenRegion;

namespace {

constexpr int MaxWindowChain = 256;

bool owns_region(const SceneNode* node) {
    // ScreenRegion is ruled out by address because its Owner can be a root node, which would
    // otherwise pass the last test.
    return node && node->ViewRegion && node->ViewRegion != &ScreenRegion &&
           node->ViewRegion->Owner == node;
}

void set_byte_rects(ViewRegion& region) {
    const RegionRect& c = region.Clip;
    region.ClipBytes24 = ByteClipRect{c.X * 3, c.Y, c.Width * 3, c.Height};
    region.ClipBytes32 = ByteClipRect{c.X * 4, c.Y, c.Width * 4, c.Height};
}

void compute_bounds(SceneNode* node, ViewRegion& region) {
    SpriteTransform& t = region.Transform;
    const bool plain = t.Scales[0] == 1000 && t.Scales[1] == 1000 && t.Angles[0] == 0 &&
                       t.Angles[1] == 0 && t.Angles[2] == 0;
    if (plain) {
        region.Bounds = RegionRect{node->X, node->Y, region.Width, region.Height};
        return;
    }
    ProjectSprite(&t, node->CameraRecord, region.Height, node->X, node->Y);
    int32_t left = t.ScreenX[0], right = t.ScreenX[0], top = t.ScreenY[0], bottom = t.ScreenY[0];
    for (int i = 1; i < 4; ++i) {
        left = std::min<int32_t>(left, t.ScreenX[i]);
        right = std::max<int32_t>(right, t.ScreenX[i]);
        top = std::min<int32_t>(top, t.ScreenY[i]);
        bottom = std::max<int32_t>(bottom, t.ScreenY[i]);
    }
    // Only the second angle can be non-zero here, as the plain case has returned. The box gets one
    // more row when half the height is odd: 150 gives 75 and the extra row, 152 gives 76 and none.
    if (t.Scales[0] == 1000 && t.Scales[1] == 1000 && t.Angles[0] == 0 && t.Angles[2] == 0 &&
        (region.Height / 2) % 2 != 0)
        ++bottom;
    int32_t width = right - left;
    if (width == 1)
        width = 0;
    region.Bounds = RegionRect{left, top, width, bottom - top};
}

} // namespace

void InitScreenRegion() {
    std::memset(&ScreenRegion, 0, sizeof ScreenRegion);
    const RegionRect all{0, 0, ScreenWidth, ScreenHeight};
    ScreenRegion.Width = ScreenWidth;
    ScreenRegion.Height = ScreenHeight;
    ScreenRegion.Bounds = ScreenRegion.Visible = ScreenRegion.Clip = all;
    set_byte_rects(ScreenRegion);
    InitSpriteTransform(ScreenWidth, ScreenHeight, &ScreenRegion.Transform);
}

void UpdateWindowClip(SceneNode* node) {
    for (int chain = 0; owns_region(node) && chain < MaxWindowChain; ++chain) {
        ViewRegion& region = *node->ViewRegion;
        compute_bounds(node, region);
        const ViewRegion* parent =
            node->Parent && node->Parent->ViewRegion ? node->Parent->ViewRegion : &ScreenRegion;
        const RegionRect& pv = parent->Visible;
        const RegionRect& b = region.Bounds;
        // Without an overlap the size is 0 or negative, not clamped: a window 100 wide at X 900 on
        // the 800 wide screen gets 800 - 900 = -100. Users of the clip must test for <= 0, as
        // SetupTransition does.
        RegionRect v;
        v.X = std::max(pv.X, b.X);
        v.Y = std::max(pv.Y, b.Y);
        v.Width = std::min(b.X + b.Width, pv.X + pv.Width) - v.X;
        v.Height = std::min(b.Y + b.Height, pv.Y + pv.Height) - v.Y;
        region.Visible = v;
        RegionRect c;
        c.X = std::max(v.X, 0);
        c.Y = std::max(v.Y, 0);
        c.Width = std::min(v.Width, ScreenWidth - c.X);
        c.Height = std::min(v.Height, ScreenHeight - c.Y);
        region.Clip = c;
        set_byte_rects(region);
        node = node->FirstChild;
    }
}

} // namespace q2
