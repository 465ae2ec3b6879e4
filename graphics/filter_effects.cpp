// Colour filters: a surface that shows the part of the back buffer under it recoloured.
#include <algorithm>
#include <cstring>

#include "core/heap.h"
#include "graphics/effect_states.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "scenegraph/node_request.h"
#include "scenegraph/scene_node.h"

namespace q2 {

namespace {

// The sum stays at or below 253, so the cast loses nothing. Like the other recolourings it leaves
// the fourth byte alone, and the surface keeps the alpha it was created with.
inline void Monochrome(const uint8_t* in, uint8_t* out) {
    const uint8_t v = static_cast<uint8_t>(EffectLumaTables[2][in[0]] + EffectLumaTables[1][in[1]] +
                                           EffectLumaTables[0][in[2]]);
    out[0] = out[1] = out[2] = v;
}

// The limit sits where the addition would pass 255: 225 + 30 is exactly 255. A grey of 100 becomes
// 100, 130, 130.
inline void Sepia(const uint8_t* in, uint8_t* out) {
    const int v =
        EffectLumaTables[5][in[0]] + EffectLumaTables[4][in[1]] + EffectLumaTables[3][in[2]];
    out[0] = static_cast<uint8_t>(v);
    out[1] = out[2] = static_cast<uint8_t>(v >= 226 ? 255 : v + 30);
}

// Both limits follow from the offsets, 175 + 80 and 235 + 20 being 255. A grey of 100 becomes 180,
// 120, 100.
inline void OmbrelBlue(const uint8_t* in, uint8_t* out) {
    const int v = ImageGreyLevel(in[0], in[1], in[2]);
    out[0] = static_cast<uint8_t>(v >= 176 ? 255 : v + 80);
    out[1] = static_cast<uint8_t>(v >= 236 ? 255 : v + 20);
    out[2] = static_cast<uint8_t>(v);
}

inline void NegaPosi(const uint8_t* in, uint8_t* out) {
    out[0] = static_cast<uint8_t>(255 - in[0]);
    out[1] = static_cast<uint8_t>(255 - in[1]);
    out[2] = static_cast<uint8_t>(255 - in[2]);
}

// Recolours the back buffer under the surface into it, then draws the surface. Only the part
// inside the surface, the dirty rectangle and the screen is read or written; when nothing of the
// surface lies there it is not drawn either.
template <typename Recolour>
int draw_filter(Sprite* sprite, MaskBuffer* mask, void* effectState, Recolour recolour) {
    const auto* s = static_cast<const FilterState*>(effectState);
    // Leaves before the lock, so an invisible filter costs no back buffer access.
    if (!sprite || !s || sprite->Opacity == 0)
        return 1;
    int32_t width = 0, height = 0;
    uint32_t* pixels = nullptr;
    DirtyRect* dirty = nullptr;
    LockBackBuffer(&width, &height, &pixels, &dirty);
    const Image* surface = sprite->Picture;
    const int32_t x = sprite->X, y = sprite->Y;
    // The smaller of the requested area and the real picture keeps the row and column indices
    // below inside the surface.
    const int32_t w = std::min(s->Width, surface->width);
    const int32_t h = std::min(s->Height, surface->height);
    int32_t left = std::max({x, 0, dirty ? dirty->left : 0});
    int32_t top = std::max({y, 0, dirty ? dirty->top : 0});
    // The dirty rectangle's right and bottom are inclusive while these bounds are exclusive: a
    // dirty right of 99 gives 100.
    int32_t right = std::min({x + w, width, dirty ? dirty->right + 1 : width});
    int32_t bottom = std::min({y + h, height, dirty ? dirty->bottom + 1 : height});
    const bool empty =
        !pixels || (dirty && DirtyRectIsEmpty(*dirty)) || right <= left || bottom <= top;
    if (!empty)
        for (int32_t row = top; row < bottom; ++row) {
            const auto* in =
                reinterpret_cast<const uint8_t*>(pixels + static_cast<size_t>(row) * width);
            // Screen rows turn into surface rows by taking off the sprite's position. With y = -10
            // the first visible screen row 0 goes to surface row 10; columns work the same way.
            uint8_t* out = surface->rows[row - y];
            for (int32_t col = left; col < right; ++col)
                recolour(in + static_cast<size_t>(col) * 4, out + static_cast<size_t>(col - x) * 4);
        }
    // Reached on the empty path too, so each lock is paired, and released before the surface
    // itself is drawn.
    UnlockBackBuffer();
    if (empty)
        return 1;
    if (sprite->Opacity == 255)
        sprite->DrawOpaque(sprite, mask);
    else
        sprite->DrawTranslucent(sprite, mask);
    return 1;
}

// Shared by the four creators, which differ only in the draw routine. Request and node must not be
// null here.
void* create_filter(SceneNode* node, const NodeRequest* request, DrawRoutineSlot draw) {
    // Must come first: ending an old effect resets the very slots that are set at the end of this
    // function.
    EndNodeEffect(node);
    auto* s = static_cast<FilterState*>(AllocEffectState(sizeof(FilterState)));
    if (!s)
        return nullptr;
    s->Width = request->AreaWidth;
    s->Height = request->AreaHeight;
    Sprite* surface = AttachEffectSurface(node, s->Width, s->Height, 0, 255);
    if (!surface) {
        // The node does not hold the state yet, so nobody else would free it.
        FreeBlock(s);
        return nullptr;
    }
    surface->Picture->format = ImageFormatFilterScreen;
    node->NodeSlots.DrawRoutine = draw;
    // Nothing to step: the recolouring is done anew at each draw from what lies in the back
    // buffer.
    node->EffectUpdate = EffectReturnZero;
    // Ending frees the state and restores the default draw routine, but the surface stays as the
    // node's sprite.
    node->EffectEnd = EndByClearingEffect;
    return s;
}

} // namespace

// The state must be the FilterState made by create_filter. This filter and the sepia one also need
// the luma tables built beforehand; with zero tables this one would paint black.
int DrawMonochromeFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel*, void* state) {
    return draw_filter(sprite, mask, state,
                       [](const uint8_t* in, uint8_t* out) { Monochrome(in, out); });
}
int DrawSepiaFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel*, void* state) {
    return draw_filter(sprite, mask, state,
                       [](const uint8_t* in, uint8_t* out) { Sepia(in, out); });
}
// Works from ImageGreyLevel and constants, so it does not depend on the luma tables; neither does
// the NegaPosi filter.
int DrawOmbrelBlueFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel*, void* state) {
    return draw_filter(sprite, mask, state,
                       [](const uint8_t* in, uint8_t* out) { OmbrelBlue(in, out); });
}
int DrawNegaPosiFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel*, void* state) {
    return draw_filter(sprite, mask, state,
                       [](const uint8_t* in, uint8_t* out) { NegaPosi(in, out); });
}

// The returned state is not yet in the node; the caller stores it in EffectState, from where it
// reaches the draw routine.
void* CreateMonochromeEffect(SceneNode* node, const NodeRequest* request) {
    return create_filter(node, request, DrawMonochromeFilter);
}
void* CreateSepiaEffect(SceneNode* node, const NodeRequest* request) {
    return create_filter(node, request, DrawSepiaFilter);
}
void* CreateOmbrelBlueEffect(SceneNode* node, const NodeRequest* request) {
    return create_filter(node, request, DrawOmbrelBlueFilter);
}
void* CreateNegaPosiEffect(SceneNode* node, const NodeRequest* request) {
    return create_filter(node, request, DrawNegaPosiFilter);
}

} // namespace q2
