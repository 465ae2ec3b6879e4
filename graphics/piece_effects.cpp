// Split and turn-over: the node's picture cut into small sprites that move on their own while
// the node draws them in place of its sprite.
#include <algorithm>
#include <cstring>

#include "core/heap.h"
#include "graphics/compositor.h"
#include "graphics/effect_states.h"
#include "graphics/image.h"
#include "graphics/screen.h"
#include "scenegraph/node_request.h"
#include "scenegraph/scene_node.h"

namespace q2 {

namespace {

constexpr int32_t ScreenRows = 600;

SplitState* split_of(SceneNode* node) {
    return static_cast<SplitState*>(node->EffectState);
}
EffectTiming* split_timing(void* state) {
    return &static_cast<SplitState*>(state)->Timing;
}

// Gives the tiles along each side of the picture. Every tile becomes two triangles, so a grid of 4
// makes 32 pieces, 8 makes 128 and 12 makes 288; the arrays in SplitState must hold the largest.
int32_t split_grid(const char* name) {
    const int i = MatchEffectName(name);
    if (i == MatchEffectName("SoftSplit"))
        return 4;
    if (i == MatchEffectName("HardSplit"))
        return 12;
    return 8;
}

// Where the pieces stand for a value: from the node's y (0) down to the screen's bottom (1000).
int32_t split_y(int32_t nodeY, int32_t value) {
    // Multiplying in 64 bits before dividing keeps both range and precision: a node at y 100 with
    // value 500 lands at 100 + 500 * 500 / 1000 = 350.
    return nodeY + static_cast<int32_t>(int64_t{ScreenRows - nodeY} * value / 1000);
}

// Empty slots are skipped, so callers may pass the full array size for a partly filled array,
// provided that unused slots are null.
void destroy_pieces(Sprite** pieces, int count) {
    for (int i = 0; i < count; ++i)
        if (pieces[i])
            pieces[i]->SpriteDestroy(&pieces[i]);
}

// Moves node and sprite together and reprojects the sprite, since its projected corners would
// otherwise keep the old place. The pieces are not moved.
void place_at_end(SceneNode* node, SplitState* s) {
    node->Y = s->EndY;
    if (node->Sprite) {
        node->Sprite->Y = s->EndY;
        ProjectSprite(node->Sprite->Transform, nullptr, SpanTableRows, node->Sprite->X,
                      node->Sprite->Y);
    }
}

// Handed to LoadTimedEffect as its finishing step: a loaded split goes to its end position instead
// of replaying the fall. The test matches the one in UpdateSplitEffect, as EndY > 599 equals EndY
// >= 600.
void finish_loaded_split(SceneNode* node) {
    SplitState* s = split_of(node);
    place_at_end(node, s);
    EndSplitEffect(node, s->EndY > ScreenRows - 1 ? 1 : 0);
}

} // namespace

// Builds the pieces and the timing first and sets the node's draw, update and end hooks last, so a
// failure on the way can release the state and return null without leaving hooks that point to it.
void* CreateSplitEffect(SceneNode* node, const NodeRequest* request) {
    auto* s = static_cast<SplitState*>(NewPictureEffectState(node, request, sizeof(SplitState)));
    if (!s)
        return nullptr;
    Sprite* sprite = node->Sprite;
    Image* image = sprite->Picture;
    const int32_t n = split_grid(request->EffectName);
    const int32_t width = sprite->Transform->Width, height = sprite->Transform->Height;
    const int32_t cw = width / n, ch = height / n;
    int piece = 0;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t k = 0; k < n; ++k) {
            const int32_t left = k * cw, top = r * ch;
            // The last column and row take the remainder of the division and end on the final
            // pixel. A width of 100 in 8 columns gives cw = 12; the last tile starts at 84 with w
            // = 12 + 4 - 1 = 15 and so reaches 99.
            const int32_t w = k == n - 1 ? cw + width % n - 1 : cw;
            const int32_t h = r == n - 1 ? ch + height % n - 1 : ch;
            const SourcePoint tl{left, top, 0}, tr{left + w, top, 0}, bl{left, top + h, 0},
                br{left + w, top + h, 0};
            // The two triangles share the diagonal from top right to bottom left and together
            // cover the tile.
            Sprite* upper = CreateTriangleSprite(image, w, h, tl, tr, bl);
            Sprite* lower = upper ? CreateTriangleSprite(image, w, h, tr, br, bl) : nullptr;
            if (!lower) {
                // The upper triangle is not in Pieces yet, so destroy_pieces would miss it; it has
                // to be released on its own.
                if (upper)
                    upper->SpriteDestroy(&upper);
                destroy_pieces(s->Pieces, piece);
                FreeBlock(s);
                return nullptr;
            }
            for (Sprite* p : {upper, lower}) {
                p->Owner = node;
                // The pieces use the clip of the node's sprite through the same pointer, so a
                // change made through one piece would reach them all.
                p->Clip24 = sprite->Clip24;
                p->Clip32 = sprite->Clip32;
                SetBlendMode(p, sprite->BlendMode);
                s->Pieces[piece] = p;
                s->XOffset[piece] = left;
                s->YOffset[piece] = top + 1;
                // The piece number differs between the two triangles of a tile, so their seeds
                // differ too. Adding 1 turns a result of 0 into a spin of 1, since a piece with no
                // spin would neither turn nor drift.
                s->Spin[piece] =
                    RandomMod(EffectRandom(static_cast<uint32_t>(piece * 131 + r * 7 + k)), 3) + 1;
                ++piece;
            }
        }
    s->PieceCount = piece;
    // Both ends are measured from the node's y as it is now, before UpdateSplitEffect begins to
    // overwrite it.
    s->StartY = split_y(node->Y, request->StartValue);
    s->EndY = split_y(node->Y, request->EndValue);
    if (!BeginEffectTiming(&s->Timing, request, s->EndY - s->StartY)) {
        destroy_pieces(s->Pieces, piece);
        FreeBlock(s);
        return nullptr;
    }
    SetNodeEffectName(node, request->EffectName);
    node->NodeSlots.DrawRoutine = DrawSplitPieces;
    node->EffectUpdate = UpdateSplitEffect;
    node->EffectEnd = EndSplitEffect;
    return s;
}

// Moves the node along its timed path and scatters the pieces around it by one step per call. The
// finished case is tested first, so the call after the last step sets the exact end position and
// closes the effect.
int UpdateSplitEffect(SceneNode* node) {
    SplitState* s = split_of(node);
    Sprite* sprite = node->Sprite;
    if (!s || !sprite)
        return 0;
    if (EffectTimingDone(s->Timing)) {
        place_at_end(node, s);
        // At or below row 600 the pieces and their state are released. Higher up only the updates
        // stop, and the node goes on being drawn from its scattered pieces. The state is not
        // touched after this call.
        EndSplitEffect(node, s->EndY >= ScreenRows ? 1 : 0);
        return 1;
    }
    const auto y = static_cast<int32_t>(EffectTimingValue(s->Timing, s->StartY, s->EndY));
    node->Y = sprite->Y = y;
    SpriteTransform* own = sprite->Transform;
    ProjectSprite(own, nullptr, SpanTableRows, sprite->X, sprite->Y);
    for (int i = 0; i < s->PieceCount; ++i) {
        Sprite* p = s->Pieces[i];
        // Position comes from the offsets before they grow, so the first update shows each piece
        // at its own tile, though already turned by one step.
        p->X = sprite->X + s->XOffset[i];
        p->Y = sprite->Y + s->YOffset[i];
        SpriteTransform* t = p->Transform;
        t->Angles[0] = (t->Angles[0] + s->Spin[i]) % 360;
        t->Angles[2] = (t->Angles[2] + s->Spin[i]) % 360;
        // Copying the node's scales on each update lets the pieces follow a change in its size.
        t->Scales[0] = own->Scales[0];
        t->Scales[1] = own->Scales[1];
        ProjectSprite(t, nullptr, SpanTableRows, p->X, p->Y);
        s->YOffset[i] += s->Spin[i];
        // Even slots hold the upper triangles and drift right, odd slots hold the lower ones and
        // drift left, so the halves of a tile part. An even piece with offset 12 and spin 2 is
        // placed at 12, 14, 16 on successive updates.
        s->XOffset[i] += i % 2 == 0 ? s->Spin[i] : -s->Spin[i];
    }
    AdvanceEffectTiming(&s->Timing, node);
    ProjectSprite(own, nullptr, SpanTableRows, sprite->X, sprite->Y);
    AddNodeRegionDirty(node);
    return 1;
}

// With replaced at 0 it only swaps the update for one that does nothing and keeps pieces and
// timing for drawing; a later call with a nonzero value must release them. Returns 0 when there is
// no state.
int EndSplitEffect(SceneNode* node, int replaced) {
    SplitState* s = split_of(node);
    if (!s)
        return 0;
    if (!replaced) {
        node->EffectUpdate = EffectReturnZero;
        return 1;
    }
    // Covers every slot and not just PieceCount, which relies on the unused ones being null.
    destroy_pieces(s->Pieces, SplitPieceSlots);
    FreeEffectTiming(&s->Timing);
    return ClearNodeEffect(node);
}

// Only the timing is recorded, not the offsets or spins of the pieces. A node without state counts
// as success and writes nothing.
int SaveSplitEffect(SceneNode* node, ByteRecordWriter* writer) {
    const auto* s = split_of(node);
    return s ? SaveTimedEffectRecord(s->Timing, writer) : 1;
}

int LoadSplitEffect(SceneNode* node, ByteRecordReader* reader) {
    return LoadTimedEffect(node, reader, split_timing, finish_loaded_split);
}

namespace {

// Draws the pieces as DrawPieceSprites does, each one clipped to the rows its corners span: a
// piece's span table is empty outside them, so the picture is the same while the compositor
// passes over a few rows instead of the whole screen for each piece.
int draw_pieces_in_their_rows(const Sprite* nodeSprite, MaskBuffer* mask, Sprite* const* pieces,
                              int count) {
    if (!nodeSprite || !pieces)
        return 1;
    for (int i = 0; i < count; ++i) {
        Sprite* piece = pieces[i];
        if (!piece)
            continue;
        // Without a clip or a transform there are no rows to narrow, so the piece is drawn as it
        // stands.
        if (!piece->Clip32 || !piece->Transform) {
            DrawPieceSprites(nodeSprite, mask, &piece, 1);
            continue;
        }
        const SpriteTransform* t = piece->Transform;
        // The clamp keeps the reads of ScreenY within indices 0 to 3 and guarantees at least one
        // corner.
        const int corners = std::clamp(t->CornerCount, 1, 4);
        int32_t top = t->ScreenY[0], bottom = t->ScreenY[0];
        for (int c = 1; c < corners; ++c) {
            top = std::min<int32_t>(top, t->ScreenY[c]);
            bottom = std::max<int32_t>(bottom, t->ScreenY[c]);
        }
        auto* own = piece->Clip32;
        // A local copy is narrowed because the original clip is shared with the node's sprite and
        // the other pieces.
        ByteClipRect rows = *own;
        rows.Top = std::max(own->Top, top);
        // Rows are inclusive at both ends. A clip of top 0 and height 600 with corners from 250 to
        // 290 gives last = min(599, 290) = 290 and a height of 41. The 64-bit sum keeps top plus
        // height from overflowing.
        const int64_t last = std::min<int64_t>(int64_t{own->Top} + own->Height - 1, bottom);
        if (last < rows.Top) { // no row of the piece is inside its clip
            piece->Opacity = nodeSprite->Opacity;
            continue;
        }
        rows.Height = static_cast<int32_t>(last - rows.Top + 1);
        piece->Clip32 = &rows;
        DrawPieceSprites(nodeSprite, mask, &piece, 1);
        // The shared clip must be put back here, since rows ceases to exist at the end of this
        // pass.
        piece->Clip32 = own;
    }
    return 1;
}

} // namespace

int DrawSplitPieces(Sprite* sprite, MaskBuffer* mask, TransitionChannel*, void* state) {
    auto* s = static_cast<SplitState*>(state);
    if (!s)
        return 1;
    return draw_pieces_in_their_rows(sprite, mask, s->Pieces, SplitPieceSlots);
}

namespace {

TurnOverState* turn_over_of(SceneNode* node) {
    return static_cast<TurnOverState*>(node->EffectState);
}

// The source rectangle of a tile, held inside the image; false for a tile that covers nothing.
bool tile_span(int32_t index, int32_t size, int32_t step, int32_t* from, int32_t* to) {
    // Clamping both ends to the last pixel makes surplus tiles collapse. With size 100 and step 4,
    // index 24 spans 96 to 99, while index 25 starts and ends at 99 and is rejected.
    const int32_t last = size - 1;
    *from = std::min(index * step, last);
    *to = index == TurnOverGrid - 1 ? last : std::min((index + 1) * step, last);
    return *to > *from;
}

} // namespace

// Cuts the picture into a grid of quads placed over the sprite, and sets the node's hooks only
// after every tile and the timing are ready. Any failure releases the tiles and the state and
// returns null.
void* CreateTurnOverEffect(SceneNode* node, const NodeRequest* request) {
    auto* s =
        static_cast<TurnOverState*>(NewPictureEffectState(node, request, sizeof(TurnOverState)));
    if (!s)
        return nullptr;
    for (int i = 0; i < TurnOverGrid; ++i)
        for (int j = 0; j < TurnOverGrid; ++j)
            s->Order[i * TurnOverGrid + j] = static_cast<int16_t>(i + TurnOverGrid * j);
    Sprite* sprite = node->Sprite;
    Image* image = sprite->Picture;
    const int32_t width = sprite->Transform->Width, height = sprite->Transform->Height;
    // Column width is rounded up, so columns on the right may be empty; row height is rounded down
    // and the last row takes the rest. If the height is below TurnOverGrid, th is 0 and only the
    // last row remains.
    const int32_t tw = width / TurnOverGrid + 1, th = height / TurnOverGrid;
    for (int32_t r = 0; r < TurnOverGrid; ++r)
        for (int32_t k = 0; k < TurnOverGrid; ++k) {
            int32_t left = 0, right = 0, top = 0, bottom = 0;
            if (!tile_span(k, width, tw, &left, &right) || !tile_span(r, height, th, &top, &bottom))
                continue;
            // The slot follows from row and column, not from a running count, so skipped tiles
            // leave gaps and the numbers in Order stay valid.
            const int index = r * TurnOverGrid + k;
            Sprite* tile =
                CreateQuadSprite(image, SourcePoint{left, top, 0}, SourcePoint{right, top, 0},
                                 SourcePoint{right, bottom, 0}, SourcePoint{left, bottom, 0},
                                 right - left, bottom - top);
            if (!tile) {
                destroy_pieces(s->Tiles, TurnOverTiles);
                FreeBlock(s);
                return nullptr;
            }
            tile->Owner = node;
            tile->Clip24 = sprite->Clip24;
            tile->Clip32 = sprite->Clip32;
            SetBlendMode(tile, sprite->BlendMode);
            s->Tiles[index] = tile;
            s->XOffset[index] = left;
            s->YOffset[index] = top + 1;
            tile->X = sprite->X + left;
            tile->Y = sprite->Y + top + 1;
            // The anchor on the right edge has to be set before projecting. Projection is needed
            // already here because the update passes over tiles whose column has not started, and
            // those are still drawn.
            SetSpriteAnchor("right", "middle", right - left, bottom - top, tile->Transform);
            ProjectSprite(tile->Transform, nullptr, SpanTableRows, tile->X, tile->Y);
        }
    // A request value of 1000 becomes a count of 64 and 500 becomes 32; the count says how many
    // column steps each update makes.
    s->StartCount = request->StartValue * 64 / 1000;
    s->EndCount = request->EndValue * 64 / 1000;
    if (!BeginEffectTiming(&s->Timing, request, s->EndCount - s->StartCount)) {
        destroy_pieces(s->Tiles, TurnOverTiles);
        FreeBlock(s);
        return nullptr;
    }
    SetNodeEffectName(node, request->EffectName);
    node->NodeSlots.DrawRoutine = DrawTurnOverTiles;
    node->EffectUpdate = UpdateTurnOverEffect;
    node->EffectEnd = EndTurnOverEffect;
    return s;
}

// Works out the current count, tallies the steps for each tile, then moves the tiles. Counting
// starts again from column 0 on every call, so the left columns turn first and go on turning while
// the later ones join in.
int UpdateTurnOverEffect(SceneNode* node) {
    TurnOverState* s = turn_over_of(node);
    Sprite* sprite = node->Sprite;
    if (!s || !sprite)
        return 0;
    const auto count =
        static_cast<int32_t>(EffectTimingValue(s->Timing, s->StartCount, s->EndCount));
    // Column i mod 32 steps once for each i below the count. A tile stepped twice in a frame is
    // shown by its second projection only, so each tile is projected once, before its last step.
    uint8_t steps[TurnOverTiles] = {};
    for (int32_t i = 0; i < count; ++i) {
        const int16_t* row = &s->Order[(i % TurnOverGrid) * TurnOverGrid];
        for (int j = 0; j < TurnOverGrid; ++j)
            ++steps[row[j]];
    }
    auto stepTile = [s](int index) {
        SpriteTransform* t = s->Tiles[index]->Transform;
        s->XOffset[index] += 4;
        // The angle stops at 180, which takes 45 steps from 0, while the offset and both scales
        // grow with every step.
        t->Angles[1] = std::min(t->Angles[1] + 4, 180);
        t->Scales[0] += 4;
        t->Scales[1] += 4;
    };
    for (int index = 0; index < TurnOverTiles; ++index) {
        Sprite* tile = s->Tiles[index];
        if (!tile || steps[index] == 0)
            continue;
        // A tile with 3 steps takes two, is projected, then takes the third, which shows only when
        // it is next projected.
        for (int k = 1; k < steps[index]; ++k)
            stepTile(index);
        tile->X = sprite->X + s->XOffset[index];
        tile->Y = sprite->Y + s->YOffset[index];
        ProjectSprite(tile->Transform, nullptr, SpanTableRows, tile->X, tile->Y);
        stepTile(index);
    }
    AdvanceEffectTiming(&s->Timing, node);
    // Passing 0 stops further updates but keeps the tiles, so the turned picture remains on show
    // and the region is still marked for this last step.
    if (EffectTimingDone(s->Timing))
        EndTurnOverEffect(node, 0);
    AddNodeRegionDirty(node);
    return 1;
}

// Follows the same two stages as EndSplitEffect: 0 freezes the tiles as they are, a nonzero value
// destroys them, frees the timing and clears the effect from the node.
int EndTurnOverEffect(SceneNode* node, int replaced) {
    TurnOverState* s = turn_over_of(node);
    if (!s)
        return 0;
    if (!replaced) {
        node->EffectUpdate = EffectReturnZero;
        return 1;
    }
    destroy_pieces(s->Tiles, TurnOverTiles);
    FreeEffectTiming(&s->Timing);
    return ClearNodeEffect(node);
}

// Serves as the node's draw routine and goes through every slot, empty ones included. Without
// state it draws nothing and still returns 1.
int DrawTurnOverTiles(Sprite* sprite, MaskBuffer* mask, TransitionChannel*, void* state) {
    auto* s = static_cast<TurnOverState*>(state);
    if (!s)
        return 1;
    return draw_pieces_in_their_rows(sprite, mask, s->Tiles, TurnOverTiles);
}

} // namespace q2
