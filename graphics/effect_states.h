#pragma once
// The state records of the named effects and the functions each kind installs in its node.

#include <cstdint>

#include "graphics/effects.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/node_slots.h"

namespace q2 {

struct Image;

struct MosaicState {
    EffectTiming Timing;
    int32_t BlockSize;
    int32_t StartBlock;
    int32_t EndBlock;
    Image* Work;     // what the sprite shows meanwhile
    Image* Original; // the sprite's image before the effect
    int32_t OriginalOwned;
};

struct WaveState {
    EffectTiming Timing;
    int32_t Amplitude;
    uint32_t LastPhaseTime;
    int32_t Running;
    int32_t Frequency;
    int32_t StartAmplitude;
    int32_t EndAmplitude;
    int32_t* Phase; // one entry per image row
    int32_t PhaseRows;
    int16_t Shift[SpanTableRows];
    // The box the moved rows covered in the last frame drawn (x, y, width, height); none while
    // the width is 0. The next frame, a hidden sprite and the end draw it again.
    int32_t DrawnBox[4];
};

struct RippleState {
    EffectTiming Timing;
    int32_t StartAmplitude;
    int32_t EndAmplitude;
    int32_t Amplitude;
    int32_t PhaseCounter;
    int32_t WaveFactor;
    uint32_t LastPhaseTime;
    int32_t Running;
    int32_t Width; // of the distance and direction tables
    int32_t Height;
    float* Distance;    // per pixel, rows of Width
    uint8_t* Direction; // per pixel, 256ths of a turn
    Image* Work;
    Image* Original;
    int32_t OriginalOwned;
};

constexpr int SpiralRingCount = 600;
// The rings are circles of diameter 600 down to 1 as CirclePoints writes them (eight octants,
// every other one running backwards). Each frame every ring of the work picture turns about the
// anchor by a share of a turn that grows toward the centre; the pixels between the rings follow
// a neighbour on a ring.
struct SpiralState {
    EffectTiming Timing;
    int32_t FirstIndex[SpiralRingCount]; // ring of diameter 600 - i
    int32_t PointCount[SpiralRingCount];
    SourcePoint* Rings[SpiralRingCount];
    Image* Work;
    Image* Original;
    int32_t OriginalOwned;
    int32_t CentreX; // the anchor in the picture, when the effect started
    int32_t CentreY;
    int32_t DrawnStrength; // -1 before the first drawing
    int32_t* Gaps;         // x, y and distance of each pixel between the rings
    int32_t GapCount;
};
// The share of a turn the ring of the radius takes at the strength (0 to 1000): a whole turn at
// the centre at full strength, nothing at the outer ring.
double SpiralTurn(int32_t radius, int32_t strength);

constexpr int PathPointCount = 4000;
constexpr int DropCount = 256;
constexpr int DropImageNameSize = 260;
struct DropState {
    uint32_t LastStep;
    int32_t Count;
    int32_t Swing;
    char ImageName[DropImageNameSize];
    uint32_t Positions[DropCount];
    int32_t Steps[DropCount];
    int32_t Scales[DropCount];
    int32_t RotateX[DropCount];
    int32_t RotateY[DropCount];
    int32_t RotateZ[DropCount];
    SourcePoint Starts[DropCount];
    SourcePoint* Paths; // DropCount paths of PathPointCount points
    Image* DropImage;
    Sprite* Drops[DropCount];
};

constexpr int RainCount = 128;
constexpr int RainSpeedClasses = 12;
struct RainState {
    uint32_t LastStep;
    int32_t Count;
    uint32_t Positions[RainCount];
    int32_t Steps[RainCount];
    SourcePoint Starts[RainCount];
    SourcePoint* Paths; // RainCount paths of PathPointCount points
    int32_t Classes[RainSpeedClasses];
};

struct LookupRainState {
    uint32_t LastStep;
    int32_t Speed;
    Sprite* Line;
    Image* LineImage;
};

constexpr int BubbleCount = 16;
struct FloatBubbleState {
    int32_t AreaX;
    int32_t AreaY;
    int32_t AreaWidth;
    int32_t AreaHeight;
    uint32_t Clock;
    uint32_t Positions[BubbleCount];
    int32_t Steps[BubbleCount];
    int32_t Scales[BubbleCount];
    int32_t ClassValues[BubbleCount];
    SourcePoint Starts[BubbleCount];
    SourcePoint* Paths;
};

struct FilterState {
    int32_t Width;
    int32_t Height;
};

constexpr int SplitPieceSlots = 300;
struct SplitState {
    EffectTiming Timing;
    int32_t StartY;
    int32_t EndY;
    int32_t PieceCount;
    Sprite* Pieces[SplitPieceSlots];
    int32_t XOffset[SplitPieceSlots];
    int32_t YOffset[SplitPieceSlots];
    int32_t Spin[SplitPieceSlots];
};

constexpr int TurnOverGrid = 32;
constexpr int TurnOverTiles = TurnOverGrid * TurnOverGrid;
struct TurnOverState {
    EffectTiming Timing;
    int32_t StartCount;
    int32_t EndCount;
    int16_t Order[TurnOverTiles];
    Sprite* Tiles[TurnOverTiles]; // null for tiles that cover no pixel
    int32_t XOffset[TurnOverTiles];
    int32_t YOffset[TurnOverTiles];
};

void* CreateMosaicEffect(SceneNode* node, const NodeRequest* request);
int UpdateMosaicEffect(SceneNode* node);
int EndMosaicEffect(SceneNode* node, int replaced);
int SaveMosaicEffect(SceneNode* node, ByteRecordWriter* writer);
int LoadMosaicEffect(SceneNode* node, ByteRecordReader* reader);

void* CreateWaveEffect(SceneNode* node, const NodeRequest* request);
int UpdateWaveEffect(SceneNode* node);
int EndWaveEffect(SceneNode* node, int replaced);
int SaveWaveEffect(SceneNode* node, ByteRecordWriter* writer);
int LoadWaveEffect(SceneNode* node, ByteRecordReader* reader);

void* CreateRippleEffect(SceneNode* node, const NodeRequest* request);
int UpdateRippleEffect(SceneNode* node);
int EndRippleEffect(SceneNode* node, int replaced);
int SaveRippleEffect(SceneNode* node, ByteRecordWriter* writer);
int LoadRippleEffect(SceneNode* node, ByteRecordReader* reader);

void* CreateSpiralEffect(SceneNode* node, const NodeRequest* request);
int UpdateSpiralEffect(SceneNode* node);
int EndSpiralEffect(SceneNode* node, int replaced);

void* CreateDropEffect(SceneNode* node, const NodeRequest* request);
int UpdateDropEffect(SceneNode* node);
int EndDropEffect(SceneNode* node, int replaced);
int SaveDropEffect(SceneNode* node, ByteRecordWriter* writer);
int LoadDropEffect(SceneNode* node, ByteRecordReader* reader);

void* CreateRainEffect(SceneNode* node, const NodeRequest* request);
int UpdateRainEffect(SceneNode* node);
// Frees the paths as well as the state.
int EndRainEffect(SceneNode* node, int replaced);
int SaveRainEffect(SceneNode* node, ByteRecordWriter* writer);
int LoadRainEffect(SceneNode* node, ByteRecordReader* reader);

void* CreateLookupRainEffect(SceneNode* node, const NodeRequest* request);
int UpdateLookupRainEffect(SceneNode* node);
// Frees the line sprite and its image as well as the state.
int EndLookupRainEffect(SceneNode* node, int replaced);

void* CreateFloatBubbleEffect(SceneNode* node, const NodeRequest* request);
int UpdateFloatBubbleEffect(SceneNode* node);
int EndFloatBubbleEffect(SceneNode* node, int replaced);
// Draws the node's bubble sprite once for each bubble, at its point on its path and its scale.
int DrawFloatBubbles(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state);

void* CreateNegaPosiEffect(SceneNode* node, const NodeRequest* request);
void* CreateMonochromeEffect(SceneNode* node, const NodeRequest* request);
void* CreateSepiaEffect(SceneNode* node, const NodeRequest* request);
void* CreateOmbrelBlueEffect(SceneNode* node, const NodeRequest* request);
int DrawNegaPosiFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state);
int DrawMonochromeFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state);
int DrawSepiaFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state);
int DrawOmbrelBlueFilter(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state);

void* CreateSplitEffect(SceneNode* node, const NodeRequest* request);
int UpdateSplitEffect(SceneNode* node);
int EndSplitEffect(SceneNode* node, int replaced);
int SaveSplitEffect(SceneNode* node, ByteRecordWriter* writer);
int LoadSplitEffect(SceneNode* node, ByteRecordReader* reader);
void* CreateTurnOverEffect(SceneNode* node, const NodeRequest* request);
int UpdateTurnOverEffect(SceneNode* node);
int EndTurnOverEffect(SceneNode* node, int replaced);
int DrawSplitPieces(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state);
int DrawTurnOverTiles(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule, void* state);

// Shared by the effects.
// A state record of the given size, zero-filled, from the heap; freed by ClearNodeEffect.
void* AllocEffectState(size_t size);
// Ends the node's running effect and makes a state of the size for an effect on the node's
// picture; null when the request's values are refused or the node shows no picture.
void* NewPictureEffectState(SceneNode* node, const NodeRequest* request, size_t size);
// Copies the catalogue name the request names into the node's EffectName.
void SetNodeEffectName(SceneNode* node, const char* requestName);
// Names the effect in the node and installs its step and end.
void InstallEffect(SceneNode* node, const char* requestName, NodeStepSlot update,
                   EffectEndSlot end);
// Makes a blank surface the node's own sprite at the node's position, clipped by its view region
// and projected for the screen; the node's previous sprite is destroyed. Null when it cannot be
// made (the node keeps its sprite then).
Sprite* AttachEffectSurface(SceneNode* node, int32_t width, int32_t height, uint32_t colour,
                            int32_t alpha);
// Makes the sprite the node's own in the same way.
void AdoptNodeSprite(SceneNode* node, Sprite* sprite);
// Fills a path with unset points, then writes the points of `write` into it, cut at
// PathPointCount when the fall is longer.
void FillLinePath(SourcePoint* path, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void FillBezierPath(SourcePoint* path, int32_t p0x, int32_t p0y, int32_t p1x, int32_t p1y,
                    int32_t p2x, int32_t p2y, int32_t p3x, int32_t p3y, int32_t n);
// a mod b for the random draws, 0 when b is 0 or less.
inline int32_t RandomMod(uint32_t r, int32_t b) {
    return b > 0 ? static_cast<int32_t>(r % static_cast<uint32_t>(b)) : 0;
}
// The clip rectangles of the node's view region, for the sprites an effect makes.
void ClipToNodeRegion(const SceneNode* node, Sprite* sprite);
// Adds the node's view-region clip rectangle to the dirty rectangle.
void AddNodeRegionDirty(const SceneNode* node);
// A system variable's number truncated, or the fallback when it does not exist.
int32_t EffectVariable(const char* name, int32_t fallback, int* present);

} // namespace q2
