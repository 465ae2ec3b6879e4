/*
 * Runs named effects on scene nodes: a catalogue lookup gives the creator, which builds a state
 * block, and the node then carries that block with the slots that step, draw and end the effect.
 * StartNodeEffect stores the state and takes the first step; EndNodeEffect calls the end slot and
 * falls back on ClearNodeEffect, which frees the block and restores idle slots. Eased effects
 * share EffectTiming, and LoadTimedEffect rebuilds them by passing a saved request through the
 * same creators. The lookup tables stay zero until they are built, and both hook sets are global.
 */
#include "graphics/effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>

#include "core/heap.h"
#include "graphics/compositor.h"
#include "graphics/effect_states.h"
#include "graphics/image.h"
#include "graphics/path_points.h"
#include "graphics/screen.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/node_request.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/view_region.h"
#include "scripting/script_variable.h"

namespace q2 {

float EffectSinTable[256];
float EffectCosTable[256];
uint32_t RainColourTable[RainColourCount];
uint8_t EffectLumaTables[6][256];

namespace {

// Compared as unsigned, so a negative value turns into a huge one and fails the same test.
constexpr int MaxEffectValue = 1000;

void* create_nothing(SceneNode*, const NodeRequest*) {
    return nullptr;
}
int save_nothing(SceneNode*, ByteRecordWriter*) {
    return 1;
}
int load_nothing(SceneNode*, ByteRecordReader*) {
    return 1;
}

struct CatalogueEntry {
    const char* Name;
    EffectCreateFn Create;
    EffectSaveFn Save;
    EffectLoadFn Load;
};

// In the order names are matched.
const CatalogueEntry Catalogue[] = {
    {"NegaPosi", CreateNegaPosiEffect, save_nothing, load_nothing},
    {"Monochrome", CreateMonochromeEffect, save_nothing, load_nothing},
    {"Sepia", CreateSepiaEffect, save_nothing, load_nothing},
    {"OmbrelBlue", CreateOmbrelBlueEffect, save_nothing, load_nothing},
    {"Drop", CreateDropEffect, SaveDropEffect, LoadDropEffect},
    {"FloatBubble", CreateFloatBubbleEffect, save_nothing, load_nothing},
    {"Rain", CreateRainEffect, SaveRainEffect, LoadRainEffect},
    {"LookupRain", CreateLookupRainEffect, save_nothing, load_nothing},
    {"Mosaic", CreateMosaicEffect, SaveMosaicEffect, LoadMosaicEffect},
    {"LowWave", CreateWaveEffect, SaveWaveEffect, LoadWaveEffect},
    {"MiddleWave", CreateWaveEffect, SaveWaveEffect, LoadWaveEffect},
    {"HighWave", CreateWaveEffect, SaveWaveEffect, LoadWaveEffect},
    {"SuperWave", CreateWaveEffect, SaveWaveEffect, LoadWaveEffect},
    {"Spiral", CreateSpiralEffect, save_nothing, load_nothing},
    {"SoftSplit", CreateSplitEffect, SaveSplitEffect, LoadSplitEffect},
    {"Split", CreateSplitEffect, SaveSplitEffect, LoadSplitEffect},
    {"HardSplit", CreateSplitEffect, SaveSplitEffect, LoadSplitEffect},
    {"TurnOver", CreateTurnOverEffect, save_nothing, load_nothing},
    {"Ripple", CreateRippleEffect, SaveRippleEffect, LoadRippleEffect},
};
constexpr int CatalogueSize = static_cast<int>(sizeof Catalogue / sizeof Catalogue[0]);

EffectHooks g_hooks{};
PictureViewerHooks g_viewer_hooks{};

// Reseeds on each call, so equal seeds within the same second give equal numbers. The cast comes
// before the + 1, which keeps the result above zero without overflowing an int.
uint32_t standard_random(uint32_t seed) {
    std::srand(static_cast<unsigned>(std::time(nullptr)) + seed);
    return static_cast<uint32_t>(std::rand()) + 1;
}

} // namespace

// Compares the full catalogue name, then looks at the character behind it: "Rain 5" gives 6, while
// "Rainy" matches nothing.
int MatchEffectName(const char* name) {
    if (!name)
        return -1;
    for (int i = 0; i < CatalogueSize; ++i) {
        const size_t n = std::strlen(Catalogue[i].Name);
        if (std::strncmp(name, Catalogue[i].Name, n) != 0)
            continue;
        // The first n characters matched and are not zero, so name[n] is at the latest the
        // terminator.
        const char next = name[n];
        if (next == 0 || next == '\t' || next == ' ')
            return i;
    }
    return -1;
}

// Never returns null, so callers can call the result at once; the saver and loader lookups keep
// the same rule.
EffectCreateFn FindEffectCreator(const char* name) {
    const int i = MatchEffectName(name);
    return i < 0 ? create_nothing : Catalogue[i].Create;
}

EffectSaveFn FindEffectSaver(const char* name) {
    const int i = MatchEffectName(name);
    return i < 0 ? save_nothing : Catalogue[i].Save;
}

EffectLoadFn FindEffectLoader(const char* name) {
    const int i = MatchEffectName(name);
    return i < 0 ? load_nothing : Catalogue[i].Load;
}

// An unknown name reaches create_nothing, which leaves the node and its running effect as they
// were.
int StartNodeEffect(SceneNode* node, const NodeRequest* request) {
    if (!node || !request)
        return 0;
    void* state = FindEffectCreator(request->EffectName)(node, request);
    if (!state)
        return 0;
    // Stored before the first step, because an update slot finds its state through the node.
    node->EffectState = state;
    if (node->EffectUpdate)
        node->EffectUpdate(node);
    return 1;
}

// Creators call this before they build anything, so that the old effect cannot later free or reset
// what the new one installs.
int EndNodeEffect(SceneNode* node) {
    if (!node || !node->EffectState)
        return 0;
    if (node->EffectEnd)
        node->EffectEnd(node, 1);
    if (node->EffectState) // an end slot that left its state behind
        ClearNodeEffect(node);
    return 1;
}

// Frees only the state block itself. Whatever the state points to, such as an easing table, has to
// be released by the end slot before this runs. The node's sprite stays and is drawn by the
// default routine from then on.
int ClearNodeEffect(SceneNode* node) {
    if (!node)
        return 1;
    FreeBlock(node->EffectState);
    node->EffectState = nullptr;
    node->EffectName[0] = 0;
    node->NodeSlots.DrawRoutine = DrawSpriteByOpacity;
    node->EffectUpdate = EffectReturnZero;
    node->EffectEnd = EffectEndReturnZero;
    return 1;
}

int EndByClearingEffect(SceneNode* node, int) {
    return ClearNodeEffect(node);
}
int EffectReturnZero(SceneNode*) {
    return 0;
}
int EffectEndReturnZero(SceneNode*, int) {
    return 0;
}

void SetPictureViewerHooks(const PictureViewerHooks* hooks) {
    // The entries are copied, so the caller's struct need not outlive the call.
    g_viewer_hooks = hooks ? *hooks : PictureViewerHooks{};
}

void HandPictureOver(SceneNode* owner, const Image* picture, Image* replacement) {
    if (g_viewer_hooks.HandOver && picture)
        g_viewer_hooks.HandOver(owner, picture, replacement);
}

void MarkPictureViewers(const SceneNode* owner, const Image* picture) {
    if (g_viewer_hooks.Changed && picture)
        g_viewer_hooks.Changed(owner, picture);
}

void SetEffectHooks(const EffectHooks* hooks) {
    g_hooks = hooks ? *hooks : EffectHooks{};
}

void StepEffectClock(uint32_t* position, int32_t* step, uint32_t clockMs) {
    if (g_hooks.StepClock)
        g_hooks.StepClock(position, step, clockMs);
    else
        StepActionClock(position, step, clockMs);
}

uint32_t EffectRandom(uint32_t seed) {
    return g_hooks.Random ? g_hooks.Random(seed) : standard_random(seed);
}

int EffectValuesAllowed(const NodeRequest* request) {
    return request && static_cast<uint32_t>(request->StartValue) <= MaxEffectValue &&
                   static_cast<uint32_t>(request->EndValue) <= MaxEffectValue
               ? 1
               : 0;
}

// The easing name and the frame count must be in place before the table is built from them. The
// table gets the absolute amplitude and so holds distances; EffectTimingValue supplies the
// direction.
int BeginEffectTiming(EffectTiming* timing, const NodeRequest* request, double amplitude) {
    timing->Duration = request->Duration;
    timing->StartValue = request->StartValue;
    timing->EndValue = request->EndValue;
    timing->ClockPosition = 0;
    timing->ClockStep = 1;
    timing->EasingName[0] = 0;
    if (request->EasingName)
        CopySjisCut(timing->EasingName, EffectEasingNameSize, request->EasingName);
    timing->FrameCount = EasingFrameCount(request->Duration);
    return SelectEasing(timing->EasingName)(&timing->Easing, timing->FrameCount,
                                            std::fabs(amplitude));
}

void FreeEffectTiming(EffectTiming* timing) {
    FreeEasingTable(&timing->Easing);
}

// With 30 at the current index, going from 200 to 50 gives 170 and going from 50 to 200 gives 80.
// Without a table the effect counts as arrived.
double EffectTimingValue(const EffectTiming& timing, double from, double to) {
    if (!timing.Easing)
        return to;
    // FrameCount itself is a valid index, so the table needs FrameCount + 1 entries. A late clock
    // holds the last one.
    const int32_t index = std::clamp(EffectTimingIndex(timing), 0, timing.FrameCount);
    const double travelled = timing.Easing[index];
    return from < to ? from + travelled : from - travelled;
}

void AdvanceEffectTiming(EffectTiming* timing, const SceneNode* node) {
    StepEffectClock(&timing->ClockPosition, &timing->ClockStep, node->Clock);
}

// The name goes out without its terminator; the first of the four zero bytes after it serves as
// one. A failed put stops the chain, with the earlier fields already written.
int SaveTimedEffectRecord(const EffectTiming& timing, ByteRecordWriter* writer) {
    const size_t nameLength = strnlen(timing.EasingName, EffectEasingNameSize - 1);
    return RecordPutU32(writer, static_cast<uint32_t>(timing.StartValue)) &&
           RecordPutU32(writer, static_cast<uint32_t>(timing.EndValue)) &&
           RecordPutU32(writer, static_cast<uint32_t>(timing.Duration)) &&
           RecordPutBytes(writer, timing.EasingName, nameLength) && RecordPutU32(writer, 0) &&
           RecordPutU32(writer, timing.ClockPosition);
}

int ReadTimedEffectRecord(ByteRecordReader* reader, TimedEffectRecord* record) {
    uint32_t padding = 0;
    if (!RecordGetU32(reader, &record->StartValue) || !RecordGetU32(reader, &record->EndValue) ||
        !RecordGetU32(reader, &record->Duration) ||
        !RecordGetText(reader, record->EasingName, EffectEasingNameSize))
        return 0;
    // The name's terminator was the first of four zero bytes.
    if (reader->End - reader->Position < 3)
        return 0;
    // A single non-zero byte among the three makes the record malformed, though the reader has
    // moved past them by then.
    for (int i = 0; i < 3; ++i)
        padding |= reader->Position[i];
    reader->Position += 3;
    return padding == 0 && RecordGetU32(reader, &record->ClockPosition);
}

int LoadTimedEffect(SceneNode* node, ByteRecordReader* reader, TimedEffectTiming timingOf,
                    TimedEffectFinish finish) {
    // Read before the node is looked at, so that the reader stands behind the record even when
    // there is no node to load into.
    TimedEffectRecord record{};
    if (!ReadTimedEffectRecord(reader, &record))
        return 0;
    if (!node)
        return 1;
    NodeRequest request{};
    request.Duration = static_cast<int32_t>(record.Duration);
    request.StartValue = static_cast<int32_t>(record.StartValue);
    request.EndValue = static_cast<int32_t>(record.EndValue);
    request.EasingName = record.EasingName;
    // A local copy, because the creator may end an old effect or set a new name, and both
    // overwrite node->EffectName while the request still points to the text.
    char name[EffectNameSize];
    CopySjisCut(name, EffectNameSize, node->EffectName);
    request.EffectName = name;
    void* state = FindEffectCreator(name)(node, &request);
    if (!state)
        return 1;
    node->EffectState = state;
    EffectTiming* timing = timingOf(state);
    // Replaces the position the creator started with. No step is taken here, unlike in
    // StartNodeEffect.
    timing->ClockPosition = record.ClockPosition;
    if (EffectTimingDone(*timing))
        finish(node);
    return 1;
}

// ClearNodeEffect releases states with FreeBlock, so they have to come from this allocator.
void* AllocEffectState(size_t size) {
    return AllocBlock(size);
}

// The old effect ends before the checks, since ending it may change the sprite they look at. A
// refused request therefore still stops the running effect.
void* NewPictureEffectState(SceneNode* node, const NodeRequest* request, size_t size) {
    EndNodeEffect(node);
    if (!EffectValuesAllowed(request) || !node->Sprite || !node->Sprite->Picture)
        return nullptr;
    return AllocEffectState(size);
}

// Keeps the catalogue's spelling and drops what follows it: "Rain 5" is stored as "Rain". An
// unknown name clears the field.
void SetNodeEffectName(SceneNode* node, const char* requestName) {
    const int i = MatchEffectName(requestName);
    CopySjisCut(node->EffectName, EffectNameSize, i < 0 ? "" : Catalogue[i].Name);
}

// Leaves DrawRoutine to the creator and EffectState to the caller that receives the creator's
// result.
void InstallEffect(SceneNode* node, const char* requestName, NodeStepSlot update,
                   EffectEndSlot end) {
    SetNodeEffectName(node, requestName);
    node->EffectUpdate = update;
    node->EffectEnd = end;
}

// The sprite gets pointers into the region, not copies, so the region must outlive it.
void ClipToNodeRegion(const SceneNode* node, Sprite* sprite) {
    ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    sprite->Clip24 = &region->ClipBytes24;
    sprite->Clip32 = &region->ClipBytes32;
}

void AddNodeRegionDirty(const SceneNode* node) {
    const ViewRegion* region = node->ViewRegion ? node->ViewRegion : &ScreenRegion;
    AddDirtyRect(region->Clip.X, region->Clip.Y, region->Clip.Width, region->Clip.Height);
}

// Takes over a sprite that is not yet the node's own; passing the current one would destroy it.
// The position is set before the projection that uses it.
void AdoptNodeSprite(SceneNode* node, Sprite* sprite) {
    sprite->Owner = node;
    if (sprite->OwnsImage)
        sprite->Picture->owner = node;
    sprite->X = node->X;
    sprite->Y = node->Y;
    ClipToNodeRegion(node, sprite);
    ProjectSprite(sprite->Transform, nullptr, SpanTableRows, sprite->X, sprite->Y);
    if (Sprite* old = node->Sprite) {
        // The old sprite's picture dies with it, so node->Image must not go on pointing there.
        if (old->OwnsImage && node->Image == old->Picture)
            node->Image = nullptr;
        // Its picture goes for good: the nodes showing it lose it.
        if (old->OwnsImage)
            HandPictureOver(node, old->Picture, nullptr);
        old->SpriteDestroy(&old);
    }
    // Until this line node->Sprite still names the destroyed sprite.
    node->Sprite = sprite;
}

Sprite* AttachEffectSurface(SceneNode* node, int32_t width, int32_t height, uint32_t colour,
                            int32_t alpha) {
    // On failure the node keeps its old sprite untouched.
    Sprite* surface = CreateBlankSprite(width, height, colour, alpha);
    if (surface)
        AdoptNodeSprite(node, surface);
    return surface;
}

namespace {

// Writes a path through a scratch list when it is longer than a path holds.
template <typename Writer> void fill_path(SourcePoint* path, int64_t count, Writer write) {
    // End marks go in first, so a short path is already terminated, and an empty one or a failed
    // allocation reads as a path without points.
    for (int i = 0; i < PathPointCount; ++i)
        path[i] = SourcePoint{SourcePointEnd, SourcePointEnd, 0};
    if (count <= 0)
        return;
    if (count <= PathPointCount) {
        write(path);
        return;
    }
    // The writer puts out all count points, more than the path can take, so they land here first.
    auto* scratch = static_cast<SourcePoint*>(AllocBlock(static_cast<size_t>(count) * 12));
    if (!scratch)
        return;
    write(scratch);
    // Only the first PathPointCount points survive; the rest of a long path is cut off.
    std::memcpy(path, scratch, sizeof(SourcePoint) * PathPointCount);
    FreeBlock(scratch);
}

} // namespace

void FillLinePath(SourcePoint* path, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The longer axis sets the count: from (0, 0) to (300, -40) it is 300, and equal ends give an
    // empty path. The 64-bit differences cannot overflow.
    const int64_t count = std::max(std::llabs(int64_t{x1} - x0), std::llabs(int64_t{y1} - y0));
    fill_path(path, count, [&](SourcePoint* out) { LinePoints3D(out, x0, y0, 0, x1, y1, 0); });
}

void FillBezierPath(SourcePoint* path, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y,
                    int32_t p2x, int32_t p2y, int32_t p3x, int32_t p3y, int32_t n) {
    fill_path(path, n, [&](SourcePoint* out) {
        BezierPoints(out, p0x, p0y, p1x, p1y, p2x, p2y, p3x, p3y, n);
    });
}

// The fraction is dropped, and present may be null when the caller does not care whether the
// variable exists.
int32_t EffectVariable(const char* name, int32_t fallback, int* present) {
    double number = 0;
    const int found = GetVariableNumber(name, &number);
    if (present)
        *present = found;
    return found ? TruncateToInt(number) : fallback;
}

int BuildEffectLumaTables() {
    for (int i = 0; i < 256; ++i)
        for (int set = 0; set < 2; ++set) {
            // The weights 28, 151 and 77 add up to 256. Rounding down makes the sum for full white
            // 27 + 150 + 76 = 253, so three entries added together always fit a byte.
            EffectLumaTables[set * 3 + 0][i] = static_cast<uint8_t>((i * 28) >> 8);
            EffectLumaTables[set * 3 + 1][i] = static_cast<uint8_t>((i * 151) >> 8);
            EffectLumaTables[set * 3 + 2][i] = static_cast<uint8_t>((i * 77) >> 8);
        }
    return 1;
}

int BuildEffectTables() {
    for (int i = 0; i < 256; ++i) {
        // A full turn is 256 steps: index 64 is a quarter turn, where the sine is 1.
        EffectSinTable[i] = static_cast<float>(std::sin(i * std::numbers::pi / 128));
        EffectCosTable[i] = static_cast<float>(std::cos(i * std::numbers::pi / 128));
    }
    int v = 0;
    for (int i = 0; i < RainColourCount; ++i) {
        // Rises to 110 at i = 97, then drops by one per entry to 12 at i = 195. With the 20 added
        // below, alpha runs 20, 130, 32.
        v = i < 98 ? i * 8 / 7 : v - 1;
        RainColourTable[i] = (static_cast<uint32_t>(v + 20) << 24) | 0xADADADu;
    }
    return BuildEffectLumaTables();
}

} // namespace q2
