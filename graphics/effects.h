#pragma once
// Named effects: per-frame processes hung on one scene node that change or replace what its
// sprite shows. The catalogue maps a name to its creator, saver and loader; every effect keeps
// its state in the node's EffectState, steps through EffectUpdate, ends through EffectEnd and
// may draw through its own DrawRoutine.

#include <cstddef>
#include <cstdint>

#include "core/byte_record.h"
#include "scenegraph/easing_tables.h"

namespace q2 {

struct SceneNode;
struct NodeRequest;
struct Image;
struct Sprite;
struct MaskBuffer;
struct TransitionChannel;

using EffectCreateFn = void* (*)(SceneNode* node, const NodeRequest* request);

// Effect records go into a node record of the scene snapshot.
// 1 when written (or nothing to write); 0 when the record did not fit.
using EffectSaveFn = int (*)(SceneNode* node, ByteRecordWriter* writer);
// 1 when the record was read and skipped (also when its effect could not be made again); 0 when
// the record is truncated or malformed.
using EffectLoadFn = int (*)(SceneNode* node, ByteRecordReader* reader);

// Catalogue index of the name (exact case, followed by the end of the text, a tab or a blank);
// -1 for none.
int MatchEffectName(const char* name);
// The creator of the name; a creator that makes nothing for an unknown name.
EffectCreateFn FindEffectCreator(const char* name);
// Savers and loaders of the eleven saved names; the others write and read nothing.
EffectSaveFn FindEffectSaver(const char* name);
EffectLoadFn FindEffectLoader(const char* name);

// The node operation behind DrawEffect and CreateEffect: the creator's result becomes the node's
// EffectState and, when there is one, the effect steps once at once. 1 when an effect started.
int StartNodeEffect(SceneNode* node, const NodeRequest* request);
// Ends a running effect as thrown away (EffectEnd with 1). 1 when there was one.
int EndNodeEffect(SceneNode* node);

// Frees EffectState, clears EffectName and puts the node's default draw routine and idle effect
// slots back. 1.
int ClearNodeEffect(SceneNode* node);
// ClearNodeEffect as an end slot.
int EndByClearingEffect(SceneNode* node, int replaced);
// Shared do-nothing slots: an update that lets the node go idle, an end that does nothing.
int EffectReturnZero(SceneNode* node);
int EffectEndReturnZero(SceneNode* node, int replaced);

// The clock and the random numbers of the effects go through these, so that tests can run them
// on their own. A null entry (or null hooks) uses the engine's: StepActionClock, and the standard
// generator reseeded with the current time in seconds plus the seed, giving rand() + 1.
struct EffectHooks {
    void (*StepClock)(uint32_t* position, int32_t* step, uint32_t clockMs);
    uint32_t (*Random)(uint32_t seed);
};
void SetEffectHooks(const EffectHooks* hooks);
void StepEffectClock(uint32_t* position, int32_t* step, uint32_t clockMs);
uint32_t EffectRandom(uint32_t seed);

// What other nodes show is the scene's: an effect that hands a node's picture back or changes its
// pixels while the node stays tells the scene through these, which it registers when it starts.
// HandOver: every node but the owner that shows the picture shows the replacement instead, or
// loses the picture when there is none. Changed: every node but the owner that shows the picture
// is drawn again. Null hooks (or entries) do nothing.
struct PictureViewerHooks {
    void (*HandOver)(SceneNode* owner, const Image* picture, Image* replacement);
    void (*Changed)(const SceneNode* owner, const Image* picture);
};
void SetPictureViewerHooks(const PictureViewerHooks* hooks);
void HandPictureOver(SceneNode* owner, const Image* picture, Image* replacement);
void MarkPictureViewers(const SceneNode* owner, const Image* picture);

// The timing every eased effect keeps: its request values, its easing table over its own units
// and its 16.16 position in it.
constexpr int EffectEasingNameSize = 64;
struct EffectTiming {
    int32_t Duration;
    uint32_t ClockPosition;
    int32_t ClockStep;
    EasingTable Easing;
    int32_t FrameCount;
    int32_t StartValue;
    int32_t EndValue;
    char EasingName[EffectEasingNameSize];
};
// Start and end values above 1000, or negative, are refused (0).
int EffectValuesAllowed(const NodeRequest* request);
// Keeps the request's values, sets the frame count of its duration and builds the table over the
// amplitude. 0 when memory is short.
int BeginEffectTiming(EffectTiming* timing, const NodeRequest* request, double amplitude);
void FreeEffectTiming(EffectTiming* timing);
inline int32_t EffectTimingIndex(const EffectTiming& timing) {
    return static_cast<int32_t>(timing.ClockPosition >> 16);
}
inline int EffectTimingDone(const EffectTiming& timing) {
    return EffectTimingIndex(timing) >= timing.FrameCount ? 1 : 0;
}
// from + table[index] toward to (from - table[index] when to is below from); the index is held
// inside the table.
double EffectTimingValue(const EffectTiming& timing, double from, double to);
// Advances the position by the time since the node's clock.
void AdvanceEffectTiming(EffectTiming* timing, const SceneNode* node);
// The record of the eased effects: start, end, duration, easing name, four zero bytes, clock.
int SaveTimedEffectRecord(const EffectTiming& timing, ByteRecordWriter* writer);
struct TimedEffectRecord {
    uint32_t StartValue;
    uint32_t EndValue;
    uint32_t Duration;
    char EasingName[EffectEasingNameSize];
    uint32_t ClockPosition;
};
int ReadTimedEffectRecord(ByteRecordReader* reader, TimedEffectRecord* record);
// Loading of the eased effects: rebuilds the request, re-creates the effect by the node's
// EffectName, puts the saved clock in and, past the last step, lets `finish` end it. The record is
// skipped whatever happens to the effect.
using TimedEffectFinish = void (*)(SceneNode* node);
using TimedEffectTiming = EffectTiming* (*)(void* state);
int LoadTimedEffect(SceneNode* node, ByteRecordReader* reader, TimedEffectTiming timingOf,
                    TimedEffectFinish finish);

// sin and cos of i x pi / 128, i = 0 .. 255: angles in 256ths of a turn.
extern float EffectSinTable[256];
extern float EffectCosTable[256];
// 196 streak pixels 0xADADAD whose alpha rises from 20 to 130 and falls back to 32.
constexpr int RainColourCount = 196;
extern uint32_t RainColourTable[RainColourCount];
// Two sets of (i*28>>8, i*151>>8, i*77>>8); grey uses the first, sepia the second.
extern uint8_t EffectLumaTables[6][256];

int BuildEffectLumaTables();

} // namespace q2
