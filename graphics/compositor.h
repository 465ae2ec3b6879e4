// The span compositor: draws sprites row by row from their span tables into the 800x600 back
// buffer with one of four blend families (normal, smoothed normal, additive, subtractive), each at
// full opacity, partial opacity and through a rule transition.
#pragma once

#include <cstdint>

#include "graphics/sprite.h"

namespace q2 {

struct DirtyRect;

// Entry [i][j] = (i * j) >> 8; the rule routines combine their weights with it.
extern uint8_t ProductTable[256][256];

// Start-up step: the product table, then BuildEffectTables. Always 1.
int BuildRenderTables();
// The named effects' tables (sine, cosine, rain, luma); defined with the effects.
int BuildEffectTables();

// Installs the draw slots and the blend mode word. Only the low 12 bits of mode count; smoothing
// stays exactly when the sprite's present word has it and the family is normal. 0 for null.
int SetBlendMode(Sprite* sprite, uint32_t mode);

// A scene node's draw slot: (sprite, mask or null, the node's transition channel, effect state).
using DrawRoutineSlot = int (*)(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule,
                                void* effectState);
// Opacity 0: 0 and nothing drawn; 255: DrawOpaque; else DrawTranslucent.
int DrawSpriteByOpacity(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule,
                        void* effectState);
// Opacity 0: 0; else DrawThroughRule.
int DrawSpriteThroughRule(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule,
                          void* effectState);
// Draws effect pieces (split triangles, turn-over tiles) at the node sprite's opacity, skipping
// empty entries; the effects' draw routines hand their piece arrays here. Always 1.
int DrawPieceSprites(const Sprite* nodeSprite, MaskBuffer* mask, Sprite* const* pieces, int count);

// The twelve span routines. Each locks the back buffer once and returns 1, also when nothing
// was in range. The opaque and translucent ones stay inside Clip32 and the dirty rectangle (its
// right column and bottom row included); the rule ones inside Clip32 only.
int DrawNormalOpaque(Sprite* sprite, MaskBuffer* mask);
int DrawNormalTranslucent(Sprite* sprite, MaskBuffer* mask);
int DrawNormalRule(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule);
int DrawSmoothOpaque(Sprite* sprite, MaskBuffer* mask);
int DrawSmoothTranslucent(Sprite* sprite, MaskBuffer* mask);
int DrawSmoothRule(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule);
int DrawAddOpaque(Sprite* sprite, MaskBuffer* mask);
int DrawAddTranslucent(Sprite* sprite, MaskBuffer* mask);
int DrawAddRule(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule);
int DrawSubOpaque(Sprite* sprite, MaskBuffer* mask);
int DrawSubTranslucent(Sprite* sprite, MaskBuffer* mask);
int DrawSubRule(Sprite* sprite, MaskBuffer* mask, TransitionChannel* rule);

// The same routines over any 32-bit picture, for drawing outside the back buffer and for tests.
enum class SpanFamily : uint8_t { Normal, Smooth, Add, Sub };
enum class SpanKind : uint8_t { Opaque, Translucent, Rule };

struct CompositeTarget {
    uint8_t* Pixels;        // first pixel, B G R A
    int32_t Width;          // pixels; spans are clipped to 0 .. Width - 1
    int32_t Height;         // rows; at most the span table's 600 are drawn
    int32_t Pitch;          // bytes between rows
    const DirtyRect* Dirty; // required for the opaque and translucent kinds
};

// Which implementation draws: the plain per-pixel reference or the packed ones. Every path gives
// the same bytes; the fastest the processor has is chosen at first use.
enum class CompositorPath : uint8_t { Reference, Sse2, Avx2 };
int CompositorPathSupported(CompositorPath path);
CompositorPath CurrentCompositorPath();

int ComposeSprite(const CompositeTarget& target, SpanFamily family, SpanKind kind,
                  const Sprite* sprite, const MaskBuffer* mask, const TransitionChannel* rule,
                  CompositorPath path);

} // namespace q2
