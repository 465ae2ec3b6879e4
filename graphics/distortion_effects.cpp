// Mosaic, the four waves, ripple and spiral: effects that distort a sprite node's picture.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "core/heap.h"
#include "graphics/effect_states.h"
#include "graphics/image.h"
#include "graphics/path_points.h"
#include "graphics/screen.h"
#include "scenegraph/node_request.h"
#include "scenegraph/scene_node.h"

namespace q2 {

namespace {

// The wave moves on once more than this has passed since its last step, the ripple once at least
// this has passed.
constexpr uint32_t PhaseStepMs = 32;

// The visible size of an image: what it was made with, inside its rows.
int32_t picture_width(const Image* image) {
    // Rows may be wider than the picture: one 5 pixels wide can have rows of 8, and the answer is
    // then 5. Without a recorded width the row width counts.
    return std::min(image->original_width > 0 ? image->original_width : image->width, image->width);
}
int32_t picture_height(const Image* image) {
    return std::min(image->original_height > 0 ? image->original_height : image->height,
                    image->height);
}

Image* copy_of_image(const Image* image) {
    const int alpha = (image->format & ImageAlphaFlag) ? 0 : 255;
    // A picture with alpha starts from a clear ground, one without from an opaque one.
    Image* copy = CreateImage(picture_width(image), picture_height(image), 0, alpha);
    if (!copy)
        return nullptr;
    copy->format = (image->format & ImageAlphaFlag) ? ImageFormatBlankAlpha : ImageFormatBlank;
    // The rows of a copy are padded to four pixels; the picture keeps its own width.
    copy->original_width = picture_width(image);
    BlitImage(copy, image, 0, 0);
    return copy;
}

// The sprite shows a work copy of its picture while the effect runs and owns nothing; the
// original (a private copy when the picture belongs to another node) waits for the end.
int make_working_copy(Sprite* sprite, Image** work, Image** original, int32_t* originalOwned) {
    // A sprite that owns its picture passes that ownership to the state through originalOwned. A
    // picture with no other owner is kept as borrowed. One owned by another node is copied, so the
    // effect does not depend on how long that node lives. On failure the outputs and the sprite
    // are as they were.
    Image* picture = sprite->Picture;
    int owned = sprite->OwnsImage;
    Image* privateCopy = nullptr;
    if (!owned && picture->owner && picture->owner != sprite->Owner) {
        privateCopy = copy_of_image(picture);
        if (!privateCopy)
            return 0;
        picture = privateCopy;
        owned = 1;
    }
    Image* copy = copy_of_image(picture);
    if (!copy) {
        if (privateCopy)
            DestroyImage(&privateCopy);
        return 0;
    }
    *work = copy;
    *original = picture;
    *originalOwned = owned;
    // The sprite is changed last, when nothing can fail any more. It does not own the work copy;
    // the effect state does, and give_original_back destroys it.
    sprite->Picture = copy;
    sprite->OwnsImage = 0;
    return 1;
}

// A state for an effect on the node's picture whose sprite shows a working copy meanwhile.
template <typename State>
State* new_working_copy_state(SceneNode* node, const NodeRequest* request) {
    // State must begin life through NewPictureEffectState and have Work, Original and
    // OriginalOwned. Once this succeeds, a caller that fails later has to call give_original_back
    // before freeing the state, or the sprite would go on showing the work copy.
    auto* s = static_cast<State*>(NewPictureEffectState(node, request, sizeof(State)));
    if (s && !make_working_copy(node->Sprite, &s->Work, &s->Original, &s->OriginalOwned)) {
        FreeBlock(s);
        return nullptr;
    }
    return s;
}

// The sprite shows its original again, drawn anew. A node made from this node's picture
// meanwhile shows the work copy: it shows the original from now on too, or, where no sprite of
// the node keeps that, loses what it showed.
void give_original_back(SceneNode* node, Image** work, Image** original, int32_t owned) {
    Sprite* sprite = node->Sprite;
    Image* shown = nullptr;
    // Three cases: with a sprite the original and its ownership return to it; without one an owned
    // original is destroyed here, as nobody else would do it; a borrowed one is just let go.
    if (sprite && *original) {
        sprite->Picture = *original;
        sprite->OwnsImage = owned;
        shown = *original;
        AddDirtySprite(sprite);
    } else if (*original && owned) {
        DestroyImage(original);
    }
    *original = nullptr;
    if (*work) {
        // The other viewers have to be moved off the work copy before it is destroyed. Without a
        // sprite shown is null, so there is no picture to pass on to them.
        HandPictureOver(node, *work, shown);
        DestroyImage(work);
    }
}

// The work picture's pixels changed: the node and every node showing it are drawn again.
void mark_work_drawn(SceneNode* node, const Image* work) {
    AddDirtySprite(node->Sprite);
    MarkPictureViewers(node, work);
}

// The cast checks nothing: it holds only while the node's effect is a mosaic. The same goes for
// the matching helpers of the other effects.
MosaicState* mosaic_of(SceneNode* node) {
    return static_cast<MosaicState*>(node->EffectState);
}

// Fills every whole block of the work image with the average of the original's block.
void draw_mosaic_blocks(MosaicState* s, int32_t block) {
    // The block must be above zero; the callers check that. Whole blocks only are filled: at width
    // 100 and block 7 there are 14 columns, and the last 2 pixels of a row keep what they had.
    const int32_t w = picture_width(s->Work), h = picture_height(s->Work);
    const int32_t columns = w / block, rows = h / block;
    // The sums are 32 bits wide, and 255 times the area has to fit in them, which holds for blocks
    // up to 4104 pixels.
    const uint32_t area = static_cast<uint32_t>(block) * static_cast<uint32_t>(block);
    for (int32_t by = 0; by < rows; ++by)
        for (int32_t bx = 0; bx < columns; ++bx) {
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int32_t y = by * block; y < (by + 1) * block; ++y) {
                // Averages come from the original, not from the work image, so successive steps do
                // not blur what an earlier step has already averaged.
                const uint8_t* p = s->Original->rows[y] + static_cast<size_t>(bx) * block * 4;
                for (int32_t x = 0; x < block; ++x, p += 4)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c];
            }
            uint8_t pixel[4];
            for (int c = 0; c < 4; ++c)
                pixel[c] = static_cast<uint8_t>(sum[c] / area);
            for (int32_t y = by * block; y < (by + 1) * block; ++y) {
                uint8_t* q = s->Work->rows[y] + static_cast<size_t>(bx) * block * 4;
                for (int32_t x = 0; x < block; ++x, q += 4)
                    std::memcpy(q, pixel, 4);
            }
        }
}

// A value of 1000 stands for a tenth of the shorter side, rounded down: 800x600 with value 500
// gives blocks of 30 pixels. Small pictures or values can give 0, which the drawing code treats as
// no mosaic.
int mosaic_block_for(const Image* image, int32_t value) {
    return static_cast<int>(std::min(picture_width(image), picture_height(image)) * 0.1 * value /
                            1000.0);
}

// Passed to LoadTimedEffect, which deals with states of several types and needs a way to their
// timing.
EffectTiming* mosaic_timing(void* state) {
    return &static_cast<MosaicState*>(state)->Timing;
}

// Goes straight to the final look. With an end block above zero the blocks are drawn and stay;
// with 0 EndMosaicEffect gives the original back.
void finish_loaded_mosaic(SceneNode* node) {
    MosaicState* s = mosaic_of(node);
    const int32_t block = s->EndBlock;
    if (block > 0 && block < picture_width(s->Work) && block < picture_height(s->Work))
        draw_mosaic_blocks(s, block);
    s->BlockSize = block;
    EndMosaicEffect(node, 0);
}

} // namespace

void* CreateMosaicEffect(SceneNode* node, const NodeRequest* request) {
    auto* s = new_working_copy_state<MosaicState>(node, request);
    if (!s)
        return nullptr;
    // Block sizes are worked out once from the original, so the start and end values of the
    // request are not needed again by the updates.
    s->StartBlock = mosaic_block_for(s->Original, request->StartValue);
    s->EndBlock = mosaic_block_for(s->Original, request->EndValue);
    if (!BeginEffectTiming(&s->Timing, request, s->EndBlock - s->StartBlock)) {
        // The state still holds the pointers to both pictures, so they are handed back before it
        // is freed.
        give_original_back(node, &s->Work, &s->Original, s->OriginalOwned);
        FreeBlock(s);
        return nullptr;
    }
    // Installed last: a failure above leaves the node without functions that expect a state.
    InstallEffect(node, request->EffectName, UpdateMosaicEffect, EndMosaicEffect);
    return s;
}

// Runs one step: ends the effect when its time is up, otherwise draws the block size that belongs
// to the current time. A size of 0, or one not smaller than both sides, leaves the work picture
// alone and reports waiting.
int UpdateMosaicEffect(SceneNode* node) {
    MosaicState* s = mosaic_of(node);
    if (!s)
        return 0;
    if (EffectTimingDone(s->Timing)) {
        EndMosaicEffect(node, 0);
        AddDirtySprite(node->Sprite);
        return 1;
    }
    const auto block =
        static_cast<int32_t>(EffectTimingValue(s->Timing, s->StartBlock, s->EndBlock));
    s->BlockSize = block;
    int result = SlotResultEffectWaiting;
    if (block > 0 && block < picture_width(s->Work) && block < picture_height(s->Work)) {
        draw_mosaic_blocks(s, block);
        mark_work_drawn(node, s->Work);
        result = 1;
    }
    AdvanceEffectTiming(&s->Timing, node);
    return result;
}

// A mosaic that finishes on a block size above zero stays visible: the state and the work picture
// remain, and just the update is switched off. It is taken down when it is replaced, or when it
// finishes at 0.
int EndMosaicEffect(SceneNode* node, int replaced) {
    MosaicState* s = mosaic_of(node);
    if (!s)
        return 0;
    if (!replaced && s->EndBlock != 0) {
        node->EffectUpdate = EffectReturnZero;
        return 1;
    }
    give_original_back(node, &s->Work, &s->Original, s->OriginalOwned);
    FreeEffectTiming(&s->Timing);
    // Last, because s is not to be used once the node's effect is cleared.
    return ClearNodeEffect(node);
}

// The record takes the timing, not the pixels; finish_loaded_mosaic draws them again from the
// original. Without a state there is nothing to save, and that counts as success.
int SaveMosaicEffect(SceneNode* node, ByteRecordWriter* writer) {
    const auto* s = mosaic_of(node);
    return s ? SaveTimedEffectRecord(s->Timing, writer) : 1;
}

int LoadMosaicEffect(SceneNode* node, ByteRecordReader* reader) {
    return LoadTimedEffect(node, reader, mosaic_timing, finish_loaded_mosaic);
}

namespace {

WaveState* wave_of(SceneNode* node) {
    return static_cast<WaveState*>(node->EffectState);
}
EffectTiming* wave_timing(void* state) {
    return &static_cast<WaveState*>(state)->Timing;
}

// The number of sine table steps over the picture's height, where 256 steps are one full wave: 64
// is a quarter of a wave, 512 is two waves, 1024 four and 4096 sixteen. A name that matches none
// of the three gets 4096.
int32_t wave_frequency(const char* name) {
    const int i = MatchEffectName(name);
    if (i == MatchEffectName("LowWave"))
        return 64;
    if (i == MatchEffectName("MiddleWave"))
        return 512;
    if (i == MatchEffectName("HighWave"))
        return 1024;
    return 4096;
}

// Row edges are 16 bits wide. Without the clamp 40000 would wrap to a negative column; here it
// becomes 32767.
int16_t saturated_edge(int32_t edge) {
    return static_cast<int16_t>(std::clamp<int32_t>(edge, -0x8000, 0x7FFF));
}

// With an end amplitude other than zero the wave goes on at that strength; with zero it is
// removed.
void finish_loaded_wave(SceneNode* node) {
    EndWaveEffect(node, 0);
}

// The rows the last frame moved leave where they were: that box is drawn again.
void redraw_moved_rows(WaveState* s) {
    const int32_t* box = s->DrawnBox;
    if (box[2] > 0 && box[3] > 0)
        AddDirtyRect(box[0], box[1], box[2], box[3]);
    // Cleared so that the same box is not drawn again next time; UpdateWaveEffect fills it when it
    // has moved rows.
    std::memset(s->DrawnBox, 0, sizeof s->DrawnBox);
}

} // namespace

void* CreateWaveEffect(SceneNode* node, const NodeRequest* request) {
    // No working copy is needed: the wave shifts the sprite's rows on the screen and leaves the
    // pixels of its picture alone.
    auto* s = static_cast<WaveState*>(NewPictureEffectState(node, request, sizeof(WaveState)));
    if (!s)
        return nullptr;
    const Image* image = node->Sprite->Picture;
    // Amplitudes are thousandths of half the width. At width 400 a value of 500 gives 200 * 500 /
    // 1000 = 100 pixels. The product is formed in 64 bits so that large values do not overflow.
    const int32_t halfWidth = picture_width(image) / 2;
    s->StartAmplitude =
        static_cast<int32_t>(halfWidth * static_cast<int64_t>(request->StartValue) / 1000);
    s->EndAmplitude =
        static_cast<int32_t>(halfWidth * static_cast<int64_t>(request->EndValue) / 1000);
    s->Frequency = wave_frequency(request->EffectName);
    // At least 1, because the height divides below and bounds the row index in the update.
    s->PhaseRows = std::max(picture_height(image), 1);
    s->Phase = static_cast<int32_t*>(AllocBlock(sizeof(int32_t) * s->PhaseRows));
    if (!s->Phase) {
        FreeBlock(s);
        return nullptr;
    }
    // The phase grows in 16.16 fixed point, so frequencies that do not divide evenly still spread
    // over the whole height. With 4096 over 256 rows the growth is 16.0 steps a row, a full wave
    // every 16 rows.
    const uint32_t growth = static_cast<uint32_t>(s->Frequency) * 65536u / s->PhaseRows;
    uint32_t phase = 0;
    for (int32_t i = 0; i < s->PhaseRows; ++i, phase += growth)
        s->Phase[i] = static_cast<int32_t>(phase >> 16);
    s->Running = 1;
    if (!BeginEffectTiming(&s->Timing, request, s->EndAmplitude - s->StartAmplitude)) {
        FreeBlock(s->Phase);
        FreeBlock(s);
        return nullptr;
    }
    InstallEffect(node, request->EffectName, UpdateWaveEffect, EndWaveEffect);
    return s;
}

int UpdateWaveEffect(SceneNode* node) {
    WaveState* s = wave_of(node);
    Sprite* sprite = node->Sprite;
    if (!s)
        return 0;
    if (!sprite || sprite->Opacity == 0) {
        // Not drawn now: where its rows were, what lies behind shows again.
        redraw_moved_rows(s);
        // Returning here skips the phase and the timing, so neither moves on in this function
        // while the sprite is hidden.
        return sprite ? 1 : 0;
    }
    // Once EndWaveEffect has cleared Running, the finished timing no longer matters and the wave
    // keeps moving with its last amplitude.
    if (s->Running && EffectTimingDone(s->Timing)) {
        EndWaveEffect(node, 0);
        return 1;
    }
    SpriteTransform* t = sprite->Transform;
    // The rows are projected anew on each drawn update. The shifts below are added to them, and
    // without fresh rows they would pile up from frame to frame.
    ProjectSprite(t, node->CameraRecord, SpanTableRows, sprite->X, sprite->Y);
    AddDirtySprite(sprite);
    // Has to come before the new box is stored at the end, since it uses and clears the old one.
    redraw_moved_rows(s);
    int result = SlotResultEffectWaiting;
    if (node->Clock - s->LastPhaseTime > PhaseStepMs) {
        if (s->Running)
            s->Amplitude = static_cast<int32_t>(
                EffectTimingValue(s->Timing, s->StartAmplitude, s->EndAmplitude));
        for (int r = 0; r < SpanTableRows; ++r) {
            const SpanRow& row = t->Spans.Rows[r];
            if (t->Spans.Length[r] > 0 && row.LeftX < ScreenWidth && row.RightX >= 0) {
                // LeftV is 16.16 fixed point, so this is the picture row shown at the left edge of
                // the screen row. The wave thus follows the picture rather than the screen when
                // the sprite is scaled. The clamp keeps the index inside Phase.
                const int32_t imageRow = std::clamp(row.LeftV >> 16, 0, s->PhaseRows - 1);
                // The low eight bits pick the table entry, so a phase that has grown past 255
                // simply starts the next wave.
                const float sine = EffectSinTable[static_cast<uint32_t>(s->Phase[imageRow]) & 255];
                s->Shift[r] = static_cast<int16_t>(
                    std::clamp(static_cast<int32_t>(sine * static_cast<float>(s->Amplitude)),
                               -0x7FFF, 0x7FFF));
            } else {
                s->Shift[r] = 0;
            }
        }
        // One table step per phase step: the wave travels through the picture and repeats after
        // 256 steps.
        for (int32_t i = 0; i < s->PhaseRows; ++i)
            ++s->Phase[i];
        s->LastPhaseTime = node->Clock;
        result = 1;
    }
    // An empty box to begin with: left at its largest, right at its smallest, and -1 for no row
    // found yet.
    int32_t left = ScreenWidth, right = 0, top = -1, bottom = -1;
    for (int r = 0; r < SpanTableRows; ++r) {
        SpanRow& row = t->Spans.Rows[r];
        if (t->Spans.Length[r] <= 0)
            continue;
        // Applied on every drawn update, even when no new phase was due, because the rows were
        // rebuilt unshifted above.
        row.LeftX = saturated_edge(row.LeftX + s->Shift[r]);
        row.RightX = saturated_edge(row.RightX + s->Shift[r]);
        if (row.LeftX >= 0)
            left = std::min<int32_t>(left, row.LeftX);
        else
            left = 0;
        if (row.RightX <= ScreenWidth)
            right = std::max<int32_t>(right, row.RightX);
        else
            right = ScreenWidth;
        if (top < 0)
            top = r;
        bottom = r + 1;
    }
    // Rows pushed wholly off one side leave no width, and then nothing is marked or remembered.
    // Otherwise the box is kept so that the next update can redraw what these rows uncover.
    if (top >= 0 && right > left) {
        AddDirtyRect(left, top, right - left, bottom - top);
        const int32_t box[4] = {left, top, right - left, bottom - top};
        std::memcpy(s->DrawnBox, box, sizeof box);
    }
    AdvanceEffectTiming(&s->Timing, node);
    return result;
}

// A wave that finishes with an end amplitude keeps its state and its update function and is just
// held at that amplitude. One that is replaced or ends at 0 is taken down.
int EndWaveEffect(SceneNode* node, int replaced) {
    WaveState* s = wave_of(node);
    if (!s)
        return 0;
    if (!replaced && s->EndAmplitude != 0) {
        s->Amplitude = s->EndAmplitude;
        s->Running = 0;
        return 1;
    }
    FreeBlock(s->Phase);
    s->Phase = nullptr;
    FreeEffectTiming(&s->Timing);
    // Reads the box from the state, so it has to run before ClearNodeEffect.
    redraw_moved_rows(s);
    ClearNodeEffect(node);
    if (Sprite* sprite = node->Sprite) {
        // Projects the rows once more, since the last update left its shifts in them.
        ProjectSprite(sprite->Transform, nullptr, SpanTableRows, sprite->X, sprite->Y);
        AddDirtySprite(sprite);
    }
    return 1;
}

int SaveWaveEffect(SceneNode* node, ByteRecordWriter* writer) {
    const auto* s = wave_of(node);
    return s ? SaveTimedEffectRecord(s->Timing, writer) : 1;
}

int LoadWaveEffect(SceneNode* node, ByteRecordReader* reader) {
    return LoadTimedEffect(node, reader, wave_timing, finish_loaded_wave);
}

namespace {

RippleState* ripple_of(SceneNode* node) {
    return static_cast<RippleState*>(node->EffectState);
}
EffectTiming* ripple_timing(void* state) {
    return &static_cast<RippleState*>(state)->Timing;
}

// Two hundredths of a pixel per unit: a value of 500 gives 10 pixels.
int ripple_amplitude(int32_t value) {
    return static_cast<int>(value * 0.02);
}

// Works out distance and direction to the anchor for each pixel beforehand, so that a frame needs
// table lookups instead of a root and an arc tangent per pixel. On failure one of the tables may
// already exist; the caller frees both.
int build_ripple_tables(RippleState* s, const Sprite* sprite) {
    s->Width = picture_width(s->Work);
    s->Height = picture_height(s->Work);
    const size_t pixels = static_cast<size_t>(s->Width) * s->Height;
    s->Distance = static_cast<float*>(AllocBlock(pixels * sizeof(float)));
    s->Direction = static_cast<uint8_t*>(AllocBlock(pixels));
    if (!s->Distance || !s->Direction)
        return 0;
    const auto ax = static_cast<int32_t>(sprite->Transform->AnchorX);
    const auto ay = static_cast<int32_t>(sprite->Transform->AnchorY);
    for (int32_t i = 0; i < s->Height; ++i)
        for (int32_t j = 0; j < s->Width; ++j) {
            // The vector points from the pixel to the anchor, and the direction is taken with y
            // up, hence -dy.
            const double dx = ax - j, dy = ay - i;
            const size_t at = static_cast<size_t>(i) * s->Width + j;
            s->Distance[at] = static_cast<float>(std::sqrt(dx * dx + dy * dy));
            // A full turn is 256 steps. Adding 256 makes the value positive before it is cut to a
            // whole number, and the byte then drops the extra turn. Straight right is 256, stored
            // as 0; straight left is stored as 128.
            s->Direction[at] = static_cast<uint8_t>(
                static_cast<int32_t>(std::atan2(-dy, dx) / std::numbers::pi * 128 + 256));
        }
    return 1;
}

void free_ripple_tables(RippleState* s) {
    FreeBlock(s->Distance);
    FreeBlock(s->Direction);
    s->Distance = nullptr;
    s->Direction = nullptr;
}

// The amplitude is set here because no update has run yet after loading; the ripple then either
// stays at it or, for an end amplitude of 0, is taken down.
void finish_loaded_ripple(SceneNode* node) {
    RippleState* s = ripple_of(node);
    s->Amplitude =
        static_cast<int32_t>(EffectTimingValue(s->Timing, s->StartAmplitude, s->EndAmplitude));
    EndRippleEffect(node, s->EndAmplitude == 0 ? 1 : 0);
}

} // namespace

void* CreateRippleEffect(SceneNode* node, const NodeRequest* request) {
    if (!EffectValuesAllowed(request) || !node->Sprite || !node->Sprite->Picture) {
        EndNodeEffect(node);
        return nullptr;
    }
    Sprite* sprite = node->Sprite;
    RippleState* s = nullptr;
    // A ripple already on the node keeps its work copy and tables and gets new timing and
    // amplitudes. Copying again would take the rippled work picture for the original.
    if (node->EffectState && node->EffectUpdate == UpdateRippleEffect) {
        s = ripple_of(node);
        FreeEffectTiming(&s->Timing);
    } else {
        // The old effect ends first, so that the sprite shows its own picture again before it is
        // copied.
        EndNodeEffect(node);
        s = static_cast<RippleState*>(AllocEffectState(sizeof(RippleState)));
        if (!s)
            return nullptr;
        if (!make_working_copy(sprite, &s->Work, &s->Original, &s->OriginalOwned)) {
            FreeBlock(s);
            return nullptr;
        }
        if (!build_ripple_tables(s, sprite)) {
            // Undone in the reverse order of building: tables, pictures, then the state that
            // points to them.
            free_ripple_tables(s);
            give_original_back(node, &s->Work, &s->Original, s->OriginalOwned);
            FreeBlock(s);
            return nullptr;
        }
    }
    s->Running = 1;
    s->PhaseCounter = 0;
    s->LastPhaseTime = 0;
    s->Amplitude = 0;
    // Table steps per pixel of distance, chosen for about 20 waves across the width. At width 400,
    // 256 / 400 * 20 is 12.8, stored as 12.
    s->WaveFactor = static_cast<int32_t>(256.0 / std::max(s->Width, 1) * 20);
    s->StartAmplitude = ripple_amplitude(request->StartValue);
    s->EndAmplitude = ripple_amplitude(request->EndValue);
    node->EffectName[0] = 0;
    if (!BeginEffectTiming(&s->Timing, request, s->EndAmplitude - s->StartAmplitude)) {
        // When an existing ripple was being restarted, the node still points to this state. Both
        // that pointer and the functions are replaced, so nothing on the node leads to the freed
        // block.
        if (node->EffectState == s)
            node->EffectState = nullptr;
        free_ripple_tables(s);
        give_original_back(node, &s->Work, &s->Original, s->OriginalOwned);
        FreeBlock(s);
        node->EffectUpdate = EffectReturnZero;
        node->EffectEnd = EffectEndReturnZero;
        return nullptr;
    }
    SetNodeEffectName(node, request->EffectName);
    node->NodeSlots.DrawRoutine = DrawSpriteByOpacity;
    node->EffectUpdate = UpdateRippleEffect;
    node->EffectEnd = EndRippleEffect;
    return s;
}

int UpdateRippleEffect(SceneNode* node) {
    RippleState* s = ripple_of(node);
    if (!s)
        return 0;
    if (s->Running) {
        if (EffectTimingDone(s->Timing)) {
            // The last argument decides between stopping and removal: with an end amplitude other
            // than 0 the ripple goes on at its present strength.
            EndRippleEffect(node, s->EndAmplitude == 0 ? 1 : 0);
            AddDirtySprite(node->Sprite);
            return 1;
        }
        s->Amplitude =
            static_cast<int32_t>(EffectTimingValue(s->Timing, s->StartAmplitude, s->EndAmplitude));
    }
    // Between phase steps nothing is drawn, and the timing is not advanced either.
    if (node->Clock - s->LastPhaseTime < PhaseStepMs)
        return SlotResultEffectWaiting;
    // The wave depends on distance minus this counter, so its crests move outward from the anchor
    // by one pixel per step.
    ++s->PhaseCounter;
    s->LastPhaseTime = node->Clock;
    int result = SlotResultEffectWaiting;
    if (node->Sprite && s->Work && s->Original) {
        const int32_t w = s->Width, h = s->Height;
        const int32_t ow = picture_width(s->Original), oh = picture_height(s->Original);
        const auto amplitude = static_cast<float>(s->Amplitude);
        const auto counter = static_cast<double>(s->PhaseCounter);
        const auto factor = static_cast<double>(s->WaveFactor);
        for (int32_t i = 0; i < h; ++i) {
            auto* out = reinterpret_cast<uint32_t*>(s->Work->rows[i]);
            const float* distance = s->Distance + static_cast<size_t>(i) * w;
            const uint8_t* direction = s->Direction + static_cast<size_t>(i) * w;
            for (int32_t j = 0; j < w; ++j) {
                // Through 64 bits: the counter keeps growing for as long as the ripple runs.
                const auto wave =
                    static_cast<int64_t>((static_cast<double>(distance[j]) - counter) * factor);
                // The mask wraps the wave into the 256 entries of the table; for negative values
                // too, since the conversion to unsigned keeps the low bits.
                const float o = EffectSinTable[static_cast<uint64_t>(wave) & 255] * amplitude;
                // The source lies o pixels from (j, i) along the line to the anchor. With the
                // anchor straight to the right and o = 3, pixel j shows what the original has at j
                // + 3. The y part is subtracted because directions count y upward.
                const auto sx = static_cast<int32_t>(EffectCosTable[direction[j]] * o + j);
                const auto sy = static_cast<int32_t>(i - o * EffectSinTable[direction[j]]);
                // A source outside the original gives a clear pixel.
                out[j] =
                    sx >= 0 && sx < ow && sy >= 0 && sy < oh ? ImagePixel(s->Original, sx, sy) : 0u;
            }
        }
        mark_work_drawn(node, s->Work);
        result = 1;
    }
    AdvanceEffectTiming(&s->Timing, node);
    return result;
}

// Unlike the mosaic and the wave, this does not look at the end amplitude itself. Called with
// replaced = 0 it just stops the timing and leaves the ripple moving; the callers here pass 1 when
// the end amplitude is 0.
int EndRippleEffect(SceneNode* node, int replaced) {
    RippleState* s = ripple_of(node);
    if (!s)
        return 0;
    if (!replaced) {
        s->Running = 0;
        return 1;
    }
    free_ripple_tables(s);
    give_original_back(node, &s->Work, &s->Original, s->OriginalOwned);
    FreeEffectTiming(&s->Timing);
    return ClearNodeEffect(node);
}

int SaveRippleEffect(SceneNode* node, ByteRecordWriter* writer) {
    const auto* s = ripple_of(node);
    return s ? SaveTimedEffectRecord(s->Timing, writer) : 1;
}

int LoadRippleEffect(SceneNode* node, ByteRecordReader* reader) {
    return LoadTimedEffect(node, reader, ripple_timing, finish_loaded_ripple);
}

namespace {

constexpr int32_t SpiralOuterRadius = (SpiralRingCount - 1) >> 1;

SpiralState* spiral_of(SceneNode* node) {
    return static_cast<SpiralState*>(node->EffectState);
}

// Ring i has the diameter SpiralRingCount - i, so ring 0 is the outermost. Diameters 8 and 7 both
// give radius 3.
int32_t spiral_ring_radius(int ring) {
    return (SpiralRingCount - ring - 1) >> 1;
}

// Two diameters give each radius the same points: only the first ring of a radius is drawn.
bool spiral_ring_drawn(int ring) {
    return ring == 0 || spiral_ring_radius(ring - 1) != spiral_ring_radius(ring);
}

// The ring's points in order around the circle, as offsets from its centre: the octants that
// run backwards are read from their ends. Walking on from the leftmost point turns toward the
// bottom of the screen.
struct SpiralRingWalk {
    SourcePoint* Points;
    int32_t Count;
    int32_t OctantLength;
    int32_t CentreX;
    int32_t CentreY;

    SpiralRingWalk(const SpiralState* s, int ring)
        : Points(s->Rings[ring]), Count(s->PointCount[ring]), OctantLength(Count / 8) {
        // The first point is the leftmost of the ring, level with its centre.
        CentreX = Count > 0 ? Points[0].x + spiral_ring_radius(ring) : 0;
        CentreY = Count > 0 ? Points[0].y : 0;
    }
    // Eight octants of equal length are what At relies on. A very small circle, or one whose count
    // is not a multiple of eight, is left out, and its pixels are handled as gaps.
    bool Usable() const { return OctantLength > 0 && Count == OctantLength * 8; }
    // Turns a position along the circle into an index. Odd octants are stored backwards: with 5
    // points to an octant, position 5 is the first of octant 1 and is read from index 9. Call it
    // only when Usable() holds, as OctantLength divides here.
    SourcePoint& At(int32_t q) const {
        const int32_t octant = q / OctantLength, k = q % OctantLength;
        return Points[octant * OctantLength + ((octant & 1) ? OctantLength - 1 - k : k)];
    }
};

constexpr int32_t FullTurn = 65536;

// The angle of an offset from the centre in 65536ths of a turn, 0 at the left, a quarter at the
// bottom.
int32_t walk_angle(double dx, double dy) {
    double turn = std::atan2(dy, -dx) / (2 * std::numbers::pi);
    if (turn < 0)
        turn += 1;
    // Rounding can reach 65536 just before the start point; the remainder turns that back into 0.
    return static_cast<int32_t>(std::lround(turn * FullTurn)) % FullTurn;
}

// Each point keeps its angle along the walk in its third value, rising from 0 to a whole turn.
void measure_ring_angles(const SpiralRingWalk& walk) {
    int32_t previous = 0;
    for (int32_t q = 0; q < walk.Count; ++q) {
        SourcePoint& p = walk.At(q);
        int32_t angle = walk_angle(p.x - walk.CentreX, p.y - walk.CentreY);
        // A drop of more than half a turn means the walk has come round to its start. After 65000
        // an angle of 0 is stored as 65536, so the search in draw_spiral_ring finds no fall at the
        // end of the ring.
        if (angle < previous - FullTurn / 2)
            angle += FullTurn; // past the start again
        p.z = angle;
        previous = angle;
    }
}

// Pointers and count are reset, so the drawing code finds no gaps and a second call has nothing
// left to free twice.
void free_spiral_rings(SpiralState* s) {
    for (auto& ring : s->Rings) {
        FreeBlock(ring);
        ring = nullptr;
    }
    FreeBlock(s->Gaps);
    s->Gaps = nullptr;
    s->GapCount = 0;
}

int build_spiral_rings(SpiralState* s) {
    for (int i = 0; i < SpiralRingCount; ++i) {
        const int32_t n = SpiralRingCount - i;
        // As many points as the circle writes: trunc(n x pi) is fewer for several diameters.
        const int count = CirclePoints(n, nullptr);
        auto* ring = static_cast<SourcePoint*>(AllocBlock(sizeof(SourcePoint) * count));
        if (!ring)
            return 0;
        // CirclePoints may write fewer points than were allotted. The end marks show below where
        // its points stop.
        for (int p = 0; p < count; ++p)
            ring[p] = SourcePoint{SourcePointEnd, SourcePointEnd, 0};
        CirclePoints(n, ring);
        // Stored before anything else is done with it, so that free_spiral also finds the rings
        // built before a later failure.
        s->Rings[i] = ring;
        for (int p = 1; p < count; ++p)
            if (ring[p].y == n / 2) {
                s->FirstIndex[i] = p;
                break;
            }
        int set = 0;
        while (set < count && ring[set].x != SourcePointEnd)
            ++set;
        s->PointCount[i] = set;
        const SpiralRingWalk walk(s, i);
        if (walk.Usable())
            measure_ring_angles(walk);
    }
    return 1;
}

// The box of the picture the outer ring can reach.
struct SpiralBox {
    int32_t Left, Top, Right, Bottom; // Right and Bottom excluded
};
// The sums are formed in 64 bits and clamped to the picture. A centre far outside puts two
// opposite sides on the same edge, and the box is then empty.
SpiralBox spiral_reach(const SpiralState* s) {
    const int32_t w = picture_width(s->Work), h = picture_height(s->Work);
    const auto side = [](int32_t centre, int32_t delta, int32_t size) {
        return static_cast<int32_t>(std::clamp<int64_t>(int64_t{centre} + delta, 0, size));
    };
    return SpiralBox{
        side(s->CentreX, -SpiralOuterRadius, w), side(s->CentreY, -SpiralOuterRadius, h),
        side(s->CentreX, SpiralOuterRadius + 1, w), side(s->CentreY, SpiralOuterRadius + 1, h)};
}

// The pixels inside the outer ring that no ring reaches, each as x, y and its distance from the
// centre.
int find_spiral_gaps(SpiralState* s) {
    const SpiralBox box = spiral_reach(s);
    const int32_t bw = box.Right - box.Left, bh = box.Bottom - box.Top;
    if (bw <= 0 || bh <= 0)
        return 1;
    // One byte per pixel of the box. It is not cleared here, so the code counts on AllocBlock
    // giving zeroed memory.
    auto* covered = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(bw) * bh));
    if (!covered)
        return 0;
    for (int ring = 0; ring < SpiralRingCount; ++ring) {
        const SpiralRingWalk walk(s, ring);
        // The same test as in draw_spiral. If the two differed, some pixels would be drawn by
        // neither rings nor gaps.
        if (!spiral_ring_drawn(ring) || !walk.Usable())
            continue;
        for (int32_t p = 0; p < walk.Count; ++p) {
            const int64_t x = int64_t{walk.Points[p].x} - walk.CentreX + s->CentreX;
            const int64_t y = int64_t{walk.Points[p].y} - walk.CentreY + s->CentreY;
            if (x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom)
                covered[static_cast<size_t>(y - box.Top) * bw + (x - box.Left)] = 1;
        }
    }
    // Comparing squares avoids a root for pixels that are not kept.
    const int64_t limit = int64_t{SpiralOuterRadius} * SpiralOuterRadius;
    std::vector<int32_t> gaps;
    for (int32_t y = box.Top; y < box.Bottom; ++y)
        for (int32_t x = box.Left; x < box.Right; ++x) {
            const int64_t dx = int64_t{x} - s->CentreX, dy = int64_t{y} - s->CentreY;
            const int64_t square = dx * dx + dy * dy;
            if (covered[static_cast<size_t>(y - box.Top) * bw + (x - box.Left)] || square > limit)
                continue;
            // Three numbers per gap; draw_spiral steps through them by threes and uses the rounded
            // distance as an index into its angle tables.
            gaps.insert(gaps.end(),
                        {x, y, static_cast<int32_t>(std::lround(std::sqrt(double(square))))});
        }
    FreeBlock(covered);
    s->GapCount = static_cast<int32_t>(gaps.size() / 3);
    if (gaps.empty())
        return 1;
    s->Gaps = static_cast<int32_t*>(AllocBlock(gaps.size() * sizeof(int32_t)));
    if (!s->Gaps)
        return 0;
    std::memcpy(s->Gaps, gaps.data(), gaps.size() * sizeof(int32_t));
    return 1;
}

uint32_t original_pixel(const Image* original, int32_t x, int32_t y) {
    return x >= 0 && x < picture_width(original) && y >= 0 && y < picture_height(original)
               ? ImagePixel(original, x, y)
               : 0u;
}

// The ring of the work picture takes each point's pixel from the point of the kept picture's ring
// whose angle lies the ring's turn further along the walk.
void draw_spiral_ring(SpiralState* s, const SpiralRingWalk& walk, int32_t turn) {
    Image* work = s->Work;
    const int32_t w = picture_width(work), h = picture_height(work);
    // Ring points are stored about the ring's own centre. Adding this offset places them about the
    // anchor in the picture, for target and source alike.
    const int32_t offsetX = s->CentreX - walk.CentreX, offsetY = s->CentreY - walk.CentreY;
    auto angleAt = [&](int32_t j) {
        // Continues the angles past the end of the ring: position Count + 2 is point 2 with one
        // turn added. Turns of more than one circle work the same way.
        return walk.At(j % walk.Count).z + (j / walk.Count) * FullTurn;
    };
    int32_t j = 0;
    for (int32_t q = 0; q < walk.Count; ++q) {
        const SourcePoint& to = walk.At(q);
        const int32_t target = to.z + turn;
        // Targets rise with q, so j never has to go back, and a ring takes one pass for the search
        // instead of one per point.
        while (angleAt(j + 1) <= target)
            ++j;
        // Picks the nearer of the two neighbours. With angles 1000 and 1400 and a target of 1150
        // the distances are 150 and 250, so j is taken; on a tie j wins as well.
        const int32_t from = target - angleAt(j) <= angleAt(j + 1) - target ? j : j + 1;
        const int32_t x = to.x + offsetX, y = to.y + offsetY;
        if (x < 0 || x >= w || y < 0 || y >= h)
            continue;
        const SourcePoint& source = walk.At(from % walk.Count);
        reinterpret_cast<uint32_t*>(work->rows[y])[x] =
            original_pixel(s->Original, source.x + offsetX, source.y + offsetY);
    }
}

// Every ring turns about the centre; sources outside the kept picture leave the pixel clear.
void draw_spiral(SpiralState* s, int32_t strength) {
    for (int ring = 0; ring < SpiralRingCount; ++ring) {
        const SpiralRingWalk walk(s, ring);
        if (spiral_ring_drawn(ring) && walk.Usable())
            draw_spiral_ring(
                s, walk,
                static_cast<int32_t>(SpiralTurn(spiral_ring_radius(ring), strength) * FullTurn));
    }
    // The pixels between the rings turn as the ring of their distance would.
    double cosines[SpiralOuterRadius + 1], sines[SpiralOuterRadius + 1];
    // Sine and cosine are needed once per radius, not once per gap pixel.
    for (int32_t r = 0; r <= SpiralOuterRadius; ++r) {
        const double angle = 2 * std::numbers::pi * SpiralTurn(r, strength);
        cosines[r] = std::cos(angle);
        sines[r] = std::sin(angle);
    }
    for (int32_t g = 0; g < s->GapCount; ++g) {
        const int32_t* gap = s->Gaps + 3 * g;
        const int32_t x = gap[0], y = gap[1], r = std::clamp(gap[2], 0, SpiralOuterRadius);
        const double dx = x - s->CentreX, dy = y - s->CentreY;
        // Turns the offset the same way as the rings do. At a quarter turn, a pixel 10 to the left
        // of the centre reads from 10 below it, just as a quarter of the walk leads from the left
        // to the bottom.
        const auto sx =
            static_cast<int32_t>(std::lround(s->CentreX + dx * cosines[r] + dy * sines[r]));
        const auto sy =
            static_cast<int32_t>(std::lround(s->CentreY + dy * cosines[r] - dx * sines[r]));
        reinterpret_cast<uint32_t*>(s->Work->rows[y])[x] = original_pixel(s->Original, sx, sy);
    }
}

// Releases what the state holds but not the state itself, which CreateSpiralEffect frees on
// failure.
void free_spiral(SceneNode* node, SpiralState* s) {
    free_spiral_rings(s);
    give_original_back(node, &s->Work, &s->Original, s->OriginalOwned);
    FreeEffectTiming(&s->Timing);
}

} // namespace

// The part of a turn for one radius: largest at the centre and falling evenly to 0 at the outer
// radius, so the edge joins the unturned picture without a step. A strength of 1000 is one full
// turn at the centre and half a turn halfway out.
double SpiralTurn(int32_t radius, int32_t strength) {
    const int32_t r = std::clamp(radius, 0, SpiralOuterRadius);
    return strength / 1000.0 * (SpiralOuterRadius - r) / SpiralOuterRadius;
}

void* CreateSpiralEffect(SceneNode* node, const NodeRequest* request) {
    auto* s = new_working_copy_state<SpiralState>(node, request);
    if (!s)
        return nullptr;
    Sprite* sprite = node->Sprite;
    // An anchor far outside the picture turns nothing of it; held so that sums stay small.
    s->CentreX = static_cast<int32_t>(std::clamp(sprite->Transform->AnchorX, -1e6, 1e6));
    s->CentreY = static_cast<int32_t>(std::clamp(sprite->Transform->AnchorY, -1e6, 1e6));
    // Differs from a strength of 0, so that the first update draws even when the spiral starts
    // from there.
    s->DrawnStrength = -1;
    // The order matters: the gaps are found from the finished rings. The first failure stops the
    // chain, and free_spiral copes with whatever has been built by then.
    if (!build_spiral_rings(s) || !find_spiral_gaps(s) ||
        !BeginEffectTiming(&s->Timing, request, request->EndValue - request->StartValue)) {
        free_spiral(node, s);
        FreeBlock(s);
        return nullptr;
    }
    InstallEffect(node, request->EffectName, UpdateSpiralEffect, EndSpiralEffect);
    return s;
}

int UpdateSpiralEffect(SceneNode* node) {
    SpiralState* s = spiral_of(node);
    if (!s)
        return 0;
    if (EffectTimingDone(s->Timing)) {
        EndSpiralEffect(node, 0);
        AddDirtySprite(node->Sprite);
        return 1;
    }
    const auto strength = static_cast<int32_t>(
        EffectTimingValue(s->Timing, s->Timing.StartValue, s->Timing.EndValue));
    int result = SlotResultEffectWaiting;
    // Drawing the whole spiral is costly, so it is done only when the whole-number strength has
    // changed; the timing advances either way.
    if (strength != s->DrawnStrength && node->Sprite) {
        draw_spiral(s, strength);
        s->DrawnStrength = strength;
        mark_work_drawn(node, s->Work);
        result = 1;
    }
    AdvanceEffectTiming(&s->Timing, node);
    return result;
}

// Whether finished or replaced, the spiral gives the picture back and leaves the node.
int EndSpiralEffect(SceneNode* node, int) {
    SpiralState* s = spiral_of(node);
    if (!s)
        return 0;
    // The pictures and rings are reached through the state, so they are released before the node's
    // effect is cleared.
    free_spiral(node, s);
    return ClearNodeEffect(node);
}

} // namespace q2
